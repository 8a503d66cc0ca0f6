#pragma once
// Session events a test raises by hand: each signal is emitted by calling the matching member.
#include "SessionEvents.h"

namespace platform {

class FakeSessionEvents : public SessionEvents {
    Q_OBJECT
public:
    using SessionEvents::SessionEvents;
    void sleep() { emit willSleep(); }
    void wake() { emit didWake(); }
    void screensSleep() { emit screensDidSleep(); }
    void screensWake() { emit screensDidWake(); }
    void resignSession() { emit sessionDidResignActive(); }
    void activateSession() { emit sessionDidBecomeActive(); }
};

} // namespace platform

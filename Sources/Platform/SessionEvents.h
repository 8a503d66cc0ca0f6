#pragma once
// Sleep, wake and user-session notifications.
//
// The program reacts to six moments: the machine going to sleep and waking, its screens sleeping and
// waking, and the user session being switched away from and back to. `SessionEvents` announces them as
// signals on the main thread. The Linux implementation listens to logind on the system bus
// (PrepareForSleep, the session's Lock/Unlock and its Active property) and to the screen saver's
// ActiveChanged on the session bus; none of that blocks: every subscription is a signal match and the
// one question asked (which session is ours) is an asynchronous call.
#include <QObject>

namespace platform {

class SessionEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SessionEvents() override = default;

signals:
    void willSleep();
    void didWake();
    void screensDidSleep();
    void screensDidWake();
    void sessionDidResignActive();
    void sessionDidBecomeActive();
};

// The process-wide instance over logind and the screen saver; created on first use, on the main thread.
SessionEvents& systemSessionEvents();

} // namespace platform

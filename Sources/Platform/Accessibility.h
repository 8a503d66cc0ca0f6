#pragma once
// The accessibility trust check: whether this program may send keystrokes to other applications. On X11
// that is possible exactly when the display offers the XTEST extension; there is nothing the user can
// grant, so asking with a prompt answers the same as asking without one.
#include <memory>

namespace platform {

class Accessibility {
public:
    virtual ~Accessibility() = default;

    // Whether synthetic key events can reach other applications. `prompt` would let the system ask the
    // user to grant access where such a request exists.
    virtual bool isProcessTrusted(bool prompt) = 0;

    // The display's answer (XTEST on $DISPLAY), asked anew on every call.
    static std::shared_ptr<Accessibility> system();
};

} // namespace platform

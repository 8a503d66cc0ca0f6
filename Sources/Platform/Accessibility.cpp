#include "Accessibility.h"

#include "PlatformLogging.h"
#include "XConnection.h"

#include <xcb/xtest.h>

namespace platform {
namespace {

class XTestAccessibility final : public Accessibility {
public:
    bool isProcessTrusted(bool) override
    {
        // A connection of its own, opened per question: the check is rare (start, each direct paste, a
        // settings tab while it is shown), and the display may have changed since the last one.
        XConnection x;
        if (!x.isConnected()) {
            qCDebug(accessibilityLog) << "no display: synthetic input is not possible";
            return false;
        }
        const xcb_query_extension_reply_t* extension = x.extension(xcb_test_id);
        if (!extension)
            qCDebug(accessibilityLog) << "the display offers no XTEST extension";
        return extension != nullptr;
    }
};

} // namespace

std::shared_ptr<Accessibility> Accessibility::system()
{
    static const auto instance = std::make_shared<XTestAccessibility>();
    return instance;
}

} // namespace platform

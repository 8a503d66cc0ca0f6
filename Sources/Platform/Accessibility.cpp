#include "Accessibility.h"

#include <QLoggingCategory>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace platform {
namespace {

Q_LOGGING_CATEGORY(accessibilityLog, "corvane.platform.accessibility", QtWarningMsg)

class XTestAccessibility final : public Accessibility {
public:
    bool isProcessTrusted(bool) override
    {
        // A connection of its own, opened per question: the check is rare (start, each direct paste, a
        // settings tab while it is shown) and must not share a connection that another part may block.
        int screen = 0;
        xcb_connection_t* connection = xcb_connect(nullptr, &screen);
        bool present = false;
        if (xcb_connection_has_error(connection)) {
            qCDebug(accessibilityLog) << "no display: synthetic input is not possible";
        } else {
            const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_test_id);
            present = extension && extension->present;
            if (!present)
                qCDebug(accessibilityLog) << "the display offers no XTEST extension";
        }
        xcb_disconnect(connection);
        return present;
    }
};

} // namespace

std::shared_ptr<Accessibility> Accessibility::system()
{
    static const auto instance = std::make_shared<XTestAccessibility>();
    return instance;
}

} // namespace platform

// Synthetic keystrokes on a real X server: Command-V arrives at the focused window as Ctrl+V, after the
// modifiers the user still holds have been let go.
#include "KeyEvents.h"
#include "XConnection.h"
#include "XServer.h"

#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <xcb/xtest.h>

namespace {

struct KeyEvent {
    bool press;
    xcb_keycode_t key;
    std::uint16_t state; // the modifiers down before the event
    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

std::ostream& operator<<(std::ostream& out, const KeyEvent& event)
{
    return out << (event.press ? "press " : "release ") << int(event.key) << " state " << event.state;
}

// Key events of the window, until `count` have come or a generous time has passed.
QList<KeyEvent> keyEvents(platform::XConnection& x, int count)
{
    QList<KeyEvent> events;
    QDeadlineTimer deadline(20'000);
    while (events.size() < count && !deadline.hasExpired()) {
        platform::XEvent event = x.nextEvent();
        if (!event) {
            QThread::msleep(5);
            continue;
        }
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
            const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event.get());
            events.append({type == XCB_KEY_PRESS, key->detail, std::uint16_t(key->state & 0xff)});
        }
    }
    return events;
}

TEST(XTestKeyEvents, CommandVArrivesAsCtrlVWithoutTheModifiersTheUserHolds)
{
    XServer server;
    ASSERT_TRUE(server.isRunning()) << server.errorText().toStdString();
    server.exportDisplay();
    platform::XConnection x(server.display().toLocal8Bit());
    ASSERT_TRUE(x.isConnected());

    // A window with the keyboard focus.
    const xcb_window_t window = xcb_generate_id(x.get());
    const quint32 mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
    xcb_create_window(x.get(), XCB_COPY_FROM_PARENT, window, x.root(), 0, 0, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    xcb_map_window(x.get(), window);
    QDeadlineTimer mapped(20'000);
    while (!mapped.hasExpired()) {
        const auto attributes = x.reply(xcb_get_window_attributes_reply, xcb_get_window_attributes(x.get(), window));
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            break;
        QThread::msleep(5);
    }
    xcb_set_input_focus(x.get(), XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);

    // The keyboard: Shift_L, Control_L and V of the evdev key codes the server uses.
    constexpr xcb_keycode_t shiftKey = 50, controlKey = 37, vKey = 55, altKey = 64;
    constexpr std::uint16_t shiftMask = XCB_MOD_MASK_SHIFT, controlMask = XCB_MOD_MASK_CONTROL;

    // The user still holds Shift and Alt from the keys that chose the item.
    xcb_test_fake_input(x.get(), XCB_KEY_PRESS, shiftKey, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(x.get(), XCB_KEY_PRESS, altKey, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    x.reply(xcb_get_input_focus_reply, xcb_get_input_focus(x.get()));
    ASSERT_EQ(keyEvents(x, 2).size(), 2);

    const std::shared_ptr<platform::KeyEvents> keys = platform::KeyEvents::system();
    ASSERT_TRUE(keys->postKeystroke(9, 0x100)); // Command-V
    const QList<KeyEvent> events = keyEvents(x, 6);
    const std::uint16_t alt = XCB_MOD_MASK_1;
    const QList<KeyEvent> expected{
        {false, shiftKey, std::uint16_t(shiftMask | alt)},
        {false, altKey, alt},
        {true, controlKey, 0},
        {true, vKey, controlMask},
        {false, vKey, controlMask},
        {false, controlKey, controlMask},
    };
    EXPECT_EQ(events, expected);

    // Nothing is held now: the same keystroke again is exactly Ctrl+V.
    ASSERT_TRUE(keys->postKeystroke(9, 0x100));
    EXPECT_EQ(keyEvents(x, 4), (QList<KeyEvent>{{true, controlKey, 0},
                                                 {true, vKey, controlMask},
                                                 {false, vKey, controlMask},
                                                 {false, controlKey, controlMask}}));
    // A key with no position on the keyboard cannot be sent.
    EXPECT_FALSE(keys->postKeystroke(0xFF, 0x100));
}

} // namespace

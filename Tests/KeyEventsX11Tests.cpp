// Synthetic keystrokes on a real X server: Command-V arrives at the focused window as Ctrl+V, after the
// modifiers the user still holds have been let go; a terminal, Emacs or gVim gets Shift+Insert, with the
// clipboard's contents made the PRIMARY selection.
#include "FakeDesktopEntries.h"
#include "KeyEvents.h"
#include "PasteboardType.h"
#include "X11Pasteboard.h"
#include "XConnection.h"
#include "XServerTest.h"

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

// The keyboard: Shift_L, Control_L, V and Insert of the evdev key codes the server uses.
constexpr xcb_keycode_t shiftKey = 50, controlKey = 37, vKey = 55, altKey = 64, insertKey = 118;
constexpr std::uint16_t shiftMask = XCB_MOD_MASK_SHIFT, controlMask = XCB_MOD_MASK_CONTROL;

// A window with the keyboard focus, listening to its keys.
xcb_window_t focusedWindow(platform::XConnection& x)
{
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
    x.flush();
    return window;
}

// A key with one modifier, as it arrives.
QList<KeyEvent> stroke(xcb_keycode_t modifier, std::uint16_t modifierMask, xcb_keycode_t key)
{
    return {{true, modifier, 0}, {true, key, modifierMask}, {false, key, modifierMask}, {false, modifier, modifierMask}};
}

using XTestKeyEvents = XServerTest;

TEST_F(XTestKeyEvents, CommandVArrivesAsCtrlVWithoutTheModifiersTheUserHolds)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    platform::XConnection& x = connection();

    focusedWindow(x);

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
    EXPECT_EQ(keyEvents(x, 4), stroke(controlKey, controlMask, vKey));
    // A key with no position on the keyboard cannot be sent.
    EXPECT_FALSE(keys->postKeystroke(0xFF, 0x100));
}

TEST_F(XTestKeyEvents, CommandVIsShiftInsertForATerminalEmacsOrGVimAndNothingForNeovimQtWithTheClipboardAsPrimary)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    platform::XConnection& x = connection();
    const xcb_window_t window = focusedWindow(x);

    platform::FakeDesktopEntries entries;
    entries.entries = {{"org.example.Term", "Term", "", "term", "", "/t.desktop", false, {"System", "TerminalEmulator"}},
                       {"org.example.Editor", "Editor", "", "editor", "", "/e.desktop", false, {"Utility"}},
                       {"gvim", "GVim", "", "gvim", "", "/g.desktop", false, {"Utility", "TextEditor"}},
                       {"nvim-qt", "Neovim-Qt", "", "nvim-qt", "", "/n.desktop", false, {"Utility", "TextEditor"}}};
    platform::DesktopEntries::setShared(&entries);
    const auto clipboard = std::make_shared<platform::X11Pasteboard>(server().display().toLocal8Bit());
    ASSERT_TRUE(clipboard->isConnected());
    clipboard->write({{{PasteboardType::text, "pasted"}}});
    const std::shared_ptr<platform::KeyEvents> keys = platform::KeyEvents::system(clipboard);
    const auto primaryOwner = [&] {
        const auto owner = x.reply(xcb_get_selection_owner_reply, xcb_get_selection_owner(x.get(), x.atom("PRIMARY")));
        return owner ? owner->owner : xcb_window_t(XCB_NONE);
    };
    // PRIMARY held by another client (our test window), as after text was selected elsewhere.
    const auto selectElsewhere = [&] {
        xcb_set_selection_owner(x.get(), window, x.atom("PRIMARY"), XCB_CURRENT_TIME);
        x.reply(xcb_get_input_focus_reply, xcb_get_input_focus(x.get()));
    };

    struct Case {
        std::optional<QString> bundleIdentifier;
        QByteArray wmClass; // instance and class
        platform::PasteKey key;
    };
    using enum platform::PasteKey;
    const Case cases[] = {
        {std::nullopt, QByteArray("mousepad\0Mousepad\0", 18), controlV},
        {std::nullopt, QByteArray("xterm\0XTerm\0", 12), shiftInsert},         // no entry: a terminal's window class
        {"org.example.Term", QByteArray("term\0Term\0", 10), shiftInsert},    // its entry says so
        {"org.example.Editor", QByteArray("xterm\0XTerm\0", 12), controlV},   // its entry says otherwise
        {std::nullopt, QByteArray("emacs\0Emacs\0", 12), shiftInsert},         // Emacs, where Ctrl+V scrolls
        {std::nullopt, QByteArray("gvim\0Gvim\0", 10), shiftInsert},           // gVim, where it quotes the next key
        {"org.example.Editor", QByteArray("gvim\0Gvim\0", 10), shiftInsert},   // whatever entry was found for it
        {"gvim", QByteArray(), shiftInsert},                                  // by its entry alone
        {std::nullopt, QByteArray("nvim-qt\0nvim-qt\0", 16), none},            // Neovim-Qt: no key pastes
        {"nvim-qt", QByteArray(), none},                                      // by its entry alone
    };
    const auto setClass = [&](const QByteArray& wmClass) {
        xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            wmClass.size(), wmClass.constData());
        // A round trip, so the server has the class before the stand-in reads it on its own connection.
        x.reply(xcb_get_input_focus_reply, xcb_get_input_focus(x.get()));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wmClass.isEmpty() ? c.bundleIdentifier->toStdString() : c.wmClass.constData());
        setClass(c.wmClass);
        const platform::RunningApplication target{c.bundleIdentifier, std::nullopt, 0, window};
        EXPECT_EQ(keys->pasteKey(target), c.key);

        // Offered for pasting by hand: PRIMARY for every application that does not paste with Ctrl+V.
        const bool offered = c.key != controlV;
        selectElsewhere();
        EXPECT_EQ(keys->offerAsPrimary(target), offered);
        EXPECT_EQ(primaryOwner() != window, offered) << "PRIMARY holds the clipboard's contents";

        selectElsewhere();
        if (c.key == none) {
            // No key at all: the next key is the first to come.
            EXPECT_FALSE(keys->postCommandV(9, target));
            ASSERT_TRUE(keys->postKeystroke(9, 0));
            EXPECT_EQ(keyEvents(x, 2), (QList<KeyEvent>{{true, vKey, 0}, {false, vKey, 0}}));
            continue;
        }
        ASSERT_TRUE(keys->postCommandV(9, target));
        EXPECT_EQ(keyEvents(x, 4),
                  c.key == shiftInsert ? stroke(shiftKey, shiftMask, insertKey) : stroke(controlKey, controlMask, vKey));
        EXPECT_EQ(primaryOwner() != window, offered) << "PRIMARY holds the clipboard's contents";
    }

    // With no clipboard of ours to offer, a terminal gets no key at all: the next key is the first to come.
    setClass(QByteArray("xterm\0XTerm\0", 12));
    const platform::RunningApplication terminal{std::nullopt, QStringLiteral("XTerm"), 0, window};
    platform::X11Pasteboard other(server().display().toLocal8Bit());
    other.write({{{PasteboardType::text, "another application's"}}});
    EXPECT_FALSE(keys->postCommandV(9, terminal)) << "the clipboard is no longer ours";
    EXPECT_FALSE(keys->offerAsPrimary(terminal));
    EXPECT_FALSE(platform::KeyEvents::system()->postCommandV(9, terminal)) << "no clipboard to offer";
    ASSERT_TRUE(keys->postKeystroke(9, 0));
    EXPECT_EQ(keyEvents(x, 2), (QList<KeyEvent>{{true, vKey, 0}, {false, vKey, 0}}));
    platform::DesktopEntries::setShared(nullptr);
}

} // namespace

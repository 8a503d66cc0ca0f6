// The hot key and the keyboard layouts against a real X server (a private Xvfb): passive grabs pressed
// with xdotool, a second client holding a combination, and layouts switched with setxkbmap.
#include "KeyboardLayouts.h"
#include "ShortcutService.h"
#include "X11Keyboard.h"
#include "XServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>
#include <cstdlib>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

using Status = ShortcutService::Status;

constexpr std::uint8_t xKeyV = 47 + 8; // X key code of the V position
constexpr std::uint16_t controlShift = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
constexpr std::uint16_t numLock = XCB_MOD_MASK_2;

// Runs the event loop until the condition holds or the time is up.
bool spinUntil(const std::function<bool()>& condition, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

void spinFor(int milliseconds)
{
    spinUntil([] { return false; }, milliseconds);
}

// Another X client: a connection of its own that can grab keys.
class OtherClient {
public:
    explicit OtherClient(const QString& display)
        : m_connection(xcb_connect(display.toLocal8Bit().constData(), nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~OtherClient() { xcb_disconnect(m_connection); }

    // Grabs the key with each of the modifier masks; true when every grab was granted. Grabs that were
    // granted are kept.
    bool grab(std::uint8_t key, std::initializer_list<std::uint16_t> masks)
    {
        bool all = true;
        for (const std::uint16_t mask : masks) {
            xcb_generic_error_t* error = xcb_request_check(
                m_connection, xcb_grab_key_checked(m_connection, 1, m_root, mask, key, XCB_GRAB_MODE_ASYNC,
                                                   XCB_GRAB_MODE_ASYNC));
            if (error) {
                all = false;
                std::free(error);
            }
        }
        return all;
    }
    void ungrabAll(std::uint8_t key)
    {
        xcb_ungrab_key(m_connection, key, m_root, XCB_MOD_MASK_ANY);
        sync();
    }
    // Presses and releases a key by its X key code (xdotool would pick a key by symbol instead).
    void tap(std::uint8_t key)
    {
        xcb_test_fake_input(m_connection, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, m_root, 0, 0, 0);
        xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, m_root, 0, 0, 0);
        sync();
    }

private:
    void sync() { std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }
    xcb_connection_t* m_connection;
    xcb_window_t m_root;
};

// A window of another client that records the keys pressed in it.
class KeyWindow {
public:
    explicit KeyWindow(const QString& display) : m_connection(xcb_connect(display.toLocal8Bit().constData(), nullptr))
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_id = xcb_generate_id(m_connection);
        const std::uint32_t mask = XCB_EVENT_MASK_KEY_PRESS;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_id, screen->root, 0, 0, 100, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &mask);
        sync();
    }
    ~KeyWindow() { xcb_disconnect(m_connection); }
    std::uint32_t id() const { return m_id; }
    void map()
    {
        xcb_map_window(m_connection, m_id);
        sync();
    }
    void focus()
    {
        xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_PARENT, m_id, XCB_CURRENT_TIME);
        sync();
    }
    // The X key codes pressed in the window so far, but for the Ctrl and Shift keys (those of a hot key go
    // down before it).
    const std::vector<std::uint8_t>& presses()
    {
        constexpr std::uint8_t controlL = 29 + 8, shiftL = 42 + 8;
        sync();
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            const std::uint8_t key = reinterpret_cast<xcb_key_press_event_t*>(event)->detail;
            if ((event->response_type & 0x7f) == XCB_KEY_PRESS && key != controlL && key != shiftL)
                m_presses.push_back(key);
            std::free(event);
        }
        return m_presses;
    }

private:
    void sync() { std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }
    xcb_connection_t* m_connection;
    std::uint32_t m_id = 0;
    std::vector<std::uint8_t> m_presses;
};

class HotKeyX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new XServer();
        if (server->isRunning())
            server->run("setxkbmap", {"us"});
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(server->isRunning()) << server->errorText().toStdString();
        keyboard = std::make_shared<platform::X11Keyboard>(server->display().toLocal8Bit());
        ASSERT_TRUE(keyboard->isConnected());
        platform::KeyboardLayoutSource::setSystem(keyboard);
        service = std::make_unique<ShortcutService>(keyboard);
        service->onPress = [this] { ++presses; };
    }
    void TearDown() override
    {
        service.reset();
        platform::KeyboardLayoutSource::setSystem(nullptr);
        keyboard.reset();
        server->run("setxkbmap", {"us"});
    }

    // Presses and releases the keys with xdotool (names as xdotool knows them, joined by "+").
    void press(const QString& keys)
    {
        QStringList releases = keys.split('+');
        std::reverse(releases.begin(), releases.end());
        ASSERT_EQ(server->run("xdotool", {"keydown", keys, "keyup", releases.join('+')}), 0);
    }
    void toggle(const QString& lockKey) { ASSERT_EQ(server->run("xdotool", {"key", lockKey}), 0); }

    // Presses the keys and tells how often the action ran, waiting a while for a late or second run.
    int pressesAfter(const QString& keys, int expected)
    {
        const int before = presses;
        press(keys);
        if (expected > 0)
            spinUntil([&] { return presses - before >= expected; }, 3000);
        spinFor(300);
        return presses - before;
    }

    static XServer* server;
    std::shared_ptr<platform::X11Keyboard> keyboard;
    std::unique_ptr<ShortcutService> service;
    int presses = 0;
};

XServer* HotKeyX11::server = nullptr;

TEST_F(HotKeyX11, PressRunsTheActionOnceAlsoWithCapsLockAndNumLock)
{
    ASSERT_EQ(service->registerCombo(KeyCombo::defaultCombo()), Status::registered());
    EXPECT_EQ(pressesAfter("ctrl+shift+v", 1), 1);
    EXPECT_EQ(pressesAfter("ctrl+v", 0), 0);       // other modifiers: not the hot key
    EXPECT_EQ(pressesAfter("ctrl+shift+b", 0), 0); // other key

    toggle("Caps_Lock");
    EXPECT_EQ(pressesAfter("ctrl+shift+v", 1), 1);
    toggle("Num_Lock");
    EXPECT_EQ(pressesAfter("ctrl+shift+v", 1), 1); // Caps Lock and Num Lock
    toggle("Caps_Lock");
    EXPECT_EQ(pressesAfter("ctrl+shift+v", 1), 1); // Num Lock alone
    toggle("Num_Lock");
}

// The keys typed right after a press, in one burst with it, wait until the press's action has placed the
// window it names, and then reach that window in order; the window that had the keyboard gets none of them.
// Without a window named, or with one that never shows (until the bound of the wait), they go on as after
// any hot key: to the window with the keyboard once the hot key is released. The hot key works again
// afterwards.
TEST_F(HotKeyX11, KeysTypedAfterAPressGoToTheWindowThePressNames)
{
    ASSERT_EQ(service->registerCombo(KeyCombo::defaultCombo()), Status::registered());
    constexpr std::uint8_t keyA = 30 + 8, keyB = 48 + 8, keyEscape = 1 + 8;
    const std::vector<std::uint8_t> typed{keyA, keyB, keyEscape};
    enum class Named { shownLater, none, neverShown };
    const struct {
        const char* name;
        Named named;
    } cases[] = {{"a window shown a moment later", Named::shownLater},
                 {"no window", Named::none},
                 {"a window that never shows", Named::neverShown}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeyWindow behind(server->display());
        behind.map();
        behind.focus();
        KeyWindow opened(server->display());
        const int before = presses;
        service->onPress = [&] {
            ++presses;
            if (c.named == Named::none)
                return;
            keyboard->handKeyboardTo(opened.id());
            if (c.named == Named::shownLater)
                QTimer::singleShot(300, [&] { opened.map(); });
        };
        ASSERT_EQ(server->run("xdotool", {"key", "--delay", "0", "ctrl+shift+v", "a", "b", "Escape"}), 0);
        KeyWindow& receiver = c.named == Named::shownLater ? opened : behind;
        KeyWindow& other = c.named == Named::shownLater ? behind : opened;
        EXPECT_TRUE(spinUntil([&] { return receiver.presses().size() >= typed.size(); }, 30000));
        EXPECT_EQ(receiver.presses(), typed);
        EXPECT_TRUE(other.presses().empty());
        EXPECT_EQ(presses - before, 1);
        EXPECT_FALSE(keyboard->isHoldingKeyboard());
        service->onPress = [this] { ++presses; };
        EXPECT_EQ(pressesAfter("ctrl+shift+v", 1), 1);
    }
}

// A press freezes the keyboard until the program hands it on; a program whose main thread stalls (here: the
// test's own, which reads no event while it waits) never leaves the desktop's keyboard frozen: a while
// after a hold's limit the keys typed after the press reach the window that has the keyboard, in order.
// Once the main thread runs again, the press is delivered and the hot key works as before.
TEST_F(HotKeyX11, AKeyboardHeldForAPressGoesOnWhenTheMainThreadStalls)
{
    ASSERT_EQ(service->registerCombo(KeyCombo::defaultCombo()), Status::registered());
    constexpr std::uint8_t keyA = 30 + 8, keyB = 48 + 8, keyEscape = 1 + 8;
    const std::vector<std::uint8_t> typed{keyA, keyB, keyEscape};
    KeyWindow behind(server->display());
    behind.map();
    behind.focus();
    const int before = presses;
    ASSERT_EQ(server->run("xdotool", {"key", "--delay", "0", "ctrl+shift+v", "a", "b", "Escape"}), 0);
    // No event loop here: only the keyboard's own thread can let the keys go.
    QDeadlineTimer deadline(30000);
    while (behind.presses().size() < typed.size() && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_EQ(behind.presses(), typed);
    EXPECT_TRUE(spinUntil([&] { return presses - before == 1 && !keyboard->isHoldingKeyboard(); }, 30000));
    EXPECT_EQ(pressesAfter("ctrl+shift+v", 1), 1);
}

// The hot key released after its window took the keyboard, and once that window has lost it again: the
// release goes to another window, and the next press, a while later, is a new press all the same.
TEST_F(HotKeyX11, APressAfterAReleaseThatWentToAnotherWindowIsANewPress)
{
    ASSERT_EQ(service->registerCombo(KeyCombo::defaultCombo()), Status::registered());
    KeyWindow behind(server->display());
    behind.map();
    KeyWindow opened(server->display());
    opened.map();
    const int before = presses;
    service->onPress = [&] {
        ++presses;
        keyboard->handKeyboardTo(opened.id());
    };
    ASSERT_EQ(server->run("xdotool", {"keydown", "ctrl+shift+v"}), 0);
    ASSERT_TRUE(spinUntil([&] { return presses > before && !keyboard->isHoldingKeyboard(); }, 30000));
    behind.focus();
    ASSERT_EQ(server->run("xdotool", {"keyup", "v+shift+ctrl"}), 0);
    spinFor(1500); // the user's pause: longer than the keyboard's repeat delay
    EXPECT_EQ(pressesAfter("ctrl+shift+v", 1), 1);
}

TEST_F(HotKeyX11, ModifiersFollowTheCrossPlatformConvention)
{
    // Control-Option-Space: Super and Alt here.
    ASSERT_EQ(service->registerCombo({49, KeyCombo::controlKey | KeyCombo::optionKey}), Status::registered());
    EXPECT_EQ(pressesAfter("super+alt+space", 1), 1);
    EXPECT_EQ(pressesAfter("ctrl+alt+space", 0), 0);
}

TEST_F(HotKeyX11, UnregisteredHotKeyIsReleased)
{
    ASSERT_EQ(service->registerCombo(KeyCombo::defaultCombo()), Status::registered());
    service->unregister();
    EXPECT_EQ(pressesAfter("ctrl+shift+v", 0), 0);
    OtherClient other(server->display());
    EXPECT_TRUE(other.grab(xKeyV, {controlShift, controlShift | XCB_MOD_MASK_LOCK, controlShift | numLock,
                                   controlShift | XCB_MOD_MASK_LOCK | numLock}));
    other.ungrabAll(xKeyV);
}

TEST_F(HotKeyX11, RegisteringAgainReplacesTheRegistration)
{
    ASSERT_EQ(service->registerCombo(KeyCombo::defaultCombo()), Status::registered());
    ASSERT_EQ(service->registerCombo(KeyCombo::defaultCombo()), Status::registered());
    EXPECT_EQ(pressesAfter("ctrl+shift+v", 1), 1);
    // A new combination: the old one is free again.
    ASSERT_EQ(service->registerCombo({0x0B, KeyCombo::cmdKey | KeyCombo::optionKey}), Status::registered());
    EXPECT_EQ(pressesAfter("ctrl+shift+v", 0), 0);
    EXPECT_EQ(pressesAfter("ctrl+alt+b", 1), 1);
}

TEST_F(HotKeyX11, CombinationHeldByAnotherClientIsReportedAndNothingOfOursStays)
{
    OtherClient other(server->display());
    // The other client holds only the Num Lock variant, so some of our grabs succeed before one fails.
    ASSERT_TRUE(other.grab(xKeyV, {controlShift | numLock}));
    const Status status = service->registerCombo(KeyCombo::defaultCombo());
    EXPECT_EQ(status, Status::usedByAnotherApp());
    EXPECT_EQ(status.message(), QString("Another app already uses this shortcut. Choose a different one."));
    EXPECT_FALSE(service->hotKey());

    toggle("Num_Lock");
    EXPECT_EQ(pressesAfter("ctrl+shift+v", 0), 0);
    toggle("Num_Lock");
    other.ungrabAll(xKeyV);
    // Every variant can be taken by someone else now: none of ours was left behind.
    OtherClient third(server->display());
    EXPECT_TRUE(third.grab(xKeyV, {controlShift, controlShift | XCB_MOD_MASK_LOCK, controlShift | numLock,
                                   controlShift | XCB_MOD_MASK_LOCK | numLock}));
    third.ungrabAll(xKeyV);

    // And once it is free, the registration works.
    EXPECT_EQ(service->registerCombo(KeyCombo::defaultCombo()), Status::registered());
    EXPECT_EQ(pressesAfter("ctrl+shift+v", 1), 1);
}

TEST_F(HotKeyX11, KeyOutsideTheTableFails)
{
    const Status status = service->registerCombo({0x34, KeyCombo::cmdKey});
    EXPECT_EQ(status, Status::failed(-50));
    EXPECT_FALSE(service->hotKey());
    EXPECT_EQ(service->registerCombo({0x10009, KeyCombo::cmdKey}), Status::failed(-50));
}

TEST_F(HotKeyX11, NoSystemShortcutsCanBeReadInABareSession)
{
    QVariant list;
    EXPECT_EQ(keyboard->copySymbolicHotKeys(&list), 0);
    EXPECT_EQ(list.typeId(), QMetaType::QVariantList);
    EXPECT_TRUE(list.toList().isEmpty());
    EXPECT_FALSE(ShortcutService::isSystemShortcut(KeyCombo::defaultCombo(), *keyboard));
}

TEST_F(HotKeyX11, LayoutChangeShowsInTheNextLookup)
{
    EXPECT_EQ(KeyboardLayout::name(9), "V");
    EXPECT_EQ(KeyboardLayout::keyCode("v", KeyCombo::cmdKey), 9);
    EXPECT_EQ(KeyCombo::defaultCombo().display(), QString::fromUtf8("⇧⌘V"));

    ASSERT_EQ(server->run("setxkbmap", {"ru"}), 0);
    EXPECT_EQ(KeyboardLayout::name(9), QString::fromUtf8("М"));
    EXPECT_EQ(KeyboardLayout::character(9, KeyCombo::shiftKey), QString::fromUtf8("М"));
    EXPECT_EQ(KeyboardLayout::keyCode("v", KeyCombo::cmdKey), std::nullopt);
    EXPECT_EQ(KeyboardLayout::keyCode(QString::fromUtf8("м"), KeyCombo::cmdKey), 9);
    EXPECT_EQ(KeyCombo::defaultCombo().display(), QString::fromUtf8("⇧⌘М"));

    ASSERT_EQ(server->run("setxkbmap", {"gr"}), 0);
    EXPECT_EQ(KeyboardLayout::name(9), QString::fromUtf8("Ω"));

    ASSERT_EQ(server->run("setxkbmap", {"us"}), 0);
    EXPECT_EQ(KeyboardLayout::name(9), "V");
}

TEST_F(HotKeyX11, LayoutGroupInForceIsUsed)
{
    ASSERT_EQ(server->run("setxkbmap", {"-layout", "us,ru", "-option", "grp:caps_toggle"}), 0);
    EXPECT_EQ(KeyboardLayout::name(9), "V");
    constexpr std::uint8_t capsLockKey = 58 + 8; // switches to the next group with this option
    OtherClient typist(server->display());
    typist.tap(capsLockKey);
    EXPECT_EQ(KeyboardLayout::name(9), QString::fromUtf8("М"));
    EXPECT_EQ(KeyboardLayout::keyCode(QString::fromUtf8("м"), KeyCombo::cmdKey), 9);
    typist.tap(capsLockKey);
    EXPECT_EQ(KeyboardLayout::name(9), "V");
}

TEST_F(HotKeyX11, HotKeyKeepsWorkingAfterTheKeyboardMappingChanges)
{
    ASSERT_EQ(service->registerCombo(KeyCombo::defaultCombo()), Status::registered());
    ASSERT_EQ(server->run("setxkbmap", {"ru"}), 0);
    spinFor(200); // the mapping change arrives and the grabs are renewed
    EXPECT_EQ(pressesAfter("ctrl+shift+Cyrillic_em", 1), 1);
    toggle("Num_Lock");
    EXPECT_EQ(pressesAfter("ctrl+shift+Cyrillic_em", 1), 1);
    toggle("Num_Lock");
}

} // namespace

namespace {

TEST(HotKeyX11Lost, ServerThatGoesAwayGivesFailuresNotCrashes)
{
    auto server = std::make_unique<XServer>();
    ASSERT_TRUE(server->isRunning()) << server->errorText().toStdString();
    auto keyboard = std::make_shared<platform::X11Keyboard>(server->display().toLocal8Bit());
    ShortcutService service(keyboard);
    ASSERT_EQ(service.registerCombo(KeyCombo::defaultCombo()), Status::registered());
    server.reset();
    spinFor(200); // the broken connection is noticed without spinning on it
    EXPECT_EQ(service.registerCombo(KeyCombo::defaultCombo()), Status::failed(-9868));
    EXPECT_FALSE(service.hotKey());
    EXPECT_EQ(keyboard->currentLayout(), nullptr);

    const auto unreachable = std::make_shared<platform::X11Keyboard>(QByteArray("no display here"));
    EXPECT_FALSE(unreachable->isConnected());
    EXPECT_EQ(ShortcutService(unreachable).registerCombo(KeyCombo::defaultCombo()), Status::failed(-9868));
}

} // namespace

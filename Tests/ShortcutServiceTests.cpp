// The hot-key combination, the registration service against a test double of the hot-key center, and
// the keyboard-layout lookups against keymaps compiled from layout names (no X server involved).
#include "FakeHotKeyCenter.h"
#include "FixedKeyboardLayoutSource.h"
#include "KeyboardLayouts.h"
#include "ShortcutService.h"

#include <QKeyEvent>
#include <gtest/gtest.h>

namespace {

using platform::FakeHotKeyCenter;
using platform::FixedKeyboardLayoutSource;
using platform::XkbKeyLayout;
namespace HotKeyStatus = platform::HotKeyStatus;
using Status = ShortcutService::Status;

constexpr std::uint32_t cmd = KeyCombo::cmdKey;
constexpr std::uint32_t shift = KeyCombo::shiftKey;
constexpr std::uint32_t option = KeyCombo::optionKey;
constexpr std::uint32_t control = KeyCombo::controlKey;

// Installs a keymap compiled from names as the current layout for one test.
class LayoutTest : public ::testing::Test {
protected:
    // The source is created empty and installed first, then given the US layout, so every test
    // starts from US positions unless it chooses another layout.
    void SetUp() override
    {
        source = std::make_shared<FixedKeyboardLayoutSource>();
        platform::KeyboardLayoutSource::setSystem(source);
        useLayout("us");
    }
    // The installed source is process-wide, so it is removed to keep later tests from seeing this
    // one's layout.
    void TearDown() override { platform::KeyboardLayoutSource::setSystem(nullptr); }

    // Switches the layout inside the installed source, so lookups made afterwards use it at once.
    void useLayout(const QByteArray& layout, const QByteArray& variant = {})
    {
        auto keymap = XkbKeyLayout::fromNames(layout, variant);
        // A fatal assertion returns from this helper only, not from the calling test. It comes
        // before setLayout because a null layout has a meaning of its own here: no layout at all.
        ASSERT_TRUE(keymap) << layout.constData();
        source->setLayout(keymap);
    }

    std::shared_ptr<FixedKeyboardLayoutSource> source;
};

// --- KeyCombo: stored form ---

TEST(KeyComboJson, DefaultIsStoredWithBothMembersInOrder)
{
    // 0x300 is Command (0x100) together with Shift (0x200), and key code 9 is the US V position.
    EXPECT_EQ(KeyCombo::defaultCombo(), (KeyCombo{9, 0x300}));
    // Compared as exact bytes, with the key code first and no spaces. 768 is 0x300 in decimal.
    EXPECT_EQ(KeyCombo::defaultCombo().toJson(), R"({"keyCode":9,"modifiers":768})");
    // Both members use the full unsigned 32-bit range, so the largest value must survive a round
    // trip without turning negative or being clipped.
    const KeyCombo largest{0xFFFFFFFF, 0xFFFFFFFF};
    EXPECT_EQ(KeyCombo::fromJson(largest.toJson()), largest);
}

// Decoding is all or nothing: one member that is missing, of the wrong type or out of range makes
// the whole combination nullopt, with no default put in its place.
TEST(KeyComboJson, DecodesOnlyTwoIntegersInRange)
{
    struct Case {
        const char* json;
        std::optional<KeyCombo> expected;
    };
    // Member order and extra members do not matter. The upper limit is tested on both sides:
    // 4294967295 is accepted and 4294967296, one more, is refused. The mask 4352 is 0x1100, which
    // is Control with Command.
    const Case cases[] = {
        {R"({"keyCode": 9, "modifiers": 768})", KeyCombo{9, 768}},
        {R"({"modifiers": 4352, "keyCode": 49})", KeyCombo{49, 4352}},
        {R"({"keyCode": 9, "modifiers": 768, "extra": "ignored"})", KeyCombo{9, 768}},
        {R"({"keyCode": 4294967295, "modifiers": 0})", KeyCombo{4294967295u, 0}},
        {R"({"keyCode": 9})", std::nullopt},
        {R"({"modifiers": 768})", std::nullopt},
        {R"({"keyCode": -1, "modifiers": 768})", std::nullopt},
        {R"({"keyCode": 4294967296, "modifiers": 768})", std::nullopt},
        {R"({"keyCode": 9.5, "modifiers": 768})", std::nullopt},
        {R"({"keyCode": "9", "modifiers": 768})", std::nullopt},
        {R"({"keyCode": true, "modifiers": 768})", std::nullopt},
        {R"({"keyCode": null, "modifiers": 768})", std::nullopt},
        {R"([9, 768])", std::nullopt},
        {R"(9)", std::nullopt},
        {R"({"keyCode": 9, "modifiers": 768)", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeyCombo::fromJson(c.json), c.expected) << c.json;
}

// --- KeyCombo: from a key event ---

TEST(KeyComboFromEvent, TakesThePositionAndTheFourModifiers)
{
    // The native scan code decides the position when there is one. The Qt key is only a fallback
    // for events without it.
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        quint32 scanCode; // X key code; 0 when the event carries none
        KeyCombo expected;
    };
    // X key codes are the kernel's codes plus 8, hence the sums: 47 + 8 is the V key and must
    // become 9. Qt's Control, Alt and Meta become Command, Option and Control. The keypad and
    // group-switch flags are dropped. An unknown position gives 0xFFFF, since 0 is already the A
    // key.
    const Case cases[] = {
        {Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier, 47 + 8, {9, cmd | shift}},
        // The position counts, not the symbol: the key where US has V, whatever the layout prints on it.
        {0x41c /* Cyrillic em */, Qt::ControlModifier, 47 + 8, {9, cmd}},
        {Qt::Key_Space, Qt::AltModifier | Qt::MetaModifier | Qt::KeypadModifier | Qt::GroupSwitchModifier, 57 + 8,
         {49, option | control}},
        {Qt::Key_F1, Qt::NoModifier, 59 + 8, {122, 0}},
        {Qt::Key_V, Qt::ControlModifier, 0, {9, cmd}},       // synthetic: placed by its Qt key
        {Qt::Key_Return, Qt::NoModifier, 0, {36, 0}},
        {Qt::Key_unknown, Qt::ShiftModifier, 0, {0xFFFF, shift}}, // nowhere known
        {Qt::Key_Print, Qt::NoModifier, 99 + 8, {0xFFFF, 0}},      // a key the table lacks
    };
    for (const Case& c : cases) {
        // The three numbers after the modifiers are the native scan code, virtual key and
        // modifiers. Only the first is set, and the event carries no text.
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, c.scanCode, 0, 0);
        EXPECT_EQ(KeyCombo::fromEvent(event), c.expected) << c.key;
    }
}

// --- KeyCombo: display ---

TEST_F(LayoutTest, DisplayShowsGlyphsInFixedOrderThenTheKeyName)
{
    struct Case {
        KeyCombo combo;
        const char* expected;
    };
    // The glyphs come out as Control, Option, Shift, Command however the mask was put together.
    // For 0x10000 + 9 the lower 16 bits are 9, so the name is V. A position without a name or text
    // shows its decimal code, as 0x34 does with 52.
    const Case cases[] = {
        {KeyCombo::defaultCombo(), "⇧⌘V"},
        {{49, control | option | shift | cmd}, "⌃⌥⇧⌘Space"},
        {{122, cmd}, "⌘F1"},
        {{36, 0}, "↩"},
        {{0x18, option}, "⌥="},
        {{0x34, cmd}, "⌘Key 52"},       // no key at this position
        {{0x47, 0}, "Key 71"},          // keypad Clear (Num Lock here) produces no text
        {{0x10000 + 9, cmd}, "⌘V"},     // a hand-edited code beyond 16 bits: its lower 16 bits
        {{9, 0x400 | 0x4000}, "V"},     // bits other than the four modifiers show nothing
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.combo.display(), QString::fromUtf8(c.expected)) << c.expected;
}

// A stored combination holds a position, so its displayed letter changes with the layout while the
// combination itself stays the same.
TEST_F(LayoutTest, DisplayFollowsTheLayout)
{
    useLayout("ru");
    EXPECT_EQ(KeyCombo::defaultCombo().display(), QString::fromUtf8("⇧⌘М"));
    useLayout("de");
    EXPECT_EQ((KeyCombo{0x10, cmd}).display(), "⌘Z"); // the US Y position
    // Without a layout, position 9 has no text left and falls back to its number. Space keeps its
    // name because that comes from the fixed table and not from the layout.
    source->setLayout(nullptr);
    EXPECT_EQ(KeyCombo::defaultCombo().display(), QString::fromUtf8("⇧⌘Key 9"));
    EXPECT_EQ((KeyCombo{49, cmd}).display(), QString::fromUtf8("⌘Space"));
}

// --- KeyboardLayout ---

TEST(KeyboardLayoutNamed, HasTheTwentySixFixedNames)
{
    const auto& named = KeyboardLayout::named();
    // Together with the 26 rows below, the size shows that the table has no entry beyond those
    // listed.
    EXPECT_EQ(named.size(), 26);
    const std::pair<std::uint16_t, const char*> expected[] = {
        {49, "Space"}, {36, "\u21A9"}, {48, "\u21E5"}, {51, "\u232B"}, {117, "\u2326"}, {53, "\u238B"},
        {123, "\u2190"}, {124, "\u2192"}, {126, "\u2191"}, {125, "\u2193"}, {115, "\u2196"}, {119, "\u2198"},
        {116, "\u21DE"}, {121, "\u21DF"}, {122, "F1"}, {120, "F2"}, {99, "F3"}, {118, "F4"}, {96, "F5"},
        {97, "F6"}, {98, "F7"}, {100, "F8"}, {101, "F9"}, {109, "F10"}, {103, "F11"}, {111, "F12"}};
    // A missing code would give an empty string from value, which matches none of the expected
    // names.
    for (const auto& [code, name] : expected)
        EXPECT_EQ(named.value(code), QString::fromUtf8(name)) << code;
}

// The modifiers choose the level of the key, as with Shift turning "1" into "!". A key that yields
// only control characters counts as having no character.
TEST_F(LayoutTest, CharacterIsTheTextAtTheModifiersLevel)
{
    struct Case {
        const char* layout;
        std::uint16_t keyCode;
        std::uint32_t modifiers;
        std::optional<QString> expected;
    };
    // Key codes are positions and the letter depends on the layout: 0x10 is "z" on the German
    // layout, and 0x00 is "q" on the French one. Codes without a key, such as 200, give nullopt.
    const Case cases[] = {
        {"us", 9, 0, "v"},
        {"us", 9, shift, "V"},
        {"us", 9, cmd, "v"},              // Command does not turn the key into a control character
        {"us", 0x12, shift, "!"},
        {"us", 0x2A, 0, "\\"},
        {"us", 0x24, 0, std::nullopt},    // Return: only a control character
        {"us", 0x30, 0, std::nullopt},    // Tab
        {"us", 0x35, 0, std::nullopt},    // Escape
        {"us", 0x34, 0, std::nullopt},    // no key here
        {"us", 200, 0, std::nullopt},
        {"ru", 9, 0, QString::fromUtf8("м")},
        {"ru", 9, shift, QString::fromUtf8("М")},
        {"de", 0x10, 0, "z"},
        {"de", 0x06, 0, "y"},
        {"fr", 0x00, 0, "q"},             // the A position on AZERTY
    };
    for (const Case& c : cases) {
        // Set for every row, because the rows switch between layouts and the previous one would
        // otherwise stay in force.
        useLayout(c.layout);
        EXPECT_EQ(KeyboardLayout::character(c.keyCode, c.modifiers), c.expected)
            << c.layout << " " << c.keyCode << " " << c.modifiers;
    }
}

// The reverse of character: it searches the positions for one whose text matches. Only the text a
// key produces is lower-cased, so the caller has to pass lower case.
TEST_F(LayoutTest, KeyCodeIsTheLowestKeyProducingTheLowerCasedText)
{
    EXPECT_EQ(KeyboardLayout::keyCode("v", cmd), 9);
    EXPECT_EQ(KeyboardLayout::keyCode("V", cmd), std::nullopt); // the wanted text is not lower-cased
    // The result is optional, so a found code 0 can be told from no match. A caller must test for
    // a value and not for a non-zero code.
    EXPECT_EQ(KeyboardLayout::keyCode("a", 0), 0);              // code 0 is a key too
    EXPECT_EQ(KeyboardLayout::keyCode("", 0), std::nullopt);
    useLayout("de");
    EXPECT_EQ(KeyboardLayout::keyCode("z", cmd), 0x10);
    useLayout("ru");
    // No key types a Latin "v" on the Russian layout, while the same position is found by its
    // Cyrillic letter.
    EXPECT_EQ(KeyboardLayout::keyCode("v", cmd), std::nullopt);
    EXPECT_EQ(KeyboardLayout::keyCode(QString::fromUtf8("м"), cmd), 9);
    source->setLayout(nullptr);
    EXPECT_EQ(KeyboardLayout::keyCode("v", cmd), std::nullopt);
}

// A name is looked up in three steps: the fixed table, then the key's text in upper case, then
// "Key" and the code.
TEST_F(LayoutTest, NameFallsBackToUpperCasedTextThenKeyAndCode)
{
    EXPECT_EQ(KeyboardLayout::name(0), "A");
    EXPECT_EQ(KeyboardLayout::name(0x2B), ",");
    // Return produces just a control character, so its arrow has to come from the fixed table.
    // Keypad Enter, 0x4C or 76, is not in that table and ends at the last step.
    EXPECT_EQ(KeyboardLayout::name(36), QString::fromUtf8("↩"));
    EXPECT_EQ(KeyboardLayout::name(0x4C), "Key 76"); // keypad Enter: a control character only
    EXPECT_EQ(KeyboardLayout::name(65535), "Key 65535");
    useLayout("de");
    EXPECT_EQ(KeyboardLayout::name(0x0A), "<"); // the extra key of ISO keyboards
}

// A layout whose text for a key is given outright, for outputs no real keymap produces.
class ScriptedLayout : public platform::KeyLayout {
public:
    // Key code and modifiers are ignored, so the result depends on nothing but the text set last.
    std::optional<QString> translate(std::uint16_t, std::uint8_t) const override { return text; }
    // Nullopt stands for a failed translation and an empty string for one that produced nothing.
    // Tests change it while the layout is installed.
    std::optional<QString> text;
};

// Control and format characters are stripped from a copy to see whether anything is left. If so,
// the text is returned whole, with those characters still in it.
TEST_F(LayoutTest, ControlCharactersAreTrimmedOnlyToDecide)
{
    auto layout = std::make_shared<ScriptedLayout>();
    // The source shares the object with the test, so each new text below takes effect without
    // installing the layout again.
    source->setLayout(layout);
    struct Case {
        std::optional<QString> produced;
        std::optional<QString> expected;
    };
    // The length limit counts UTF-16 code units: "abcd" has four and is returned, "abcde" has five
    // and gives nullopt instead of a shortened text.
    const Case cases[] = {
        {std::nullopt, std::nullopt},                // translation failed
        {QString(), std::nullopt},                   // no output
        {QString("\x7f"), std::nullopt},
        {QString(QChar(0x200B)), std::nullopt},       // a format character only
        {QString("\x01x\x02"), QString("\x01x\x02")}, // kept untrimmed
        {QString("abcd"), QString("abcd")},
        {QString("abcde"), std::nullopt},            // more than the four code units there is room for
    };
    for (const Case& c : cases) {
        layout->text = c.produced;
        // The key code and modifiers are arbitrary, since the scripted layout answers the same for
        // all of them.
        EXPECT_EQ(KeyboardLayout::character(1, 0), c.expected);
    }
}

// --- Status ---

TEST(ShortcutStatus, MessagesAndEquality)
{
    // No message means there is nothing to tell the user. Each of the other statuses has a text
    // that asks for a different combination.
    EXPECT_EQ(Status::registered().message(), std::nullopt);
    EXPECT_EQ(Status::usedByAnotherApp().message(),
              QString("Another app already uses this shortcut. Choose a different one."));
    EXPECT_EQ(Status::conflictsWithSystemShortcut().message(),
              QString("macOS already uses this shortcut, so it may not open the history. Choose a different one."));
    // The error code is part of the message, in decimal and with its sign.
    EXPECT_EQ(Status::failed(-50).message(),
              QString("Couldn't register this shortcut (error -50). Choose a different one."));
    EXPECT_EQ(Status::failed(7).message(), QString("Couldn't register this shortcut (error 7). Choose a different one."));
    EXPECT_EQ(Status::failed(-50), Status::failed(-50));
    // The code takes part in the comparison, so two failures are equal only if their codes are.
    EXPECT_NE(Status::failed(-50), Status::failed(-51));
    // A failure with code 0 is still a failure and must not compare equal to success.
    EXPECT_NE(Status::failed(0), Status::registered());
    EXPECT_NE(Status::usedByAnotherApp(), Status::conflictsWithSystemShortcut());
}

// --- ShortcutService ---

class ShortcutServiceTest : public ::testing::Test {
protected:
    // Declared before the service, which is constructed from it. The test keeps a share so that it
    // can script answers and inspect calls.
    std::shared_ptr<FakeHotKeyCenter> center = std::make_shared<FakeHotKeyCenter>();
    ShortcutService service{center};
};

// Construction has no effect on the center: the event handler is not installed until the first
// registration.
TEST_F(ShortcutServiceTest, NewServiceHasNothing)
{
    EXPECT_FALSE(service.onPress);
    EXPECT_FALSE(service.hotKey());
    EXPECT_FALSE(service.handler());
    EXPECT_EQ(center->installCalls, 0);
}

TEST_F(ShortcutServiceTest, RegisteringTwiceReplacesTheFirstRegistration)
{
    EXPECT_EQ(service.registerCombo(KeyCombo::defaultCombo()), Status::registered());
    // A copy of the handle, kept so that the old registration can still be looked for after it has
    // been replaced.
    const auto first = service.hotKey();
    ASSERT_TRUE(first);
    // Refers to the entry inside the center. The next registerCombo removes that entry, so the
    // fields are read before it.
    const auto& registration = center->registered.at(*first);
    EXPECT_EQ(registration.keyCode, 9u);
    EXPECT_EQ(registration.modifiers, 0x300u);
    EXPECT_EQ(registration.signature, 0x434C4950u); // 'CLIP'
    EXPECT_EQ(registration.id, 1u);

    // The double refuses a combination registered already, as the window system does.
    EXPECT_EQ(service.registerCombo(KeyCombo::defaultCombo()), Status::registered());
    // The old registration has to be removed before the new one is asked for: in the other order
    // the same combination would be refused as already registered.
    EXPECT_EQ(center->unregisterCalls, 1);
    EXPECT_EQ(center->registered.size(), 1u);
    EXPECT_FALSE(center->registered.contains(*first));
    EXPECT_EQ(center->installCalls, 1); // the handler is installed once
}

TEST_F(ShortcutServiceTest, FailuresBecomeStatusesAndLeaveNothingRegistered)
{
    // An earlier, successful registration, so that the checks below can show that a failed one
    // does not leave it in place.
    service.registerCombo({0x0F, cmd});
    center->heldByOthers.push_back({9, 0x300, 0, 0});
    const Status taken = service.registerCombo(KeyCombo::defaultCombo());
    EXPECT_EQ(taken, Status::usedByAnotherApp());
    EXPECT_EQ(taken.message(), QString("Another app already uses this shortcut. Choose a different one."));
    // After a failure the service holds no handle, so a later unregister has nothing to act on.
    EXPECT_FALSE(service.hotKey());
    EXPECT_TRUE(center->registered.empty()); // the earlier combination is gone as well

    // Queues the answer for the next registration. A code without a status of its own is passed on
    // inside failed.
    center->nextStatuses = {-50};
    const Status failed = service.registerCombo({0x0F, cmd});
    EXPECT_EQ(failed, Status::failed(-50));
    EXPECT_EQ(failed.message(), QString("Couldn't register this shortcut (error -50). Choose a different one."));
    EXPECT_FALSE(service.hotKey());
}

// Unregistering gives up the combination only. The handler stays installed, so the next
// registration need not install it again.
TEST_F(ShortcutServiceTest, UnregisterKeepsTheHandler)
{
    service.registerCombo(KeyCombo::defaultCombo());
    service.unregister();
    EXPECT_FALSE(service.hotKey());
    EXPECT_TRUE(center->registered.empty());
    EXPECT_TRUE(service.handler());
    service.unregister(); // nothing registered: nothing asked of the center
    // Still one after two calls: the handle is cleared by the first, and the second finds none.
    EXPECT_EQ(center->unregisterCalls, 1);
}

TEST_F(ShortcutServiceTest, SystemShortcutsAreMatchedExactly)
{
    // Builds one entry of the system's shortcut list. An invalid QVariant, written as {} in the
    // table, leaves its key out, which differs from storing a value of the wrong type.
    const auto entry = [](QVariant enabled, QVariant code, QVariant modifiers) {
        QVariantMap map;
        if (enabled.isValid())
            map.insert(platform::symbolicHotKeyEnabledKey, enabled);
        if (code.isValid())
            map.insert(platform::symbolicHotKeyCodeKey, code);
        if (modifiers.isValid())
            map.insert(platform::symbolicHotKeyModifiersKey, modifiers);
        return QVariant(map);
    };
    // Command-Space, which is {49, 0x100} in the numbers used by the entries below.
    const KeyCombo combo{49, cmd};
    struct Case {
        const char* name;
        QVariant list;
        std::int32_t status;
        bool expected;
    };
    // The types are strict: enabled must be a boolean, and code and modifiers must be integers,
    // signed or unsigned. An incomplete or disabled entry is skipped and the search goes on, but
    // one element that is not a dictionary voids the whole list, even after a match. A failure
    // status makes the list count for nothing.
    const Case cases[] = {
        {"enabled match", QVariantList{entry(true, 49, 0x100)}, 0, true},
        {"unsigned numbers", QVariantList{entry(true, 49u, qulonglong(0x100))}, 0, true},
        {"disabled", QVariantList{entry(false, 49, 0x100)}, 0, false},
        {"one more modifier bit", QVariantList{entry(true, 49, 0x100 | 0x800)}, 0, false},
        {"other key", QVariantList{entry(true, 48, 0x100)}, 0, false},
        {"enabled as a number", QVariantList{entry(1, 49, 0x100)}, 0, false},
        {"code as text", QVariantList{entry(true, "49", 0x100)}, 0, false},
        {"code as a real number", QVariantList{entry(true, 49.0, 0x100)}, 0, false},
        {"no modifiers entry", QVariantList{entry(true, 49, {})}, 0, false},
        {"later entry matches", QVariantList{entry(true, {}, 0x100), entry(false, 49, 0x100), entry(true, 49, 0x100)},
         0, true},
        {"not all dictionaries", QVariantList{entry(true, 49, 0x100), QVariant(3)}, 0, false},
        {"not a list", entry(true, 49, 0x100), 0, false},
        {"failure status", QVariantList{entry(true, 49, 0x100)}, -50, false},
        {"empty", QVariantList{}, 0, false},
    };
    for (const Case& c : cases) {
        center->symbolicHotKeys = c.list;
        center->symbolicStatus = c.status;
        EXPECT_EQ(ShortcutService::isSystemShortcut(combo, *center), c.expected) << c.name;
        // A conflict with a system shortcut is only a warning: the combination is registered all
        // the same, and the status says that it may not work.
        const Status expectedStatus = c.expected ? Status::conflictsWithSystemShortcut() : Status::registered();
        // The same service is used for every row, so each call also replaces the registration made
        // by the row before.
        EXPECT_EQ(service.registerCombo(combo), expectedStatus) << c.name;
        EXPECT_TRUE(service.hotKey()) << c.name; // registered either way
    }
}

TEST_F(ShortcutServiceTest, PressRunsTheActionAndIsAnsweredAsHandled)
{
    service.registerCombo(KeyCombo::defaultCombo());
    // The press belongs to this service even without an action, so it is answered as handled, and
    // the empty onPress must not be called.
    EXPECT_EQ(center->press(), HotKeyStatus::noError); // no action yet: still handled

    int presses = 0;
    service.onPress = [&] { ++presses; };
    EXPECT_EQ(center->press(), HotKeyStatus::noError);
    EXPECT_EQ(presses, 1);

    int replaced = 0;
    // The action is looked up at the time of the press, so assigning a new one takes effect
    // without registering again.
    service.onPress = [&] { ++replaced; };
    center->press();
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(replaced, 1);

    // Called without an event, the handler cannot tell that the press is its own. It answers that
    // it did not handle it and leaves the action alone.
    EXPECT_EQ(center->callHandler(*service.handler(), nullptr), HotKeyStatus::eventNotHandled);
    EXPECT_EQ(replaced, 1);
}

TEST_F(ShortcutServiceTest, AHandlerThatCouldNotBeInstalledIsTriedAgain)
{
    center->failInstallingHandlers = true;
    // The status describes the registration of the combination only, so a handler that could not
    // be installed does not show in it.
    EXPECT_EQ(service.registerCombo(KeyCombo::defaultCombo()), Status::registered());
    EXPECT_FALSE(service.handler());
    center->failInstallingHandlers = false;
    // A registration installs the handler whenever there is none yet. The failed attempt counts
    // too, which makes two install calls.
    service.registerCombo(KeyCombo::defaultCombo());
    EXPECT_TRUE(service.handler());
    EXPECT_EQ(center->installCalls, 2);
}

TEST(ShortcutServiceLifetime, AServiceThatIsGoneReceivesNoPress)
{
    auto center = std::make_shared<FakeHotKeyCenter>();
    // Declared outside the inner scope because the action refers to it and it is read after the
    // service has gone.
    int presses = 0;
    {
        ShortcutService service(center);
        service.onPress = [&] { ++presses; };
        service.registerCombo(KeyCombo::defaultCombo());
    }
    // The destructor has to remove both the handler and the registration. The center outlives the
    // service, and a handler left there would be called for an object that no longer exists.
    EXPECT_EQ(center->handlers.size(), 0u);
    EXPECT_TRUE(center->registered.empty());
    // With no handler left, nobody takes the press, and the center reports just that.
    EXPECT_EQ(center->press(), HotKeyStatus::eventNotHandled);
    EXPECT_EQ(presses, 0);
}

} // namespace

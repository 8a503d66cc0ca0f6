// The shortcut recorder: its rules driven directly against the model on doubles (a fake hot-key center
// and fixed keyboard layouts), then the control on Qt's offscreen platform, where key presses arrive as
// events and must reach nothing but the recorder.
#include "AppTestSupport.h"
#include "FixedKeyboardLayoutSource.h"
#include "ButtonStyles.h"
#include "Components.h"
#include "ShortcutRecorder.h"
#include "StandardColors.h"

#include <QLineEdit>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

using platform::FixedKeyboardLayoutSource;
using platform::XkbKeyLayout;

constexpr std::uint32_t cmd = KeyCombo::cmdKey, shift = KeyCombo::shiftKey, option = KeyCombo::optionKey,
                        control = KeyCombo::controlKey;
// Carbon key codes (US positions).
constexpr std::uint32_t keyA = 0, keyX = 7, keyC = 8, keyV = 9, keyK = 40, keyPeriod = 47, keySpace = 49,
                        keyEscape = 53, keyCommand = 0x37, keyShift = 0x38, keyF1 = 122;

// Builds a plain first press. The two trailing flags are spelled out only in the table below: the
// first marks a modifier key pressed alone, the second an auto-repeated press.
RecordedKey press(std::uint32_t keyCode, std::uint32_t modifiers)
{
    return {keyCode, modifiers, false, false};
}

// Every test gets its own doubles, US layout and model. Tests feed keys to a ShortcutRecording and
// then compare three places that must agree: the model's shortcut, the stored JSON and the
// registration in the fake center.
class ShortcutRecorderTest : public ::testing::Test {
protected:
    AppDoubles doubles;
    // Kept as a member so that a test can swap the layout inside the source already installed,
    // without installing another one.
    std::shared_ptr<FixedKeyboardLayoutSource> layouts =
        std::make_shared<FixedKeyboardLayoutSource>(XkbKeyLayout::fromNames("us"));
    std::unique_ptr<AppModel> model;

    void SetUp() override
    {
        // The layout source is process-wide state, so it is installed before the model is built
        // and taken out again in TearDown.
        platform::KeyboardLayoutSource::setSystem(layouts);
        model = std::make_unique<AppModel>(doubles.environment());
        model->resumeShortcut(); // registered, as after launch
    }
    void TearDown() override
    {
        // The model goes first, while the layout source is still installed. Clearing the source
        // afterwards keeps this test's layout from leaking into the next test.
        model.reset();
        platform::KeyboardLayoutSource::setSystem(nullptr);
    }

    // The one combination registered with the hot-key center, if any.
    std::optional<KeyCombo> registered() const
    {
        // Two registrations also give nullopt, so a comparison with an expected combination fails
        // if an old registration was left beside the new one.
        if (doubles.hotKeys->registered.size() != 1)
            return std::nullopt;
        // The entry's signature and id are dropped here, because the recorder tests compare key
        // code and modifiers only.
        const auto& r = doubles.hotKeys->registered.begin()->second;
        return KeyCombo{r.keyCode, r.modifiers};
    }
    // Reads back what was persisted rather than what the model holds in memory. A missing entry
    // and one that does not decode both give nullopt.
    std::optional<KeyCombo> stored() const
    {
        const std::optional<QByteArray> json = doubles.defaults->data(AppModel::shortcutKey);
        return json ? KeyCombo::fromJson(*json) : std::nullopt;
    }
};

TEST_F(ShortcutRecorderTest, StartingSuspendsTheHotKeyAndListens)
{
    ShortcutRecording recording(*model);
    ASSERT_EQ(registered(), KeyCombo::defaultCombo());
    // Taken before the start, because suspending removes the registration but must not change what
    // the status reports.
    const ShortcutService::Status status = model->shortcutStatus();
    QSignalSpy changes(&recording, &ShortcutRecording::changed);

    recording.start();
    EXPECT_TRUE(recording.isRecording());
    EXPECT_TRUE(recording.isMonitoring());
    EXPECT_EQ(ShortcutRecording::active(), &recording);
    EXPECT_EQ(registered(), std::nullopt) << "the current combination must reach the recorder";
    EXPECT_EQ(model->shortcutStatus(), status) << "the registration status is left as it was";
    // One start gives exactly one notification, even though recording, monitoring and the hot key
    // all change with it.
    EXPECT_EQ(changes.count(), 1);
}

// Three outcomes are possible for a press: ignored, refused with a hint while recording goes on,
// or accepted, which ends the recording. Each table row names the one it expects.
TEST_F(ShortcutRecorderTest, WhatEachPressDoesWhileRecording)
{
    struct Case {
        const char* name;
        RecordedKey key;
        // Nullopt covers both accepted and ignored presses, which is why the ignored flag is
        // needed as well.
        std::optional<QString> hint; // refused with this hint
        bool ignored = false;        // nothing changes at all
    };
    // Shift does not count as a modifier on its own, not even with a function key. The reserved
    // rows match Command alone: C with mask cmd is refused, while C with shift | cmd or option |
    // cmd is accepted, and so is V with control.
    const Case cases[] = {
        {"Shift-A", press(keyA, shift), ShortcutRecording::includeModifierHint},
        {"A alone", press(keyA, 0), ShortcutRecording::includeModifierHint},
        {"Shift-F1", press(keyF1, shift), ShortcutRecording::includeModifierHint},
        {"Command-C", press(keyC, cmd), ShortcutRecording::reservedHint},
        {"Command-V", press(keyV, cmd), ShortcutRecording::reservedHint},
        {"Command-X", press(keyX, cmd), ShortcutRecording::reservedHint},
        {"Shift-Command-C", press(keyC, shift | cmd), std::nullopt},
        {"Option-Command-C", press(keyC, option | cmd), std::nullopt},
        {"Control-V", press(keyV, control), std::nullopt},
        {"Command-K", press(keyK, cmd), std::nullopt},
        {"Control-Option-Shift-Command-Space", press(keySpace, control | option | shift | cmd), std::nullopt},
        {"Command alone", {keyCommand, cmd, true, false}, std::nullopt, true},
        {"Shift alone", {keyShift, shift, true, false}, std::nullopt, true},
        {"an auto-repeated Command-K", {keyK, cmd, false, true}, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An accepted row such as Command-K leaves its combination in the model, so each row first
        // goes back to the default that the unchanged cases compare against.
        model->setShortcut(KeyCombo::defaultCombo());
        // A new recorder for each row keeps the hint of an earlier refusal from showing up in the
        // next one.
        ShortcutRecording recording(*model);
        recording.start();
        recording.handleKey(c.key);
        // Tested before the hint, since an ignored row has no hint either and would otherwise be
        // checked as an accepted one.
        if (c.ignored) {
            EXPECT_TRUE(recording.isRecording());
            EXPECT_EQ(recording.hint(), std::nullopt);
            EXPECT_EQ(model->shortcut(), KeyCombo::defaultCombo());
            // Ignoring a press must not end the suspension: the hot key stays unregistered until
            // recording stops.
            EXPECT_EQ(registered(), std::nullopt);
        } else if (c.hint) {
            EXPECT_TRUE(recording.isRecording()) << "recording goes on";
            EXPECT_TRUE(recording.isMonitoring());
            EXPECT_EQ(recording.hint(), c.hint);
            EXPECT_EQ(model->shortcut(), KeyCombo::defaultCombo());
            EXPECT_EQ(registered(), std::nullopt) << "the suspension stays";
        } else {
            // The combination is made of the key code and mask alone. Command-K, for example, must
            // arrive as {40, cmd} in the model, in the stored JSON and in the hot-key center.
            const KeyCombo combo = c.key.combo();
            EXPECT_FALSE(recording.isRecording());
            EXPECT_FALSE(recording.isMonitoring());
            EXPECT_EQ(recording.hint(), std::nullopt);
            EXPECT_EQ(model->shortcut(), combo);
            EXPECT_EQ(stored(), combo);
            EXPECT_EQ(registered(), combo);
            EXPECT_EQ(model->shortcutStatus(), ShortcutService::Status::registered());
        }
        // Refused and ignored rows are still recording at this point. Accepted rows have already
        // stopped, so for them this call runs on an idle recorder.
        recording.stop(true);
    }
}

TEST_F(ShortcutRecorderTest, EscapeCancelsRegistersTheHotKeyAgainAndKeepsTheHint)
{
    // A combination other than the default, so that the checks below can tell keeping the current
    // shortcut from falling back to the default.
    model->setShortcut({keyK, control | option});
    ShortcutRecording recording(*model);
    recording.start();
    // A refused press first, to leave a hint that the cancel can then be seen to keep.
    recording.handleKey(press(keyA, shift));
    ASSERT_EQ(recording.hint(), ShortcutRecording::includeModifierHint);
    // Counted after the refusal, so the difference below covers only what Escape causes.
    const int registrations = doubles.hotKeys->registerCalls;

    recording.handleKey(press(keyEscape, cmd)); // Escape cancels whatever modifiers are held
    EXPECT_FALSE(recording.isRecording());
    EXPECT_FALSE(recording.isMonitoring());
    // Command-Escape has a modifier that would satisfy the recorder for another key, yet it is not
    // recorded as a shortcut.
    EXPECT_EQ(model->shortcut(), KeyCombo({keyK, control | option}));
    EXPECT_EQ(registered(), KeyCombo({keyK, control | option}));
    // Exactly one more registration: cancelling must neither skip it nor do it twice.
    EXPECT_EQ(doubles.hotKeys->registerCalls, registrations + 1);
    EXPECT_EQ(recording.hint(), ShortcutRecording::includeModifierHint) << "kept after a cancel";
    EXPECT_EQ(ShortcutRecording::active(), nullptr);

    // The next start clears it.
    recording.start();
    // Recording is left running here. The recorder is a local, so its destructor ends the
    // recording before TearDown destroys the model.
    EXPECT_EQ(recording.hint(), std::nullopt);
}

// The check for C, V and X looks up the character a key types in the current layout, while the
// recorded combination keeps the key's position.
TEST_F(ShortcutRecorderTest, TheReservedKeysFollowTheKeyboardLayoutNotThePosition)
{
    // Dvorak types "v" at the US "." position, and "k" at the US "v" position.
    layouts->setLayout(XkbKeyLayout::fromNames("us", "dvorak"));
    ShortcutRecording recording(*model);
    recording.start();
    // Position 47 types "v" in Dvorak, so this press counts as Command-V and is refused.
    recording.handleKey(press(keyPeriod, cmd));
    EXPECT_EQ(recording.hint(), ShortcutRecording::reservedHint);
    EXPECT_TRUE(recording.isRecording());
    // Position 9 with Command is refused under the US layout. Here it types "k", so it is accepted
    // and stored as {9, cmd}, the position and not the letter.
    recording.handleKey(press(keyV, cmd));
    EXPECT_FALSE(recording.isRecording());
    EXPECT_EQ(model->shortcut(), KeyCombo({keyV, cmd}));

    // Without a layout nothing can be told about the character, and nothing is refused on that ground.
    layouts->setLayout(nullptr);
    // The previous press was accepted and ended the recording, so the same recorder has to be
    // started again.
    recording.start();
    // Position 8 with Command is refused in the US table above. With no layout to name the
    // character it is accepted.
    recording.handleKey(press(keyC, cmd));
    EXPECT_FALSE(recording.isRecording());
    EXPECT_EQ(model->shortcut(), KeyCombo({keyC, cmd}));
}

// Starting suspends the current hot key, so pressing it reaches the recorder and is handled like
// any other valid combination.
TEST_F(ShortcutRecorderTest, PressingTheCurrentHotKeyRecordsItAgain)
{
    ShortcutRecording recording(*model);
    recording.start();
    // The stored entry is removed during recording, so finding it afterwards proves that accepting
    // an unchanged combination still writes it.
    doubles.defaults->remove(AppModel::shortcutKey);
    recording.handleKey(press(keyV, shift | cmd));
    EXPECT_FALSE(recording.isRecording());
    EXPECT_EQ(model->shortcut(), KeyCombo::defaultCombo());
    EXPECT_EQ(registered(), KeyCombo::defaultCombo());
    EXPECT_EQ(stored(), KeyCombo::defaultCombo()) << "stored again";
    EXPECT_FALSE(recording.showsReset());
}

TEST_F(ShortcutRecorderTest, AnAcceptedCombinationTakenElsewhereIsStoredAndTheStatusTellsWhy)
{
    // Makes the fake center refuse Command-K as held by someone else. The last two fields are the
    // signature and id, which play no part here.
    doubles.hotKeys->heldByOthers.push_back({keyK, cmd, 0, 0});
    ShortcutRecording recording(*model);
    recording.start();
    recording.handleKey(press(keyK, cmd));
    EXPECT_FALSE(recording.isRecording());
    EXPECT_EQ(recording.hint(), std::nullopt) << "the recorder shows no registration problem";
    // The choice is kept although registering it failed. The failure is reported through the
    // model's status and not by refusing the press.
    EXPECT_EQ(model->shortcut(), KeyCombo({keyK, cmd}));
    EXPECT_EQ(model->shortcutStatus(), ShortcutService::Status::usedByAnotherApp());
}

TEST_F(ShortcutRecorderTest, TheResetButtonShowsOnlyWhenIdleAndNotTheDefault)
{
    ShortcutRecording recording(*model);
    EXPECT_FALSE(recording.showsReset());
    // Set on the model directly, without the recorder taking part, to show that showsReset follows
    // the model's current shortcut.
    model->setShortcut({keyK, control | option});
    EXPECT_TRUE(recording.showsReset());
    recording.start();
    EXPECT_FALSE(recording.showsReset());
    // Stopping leaves the shortcut at Control-Option-K, so the reset that follows has something to
    // change.
    recording.stop(true);
    recording.reset();
    EXPECT_FALSE(recording.showsReset());
    EXPECT_EQ(model->shortcut(), KeyCombo::defaultCombo());
    EXPECT_EQ(stored(), KeyCombo::defaultCombo());
    EXPECT_EQ(registered(), KeyCombo::defaultCombo());
    // Key code 9 with another mask is not the default.
    model->setShortcut({keyV, control | option});
    EXPECT_TRUE(recording.showsReset());
}

// The active recorder is shared by all instances, so starting one has to stop the other. Both work
// on the same model and its single hot key.
TEST_F(ShortcutRecorderTest, OnlyOneRecorderRecordsAtATime)
{
    ShortcutRecording settings(*model);
    ShortcutRecording onboarding(*model);
    settings.start();
    // Starting the second recorder stops the first, and that stop must not bring the hot key back:
    // it would then be caught before the second recorder could see it.
    onboarding.start();
    EXPECT_FALSE(settings.isRecording());
    EXPECT_FALSE(settings.isMonitoring());
    EXPECT_TRUE(onboarding.isRecording());
    EXPECT_EQ(ShortcutRecording::active(), &onboarding);
    EXPECT_EQ(registered(), std::nullopt) << "still suspended for the recorder that records";

    // Only when the last active recorder ends is the hot key registered again.
    onboarding.handleKey(press(keyEscape, 0));
    EXPECT_EQ(registered(), KeyCombo::defaultCombo());
    EXPECT_EQ(ShortcutRecording::active(), nullptr);
}

// The inner scope destroys the recorder without a stop or an Escape, so its destructor alone must
// end the suspension and clear the active pointer.
TEST_F(ShortcutRecorderTest, ARecorderDestroyedWhileRecordingRegistersTheHotKeyAgain)
{
    {
        ShortcutRecording recording(*model);
        recording.start();
        ASSERT_EQ(registered(), std::nullopt);
    }
    EXPECT_EQ(registered(), KeyCombo::defaultCombo());
    EXPECT_EQ(ShortcutRecording::active(), nullptr);
}

// The optional argument is the title to show while idle. It replaces the combination on the button
// but never the recording prompt, and the accessible text names the combination regardless of it.
TEST_F(ShortcutRecorderTest, TitlesAndAccessibilityTexts)
{
    ShortcutRecording recording(*model);
    EXPECT_EQ(recording.buttonTitle(std::nullopt), "⇧⌘V");
    EXPECT_EQ(recording.buttonTitle(QStringLiteral("Change Shortcut…")), "Change Shortcut…");
    EXPECT_EQ(recording.accessibleLabel(), "Shortcut ⇧⌘V. Change");
    recording.start();
    EXPECT_EQ(recording.buttonTitle(std::nullopt), "Type shortcut");
    EXPECT_EQ(recording.buttonTitle(QStringLiteral("Change Shortcut…")), "Type shortcut");
    EXPECT_EQ(recording.accessibleLabel(), "Recording shortcut. Press keys, or Escape to cancel.");
    // An accepted press returns the texts to their idle form at once, now built from the new
    // combination.
    recording.handleKey(press(keyK, control | option));
    EXPECT_EQ(recording.buttonTitle(std::nullopt), "⌃⌥K");
    EXPECT_EQ(recording.accessibleLabel(), "Shortcut ⌃⌥K. Change");
}

// The control

class ShortcutRecorderControlTest : public ShortcutRecorderTest {
protected:
    // Owns the field and the recorder through Qt's parent-child tree, so the two raw pointers
    // below are valid only while the window lives.
    std::unique_ptr<QWidget> window;
    QLineEdit* field = nullptr;
    ShortcutRecorder* recorder = nullptr;
    int shortcutFired = 0;

    // A window with a text field (holding the focus), a Ctrl+K shortcut and a recorder.
    void make(std::optional<QString> idleTitle = std::nullopt)
    {
        // The layout is created on the window, so widgets added to it become the window's children
        // and are deleted with it.
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        field = new QLineEdit;
        layout->addWidget(field);
        recorder = new ShortcutRecorder(*model, idleTitle);
        layout->addWidget(recorder);
        // Competes with the recorder for the same keys: it shows whether a recorded Ctrl+K is also
        // acted on by the window.
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), window.get());
        QObject::connect(shortcut, &QShortcut::activated, [this] { ++shortcutFired; });
        window->show();
        // A window shortcut fires only in the active window, so activation and focus are requested
        // and their events processed before the test sends keys.
        window->activateWindow();
        field->setFocus();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // The window goes before the base class destroys the model, because the recorder works on
        // that model and uses it when it is destroyed while recording.
        window.reset();
        ShortcutRecorderTest::TearDown();
    }
};

TEST_F(ShortcutRecorderControlTest, WhileRecordingEveryKeyPressGoesToTheRecorderAlone)
{
    make();
    // A baseline: without it, a shortcut that never worked would look the same as one that the
    // recorder held back.
    QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier);
    ASSERT_EQ(shortcutFired, 1) << "the shortcut works while not recording";

    QTest::mouseClick(recorder->mainButton(), Qt::LeftButton);
    ASSERT_TRUE(recorder->recording().isRecording());
    // The click may have moved the focus. Giving it back to the field means that any key the
    // recorder lets through would end up as text there.
    field->setFocus();

    // Refused presses and modifiers alone reach neither the field nor the shortcut.
    QTest::keyClick(field, Qt::Key_A, Qt::ShiftModifier);
    QTest::keyClick(field, Qt::Key_Control, Qt::ControlModifier);
    // keyClick sends ordinary presses only, so the auto-repeated one is built by hand, with the
    // last argument marking it as a repeat.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier, QStringLiteral("k"), true);
    QApplication::sendEvent(field, &repeat);
    EXPECT_TRUE(recorder->recording().isRecording());
    // The hint comes from Shift-A. The Control press and the repeat after it are ignored and so
    // leave it in place.
    EXPECT_EQ(recorder->recording().hint(), ShortcutRecording::includeModifierHint);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(shortcutFired, 1);

    // Ctrl+K is Command-K: recorded, not the window's shortcut.
    QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier);
    EXPECT_FALSE(recorder->recording().isRecording());
    EXPECT_EQ(shortcutFired, 1);
    // Qt's Control modifier stands for Command here. The test event carries no native scan code,
    // so the position, 40, is derived from Qt::Key_K.
    EXPECT_EQ(model->shortcut(), KeyCombo({keyK, cmd}));
    EXPECT_EQ(registered(), KeyCombo({keyK, cmd}));

    // Afterwards keys go where they went before.
    QTest::keyClick(field, Qt::Key_B);
    // Exactly "b": this press gets through, and none of the keys typed during recording left any
    // text behind.
    EXPECT_EQ(field->text(), "b");
}

TEST_F(ShortcutRecorderControlTest, TheControlShowsEachState)
{
    make();
    StyledButton* button = recorder->mainButton();
    EXPECT_EQ(button->text(), "⇧⌘V");
    EXPECT_EQ(button->accessibleName(), "Shortcut ⇧⌘V. Change");
    // The button face adds 12 pixels of padding on each side to the label's frame, which gives 124
    // at the least.
    EXPECT_GE(button->faceRect().width(), 100 + 2 * 12) << "the label's frame is at least 100 pixels";
    EXPECT_FALSE(recorder->recordingDot()->isVisible());
    EXPECT_FALSE(recorder->resetButton()->isVisible());
    EXPECT_FALSE(recorder->hintLabel()->isVisible());
    EXPECT_TRUE(std::holds_alternative<QuietButtonStyle>(button->buttonStyle()));

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(button->text(), "Type shortcut");
    EXPECT_EQ(button->accessibleName(), "Recording shortcut. Press keys, or Escape to cancel.");
    EXPECT_TRUE(recorder->recordingDot()->isVisible());

    // Sent to the field, not to the recorder, which still takes it. Ctrl+C becomes Command-C, one
    // of the reserved combinations.
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(recorder->hintLabel()->isVisible());
    EXPECT_EQ(recorder->hintLabel()->text(), "⌘C, ⌘V and ⌘X stay with macOS");
    EXPECT_EQ(recorder->hintLabel()->colour(), StandardColors::orange);

    // The main button again cancels.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(recorder->recording().isRecording());
    // A click on the button while recording acts like Escape: nothing is recorded and the
    // suspended hot key returns.
    EXPECT_EQ(registered(), KeyCombo::defaultCombo());
    EXPECT_TRUE(recorder->hintLabel()->isVisible()) << "a refusal stays visible after a cancel";

    QTest::mouseClick(button, Qt::LeftButton);
    // Control and Alt map to Command and Option. The title lists Option before Command, whatever
    // order the modifiers are given in.
    QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(button->text(), "⌥⌘K");
    EXPECT_FALSE(recorder->hintLabel()->isVisible());
    // An assertion that ends the test, because the following lines click this button.
    ASSERT_TRUE(recorder->resetButton()->isVisible());
    EXPECT_EQ(recorder->resetButton()->toolTip(), "Reset to ⇧⌘V");
    EXPECT_EQ(recorder->resetButton()->accessibleName(), "Reset shortcut");

    QTest::mouseClick(recorder->resetButton(), Qt::LeftButton);
    EXPECT_FALSE(recorder->resetButton()->isVisible());
    EXPECT_EQ(button->text(), "⇧⌘V");
    EXPECT_EQ(registered(), KeyCombo::defaultCombo());
}

TEST_F(ShortcutRecorderControlTest, AnIdleTitleStaysWhileIdleAndRecordingStillShows)
{
    make(QStringLiteral("Change Shortcut…"));
    StyledButton* button = recorder->mainButton();
    EXPECT_EQ(button->text(), "Change Shortcut…");
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(button->text(), "Type shortcut");
    EXPECT_TRUE(recorder->recordingDot()->isVisible());
    QTest::keyClick(field, Qt::Key_J, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(button->text(), "Change Shortcut…");
    // Checked on the model, since a button with a fixed idle title does not show which combination
    // was recorded.
    EXPECT_EQ(model->shortcut().display(), "⇧⌘J");
}

TEST_F(ShortcutRecorderControlTest, LeavingTheScreenWhileRecordingStopsAndRegistersAgain)
{
    make();
    QTest::mouseClick(recorder->mainButton(), Qt::LeftButton);
    ASSERT_EQ(registered(), std::nullopt);
    // The recorder is not told to stop. Becoming hidden along with its window has to be enough.
    window->hide();
    EXPECT_FALSE(recorder->recording().isRecording());
    EXPECT_EQ(registered(), KeyCombo::defaultCombo());

    // And destroyed while recording, too.
    window->show();
    QTest::mouseClick(recorder->mainButton(), Qt::LeftButton);
    ASSERT_EQ(registered(), std::nullopt);
    // Deleting a child also removes it from its parent, so the window will not delete it a second
    // time. The recorder pointer must not be used after this line.
    delete recorder;
    EXPECT_EQ(registered(), KeyCombo::defaultCombo());
    // A key monitor that outlived the recorder would still take this press, and the letter would
    // not reach the field.
    QTest::keyClick(field, Qt::Key_Z);
    EXPECT_EQ(field->text(), "z") << "no key monitor is left behind";
}

} // namespace

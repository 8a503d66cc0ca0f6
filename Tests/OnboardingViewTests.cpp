// The onboarding: its steps, buttons and their effects as tables against test doubles, and the window on
// Qt's offscreen platform driven with key presses and clicks: Return as the default action, the practice
// page's own Return, the page transition with and without Reduce Motion, the hot key's key caps and status,
// the login switch, "Set Up…" and Done.
#include "AppTestSupport.h"
#include "ButtonStyles.h"
#include "Components.h"
#include "FakeDisplaySettings.h"
#include "FixedKeyboardLayoutSource.h"
#include "KeyboardLayouts.h"
#include "OnboardingView.h"
#include "ProgramViews.h"
#include "SettingsForm.h"
#include "ShortcutRecorder.h"
#include "TutorialStep.h"
#include "WindowCoordinator.h"

#include <QAccessible>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Action = OnboardingPresenter::Action;
using Button = OnboardingPresenter::Button;

// The third field marks the button that Return presses. Step 2 shows the difference: Continue
// keeps the first flag but loses the second, and defaultAction is then nullopt. In the other rows
// the default action is that of the button with both flags set, so a change to one column needs
// the same change in onReturn.
TEST(OnboardingPresenter, EachStepHasItsButtonsAndReturnIsTheDefaultExceptOnThePracticeStep)
{
    const struct {
        int step;
        QList<Button> buttons;
        std::optional<Action> onReturn;
    } cases[] = {
        {0, {{"Not Now", false, false, Action::notNow}, {"Start Monitoring", true, true, Action::startMonitoring}},
         Action::startMonitoring},
        {1, {{"Back", false, false, Action::back}, {"Continue", true, true, Action::next}}, Action::next},
        {2, {{"Back", false, false, Action::back}, {"Continue", true, false, Action::next}}, std::nullopt},
        {3, {{"Done", true, true, Action::done}}, Action::done},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        // Whole lists are compared, so the order of the buttons, their titles and both flags count
        // as well as their actions.
        EXPECT_EQ(OnboardingPresenter::buttons(c.step), c.buttons);
        EXPECT_EQ(OnboardingPresenter::defaultAction(c.step), c.onReturn);
    }
}

// A capsule's state comes from comparing its index with the step: lower is done, equal is current,
// higher is upcoming. The label counts from one, so step 2 gives done, done, current, upcoming and
// "Step 3 of 4".
TEST(OnboardingPresenter, TheProgressShowsTheCurrentStepAsTheWideCapsule)
{
    using Capsule = OnboardingPresenter::Capsule;
    const struct {
        int step;
        std::array<Capsule, 4> capsules;
        QString label;
    } cases[] = {
        {0, {Capsule::current, Capsule::upcoming, Capsule::upcoming, Capsule::upcoming}, "Step 1 of 4"},
        {1, {Capsule::done, Capsule::current, Capsule::upcoming, Capsule::upcoming}, "Step 2 of 4"},
        {2, {Capsule::done, Capsule::done, Capsule::current, Capsule::upcoming}, "Step 3 of 4"},
        {3, {Capsule::done, Capsule::done, Capsule::done, Capsule::current}, "Step 4 of 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        for (int index = 0; index < 4; ++index)
            EXPECT_EQ(OnboardingPresenter::capsule(index, c.step), c.capsules[size_t(index)]) << index;
        EXPECT_EQ(OnboardingPresenter::progressLabel(c.step), c.label);
    }
}

// The functions take progress from 0 to 1, not milliseconds. The incoming page starts 6 away from
// its place and ends at 0, while the outgoing one starts in place and ends 6 away, fully
// transparent.
TEST(OnboardingPresenter, PagesFadeAndMoveBySixPointsOverAFifthOfASecondEasedOut)
{
    EXPECT_EQ(PageTransition::durationMs, 200);
    EXPECT_EQ(PageTransition::incomingOffset(0), 6);
    EXPECT_EQ(PageTransition::incomingOffset(1), 0);
    EXPECT_EQ(PageTransition::incomingOpacity(0), 0);
    EXPECT_EQ(PageTransition::incomingOpacity(1), 1);
    EXPECT_EQ(PageTransition::outgoingOffset(0), 0);
    EXPECT_EQ(PageTransition::outgoingOffset(1), 6);
    EXPECT_EQ(PageTransition::outgoingOpacity(1), 0);
    // Ease-out: fast at first, slow at the end.
    const QEasingCurve curve = PageTransition::easing();
    EXPECT_DOUBLE_EQ(curve.valueForProgress(0), 0);
    EXPECT_DOUBLE_EQ(curve.valueForProgress(1), 1);
    // Half way through the time the page has covered about 0.685 of the way. The tolerance of 0.01
    // is tight enough to tell this curve from Qt's OutSine (0.707) and OutQuad (0.75) at the same
    // point.
    EXPECT_NEAR(curve.valueForProgress(0.5), 0.685, 0.01);
    EXPECT_GT(curve.valueForProgress(0.25), 0.25);
    // A linear curve would cover 0.05 between 0.9 and 0.95, so less than that means the movement
    // is slowing down near its end.
    EXPECT_LT(curve.valueForProgress(0.95) - curve.valueForProgress(0.9), 0.05);
}

// A model of doubles whose windows hold the program's real views.
class OnboardingTest : public ::testing::Test {
protected:
    platform::FakeDisplaySettings settings;
    AppDoubles doubles;
    std::unique_ptr<AppModel> model;

    // The shared display settings and keyboard layout are replaced before the model is made, so
    // nothing the model or its views read at creation comes from the machine. Reduce Motion is on
    // by default here: pages then change at once, and a test can look at the new page straight
    // after a click. The fixed "us" layout keeps the key cap labels the same on each machine.
    void SetUp() override
    {
        platform::DisplaySettings::setShared(&settings);
        settings.setReduceMotion(true);
        platform::KeyboardLayoutSource::setSystem(
            std::make_shared<platform::FixedKeyboardLayoutSource>(platform::XkbKeyLayout::fromNames("us")));
        AppEnvironment environment = doubles.environment();
        // The doubles stand in for the system services, but the views are the program's own, so
        // the window tests exercise real widgets.
        environment.views = makeProgramViews();
        model = std::make_unique<AppModel>(environment);
    }
    void TearDown() override
    {
        // The model goes first, while the display settings and layout source its windows may use
        // are still in place. The shared settings pointer must then be cleared, because it points
        // at a member of this fixture and would dangle once the test object is destroyed.
        model.reset();
        platform::KeyboardLayoutSource::setSystem(nullptr);
        platform::DisplaySettings::setShared(nullptr);
    }

    // Uses EXPECT rather than ASSERT because a fatal assertion can't be used in a function that
    // returns a value. The view stays owned by its window.
    OnboardingView* show()
    {
        model->windows().showOnboarding();
        QWidget* window = model->windows().onboardingWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        auto* view = window->findChild<OnboardingView*>();
        EXPECT_NE(view, nullptr);
        return view;
    }
    // Asks the model each time. Tests also call it after the onboarding has been closed, so the
    // model has to keep the hidden window for their isVisible checks.
    QWidget* window() const { return model->windows().onboardingWindow(); }
    // The key goes to the native window handle, not to a chosen widget, so Qt routes it to
    // whichever widget has the focus, as with a real keyboard. That is what lets these tests tell
    // the footer's Return from the practice page's.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        QTest::keyClick(window()->windowHandle(), key, modifiers);
    }
    // Looks the button up by its title on each call, since the footer's buttons differ from step
    // to step and a pointer kept across a step change may be stale. A missing title is reported as
    // a failure and gives null.
    static StyledButton* button(OnboardingView* view, const QString& title)
    {
        for (StyledButton* b : view->footerButtons())
            if (b->textLabel()->text() == title) {
                EXPECT_TRUE(b->isVisible()) << title.toStdString();
                return b;
            }
        ADD_FAILURE() << "no button " << title.toStdString();
        return nullptr;
    }
    static void click(QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center()); }
    // Gives an empty list when the page has no "currentShortcut" widget, so a comparison with the
    // expected labels fails with a readable message instead of dereferencing null.
    static QStringList capLabels(QWidget* page)
    {
        QStringList labels;
        if (auto* caps = page->findChild<QWidget*>("currentShortcut"))
            for (KeyCap* cap : caps->findChildren<KeyCap*>())
                labels << cap->label();
        return labels;
    }
};

TEST_F(OnboardingTest, TheButtonsMoveThroughTheStepsWithTheirEffects)
{
    const struct {
        const char* name;
        int from;
        Action action;
        int to;
        std::optional<bool> monitoring; // what the model and the preference then say
    } cases[] = {
        {"Not Now", 0, Action::notNow, 1, false},
        {"Start Monitoring", 0, Action::startMonitoring, 1, true},
        {"Back from the hot key", 1, Action::back, 0, std::nullopt},
        {"Continue from the hot key", 1, Action::next, 2, std::nullopt},
        {"Back from the practice", 2, Action::back, 1, std::nullopt},
        {"Continue from the practice", 2, Action::next, 3, std::nullopt},
    };
    // Each row gets its own doubles and model, so a preference written or a monitor started by one
    // row can't affect the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppDoubles fresh;
        AppModel m(fresh.environment());
        OnboardingPresenter flow(m);
        flow.go(c.from);
        // Counted after go and before perform, so the comparison below sees just the writes made
        // by the action itself.
        const int writes = fresh.defaults->writes();
        flow.perform(c.action);
        EXPECT_EQ(flow.step(), c.to);
        // A choice on the first step has to agree in three places: the model's flag, the running
        // monitor and the stored preference. Checking one alone would miss, for example, a
        // preference saved without the monitor being started.
        if (c.monitoring) {
            EXPECT_EQ(m.monitoringEnabled(), *c.monitoring);
            EXPECT_EQ(m.monitor().isRunning(), *c.monitoring);
            EXPECT_EQ(fresh.defaults->boolean(AppModel::monitoringEnabledKey), *c.monitoring);
        } else {
            // Back and Continue only move between steps. They must not write a preference or start
            // the monitor.
            EXPECT_EQ(fresh.defaults->writes(), writes);
            EXPECT_FALSE(m.monitor().isRunning());
        }
        EXPECT_FALSE(m.hasCompletedOnboarding());
    }
    // The steps stay between the first and the last.
    OnboardingPresenter flow(*model);
    // The flow starts at step 0, so go(-1) is held at 0 and tells nobody, go(9) is held at 3 and
    // signals once, and go(3) is no change. That makes one signal in all.
    QSignalSpy changes(&flow, &OnboardingPresenter::stepChanged);
    flow.go(-1);
    flow.go(9);
    EXPECT_EQ(flow.step(), 3);
    flow.go(3);
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(OnboardingTest, AFooterButtonReachedWithTabShowsItsFocusRing)
{
    OnboardingView* view = show();
    window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    const QImage before = window()->grab().toImage();
    // Tab walks the window's controls until it reaches the footer's buttons.
    StyledButton* reached = nullptr;
    // The limit of 20 presses keeps the loop from running forever if Tab can't reach the footer.
    // The loop also stops as soon as one of its buttons has the focus.
    for (int presses = 0; presses < 20 && !reached; ++presses) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window(), Qt::Key_Tab);
        for (StyledButton* b : view->footerButtons())
            if (b->hasFocus())
                reached = b;
    }
    ASSERT_NE(reached, nullptr);
    EXPECT_TRUE(reached->showsFocusRing());
    const QImage after = window()->grab().toImage();
    // The loops below use the second picture's size to read both pictures, so the sizes have to
    // match first.
    ASSERT_EQ(after.size(), before.size());
    // The ring is drawn around the button, where nothing else changed.
    const QRect around = QRect(reached->mapTo(window(), QPoint()), reached->size()).adjusted(-4, -4, 4, 4);
    // Counts changed pixels inside the button's rectangle grown by 4 pixels on each side. Changes
    // elsewhere, such as another control losing its own ring, are left out.
    int changed = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y))
                changed += around.contains(x, y) ? 1 : 0;
    EXPECT_GT(changed, 20) << reached->text().toStdString();
}

// Back leaves monitoring as it was, so it is still on when the welcome page returns. Not Now then
// has to turn it off and save that, not merely move on.
TEST_F(OnboardingTest, GoingBackToTheWelcomeOffersBothChoicesAgainAndEitherApplies)
{
    OnboardingView* view = show();
    click(button(view, "Start Monitoring"));
    EXPECT_TRUE(model->monitoringEnabled());
    click(button(view, "Back"));
    EXPECT_EQ(view->flow().step(), 0);
    click(button(view, "Not Now"));
    EXPECT_FALSE(model->monitoringEnabled());
    EXPECT_FALSE(doubles.defaults->boolean(AppModel::monitoringEnabledKey));
    EXPECT_EQ(view->flow().step(), 1);
}

// The window opens with the keyboard on the page's first control, or the footer's first button where the
// page has none, never on the view itself; each new page takes it to its own first control. Return stays
// the footer's default action there.
TEST_F(OnboardingTest, TheKeyboardStartsOnEachPagesFirstControl)
{
    OnboardingView* view = show();
    window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    const auto focusName = [] {
        QWidget* focus = QApplication::focusWidget();
        QAccessibleInterface* accessible = focus ? QAccessible::queryAccessibleInterface(focus) : nullptr;
        return accessible ? accessible->text(QAccessible::Name) : QString();
    };
    EXPECT_EQ(QApplication::focusWidget(), button(view, "Not Now"));
    EXPECT_EQ(focusName(), "Not Now");

    // The focus is on Not Now, yet Return has to perform Start Monitoring: the default action wins
    // over the focused footer button.
    press(Qt::Key_Return);
    ASSERT_EQ(view->flow().step(), 1);
    auto* recorder = view->page()->findChild<ShortcutRecorder*>();
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), recorder->mainButton());
    click(button(view, "Back"));
    ASSERT_EQ(view->flow().step(), 0);
    EXPECT_EQ(QApplication::focusWidget(), button(view, "Not Now"));

    // The first Return goes from step 0 to 1 and the second from 1 to 2. The second is pressed
    // while the recorder's button has the focus, which must not take the key as a press of its own
    // and begin recording.
    press(Qt::Key_Return);
    press(Qt::Key_Return);
    ASSERT_EQ(view->flow().step(), 2);
    EXPECT_EQ(QApplication::focusWidget(), qobject_cast<TutorialStep*>(view->page())->searchField());

    click(button(view, "Continue"));
    ASSERT_EQ(view->flow().step(), 3);
    EXPECT_EQ(QApplication::focusWidget(), view->page()->findChild<QWidget*>("setUp"));
    EXPECT_EQ(focusName(), "Set Up…");
}

TEST_F(OnboardingTest, ReturnWalksTheStepsButBelongsToThePracticeSearchOnItsStep)
{
    OnboardingView* view = show();
    EXPECT_EQ(view->progress()->accessibleName(), "Step 1 of 4");
    press(Qt::Key_Return);
    EXPECT_EQ(view->flow().step(), 1);
    EXPECT_TRUE(model->monitoringEnabled());
    EXPECT_TRUE(doubles.defaults->boolean(AppModel::monitoringEnabledKey));

    press(Qt::Key_Return);
    ASSERT_EQ(view->flow().step(), 2);
    auto* practice = qobject_cast<TutorialStep*>(view->page());
    ASSERT_NE(practice, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), practice->searchField());
    // The selection starts on row 0, so one Down moves it to row 1 and Return chooses
    // samples()[1]. The step staying at 2 shows that the practice page used up the key before the
    // footer could.
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    EXPECT_EQ(view->flow().step(), 2);
    EXPECT_EQ(practice->state().chosen(), TutorialStepPresenter::samples()[1].title);
    // The keypad's Enter key is neither the practice's nor the footer's here.
    press(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(view->flow().step(), 2);

    click(button(view, "Continue"));
    EXPECT_EQ(view->flow().step(), 3);
    EXPECT_EQ(view->progress()->accessibleName(), "Step 4 of 4");
    EXPECT_FALSE(model->hasCompletedOnboarding());
    // The last step gives Return back to the footer, where it performs Done.
    press(Qt::Key_Return);
    EXPECT_TRUE(model->hasCompletedOnboarding());
    EXPECT_TRUE(doubles.defaults->boolean(AppModel::hasCompletedOnboardingKey));
    EXPECT_FALSE(window()->isVisible());
}

TEST_F(OnboardingTest, LeavingThePracticePageDiscardsItsState)
{
    OnboardingView* view = show();
    view->flow().go(2);
    auto* practice = qobject_cast<TutorialStep*>(view->page());
    ASSERT_NE(practice, nullptr);
    // The text is sent key by key through the window, so it reaches the search field by way of the
    // focus, and filtering runs as it does for a user.
    for (const char c : QByteArray("lunch"))
        QTest::keyClick(window()->windowHandle(), c);
    press(Qt::Key_Return);
    EXPECT_TRUE(practice->showsChoice());
    // Taken while the practice page is showing, so the count includes that page's own monitor: one
    // fewer is expected after Back, and the same number again once a new practice page is made.
    const int monitors = LocalKeyMonitor::count();

    click(button(view, "Back"));
    // The page's key monitor went with it: Return on the hot-key page is the footer's.
    EXPECT_EQ(LocalKeyMonitor::count(), monitors - 1);
    click(button(view, "Continue"));
    // The page has to be fetched again, because the old one was discarded by Back and the earlier
    // pointer no longer refers to the page on show.
    practice = qobject_cast<TutorialStep*>(view->page());
    ASSERT_NE(practice, nullptr);
    EXPECT_TRUE(practice->searchField()->text().isEmpty());
    EXPECT_EQ(practice->state().selected(), 0);
    EXPECT_EQ(practice->outcomeText(), TutorialStepPresenter::madeUpNote);
    // Typing "lunch" had filtered the list, so all four rows being back shows that the filter was
    // dropped along with the text.
    EXPECT_EQ(practice->rows().size(), 4);
    EXPECT_EQ(LocalKeyMonitor::count(), monitors);
}

TEST_F(OnboardingTest, WithMotionPagesFadeAndMoveInWithoutItTheyChangeAtOnce)
{
    OnboardingView* view = show();
    const QRect rest = view->page()->geometry();
    // The page has a margin of 48 on each side, so it is 640 - 96 = 544 wide. It takes the height
    // above the 76 pixel footer, which is 580 - 76 = 504.
    EXPECT_EQ(rest.left(), 48);
    EXPECT_EQ(rest.width(), 640 - 96);
    EXPECT_EQ(rest.height(), 580 - 76);

    // Reduce Motion: the new page is in place at once, with nothing fading.
    view->flow().go(1);
    EXPECT_FALSE(view->isAnimating());
    EXPECT_EQ(view->page()->geometry(), rest);
    EXPECT_EQ(view->page()->graphicsEffect(), nullptr);

    // The setting is changed while the window is open, so the view has to consult it at each page
    // change instead of keeping the value from when it was made.
    settings.setReduceMotion(false);
    view->flow().go(2);
    EXPECT_TRUE(view->isAnimating());
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->page()->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    // Read straight after go, near the start of the 200 ms transition. The opacity is therefore
    // still low, and the page lies below its resting place by more than 0 and at most 6 pixels.
    EXPECT_LT(effect->opacity(), 0.5);
    EXPECT_GT(view->page()->y(), rest.y());
    EXPECT_LE(view->page()->y(), rest.y() + 6);
    // A picture of the hot-key page fades out beside it; the page itself is gone.
    QTest::qWait(0);
    // The wait ends as soon as the transition does. The limit of 5 seconds is far above its 200 ms
    // so that a slow machine doesn't fail the test.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->isAnimating(); }, 5000));
    EXPECT_EQ(view->page()->geometry(), rest);
    // The opacity effect must be removed at the end, not just left at full opacity, so that a page
    // at rest is the same as one shown without motion.
    EXPECT_EQ(view->page()->graphicsEffect(), nullptr);
    EXPECT_TRUE(view->findChildren<ShortcutRecorder*>().isEmpty());
}

TEST_F(OnboardingTest, TheHotKeyPageFollowsTheRecordedShortcutAndItsStatus)
{
    OnboardingView* view = show();
    view->flow().go(1);
    // The same page, recorder and status pointers serve until the step changes, so the checks also
    // show that the page updates in place when the shortcut changes and isn't built again.
    QWidget* page = view->page();
    EXPECT_EQ(capLabels(page), QStringList({"⇧", "⌘", "V"}));
    EXPECT_EQ(page->findChild<QWidget*>("currentShortcut")->accessibleName(), "Current shortcut ⇧⌘V");
    auto* recorder = page->findChild<ShortcutRecorder*>();
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(recorder->mainButton()->textLabel()->text(), "Change Shortcut…");
    auto* status = page->findChild<QLabel*>("shortcutStatus");
    ASSERT_NE(status, nullptr);
    EXPECT_FALSE(status->isVisible());

    // Option-Space, held by another application: the key caps change and the orange message shows.
    doubles.hotKeys->heldByOthers.push_back({49, 0x800, 0, 0});
    // The combination was listed as held before this call, so registering it fails. The model
    // still takes it as the current shortcut, which is why the key caps change even though the
    // status reports a problem.
    model->setShortcut(KeyCombo{49, 0x800});
    EXPECT_EQ(capLabels(page), QStringList({"⌥", "Space"}));
    EXPECT_EQ(page->findChild<QWidget*>("currentShortcut")->accessibleName(), "Current shortcut ⌥Space");
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->text(), "Another app already uses this shortcut. Choose a different one.");

    // A registrable key takes the message away.
    model->setShortcut(KeyCombo{9, 0x1100});
    EXPECT_FALSE(status->isVisible());
    EXPECT_EQ(capLabels(page), QStringList({"⌃", "⌘", "V"}));

    // The finish page shows the same key caps, small.
    model->setShortcut(KeyCombo{49, 0x800});
    // The shortcut is set before the finish page exists, so this page has to read the current one
    // when it is made rather than wait for a change.
    view->flow().go(3);
    EXPECT_EQ(capLabels(view->page()), QStringList({"⌥", "Space"}));
    for (KeyCap* cap : view->page()->findChild<QWidget*>("currentShortcut")->findChildren<KeyCap*>())
        EXPECT_EQ(cap->size(), KeyCap::Size::small);
}

TEST_F(OnboardingTest, TheLoginSwitchShowsTheLoginItemAsItIsAndDropsFailures)
{
    OnboardingView* view = show();
    view->flow().go(1);
    auto* toggle = view->page()->findChild<Switch*>();
    ASSERT_NE(toggle, nullptr);
    EXPECT_FALSE(toggle->isChecked());

    // Refused: no message, and the switch shows the item as it still is.
    doubles.loginItem->failure = "Permission denied";
    // A click would normally leave the switch checked. The view has to set it back from the login
    // item after the refusal, or it would show a state the system doesn't have.
    click(toggle);
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(doubles.loginItem->current, platform::LoginItem::Status::notRegistered);
    // Searches the labels of the whole view, not just the page, so an error shown anywhere in the
    // onboarding would be found.
    for (QLabel* label : view->findChildren<QLabel*>())
        EXPECT_FALSE(label->isVisible() && label->text().contains("Permission denied"));

    doubles.loginItem->failure.reset();
    click(toggle);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(doubles.loginItem->current, platform::LoginItem::Status::enabled);

    // An item registered elsewhere shows as on when the page is next made.
    view->flow().go(0);
    // Going to step 0 and back makes a new page, so the switch is looked up again and its state
    // comes from the login item alone.
    view->flow().go(1);
    EXPECT_TRUE(view->page()->findChild<Switch*>()->isChecked());
}

TEST_F(OnboardingTest, SetUpOpensTheDirectPasteTabAndLeavesTheOnboardingOpen)
{
    OnboardingView* view = show();
    view->flow().go(3);
    auto* setUp = view->page()->findChild<StyledButton*>("setUp");
    ASSERT_NE(setUp, nullptr);
    EXPECT_EQ(setUp->textLabel()->text(), "Set Up…");
    click(setUp);
    ASSERT_NE(model->windows().settingsWindow(), nullptr);
    EXPECT_TRUE(model->windows().settingsWindow()->isVisible());
    EXPECT_EQ(model->settingsTab(), SettingsTab::directPaste);
    // Opening Settings must neither close the onboarding nor count as finishing it: the step stays
    // at 3 until the user chooses Done or closes the window.
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(view->flow().step(), 3);
    EXPECT_FALSE(model->hasCompletedOnboarding());
}

TEST_F(OnboardingTest, TheWelcomeAndFinishPagesNameTheProgram)
{
    OnboardingView* view = show();
    QStringList texts;
    for (QLabel* label : view->page()->findChildren<QLabel*>())
        texts << label->text();
    // The list's contains matches a label's entire text, so the line break in the headline and the
    // punctuation are part of what is checked.
    EXPECT_TRUE(texts.contains("Everything you copied.\nRight where you need it."));
    EXPECT_TRUE(texts.contains("Corvane keeps a private history of what you copy, ready to paste again from any app."));
    EXPECT_TRUE(texts.contains("Items password managers mark as secret aren't kept."));

    view->flow().go(3);
    // Without this, texts gathered from the welcome page could satisfy the checks meant for the
    // finish page.
    texts.clear();
    for (QLabel* label : view->page()->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains("Corvane lives in your menu bar."));
    EXPECT_TRUE(texts.contains("Optional. Needs Accessibility permission so Corvane can press ⌘V for you."));
    EXPECT_TRUE(texts.contains("You're all set"));
}

TEST_F(OnboardingTest, DoneMarksOnboardingCompleteAndClosesTheWindow)
{
    OnboardingView* view = show();
    view->flow().go(3);
    // The spy is attached before the click, because Done marks completion during the click and a
    // later spy would miss the signal.
    QSignalSpy completed(model.get(), &AppModel::hasCompletedOnboardingChanged);
    click(button(view, "Done"));
    EXPECT_FALSE(window()->isVisible());
    EXPECT_TRUE(model->hasCompletedOnboarding());
    EXPECT_EQ(completed.count(), 1); // told once, though the window's close marks it again
    EXPECT_TRUE(doubles.defaults->boolean(AppModel::hasCompletedOnboardingKey));
}

} // namespace

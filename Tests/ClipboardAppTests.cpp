// The program's windows and menu-bar item on Qt's offscreen platform: the window coordinator's sizes,
// tabs, activation policy and onboarding rule, the menu-bar icon's rule, and where the menu-bar window
// opens.
#include "AppTestSupport.h"
#include "FakeDisplaySettings.h"
#include "ClipboardApp.h"
#include "HUD.h"
#include "HistoryPanel.h"
#include "MenuBarExtra.h"
#include "PanelCoordinator.h"
#include "ProgramViews.h"
#include "ViewFactory.h"
#include "WindowCoordinator.h"

#include <QAccessible>
#include <QApplication>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

// A tab controller that records what it is asked to show.
class RecordingSettings : public SettingsContent {
public:
    // Calls are kept in order, repeats included, so `last()` gives the tab shown most recently.
    // `last()` needs a non-empty list, so a test has to show the settings before reading it.
    QList<SettingsTab> selected;
    void select(SettingsTab tab) override { selected.append(tab); }
};

// A test keeps its own shared pointer to this object while the model uses it through the
// environment, so what the model asked for can be read back at any point in the test.
class RecordingViews : public PlaceholderViews {
public:
    // Refers to the controller made last and turns null by itself when that controller is
    // destroyed. A true value therefore means that one was made and is still alive.
    QPointer<RecordingSettings> settings;
    int menuViews = 0;
    bool symbolsMissing = false;
    SettingsContent* makeSettingsContent(AppModel&) override { return settings = new RecordingSettings; }
    QWidget* makeMenuBarView(AppModel& model) override
    {
        ++menuViews;
        return PlaceholderViews::makeMenuBarView(model);
    }
    QIcon symbol(const QString& name) override
    {
        if (symbolsMissing)
            return {};
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::red);
        QIcon icon(pixmap);
        icon.addPixmap(pixmap);
        symbolsAsked.append(name);
        return icon;
    }
    QStringList symbolsAsked;
};

class ClipboardAppTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order of declaration, so the model goes first, while the
    // doubles and views it was built from still exist. Keep `model` last.
    AppDoubles doubles;
    std::shared_ptr<RecordingViews> views = std::make_shared<RecordingViews>();
    std::unique_ptr<AppModel> model;

    // Builds the model from the doubles, with the recording views put in place of the
    // environment's own. `model` is null until this runs, and the returned reference stays valid
    // as long as the fixture holds that model. Defaults a test wants in place at start-up have to
    // be set before the call.
    AppModel& make()
    {
        AppEnvironment environment = doubles.environment();
        environment.views = views;
        model = std::make_unique<AppModel>(environment);
        return *model;
    }

    // Runs the events already pending. Closing a window leaves the activation policy check to the
    // event loop, so a test calls this between `close()` and reading the new policy.
    static void settle() { QCoreApplication::processEvents(); }
};

TEST_F(ClipboardAppTest, TheSettingsWindowIs600WideAndAsHighAsItsTab)
{
    const std::pair<SettingsTab, int> heights[] = {
        {SettingsTab::general, 360}, {SettingsTab::history, 700}, {SettingsTab::privacy, 660},
        {SettingsTab::directPaste, 290}};
    // The heights come from a static function and need no model. The window opened below then
    // shows that the table is really applied: the directPaste row gives 600 by 290.
    for (const auto& [tab, height] : heights)
        EXPECT_EQ(WindowCoordinator::settingsHeight(tab), height);

    AppModel& m = make();
    m.windows().showSettings(SettingsTab::directPaste);
    QWidget* window = m.windows().settingsWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->size(), QSize(600, 290));
    EXPECT_EQ(m.settingsTab(), SettingsTab::directPaste);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(m.windows().activationPolicy(), ActivationPolicy::regular);
}

TEST_F(ClipboardAppTest, ShowingSettingsOnATabSelectsItAndReusesTheWindow)
{
    AppModel& m = make();
    QSignalSpy tabChanges(&m, &AppModel::settingsTabChanged);
    m.windows().showSettings();
    QWidget* window = m.windows().settingsWindow();
    ASSERT_TRUE(views->settings);
    EXPECT_EQ(views->settings->selected.last(), SettingsTab::general);
    // Opening without a tab still selects general in the controller, but the model's tab was
    // general already, so no change is signalled. The later move to history brings the count to 1.
    EXPECT_EQ(tabChanges.count(), 0);

    m.windows().showSettings(SettingsTab::history);
    EXPECT_EQ(m.windows().settingsWindow(), window);
    EXPECT_EQ(m.settingsTab(), SettingsTab::history);
    EXPECT_EQ(views->settings->selected.last(), SettingsTab::history);
    EXPECT_EQ(tabChanges.count(), 1);

    // Closed, then shown again without a tab: the same window on the tab shown last.
    window->close();
    settle();
    m.windows().showSettings();
    // The pointer was taken before the window was closed, so equality shows that closing hides the
    // window and keeps it for the next opening.
    EXPECT_EQ(m.windows().settingsWindow(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(views->settings->selected.last(), SettingsTab::history);
}

TEST_F(ClipboardAppTest, TheOnboardingWindowHasItsSizeTitleAndIdentifier)
{
    AppModel& m = make();
    m.windows().showOnboarding();
    QWidget* window = m.windows().onboardingWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->size(), QSize(640, 580));
    EXPECT_EQ(window->windowTitle(), "Welcome to Corvane");
    EXPECT_EQ(window->objectName(), WindowCoordinator::onboardingID);
    // Comparing with the literal pins the value itself. The line before would still pass if the
    // constant were changed, because both sides would change together.
    EXPECT_EQ(WindowCoordinator::onboardingID, "onboarding");
    EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);
    // Equal minimum and maximum sizes mean that the user can't resize the window.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
}

TEST_F(ClipboardAppTest, ClosingTheOnboardingWindowCompletesOnboardingHoweverItCloses)
{
    AppModel& m = make();
    m.windows().showOnboarding();
    EXPECT_FALSE(m.hasCompletedOnboarding());
    QSignalSpy completed(&m, &AppModel::hasCompletedOnboardingChanged);

    m.windows().onboardingWindow()->close();

    // Checked before the event loop runs: completion, its signal and the stored default all happen
    // inside `close()`. Only the policy below needs `settle()` first.
    EXPECT_TRUE(m.hasCompletedOnboarding());
    EXPECT_EQ(completed.count(), 1);
    EXPECT_TRUE(doubles.defaults->boolean(AppModel::hasCompletedOnboardingKey));
    settle();
    EXPECT_EQ(m.windows().activationPolicy(), ActivationPolicy::accessory);
    // Closing Settings marks nothing.
    AppDoubles other;
    // The second model has its own doubles, because the first has already stored the completed
    // flag in the shared fixture's defaults.
    AppModel second(other.environment());
    second.windows().showSettings();
    second.windows().settingsWindow()->close();
    EXPECT_FALSE(second.hasCompletedOnboarding());
    // Stricter than reading the flag as false: the key must never have been written, not even with
    // the value false.
    EXPECT_FALSE(other.defaults->contains(AppModel::hasCompletedOnboardingKey));
}

TEST_F(ClipboardAppTest, TheProgramStaysRegularUntilTheLastOfItsWindowsCloses)
{
    AppModel& m = make();
    QSignalSpy policyChanges(&m.windows(), &WindowCoordinator::activationPolicyChanged);
    m.windows().showOnboarding();
    // A reopen while the onboarding is open opens Settings as well.
    m.windows().showSettings();
    // List equality depends on order: Settings comes first although the onboarding was opened
    // before it.
    EXPECT_EQ(m.windows().openWindows(),
              (QList<QWidget*>{m.windows().settingsWindow(), m.windows().onboardingWindow()}));
    EXPECT_EQ(m.windows().activationPolicy(), ActivationPolicy::regular);

    m.windows().settingsWindow()->close();
    settle();
    EXPECT_EQ(m.windows().activationPolicy(), ActivationPolicy::regular);
    EXPECT_EQ(m.windows().openWindows(), QList<QWidget*>{m.windows().onboardingWindow()});

    m.windows().onboardingWindow()->close();
    // The check waits for the next turn of the event loop.
    EXPECT_EQ(m.windows().activationPolicy(), ActivationPolicy::regular);
    settle();
    EXPECT_EQ(m.windows().activationPolicy(), ActivationPolicy::accessory);
    EXPECT_TRUE(m.windows().openWindows().isEmpty());
    // One change to regular with the first window and one back to accessory after the last.
    // Opening Settings second and closing it first signal nothing.
    EXPECT_EQ(policyChanges.count(), 2);
}

TEST_F(ClipboardAppTest, TheMenuBarIconShowsWhetherCaptureIsActive)
{
    AppModel& m = make();
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    struct Case {
        const char* name;
        bool monitoring;
        std::optional<qint64> pausedForSeconds; // relative to now; negative: a pause that has ended
        bool active;
        bool started = true; // capture started for a switch that is on
    };
    const Case cases[] = {
        {"monitoring off", false, std::nullopt, false},
        {"monitoring on", true, std::nullopt, true},
        {"paused for 15 minutes", true, 900, false},
        {"a pause that has ended", true, -1, true},
        {"paused and off", false, 900, false},
        {"switched on, capture not started", true, std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The running state and the user's switch are set separately. In the last row the switch
        // is on while monitoring stays false, and the icon must follow the latter.
        m.setMonitoring(c.monitoring && c.started);
        m.setMonitoringEnabled(c.monitoring);
        // The cases share one model, so a pause must not leak into the next row. Without this, the
        // 900 seconds of "paused and off" would still hold in the last row, which would then be
        // inactive for the wrong reason.
        m.privacy().resume();
        // Tests whether a length is present, not its value. With -1 the pause is set and has
        // already ended at `now`, which must count as active.
        if (c.pausedForSeconds)
            m.privacy().pause(double(*c.pausedForSeconds), now);
        EXPECT_EQ(MenuBarExtra::isActive(m, now), c.active);
    }
    EXPECT_EQ(MenuBarExtra::iconName(true), "MenuBarIcon");
    EXPECT_EQ(MenuBarExtra::iconName(false), "MenuBarIconPaused");
}

TEST_F(ClipboardAppTest, TheIconImagesAreShippedAndDifferAndTheSymbolStandsInForAMissingOne)
{
    make();
    const QImage active = MenuBarExtra::menuBarIcon(true, *views).pixmap(22, 22).toImage();
    const QImage paused = MenuBarExtra::menuBarIcon(false, *views).pixmap(22, 22).toImage();
    ASSERT_FALSE(active.isNull());
    ASSERT_FALSE(paused.isNull());
    EXPECT_NE(active, paused);
    EXPECT_TRUE(views->symbolsAsked.isEmpty());
    // Readable on light and dark panels: each image holds both dark and light opaque pixels.
    for (const QImage& image : {active, paused}) {
        bool dark = false, light = false;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Skips transparent and half-transparent pixels, such as smoothed edges. Lightness
                // from 80 to 170 counts as neither dark nor light, so a plain red square, at about
                // 127, would fail both checks.
                if (c.alpha() < 200)
                    continue;
                if (c.lightness() < 80)
                    dark = true;
                else if (c.lightness() > 170)
                    light = true;
            }
        EXPECT_TRUE(dark);
        EXPECT_TRUE(light);
    }
}

TEST_F(ClipboardAppTest, TheIconFollowsMonitoringAndThePauseAlsoWhenAPauseRunsOut)
{
    AppModel& m = make();
    MenuBarExtra extra(m);
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    // The clock captures `now` by reference, so assigning to the variable later moves the model's
    // time without another call.
    m.setClock([&now] { return now; });
    QSignalSpy changes(&extra, &MenuBarExtra::iconChanged);
    extra.update();
    EXPECT_FALSE(extra.shownActive());

    m.setMonitoring(true);
    EXPECT_TRUE(extra.shownActive());
    m.privacy().pause(900, now);
    EXPECT_FALSE(extra.shownActive());

    // Time passes: the pause runs out and the periodic re-evaluation, every 30 seconds, puts the active
    // icon back.
    now = now.addSecs(901);
    // The clock is one second past the 900-second pause, but nothing signals that by itself. The
    // icon keeps its old state until the timer's re-evaluation.
    EXPECT_FALSE(extra.shownActive());
    EXPECT_EQ(extra.reevaluationTimer()->interval(), 30'000);
    elapse(extra.reevaluationTimer());
    EXPECT_TRUE(extra.shownActive());
    // On with monitoring, off with the pause, on again after the timer. The first `update()` found
    // the icon inactive already and adds nothing.
    EXPECT_EQ(changes.count(), 3);
}

TEST_F(ClipboardAppTest, AfterAnInterruptedFirstRunTheIconShowsCaptureOffUntilTheOnboardingIsClosed)
{
    // "Start Monitoring" was chosen, then the program ended before onboarding was complete.
    doubles.defaults->set(AppModel::monitoringEnabledKey, true);
    AppModel& m = make();
    MenuBarExtra extra(m);
    m.launch();
    ASSERT_NE(m.windows().onboardingWindow(), nullptr);
    // The stored switch is on, yet capture has not started, so the icon stays inactive. Closing
    // the onboarding starts the monitor at once, without a turn of the event loop.
    EXPECT_FALSE(extra.shownActive());

    m.windows().onboardingWindow()->close();
    EXPECT_TRUE(m.monitor().isRunning());
    EXPECT_TRUE(extra.shownActive());
}

TEST_F(ClipboardAppTest, TheMenuBarWindowOpensBesideTheIconOrThePointerInsideTheScreen)
{
    const QRect screen(0, 0, 1280, 800);
    const QSize size(300, 200);
    struct Case {
        const char* name;
        QRect icon;
        // Matters when the icon has no geometry. Rows with an icon leave it at (0, 0), and their
        // expected positions don't follow it.
        QPoint pointer;
        QPoint expected;
    };
    const Case cases[] = {
        {"icon in a top panel", QRect(1000, 0, 22, 22), {}, QPoint(980, 22)},
        {"icon in the middle of a top panel", QRect(600, 0, 22, 22), {}, QPoint(600, 22)},
        {"icon in a bottom panel", QRect(600, 778, 22, 22), {}, QPoint(600, 578)},
        {"icon at the far left", QRect(-5, 0, 22, 22), {}, QPoint(0, 22)},
        {"no geometry: beside the pointer", QRect(), QPoint(400, 300), QPoint(400, 301)},
        {"no geometry, pointer near the bottom right", QRect(), QPoint(1270, 790), QPoint(980, 590)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The window goes below the icon if it fits, else above, and x is kept on the screen. For
        // an icon at x 1000, 1000 + 300 passes 1280, so x becomes 980. In the bottom panel the top
        // is 778 - 200 = 578. A pointer acts as a one-pixel icon: y 300 gives 301, and y 790 has
        // no room below, giving 590.
        EXPECT_EQ(MenuBarWindow::placement(c.icon, c.pointer, size, screen), c.expected);
    }
}

TEST_F(ClipboardAppTest, ClickingTheIconOpensTheMenuBarWindowMadeOnce)
{
    AppModel& m = make();
    MenuBarExtra extra(m);
    extra.openWindow();
    ASSERT_NE(extra.window(), nullptr);
    EXPECT_TRUE(extra.window()->isVisible());
    extra.window()->hide();
    extra.openWindow();
    // Hiding keeps the window, so the second opening reuses its view and the factory is asked
    // once.
    EXPECT_EQ(views->menuViews, 1);
    EXPECT_EQ(extra.trayIcon()->toolTip(), "Corvane");
}

TEST_F(ClipboardAppTest, EveryWindowHasATitleAndTheProgramItsDisplayName)
{
    // Window lists and screen readers name each window by its title: the design's own, else the display
    // name from the configuration, never the bundle identifier. Assistive technologies name the program
    // by its display name too.
    const struct SharedDisplay { // for as long as the program's views live
        platform::FakeDisplaySettings settings;
        SharedDisplay() { platform::DisplaySettings::setShared(&settings); }
        // Clears the shared pointer before the fake it points to is destroyed, also when a failed
        // ASSERT leaves the test early. `display` is declared before `program`, so the program and
        // its views are gone by then.
        ~SharedDisplay() { platform::DisplaySettings::setShared(nullptr); }
    } display;
    AppEnvironment environment = doubles.environment();
    // A name unlike the default "Corvane", and an identifier unlike the name, so a fixed title or
    // one taken from the identifier fails below.
    environment.brand = BrandConfig(QStringLiteral("Clip Keeper"), QStringLiteral("org.example.ClipKeeper"));
    environment.views = std::make_shared<ProgramViews>(); // the program's own windows and views
    ClipboardApp program(environment, nullptr);
    AppModel& m = program.model();

    m.panel().show();
    ASSERT_NE(m.panel().panel(), nullptr);
    MenuBarExtra extra(m);
    extra.openWindow();
    ASSERT_NE(extra.window(), nullptr);
    HUD::show(m, QStringLiteral("Copied — press ⌘V to paste."));
    m.windows().showOnboarding();
    m.windows().showSettings(SettingsTab::privacy);
    const std::pair<QWidget*, QString> windows[] = {
        {m.panel().panel(), "Clip Keeper"},
        {extra.window(), "Clip Keeper"},
        {HUD::window(), "Copied — press ⌘V to paste."},
        {m.windows().onboardingWindow(), "Welcome to Clip Keeper"},
        {m.windows().settingsWindow(), "Privacy"},
    };
    for (const auto& [window, title] : windows) {
        ASSERT_NE(window, nullptr) << title.toStdString();
        EXPECT_TRUE(window->isWindow());
        EXPECT_EQ(window->windowTitle(), title);
        ASSERT_TRUE(window->windowHandle());
        // The native window carries its own title, which the window system sees, so it is compared
        // as well as the widget's. The handle exists only once the native window has been created,
        // hence the ASSERT before it.
        EXPECT_EQ(window->windowHandle()->title(), title);
    }

    QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(application->role(), QAccessible::Application);
    EXPECT_EQ(application->text(QAccessible::Name), "Clip Keeper");
    m.panel().close();
}

// The menu-bar window is a popup, which the toolkit leaves out of the application's accessible children;
// it is among them, named after the program, while it is open.
TEST_F(ClipboardAppTest, TheOpenMenuBarWindowIsAnAccessibleWindowOfTheApplication)
{
    AppModel& m = make();
    MenuBarExtra extra(m);
    // Gives the window's position among the application's accessible children, or -1 if it is
    // absent or there is no application interface. It queries afresh on each call, since the
    // children change as the window opens and closes.
    const auto listedAt = [](const QWidget* window) {
        QAccessibleInterface* application = QAccessible::queryAccessibleInterface(QCoreApplication::instance());
        for (int i = 0; application && i < application->childCount(); ++i)
            if (application->child(i) && application->child(i)->object() == window)
                return i;
        return -1;
    };
    extra.openWindow();
    ASSERT_NE(extra.window(), nullptr);
    const int index = listedAt(extra.window());
    ASSERT_GE(index, 0) << "not among the application's windows";
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(extra.window());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), "Corvane");
    // The link must hold in both directions: the window's parent has to report the same index at
    // which the application lists it.
    EXPECT_EQ(window->parent()->indexOfChild(window), index);
    extra.window()->hide();
    EXPECT_EQ(listedAt(extra.window()), -1) << "still listed once closed";
}

TEST_F(ClipboardAppTest, AReopenShowsSettingsOnTheTabShownLast)
{
    AppEnvironment environment = doubles.environment();
    environment.views = views;
    // This test goes through the whole program, which builds its own model. The fixture's `model`
    // stays null here, so use `program.model()`.
    ClipboardApp program(environment, nullptr);
    program.finishLaunching();
    ASSERT_TRUE(AppModel::hasShared());
    EXPECT_EQ(&AppModel::shared(), &program.model());
    // First run: the onboarding opened.
    EXPECT_TRUE(program.model().windows().onboardingWindow()->isVisible());

    // Settings opens as a side effect although the result is false, and the onboarding stays open
    // beside it.
    EXPECT_FALSE(program.delegate().applicationShouldHandleReopen());
    QWidget* settings = program.model().windows().settingsWindow();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(views->settings->selected.last(), SettingsTab::general);
    EXPECT_TRUE(program.model().windows().onboardingWindow()->isVisible());

    // The user goes to Privacy and closes the window: the next reopen shows Privacy again.
    program.model().setSettingsTab(SettingsTab::privacy);
    settings->close();
    settle();
    EXPECT_FALSE(program.delegate().applicationShouldHandleReopen());
    EXPECT_EQ(program.model().windows().settingsWindow(), settings);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(program.model().settingsTab(), SettingsTab::privacy);
    // The tab was set on the model, not through `showSettings()`. It outlives the closed window,
    // and the reopen passes it on to the same controller.
    EXPECT_EQ(views->settings->selected.last(), SettingsTab::privacy);
}

} // namespace

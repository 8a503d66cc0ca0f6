// The menu-bar menu: the status, dot, message and rows by state and what each row does (the presenter,
// against the model on doubles and a clock of the test's), then the view on Qt's offscreen platform.
#include "AppTestSupport.h"
#include "Dates.h"
#include "DisplayHelpers.h"
#include "FixedKeyboardLayoutSource.h"
#include "MenuBarExtra.h"
#include "MenuBarView.h"
#include "PanelCoordinator.h"
#include "WindowCoordinator.h"

#include <QAccessible>
#include <QApplication>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using MenuBar::Action;
using Dot = CaptureState;

// The start of the tests' time. It is in UTC, as is the presenter that presenter() builds, so a
// pause of 900 seconds from here has to read "12:15 PM".
const QDateTime noon(QDate(2024, 5, 14), QTime(12, 0), QTimeZone::utc());

class MenuBarTest : public ::testing::Test {
protected:
    // One set of doubles serves each model a test builds, so what is written to its defaults
    // carries over from one model to the next. It is declared before the model and so outlives it.
    AppDoubles doubles;
    std::unique_ptr<AppModel> model;
    // The clock handed to the model reads this member at each call, so a test moves time by
    // assigning to it.
    QDateTime now = noon;

    void SetUp() override
    {
        // The layout source is set for the whole process. Pinning it to a US layout keeps the
        // expected shortcut texts the same on a machine with another keyboard, and TearDown has to
        // take it away again for the tests that follow.
        platform::KeyboardLayoutSource::setSystem(
            std::make_shared<platform::FixedKeyboardLayoutSource>(platform::XkbKeyLayout::fromNames("us")));
    }
    void TearDown() override
    {
        // The reverse of the order in SetUp: the model goes while the fixed layout is still in
        // place.
        model.reset();
        platform::KeyboardLayoutSource::setSystem(nullptr);
    }

    // Builds the model from what the defaults hold at that moment, so stored settings have to be
    // written before the call. With runsCapture false the stored switch can be on while capture
    // has not started. The returned reference lasts until the model is next reset or made.
    AppModel& make(bool storageWarning = false, bool runsCapture = true)
    {
        AppEnvironment environment = doubles.environment();
        // Opening the store fails, yet the model is still built: the cases with a storage warning
        // expect a working menu whose status says that nothing is saved to disk.
        if (storageWarning)
            environment.openStore = [](const QString&, KeyStore&, const HistoryLimits&) -> std::unique_ptr<HistoryStore> {
                throw HistoryError::database(QStringLiteral("disk I/O error"));
            };
        model = std::make_unique<AppModel>(environment);
        model->resumeShortcut();
        if (runsCapture)
            runCaptureAsStored(*model);
        return *model;
    }
    // Sets the model's clock as a side effect, so the model has to exist first. Language, region
    // and time zone are given here rather than taken from the system, which lets these tests
    // compare times with literal text.
    MenuBarPresenter presenter()
    {
        model->setClock([this] { return now; });
        return MenuBarPresenter(*model, QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc());
    }
    // Reduces rows to their titles in order, for tests that care about which rows show and not
    // about symbols, keys or actions.
    static QStringList titles(const QList<MenuBar::Row>& rows)
    {
        QStringList t;
        for (const MenuBar::Row& row : rows)
            t << row.title;
        return t;
    }
};

TEST_F(MenuBarTest, StatusDotAndConditionalRowsByState)
{
    // The last member has a default, so a case names it only when capture is not to be started.
    struct Case {
        const char* name;
        bool monitoring; // the stored switch
        std::optional<QDateTime> pausedUntil;
        bool storageWarning;
        QString status;
        Dot dot;
        QStringList firstGroup;
        bool started = true; // capture started as launch starts it for a stored switch that is on
    };
    const QStringList pauseRows{"Open History", "Pause for 15 Minutes", "Pause Until Resumed"};
    const QStringList resumeRows{"Open History", "Resume Monitoring"};
    const QStringList startRows{"Open History", "Start Monitoring"};
    // The cases fix which state wins: capture off hides both a stored pause and the storage
    // warning, and a pause hides the storage warning. They also fix the boundary: a pause whose
    // end equals the current time is already over, just as one that ended a second ago, while one
    // ending 900 seconds later still holds.
    const Case cases[] = {
        {"off", false, std::nullopt, false, "Monitoring off", Dot::off, startRows},
        {"off with a pause still stored", false, noon.addSecs(600), false, "Monitoring off", Dot::off, startRows},
        {"on", true, std::nullopt, false, "Monitoring", Dot::running, pauseRows},
        {"paused until resumed", true, platform::distantFuture(), false, "Paused", Dot::paused, resumeRows},
        {"paused for a while", true, noon.addSecs(900), false, "Paused until 12:15 PM", Dot::paused, resumeRows},
        {"a pause that has ended", true, noon.addSecs(-1), false, "Monitoring", Dot::running, pauseRows},
        {"a pause ending now", true, noon, false, "Monitoring", Dot::running, pauseRows},
        {"in memory", true, std::nullopt, true, "Monitoring · not saved to disk", Dot::running, pauseRows},
        {"in memory and paused", true, platform::distantFuture(), true, "Paused", Dot::paused, resumeRows},
        {"in memory and off", false, std::nullopt, true, "Monitoring off", Dot::off, startRows},
        // An onboarding shown again after an interrupted first run: the switch is on, capture is not.
        {"on but not started", true, std::nullopt, false, "Monitoring off", Dot::off, startRows, false},
        {"on, paused, not started", true, platform::distantFuture(), false, "Monitoring off", Dot::off, startRows,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's model goes before the defaults change, so the new values are met
        // only by the model that make() builds below.
        model.reset();
        doubles.defaults->set(AppModel::monitoringEnabledKey, c.monitoring);
        if (c.pausedUntil)
            doubles.defaults->set(PrivacyService::pausedUntilKey, *c.pausedUntil);
        else
            doubles.defaults->remove(PrivacyService::pausedUntilKey);
        // The defaults outlive each case, hence the removal above: without it the "on" case would
        // inherit the pause stored by the case before it and show as paused.
        make(c.storageWarning, c.started);
        const MenuBarPresenter p = presenter();
        EXPECT_EQ(p.statusText(), c.status);
        EXPECT_EQ(p.dot(), c.dot);
        EXPECT_EQ(titles(p.firstGroup()), c.firstGroup);
    }
}

TEST_F(MenuBarTest, TheRowsSymbolsShortcutsAndKeys)
{
    make();
    model->setMonitoring(true);
    const MenuBarPresenter p = presenter();
    const QList<MenuBar::Row> first = p.firstGroup();
    ASSERT_EQ(first.size(), 3);
    // A row compares as symbol, title, shortcut text, key and action. Open History shows a
    // shortcut text but has no key of its own, whereas Settings and Quit below have both.
    EXPECT_EQ(first[0], (MenuBar::Row{"clock.arrow.circlepath", "Open History", "⇧⌘V", std::nullopt, Action::openHistory}));
    EXPECT_EQ(first[1], (MenuBar::Row{"timer", "Pause for 15 Minutes", std::nullopt, std::nullopt, Action::pauseFor15Minutes}));
    EXPECT_EQ(first[2], (MenuBar::Row{"pause.circle", "Pause Until Resumed", std::nullopt, std::nullopt, Action::pauseUntilResumed}));
    EXPECT_EQ(p.secondGroup(), (QList<MenuBar::Row>{{"gearshape", "Settings…", "⌘,", QChar(','), Action::settings},
                                                    {"power", "Quit Corvane", "⌘Q", QChar('q'), Action::quit}}));

    // The text follows the shortcut set in the model: key code 40 with Control and Option reads as
    // K with those two signs on the US layout.
    model->setShortcut({40, KeyCombo::controlKey | KeyCombo::optionKey});
    EXPECT_EQ(presenter().firstGroup()[0].shortcut, "⌃⌥K");

    model->setMonitoring(false);
    EXPECT_EQ(presenter().firstGroup()[1], (MenuBar::Row{"play.circle", "Start Monitoring", std::nullopt, std::nullopt, Action::startMonitoring}));
    model->setMonitoring(true);
    // A pause without an end still offers a single row to resume.
    model->privacy().pause(std::nullopt, now);
    EXPECT_EQ(presenter().firstGroup()[1], (MenuBar::Row{"play.circle", "Resume Monitoring", std::nullopt, std::nullopt, Action::resumeMonitoring}));

    // A display name from the bundle.
    model.reset();
    // The brand is part of the environment a model is built from, so it is changed before
    // construction. make() is not used here because it takes its own environment from the doubles
    // and would lose the name.
    AppEnvironment environment = doubles.environment();
    environment.brand = BrandConfig("Clip Keeper", BrandConfig::placeholderBundleIdentifier);
    model = std::make_unique<AppModel>(environment);
    EXPECT_EQ(presenter().secondGroup()[1].title, "Quit Clip Keeper");
    EXPECT_EQ(presenter().displayName(), "Clip Keeper");
}

// Both texts stay in the model, but only one is shown. The flag in the message is true for a
// hot-key problem and false for a skip message, and once the shortcut registers again the skip
// message that was hidden comes back.
TEST_F(MenuBarTest, TheHotKeyProblemHidesTheSkipMessage)
{
    make();
    EXPECT_EQ(presenter().message(), std::nullopt);
    model->setLastSkipMessage(QStringLiteral("Skipped a password."));
    EXPECT_EQ(presenter().message(), (MenuBar::Message{"Skipped a password.", false}));
    model->setShortcutStatus(ShortcutService::Status::usedByAnotherApp());
    EXPECT_EQ(presenter().message(),
              (MenuBar::Message{"Another app already uses this shortcut. Choose a different one.", true}));
    model->setShortcutStatus(ShortcutService::Status::failed(-50));
    EXPECT_EQ(presenter().message()->text, "Couldn't register this shortcut (error -50). Choose a different one.");
    model->setShortcutStatus(ShortcutService::Status::registered());
    EXPECT_EQ(presenter().message(), (MenuBar::Message{"Skipped a password.", false}));
}

// A single presenter is kept through all the steps, so each check also shows that it reads the
// model afresh and holds no copy of the state it was built with.
TEST_F(MenuBarTest, TheActionsThatActAtOnce)
{
    make();
    const MenuBarPresenter p = presenter();
    int closes = 0;
    const auto close = [&closes] { ++closes; };

    p.perform(Action::startMonitoring, close);
    EXPECT_TRUE(model->monitoringEnabled());
    EXPECT_TRUE(doubles.defaults->boolean(AppModel::monitoringEnabledKey));

    p.perform(Action::pauseFor15Minutes, close);
    // Fifteen minutes are counted from the model's clock, which stands at noon, and so end at
    // 12:15.
    EXPECT_EQ(model->privacy().pausedUntil(), noon.addSecs(900));
    EXPECT_EQ(p.statusText(), "Paused until 12:15 PM");

    p.perform(Action::resumeMonitoring, close);
    EXPECT_EQ(model->privacy().pausedUntil(), std::nullopt);

    p.perform(Action::pauseUntilResumed, close);
    // A pause with no end is stored as the distant future, so the same comparison with the current
    // time serves both kinds of pause.
    EXPECT_EQ(model->privacy().pausedUntil(), platform::distantFuture());
    EXPECT_EQ(closes, 0) << "these leave the menu open";
    EXPECT_FALSE(MenuBar::closesWindow(Action::pauseUntilResumed));
}

TEST(MenuBarPresenter, TheKeyboardStaysOnTheRowThatTakesTheChosenOnesPlace)
{
    // Builds rows whose title is the action's number, so two rows are equal exactly when their
    // actions are. The rule under test needs only such lists, hence no model.
    const auto rows = [](std::initializer_list<Action> actions) {
        QList<MenuBar::Row> list;
        for (const Action action : actions)
            list.append(MenuBar::Row{QStringLiteral("row"), QString::number(int(action)), {}, {}, action});
        return list;
    };
    const QList<MenuBar::Row> pausing = rows({Action::openHistory, Action::pauseFor15Minutes, Action::pauseUntilResumed});
    const QList<MenuBar::Row> paused = rows({Action::openHistory, Action::resumeMonitoring});
    const QList<MenuBar::Row> off = rows({Action::openHistory, Action::startMonitoring});
    // The focused index counts in the rows before the change, the expected one in the rows after
    // it.
    struct Case {
        const char* name;
        QList<MenuBar::Row> before;
        qsizetype focused;
        QList<MenuBar::Row> after;
        std::optional<qsizetype> expected;
    };
    // A row that remains keeps the focus, and otherwise the first new row gets it: from index 2 of
    // the pausing rows to index 1, where Resume Monitoring is new. With nothing new the old index
    // is held within the list, so 2 becomes 1 when two rows are left, and an empty list gives no
    // index.
    const Case cases[] = {
        {"Pause for 15 Minutes gives way to Resume Monitoring", pausing, 1, paused, 1},
        {"Pause Until Resumed gives way to Resume Monitoring", pausing, 2, paused, 1},
        {"Resume Monitoring gives way to the first pause row", paused, 1, pausing, 1},
        {"Start Monitoring gives way to the first pause row", off, 1, pausing, 1},
        {"a row that stays keeps the keyboard", pausing, 0, paused, 0},
        {"a row that goes with nothing new: the row now at its place", pausing, 2,
         rows({Action::openHistory, Action::pauseFor15Minutes}), 1},
        {"no rows left", paused, 1, {}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MenuBar::focusAfterChange(c.before, c.focused, c.after), c.expected) << c.name;
}

TEST_F(MenuBarTest, OpenHistoryAndSettingsCloseTheMenuFirstAndActAfterwards)
{
    make();
    const MenuBarPresenter p = presenter();
    // Starts as true, so the check below fails if the close callback is never called, as well as
    // when the panel is already open at that time.
    bool panelShownAtClose = true;
    p.perform(Action::openHistory, [&] { panelShownAtClose = model->panel().isVisible(); });
    EXPECT_FALSE(panelShownAtClose);
    EXPECT_FALSE(model->panel().isVisible()) << "not before a later turn of the event loop";
    // The panel is opened by a later turn of the event loop, which gives the menu time to close
    // first. This call runs that turn.
    QCoreApplication::processEvents();
    EXPECT_TRUE(model->panel().isVisible());

    bool settingsAtClose = true;
    // Chosen before the action, to show that opening Settings from the menu leaves the tab alone.
    model->setSettingsTab(SettingsTab::privacy);
    // Whether there are windows is asked first, so windows() is not called when there are none
    // yet.
    p.perform(Action::settings, [&] { settingsAtClose = model->hasWindows() && model->windows().settingsWindow(); });
    EXPECT_FALSE(settingsAtClose);
    QCoreApplication::processEvents();
    ASSERT_NE(model->windows().settingsWindow(), nullptr);
    EXPECT_TRUE(model->windows().settingsWindow()->isVisible());
    EXPECT_EQ(model->settingsTab(), SettingsTab::privacy) << "on the tab shown last";
}

TEST_F(MenuBarTest, QuitLeavesTheEventLoopWithStatusZero)
{
    make();
    const MenuBarPresenter p = presenter();
    QEventLoop loop;
    // Quit has to come while the loop is running, so it is queued to run once exec() has started.
    // It is given an empty close callback.
    QTimer::singleShot(0, &loop, [&p] { p.perform(Action::quit, {}); });
    // If quitting does not end the loop, this does after 20 seconds with status 99, so the test
    // fails instead of hanging. The loop is the timer's context, so a timer still waiting is
    // dropped with it and never touches a loop that is gone.
    QTimer::singleShot(20000, &loop, [&loop] { loop.exit(99); });
    EXPECT_EQ(loop.exec(), 0);
}

// The view

class MenuBarViewTest : public MenuBarTest {
protected:
    std::unique_ptr<MenuBarView> view;

    MenuBarView& show()
    {
        // The clock is set once the view is built and before it is shown, so the test's time is
        // the one in force when the texts appear.
        view = std::make_unique<MenuBarView>(*model);
        model->setClock([this] { return now; });
        view->show();
        QCoreApplication::processEvents();
        return *view;
    }
    void TearDown() override
    {
        // The view is built on the model, so it goes first; the base class then destroys the
        // model.
        view.reset();
        MenuBarTest::TearDown();
    }
    // The end of a pause as the view writes it: the time alone, short, in the user's locale.
    static QString until(const QDateTime& end)
    {
        // The view uses the system's locale and the local time zone, unlike the presenter built by
        // presenter(), so the expected text is worked out here and cannot be a literal.
        return QStringLiteral("Paused until ") + shortTime(end.toLocalTime().time(), QLocale::system());
    }
    QStringList shownTitles() const
    {
        QStringList t;
        for (MenuRow* row : view->rows())
            t << row->text();
        return t;
    }
};

TEST_F(MenuBarViewTest, PausingChangesTheMenuInPlaceAndKeepsItOpen)
{
    make();
    model->setMonitoring(true);
    MenuBarView& v = show();
    EXPECT_EQ(v.width(), 280);
    EXPECT_EQ(v.statusText(), "Monitoring");
    EXPECT_EQ(shownTitles(),
              QStringList({"Open History", "Pause for 15 Minutes", "Pause Until Resumed", "Settings…", "Quit Corvane"}));

    // Rows are looked up by title at each use, because a change replaces some of them and a
    // pointer kept from before could be stale.
    QTest::mouseClick(v.row("Pause for 15 Minutes"), Qt::LeftButton);
    EXPECT_TRUE(v.isVisible());
    EXPECT_EQ(v.statusText(), until(noon.addSecs(900)));
    EXPECT_EQ(shownTitles(), QStringList({"Open History", "Resume Monitoring", "Settings…", "Quit Corvane"}));

    QTest::mouseClick(v.row("Resume Monitoring"), Qt::LeftButton);
    EXPECT_TRUE(v.isVisible());
    EXPECT_EQ(v.statusText(), "Monitoring");
}

// Space on a row that changes the menu in place leaves the keyboard on the row that took its place, so
// that a second Space undoes the first (and does not open Settings); in the order assistive technologies
// read the view, the rows stay where they show.
TEST_F(MenuBarViewTest, TheKeyboardStaysOnTheRowThatTakesTheChosenOnesPlace)
{
    make();
    model->setMonitoring(true);
    MenuBarView& v = show();
    v.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&v));
    // Lists the view's buttons in the order its accessible children come. Rows waiting for
    // deferred deletion are deleted first, since they would otherwise still count as children.
    // Should the view have no accessible interface, the list is empty and the comparison fails.
    const auto readingOrder = [&v] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QStringList names;
        QAccessibleInterface* view = QAccessible::queryAccessibleInterface(&v);
        for (int i = 0; view && i < view->childCount(); ++i)
            if (QAccessibleInterface* child = view->child(i); child && child->role() == QAccessible::Button)
                names << child->text(QAccessible::Name);
        return names;
    };

    v.row("Pause for 15 Minutes")->setFocus(Qt::TabFocusReason);
    // The key goes to whatever widget has the focus, not to a named row. The second Space
    // therefore lands where the first one really left the keyboard.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(v.statusText(), until(noon.addSecs(900)));
    ASSERT_NE(v.row("Resume Monitoring"), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), v.row("Resume Monitoring"));
    EXPECT_EQ(readingOrder(), shownTitles());

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(v.statusText(), "Monitoring");
    EXPECT_TRUE(v.isVisible());
    EXPECT_EQ(QApplication::focusWidget(), v.row("Pause for 15 Minutes"));
    EXPECT_EQ(readingOrder(), shownTitles());

    // From the last pause row too.
    v.row("Pause Until Resumed")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(v.statusText(), "Paused");
    EXPECT_EQ(QApplication::focusWidget(), v.row("Resume Monitoring"));
    // Settings opens in a later turn of the event loop, so without this call the check below would
    // pass before the window had a chance to appear.
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->hasWindows() && model->windows().settingsWindow()) << "Settings did not open";
}

TEST_F(MenuBarViewTest, AfterAnInterruptedFirstRunTheMenuShowsCaptureOffUntilTheOnboardingIsClosed)
{
    // Sets up the interrupted run: the switch is stored as on, the model is made without starting
    // capture, and launch() then brings up the onboarding window that is closed below.
    doubles.defaults->set(AppModel::monitoringEnabledKey, true);
    make(false, false);
    model->launch();
    MenuBarView& v = show();
    EXPECT_EQ(v.statusText(), "Monitoring off");
    EXPECT_EQ(v.presenter().dot(), Dot::off);
    EXPECT_EQ(shownTitles(), QStringList({"Open History", "Start Monitoring", "Settings…", "Quit Corvane"}));

    // Closing the onboarding starts capture, and the open menu follows at once, with no turn of
    // the event loop in between.
    model->windows().onboardingWindow()->close();
    EXPECT_EQ(v.statusText(), "Monitoring");
    EXPECT_EQ(v.presenter().dot(), Dot::running);
    EXPECT_EQ(shownTitles(),
              QStringList({"Open History", "Pause for 15 Minutes", "Pause Until Resumed", "Settings…", "Quit Corvane"}));
}

TEST_F(MenuBarViewTest, AnEndedPauseShowsAtTheNextReevaluation)
{
    make();
    model->setMonitoring(true);
    model->privacy().pause(MenuBar::shortPause, now);
    MenuBarView& v = show();
    EXPECT_EQ(v.statusText(), until(noon.addSecs(900)));
    EXPECT_TRUE(v.isReevaluating());

    // Nothing changes but the time: the next 30-second tick shows it.
    now = noon.addSecs(900 + 20);
    // The clock is now 20 seconds past the end of the pause, but the stored end is unchanged. The
    // view keeps the old text until its timer fires, and the spy's count of zero proves that the
    // timer, not a signal from the model, brought the new one.
    QSignalSpy spy(&model->privacy(), &PrivacyService::pausedUntilChanged);
    EXPECT_EQ(v.statusText(), until(noon.addSecs(900)));
    elapse(v.reevaluationTimer());
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(v.statusText(), "Monitoring");
    EXPECT_NE(v.row("Pause for 15 Minutes"), nullptr);
    EXPECT_EQ(v.reevaluationTimer()->interval(), 30000);

    // The timer runs only while the menu is shown.
    v.hide();
    EXPECT_FALSE(v.isReevaluating());
}

TEST_F(MenuBarViewTest, TheHeaderShowsOneMessage)
{
    make();
    MenuBarView& v = show();
    EXPECT_EQ(v.shownMessage(), std::nullopt);
    model->setLastSkipMessage(QStringLiteral("Skipped a copy from an excluded app."));
    EXPECT_EQ(v.shownMessage(), (MenuBar::Message{"Skipped a copy from an excluded app.", false}));
    // The skip message is not cleared; the problem takes its place in the header.
    model->setShortcutStatus(ShortcutService::Status::conflictsWithSystemShortcut());
    EXPECT_EQ(v.shownMessage(),
              (MenuBar::Message{"macOS already uses this shortcut, so it may not open the history. Choose a different "
                                "one.",
                                true}));
}

TEST_F(MenuBarViewTest, OpenHistoryClosesTheMenuWindowBeforeThePanelOpens)
{
    make();
    MenuBarView& v = show();
    QTest::mouseClick(v.row("Open History"), Qt::LeftButton);
    // The click hides the menu before it returns, while the panel still waits for the event loop.
    // That is why one is checked directly and the other is waited for.
    EXPECT_FALSE(v.isVisible());
    EXPECT_FALSE(model->panel().isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->panel().isVisible(); }, 10000));
}

TEST_F(MenuBarViewTest, CommandCommaOpensSettingsWhileTheMenuIsOpen)
{
    make();
    MenuBarView& v = show();
    v.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&v));
    // Qt's Control modifier is the Command key on macOS and Ctrl elsewhere. The window was made
    // active first because a shortcut does not fire in an inactive one.
    QTest::keyClick(&v, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_FALSE(v.isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->hasWindows() && model->windows().settingsWindow(); }, 10000));
}

TEST_F(MenuBarViewTest, TheMenuBarWindowFitsItsContentAfterEveryChange)
{
    // Each change in turn, on a window left open; after each, the window is as high as a window freshly
    // opened in the same state.
    struct Change {
        const char* name;
        std::function<void()> apply;
        QString firstRow; // a row the change shows, to tell that it has been shown
    };
    // The order matters, since each change acts on the state left by the one before. Between them
    // the content both loses and gains rows and message lines, so the window has to shrink as well
    // as grow.
    const Change changes[] = {
        {"paused: two rows become one", [this] { model->privacy().pause(MenuBar::shortPause, now); },
         "Resume Monitoring"},
        {"resumed: one row becomes two", [this] { model->privacy().resume(); }, "Pause Until Resumed"},
        {"a skip message appears", [this] { model->setLastSkipMessage(QStringLiteral("Skipped a password.")); },
         "Pause Until Resumed"},
        {"a hot-key problem over two lines replaces it",
         [this] { model->setShortcutStatus(ShortcutService::Status::usedByAnotherApp()); }, "Pause Until Resumed"},
        {"switched off: the message stays, the rows change", [this] { model->setMonitoring(false); },
         "Start Monitoring"},
        {"the hot key registers again, the message is gone",
         [this] {
             // Registering alone would not empty the header: the skip message set earlier is still
             // in the model and would show again, so it is cleared too.
             model->setShortcutStatus(ShortcutService::Status::registered());
             model->setLastSkipMessage(std::nullopt);
         },
         "Start Monitoring"},
    };
    make();
    model->setMonitoring(true);
    auto* content = new MenuBarView(*model);
    model->setClock([this] { return now; });
    MenuBarWindow window(content);
    window.openAt(QRect());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        change.apply();
        // The row has to be there before heights are compared; otherwise the window could be
        // measured while it still shows the previous state.
        ASSERT_NE(content->row(change.firstRow), nullptr);

        // The fresh window shares the model and so shows the same state. Using it as the measure
        // avoids fixed heights, which would vary with fonts and styles. The clock is set again
        // after this view is built, as show() does.
        auto* freshContent = new MenuBarView(*model);
        model->setClock([this] { return now; });
        MenuBarWindow fresh(freshContent);
        fresh.openAt(QRect());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh));
        // The open window may take its new height in a later turn of the event loop, so equality
        // is waited for, up to five seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.height() == fresh.height(); }, 5000))
            << window.height() << " high where a fresh window is " << fresh.height();
        EXPECT_EQ(window.width(), 280);
        // The content has to fill the window, with no strip left over after it shrinks.
        EXPECT_EQ(content->height(), window.height());
    }
}

TEST_F(MenuBarViewTest, TheProgramsMenuBarWindowHoldsTheMenu)
{
    make();
    auto* content = new MenuBarView(*model);
    MenuBarWindow window(content);
    window.openAt(QRect());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.width(), 280);
    // A lower bound of 112 and not an exact height, since the real one depends on the content.
    EXPECT_GE(window.height(), 28 * 4);
    // The click lands on a row inside the content, yet the window around it has to close, before
    // Settings opens in a later turn.
    QTest::mouseClick(content->row("Settings…"), Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->hasWindows() && model->windows().settingsWindow(); }, 10000));
}

} // namespace

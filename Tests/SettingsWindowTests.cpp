// The Settings window's tab controller and the grouped form its tabs are made of, on Qt's offscreen
// platform (one 1366 by 768 screen): tabs, the model's mirror of the selection, the window's size and
// place for each tab, a tab taller than the screen scrolling, and the form's switches, segments and
// footnotes.
#include "AppTestSupport.h"
#include "FakeDisplaySettings.h"
#include "OffscreenScreens.h"
#include "ProgramViews.h"
#include "SettingsForm.h"
#include "SettingsView.h"
#include "WindowCoordinator.h"

#include <QAccessible>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// This program's offscreen screen: 1366 by 768 pixels, and windows without frame margins (the controller
// then keeps room for a title bar of its own reckoning), as on a laptop whose window manager's frame is
// not known yet.
const bool screenConfigured = useOffscreenScreens(R"({"windowFrameMargins": false,
    "screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1366, "height": 768,
                 "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1.0}]})");

// Each test has its own model, made over test doubles and a fake of the display settings. Most
// tests host a controller in a plain window, select tabs on it and compare controller, model and
// window with each other; others build form pieces alone or go through the model's window
// coordinator.
class SettingsWindowTest : public ::testing::Test {
protected:
    AppDoubles doubles;
    platform::FakeDisplaySettings display;
    std::unique_ptr<AppModel> model;

    void SetUp() override
    {
        // With reduced motion the window takes its new size at once, so tests can read it right
        // after selecting a tab. The animation test turns this off again.
        display.setReduceMotion(true);
        // Registered before the model is made, so that code asking the shared settings from here
        // on gets the fake.
        platform::DisplaySettings::setShared(&display);
        AppEnvironment environment = doubles.environment();
        // The program's own views are used with the doubles, so that the coordinator test opens
        // the real settings window.
        environment.views = std::make_shared<ProgramViews>();
        model = std::make_unique<AppModel>(environment);
    }
    void TearDown() override
    {
        // The model goes first, while the fake is still registered. The shared pointer is then
        // cleared before the display member dies, or it would be left dangling.
        model.reset();
        platform::DisplaySettings::setShared(nullptr);
    }

    // A window holding a controller, as the window coordinator makes it.
    struct Hosted {
        // The window owns the controller as its Qt child, so the plain pointer below is valid only
        // as long as the window. Being local to a test, both are gone before TearDown deletes the
        // model the controller refers to.
        std::unique_ptr<QWidget> window;
        SettingsTabController* controller;
    };
    Hosted host(SettingsPages pages = {})
    {
        Hosted hosted;
        hosted.window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(hosted.window.get());
        // Without margins the window is exactly as large as the controller, so the tests can
        // compare the window's size with toolbar height plus tab height.
        layout->setContentsMargins(0, 0, 0, 0);
        hosted.controller = new SettingsTabController(*model, std::move(pages));
        layout->addWidget(hosted.controller);
        return hosted;
    }

    // The same, on a tab, shown as the active window.
    Hosted hostActive(SettingsTab tab)
    {
        Hosted hosted = host();
        // Chosen before the window is shown, so it opens at its final size.
        hosted.controller->select(tab);
        hosted.window->show();
        hosted.window->activateWindow();
        // Focus and key events need an active window. This is EXPECT because ASSERT cannot be used
        // in a function that returns a value; callers that depend on it check isActiveWindow()
        // themselves.
        EXPECT_TRUE(QTest::qWaitForWindowActive(hosted.window.get()));
        return hosted;
    }

    static QRect available() { return QGuiApplication::primaryScreen()->availableGeometry(); }
};

// A page of `rows` plain rows, the last one named "last row"; with a `height`, the last row is made
// as high as it takes for the page to be that high.
SettingsForm* formOfRows(int rows, int height = 0)
{
    auto* form = new SettingsForm;
    FormSection* section = form->addSection(QStringLiteral("Rows"));
    FormRow* last = nullptr;
    for (int i = 0; i < rows; ++i) {
        // Only the final row gets this name, so a test can find it by its title.
        last = new FormRow(i == rows - 1 ? QStringLiteral("last row") : QStringLiteral("Row %1").arg(i));
        section->addRow(last);
    }
    // The last row grows by what the form still lacks: with a size hint of 400 and a wanted height
    // of 700, its minimum height goes up by 300.
    if (height > 0)
        last->setMinimumHeight(last->minimumHeight() + height - form->sizeHint().height());
    return form;
}

TEST_F(SettingsWindowTest, FourTabsInToolbarOrderWithTheirLabelsSymbolsAndHeights)
{
    struct Case {
        SettingsTab tab;
        const char* raw;
        const char* label;
        const char* symbol;
        int height;
    };
    const Case cases[] = {
        {SettingsTab::general, "general", "General", "gearshape", 360},
        {SettingsTab::history, "history", "History", "clock.arrow.circlepath", 700},
        {SettingsTab::privacy, "privacy", "Privacy", "hand.raised", 660},
        {SettingsTab::directPaste, "directPaste", "Direct Paste", "arrow.down.doc", 290},
    };
    Hosted hosted = host();
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(std::size(cases), SettingsTabs::allCases.size());
    // Starts below 0 so that a first button at x 0 still counts as further right.
    int x = -1;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(SettingsTabs::allCases[i], c.tab);
        EXPECT_EQ(SettingsTabs::rawValue(c.tab), c.raw);
        EXPECT_EQ(SettingsTabs::label(c.tab), c.label);
        EXPECT_EQ(SettingsTabs::symbol(c.tab), c.symbol);
        EXPECT_EQ(SettingsTabs::contentHeight(c.tab), c.height);
        SettingsToolbarButton* button = hosted.controller->toolbarButton(c.tab);
        EXPECT_EQ(button->accessibleName(), c.label);
        // Left to right in this order.
        hosted.window->show();
        // Positions mean something only once the window is shown and its layout has placed the
        // buttons.
        EXPECT_GT(button->x(), x) << c.label;
        x = button->x();
    }
    EXPECT_EQ(SettingsTabs::contentWidth, 600);
}

TEST_F(SettingsWindowTest, TheChosenTabIsWrittenToTheModelOnlyWhenItChanges)
{
    Hosted hosted = host();
    // The spy counts the model's signal, so the numbers below show when the controller really
    // wrote to the model: 0 for the tab it already had, 1 for Privacy, 2 after the click and 3
    // after the model's own change.
    QSignalSpy changes(model.get(), &AppModel::settingsTabChanged);

    hosted.controller->select(SettingsTab::general); // the model's tab already
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(hosted.controller->selectedTab(), SettingsTab::general);
    // The title is set even though the model had nothing to change.
    EXPECT_EQ(hosted.window->windowTitle(), "General");

    hosted.controller->select(SettingsTab::privacy);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(model->settingsTab(), SettingsTab::privacy);
    EXPECT_EQ(hosted.window->windowTitle(), "Privacy");

    hosted.controller->select(SettingsTab::privacy);
    EXPECT_EQ(changes.count(), 1);

    // A click on a toolbar button goes the same way.
    hosted.window->show();
    QTest::mouseClick(hosted.controller->toolbarButton(SettingsTab::directPaste), Qt::LeftButton);
    EXPECT_EQ(model->settingsTab(), SettingsTab::directPaste);
    EXPECT_EQ(changes.count(), 2);
    EXPECT_TRUE(hosted.controller->toolbarButton(SettingsTab::directPaste)->isChecked());
    EXPECT_FALSE(hosted.controller->toolbarButton(SettingsTab::privacy)->isChecked());

    // Another change of the model's tab (the coordinator's) is not undone by selecting that same tab.
    model->setSettingsTab(SettingsTab::history);
    hosted.controller->select(SettingsTab::history);
    // The third signal comes from setSettingsTab itself. Selecting the same tab afterwards brings
    // the controller into line without writing again.
    EXPECT_EQ(changes.count(), 3);
}

TEST_F(SettingsWindowTest, EveryWayOfActivatingATabButtonSwitchesTheTabTitleAndHeight)
{
    enum class Way { mouse, keyboard, accessibilityAction };
    for (const Way way : {Way::mouse, Way::keyboard, Way::accessibilityAction}) {
        SCOPED_TRACE(int(way));
        // The model outlives each round and was left on Direct Paste, so it is put back; otherwise
        // the later rounds would start where they should end.
        model->setSettingsTab(SettingsTab::general);
        Hosted hosted = hostActive(SettingsTab::general);
        ASSERT_TRUE(hosted.window->isActiveWindow());
        SettingsToolbarButton* target = hosted.controller->toolbarButton(SettingsTab::directPaste);
        switch (way) {
        case Way::mouse:
            QTest::mouseClick(target, Qt::LeftButton);
            break;
        case Way::keyboard:
            // Space presses the button that has the focus, so the focus has to be moved there
            // first.
            target->setFocus(Qt::TabFocusReason);
            QTest::keyClick(target, Qt::Key_Space);
            break;
        case Way::accessibilityAction: {
            // What a screen reader offers for the button, done as it does it.
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(target);
            ASSERT_NE(accessible, nullptr);
            QAccessibleActionInterface* actions = accessible->actionInterface();
            ASSERT_NE(actions, nullptr);
            ASSERT_FALSE(actions->actionNames().isEmpty());
            // Takes the first action the button offers and not a fixed name, as the test is about
            // what is offered.
            actions->doAction(actions->actionNames().first());
            break;
        }
        }
        EXPECT_EQ(hosted.controller->selectedTab(), SettingsTab::directPaste);
        EXPECT_EQ(model->settingsTab(), SettingsTab::directPaste);
        EXPECT_EQ(hosted.window->windowTitle(), "Direct Paste");
        // Direct Paste is 290 high, and the toolbar comes on top of that. Reduced motion lets the
        // size be checked at once.
        EXPECT_EQ(hosted.window->size(), QSize(600, SettingsTabController::toolbarHeight + 290));
        // One tab looks chosen: no other is checked or ringed.
        for (const SettingsTab tab : SettingsTabs::allCases) {
            const SettingsToolbarButton* button = hosted.controller->toolbarButton(tab);
            // Compared for each tab, so this fails both when the chosen tab shows nothing and when
            // another still looks chosen.
            EXPECT_EQ(button->isChecked() || button->showsFocusRing(), tab == SettingsTab::directPaste)
                << SettingsTabs::label(tab).toStdString();
        }
    }
}

// Assistive technologies see the toolbar as a list of page tabs, the shown tab's selected.
TEST_F(SettingsWindowTest, TheToolbarButtonsArePageTabsTheShownOneSelected)
{
    Hosted hosted = hostActive(SettingsTab::general);
    // The list is the widget the buttons sit in, reached as the parent of one of them.
    QAccessibleInterface* list =
        QAccessible::queryAccessibleInterface(hosted.controller->toolbarButton(SettingsTab::general)->parentWidget());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::PageTabList);
    // The second round shows that the selected state moves with the choice and does not stay on
    // the first tab.
    for (const SettingsTab shown : {SettingsTab::general, SettingsTab::privacy}) {
        hosted.controller->select(shown);
        for (const SettingsTab tab : SettingsTabs::allCases) {
            QAccessibleInterface* button = QAccessible::queryAccessibleInterface(hosted.controller->toolbarButton(tab));
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->role(), QAccessible::PageTab);
            EXPECT_EQ(button->text(QAccessible::Name), SettingsTabs::label(tab));
            EXPECT_EQ(button->state().selected, tab == shown) << SettingsTabs::label(tab).toStdString();
            EXPECT_FALSE(button->state().checkable) << "a tab is not a check box";
        }
    }
}

TEST_F(SettingsWindowTest, AClickOnAnotherTabLeavesNoFocusRingOnTheTabThatHadTheKeyboard)
{
    Hosted hosted = hostActive(SettingsTab::history);
    ASSERT_TRUE(hosted.window->isActiveWindow());
    SettingsToolbarButton* general = hosted.controller->toolbarButton(SettingsTab::general);
    SettingsToolbarButton* history = hosted.controller->toolbarButton(SettingsTab::history);
    // Lists the tabs that are checked or ringed, in toolbar order. A ring left behind on another
    // tab appears as a second entry, which the comparisons below would catch.
    const auto looksChosen = [&] {
        QList<SettingsTab> tabs;
        for (const SettingsTab tab : SettingsTabs::allCases)
            if (hosted.controller->toolbarButton(tab)->isChecked() || hosted.controller->toolbarButton(tab)->showsFocusRing())
                tabs.append(tab);
        return tabs;
    };
    // The window opens without a ring, wherever the focus rests.
    history->setFocus(Qt::ActiveWindowFocusReason);
    // The focus came from the window's activation and not from a key, so no ring is drawn and only
    // the checked tab is listed.
    EXPECT_EQ(looksChosen(), QList<SettingsTab>{SettingsTab::history});

    // The keyboard moves to General (and chooses it), with the ring.
    QTest::keyClick(history, Qt::Key_Left);
    // General lies directly left of History. The arrow key moves focus and choice together, so one
    // tab has both.
    ASSERT_TRUE(general->showsFocusRing());
    EXPECT_EQ(looksChosen(), QList<SettingsTab>{SettingsTab::general});

    // A click on History: General keeps neither the focus nor its ring.
    QTest::mouseClick(history, Qt::LeftButton);
    EXPECT_TRUE(history->isChecked());
    EXPECT_FALSE(general->hasFocus());
    EXPECT_FALSE(general->showsFocusRing());
    // The clicked button is checked but has no ring, since a ring belongs to keyboard use.
    EXPECT_FALSE(history->showsFocusRing()) << "a click shows no ring";
    EXPECT_EQ(looksChosen(), QList<SettingsTab>{SettingsTab::history});

    // The keyboard goes on from the chosen tab, with its ring.
    QTest::keyClick(history, Qt::Key_Right);
    // Right from History leads to Privacy, which shows that the keys start from the clicked tab
    // and not from General, where they were used last.
    EXPECT_TRUE(hosted.controller->toolbarButton(SettingsTab::privacy)->showsFocusRing());
    EXPECT_EQ(looksChosen(), QList<SettingsTab>{SettingsTab::privacy});
}

TEST_F(SettingsWindowTest, EachTabsViewIsMadeOnceWhenItIsFirstShown)
{
    // The makers hold a reference to this map, so it is declared before the controller that keeps
    // them and outlives it.
    QMap<SettingsTab, int> made;
    SettingsPages pages;
    for (const SettingsTab tab : SettingsTabs::allCases)
        pages.set(tab, [&made, tab](AppModel&) {
            // Counts how often a tab's view is built; a second build would throw away whatever
            // state the first view held.
            ++made[tab];
            return formOfRows(2);
        });
    Hosted hosted = host(std::move(pages));
    // Making the controller builds no view yet, not even one for the model's current tab.
    EXPECT_TRUE(made.isEmpty());
    hosted.controller->select(SettingsTab::history);
    hosted.controller->select(SettingsTab::general);
    hosted.controller->select(SettingsTab::history);
    // History was selected twice but built once, so its view is kept while another tab is shown.
    // Privacy was never selected and has no view at all.
    EXPECT_EQ(made.value(SettingsTab::history), 1);
    EXPECT_EQ(made.value(SettingsTab::general), 1);
    EXPECT_FALSE(made.contains(SettingsTab::privacy));
    EXPECT_EQ(hosted.controller->pane(SettingsTab::history)->tab(), SettingsTab::history);

    // A tab without a maker shows an empty form.
    Hosted bare = host();
    bare.controller->select(SettingsTab::privacy);
    EXPECT_NE(qobject_cast<SettingsForm*>(bare.controller->pane(SettingsTab::privacy)->view()), nullptr);
}

TEST_F(SettingsWindowTest, WhereTheWindowGoesForATab)
{
    const QRect screen(0, 0, 1280, 800);
    // The frame adds 2 pixels to the width and 24 + 1 = 25 to the height, which is where the 602
    // and the 25s in the cases come from.
    const QMargins frame(1, 24, 1, 1);
    // The current rectangle includes the frame, while the expected size is that of the client area
    // without it.
    struct Case {
        const char* name;
        SettingsTab tab;
        QRect current; // frame rectangle
        QRect available;
        bool keepPosition;
        QSize client;
        QPoint topLeft;
        bool scrolls;
    };
    const int toolbar = SettingsTabController::toolbarHeight;
    // The first window stays at y 10 because it still ends above 800 at its new height. The
    // Privacy window would end below, so its top moves to 800 less the full frame height. With 740
    // pixels available the client gets 740 - 25 = 715 and scrolls. If the area begins at y 30 with
    // 738 pixels, the client gets 713 and the frame's top is 30, not 0. When the position is kept,
    // y stays 300 and only the height gives way.
    const Case cases[] = {
        {"grows downwards from where it is", SettingsTab::history, {100, 10, 602, 385}, screen, false,
         {600, toolbar + 700}, {100, 10}, false},
        {"shrinks upwards to its top", SettingsTab::directPaste, {100, 40, 602, 779}, screen, false,
         {600, toolbar + 290}, {100, 40}, false},
        {"moves up only as far as its bottom needs", SettingsTab::privacy, {100, 200, 602, 385}, screen, false,
         {600, toolbar + 660}, {100, 800 - (toolbar + 660 + 25)}, false},
        {"a 768-pixel screen with a panel: stops at the available height and scrolls", SettingsTab::history,
         {100, 200, 602, 385}, {0, 0, 1366, 740}, false, {600, 740 - 25}, {100, 0}, true},
        {"an available area that does not start at the top", SettingsTab::history, {100, 300, 602, 385},
         {0, 30, 1366, 738}, false, {600, 738 - 25}, {100, 30}, true},
        {"keeping the position only clamps the height", SettingsTab::history, {100, 300, 602, 385},
         {0, 0, 1366, 740}, true, {600, 740 - 25}, {100, 300}, true},
    };
    for (const Case& c : cases) {
        // The calculation is static and takes all it needs as arguments, so screens and frames can
        // be tried that the offscreen platform does not have.
        const SettingsTabController::WindowFit fit =
            SettingsTabController::fit(c.tab, c.current, frame, c.available, c.keepPosition);
        EXPECT_EQ(fit.clientSize, c.client) << c.name;
        EXPECT_EQ(fit.frameTopLeft, c.topLeft) << c.name;
        EXPECT_EQ(fit.scrolls, c.scrolls) << c.name;
    }
}

TEST_F(SettingsWindowTest, SwitchingTabsResizesTheWindowKeepingItsTopLeftCorner)
{
    Hosted hosted = host();
    // Starts from the shortest tab, so the switch to General has to make the window grow.
    hosted.controller->select(SettingsTab::directPaste);
    const int toolbar = SettingsTabController::toolbarHeight;
    EXPECT_EQ(hosted.window->size(), QSize(600, toolbar + 290));
    // Near the top of the screen there is room for the taller tab, so nothing but a mistake could
    // move the corner.
    hosted.window->move(available().topLeft() + QPoint(40, 10));
    hosted.window->show();
    const QPoint corner = hosted.window->frameGeometry().topLeft();

    hosted.controller->select(SettingsTab::general);
    EXPECT_EQ(hosted.window->size(), QSize(600, toolbar + 360));
    EXPECT_EQ(hosted.window->frameGeometry().topLeft(), corner);
    // Equal minimum and maximum sizes fix the window's size, so the controller has to set both
    // anew on each switch.
    EXPECT_EQ(hosted.window->minimumSize(), hosted.window->maximumSize()) << "the user does not resize it";

    // The pane has the whole height of its tab and does not scroll.
    SettingsPane* pane = hosted.controller->pane(SettingsTab::general);
    // Lets the layout pass the new size down to the pane before it is measured.
    QCoreApplication::processEvents();
    EXPECT_EQ(pane->height(), 360);
    EXPECT_EQ(pane->width(), 600);
    EXPECT_FALSE(pane->scrolls());
}

TEST_F(SettingsWindowTest, ATabTallerThanTheScreenScrollsToItsLastRowInsteadOfBeingCutOff)
{
    // The history tab (700 pixels), the toolbar and a title bar do not fit the 768-pixel screen.
    SettingsPages pages;
    // The form is made as high as the History tab, 700 pixels, so that its last row reaches the
    // very end of the page.
    pages.set(SettingsTab::history, [](AppModel&) { return formOfRows(10, 700); });
    Hosted hosted = host(std::move(pages));
    // At y 150 the window could not hold the tab's height, so it also has to move up.
    hosted.window->move(available().topLeft() + QPoint(20, 150));
    hosted.controller->select(SettingsTab::history);
    hosted.window->show();
    QCoreApplication::processEvents();

    // Offscreen windows report no frame, so the room the controller keeps for one has to be added
    // by hand in the sums below.
    const QMargins frame = SettingsTabController::assumedFrame;
    const QRect area = available();
    // The whole window, frame included, is inside the available area.
    EXPECT_LE(hosted.window->height() + frame.top() + frame.bottom(), area.height());
    // The top is checked as well as the bottom: moving up to make room must not push the title bar
    // off the screen.
    EXPECT_GE(hosted.window->frameGeometry().top(), area.top());
    // QRect::bottom() is the last row of pixels inside, 767 for a top of 0 and a height of 768, so
    // the edge is one further down.
    EXPECT_LE(hosted.window->frameGeometry().top() + hosted.window->height() + frame.top() + frame.bottom(),
              area.bottom() + 1);

    SettingsPane* pane = hosted.controller->pane(SettingsTab::history);
    // Makes sure that any scrolling is due to the small screen and not to a form higher than its
    // tab.
    ASSERT_LE(pane->view()->sizeHint().height(), 700) << "the form itself fits its tab's height";
    EXPECT_LT(pane->height(), 700);
    ASSERT_TRUE(pane->scrolls());
    // Scrolled to the end, the last row lies wholly inside the pane's visible area.
    pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    const auto rows = pane->view()->findChildren<FormRow*>();
    FormRow* last = nullptr;
    for (FormRow* row : rows)
        if (row->title() == "last row")
            last = row;
    ASSERT_NE(last, nullptr);
    // The row's own position is relative to its parent, so it is mapped to the viewport to find
    // where it lies after scrolling.
    const QRect inViewport(last->mapTo(pane->viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(pane->viewport()->rect().contains(inViewport))
        << "row at " << inViewport.y() << "+" << inViewport.height() << " in " << pane->viewport()->height();

    // Back to a short tab, the window is short again and nothing scrolls.
    hosted.controller->select(SettingsTab::directPaste);
    // The limit set by the screen must not stick: a tab that fits gets its full height back.
    EXPECT_EQ(hosted.window->height(), SettingsTabController::toolbarHeight + 290);
    EXPECT_FALSE(hosted.controller->pane(SettingsTab::directPaste)->scrolls());
}

TEST_F(SettingsWindowTest, TheResizeIsAnimatedOnlyOnScreenWithoutReduceMotion)
{
    // The arguments are whether the window is on screen and whether motion is reduced. Only a
    // visible window with motion allowed is animated.
    EXPECT_TRUE(SettingsTabController::animatesResize(true, false));
    EXPECT_FALSE(SettingsTabController::animatesResize(true, true));
    EXPECT_FALSE(SettingsTabController::animatesResize(false, false));

    // SetUp reduced the motion for all tests; here it has to be allowed, or nothing would be
    // animated.
    display.setReduceMotion(false);
    Hosted hosted = host();
    // Not yet on screen: at once.
    hosted.controller->select(SettingsTab::directPaste);
    EXPECT_EQ(hosted.window->height(), SettingsTabController::toolbarHeight + 290);
    hosted.window->show();
    hosted.controller->select(SettingsTab::general);
    // On screen the new size is reached over time, so right after selecting the resize must still
    // be under way.
    EXPECT_TRUE(hosted.controller->isResizing());
    // The 10000 milliseconds are only an upper limit. qWaitFor runs the event loop, which the
    // animation needs to advance, and returns as soon as the resize is over.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !hosted.controller->isResizing(); }, 10000));
    EXPECT_EQ(hosted.window->size(), QSize(600, SettingsTabController::toolbarHeight + 360));
}

TEST_F(SettingsWindowTest, TheProgramsSettingsWindowOpensOnTheModelsTabAndReopensOnTheLastOne)
{
    // Set before the window is opened, as the controller takes its first tab from the model.
    model->setSettingsTab(SettingsTab::history);
    model->windows().showSettings();
    QWidget* window = model->windows().settingsWindow();
    ASSERT_NE(window, nullptr);
    auto* controller = qobject_cast<SettingsTabController*>(model->windows().settingsContent());
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->selectedTab(), SettingsTab::history);
    // 700, the toolbar and a title bar do not fit this screen: the window stops at its available height,
    // centred, nothing of it outside.
    const QRect area = available();
    // The window's height does not count the title bar, so the room assumed for it is taken off
    // the available height.
    EXPECT_EQ(window->height(), area.height() - SettingsTabController::assumedFrame.top());
    EXPECT_EQ(window->width(), 600);
    // 300 is half the width of 600. One pixel of tolerance allows for the rounding of the centre.
    EXPECT_NEAR(window->x(), area.center().x() - 300, 1);
    EXPECT_GE(window->y(), area.top());

    // The controller is used again after this, so closing must only hide the window and keep its
    // content.
    window->close();
    model->windows().showSettings(SettingsTab::directPaste);
    EXPECT_EQ(controller->selectedTab(), SettingsTab::directPaste);
    EXPECT_EQ(window->size(), QSize(600, SettingsTabController::toolbarHeight + 290));
    window->close();
    // Called without a tab, it stays with the last one shown, Direct Paste, and does not return to
    // History.
    model->windows().showSettings();
    EXPECT_EQ(controller->selectedTab(), SettingsTab::directPaste);
}

// Form pieces

TEST_F(SettingsWindowTest, ASwitchReportsOnlyTheUsersFlips)
{
    SwitchRow row(QStringLiteral("Monitor clipboard"), QStringLiteral("Keeps what you copy."));
    QSignalSpy flips(&row, &SwitchRow::flipped);
    // Setting the switch from code is silent. If it reported a flip, merely showing a stored value
    // would look like the user's doing.
    row.setOn(true);
    EXPECT_TRUE(row.isOn());
    EXPECT_EQ(flips.count(), 0);

    row.show();
    QTest::mouseClick(row.toggle(), Qt::LeftButton);
    // Must hold before the recorded signal is read, as at(0) needs an entry.
    ASSERT_EQ(flips.count(), 1);
    // The signal carries the new state: the switch was on, so the first flip reports false and the
    // next one, by the space bar, true.
    EXPECT_FALSE(flips.at(0).at(0).toBool());
    EXPECT_FALSE(row.isOn());

    row.toggle()->setFocus();
    QTest::keyClick(row.toggle(), Qt::Key_Space);
    ASSERT_EQ(flips.count(), 2);
    EXPECT_TRUE(flips.at(1).at(0).toBool());
    // The switch itself has no text, so it is named after its row for screen readers.
    EXPECT_EQ(row.toggle()->accessibleName(), "Monitor clipboard");
    EXPECT_EQ(row.subtitle(), "Keeps what you copy.");
}

TEST_F(SettingsWindowTest, ASegmentedControlReportsTheUsersChoiceByClickAndArrowKeys)
{
    SegmentedRow row(QStringLiteral("Appearance"), {"System", "Light", "Dark"});
    SegmentedControl* control = row.control();
    QSignalSpy chosen(control, &SegmentedControl::activated);
    // As with the switch, a choice set from code sends no signal.
    control->setCurrentIndex(0);
    EXPECT_EQ(chosen.count(), 0);
    ASSERT_EQ(control->count(), 3);
    EXPECT_EQ(control->title(2), "Dark");
    QAccessibleInterface* segment = QAccessible::queryAccessibleInterface(control->segment(1));
    ASSERT_NE(segment, nullptr);
    EXPECT_EQ(segment->text(QAccessible::Name), "Light");

    row.show();
    QTest::mouseClick(control->segment(2), Qt::LeftButton);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toInt(), 2);
    EXPECT_EQ(control->currentIndex(), 2);

    control->setFocus();
    // From segment 2 the first Left goes to 1, the next to 0, and the third has nowhere to go, as
    // the choice does not wrap round to the end.
    QTest::keyClick(control, Qt::Key_Left);
    EXPECT_EQ(control->currentIndex(), 1);
    QTest::keyClick(control, Qt::Key_Left);
    QTest::keyClick(control, Qt::Key_Left); // already the first
    EXPECT_EQ(control->currentIndex(), 0);
    // One click and two effective key presses make three; the key press at the first segment
    // reports nothing.
    EXPECT_EQ(chosen.count(), 3);
    // Segments are equally wide.
    EXPECT_EQ(control->segment(0)->width(), control->segment(2)->width());
}

// Assistive technologies see a group of radio buttons named as the control, the chosen one checked. Tab
// reaches the chosen segment only, and the arrow keys move the choice and the keyboard with it, so that
// the segment chosen is the one a screen reader speaks.
TEST_F(SettingsWindowTest, ASegmentedControlIsAGroupOfRadioButtonsWhoseChoiceHasTheKeyboard)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // A switch on each side of the row gives Tab a place to come from and a place to go to.
    auto* before = new Switch;
    auto* row = new SegmentedRow(QStringLiteral("Appearance"), {"System", "Light", "Dark"});
    auto* after = new Switch;
    layout->addWidget(before);
    layout->addWidget(row);
    layout->addWidget(after);
    SegmentedControl* control = row->control();
    control->setCurrentIndex(0);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(control);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    EXPECT_EQ(group->text(QAccessible::Name), "Appearance");
    // Returns the names of the checked segments and checks each segment's role on the way. Two
    // names, or none, would mean that the choice is not exclusive.
    const auto checked = [&] {
        QStringList names;
        for (int i = 0; i < control->count(); ++i) {
            QAccessibleInterface* segment = QAccessible::queryAccessibleInterface(control->segment(i));
            EXPECT_EQ(segment->role(), QAccessible::RadioButton);
            EXPECT_TRUE(segment->state().checkable);
            if (segment->state().checked)
                names << segment->text(QAccessible::Name);
        }
        return names;
    };
    EXPECT_EQ(checked(), QStringList{"System"});

    before->setFocus(Qt::TabFocusReason);
    QTest::keyClick(before, Qt::Key_Tab);
    // The focus lands on the chosen segment and not on the control around it, so the following
    // keys are sent to whatever widget has the focus.
    EXPECT_EQ(QApplication::focusWidget(), control->segment(0));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(control->currentIndex(), 1);
    // The focus moves with the choice; if it stayed behind, a screen reader would go on speaking
    // of the old segment.
    EXPECT_EQ(QApplication::focusWidget(), control->segment(1));
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(control->segment(1))->state().focused);
    EXPECT_EQ(checked(), QStringList{"Light"});
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // Segment 2 comes after the focused one, yet a single Tab skips it, because only the chosen
    // segment is a stop.
    EXPECT_EQ(QApplication::focusWidget(), after) << "Tab leaves the control";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    // Going backwards also enters at the chosen segment and not at the last one.
    EXPECT_EQ(QApplication::focusWidget(), control->segment(1));

    // A choice made elsewhere takes the keyboard along while the control has it.
    control->setCurrentIndex(2);
    // The old segment is no longer a Tab stop, so the focus must not stay on it.
    EXPECT_EQ(QApplication::focusWidget(), control->segment(2));
    EXPECT_EQ(checked(), QStringList{"Dark"});
}

TEST_F(SettingsWindowTest, AFootnoteOfSeveralSentencesWrapsAndIsNeverCutOff)
{
    const QString text = QStringLiteral(
        "Corvane never reads other apps' content or records your keystrokes. If access shows as granted but "
        "pasting doesn't work, remove Corvane from the Accessibility list with −, then add it again. This can "
        "happen after installing a new build.");
    auto* form = new SettingsForm;
    auto* footnote = new Footnote(text);
    form->addSection(QString(), footnote)->addRow(new FormRow(QStringLiteral("Row")));
    SettingsPane pane(SettingsTab::directPaste, *model, form);
    // The width of the settings window and the height of the Direct Paste tab, so the text wraps
    // as it would there.
    pane.resize(600, 290);
    pane.show();
    QCoreApplication::processEvents();
    const int oneLine = QFontMetrics(footnote->font()).height();
    // heightForWidth gives the height the wrapped text needs at its actual width; anything less
    // would cut off the last line.
    EXPECT_GE(footnote->height(), footnote->heightForWidth(footnote->width()));
    // At least two lines high, so the check above was not met by a text on a single line.
    EXPECT_GE(footnote->height(), 2 * oneLine) << "wraps";
    EXPECT_LE(footnote->width(), 600);
    EXPECT_EQ(footnote->font(), Drawing::systemFont(11.5));
}

TEST_F(SettingsWindowTest, ASectionSeparatesOnlyItsVisibleRowsAndDropsDeletedOnes)
{
    FormSection section(QStringLiteral("Header"), new Footnote(QStringLiteral("Footer")));
    auto* a = new FormRow(QStringLiteral("A"));
    auto* b = new FormRow(QStringLiteral("B"));
    auto* c = new FormRow(QStringLiteral("C"));
    // C is added before B, and inserting B at index 1 puts it between the two, so the order is A,
    // B, C.
    section.addRow(a);
    section.addRow(c);
    section.insertRow(1, b);
    EXPECT_EQ(section.rowCount(), 3);
    EXPECT_EQ(section.row(1), b);
    section.show();
    QCoreApplication::processEvents();
    // Taken while all three rows are visible, to compare with the height once B is hidden.
    const int withB = section.box()->sizeHint().height();
    b->hide();
    QCoreApplication::processEvents();
    EXPECT_LT(section.box()->sizeHint().height(), withB);
    // The row is deleted directly, without telling the section, which must notice by itself or
    // keep a dangling pointer. The hidden B still counts as a row, so two remain.
    delete c;
    EXPECT_EQ(section.rowCount(), 2);
    EXPECT_EQ(section.header(), "Header");
    section.setHeader(QString());
    EXPECT_TRUE(section.header().isEmpty());
}

} // namespace

namespace {

TEST_F(SettingsWindowTest, TheGeneralAndDirectPasteTabsFitTheirHeightsWithoutScrolling)
{
    // The content is used alone, without the coordinator's window, and is freed by this pointer at
    // the end of the test.
    std::unique_ptr<SettingsContent> content(ProgramViews().makeSettingsContent(*model));
    auto* controller = static_cast<SettingsTabController*>(content.get());
    for (const SettingsTab tab : {SettingsTab::general, SettingsTab::directPaste}) {
        controller->select(tab);
        // Given by hand exactly the size a large enough screen would allow, so scrolling here can
        // only mean that the form needs more than its tab's height.
        controller->resize(600, SettingsTabController::toolbarHeight + SettingsTabs::contentHeight(tab));
        controller->show();
        QCoreApplication::processEvents();
        SettingsPane* pane = controller->pane(tab);
        QWidget* form = pane->view();
        // The pane gets all the height below the toolbar, so the toolbar takes up no more than
        // toolbarHeight.
        EXPECT_EQ(pane->height(), SettingsTabs::contentHeight(tab));
        // On failure the message gives the form's height, its hint and its need at 600 pixels,
        // which tells how much the tab's height falls short.
        EXPECT_FALSE(pane->scrolls()) << SettingsTabs::label(tab).toStdString() << ": form " << form->height()
                                      << ", hint " << form->sizeHint().height() << ", for 600 "
                                      << form->heightForWidth(600) << ", in " << pane->viewport()->height();
    }
}

} // namespace

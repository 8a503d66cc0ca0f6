// The history panel's views on the offscreen platform, over a model on test doubles with a history of
// realistic items: what the panel shows for the coordinator's state, what its controls and rows do,
// the sliding highlight, the key caps, the row menu, accessibility, and the preview pane by kind.
#include "ButtonStyles.h"
#include "Components.h"
#include "Dates.h"
#include "FakeDisplaySettings.h"
#include "HUDView.h"
#include "HistoryPanel.h"
#include "PanelView.h"
#include "PanelViewsSupport.h"
#include "PreviewPane.h"
#include "ResultListView.h"
#include "StandardColors.h"
#include "TextTestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Flattens a menu into strings that a test can compare in one go. The text is cut at the first
// tab, so "Delete\tDel" becomes "Delete", and a separator becomes "-" but keeps its place.
// Positions in the result therefore match positions in menu->actions().
QStringList actionTitles(const QMenu* menu)
{
    QStringList titles;
    for (const QAction* action : menu->actions())
        titles.append(action->isSeparator() ? QStringLiteral("-") : action->text().section(u'\t', 0, 0));
    return titles;
}

// Fixture shared by the tests: a test calls make() first, fills the world, then calls show().
// Until make() has run, world is null and panel() must not be called; until show() has run, view
// is null and list() must not be called. After changing the model or the coordinator, call
// settle() before reading what the view shows.
class PanelViewsTest : public ::testing::Test {
protected:
    // Lives in the fixture itself, because DisplaySettings holds a plain pointer to it from SetUp
    // to TearDown.
    platform::FakeDisplaySettings display;
    std::unique_ptr<PanelWorld> world;
    std::unique_ptr<PanelView> view;

    void SetUp() override
    {
        platform::DisplaySettings::setShared(&display);
        // With reduced motion the highlight jumps to its row, so tests can compare its rectangle
        // right after settle(). The test of the slide turns this off for itself.
        display.setReduceMotion(true);
        // Texts such as grouped digits depend on the default locale, so it is fixed here and put
        // back to the C locale in TearDown. Without it, results would vary with the machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override
    {
        // A test that stops at a failed ASSERT can leave the row menu open. It is closed while the
        // view it came from still exists.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        // The view is built on the world's coordinator and model, so it has to go before the world
        // does.
        view.reset();
        world.reset();
        // The fixture's display dies with the test, so the shared pointer must be cleared before
        // that.
        platform::DisplaySettings::setShared(nullptr);
        QLocale::setDefault(QLocale::c());
    }

    // Replaces the world, so call it before show(): a view that is already up would still belong
    // to the old one. The options count from the moment the world is built, as with storageFails.
    PanelWorld& make(PanelWorld::Options options = {})
    {
        world = std::make_unique<PanelWorld>(options);
        return *world;
    }
    PanelView& show()
    {
        // Builds the view directly on the world's coordinator rather than through the
        // coordinator's own window, so the panel itself need not be opened.
        view = std::make_unique<PanelView>(world->panel(), *world->model);
        view->resize(720, 460);
        view->show();
        settle();
        return *view;
    }
    // Lets the view show what changed.
    static void settle() { QCoreApplication::processEvents(); }

    PanelCoordinator& panel() { return world->panel(); }
    ResultListView& list() { return *view->list(); }

    // The flat rows of the list that are items, as titles of their summaries.
    QStringList listedTitles()
    {
        QStringList titles;
        // Flat rows count section headers as well as items, and itemOfRow() gives null for a
        // header. That null is how this method and headers() divide the same rows between them.
        for (int row = 0; row < list().listModel().rowCount(); ++row)
            if (const ClipItem* item = list().itemOfRow(row))
                titles.append(item->summary.title);
        return titles;
    }
    QStringList headers()
    {
        QStringList titles;
        for (int row = 0; row < list().listModel().rowCount(); ++row)
            if (!list().itemOfRow(row))
                titles.append(list().listModel().headerTitle(row));
        return titles;
    }
    // The result is in the viewport's coordinates, so mouse events must be sent to
    // list().viewport(), not to the list. The item has to be listed, since flatRowOf() gives -1
    // for one that is not.
    QPoint centreOf(const QUuid& id)
    {
        return list().visualRect(list().listModel().index(list().listModel().flatRowOf(id))).center();
    }
};

} // namespace

TEST_F(PanelViewsTest, AHistoryShowsDaySectionsTheFirstRowSelectedAndItsPreview)
{
    make();
    const PanelWorld::Realistic items = world->fillRealistic();
    show();

    EXPECT_TRUE(view->isShowingList());
    EXPECT_EQ(view->emptyState(), nullptr);
    // Asserted rather than expected, because the next lines index into the list. Three headers and
    // nine items make twelve flat rows.
    ASSERT_EQ(headers().size(), 3);
    EXPECT_EQ(headers()[0], "Today");
    EXPECT_EQ(headers()[1], "Yesterday");
    EXPECT_EQ(listedTitles().size(), 9);
    // Nothing chosen yet: the first result is the selected one, highlighted and previewed.
    EXPECT_EQ(list().selectedID(), items.note);
    // The highlight can be compared at once only because SetUp turned reduced motion on.
    EXPECT_EQ(list().highlightRect(), QRectF(list().entryRect(list().listModel().flatRowOf(items.note))));
    ASSERT_TRUE(view->preview()->item());
    EXPECT_EQ(view->preview()->item()->id, items.note);
    EXPECT_EQ(view->preview()->content(), PreviewPane::Content::text);

    EXPECT_EQ(view->scopeTitle(), "All Items");
    EXPECT_EQ(view->scopeSymbol(), "tray.full");
    EXPECT_EQ(view->scopeButton()->accessibleName(), "Show: All Items");
    EXPECT_TRUE(view->banners().isEmpty());
    EXPECT_EQ(view->statusIndicator()->status().text, "9 items");
    EXPECT_EQ(view->statusIndicator()->dotColour(), StandardColors::green.current());
    EXPECT_EQ(view->primaryButton()->text(), "Copy to Clipboard");
    EXPECT_TRUE(view->primaryButton()->isEnabled());
    EXPECT_TRUE(view->actionsButton()->isEnabled());
    EXPECT_EQ(view->searchField()->placeholderText(), "Search clipboard history");
}

TEST_F(PanelViewsTest, TypingNarrowsTheListAndMovesTheSelectionToTheNewFirstResult)
{
    make();
    const PanelWorld::Realistic items = world->fillRealistic();
    show();
    // Starts from a row other than the first, so that the move to a new first result can be told
    // from a selection that simply stayed put.
    panel().setSelectionID(items.photo);
    settle();
    ASSERT_EQ(list().selectedID(), items.photo);

    QTest::keyClicks(view->searchField(), "greet");
    settle();
    EXPECT_EQ(panel().query(), "greet");
    // The coordinator holds only an explicit choice, and typing clears it. The list then falls
    // back to its first result, which is why selectedID() below names an item while this is empty.
    EXPECT_EQ(panel().selectionID(), std::nullopt);
    // With a query the day sections give way to a single one.
    EXPECT_EQ(headers(), QStringList{"Results"});
    ASSERT_EQ(listedTitles().size(), 1);
    EXPECT_EQ(list().selectedID(), items.code);
    EXPECT_EQ(view->preview()->item()->id, items.code);
    EXPECT_TRUE(view->preview()->isCode());

    // Nothing matches: the empty state, with the query between quotation marks, and no actions.
    QTest::keyClicks(view->searchField(), "zzz");
    settle();
    ASSERT_NE(view->emptyState(), nullptr);
    EXPECT_EQ(view->emptyState()->titleLabel()->text(), "No matches");
    // The second keyClicks() appends to what the field already holds, so the query is "greet" plus
    // "zzz".
    EXPECT_EQ(view->emptyState()->messageLabel()->text(), "Nothing in your history matches \u201cgreetzzz\u201d.");
    EXPECT_FALSE(view->primaryButton()->isEnabled());
    EXPECT_FALSE(view->actionsButton()->isEnabled());
    EXPECT_FALSE(view->preview()->item());

    // The coordinator's query is shown in the field when it changes elsewhere.
    panel().setQuery(QString());
    settle();
    // Setting the query on the coordinator travels back to the field, the reverse of the typing
    // above. With the query empty the list returns.
    EXPECT_EQ(view->searchField()->text(), "");
    EXPECT_TRUE(view->isShowingList());
}

TEST_F(PanelViewsTest, EmptyStatesFollowMonitoringAndScope)
{
    make({.monitoring = false});
    show();
    ASSERT_NE(view->emptyState(), nullptr);
    EXPECT_EQ(view->emptyState()->titleLabel()->text(), "Monitoring is off");
    EXPECT_EQ(view->statusIndicator()->status().text, "Monitoring off");
    EXPECT_EQ(view->statusIndicator()->dotColour(), Theme::tertiaryText.current());
    // The cast gives null if the empty state's actions widget is absent or is not a single button,
    // which the assertion catches before the click.
    auto* start = qobject_cast<StyledButton*>(view->emptyState()->actions());
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->text(), "Start Monitoring");
    start->click();
    settle();
    EXPECT_TRUE(world->model->monitoringEnabled());
    // The empty state is fetched again after the click instead of being kept in a variable, so the
    // test does not depend on the old widget surviving the refresh. Monitoring is on now but the
    // history is still empty, hence the new title.
    ASSERT_NE(view->emptyState(), nullptr);
    EXPECT_EQ(view->emptyState()->titleLabel()->text(), "Nothing copied yet");
    EXPECT_EQ(view->statusIndicator()->status().text, "0 items");

    // An empty scope other than the whole history has its own wording, even though the store holds
    // no items at all.
    panel().setScope(SearchScope::pinned());
    settle();
    EXPECT_EQ(view->emptyState()->titleLabel()->text(), "Nothing here yet");
    EXPECT_EQ(view->scopeTitle(), "Pinned");
    EXPECT_EQ(view->scopeSymbol(), "pin");

    // A collection scope whose collection is deleted keeps the folder and reads "All Items".
    const ClipCollection folder = world->store().createCollection("Travel");
    panel().setScope(SearchScope::collection(folder.id));
    settle();
    EXPECT_EQ(view->scopeTitle(), "Travel");
    world->store().deleteCollection(folder.id);
    settle();
    EXPECT_EQ(view->scopeTitle(), "All Items");
    EXPECT_EQ(view->scopeSymbol(), "folder");
}

TEST_F(PanelViewsTest, TheStatusShowsMonitoringOnlyWhileCaptureRuns)
{
    // The switch is on; capture stops and starts under it (an onboarding shown again leaves it stopped).
    make();
    world->fillRealistic();
    // No duration means a pause that lasts until resume() is called; a number is a duration in
    // seconds.
    world->model->privacy().pause(std::nullopt, QDateTime::currentDateTime());
    show();
    ASSERT_TRUE(world->model->monitoringEnabled());
    EXPECT_EQ(view->statusIndicator()->status().text, "Paused");
    EXPECT_EQ(view->banners().size(), 1);

    // Stopping the monitor leaves the pause in force, so this also checks which state wins:
    // stopped capture is reported ahead of a pause, and a pause ahead of the item count.
    world->model->monitor().stop();
    settle();
    EXPECT_EQ(view->statusIndicator()->status().text, "Monitoring off");
    EXPECT_EQ(view->statusIndicator()->dotColour(), Theme::tertiaryText.current());
    EXPECT_TRUE(view->banners().isEmpty()) << "no pause notice while nothing is captured";

    // The pause has to be lifted as well. With capture running and the pause still on, the status
    // would read "Paused", as it did at the start of the test.
    world->model->privacy().resume();
    world->model->monitor().start(false);
    settle();
    EXPECT_EQ(view->statusIndicator()->status().text, "9 items");
    EXPECT_EQ(view->statusIndicator()->dotColour(), StandardColors::green.current());
}

TEST_F(PanelViewsTest, ThePauseNoticeResumesAndGoesAwayWhenItsTimeIsUpAtTheNextTick)
{
    make();
    world->fillRealistic();
    show();
    world->model->privacy().pause(std::nullopt, QDateTime::currentDateTime());
    settle();
    ASSERT_EQ(view->banners().size(), 1);
    EXPECT_EQ(view->banners()[0]->text(), "Monitoring is paused until you resume it.");
    EXPECT_EQ(view->statusIndicator()->status().text, "Paused");
    EXPECT_EQ(view->statusIndicator()->dotColour(), StandardColors::orange.current());
    ASSERT_NE(view->banners()[0]->actionButton(), nullptr);
    view->banners()[0]->actionButton()->click();
    settle();
    // pausedUntil() is an optional; empty means that no pause is in force.
    EXPECT_FALSE(world->model->privacy().pausedUntil());
    EXPECT_TRUE(view->banners().isEmpty());
    EXPECT_EQ(view->statusIndicator()->status().text, "9 items");

    // A pause that runs out changes nothing observable: the timeline finds it over.
    world->model->privacy().pause(0.2, QDateTime::currentDateTime());
    settle();
    ASSERT_EQ(view->banners().size(), 1);
    EXPECT_TRUE(view->banners()[0]->text().startsWith("Monitoring is paused until "));
    // Checked before the timer is restarted below, because QTimer::start() with a number also
    // replaces the interval.
    EXPECT_EQ(view->timeline()->interval(), 30'000);
    EXPECT_TRUE(view->timeline()->isActive());
    // Shortens the tick from 30 seconds to 20 milliseconds. Ticks before the 0.2 second pause is
    // over leave the notice up, and the first one after it takes the notice away, so the test
    // waits a fraction of a second.
    view->timeline()->start(20);
    EXPECT_TRUE(runUntil([&] { return view->banners().isEmpty(); }));
    EXPECT_EQ(view->statusIndicator()->status().text, "9 items");
}

TEST_F(PanelViewsTest, AllThreeNoticesShowInTheirOrder)
{
    make({.storageFails = true});
    // A precondition: the world was built with failing storage, and without the warning there
    // would be only two notices to put in order.
    ASSERT_TRUE(world->model->storageWarning());
    // Pinned items filling most of a small history limit.
    world->model->setLimits({2'592'000, 10, 524'288'000});
    // Adds nine items. Once the loop below has pinned them, nine of the ten allowed by the limit
    // are pinned, which is near enough for isPinnedStorageNearLimit().
    world->fillRealistic();
    for (const ClipItem& item : world->store().items())
        world->store().setPinned(item.id, true);
    // A pause with an end, so its notice reads "until" a time instead of "until you resume it".
    world->model->privacy().pause(3600, QDateTime::currentDateTime());
    ASSERT_TRUE(world->store().isPinnedStorageNearLimit());
    show();
    const QList<Banner*> banners = view->banners();
    ASSERT_EQ(banners.size(), 3);
    EXPECT_EQ(banners[0]->text(), AppModel::openingWarning);
    // Only the pause notice has something to press; for the other two actionButton() is null, so
    // check it before use.
    EXPECT_EQ(banners[0]->actionButton(), nullptr);
    EXPECT_TRUE(banners[1]->text().startsWith("Monitoring is paused until "));
    EXPECT_EQ(banners[1]->actionButton()->text(), "Resume");
    EXPECT_EQ(banners[2]->text(), "Pinned items are close to your history limit. New copies may not be kept.");
    EXPECT_EQ(banners[2]->actionButton(), nullptr);
}

TEST_F(PanelViewsTest, AClickSelectsADoubleClickPastesAndTheButtonsActOnTheSelection)
{
    make();
    const PanelWorld::Realistic items = world->fillRealistic();
    show();
    QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, centreOf(items.link));
    settle();
    EXPECT_EQ(panel().selectionID(), items.link);
    EXPECT_EQ(view->preview()->content(), PreviewPane::Content::link);
    // A single click selects but must leave the pasteboard alone.
    EXPECT_TRUE(world->doubles.pasteboard->writes().isEmpty());

    // The first click of a double click selects, the second copies the row back.
    QTest::mouseDClick(list().viewport(), Qt::LeftButton, {}, centreOf(items.address));
    settle();
    EXPECT_EQ(panel().selectionID(), items.address);
    ASSERT_EQ(world->doubles.pasteboard->writes().size(), 1);
    // The first index picks the write, the second the entry within that write, which maps type
    // names to bytes.
    EXPECT_EQ(world->doubles.pasteboard->writes()[0][0].value("public.utf8-plain-text"),
              QByteArray("Ada Lovelace\n12 St James's Square\nLondon SW1Y 4LE"));

    // Clicks on a header select nothing.
    const QPoint header = list().visualRect(list().listModel().index(0)).center();
    QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, header);
    // Index 0 is a header because the list opens with a section title. The earlier selection has
    // to survive the click, not be cleared by it.
    settle();
    EXPECT_EQ(panel().selectionID(), items.address);

    // The primary button copies the selected item back.
    view->primaryButton()->click();
    settle();
    // One write from the double click and one from the button. The count also shows that the click
    // on the header wrote nothing.
    ASSERT_EQ(world->doubles.pasteboard->writes().size(), 2);
    EXPECT_EQ(world->doubles.pasteboard->writes()[1][0].value("public.utf8-plain-text"),
              QByteArray("Ada Lovelace\n12 St James's Square\nLondon SW1Y 4LE"));
}

TEST_F(PanelViewsTest, HoldingCommandAloneTurnsTheFirstNineRowsTimesIntoKeyCaps)
{
    make();
    world->fillMany(30);
    show();
    // Tall enough for ten rows.
    view->resize(720, 700);
    settle();
    // Rows 1 to 9 and row 10 of the results, across sections.
    const auto rowImage = [&](int resultIndex) {
        // grab() paints the viewport afresh, so each call pictures the current state and images
        // taken before and after a change can be compared.
        const QImage all = list().viewport()->grab().toImage();
        for (int row = 0; row < list().listModel().rowCount(); ++row)
            if (list().listModel().index(row).data(ResultListModel::ResultIndexRole) == resultIndex
                && list().itemOfRow(row))
                return all.copy(list().visualRect(list().listModel().index(row)));
        // A null image stands for a result that is not in the list; the assertions below turn that
        // into a failure.
        return QImage();
    };
    // Result indexes start at 0 and skip headers, so 0, 8 and 9 are the first, ninth and tenth
    // items. The ninth and tenth sit on either side of the limit for key caps.
    const QImage first = rowImage(0), ninth = rowImage(8), tenth = rowImage(9);
    ASSERT_FALSE(first.isNull());
    // Two null images compare equal, so without this check the tenth row's "unchanged" test would
    // pass even if there were no tenth row.
    ASSERT_FALSE(tenth.isNull());
    panel().setCommandHeld(true);
    settle();
    EXPECT_NE(rowImage(0), first);
    EXPECT_NE(rowImage(8), ninth);
    EXPECT_EQ(rowImage(9), tenth);
    panel().setCommandHeld(false);
    settle();
    EXPECT_EQ(rowImage(0), first);
}

TEST_F(PanelViewsTest, TheHighlightSlidesBetweenRowsOrJumpsWithReduceMotion)
{
    make();
    const PanelWorld::Realistic items = world->fillRealistic();
    show();
    const auto frameOf = [&](const QUuid& id) {
        return QRectF(list().entryRect(list().listModel().flatRowOf(id)));
    };
    panel().setSelectionID(items.photo);
    settle();
    // Reduced motion is still on here, so the highlight is at its new row with no animation to
    // wait for.
    EXPECT_FALSE(list().isAnimating());
    EXPECT_EQ(list().highlightRect(), frameOf(items.photo));

    display.setReduceMotion(false);
    panel().setSelectionID(items.link);
    settle();
    // settle() handles pending events but does not wait for the animation, which is why the
    // highlight can still be caught at its starting point.
    EXPECT_TRUE(list().isAnimating());
    EXPECT_EQ(list().highlightRect(), frameOf(items.photo)) << "the slide starts at the old row";
    EXPECT_TRUE(runUntil([&] { return !list().isAnimating(); }));
    EXPECT_EQ(list().highlightRect(), frameOf(items.link));
}

TEST_F(PanelViewsTest, ALongHistoryDrawsOnlyTheVisibleRowsAndScrollsTheSelectionIntoView)
{
    make();
    const QList<QUuid> ids = world->fillMany(2000);
    show();
    // Headers add to the 2000 items, so the row count is a lower bound and not an exact number.
    EXPECT_GE(list().listModel().rowCount(), 2000);
    // Paints immediately, so the count read next belongs to this paint.
    list().viewport()->repaint();
    EXPECT_GT(list().lastDrawnRowCount(), 0);
    // The division gives the rows that fit whole, and the 3 leaves room for rows cut at the edges
    // and for headers. With a 400 pixel viewport and 50 pixel rows, for instance, up to 11 rows
    // would pass, far from 2000.
    EXPECT_LE(list().lastDrawnRowCount(), list().viewport()->height() / ItemRowDelegate::rowHeight + 3);
    // No widget per row.
    EXPECT_LT(list().viewport()->findChildren<QWidget*>().size(), 5);

    // Selecting a row far down scrolls the least distance that shows it.
    panel().moveSelection(1500);
    settle();
    const QRect row = list().visualRect(list().listModel().index(list().listModel().flatRowOf(*list().selectedID())));
    EXPECT_TRUE(list().viewport()->rect().contains(row)) << row.y();
    // QRect::bottom() is the last pixel row inside the rectangle, so one more is the row's lower
    // edge. A row 50 pixels high at 350 has bottom() 399, and 400 is the edge of a 400 pixel
    // viewport. Sitting flush with the bottom is what proves the shortest scroll down.
    EXPECT_EQ(row.bottom() + 1, list().viewport()->height());
    const int scrolled = list().verticalScrollBar()->value();
    // The row above the one at the bottom edge is already visible, so this step must leave the
    // scroll bar where it is.
    panel().moveSelection(-1);
    settle();
    EXPECT_EQ(list().verticalScrollBar()->value(), scrolled) << "a row already in view does not scroll";
    Q_UNUSED(ids);
}

TEST_F(PanelViewsTest, TheRowMenuActsOnItsRowWithoutChangingTheSelection)
{
    make();
    const PanelWorld::Realistic items = world->fillRealistic();
    show();
    ASSERT_EQ(list().selectedID(), items.note);
    // The event carries the same point twice: in viewport coordinates to find the row, and in
    // screen coordinates to place the menu.
    QContextMenuEvent event(QContextMenuEvent::Mouse, centreOf(items.photo),
                            list().viewport()->mapToGlobal(centreOf(items.photo)));
    QApplication::sendEvent(list().viewport(), &event);
    // sendEvent() returns only when the event has been handled, so the menu can be picked up here
    // only if it is opened without a blocking loop of its own.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(actionTitles(menu), (QStringList{"Copy to Clipboard", "Copy as Plain Text", "-", "Pin", "Collections",
                                               "-", "Delete"}));
    // An image has no plain-text form.
    EXPECT_FALSE(menu->actions()[1]->isEnabled());
    EXPECT_EQ(list().selectedID(), items.note);
    // Separators count as actions, so index 3 is "Pin": two copy actions, a separator, then this
    // one.
    menu->actions()[3]->trigger();
    // trigger() runs the action but does not close the menu, as a real click would.
    menu->close();
    settle();
    EXPECT_TRUE(world->item(items.photo).isPinned);
    // Still no explicit choice: the note is selected only as the first result, and pinning another
    // row through its menu must not change that.
    EXPECT_EQ(panel().selectionID(), std::nullopt);
    EXPECT_EQ(list().selectedID(), items.note);
}

// The name pattern accepts 40 to 49 minutes, so a run that crosses a minute boundary still
// matches.
TEST_F(PanelViewsTest, RowsAreAccessibleButtonsWithTheirActions)
{
    make();
    const PanelWorld::Realistic items = world->fillRealistic();
    show();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&list());
    ASSERT_NE(accessible, nullptr);
    // Children correspond to flat rows, headers included, so the number from flatRowOf() can be
    // passed straight to child().
    EXPECT_EQ(accessible->childCount(), list().listModel().rowCount());
    QAccessibleInterface* header = accessible->child(0);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->role(), QAccessible::Heading);
    EXPECT_EQ(header->text(QAccessible::Name), "Today");

    const int flat = list().listModel().flatRowOf(items.link);
    QAccessibleInterface* row = accessible->child(flat);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->role(), QAccessible::Button);
    // Title, subtitle and the time since its last use (41 minutes when the list was filled), as one name.
    EXPECT_TRUE(QRegularExpression("^example\\.com/articles/clipboard-history, Firefox, 4\\dm$")
                    .match(row->text(QAccessible::Name))
                    .hasMatch())
        << row->text(QAccessible::Name).toStdString();
    // The link is the second result, so its description names the shortcut with that number. It
    // counts results, not flat rows.
    EXPECT_EQ(row->text(QAccessible::Description), "Command 2");
    EXPECT_FALSE(row->state().selected);
    EXPECT_TRUE(accessible->child(list().listModel().flatRowOf(items.note))->state().selected);
    ASSERT_NE(row->actionInterface(), nullptr);
    // The names are also the keys for doAction(), which the rest of the test uses to pin, paste
    // and delete.
    EXPECT_EQ(row->actionInterface()->actionNames(),
              (QStringList{QAccessibleActionInterface::pressAction(), "Paste as Plain Text", "Pin", "Delete"}));

    row->actionInterface()->doAction("Pin");
    settle();
    EXPECT_TRUE(world->item(items.link).isPinned);
    // Looked up again after the change instead of reusing the old interface, because a row's flat
    // position may differ once the list has been refreshed.
    row = accessible->child(list().listModel().flatRowOf(items.link));
    EXPECT_EQ(row->actionInterface()->actionNames()[2], "Unpin");
    EXPECT_TRUE(row->text(QAccessible::Name).startsWith("example.com/articles/clipboard-history, Firefox, Pinned, "))
        << row->text(QAccessible::Name).toStdString();
    row->actionInterface()->doAction("Paste as Plain Text");
    settle();
    ASSERT_EQ(world->doubles.pasteboard->writes().size(), 1);
    // The plain-text type must be the only one written, so that no richer form goes along with it.
    EXPECT_EQ(world->doubles.pasteboard->writes()[0][0].keys(), QStringList{"public.utf8-plain-text"});
    row = accessible->child(list().listModel().flatRowOf(items.link));
    row->actionInterface()->doAction("Delete");
    settle();
    EXPECT_EQ(list().listModel().flatRowOf(items.link), -1);
    EXPECT_EQ(world->store().items().size(), 8);
}

TEST_F(PanelViewsTest, ARowsTimeIsSeenFromTheModelsClock)
{
    make();
    const PanelWorld::Realistic items = world->fillRealistic();
    show();
    // A day after the link's last use by the model's clock, whatever the wall clock says.
    const QDateTime used = world->item(items.link).lastUsedAt.toLocalTime();
    // The lambda captures the time by value because the model keeps the clock beyond the end of
    // this test body; the world goes only in TearDown. Adding a calendar day in local time lands
    // on the next date at any hour, so the answer is "Yesterday" whenever the test runs.
    world->model->setClock([used] { return used.addDays(1); });
    QAccessibleInterface* row =
        QAccessible::queryAccessibleInterface(&list())->child(list().listModel().flatRowOf(items.link));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(QAccessible::Name), "example.com/articles/clipboard-history, Firefox, Yesterday");
}

// The preview pane

TEST_F(PanelViewsTest, ThePreviewShowsEachKindWithItsMetadata)
{
    make();
    const PanelWorld::Realistic items = world->fillRealistic();
    show();
    // One pane serves the whole test; selecting another item changes its content.
    PreviewPane& pane = *view->preview();

    panel().setSelectionID(items.photo);
    settle();
    ASSERT_EQ(pane.content(), PreviewPane::Content::image);
    // The picture shown is a reduced one, while the metadata below gives the recorded size of the
    // original: 1920 / 800 and 1080 / 450 are both 2.4, so the proportions are kept.
    EXPECT_EQ(pane.image().size(), QSize(800, 450));
    QList<PreviewPanePresenter::MetadataRow> rows = pane.metadataRows();
    // The rows are the source app, the kind with its details, and the time. A fourth row follows
    // only for an item that is pinned or in a collection, as with the report and the code below.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].value, "Image Viewer");
    EXPECT_EQ(rows[1].value, "1920 × 1080 · PNG image");
    EXPECT_TRUE(rows[2].value.startsWith("2 hours ago · ")) << rows[2].value.toStdString();

    panel().setSelectionID(items.link);
    settle();
    ASSERT_EQ(pane.content(), PreviewPane::Content::link);
    EXPECT_EQ(pane.hostText(), "example.com");
    EXPECT_EQ(pane.schemeText(), "HTTPS");
    EXPECT_EQ(pane.addressText(), "https://www.example.com/articles/clipboard-history/");
    ASSERT_FALSE(pane.openButton()->isHidden());
    pane.openButton()->click();
    EXPECT_EQ(world->doubles.urlOpener->opened, QList<QUrl>{QUrl("https://www.example.com/articles/clipboard-history/")});
    EXPECT_EQ(pane.metadataRows()[1].value, "Link");

    panel().setSelectionID(items.report);
    settle();
    ASSERT_EQ(pane.content(), PreviewPane::Content::files);
    EXPECT_EQ(pane.fileRows(), (QList<PreviewPanePresenter::FileRow>{{"Q1 plan.pdf", "/home/ada/Documents/Reports"},
                                                                     {"Budget 2024.ods", "/home/ada/Documents/Reports"},
                                                                     {"notes.txt", "/home/ada/Documents/Reports"}}));
    rows = pane.metadataRows();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[1].value, "3 files");
    EXPECT_EQ(rows[3], (PreviewPanePresenter::MetadataRow{"Saved in", "Work", std::nullopt}));

    panel().setSelectionID(items.code);
    settle();
    EXPECT_TRUE(pane.isCode());
    EXPECT_EQ(pane.metadataRows().last().value, "Pinned, Work");
    // Renaming the collection rewrites the row.
    world->store().renameCollection(items.work, "Day job");
    settle();
    EXPECT_EQ(pane.metadataRows().last().value, "Pinned, Day job");

    panel().setSelectionID(items.address);
    settle();
    EXPECT_FALSE(pane.isCode());
    EXPECT_EQ(pane.text(), "Ada Lovelace\n12 St James's Square\nLondon SW1Y 4LE");
    EXPECT_EQ(pane.metadataRows()[0].value, "Unknown app");
    // The three lines have 12, 20 and 15 characters, and the two line breaks between them count
    // too, which makes 49.
    EXPECT_EQ(pane.metadataRows()[1].value, "Text · 49 characters · 3 lines");
}

TEST_F(PanelViewsTest, ALongTextsCutPreviewHasNoLineCount)
{
    make();
    QString whole;
    // Padding the number to five digits gives lines of equal length: 22 characters with the line
    // break, so 3000 of them make 66,000.
    for (int i = 0; i < 3000; ++i)
        whole += QStringLiteral("Line %1 of the log\n").arg(i, 5, 10, QLatin1Char('0'));
    const QUuid id = world->add(PanelWorld::text(whole), QDateTime::currentDateTime());
    show();
    ASSERT_EQ(view->preview()->item()->id, id);
    // The pane holds only the first 20,000 characters, yet the metadata still gives the length of
    // the whole text. At 22 characters a line the cut falls inside the 910th line.
    EXPECT_EQ(view->preview()->text().size(), 20000);
    EXPECT_EQ(view->preview()->metadataRows()[1].value,
              "Text · " + QLocale().toString(qint64(whole.size())) + " characters");
}

TEST_F(PanelViewsTest, AStoredImageSizeWithFewerThanTwoNumbersShowsTheImageWithoutASize)
{
    make();
    for (const QList<qint64>& size : {QList<qint64>{1920}, QList<qint64>{}}) {
        CapturedClip clip = PanelWorld::image(QSize(64, 40), Qt::darkCyan);
        clip.preview.imagePixelSize = size;
        // The two clips carry the same picture, so the count of numbers, 1 or 0, is added to the
        // identity to tell them apart.
        clip.identity += QByteArray::number(size.size());
        // Also keeps their times a second apart.
        world->add(clip, QDateTime::currentDateTime().addSecs(-size.size()));
    }
    show();
    for (const ClipItem& item : world->store().items()) {
        panel().setSelectionID(item.id);
        settle();
        EXPECT_EQ(view->preview()->content(), PreviewPane::Content::image);
        EXPECT_EQ(view->preview()->image().size(), QSize(64, 40));
        // With fewer than two numbers there is no width and height to state, so only the format is
        // left. Reading a second number regardless would run past the end of the list.
        EXPECT_EQ(view->preview()->metadataRows()[1].value, "PNG image");
    }
}

TEST_F(PanelViewsTest, OnlyWebLinksOfferOpenInBrowser)
{
    make();
    CapturedClip link = PanelWorld::text("https://example.org/");
    // The text is a web address but the link is a file URL. A hidden button therefore shows that
    // the decision rests on the link's scheme and not on the text.
    link.preview.link = QUrl("file:///etc/passwd");
    link.identity = "file-link";
    world->add(link, QDateTime::currentDateTime());
    show();
    ASSERT_EQ(view->preview()->content(), PreviewPane::Content::link);
    EXPECT_TRUE(view->preview()->openButton()->isHidden());
    // click() works on a hidden button as long as it is enabled, so hiding it does not by itself
    // prove that nothing would be opened.
    view->preview()->openButton()->click();
    EXPECT_TRUE(world->doubles.urlOpener->opened.isEmpty());
}

// With all three strips the pane is shorter than the link card: the card keeps its lines apart and is cut
// off at the bottom, above the metadata.
TEST_F(PanelViewsTest, AShortPaneCutsTheLinkCardOffInsteadOfDrawingItsLinesOverEachOther)
{
    // Sets up the three notices as in the test of their order, since the strips together are what
    // makes the pane short.
    make({.storageFails = true});
    world->model->setLimits({2'592'000, 10, 524'288'000});
    const PanelWorld::Realistic items = world->fillRealistic();
    for (const ClipItem& item : world->store().items())
        world->store().setPinned(item.id, true);
    world->model->privacy().pause(3600, QDateTime::currentDateTime());
    // In a window of the panel's size, which its content does not make larger.
    QWidget window;
    window.resize(720, 460);
    // The window owns this view, and both go at the end of the test body, before TearDown destroys
    // the world. The fixture's own view stays null, so list() cannot be used here.
    auto* shown = new PanelView(panel(), *world->model, &window);
    // Placed by hand and not by a layout, because a layout would let the view's minimum size
    // enlarge the window.
    shown->setGeometry(window.rect());
    window.show();
    panel().setSelectionID(items.link);
    shown->refresh();
    settle();
    ASSERT_EQ(shown->banners().size(), 3);
    PreviewPane& pane = *shown->preview();
    ASSERT_EQ(pane.content(), PreviewPane::Content::link);
    // Finds a label by its text. isVisibleTo() asks whether the label would show along with the
    // pane, so it skips hidden labels of other kinds but still finds one that is cut off.
    const auto labelShowing = [&](const QString& text) -> QWidget* {
        for (QLabel* label : pane.findChildren<QLabel*>())
            if (label->text() == text && label->isVisibleTo(&pane))
                return label;
        return nullptr;
    };
    QWidget* host = labelShowing(pane.hostText());
    QWidget* scheme = labelShowing(pane.schemeText());
    ASSERT_TRUE(host && scheme);
    // Both rectangles are converted to the pane's coordinates, because the labels' own positions
    // are relative to their parents and could not be compared otherwise.
    const QRect hostRect(host->mapTo(&pane, QPoint()), host->size());
    const QRect schemeRect(scheme->mapTo(&pane, QPoint()), scheme->size());
    // Guards against the other way of fitting a short pane, which is to squash the label below the
    // height its text needs.
    EXPECT_GE(hostRect.height(), host->minimumSizeHint().height());
    EXPECT_GE(schemeRect.top(), hostRect.bottom()) << "the scheme line is drawn over the host";
    EXPECT_EQ(pane.metadataRows().size(), 4);
}

TEST_F(PanelViewsTest, NoSelectionLeavesThePaneEmpty)
{
    make();
    // With no items there is not even a first result to fall back on, so the pane has nothing to
    // show.
    show();
    EXPECT_FALSE(view->preview()->item());
    EXPECT_EQ(view->preview()->content(), PreviewPane::Content::none);
    EXPECT_TRUE(view->preview()->metadataRows().isEmpty());
}

TEST_F(PanelViewsTest, EveryShowingOfThePanelPutsTheKeyboardInTheSearchField)
{
    make();
    world->fillRealistic();
    // Opens the coordinator's real window, which holds its own PanelView; the fixture's view is
    // not used in this test.
    world->panel().show();
    settle();
    ASSERT_NE(world->panel().panel(), nullptr);
    auto* shown = world->panel().panel()->findChild<PanelView*>();
    ASSERT_NE(shown, nullptr);
    // Asks the window for its focus widget and not the application, because the window remembers
    // it even when the platform has not made it active.
    EXPECT_EQ(shown->window()->focusWidget(), shown->searchField());

    // The user clicks into the preview's text; the next showing starts in the search field again.
    auto* text = shown->preview()->findChild<QTextEdit*>();
    ASSERT_NE(text, nullptr);
    text->setFocus();
    ASSERT_EQ(shown->window()->focusWidget(), text);
    world->panel().close();
    settle();
    world->panel().show();
    settle();
    // The same pointer is used after closing and reopening, so the test also relies on the window
    // keeping its view between showings.
    EXPECT_EQ(shown->window()->focusWidget(), shown->searchField());
    world->panel().close();
}

namespace {

// Without a compositor the toast is cut to its capsule (whatever is outside would show as a dark box);
// with one, nothing is cut and the shadow shows.
TEST_F(PanelViewsTest, TheToastIsCutToItsCapsuleOnlyWhereNothingCanBeSeeThrough)
{
    display.setReduceTransparency(false);
    // An empty region from mask() means that no mask is set. A new toast is built after each
    // change of the setting, so both settings are seen from the start.
    EXPECT_TRUE(HUDView("Copied").mask().isEmpty());

    display.setReduceTransparency(true);
    const HUDView toast("Copied");
    const QRegion mask = toast.mask();
    const QRect capsule = toast.capsuleRect();
    // The bounding rectangle alone would also fit an uncut rectangle; the corner check below is
    // what tells the rounded shape apart.
    EXPECT_EQ(mask.boundingRect(), capsule);
    EXPECT_TRUE(mask.contains(capsule.center()));
    EXPECT_FALSE(mask.contains(capsule.topLeft())) << "the rounded end leaves the corner out";
    EXPECT_FALSE(mask.contains(QPoint(1, 1))) << "the shadow's margin is cut away";
}

} // namespace

// The history panel's state and actions without a display: results and day sections following the
// query, scope and items; the selection; copy-back, delete and pin from the panel; the preview and
// thumbnail caches; the key table; the menus' entries; placement.
#include "ClipReader.h"
#include "HUD.h"
#include "HistoryPanel.h"
#include "KeyCodes.h"
#include "MenuEntries.h"
#include "MenuStyle.h"
#include "OffscreenScreens.h"
#include "PanelTestSupport.h"
#include "ProgramViews.h"

#include <QBuffer>
#include <QImage>
#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

namespace {

// Two screens side by side: the offscreen platform's usual 800 by 600 one, primary, and a larger one to
// its right, as a laptop with a monitor.
const bool screensConfigured = useOffscreenScreens(R"({"screens": [
    {"name": "laptop", "x": 0, "y": 0, "width": 800, "height": 600, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1.0},
    {"name": "monitor", "x": 800, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96, "logicalBaseDpi": 96,
     "dpr": 1.0}]})");

using platform::CarbonModifier::command;
using platform::CarbonModifier::control;
using platform::CarbonModifier::option;
using platform::CarbonModifier::shift;

// 15:00 local time on Wednesday, 6 March 2024.
const QDateTime wednesday(QDate(2024, 3, 6), QTime(15, 0));

// Encodes a solid red picture as PNG bytes in memory. The fill matters because a new QImage has
// undefined pixels, and the thumbnail test reads pixel (0, 0) and expects red. QBuffer writes into
// the local byte array, so nothing touches the disk.
QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Builds an image clip around the given bytes, which serve as both the payload and the preview
// picture. They are not checked, so a test can pass "not a PNG" to get a clip that calls itself an
// image but cannot be decoded. The name is also the identity, so loops that add several clips
// number their names to keep them distinct.
CapturedClip imageClip(const QString& name, const QByteArray& thumbnailPNG)
{
    CapturedClip clip;
    clip.kind = ClipKind::image;
    clip.payload.items = {{{QStringLiteral("public.png"), thumbnailPNG}}};
    clip.summary.title = name;
    clip.summary.searchText = name;
    clip.preview.imagePNG = thumbnailPNG;
    // A fixed size, not read from the bytes. The thumbnail test passes a 640 by 410 picture and
    // still expects 64 by 41, so thumbnails follow the real picture and not this field.
    clip.preview.imagePixelSize = QList<qint64>{100, 100};
    clip.identity = name.toUtf8();
    return clip;
}

// The modifier keys as the window system sees them: a modifier key's event carries the modifiers held
// before it, and asked afterwards the window system reports them with the key's own change.
class WindowSystemKeys {
public:
    // Takes over the panel's question for the held modifiers. The lambda captures this object, so
    // it must stay alive for as long as the panel may ask.
    explicit WindowSystemKeys(PanelCoordinator& panel)
    {
        panel.heldModifiers = [this] { return m_held; };
    }
    // Delivers a key event with the modifiers from before it, after storing those that hold once
    // it has taken effect. Pressing Shift with Ctrl down sends "Ctrl" and stores "Ctrl and Shift";
    // releasing Shift then sends both and stores "Ctrl". The store comes first because sendEvent
    // runs the handlers before it returns, and they may ask at once.
    void send(QWidget* to, QEvent::Type type, int key, Qt::KeyboardModifiers before)
    {
        // Keys outside this table, such as Caps Lock or a letter, contribute no modifier, so for
        // them the stored state equals the one passed in.
        static const QHash<int, Qt::KeyboardModifier> own = {{Qt::Key_Shift, Qt::ShiftModifier},
                                                              {Qt::Key_Control, Qt::ControlModifier},
                                                              {Qt::Key_Alt, Qt::AltModifier},
                                                              {Qt::Key_Meta, Qt::MetaModifier}};
        const Qt::KeyboardModifiers change = own.value(key, Qt::NoModifier);
        m_held = type == QEvent::KeyPress ? before | change : before & ~change;
        QKeyEvent event(type, key, before);
        QApplication::sendEvent(to, &event);
    }

private:
    Qt::KeyboardModifiers m_held;
};

// Makes a link clip that carries the address in three places: the text clip it starts from, the
// payload's URL bytes, and the preview's link. The browser entry depends on the preview, as the
// test that damages a link's preview shows.
CapturedClip linkClip(const QString& address)
{
    CapturedClip clip = textClip(address, ClipKind::link);
    clip.payload.items = {{{QStringLiteral("public.url"), address.toUtf8()}}};
    clip.preview.link = QUrl(address);
    return clip;
}

// Gives the condition that limits a raw SQL statement to one item. It begins with a space because
// callers append it directly to the statement, and it spells the id through SealedEnvelope so that
// it matches the text in the id column.
QString whereID(const QUuid& id)
{
    return " WHERE id = '" + SealedEnvelope::idText(id) + "'";
}

QStringList sectionTitles(const QList<PanelCoordinator::Section>& sections)
{
    QStringList titles;
    for (const auto& section : sections)
        titles.append(section.title);
    return titles;
}

// Flattens the rows of all sections into one list of positions. A numbering that restarted in each
// section would show up here as 0, 1, 0 instead of 0, 1, 2.
QList<int> rowIndexes(const QList<PanelCoordinator::Section>& sections)
{
    QList<int> indexes;
    for (const auto& section : sections)
        for (const auto& row : section.rows)
            indexes.append(row.index);
    return indexes;
}

// Results and sections

TEST_F(PanelTest, AnEmptyQueryGroupsTheResultsByTheDayTheyWereLastUsed)
{
    make();
    // Day titles are relative to the model's clock, so it is fixed first. The times below sit
    // close to midnight on purpose: 23:59 on March 5 is only about 15 hours before this clock and
    // still counts as "Yesterday", while 00:01 on March 6 is "Today". Calendar days decide, not
    // spans of 24 hours.
    model->setClock([] { return wednesday; });
    addText("three days ago", QDateTime(QDate(2024, 3, 3), QTime(9, 0)));
    addText("yesterday", QDateTime(QDate(2024, 3, 5), QTime(23, 59)));
    addText("this morning", QDateTime(QDate(2024, 3, 6), QTime(0, 1)));
    addText("just now", QDateTime(QDate(2024, 3, 6), QTime(14, 59)));

    const auto& sections = panel().sections();
    EXPECT_EQ(sectionTitles(sections), (QStringList{"Today", "Yesterday", "Sunday, March 3"}));
    ASSERT_EQ(sections.size(), 3);
    EXPECT_EQ(sections[0].id, "Today");
    EXPECT_EQ(sections[2].id, "Sunday, March 3");
    EXPECT_EQ(rowIndexes(sections), (QList<int>{0, 1, 2, 3})) << "positions run across the sections";
    // Rows run from newest to oldest, so row 0 of "Today" is "just now" and row 1 the item from
    // 00:01.
    EXPECT_EQ(sections[0].rows[1].item.summary.title, "this morning");

    // The date follows the user's locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // dayTitle takes the day and today's date as arguments and needs no model. Only the
    // written-out date is localised; the word "Yesterday" stays English under the German locale.
    EXPECT_EQ(PanelCoordinator::dayTitle(QDate(2024, 3, 3), QDate(2024, 3, 6)), "Sonntag, 3. März");
    EXPECT_EQ(PanelCoordinator::dayTitle(QDate(2024, 3, 5), QDate(2024, 3, 6)), "Yesterday");
}

TEST_F(PanelTest, DayTitlesCarryNoYearAndOnlyNeighboursMerge)
{
    make();
    model->setClock([] { return wednesday; });
    // Newest first, so that none of them has expired when the next is added.
    addText("2023", QDateTime(QDate(2023, 3, 3), QTime(12, 0)));  // a Friday
    addText("2017", QDateTime(QDate(2017, 3, 3), QTime(12, 0)));  // a Friday too
    addText("2016", QDateTime(QDate(2016, 6, 1), QTime(12, 0)));
    addText("2011", QDateTime(QDate(2011, 3, 3), QTime(12, 0))); // a Thursday
    addText("2006", QDateTime(QDate(2006, 3, 3), QTime(12, 0))); // a Friday, after another day
    // Five items give four sections. 2023 and 2017 both read "Friday, March 3" and stand next to
    // each other, so they share a section; 2006 has the same title but follows other days, so it
    // gets its own. Merging by title across the whole list would break the newest-first order.
    EXPECT_EQ(sectionTitles(panel().sections()),
              (QStringList{"Friday, March 3", "Wednesday, June 1", "Thursday, March 3", "Friday, March 3"}));
    EXPECT_EQ(panel().sections().first().rows.size(), 2);
}

TEST_F(PanelTest, AQueryGivesOneResultsSectionOrNone)
{
    make();
    model->setClock([] { return wednesday; });
    // Five days older than the other match, so grouping by day would put the two in different
    // sections. With a query they must share one.
    addText("alpha one", wednesday.addDays(-5));
    addText("beta two", wednesday);
    addText("alpha three", wednesday);

    panel().setQuery("alpha");
    ASSERT_EQ(panel().sections().size(), 1);
    EXPECT_EQ(panel().sections()[0].id, "results");
    EXPECT_EQ(panel().sections()[0].title, "Results");
    // Positions count the matches, not the items in the store: "beta two" lies between the two in
    // age and takes no number.
    EXPECT_EQ(rowIndexes(panel().sections()), (QList<int>{0, 1}));

    panel().setQuery("   "); // spaces count as a query: every item, no day groups
    EXPECT_EQ(sectionTitles(panel().sections()), QStringList{"Results"});
    EXPECT_EQ(panel().sections()[0].rows.size(), 3);

    // No match gives no section at all, rather than a "Results" heading with nothing under it.
    panel().setQuery("gamma");
    EXPECT_TRUE(panel().sections().isEmpty());
    EXPECT_TRUE(panel().results().isEmpty());
}

TEST_F(PanelTest, ResultsAreComputedOncePerChangeOfQueryScopeOrItems)
{
    make();
    const QUuid pinned = addText("pinned one");
    addText("other");
    store().setPinned(pinned, true);
    // Attached after the items are added and pinned, so the setup's own changes are not counted.
    QSignalSpy changes(&panel(), &PanelCoordinator::resultsChanged);

    // Keeps the address of the list and of its storage. A recomputed list would have new storage,
    // so equal pointers in the loop below show that reads return the stored result. constData is
    // used because it never detaches a QList, which would itself change the pointer.
    const QList<ClipItem>* first = &panel().results();
    const auto* data = panel().results().constData();
    const auto* sectionData = panel().sections().constData();
    ASSERT_FALSE(panel().sections().isEmpty());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(panel().results().constData(), data) << "a read does not search again";
        EXPECT_EQ(panel().sections().constData(), sectionData) << "a read does not group again";
    }
    EXPECT_EQ(first->size(), 2);
    EXPECT_EQ(changes.count(), 0);

    panel().setQuery("one");
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(resultTitles(), QStringList{"pinned one"});
    panel().setQuery("one"); // the same query is no change
    EXPECT_EQ(changes.count(), 1);

    // Clearing the query and changing the scope are one change each, which takes the count from 1
    // to 3.
    panel().setQuery("");
    panel().setScope(SearchScope::pinned());
    EXPECT_EQ(changes.count(), 3);
    EXPECT_EQ(resultTitles(), QStringList{"pinned one"});

    // The title contains the word "pinned" but the item is not pinned, so the scope leaves it out.
    // The signal is still sent: it says that the items behind the results changed, not that the
    // resulting list differs.
    addText("pinned? no");
    EXPECT_EQ(changes.count(), 4) << "the store's items changed";
    EXPECT_EQ(resultTitles(), QStringList{"pinned one"});
    panel().setScope(SearchScope::all());
    EXPECT_EQ(resultTitles(), (QStringList{"pinned? no", "other", "pinned one"}));
}

TEST_F(PanelTest, SectionsFollowTheDayEvenWithoutAnyChange)
{
    make();
    QDateTime now = wednesday;
    // The clock reads the local variable by reference, so assigning to it moves the model's time
    // without any other call. The variable has to live as long as the clock is used.
    model->setClock([&now] { return now; });
    addText("item", wednesday);
    EXPECT_EQ(sectionTitles(panel().sections()), QStringList{"Today"});
    // Nothing in the query, scope or items changes here, only the day. Stored sections must
    // therefore be tied to the day they were made for, or an open panel would go on saying "Today"
    // after midnight.
    now = wednesday.addDays(1);
    EXPECT_EQ(sectionTitles(panel().sections()), QStringList{"Yesterday"});
}

// Selection

TEST_F(PanelTest, TheSelectionFallsBackToTheFirstResultAndStopsAtTheEnds)
{
    make();
    QList<QUuid> ids; // newest first in the results
    // Adding "e" first and "a" last makes "a" the newest. Prepending each id keeps the list in the
    // order of the results, so ids[n] is the item in row n. The check that follows guards this,
    // since every case below uses those indexes.
    for (const char* text : {"e", "d", "c", "b", "a"})
        ids.prepend(addText(text));
    ASSERT_EQ(resultTitles(), (QStringList{"a", "b", "c", "d", "e"}));

    struct Case {
        std::optional<int> from; // index of the selected row; none: no selection
        int step;
        int expected;
    };
    // No selection counts as row 0 before the step is applied, so a step of 1 lands on row 1 and
    // not on row 0. Steps past either end are cut to it: from row 1 by 8 would be row 9 and
    // becomes 4, and by -8 it becomes 0.
    const Case cases[] = {
        {std::nullopt, 1, 1}, {std::nullopt, -1, 0}, {1, 8, 4}, {1, -8, 0}, {4, 1, 4}, {2, -1, 1}, {0, 0, 0},
    };
    for (const Case& c : cases) {
        // The explicit optional gives both branches of the conditional a common type; a QUuid and
        // nullopt alone have none.
        panel().setSelectionID(c.from ? std::optional<QUuid>(ids[*c.from]) : std::nullopt);
        panel().moveSelection(c.step);
        EXPECT_EQ(panel().selectionID(), ids[c.expected]) << "from " << c.from.value_or(-1) << " by " << c.step;
    }

    panel().setSelectionID(std::nullopt);
    EXPECT_EQ(panel().selectedItem()->id, ids[0]);
    // A selection the scope filters out counts as none.
    store().setPinned(ids[3], true);
    store().setPinned(ids[4], true);
    // The selected item is not one of the two pinned ones, so the pinned scope hides it and its
    // first row, ids[3], stands in. Moving by 1 starts from that row and reaches ids[4].
    panel().setSelectionID(ids[1]);
    panel().setScope(SearchScope::pinned());
    EXPECT_EQ(panel().selectedItem()->id, ids[3]);
    panel().moveSelection(1);
    EXPECT_EQ(panel().selectionID(), ids[4]);

    // A random id belongs to no collection, so this scope has no results. The stored selection
    // survives both the change of scope and the move; only the item it resolves to is gone.
    panel().setScope(SearchScope::collection(QUuid::createUuid()));
    EXPECT_EQ(panel().selectedItem(), std::nullopt);
    panel().moveSelection(1); // nothing to move over
    EXPECT_EQ(panel().selectionID(), ids[4]);
}

TEST_F(PanelTest, DeletingSelectsTheRowThatTakesItsPlace)
{
    make();
    const QUuid c = addText("c");
    const QUuid b = addText("b");
    const QUuid a = addText("a");
    ASSERT_EQ(resultTitles(), (QStringList{"a", "b", "c"}));

    // "b" is in row 1. Once it is gone "c" has moved up into row 1, and that is the row selected.
    panel().deleteItem(item(b));
    EXPECT_EQ(resultTitles(), (QStringList{"a", "c"}));
    EXPECT_EQ(panel().selectionID(), c);

    panel().deleteItem(item(c)); // the last row: the new last row
    EXPECT_EQ(panel().selectionID(), a);

    // An item no longer listed counts as the first row; it is still deleted when the store has it.
    const QUuid d = addText("d");
    // The changed title makes this copy differ from the listed item, while its id still names the
    // one in the store. Deletion therefore goes ahead by id, and the row to select is worked out
    // as if row 0 had been deleted, which leaves "d".
    ClipItem stale = item(a);
    stale.summary.title = "changed since";
    panel().deleteItem(stale);
    EXPECT_EQ(resultTitles(), QStringList{"d"});
    EXPECT_EQ(panel().selectionID(), d);

    // With nothing left to select, the selection is cleared rather than left pointing at a deleted
    // item.
    panel().deleteItem(item(d)); // the only item
    EXPECT_TRUE(panel().results().isEmpty());
    EXPECT_EQ(panel().selectionID(), std::nullopt);
}

// Copy-back from the panel

TEST_F(PanelTest, QuickSelectPastesTheNthResultOrBeeps)
{
    make();
    // With direct paste off, choosing an item only writes it to the pasteboard and shows the
    // "copied" message, so the outcome can be read from the test doubles.
    model->setDirectPasteEnabled(false);
    addText("third");
    addText("second");
    const QUuid first = addText("first");
    panel().setSelectionID(first);

    // The numbers count from 1, as on the digit keys. With three results both 4 and 0 are out of
    // range, and each gives one beep and writes nothing.
    panel().quickSelect(4);
    panel().quickSelect(0);
    EXPECT_EQ(beeps, 2);
    EXPECT_TRUE(doubles.pasteboard->writes().isEmpty());

    panel().quickSelect(3);
    EXPECT_EQ(writtenTexts(), QStringList{"third"});
    EXPECT_EQ(panel().selectionID(), first) << "the selection stays";
    EXPECT_EQ(HUD::message(), PasteCoordinator::copiedMessage);
}

TEST_F(PanelTest, RetrievingWithoutASelectionBeeps)
{
    make();
    panel().retrieveSelection(false, true);
    EXPECT_EQ(beeps, 1);
    // One item is enough to make the next call succeed without selecting anything, because the
    // first result stands in for a missing selection. The beep count staying at 1 shows that.
    addText("only");
    panel().retrieveSelection(true, false);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(writtenTexts(), QStringList{"only"});
}

TEST_F(PanelTest, PinningBeyondTheLimitIsToldAndOtherFailuresBeep)
{
    // The tests that open the database beside the store with RawDatabase all create the model with
    // true.
    AppModel& m = make(true);
    // Ten is the limit this test runs into: the loops below add ten items and pin every one of
    // them, so there is neither room for another pin nor an unpinned item to evict.
    m.setLimits(HistoryLimits{86'400, 10, 20'971'520});
    QList<QUuid> ids;
    for (int i = 0; i < 10; ++i)
        ids.append(addText(QStringLiteral("item %1").arg(i)));
    for (const QUuid& id : ids)
        panel().togglePin(item(id));
    EXPECT_EQ(store().usage().pinnedCount, 10);

    // An eleventh item stays listed only when its eviction fails.
    RawDatabase(doubles.databasePath())
        .exec("CREATE TRIGGER keep BEFORE DELETE ON items BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // The trigger refuses every deletion, so evicting the new item fails and adding it throws, yet
    // the item stays in the list. It blocks deletions only, so the changes of pin state that
    // follow still reach the table.
    EXPECT_THROW(addText("eleventh"), HistoryError);
    const ClipItem eleventh = store().items().first();
    ASSERT_EQ(eleventh.summary.title, "eleventh");

    // A pin refused because of the limit is explained with a message and no beep, and the item
    // stays unpinned.
    panel().togglePin(eleventh);
    EXPECT_FALSE(item(eleventh.id).isPinned);
    EXPECT_EQ(HUD::message(), "Pinned items would exceed your storage limit.");
    EXPECT_EQ(beeps, 0);

    panel().togglePin(item(ids[0])); // unpins
    EXPECT_FALSE(item(ids[0]).isPinned);

    // An id the store does not know makes the pin fail for another reason than the limit, which is
    // answered with the beep instead of the message.
    ClipItem gone = eleventh;
    gone.id = QUuid::createUuid();
    panel().togglePin(gone);
    EXPECT_EQ(beeps, 1);
}

TEST_F(PanelTest, ThePrimaryActionNamesTheTarget)
{
    make();
    panel().show();
    struct Case {
        bool directPaste;
        std::optional<platform::RunningApplication> front;
        QString expected;
    };
    const platform::RunningApplication notes{QStringLiteral("org.example.Notes"), QStringLiteral("Notes"), 77, 5};
    const platform::RunningApplication nameless{std::nullopt, std::nullopt, 78, 6};
    // A target without a name gives the same title as no target at all. With direct paste off the
    // target plays no part.
    const Case cases[] = {
        {true, notes, "Paste to Notes"},
        {true, nameless, "Paste"},
        {true, std::nullopt, "Paste"},
        {false, notes, "Copy to Clipboard"},
        {false, std::nullopt, "Copy to Clipboard"},
    };
    for (const Case& c : cases) {
        model->setDirectPasteEnabled(c.directPaste);
        // The target is remembered when the panel is shown, so the panel has to be closed, the
        // front application replaced, and the panel shown again. Changing the front application
        // under an open panel would leave the old title.
        panel().close();
        doubles.workspace.front = c.front;
        panel().show();
        EXPECT_EQ(panel().primaryActionTitle(), c.expected);
    }
}

// Caches

TEST_F(PanelTest, PreviewsAreCachedAndFailuresAreAskedAgain)
{
    make(true);
    const QUuid id = addText("kept in the cache");
    EXPECT_EQ(panel().preview(id)->text, "kept in the cache");
    EXPECT_EQ(panel().cachedPreviewCount(), 1);

    // A sealed preview that no longer opens: nothing is given, and nothing is kept.
    RawDatabase database(doubles.databasePath());
    const QUuid other = addText("damaged");
    // The sealed bytes are kept so that they can be put back later; a preview made up by the test
    // could not be opened. The check below makes sure there was something to damage.
    const QByteArray sealed = database.blob("SELECT preview FROM items" + whereID(other));
    ASSERT_FALSE(sealed.isEmpty());
    // A single zero byte cannot be opened as a sealed preview. The count staying at 1 shows that
    // the failure itself is not cached; if it were, the item would have no preview until the panel
    // was next closed.
    database.exec("UPDATE items SET preview = X'00'" + whereID(other));
    EXPECT_EQ(panel().preview(other), std::nullopt);
    EXPECT_EQ(panel().cachedPreviewCount(), 1);
    // Restores the original bytes through SQL's X'…' form, which takes hexadecimal digits. The
    // next read succeeds without the cache having been emptied in between.
    database.exec("UPDATE items SET preview = X'" + QString::fromLatin1(sealed.toHex()) + "'" + whereID(other));
    EXPECT_EQ(panel().preview(other)->text, "damaged") << "asked again after the failure";
    EXPECT_EQ(panel().cachedPreviewCount(), 2);

    // Served from the cache while the panel is open, whatever the store says now.
    database.exec("UPDATE items SET preview = X'00'");
    EXPECT_EQ(panel().preview(id)->text, "kept in the cache");

    panel().show();
    panel().close();
    EXPECT_EQ(panel().cachedPreviewCount(), 0) << "closing empties the caches";
    // Every stored preview was damaged above, so this item could be answered only from the cache.
    // Getting nothing now shows that closing really dropped the entry, and did not merely reset a
    // count.
    EXPECT_EQ(panel().preview(id), std::nullopt);
}

TEST_F(PanelTest, ThePreviewCacheKeepsItsCountAndByteLimits)
{
    make();
    QList<QUuid> ids;
    // More texts than the cache may hold, so older entries must have made way by the end. Each
    // preview is small, so here the limit on the count applies and not the one on bytes.
    for (int i = 0; i < 45; ++i)
        ids.append(addText(QStringLiteral("text %1").arg(i)));
    for (const QUuid& id : ids)
        ASSERT_TRUE(panel().preview(id));
    EXPECT_EQ(panel().cachedPreviewCount(), PanelCoordinator::previewCountLimit);

    // Previews of 6 MiB each: at most five fit in 32 MiB; each is handed out all the same.
    constexpr int large = 6 * 1024 * 1024;
    for (int i = 0; i < 8; ++i) {
        // The payload is only 16 bytes, so the size lies in the preview alone. Each clip repeats
        // its own letter, which lets the checks below tell that the preview returned is that of
        // the clip asked for.
        CapturedClip clip = imageClip(QStringLiteral("large %1").arg(i), QByteArray(16, char('a' + i)));
        clip.preview.imagePNG = QByteArray(large, char('a' + i));
        const QUuid id = addClip(clip);
        const std::optional<ClipPreview> preview = panel().preview(id);
        ASSERT_TRUE(preview);
        EXPECT_EQ(preview->imagePNG->size(), large);
        EXPECT_EQ(preview->imagePNG->front(), char('a' + i));
    }
    // Five previews of 6 MiB take 30 MiB and fit in 32; a sixth would make 36. After eight of them
    // some must have been dropped, but making room must not empty the cache altogether.
    EXPECT_GE(panel().cachedPreviewCount(), 1);
    EXPECT_LE(qint64(panel().cachedPreviewCount()) * large, PanelCoordinator::previewCostLimit);

}

TEST_F(PanelTest, ThumbnailsAreSmallAndDrawnAtHalfTheirPixels)
{
    make();
    struct Case {
        QSize image;
        QSize pixels;
        QSize points;
    };
    // The longer side is brought down to 64 pixels and the other follows: 640 by 410 is divided by
    // 10, and 10 by 100 becomes 6.4 by 64, cut to 6 by 64. The size in points is half of that,
    // again rounded down, so 41 pixels give 20 points and 21 give 10.
    const Case cases[] = {
        {{640, 410}, {64, 41}, {32, 20}},
        {{128, 82}, {64, 41}, {32, 20}},
        {{30, 21}, {30, 21}, {15, 10}}, // a small image is not enlarged
        {{10, 100}, {6, 64}, {3, 32}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QUuid id = addClip(imageClip(QStringLiteral("image %1").arg(n++), png(c.image.width(), c.image.height())));
        const std::optional<Thumbnail> thumbnail = panel().thumbnail(id);
        ASSERT_TRUE(thumbnail) << c.image.width() << "x" << c.image.height();
        EXPECT_EQ(thumbnail->image.size(), c.pixels);
        EXPECT_EQ(thumbnail->pointSize, c.points);
        // Two pixels per point, so the picture stays sharp on a dense display while taking up only
        // half its pixel size in the layout.
        EXPECT_EQ(thumbnail->image.devicePixelRatio(), 2.0);
        EXPECT_EQ(thumbnail->image.pixelColor(0, 0), QColor(Qt::red));
    }
    EXPECT_EQ(panel().cachedThumbnailCount(), 4);

    // Not an image, or no picture in it: nothing, and nothing kept.
    const QUuid text = addText("text");
    // Three ways to have no thumbnail: an item that is not an image, an image clip whose bytes do
    // not decode, and an id the store does not know. All give an empty result and leave the cache
    // at the four entries from the loop above.
    const QUuid broken = addClip(imageClip("broken", QByteArray("not a PNG")));
    EXPECT_EQ(panel().thumbnail(text), std::nullopt);
    EXPECT_EQ(panel().thumbnail(broken), std::nullopt);
    EXPECT_EQ(panel().thumbnail(QUuid::createUuid()), std::nullopt);
    EXPECT_EQ(panel().cachedThumbnailCount(), 4);

    // Tiny pictures keep this quick. Their number is beyond what the cache may hold, so the count
    // has to end exactly at the limit.
    for (int i = 0; i < 130; ++i)
        panel().thumbnail(addClip(imageClip(QStringLiteral("many %1").arg(i), png(4, 4))));
    EXPECT_EQ(panel().cachedThumbnailCount(), PanelCoordinator::thumbnailCountLimit);
}

// Keys

TEST(PanelKeys, TheKeyTable)
{
    using A = PanelKeys::Action;
    struct Case {
        std::uint16_t key;
        std::uint32_t modifiers;
        A action;
    };
    // The keys are Mac virtual key codes and the modifiers Carbon flags. "None" means that the
    // panel does not take the key and it goes on to the search field. Modifiers have to match
    // exactly for most keys, so Command-Shift-P is not Command-P; Escape is the exception and
    // closes with whatever is held. Caps Lock is ignored, and the right-hand Shift counts as
    // Shift.
    const Case cases[] = {
        {126, 0, A::moveUp},
        {125, 0, A::moveDown},
        {116, 0, A::pageUp},
        {121, 0, A::pageDown},
        {126, shift, A::none}, // Shift-Up selects text in the search field
        {126, command, A::none},
        {125, option, A::none},
        {36, 0, A::paste},
        {76, 0, A::paste}, // keypad Enter
        {36, shift, A::pastePlain},
        {76, shift, A::pastePlain},
        {36, option, A::copyOnly},
        {36, command, A::none},
        {36, control, A::none},
        {36, shift | option, A::none},
        {53, 0, A::close},
        {53, command, A::close},
        {53, shift | option | control, A::close},
        {35, command, A::togglePin},
        {35, 0, A::none},
        {35, command | shift, A::none},
        {40, command, A::actionsMenu},
        {40, command | shift, A::none}, // Command-Shift-K passes on
        {43, command, A::settings},
        {51, command, A::deleteSelected},
        {51, 0, A::none}, // Delete edits the search text
        {18, command, A::quickSelect},
        {25, command, A::quickSelect},
        {29, command, A::none}, // 0 is not a quick-select digit
        {18, 0, A::none},
        {18, command | option, A::none},
        {35, command | platform::CarbonModifier::alphaLock, A::togglePin}, // Caps Lock does not matter
        {36, platform::CarbonModifier::rightShift, A::pastePlain},
        {9, command, A::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PanelKeys::action(c.key, c.modifiers), c.action) << c.key << " " << c.modifiers;

    // The digit keys' codes do not follow the digits: 23 is 5 and 22 is 6, while 25 is 9 and 26 is
    // 7. The number has to be looked up and cannot be calculated from the code. 0 stands for "no
    // quick-select digit", which is also the answer for the 0 key.
    const std::pair<std::uint16_t, int> digits[] = {{18, 1}, {19, 2}, {20, 3}, {21, 4}, {23, 5},
                                                    {22, 6}, {26, 7}, {28, 8}, {25, 9}, {29, 0}, {0, 0}};
    for (const auto& [key, number] : digits)
        EXPECT_EQ(PanelKeys::digit(key), number) << key;

    // This is the test for showing the digit badges: Command and no other modifier, on either side
    // of the keyboard. Caps Lock does not count as one.
    EXPECT_TRUE(PanelKeys::isCommandAlone(command));
    EXPECT_TRUE(PanelKeys::isCommandAlone(command | platform::CarbonModifier::alphaLock));
    EXPECT_FALSE(PanelKeys::isCommandAlone(command | shift));
    EXPECT_FALSE(PanelKeys::isCommandAlone(command | platform::CarbonModifier::rightOption));
    EXPECT_FALSE(PanelKeys::isCommandAlone(0));
}

TEST_F(PanelTest, KeysActOnTheSelection)
{
    make();
    model->setDirectPasteEnabled(true);
    panel().show();
    // The return value says whether the panel took the key, not whether anything happened.
    // Command-P and Command-Delete are taken even with nothing selected, so that they never reach
    // the search field.
    EXPECT_TRUE(panel().handleKey(35, command)); // Command-P without a selection: swallowed, silent
    EXPECT_TRUE(panel().handleKey(51, command));
    EXPECT_EQ(beeps, 0);
    EXPECT_TRUE(panel().handleKey(36, option)); // Option-Return without one: the beep
    EXPECT_TRUE(panel().handleKey(36, 0));
    EXPECT_EQ(beeps, 2);
    EXPECT_FALSE(panel().handleKey(0, 0)); // "a" goes to the search field

    const QUuid b = addText("b");
    const QUuid a = addText("a");
    // Without a selection the first row, "a", is the starting point, so Down selects "b". Pinning
    // leaves the selection alone, and Command-Delete then removes "b" although it is pinned.
    EXPECT_TRUE(panel().handleKey(125, 0));
    EXPECT_EQ(panel().selectionID(), b);
    EXPECT_TRUE(panel().handleKey(35, command));
    EXPECT_TRUE(item(b).isPinned);
    EXPECT_TRUE(panel().handleKey(51, command));
    EXPECT_EQ(resultTitles(), QStringList{"a"});

    // Option-Return copies without pasting, even with direct paste on and a target.
    doubles.workspace.front = platform::RunningApplication{std::nullopt, QStringLiteral("Editor"), 99, 3};
    // Showing the panel anew makes it remember the editor as its target; it was first shown before
    // that application was in front. Without a target the step below could not tell copying from
    // pasting.
    panel().close();
    panel().show();
    EXPECT_TRUE(panel().handleKey(36, option));
    EXPECT_EQ(writtenTexts(), QStringList{"a"});
    EXPECT_FALSE(panel().isVisible());
    EXPECT_EQ(HUD::message(), PasteCoordinator::copiedMessage);
    Q_UNUSED(a);

    panel().show();
    EXPECT_TRUE(panel().handleKey(53, command));
    EXPECT_FALSE(panel().isVisible());

    panel().show();
    // The settings key closes the panel before the settings window is used. The window pointer is
    // checked first because it is read on the next line.
    EXPECT_TRUE(panel().handleKey(43, command));
    EXPECT_FALSE(panel().isVisible());
    ASSERT_NE(model->windows().settingsWindow(), nullptr);
    EXPECT_TRUE(model->windows().settingsWindow()->isVisible());
}

// Menus

QStringList keyTexts(const QList<MenuEntry>& entries)
{
    // Collects the key text of the entries that run something. Separators and submenus are
    // skipped, so seven titles with two separators and the "Collections" submenu give four texts.
    QStringList texts;
    for (const MenuEntry& entry : entries)
        if (entry.kind == MenuEntry::Kind::action)
            texts.append(entry.keyText());
    return texts;
}

TEST_F(PanelTest, TheItemActionsFollowDirectPasteAndTheItem)
{
    make();
    const QUuid id = addText("text");
    model->setDirectPasteEnabled(false);
    // With direct paste off the first entry already copies, so there is no "Copy Without Pasting".
    // It appears further down, once pasting is on and the first entry means "Paste to Notes".
    auto entries = ItemActionList::entries(panel(), item(id), ItemActionList::Menu::actions);
    EXPECT_EQ(MenuEntries::titles(entries),
              (QStringList{"Copy to Clipboard", "Copy as Plain Text", "-", "Pin", "Collections", "-", "Delete"}));
    EXPECT_EQ(keyTexts(entries), (QStringList{"Return", "Shift+Return", "Ctrl+P", "Ctrl+Backspace"}));

    model->setDirectPasteEnabled(true);
    doubles.workspace.front = platform::RunningApplication{std::nullopt, QStringLiteral("Notes"), 77, 5};
    panel().show();
    // The list is built again because entries describe the moment they were made; turning direct
    // paste on does not change a list already built.
    entries = ItemActionList::entries(panel(), item(id), ItemActionList::Menu::actions);
    EXPECT_EQ(MenuEntries::titles(entries), (QStringList{"Paste to Notes", "Paste as Plain Text", "Copy Without Pasting",
                                                         "-", "Pin", "Collections", "-", "Delete"}));
    EXPECT_EQ(keyTexts(entries), (QStringList{"Return", "Shift+Return", "Alt+Return", "Ctrl+P", "Ctrl+Backspace"}));

    // The row menu: the same entries, without key equivalents, "Delete" marked.
    const auto row = ItemActionList::entries(panel(), item(id), ItemActionList::Menu::row);
    EXPECT_EQ(MenuEntries::titles(row), MenuEntries::titles(entries));
    EXPECT_EQ(keyTexts(row), (QStringList{"", "", "", "", ""}));
    EXPECT_TRUE(row.last().destructive);
    EXPECT_FALSE(entries.last().destructive);

    // An item without plain text: the entry is there, disabled, with nothing to run.
    CapturedClip image = imageClip("picture", png(2, 2));
    // Pins the text item so that the last check can find "Unpin" where the menus above had "Pin".
    store().setPinned(id, true);
    const QUuid imageID = addClip(image);
    entries = ItemActionList::entries(panel(), item(imageID), ItemActionList::Menu::actions);
    // The pointer leads into the list, so the list must stay alive and unchanged while the pointer
    // is used. The final check searches a temporary list, which is fine because its pointer is
    // only compared with null.
    const MenuEntry* plain = MenuEntries::find(entries, "Paste as Plain Text");
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->enabled);
    EXPECT_FALSE(plain->handler);
    EXPECT_NE(MenuEntries::find(ItemActionList::entries(panel(), item(id), ItemActionList::Menu::row), "Unpin"), nullptr);
}

TEST_F(PanelTest, AnImageWhoseHTMLHasNoTextOffersThePlainTextEntryDisabled)
{
    make();
    // Firefox's "Copy Image": the picture, and HTML that is only its <img> tag.
    const auto made = ClipReader::make({{{QStringLiteral("public.html"), "<img src=\"https://example.com/a.png\">"},
                                         {QStringLiteral("public.png"), png(2, 2)}}},
                                       std::nullopt, std::nullopt, ProductPolicy::maxItemBytes);
    // The reader returns a variant. Anything other than a captured clip ends the test here, before
    // std::get would throw.
    ASSERT_TRUE(std::holds_alternative<CapturedClip>(made));
    const QUuid id = addClip(std::get<CapturedClip>(made));
    // The entry has a different title with direct paste on and off, and it has to be disabled
    // under both titles and in both menus. Without a handler it cannot run even if something
    // triggers it.
    for (const bool directPaste : {false, true}) {
        model->setDirectPasteEnabled(directPaste);
        for (const ItemActionList::Menu menu : {ItemActionList::Menu::actions, ItemActionList::Menu::row}) {
            const QList<MenuEntry> entries = ItemActionList::entries(panel(), item(id), menu);
            const MenuEntry* plain =
                MenuEntries::find(entries, directPaste ? "Paste as Plain Text" : "Copy as Plain Text");
            ASSERT_NE(plain, nullptr);
            EXPECT_FALSE(plain->enabled) << directPaste;
            EXPECT_FALSE(plain->handler);
        }
    }
}
TEST_F(PanelTest, TheCollectionsSubmenuTogglesMembership)
{
    make();
    const QUuid id = addText("text");
    // Builds the menu afresh on every call, so check marks follow the store. The submenu is
    // returned by value: the list it is taken from is a temporary that ends with the statement,
    // and a reference into it would dangle.
    auto collections = [&] {
        return MenuEntries::find(ItemActionList::entries(panel(), item(id), ItemActionList::Menu::row), "Collections")->submenu;
    };
    EXPECT_EQ(MenuEntries::titles(collections()), QStringList{"Manage Collections…"});

    const ClipCollection work = store().createCollection("Work");
    const ClipCollection home = store().createCollection("R&D");
    // Collections are ordered by name and not by creation, so "R&D" comes first although it was
    // made second. That is why index 1 below is "Work". The separator is there only when there are
    // collections to separate.
    EXPECT_EQ(MenuEntries::titles(collections()), (QStringList{"R&D", "Work", "-", "Manage Collections…"}));
    EXPECT_EQ(collections()[0].checked, false);

    // The same handler position adds the item when it is outside the collection and removes it
    // when it is inside. Each call fetches a new menu, as the check mark and the direction of the
    // change come from the item's state at that time.
    collections()[1].handler(); // into "Work"
    EXPECT_TRUE(item(id).collectionIDs.contains(work.id));
    EXPECT_EQ(collections()[1].checked, true);
    collections()[1].handler(); // and out again
    EXPECT_FALSE(item(id).collectionIDs.contains(work.id));

    // A collection gone since the menu was built: the store's refusal is dropped.
    const auto stale = collections();
    // Index 0 in the kept list is "R&D", which is deleted under it. Its handler still names that
    // collection, so the store refuses, and nothing may be thrown out of a menu's handler.
    store().deleteCollection(home.id);
    EXPECT_NO_THROW(stale[0].handler());

    panel().show();
    // Managing collections leads to the settings window on its history tab, and the panel closes
    // to make way for it.
    collections().last().handler();
    EXPECT_FALSE(panel().isVisible());
    EXPECT_EQ(model->settingsTab(), SettingsTab::history);
}

TEST_F(PanelTest, OnlyWebLinksCanBeOpenedInTheBrowser)
{
    AppModel& m = make(true);
    struct Case {
        QString address;
        bool offered;
    };
    const Case cases[] = {
        {"https://example.com/page", true},
        {"http://example.com", true},
        {"HTTPS://EXAMPLE.COM", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com/file", false},
        {"smb://server/share", false},
        {"https://", false},
    };
    for (const Case& c : cases) {
        const QUuid id = addClip(linkClip(c.address));
        const auto entries = ItemActionList::entries(panel(), item(id), ItemActionList::Menu::actions);
        const MenuEntry* open = MenuEntries::find(entries, "Open in Browser");
        EXPECT_EQ(open != nullptr, c.offered) << c.address.toStdString();
        // The row menu has no such entry even for a proper web link; it belongs to the actions
        // menu alone.
        EXPECT_EQ(MenuEntries::find(ItemActionList::entries(panel(), item(id), ItemActionList::Menu::row),
                                    "Open in Browser"),
                  nullptr);
        if (open) {
            open->handler();
            EXPECT_EQ(doubles.urlOpener->opened.last(), QUrl(c.address));
        }
        // The opener itself refuses what is not a web link.
        EXPECT_EQ(m.environment().urlOpener->open(QUrl(c.address)), c.offered);
    }
    EXPECT_EQ(MenuEntries::titles(ItemActionList::entries(panel(), item(addText("text")), ItemActionList::Menu::actions))
                  .contains("Open in Browser"),
              false);

    // A link whose preview cannot be read has no entry.
    const QUuid unreadable = addClip(linkClip("https://example.org"));
    // The entry takes its address from the preview and not from the title, which still reads as a
    // link here. With the preview unreadable there is nothing to open.
    RawDatabase(doubles.databasePath()).exec("UPDATE items SET preview = X'00'" + whereID(unreadable));
    EXPECT_EQ(MenuEntries::find(ItemActionList::entries(panel(), item(unreadable), ItemActionList::Menu::actions),
                                "Open in Browser"),
              nullptr);
}

TEST_F(PanelTest, MenuHandlersActOnTheItemAsItWasAndNeedTheCoordinator)
{
    make();
    model->setDirectPasteEnabled(false);
    const QUuid id = addText("text");
    const auto entries = ItemActionList::entries(panel(), item(id), ItemActionList::Menu::actions);
    // All three handlers come from one list built before the first of them ran. Pinning changes
    // the item in the store, so the later handlers hold an older copy of it, and copying and
    // deleting still have to reach the right item.
    MenuEntries::find(entries, "Pin")->handler();
    EXPECT_TRUE(item(id).isPinned);
    MenuEntries::find(entries, "Copy to Clipboard")->handler();
    EXPECT_EQ(writtenTexts(), QStringList{"text"});
    MenuEntries::find(entries, "Delete")->handler();
    EXPECT_TRUE(store().items().isEmpty());
}

TEST_F(PanelTest, TheScopeMenu)
{
    make();
    EXPECT_EQ(MenuEntries::titles(panel().scopeMenuEntries()),
              (QStringList{"All Items", "Pinned", "-", "Manage Collections…"}));
    const ClipCollection work = store().createCollection("Work");
    auto entries = panel().scopeMenuEntries();
    EXPECT_EQ(MenuEntries::titles(entries), (QStringList{"All Items", "Pinned", "-", "Work", "-", "Manage Collections…"}));
    QStringList symbols;
    for (const MenuEntry& entry : entries)
        symbols.append(entry.symbol);
    // Separators and "Manage Collections…" have no symbol, so they appear as empty strings. In
    // this list index 2 is a separator and index 3 the collection "Work".
    EXPECT_EQ(symbols, (QStringList{"tray.full", "pin", "", "folder", "", ""}));
    EXPECT_EQ(entries[0].checked, true);
    EXPECT_EQ(entries[1].checked, false);
    // The check state has three values: true or false for an entry that stands for a scope, and
    // none for one that cannot be checked at all.
    EXPECT_EQ(entries.last().checked, std::nullopt);

    const QUuid pinned = addText("pinned");
    const QUuid other = addText("other");
    store().setPinned(pinned, true);
    panel().setSelectionID(other);
    // Choosing a scope from the menu also clears the selection. setScope by itself leaves it
    // alone, as the selection tests above show. The first row of the new scope then stands in for
    // it.
    entries[1].handler();
    EXPECT_EQ(panel().scope(), SearchScope::pinned());
    EXPECT_EQ(panel().selectionID(), std::nullopt);
    EXPECT_EQ(panel().selectedItem()->id, pinned);
    EXPECT_EQ(panel().scopeMenuEntries()[1].checked, true);
    panel().scopeMenuEntries()[3].handler();
    EXPECT_EQ(panel().scope(), SearchScope::collection(work.id));
}

TEST(MenuEntries, MenusShowTitlesAsTheyAreAndRunOnlyEnabledEntries)
{
    PlaceholderViews views;
    // Each handler adds a different amount, so the total tells which ones ran: 1 for "R&D", 10 for
    // the entry in the submenu and 100 for the disabled one. A total of 11 means the first two ran
    // once each and the disabled one did not.
    int runs = 0;
    QList<MenuEntry> entries{MenuEntry::action("R&D", [&] { ++runs; }, "p", Qt::ControlModifier),
                             MenuEntry::action("Off", [&] { runs += 100; }, {}, Qt::NoModifier, false),
                             MenuEntry::separator(), MenuEntry::menu("Sub & more", {MenuEntry::action("Inner", [&] { runs += 10; })})};
    entries[0].checked = true;
    std::unique_ptr<QMenu> menu(MenuEntries::makeMenu(entries, views));
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 4);
    // The key is the entry's shortcut (the menu shows it beside the title), not part of its name.
    EXPECT_EQ(actions[0]->text(), "R&&D");
    // In a menu's title Qt reads a single & as the mark of an access key and hides it, so it is
    // doubled to appear as typed. The shortcut is set apart from the text, which keeps the key out
    // of the entry's name.
    EXPECT_EQ(actions[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
    EXPECT_TRUE(actions[0]->isChecked());
    EXPECT_FALSE(actions[1]->isEnabled());
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_EQ(actions[3]->menu()->title(), "Sub && more");
    actions[0]->trigger();
    actions[1]->trigger();
    actions[3]->menu()->actions()[0]->trigger();
    EXPECT_EQ(runs, 11);
}

// An entry's key never fires as a shortcut, neither with its menu open nor closed: the keys are the
// panel's (an open menu's Return, for one, chooses its highlighted entry).
TEST(MenuEntries, AnEntrysKeyIsShownButNeverFires)
{
    PlaceholderViews views;
    int runs = 0;
    QWidget window;
    auto* field = new QLineEdit(&window);
    window.show();
    field->setFocus();
    // Shortcuts fire only in an active window. If the window were not active, the key presses
    // below would do nothing for that reason alone and the test would show nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    std::unique_ptr<QMenu> menu(
        MenuEntries::makeMenu({MenuEntry::action("Pin", [&] { ++runs; }, "p", Qt::ControlModifier)}, views, &window));
    // Three presses cover the cases: the menu still closed, the menu open and receiving the key,
    // and the menu open while the field receives it. None of them may run the handler.
    QTest::keyClick(field, Qt::Key_P, Qt::ControlModifier);
    menu->popup(window.geometry().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
    QTest::keyClick(menu.get(), Qt::Key_P, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(runs, 0);
    menu->hide();
}

TEST(MenuEntries, TheProgramsMenusDrawDestructiveTitlesRedAndCheckMarksBeforeSymbols)
{
    ProgramViews views;
    QList<MenuEntry> entries{MenuEntry::action("All Items", [] {}), MenuEntry::action("Pinned", [] {}),
                             MenuEntry::separator(), MenuEntry::action("Delete", [] {})};
    entries[0].symbol = "tray.full";
    entries[0].checked = true;
    entries[1].symbol = "pin";
    entries[1].checked = false;
    entries[3].destructive = true;
    std::unique_ptr<QMenu> menu(MenuEntries::makeMenu(entries, views));
    // The menu is never opened, so it is given its style and size by hand before it is drawn into
    // an image. Without this the entries' rectangles may not match what is drawn.
    menu->ensurePolished();
    menu->adjustSize();
    const QImage drawn = menu->grab().toImage();
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_TRUE(actions[0]->isChecked()) << "still a checked entry to assistive technologies";
    // Counts the pixels in a rectangle that satisfy the given test. The bounds are inclusive
    // because QRect's bottom and right are the last row and column inside it.
    const auto count = [&](const QRect& area, const std::function<bool(const QColor&)>& counts) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += counts(drawn.pixelColor(x, y));
        return n;
    };
    // Allows for smoothed text, whose edge pixels are blends of red and the background. A few
    // strongly red pixels are enough, and the ordinary entry must have none.
    const auto red = [](const QColor& c) { return c.red() > 180 && c.green() < 120 && c.blue() < 120; };
    EXPECT_GT(count(menu->actionGeometry(actions[3]), red), 5) << "Delete";
    EXPECT_EQ(count(menu->actionGeometry(actions[0]), red), 0);

    // A column before the symbols holds the check mark of the checked entry, and nothing else.
    const auto column = [&](QAction* action) {
        const QRect row = menu->actionGeometry(action);
        // Inside the menu's frame, which the entries' rectangles overlap.
        return QRect(row.left() + 2, row.top(), MenuStyle::checkColumnWidth - 2, row.height());
    };
    // The background colour is sampled in the check column of the unchecked entry, where nothing
    // should be drawn, so the test does not depend on the theme. Ink is any pixel whose three
    // channels together differ from it by more than 90, which passes over slight shading.
    const QColor paper = drawn.pixelColor(column(actions[1]).center());
    const auto ink = [&](const QColor& c) {
        return std::abs(c.red() - paper.red()) + std::abs(c.green() - paper.green()) + std::abs(c.blue() - paper.blue()) > 90;
    };
    EXPECT_GT(count(column(actions[0]), ink), 5);
    EXPECT_EQ(count(column(actions[1]), ink), 0);
}

// Placement

TEST(PanelPlacement, ThePanelSitsAboveTheMiddleOfTheScreen)
{
    struct Case {
        QRect visible;
        QRect expected;
    };
    // The panel is 720 by 460 where there is room. In the first case the exact top is 149.4 and
    // the bottom 609.4, which grow to 149 and 610, hence a height of 461. In the 700 by 450 area
    // 16 pixels stay free on each side, giving 668 by 418; 36 % of the 32 free pixels is 11.52, so
    // it runs from 11 to 430, 419 high.
    const Case cases[] = {
        // 415 pixels free: 36 % of them (149.4) above; the rectangle grows outwards to whole pixels.
        {{0, 0, 1440, 875}, {360, 149, 720, 461}},
        {{0, 25, 1440, 875}, {360, 174, 720, 461}},
        {{0, 0, 700, 450}, {16, 11, 668, 419}},
        {{1920, 0, 1280, 800}, {2200, 122, 720, 461}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PanelCoordinator::panelFrame(c.visible), c.expected) << c.visible.x() << "," << c.visible.width();
    EXPECT_EQ(PanelCoordinator::panelFrame({0, 0, 700, 450}).size(), QSize(668, 419));
    // Rounds outwards so that no part of the exact rectangle is cut off: 290.6 goes down to 290
    // and the bottom, 750.6, up to 751.
    EXPECT_EQ(PanelCoordinator::integral(QRectF(360, 290.6, 720, 460)), QRect(360, 290, 720, 461));
}

TEST(PanelPlacement, TheToastSitsAboveTheBottomOfTheScreen)
{
    // Both results agree with a gap of 14 % of the screen's height under the toast. In the first,
    // 875 leaves 122.5, so the toast spans 674.5 to 752.5 and grows to 674 and 753. In the second
    // the vertical edges are whole, but centring a width of 301 in 1000 starts at 2269.5, so the
    // width becomes 302.
    EXPECT_EQ(HUD::frame({0, 0, 1440, 875}, {200, 78}), QRect(620, 674, 200, 79));
    EXPECT_EQ(HUD::frame({1920, 100, 1000, 1000}, {301, 78}), QRect(2269, 882, 302, 78));
}


// The panel window

TEST_F(PanelTest, ShowingRemembersTheTargetAndStartsAfresh)
{
    make();
    const platform::RunningApplication notes{std::nullopt, QStringLiteral("Notes"), 77, 5};
    const platform::RunningApplication own{std::nullopt, QStringLiteral("Corvane"), AppDoubles::ownProcess, 6};
    const QUuid id = addText("text");
    doubles.workspace.front = notes;
    QSignalSpy presentations(&panel(), &PanelCoordinator::presentationIDChanged);
    panel().show();
    EXPECT_TRUE(panel().isVisible());
    EXPECT_EQ(panel().targetApp(), notes);
    EXPECT_EQ(presentations.count(), 1);
    ASSERT_NE(panel().panel(), nullptr);
    EXPECT_TRUE(panel().panel()->isVisible());
    EXPECT_EQ(panel().panel()->accessibleName(), "Clipboard history");
    // The panel is 460 high before rounding. On the 600 pixel screen its top would be at 50.4, so
    // rounding outwards adds one pixel.
    EXPECT_EQ(panel().panel()->size(), QSize(720, 461)) << "made integral on the screen";

    // Sets every piece of state the panel keeps, to see what clears each. Closing lets go of the
    // command flag and the caches; the query, scope and selection wait until the next showing
    // resets them.
    panel().setQuery("t");
    panel().setScope(SearchScope::pinned());
    panel().setSelectionID(id);
    panel().setCommandHeld(true);
    panel().preview(id);
    panel().close();
    EXPECT_FALSE(panel().isVisible());
    EXPECT_FALSE(panel().panel()->isVisible());
    EXPECT_FALSE(panel().isCommandHeld());
    EXPECT_EQ(panel().cachedPreviewCount(), 0);
    EXPECT_EQ(panel().query(), "t") << "kept until the next showing";

    // Shown while this program is in front: the last other application is the target.
    doubles.workspace.bringToFront(notes);
    // Tells the model which application was in front before this program's own window. With itself
    // in front the panel could not paste anywhere useful, so it falls back on this one.
    model->trackFrontmostApp(notes);
    doubles.workspace.front = own;
    HistoryPanel* window = panel().panel();
    panel().show();
    EXPECT_EQ(panel().targetApp(), notes);
    EXPECT_EQ(panel().query(), "");
    EXPECT_EQ(panel().scope(), SearchScope::all());
    EXPECT_EQ(panel().selectionID(), std::nullopt);
    EXPECT_EQ(presentations.count(), 2);
    EXPECT_EQ(panel().panel(), window) << "one window for every showing";

    // Showing again while shown starts afresh too; a second hot-key press closes it.
    panel().show();
    // A showing counts even when the panel is already visible, so the presentation number rises
    // again. The toggle after it sees a visible panel and closes it, and closing once more changes
    // nothing.
    EXPECT_EQ(presentations.count(), 3);
    model->togglePanel();
    EXPECT_FALSE(panel().isVisible());
    panel().close();
    EXPECT_FALSE(panel().isVisible());
}

TEST_F(PanelTest, ReduceMotionShowsThePanelAtOnce)
{
    make();
    display.setReduceMotion(true);
    panel().show();
    EXPECT_EQ(panel().panel()->windowOpacity(), 1.0);
    panel().close();
    display.setReduceMotion(false);
    panel().show();
    // Read straight after showing, before the event loop has run, so the fade has had no time to
    // finish. The wait that follows lets it run to full opacity.
    EXPECT_LT(panel().panel()->windowOpacity(), 1.0) << "fading in";
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel().panel()->windowOpacity() == 1.0; }, 20'000));
}

TEST_F(PanelTest, ThePanelSitsOnTheScreenOfTheTargetsWindow)
{
    make();
    QScreen* primary = QGuiApplication::primaryScreen();
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    QScreen* monitor = QGuiApplication::screens().at(1);
    ASSERT_EQ(primary->geometry(), QRect(0, 0, 800, 600));
    ASSERT_EQ(monitor->geometry(), QRect(800, 0, 1280, 1024));
    // The pointer's position is shared by the whole process, so it is noted here and put back
    // after the moves below. It has to start on the primary screen, or the first fallback checks
    // would expect the wrong one.
    const QPoint pointer = QCursor::pos();
    ASSERT_EQ(QGuiApplication::screenAt(pointer), primary);

    // The screen that holds the middle of the target's window, not the pointer's or the primary one.
    const platform::RunningApplication notes{std::nullopt, QStringLiteral("Notes"), 77, 5};
    // Window frames are looked up by process number, and 77 is the one given to the target above.
    doubles.workspace.windowFrames.insert(77, QRect(1000, 200, 400, 300));
    EXPECT_EQ(PanelCoordinator::activeScreen(doubles.workspace, notes), monitor);
    // The frame starts at 700 on the laptop screen and is 300 wide, so its middle is near 850,
    // past the border at 800. The screen with the middle wins, not the one with the left edge.
    doubles.workspace.windowFrames.insert(77, QRect(700, 10, 300, 100)); // across both, its middle on the monitor
    EXPECT_EQ(PanelCoordinator::activeScreen(doubles.workspace, notes), monitor);
    doubles.workspace.windowFrames.insert(77, QRect(10, 10, 100, 100));
    EXPECT_EQ(PanelCoordinator::activeScreen(doubles.workspace, notes), primary);

    // Off every screen, or without a window: the screen under the pointer, else the primary one.
    doubles.workspace.windowFrames.insert(77, QRect(-5000, -5000, 10, 10));
    EXPECT_EQ(PanelCoordinator::activeScreen(doubles.workspace, notes), primary);
    EXPECT_EQ(PanelCoordinator::activeScreen(doubles.workspace, std::nullopt), primary);
    QCursor::setPos(QPoint(1500, 500));
    EXPECT_EQ(PanelCoordinator::activeScreen(doubles.workspace, notes), monitor);
    EXPECT_EQ(PanelCoordinator::activeScreen(doubles.workspace, std::nullopt), monitor);
    QCursor::setPos(QPoint(-100, -100)); // under no screen
    EXPECT_EQ(PanelCoordinator::activeScreen(doubles.workspace, std::nullopt), primary);
    QCursor::setPos(pointer);

    // Shown for the target on the monitor: in the middle of the monitor's available area.
    doubles.workspace.windowFrames.insert(77, QRect(1000, 200, 400, 300));
    doubles.workspace.front = notes;
    panel().show();
    EXPECT_EQ(panel().targetApp(), notes);
    EXPECT_EQ(panel().panel()->screen(), monitor);
    // Compared with the placement function itself, whose arithmetic has its own test. What matters
    // here is that the monitor's area is used and not the primary screen's.
    EXPECT_EQ(panel().panel()->geometry(), PanelCoordinator::panelFrame(monitor->availableGeometry()));
}

TEST_F(PanelTest, TheKeyMonitorTakesTheTableAndLeavesTheRestToTheSearchField)
{
    make();
    const QUuid b = addText("b");
    addText("a");
    panel().show();
    auto* field = panel().panel()->findChild<QLineEdit*>("search");
    ASSERT_NE(field, nullptr);
    field->setFocus();

    QTest::keyClicks(field, "b");
    EXPECT_EQ(field->text(), "b");
    EXPECT_EQ(panel().query(), "b");
    // The query follows the field on every edit. Emptying it also brings both items back into the
    // results, which the Down key in the next step needs to reach "b" in the second row.
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(panel().query(), "");
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(panel().selectionID(), b);
    QTest::keyClick(field, Qt::Key_Up, Qt::ShiftModifier); // the search field's
    EXPECT_EQ(panel().selectionID(), b);

    // Ctrl alone shows the digit badges; with Shift added, or released, it does not.
    WindowSystemKeys keys(panel());
    // Each call names the modifiers held before the key, as the window system would. The sequence
    // goes Ctrl, Ctrl and Shift, Ctrl, Ctrl and Alt, Alt released, nothing; the badges show only
    // while Ctrl is the sole one held.
    const auto modifierKey = [&](QEvent::Type type, int key, Qt::KeyboardModifiers before) {
        keys.send(field, type, key, before);
    };
    modifierKey(QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier);
    EXPECT_TRUE(panel().isCommandHeld());
    modifierKey(QEvent::KeyPress, Qt::Key_Shift, Qt::ControlModifier);
    EXPECT_FALSE(panel().isCommandHeld());
    modifierKey(QEvent::KeyRelease, Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(panel().isCommandHeld());
    modifierKey(QEvent::KeyPress, Qt::Key_Alt, Qt::ControlModifier);
    EXPECT_FALSE(panel().isCommandHeld());
    modifierKey(QEvent::KeyRelease, Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier);
    modifierKey(QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_FALSE(panel().isCommandHeld());

    // While an input method composes, Return and Escape are the composition's.
    QInputMethodEvent composing(QStringLiteral("ka"), {});
    // Puts uncommitted text into the field, as an input method does while the user is still
    // choosing. Escape would otherwise close the panel and Return would write the selected item,
    // so both checks below would fail if the panel took the keys now.
    QApplication::sendEvent(field, &composing);
    QTest::keyClick(field, Qt::Key_Escape);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(panel().isVisible());
    EXPECT_TRUE(doubles.pasteboard->writes().isEmpty());
    QInputMethodEvent committed;
    committed.setCommitString(QString()); // the composition is abandoned
    // An event without composing text ends the composition. Until then the panel would go on
    // leaving Return and Escape alone, and the Escape further down would not close it.
    QApplication::sendEvent(field, &committed);

    // Ctrl+K opens the actions menu over the panel.
    QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier);
    QWidget* menu = QApplication::activePopupWidget();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->parentWidget(), panel().panel());
    // The menu has to go before the next key, so that Escape is meant for the panel and not for an
    // open popup.
    menu->close();

    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(panel().isVisible());
    // Closed, the panel's keys are no longer watched.
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(panel().selectionID(), b);
}

TEST_F(PanelTest, EveryModifierKeyIsFollowedForTheDigitBadgesAndOtherKeysAreNot)
{
    make();
    panel().show();
    auto* field = panel().panel()->findChild<QLineEdit*>("search");
    ASSERT_NE(field, nullptr);
    field->setFocus();
    WindowSystemKeys keys(panel());
    const auto send = [&](QEvent::Type type, int key, Qt::KeyboardModifiers before) {
        keys.send(field, type, key, before);
    };
    // Caps Lock, Hyper and the group switch are modifier keys like the others: pressed while Ctrl is held
    // they show the badges, released after Ctrl they hide them.
    for (const int key : {Qt::Key_CapsLock, Qt::Key_Hyper_L, Qt::Key_Hyper_R, Qt::Key_Mode_switch}) {
        // These keys add no modifier of their own, so the state reported is exactly the one passed
        // here. The badges are worked out afresh at each of these events: shown for Ctrl alone,
        // hidden once nothing is held.
        send(QEvent::KeyPress, key, Qt::ControlModifier);
        EXPECT_TRUE(panel().isCommandHeld()) << std::hex << key;
        send(QEvent::KeyRelease, key, Qt::NoModifier);
        EXPECT_FALSE(panel().isCommandHeld()) << std::hex << key;
    }
    // Another key says nothing of the modifiers.
    send(QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier);
    ASSERT_TRUE(panel().isCommandHeld());
    // The reported state is now "nothing held", but the events are for A and Num Lock, which do
    // not make the panel look. The badges therefore stay as the Ctrl press left them.
    send(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier);
    send(QEvent::KeyRelease, Qt::Key_NumLock, Qt::NoModifier);
    EXPECT_TRUE(panel().isCommandHeld());
    EXPECT_TRUE(field->text().isEmpty());
}

// An accessibility bridge that holds the keys back for a screen reader sends them on later, as copies
// whose modifiers have the key's own one flipped: a press of Ctrl that says Ctrl is up, a release that says
// it is down. The badges follow the keys the window system reports held.
TEST_F(PanelTest, TheDigitBadgesFollowTheKeysHeldRatherThanWhatAModifierKeysEventSays)
{
    make();
    panel().show();
    auto* field = panel().panel()->findChild<QLineEdit*>("search");
    ASSERT_NE(field, nullptr);
    field->setFocus();
    // The held modifiers are set directly here, because WindowSystemKeys keeps the event and the
    // window system in agreement and this test needs them to differ.
    Qt::KeyboardModifiers held;
    panel().heldModifiers = [&] { return held; };
    const auto sendOn = [&](QEvent::Type type, Qt::KeyboardModifiers heldNow) {
        held = heldNow;
        const Qt::KeyboardModifiers before = type == QEvent::KeyPress ? Qt::NoModifier : Qt::ControlModifier;
        const QKeyEvent original(type, Qt::Key_Control, before);
        // For a modifier key, QKeyEvent::modifiers() returns the stored flags with the key's own
        // flag flipped. Building a copy from that value and reading it again flips it a second
        // time: a press stored with no modifiers gives a copy stored with Ctrl, which then reports
        // that Ctrl is up.
        QKeyEvent copy(type, Qt::Key_Control, original.modifiers());
        QApplication::sendEvent(field, &copy);
    };
    sendOn(QEvent::KeyPress, Qt::ControlModifier);
    EXPECT_TRUE(panel().isCommandHeld()) << "no badges while Ctrl is held";
    sendOn(QEvent::KeyRelease, Qt::NoModifier);
    EXPECT_FALSE(panel().isCommandHeld()) << "badges once Ctrl is up";
}

TEST_F(PanelTest, OnlyAnotherApplicationTakingTheKeyboardClosesThePanel)
{
    make();
    addText("a");
    const platform::RunningApplication own{std::nullopt, QStringLiteral("Corvane"), AppDoubles::ownProcess, 1};
    const platform::RunningApplication other{std::nullopt, QStringLiteral("Editor"), 99, 2};
    // Another window, standing for where the keyboard goes when it leaves the panel.
    QWidget elsewhere;
    // Moves the keyboard to the other window and confirms both halves: that window is active, and
    // the panel no longer counts the focus as its own.
    const auto focusElsewhere = [&] {
        elsewhere.show();
        elsewhere.activateWindow();
        return QTest::qWaitForWindowActive(&elsewhere) && !panel().panel()->focusStaysWithPanel();
    };
    doubles.workspace.front = other;
    panel().show();
    HistoryPanel* window = panel().panel();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // The other application was in front when the panel was shown and so is its target. From here
    // on this program is reported in front, which is what keeps the panel open while the focus
    // moves among its own windows.
    doubles.workspace.bringToFront(own); // as the window manager reports the panel

    // A menu of ours takes the keyboard: the panel stays.
    panel().showActionsMenu();
    QWidget* menu = QApplication::activePopupWidget();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(window->focusStaysWithPanel());
    // Reports the loss of the keyboard by hand. The decision is made later from the event loop, so
    // the short wait gives it time to run before the panel is checked.
    window->onResignKey();
    QTest::qWait(50);
    EXPECT_TRUE(panel().isVisible());
    menu->close();

    // Another window of this program takes it: the panel stays.
    ASSERT_TRUE(focusElsewhere());
    QTest::qWait(50);
    EXPECT_TRUE(panel().isVisible());

    // Another application comes to the front: the panel goes.
    doubles.workspace.bringToFront(other);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel().isVisible(); }, 20'000));

    // A resignation judged after the panel was shown again belongs to the earlier showing.
    panel().show();
    doubles.workspace.bringToFront(own);
    ASSERT_TRUE(focusElsewhere());
    // Assigning the field changes what the workspace answers without announcing it, unlike
    // bringToFront. The resignation that follows would therefore close the panel if it were judged
    // on this showing.
    doubles.workspace.front = other;
    window->onResignKey();
    // Closing and showing happen before the event loop runs, so the pending judgement arrives
    // during the next showing. The other application is put in front again so that only the change
    // of showing can keep the panel open.
    panel().close();
    panel().show();
    doubles.workspace.bringToFront(own);
    doubles.workspace.front = other;
    QTest::qWait(50);
    EXPECT_TRUE(panel().isVisible());
}

// The panel takes the keys typed after the hot key that shows it, and makes way for it: a popup of ours
// that holds the keyboard (the tray's window) closes as it shows, and its menus close with it; keys held
// for a panel that closes are let go.
TEST_F(PanelTest, ThePanelTakesTheKeyboardFromTheHotKeyAndOurPopups)
{
    make();
    addText("a");
    // Stands for the tray's window. As a popup it holds the keyboard, and the panel could not
    // receive typing while it stayed open.
    QWidget trayWindow(nullptr, Qt::Popup);
    trayWindow.resize(100, 100);
    trayWindow.show();
    ASSERT_EQ(QApplication::activePopupWidget(), &trayWindow);
    panel().show();
    EXPECT_FALSE(trayWindow.isVisible());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    // The hot-key side is handed the panel's window number exactly once, so that keys typed right
    // after the hot key reach the panel. Closing ends that arrangement, which the single release
    // at the end confirms.
    EXPECT_EQ(doubles.hotKeys->keyboardHandedTo, std::vector<std::uint32_t>{std::uint32_t(panel().panel()->winId())});

    panel().showActionsMenu();
    ASSERT_NE(QApplication::activePopupWidget(), nullptr);
    // The actions menu is a popup of its own, so the panel has to close it as well; left open it
    // would keep the keyboard with no panel behind it.
    panel().close();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(doubles.hotKeys->keyboardReleases, 1);
}

} // namespace

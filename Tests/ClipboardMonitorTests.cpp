// The clipboard monitor's polling steps and outcomes, on a scripted pasteboard, an in-memory history
// and in-memory preferences.
#include "BlankPNG.h"
#include "ClipboardMonitor.h"
#include "FakeSessionEvents.h"
#include "FakeWorkspace.h"
#include "HistoryLimits.h"
#include "HistoryStore.h"
#include "HistoryStoreSupport.h"
#include "MemoryUserDefaults.h"
#include "PasteboardType.h"
#include "PrivacyService.h"
#include "ScriptedPasteboard.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

using Event = ClipboardMonitor::Event;
using Items = QList<QMap<QString, QByteArray>>;

// One copied item that offers a single type, plain text. Tests that need markers or several types
// on the same item write the map out themselves.
Items textCopy(const QByteArray& text) { return {{{PasteboardType::text, text}}}; }

// Gives each test its own pasteboard, clock, preferences, session events and store. Polls are
// driven by hand through tick(), and everything the monitor reports is collected in events, so a
// test reads as a row of copies and ticks followed by comparisons.
class ClipboardMonitorTest : public ::testing::Test {
public:
    void SetUp() override { makeMonitor(); }

    // Starts over with a new history and privacy service. Without a path the history is held in
    // memory. The preferences, pasteboard, clock, source and recorded events are kept, so a test
    // that loops over cases has to clear whatever the case before left in them.
    void makeMonitor(const std::optional<QString>& databasePath = std::nullopt)
    {
        // The monitor holds references to the store and the privacy service, so it has to go
        // before either of them is replaced.
        monitor.reset();
        // The store's clock moves only when the test moves it, so that the order of items never depends
        // on two copies falling in the same millisecond.
        store = std::make_unique<HistoryStore>(databasePath, testKey(), ProductPolicy::defaultLimits, clock.clock());
        privacy = std::make_unique<PrivacyService>(defaults);
        makeMonitorRun();
    }

    // A new run of the monitor, on the same history and preferences.
    void makeMonitorRun()
    {
        // Assigning the new monitor directly would construct it while the old one still existed,
        // and for a moment both would be attached to the same session events.
        monitor.reset();
        // The interval is given in seconds: 0.4 becomes the 400 ms that the first test expects of
        // the timer.
        monitor = std::make_unique<ClipboardMonitor>(
            pasteboard, *privacy, *store, defaults, 0.4,
            [this](const std::optional<QString>& marker, const std::optional<platform::PasteboardChange>&) {
                // Keeps one entry for each call, so that tests can check both what the provider
                // was asked and how often.
                markersAsked.append(marker);
                // The member is read when the provider is called, so a test changes the
                // application a copy comes from by assigning source before the tick.
                return ClipboardMonitor::Source{source.first, source.second};
            },
            &sessionEvents);
        monitor->onEvent = [this](const Event& event) { events.append(event); };
    }

    // One tick of the polling timer, without waiting for it.
    void tick()
    {
        // A fatal assertion in a helper returns from the helper alone; the test that called it
        // goes on.
        ASSERT_NE(monitor->timer(), nullptr);
        // Emits the timer's own signal by name. With a direct connection the call comes back after
        // the signal has been emitted on this thread, so a poll that reads the copy itself has
        // already reported its outcome by then. The cast is needed because timer() hands out a
        // pointer to const.
        ASSERT_TRUE(QMetaObject::invokeMethod(const_cast<QTimer*>(monitor->timer()), "timeout", Qt::DirectConnection));
    }

    // Runs the event loop until the copies being read off the main thread are reported; false when they
    // are not within a generous bound.
    bool settle()
    {
        QElapsedTimer timer;
        timer.start();
        while (monitor->capturesInProgress() > 0 && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        // The count is looked at once more instead of the elapsed time, so a read that finishes
        // just at the 60 second bound still passes.
        return monitor->capturesInProgress() == 0;
    }

    // Runs the event loop until the condition holds; false when it does not within a generous bound.
    static bool waitUntil(const std::function<bool()>& condition)
    {
        // The condition is evaluated on each turn and once more for the result, so it must not
        // change anything.
        QElapsedTimer timer;
        timer.start();
        while (!condition() && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return condition();
    }

    ScriptedPasteboard pasteboard;
    ManualClock clock;
    // Outlives the monitors made in a test, which is what lets a new monitor find the count and
    // content kept by the run before it.
    platform::MemoryUserDefaults defaults;
    platform::FakeSessionEvents sessionEvents;
    std::unique_ptr<HistoryStore> store;
    std::unique_ptr<PrivacyService> privacy;
    // Declared after the pasteboard, preferences, session events, store and privacy service it
    // works on, so it is destroyed before them.
    std::unique_ptr<ClipboardMonitor> monitor;
    // What the provider answers. Tests that change it within a loop put it back, or the next case
    // would start with the wrong application.
    ClipboardMonitor::Source source{QStringLiteral("org.example.editor"), QStringLiteral("Editor")};
    QList<std::optional<QString>> markersAsked;
    // In the order reported. Making a new monitor does not clear it.
    QList<Event> events;
};

TEST_F(ClipboardMonitorTest, StartingWithoutCaptureMakesThePresentContentsTheBaseline)
{
    pasteboard.copy(textCopy("copied before start"));
    // A stored count that differs from the present one is what makes start(true) capture. Here it
    // must have no effect, because start(false) takes over the present count without comparing.
    defaults.set(ClipboardMonitor::lastObservedChangeCountKey, qint64(-5));

    monitor->start(false);

    EXPECT_TRUE(monitor->isRunning());
    EXPECT_EQ(monitor->lastObservedChangeCount(), pasteboard.fake.changeCount());
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(store->items().isEmpty());
    ASSERT_NE(monitor->timer(), nullptr);
    EXPECT_EQ(monitor->timer()->interval(), 400);
}

// The rule under test is a plain inequality: a stored count that differs in either direction means
// something was copied meanwhile, while an equal count or no count at all means there is nothing
// to catch up on.
TEST_F(ClipboardMonitorTest, StartingWithCaptureTakesWhatWasCopiedWhileNobodyWatched)
{
    struct Case {
        const char* name;
        std::optional<qint64> storedOffset; // stored count relative to the current one; none: nothing stored
        bool captures;
    };
    const Case cases[] = {
        {"stored count differs", -1, true},
        {"stored count above the current one (the clock was stepped back)", +100, true},
        {"stored count equal", 0, false},
        {"nothing stored", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The preferences are shared by all cases and hold the count the previous monitor stored,
        // which would spoil the case where nothing is stored.
        defaults.remove(ClipboardMonitor::lastObservedChangeCountKey);
        makeMonitor();
        events.clear();
        pasteboard.copy(textCopy(QByteArray("copied while away: ") + c.name));
        // If the present count is 7, the offsets -1, +100 and 0 store 6, 107 and 7; the first two
        // lead to a capture and the last does not. The count is written after the monitor was
        // made, so it has to be looked up by start() and not by the constructor.
        if (c.storedOffset)
            defaults.set(ClipboardMonitor::lastObservedChangeCountKey, pasteboard.fake.changeCount() + *c.storedOffset);

        monitor->start(true);

        if (c.captures) {
            ASSERT_EQ(events.size(), 1);
            EXPECT_EQ(events[0].kind(), Event::Case::captured);
            ASSERT_EQ(store->items().size(), 1);
            EXPECT_EQ(events[0], Event::captured(store->items()[0].id));
        } else {
            EXPECT_TRUE(events.isEmpty());
            EXPECT_TRUE(store->items().isEmpty());
        }
        // Captured or not, the start has to catch up with the present count, or the next poll
        // would report the same contents.
        EXPECT_EQ(monitor->lastObservedChangeCount(), pasteboard.fake.changeCount());
    }
}

// Each case plays a first run that sees two copies, a quit, perhaps one more copy that nothing
// watched, and then two restarts on the same history. The count is of no help after the quit, so
// the monitor has to compare contents, and must do so without reporting, moving or rewriting
// anything it already dealt with.
TEST_F(ClipboardMonitorTest, ARestartOverAnOwnerThatMayHaveCopiedUnseenCapturesOnlyContentsNotSeenBefore)
{
    const ClipboardMonitor::Source editor = source;
    const QString safe = QStringLiteral("org.example.PasswordSafe");
    const Items earlier = textCopy("copied before the restart");
    const Items concealed{{{PasteboardType::text, "hunter2"}, {"org.nspasteboard.ConcealedType", ""}}};
    // One byte over the limit, the smallest text that is refused for its size.
    const Items tooLarge = textCopy(QByteArray(ProductPolicy::maxItemBytes + 1, 'x'));
    struct Case {
        const char* name;
        Items before;                       // the last copy the earlier run saw
        std::optional<QString> beforeFrom;  // its source, when not the editor
        std::optional<Items> meanwhile;     // the same owner's copy while nothing watched
        bool contentKept;                   // false: nothing kept beside the count (an earlier version)
        std::optional<QString> captured;    // the title captured at the restart; none: nothing reported
        bool read;                          // the contents were read at the restart
        bool persistent = true;             // false: the history is held in memory only
    };
    const Case cases[] = {
        {"unchanged", earlier, std::nullopt, std::nullopt, true, std::nullopt, true},
        {"a new copy", earlier, std::nullopt, textCopy("copied while not running"), true,
         QStringLiteral("copied while not running"), true},
        {"unchanged, only the newest item to compare with", earlier, std::nullopt, std::nullopt, false,
         std::nullopt, true},
        {"a new copy, only the newest item to compare with", earlier, std::nullopt, textCopy("new, unkept"), false,
         QStringLiteral("new, unkept"), true},
        {"concealed, unchanged", concealed, std::nullopt, std::nullopt, true, std::nullopt, false},
        {"an excluded application's, unchanged", textCopy("from the safe"), safe, std::nullopt, true,
         std::nullopt, false},
        {"too large, unchanged", tooLarge, std::nullopt, std::nullopt, true, std::nullopt, true},
        {"too large, then a new copy", tooLarge, std::nullopt, textCopy("after the large one"), true,
         QStringLiteral("after the large one"), true},
        // Its key is not the next run's: what it kept cannot be known again, and counts as seen.
        {"unchanged, kept in a history held in memory", earlier, std::nullopt, std::nullopt, true, std::nullopt,
         false, false},
    };
    // The cases run with the copy read within the poll and again with it read on a worker, and the
    // outcomes must be the same.
    for (const bool offThread : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (offThread ? ", read on the worker" : ", read in the poll"));
            defaults.remove(ClipboardMonitor::lastObservedChangeCountKey);
            QTemporaryDir folder;
            // A file in a folder of its own gives the case an empty history that is kept on disk;
            // without a path the store is in memory.
            makeMonitor(c.persistent ? std::optional(folder.filePath("History.sqlite")) : std::nullopt);
            privacy->setExcludedBundleIDs({safe});
            pasteboard.fake.setTakesCountsUntold(false);
            pasteboard.fake.setReadsOffThread(offThread);
            monitor->start(false);
            clock.advance(1);
            // A second item beneath the copy under test. Without it the history would hold one
            // item at most and could not show a change of order, and after a refused copy it would
            // be empty.
            pasteboard.copy(textCopy("an older item"));
            tick();
            ASSERT_TRUE(settle());
            clock.advance(1);
            source = {c.beforeFrom.value_or(*editor.first), std::nullopt};
            pasteboard.copy(c.before);
            tick();
            ASSERT_TRUE(settle());
            // One event for the older item and one for the copy under test, whether captured or
            // skipped. The list starts out empty because the last restart of the case before must
            // have reported nothing.
            ASSERT_EQ(events.size(), 2);
            // At the restart the provider names the editor even where the copy came from the
            // excluded application. The monitor therefore cannot rely on the source to refuse that
            // copy again; it has to know it as one it has already dealt with.
            source = editor;

            // The program quits and starts again. The count cannot tell whether the owner copied again.
            monitor.reset();
            // Done after the run has ended, when no monitor is left that could store the key
            // again. What remains to compare with is the newest item of the history.
            if (!c.contentKept)
                defaults.remove(ClipboardMonitor::lastObservedContentKey);
            if (c.meanwhile)
                pasteboard.copy(*c.meanwhile);
            // Switched on between the runs: the first run could rely on the count, the restarts
            // cannot.
            pasteboard.fake.setTakesCountsUntold(true);
            // From here on the record holds the data requests of the two restarts and nothing from
            // the first run, which is what the check on c.read needs.
            pasteboard.fake.clearRecord();
            // With the time moved on, an item used again at the restart would carry a later last
            // use and differ from the expected list.
            clock.advance(60);
            QList<ClipItem> expected = store->items();
            // The second restart shows that the first one left its own record in order: a copy
            // captured by the first must not be captured again by the second.
            for (int run = 0; run < 2; ++run) {
                SCOPED_TRACE(run == 0 ? "the first restart" : "the next restart");
                events.clear();
                makeMonitorRun();
                monitor->start(true);
                ASSERT_TRUE(settle());
                // A capture is expected of the first restart at most. It adds one item on top, and
                // the enlarged list becomes what the second restart must leave alone.
                if (run == 0 && c.captured) {
                    ASSERT_EQ(events.size(), 1);
                    ASSERT_EQ(store->items().size(), expected.size() + 1);
                    EXPECT_EQ(events[0], Event::captured(store->items()[0].id));
                    EXPECT_EQ(store->items()[0].summary.title, *c.captured);
                    expected = store->items();
                    continue;
                }
                // Nothing reported, and no item moved or changed its last use or source.
                EXPECT_TRUE(events.isEmpty());
                EXPECT_EQ(store->items(), expected);
            }
            // Covers both restarts together. Concealed and excluded copies have to be recognized
            // without asking the owner for their data.
            EXPECT_EQ(!pasteboard.fake.dataRequests().isEmpty(), c.read);
            // The monitor goes before the store it refers to, and both before the temporary
            // folder, which is removed with the database at the end of the turn.
            monitor.reset();
            store.reset();
        }
    }
    pasteboard.fake.setTakesCountsUntold(false);
}

TEST_F(ClipboardMonitorTest, EachChangeGivesOneEventAndAnUnchangedCountNone)
{
    monitor->start(false);
    pasteboard.copy(textCopy("first"));
    tick();
    // The count has not moved since the tick before, so this poll must report nothing.
    tick();
    // Gives the second copy a later time, which puts it ahead of the first in the history.
    clock.advance(1);
    pasteboard.copy(textCopy("second"));
    tick();

    ASSERT_EQ(events.size(), 2);
    ASSERT_EQ(store->items().size(), 2);
    EXPECT_EQ(store->items()[0].summary.title, "second");
    EXPECT_EQ(events[1], Event::captured(store->items()[0].id));
    // The source comes from the provider, asked without a marker.
    EXPECT_EQ(store->items()[0].summary.sourceBundleID, source.first);
    EXPECT_EQ(store->items()[0].summary.sourceAppName, source.second);
    // Three ticks but two entries: the provider is asked once for each copy, and not by a poll
    // that finds the count unchanged.
    EXPECT_EQ(markersAsked, (QList<std::optional<QString>>{std::nullopt, std::nullopt}));
}

// The marker is one of the types on the copied item. Its bytes reach the provider as a string,
// where a copy without one gives an empty optional.
TEST_F(ClipboardMonitorTest, TheSourceMarkerIsHandedToTheProvider)
{
    monitor->start(false);
    pasteboard.copy({{{PasteboardType::text, "hello"}, {PasteboardType::source, "com.example.writer"}}});
    tick();
    ASSERT_EQ(markersAsked.size(), 1);
    EXPECT_EQ(markersAsked[0], QStringLiteral("com.example.writer"));
}

TEST_F(ClipboardMonitorTest, OwnWriteIsNotCapturedAgain)
{
    monitor->start(false);
    // Not polled before the monitor writes. The write moves the observed count past this copy too,
    // so the tick that follows finds nothing new and the copy goes unreported.
    pasteboard.copy(textCopy("someone else's copy"));
    ClipPayload payload;
    payload.items = textCopy("our copy-back");
    const qint64 written = monitor->write(payload);
    tick();

    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(store->items().isEmpty());
    EXPECT_EQ(monitor->lastObservedChangeCount(), written);
    ASSERT_EQ(pasteboard.writes.size(), 1);
    EXPECT_EQ(pasteboard.writes[0], payload);

    // Only when the stored count moved in between is the own write reported, as such.
    monitor->setLastObservedChangeCount(written - 1);
    tick();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0], Event::skipped(SkipReason::ownWrite()));
    EXPECT_TRUE(store->items().isEmpty());
}

// Beyond the right reason for the skip, the test checks that no data was asked for: the decision
// has to come from the types, the pause and the source alone.
TEST_F(ClipboardMonitorTest, RefusedCopiesAreNeverRead)
{
    struct Case {
        const char* name;
        Items items;
        std::function<void(ClipboardMonitorTest&)> arrange;
        SkipReason expected;
    };
    // The password manager is refused although nothing here excludes it, so it is excluded under
    // fresh preferences. Its case stands last because the source it sets is not put back within
    // the loop.
    const Case cases[] = {
        {"concealed marker", {{{PasteboardType::text, "hunter2"}, {"org.nspasteboard.ConcealedType", ""}}},
         nullptr, SkipReason::concealed()},
        {"transient marker", {{{PasteboardType::text, "otp"}, {"org.nspasteboard.TransientType", ""}}},
         nullptr, SkipReason::transient()},
        {"paused", textCopy("while paused"),
         [](ClipboardMonitorTest& t) { t.privacy->pause(std::nullopt, QDateTime::currentDateTimeUtc()); },
         SkipReason::paused()},
        {"excluded application", textCopy("from the password manager"),
         [](ClipboardMonitorTest& t) { t.source = {QStringLiteral("org.keepassxc.KeePassXC"), std::nullopt}; },
         SkipReason::excludedApp("org.keepassxc.KeePassXC")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pause is kept in the preferences, which outlive the monitor, and has to be gone
        // before makeMonitor() creates the next privacy service.
        defaults.remove(PrivacyService::pausedUntilKey);
        makeMonitor();
        events.clear();
        pasteboard.readItemsCalls.clear();
        monitor->start(false);
        // Runs after the start, so a pause has to take effect on a monitor that is already
        // polling. An empty function means there is nothing to arrange.
        if (c.arrange)
            c.arrange(*this);
        // Clears the requests made up to the start, so that what is recorded belongs to this copy.
        pasteboard.fake.clearRecord();
        pasteboard.copy(c.items);
        tick();

        ASSERT_EQ(events.size(), 1);
        EXPECT_EQ(events[0], Event::skipped(c.expected));
        EXPECT_TRUE(pasteboard.readItemsCalls.isEmpty());
        EXPECT_TRUE(pasteboard.fake.dataRequests().isEmpty());
        EXPECT_TRUE(store->items().isEmpty());
    }
}

TEST_F(ClipboardMonitorTest, ReaderSkipsBecomeSkippedEvents)
{
    monitor->start(false);
    // White space has no marker to refuse it by, so it is turned down after being read, and the
    // reader's reason must come through unchanged as the event's reason.
    pasteboard.copy(textCopy("   \n\t  "));
    tick();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0], Event::skipped(SkipReason::empty()));
}

TEST_F(ClipboardMonitorTest, AStoreFailureIsReportedOnceAndNotRetried)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("History.sqlite");
    // The history has to be a file here, because a second connection could not reach one held in
    // memory.
    makeMonitor(path);
    monitor->start(false);

    // Another connection makes every insert fail, as a full disk or a damaged file would.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &other), SQLITE_OK);
    char* message = nullptr;
    // The trigger becomes part of the database's schema, so it applies to the store's connection
    // as well and stays in force once this connection is closed. The text given to RAISE is what
    // the failed event has to carry.
    const int rc = sqlite3_exec(other,
                                "CREATE TRIGGER refuse BEFORE INSERT ON items "
                                "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;",
                                nullptr, nullptr, &message);
    sqlite3_free(message);
    sqlite3_close(other);
    // Checked after the message is freed and the connection closed, since a failing assertion
    // leaves the test at once. Freeing a null message does nothing.
    ASSERT_EQ(rc, SQLITE_OK);

    pasteboard.copy(textCopy("will not be stored"));
    tick();
    // The failed copy already counts as observed, so this poll must neither try it again nor
    // report it a second time.
    tick();

    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].kind(), Event::Case::failed);
    EXPECT_TRUE(events[0].failure().contains("refused by test")) << events[0].failure().toStdString();
    EXPECT_TRUE(store->items().isEmpty());
}

// While suspended the monitor still counts as running but has no timer. Each notification that
// ends a suspension has to poll at once and leave exactly one timer, however many of them arrive
// in a row.
TEST_F(ClipboardMonitorTest, SleepDropsTheTimerAndEveryWakePollsAndLeavesOneTimer)
{
    monitor->start(false);
    sessionEvents.sleep();
    EXPECT_EQ(monitor->timer(), nullptr);
    EXPECT_TRUE(monitor->isRunning());

    pasteboard.copy(textCopy("copied during sleep"));
    const int readsBefore = pasteboard.changeCountReads;
    sessionEvents.wake();
    sessionEvents.screensWake();
    sessionEvents.activateSession();

    // One read of the count for each of the three notifications. The first finds the copy made
    // during sleep; the other two find the count unchanged, hence the single event.
    EXPECT_EQ(pasteboard.changeCountReads - readsBefore, 3);
    EXPECT_EQ(events.size(), 1);
    // A timer given up through deleteLater() stays a child until its deferred delete is handled.
    // Handling those events now makes the count below cover live timers alone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(monitor->findChildren<QTimer*>().size(), 1);
    ASSERT_NE(monitor->timer(), nullptr);
    EXPECT_TRUE(monitor->timer()->isActive());

    // A sleeping screen and a session that is no longer active suspend polling just as sleep does,
    // and a plain wake ends either of them.
    for (auto suspend : {&platform::FakeSessionEvents::screensSleep, &platform::FakeSessionEvents::resignSession}) {
        (sessionEvents.*suspend)();
        EXPECT_EQ(monitor->timer(), nullptr);
        sessionEvents.wake();
        EXPECT_NE(monitor->timer(), nullptr);
    }
}

TEST_F(ClipboardMonitorTest, StopEndsPollingAndNotifications)
{
    monitor->start(false);
    monitor->stop();
    EXPECT_FALSE(monitor->isRunning());
    EXPECT_EQ(monitor->timer(), nullptr);

    pasteboard.copy(textCopy("after stop"));
    // A stopped monitor must not be brought back by a wake, although the same notification
    // restarts one that is merely suspended.
    sessionEvents.wake();
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(monitor->timer(), nullptr);

    // Starting again while running does nothing; the argument is ignored.
    monitor->start(false);
    const QTimer* timer = monitor->timer();
    // Gives start(true) something it would capture if it polled. The empty event list and the
    // unchanged timer show that the call returned without doing either part of a start.
    pasteboard.copy(textCopy("after restart"));
    monitor->start(true);
    EXPECT_EQ(monitor->timer(), timer);
    EXPECT_TRUE(events.isEmpty());
}

// The handler runs in the middle of a poll, and both start() and a wake go on after their poll.
// They have to notice that the monitor was stopped meanwhile; setting up a timer regardless would
// leave a stopped monitor polling.
TEST_F(ClipboardMonitorTest, AMonitorStoppedFromItsOwnHandlerStopsPolling)
{
    struct Case {
        const char* name;
        std::function<void(ClipboardMonitorTest&)> pollThatStops;
    };
    const Case cases[] = {
        {"the first poll of start",
         [](ClipboardMonitorTest& t) {
             // A stored count one below the present one makes the first poll report the copy, and
             // so call the handler before start() has returned.
             t.defaults.set(ClipboardMonitor::lastObservedChangeCountKey, t.pasteboard.fake.changeCount() - 1);
             t.monitor->start(true);
         }},
        {"the poll of a wake",
         [](ClipboardMonitorTest& t) {
             t.monitor->start(false);
             t.sessionEvents.sleep();
             t.pasteboard.copy(textCopy("copied during sleep"));
             t.sessionEvents.wake();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeMonitor();
        events.clear();
        // In the first case this is the copy that gets captured. In the second it becomes the
        // baseline of start(false), so the one event there comes from the copy made during sleep.
        pasteboard.copy(textCopy(QByteArray("copied: ") + c.name));
        // Replaces the handler set in makeMonitorRun(), and stops the monitor from inside its own
        // report.
        monitor->onEvent = [this](const Event& event) {
            events.append(event);
            monitor->stop();
        };
        c.pollThatStops(*this);

        ASSERT_EQ(events.size(), 1);
        EXPECT_FALSE(monitor->isRunning());
        EXPECT_EQ(monitor->timer(), nullptr);
        // Nothing polls any more: neither a timer nor the next wake.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(monitor->findChildren<QTimer*>().isEmpty());
        pasteboard.copy(textCopy("after stop"));
        const int reads = pasteboard.changeCountReads;
        sessionEvents.wake();
        sessionEvents.activateSession();
        // An unchanged number of count reads proves that neither notification polled, which an
        // empty event list alone would not.
        EXPECT_EQ(pasteboard.changeCountReads, reads);
        EXPECT_EQ(events.size(), 1);
    }
}

// Nothing here calls tick(): the event has to come from the monitor's own timer running in an
// event loop.
TEST_F(ClipboardMonitorTest, TheTimerPollsOnItsOwn)
{
    monitor->start(false);
    pasteboard.copy(textCopy("picked up by the timer"));
    QEventLoop loop;
    monitor->onEvent = [&](const Event& event) {
        events.append(event);
        loop.quit();
    };
    QTimer::singleShot(30000, &loop, &QEventLoop::quit); // generous: the loop ends at the first event
    loop.exec();
    // Also catches the timeout: if the loop was ended by the single shot, the list is empty.
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].kind(), Event::Case::captured);
}

TEST_F(ClipboardMonitorTest, ReadOffTheMainThreadACopyGoesThroughTheSameStepsToTheSameOutcome)
{
    const QString keePass = QStringLiteral("org.keepassxc.KeePassXC");
    struct Case {
        const char* name;
        Items items;
        std::optional<QString> sourceID;
        std::optional<Event> expected; // none: captured, titled as the text
        bool dataRead;
    };
    const Case cases[] = {
        {"a text", textCopy("read on the capture worker"), std::nullopt, std::nullopt, true},
        {"concealed", {{{PasteboardType::text, "hunter2"}, {"org.nspasteboard.ConcealedType", ""}}}, std::nullopt,
         Event::skipped(SkipReason::concealed()), false},
        {"an excluded application", textCopy("from the password manager"), keePass,
         Event::skipped(SkipReason::excludedApp(keePass)), false},
        {"only white space", textCopy("  \n  "), std::nullopt, Event::skipped(SkipReason::empty()), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeMonitor();
        events.clear();
        if (c.sourceID)
            source = {*c.sourceID, std::nullopt};
        // Here the excluded application is named explicitly, so the case does not rest on the
        // default exclusions.
        privacy->setExcludedBundleIDs({keePass});
        pasteboard.fake.setReadsOffThread(true);
        monitor->start(false);
        // Drops what the start recorded, so that the check on c.dataRead sees this copy's requests
        // alone.
        pasteboard.fake.clearRecord();
        pasteboard.copy(c.items);
        tick();
        // The poll only started the read: the outcome comes once the worker has read the copy.
        EXPECT_TRUE(events.isEmpty());
        // Holds for the refused copies as well: they too are decided after the poll has returned,
        // not within it.
        EXPECT_EQ(monitor->capturesInProgress(), 1);
        ASSERT_TRUE(settle());

        ASSERT_EQ(events.size(), 1);
        if (c.expected) {
            EXPECT_EQ(events[0], *c.expected);
            EXPECT_TRUE(store->items().isEmpty());
        } else {
            ASSERT_EQ(store->items().size(), 1);
            EXPECT_EQ(events[0], Event::captured(store->items()[0].id));
            EXPECT_EQ(store->items()[0].summary.title, "read on the capture worker");
            EXPECT_EQ(store->items()[0].summary.sourceBundleID, source.first);
        }
        EXPECT_EQ(!pasteboard.fake.dataRequests().isEmpty(), c.dataRead);
        // The read went through the reading, never through the pasteboard on the main thread.
        EXPECT_TRUE(pasteboard.readItemsCalls.isEmpty());
        source = {QStringLiteral("org.example.editor"), QStringLiteral("Editor")};
    }
}

// Two reads are under way in turn but one event comes out. The abandoned read is not reported as
// skipped or failed, and its text does not reach the history even though its owner answers in the
// end.
TEST_F(ClipboardMonitorTest, ANewerCopyEndsTheReadOfTheOneBeforeWhichReportsNothing)
{
    pasteboard.fake.setReadsOffThread(true);
    monitor->start(false);
    // The first owner is slow to answer: its copy is still being read when the next one comes.
    pasteboard.fake.holdReadings();
    pasteboard.copy(textCopy("replaced before it was read"));
    tick();
    EXPECT_EQ(monitor->capturesInProgress(), 1);
    clock.advance(1);
    pasteboard.copy(textCopy("the newer copy"));
    tick();
    // Both owners may answer only now, after the second poll, so the first copy has been replaced
    // before any of its text could arrive.
    pasteboard.fake.releaseReadings();
    ASSERT_TRUE(settle());

    ASSERT_EQ(events.size(), 1);
    ASSERT_EQ(store->items().size(), 1);
    EXPECT_EQ(store->items()[0].summary.title, "the newer copy");
    EXPECT_EQ(events[0], Event::captured(store->items()[0].id));
}

// A concealed copy takes next to no time to decide, while the image before it needs a thumbnail.
// The later outcome has to wait for the earlier one instead of overtaking it.
TEST_F(ClipboardMonitorTest, EventsComeInTheOrderOfTheCopiesWhileAnImageIsMadeOffTheMainThread)
{
    pasteboard.fake.setReadsOffThread(true);
    monitor->start(false);
    // An image whose thumbnail takes a while, then a concealed copy, which is decided as soon as its
    // types are read.
    pasteboard.copy({{{PasteboardType::png, blankPNG(4000, 4000, 8, 2)}}});
    tick();
    // The image must have been asked for its data before the next copy is made. If its read had
    // not got that far, the newer copy could end it, and there would be no image event whose place
    // in the order could be checked.
    ASSERT_TRUE(waitUntil([&] { return !pasteboard.fake.dataRequests().isEmpty(); })) << "the image was never read";
    pasteboard.copy({{{PasteboardType::text, "hunter2"}, {"org.nspasteboard.ConcealedType", ""}}});
    tick();
    ASSERT_TRUE(settle());

    ASSERT_EQ(events.size(), 2);
    ASSERT_EQ(store->items().size(), 1);
    EXPECT_EQ(store->items()[0].summary.title, "Image 4000 \u00d7 4000");
    EXPECT_EQ(events[0], Event::captured(store->items()[0].id));
    EXPECT_EQ(events[1], Event::skipped(SkipReason::concealed()));
}

TEST_F(ClipboardMonitorTest, StoppingDropsTheCopiesBeingRead)
{
    pasteboard.fake.setReadsOffThread(true);
    monitor->start(false);
    pasteboard.fake.holdReadings();
    pasteboard.copy(textCopy("copied just before capture was turned off"));
    tick();
    // Gives up the held read at once: the number in progress drops to 0 although the owner has not
    // answered yet.
    monitor->stop();
    EXPECT_EQ(monitor->capturesInProgress(), 0);
    // Has to come before the monitor is destroyed, because its destruction waits for the workers,
    // and a worker held here would keep it waiting.
    pasteboard.fake.releaseReadings();
    // Gone, the monitor has waited for its workers; nothing they read reaches anyone.
    monitor.reset();
    // Delivers whatever the workers may still have posted to this thread, so that a late result
    // would show up in the checks below.
    QCoreApplication::processEvents();

    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(store->items().isEmpty());
}

// When the owner of the contents leaves, the monitor writes them back from the history, but only
// if the newest copy on the pasteboard is one it captured and still holds. Contents it refused
// must disappear with their owner.
TEST_F(ClipboardMonitorTest, WhatWasCapturedStaysOnThePasteboardWhenTheApplicationThatCopiedItLeaves)
{
    const QString keePass = QStringLiteral("org.keepassxc.KeePassXC");
    const Items copied{{{PasteboardType::text, "kept when the editor quits"}, {PasteboardType::html, "<b>kept</b>"}}};
    const Items concealed{{{PasteboardType::text, "hunter2"}, {"org.nspasteboard.ConcealedType", ""}}};
    struct Case {
        const char* name;
        std::function<void(ClipboardMonitorTest&)> copy;
        bool kept;
    };
    // The last two cases do capture something first. After the concealed copy the stored item is
    // no longer what the pasteboard held, and after the deletion there is nothing left to write;
    // restoring either would bring back contents that were replaced or removed.
    const Case cases[] = {
        {"a captured copy", [&](ClipboardMonitorTest& t) { t.pasteboard.copy(copied); }, true},
        {"a concealed copy", [&](ClipboardMonitorTest& t) { t.pasteboard.copy(concealed); }, false},
        {"an excluded application's copy",
         [&](ClipboardMonitorTest& t) {
             t.source = {keePass, std::nullopt};
             t.pasteboard.copy(copied);
         },
         false},
        {"a copy made while paused",
         [&](ClipboardMonitorTest& t) {
             t.privacy->pause(std::nullopt, QDateTime::currentDateTimeUtc());
             t.pasteboard.copy(copied);
         },
         false},
        {"a captured copy followed by a concealed one",
         [&](ClipboardMonitorTest& t) {
             t.pasteboard.copy(copied);
             // This tick captures the first copy before the concealed one replaces it. Without it
             // the poll would see the second copy alone.
             t.tick();
             t.pasteboard.copy(concealed);
         },
         false},
        {"a captured copy deleted from the history since",
         [&](ClipboardMonitorTest& t) {
             t.pasteboard.copy(copied);
             t.tick();
             t.store->deleteItems({t.store->items()[0].id});
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        defaults.remove(PrivacyService::pausedUntilKey);
        makeMonitor();
        events.clear();
        privacy->setExcludedBundleIDs({keePass});
        monitor->start(false);
        pasteboard.writes.clear();
        c.copy(*this);
        tick();
        // Taken once the copy has been dealt with, so that any difference later on is due to the
        // owner leaving.
        const QList<ClipItem> before = store->items();
        const QList<Event> eventsBefore = events;

        pasteboard.fake.setOwnerLeft(true);
        tick();
        // A second poll, to show that the contents are written back once and not at each tick
        // while the owner is gone.
        tick();

        if (c.kept) {
            ASSERT_EQ(pasteboard.writes.size(), 1);
            ASSERT_EQ(before.size(), 1);
            EXPECT_EQ(pasteboard.writes[0], store->payload(before[0].id));
            // All types of the copy come back, the HTML as well as the text.
            EXPECT_EQ(pasteboard.writes[0].items, copied);
            // Our own write: no new capture, the history and its order untouched.
            EXPECT_EQ(monitor->lastObservedChangeCount(), pasteboard.fake.changeCount());
        } else {
            EXPECT_TRUE(pasteboard.writes.isEmpty());
        }
        EXPECT_EQ(events, eventsBefore);
        ASSERT_EQ(store->items().size(), before.size());
        for (qsizetype i = 0; i < before.size(); ++i) {
            EXPECT_EQ(store->items()[i].id, before[i].id);
            EXPECT_EQ(store->items()[i].lastUsedAt, before[i].lastUsedAt);
        }
        source = {QStringLiteral("org.example.editor"), QStringLiteral("Editor")};
    }
}

// The stored count has to be handed to the pasteboard exactly once, as it was kept and not as the
// pasteboard counts now.
TEST_F(ClipboardMonitorTest, StartingTellsThePasteboardTheCountSeenLast)
{
    defaults.set(ClipboardMonitor::lastObservedChangeCountKey, qint64(1234));
    monitor->start(true);
    EXPECT_EQ(pasteboard.fake.continuedFrom(), QList<qint64>{1234});
}

// The application a copy came from is the one in front when the pasteboard changed, however long the copy
// then waits to be read and whatever came to the front meanwhile (the program's own panel, opened by the
// hot key at once): so an excluded application's copy is refused, and nothing in the history moves.
TEST_F(ClipboardMonitorTest, TheSourceIsTheApplicationInFrontWhenThePasteboardChangedNotWhenTheCopyIsRead)
{
    const platform::RunningApplication editor{QStringLiteral("org.example.editor"), QStringLiteral("Editor"), 11, 1};
    const platform::RunningApplication vault{QStringLiteral("org.example.vault"), QStringLiteral("Vault"), 12, 2};
    const platform::RunningApplication panel{QStringLiteral("app.corvane.Corvane"), QStringLiteral("Corvane"), 13, 3};
    for (const bool offThread : {false, true}) {
        SCOPED_TRACE(offThread ? "read on the capture worker" : "read within the poll");
        platform::FakeWorkspace workspace;
        pasteboard.fake.setReadsOffThread(offThread);
        // Each way of reading starts with an empty history, as the numbers of items below are
        // counted from zero.
        store = std::make_unique<HistoryStore>(std::nullopt, testKey(), ProductPolicy::defaultLimits, clock.clock());
        privacy->setExcludedBundleIDs({vault.bundleIdentifier.value()});
        events.clear();
        // A monitor of its own, since the fixture's provider ignores the change it is given. This
        // one passes the change on to workspaceSource(), which is the lookup under test.
        ClipboardMonitor sourced(
            pasteboard, *privacy, *store, defaults, 0.4,
            [&](const std::optional<QString>& marker, const std::optional<platform::PasteboardChange>& change) {
                return ClipboardMonitor::workspaceSource(marker, change, workspace);
            },
            &sessionEvents);
        sourced.onEvent = [this](const Event& event) { events.append(event); };
        sourced.start(false);
        const auto poll = [&] { QMetaObject::invokeMethod(const_cast<QTimer*>(sourced.timer()), "timeout"); };
        // Ties a copy to a moment: the pasteboard reports its last change at that time, and the
        // workspace remembers which application was in front then. Later entries in frontAt can
        // name another application without altering this one.
        const auto copyAt = [&](const QByteArray& text, quint32 time, const platform::RunningApplication& front) {
            clock.advance(1);
            pasteboard.copy(textCopy(text));
            pasteboard.fake.setLastChange(platform::PasteboardChange{time, 0x600001});
            workspace.frontAt.insert(time, front);
        };

        // Two copies in the editor, each read before the next.
        copyAt("the vault's password", 100, editor);
        workspace.front = editor;
        poll();
        // Waiting for both the event and the end of the captures serves either way of reading;
        // when the copy is read within the poll, the condition already holds.
        ASSERT_TRUE(waitUntil([&] { return events.size() == 1 && sourced.capturesInProgress() == 0; }));
        copyAt("a later note", 200, editor);
        poll();
        ASSERT_TRUE(waitUntil([&] { return events.size() == 2 && sourced.capturesInProgress() == 0; }));
        const QList<ClipItem> before = store->items();
        ASSERT_EQ(before.size(), 2);

        // The vault copies the same text again; the panel is in front (and stays) before the poll sees it.
        copyAt("the vault's password", 300, vault);
        workspace.frontAt.insert(310, panel);
        workspace.front = panel;
        poll();
        ASSERT_TRUE(waitUntil([&] { return events.size() == 3 && sourced.capturesInProgress() == 0; }));
        EXPECT_EQ(events[2], Event::skipped(SkipReason::excludedApp(vault.bundleIdentifier.value())));
        ASSERT_EQ(workspace.changesAsked.size(), 3);
        EXPECT_EQ(workspace.changesAsked[2], (platform::PasteboardChange{300, 0x600001}));

        // An ordinary copy made just before the panel came to the front is the editor's.
        copyAt("typed in the editor", 400, editor);
        workspace.frontAt.insert(401, panel);
        poll();
        ASSERT_TRUE(waitUntil([&] { return events.size() == 4 && sourced.capturesInProgress() == 0; }));

        const QList<ClipItem> after = store->items();
        ASSERT_EQ(after.size(), 3);
        EXPECT_EQ(after[0].summary.title, "typed in the editor");
        EXPECT_EQ(after[0].summary.sourceBundleID, editor.bundleIdentifier);
        // The new copy is at 0, so the items from before are found one place further down:
        // before[0], the later note, has to be after[1].
        for (qsizetype i = 0; i < before.size(); ++i) {
            EXPECT_EQ(after[i + 1].id, before[i].id) << "nothing moved";
            EXPECT_EQ(after[i + 1].lastUsedAt, before[i].lastUsedAt);
            EXPECT_EQ(after[i + 1].summary.sourceBundleID, editor.bundleIdentifier) << "no source rewritten";
        }
        sourced.stop();
    }
}

// A marker takes precedence over the application in front. Its identifier is passed on even if no
// such application is installed, in which case the name stays empty.
TEST(ClipboardMonitorSource, WorkspaceSourceNamesTheApplication)
{
    platform::FakeWorkspace workspace;
    workspace.installed.insert("com.example.Writer", {"/apps/Writer.desktop", "Writer.app"});
    // Both occurrences of .app have to go, not just the one at the end: "My.app Tools.app" becomes
    // "My Tools", as "Writer.app" becomes "Writer".
    workspace.installed.insert("com.example.middle", {"/apps/middle.desktop", "My.app Tools.app"});
    workspace.front = platform::RunningApplication{QStringLiteral("org.example.front"), QStringLiteral("Front"), 42};

    struct Case {
        std::optional<QString> marker;
        ClipboardMonitor::Source expected;
    };
    const Case cases[] = {
        {QStringLiteral("com.example.Writer"), {QStringLiteral("com.example.Writer"), QStringLiteral("Writer")}},
        {QStringLiteral("com.example.middle"), {QStringLiteral("com.example.middle"), QStringLiteral("My Tools")}},
        {QStringLiteral("com.example.missing"), {QStringLiteral("com.example.missing"), std::nullopt}},
        {std::nullopt, {QStringLiteral("org.example.front"), QStringLiteral("Front")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marker.value_or("<no marker>").toStdString());
        // No change is given, so without a marker the answer is the application in front at
        // present.
        EXPECT_EQ(ClipboardMonitor::workspaceSource(c.marker, std::nullopt, workspace), c.expected);
    }

    // With neither a marker nor an application in front, identifier and name both stay empty
    // instead of being made up.
    workspace.front.reset();
    EXPECT_EQ(ClipboardMonitor::workspaceSource(std::nullopt, std::nullopt, workspace),
              (ClipboardMonitor::Source{std::nullopt, std::nullopt}));
}

} // namespace

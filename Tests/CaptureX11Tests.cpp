// Capture for real: other applications copy to a private X server's CLIPBOARD, and the clipboard monitor,
// on the system pasteboard, keeps what it should and nothing of what it must not read.
#include "ClipboardMonitor.h"
#include "FakeSessionEvents.h"
#include "HistoryLimits.h"
#include "HistoryStore.h"
#include "MarkerSource.h"
#include "MemoryUserDefaults.h"
#include "PasteboardType.h"
#include "PrivacyService.h"
#include "SystemPasteboard.h"
#include "X11Pasteboard.h"
#include "X11PasteboardTypes.h"
#include "X11ClipboardTest.h"
#include "XServer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <type_traits>

namespace {

using Event = ClipboardMonitor::Event;

QByteArray pngOfSize(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The pasteboard as the monitor reads it on the main thread, with the time spent in each call added up:
// the time the event loop is held up. (What a reading reads, it reads on the capture worker.)
class TimedPasteboard : public PasteboardAccess {
public:
    explicit TimedPasteboard(PasteboardAccess& pasteboard) : m_pasteboard(pasteboard) {}

    qint64 spentMs() const { return m_spentNs / 1000000; }

    qint64 changeCount() override { return timed([&] { return m_pasteboard.changeCount(); }); }
    QStringList types() override { return timed([&] { return m_pasteboard.types(); }); }
    std::optional<QString> string(const QString& type) override
    {
        return timed([&] { return m_pasteboard.string(type); });
    }
    QList<QMap<QString, QByteArray>> readItems(const QStringList& types) override
    {
        return timed([&] { return m_pasteboard.readItems(types); });
    }
    QList<QStringList> typesTooLarge() const override { return m_pasteboard.typesTooLarge(); }
    qint64 write(const ClipPayload& payload) override { return timed([&] { return m_pasteboard.write(payload); }); }
    std::unique_ptr<PasteboardReading> reading() override { return timed([&] { return m_pasteboard.reading(); }); }

private:
    template <typename Call>
    std::invoke_result_t<Call> timed(Call call)
    {
        QElapsedTimer timer;
        timer.start();
        auto result = call();
        m_spentNs += timer.nsecsElapsed();
        return result;
    }

    PasteboardAccess& m_pasteboard;
    qint64 m_spentNs = 0;
};

class CaptureX11Test : public X11ClipboardTest {
public:
    void SetUp() override
    {
        X11ClipboardTest::SetUp();
        if (HasFatalFailure())
            return;
        SymmetricKey key{};
        key[0] = 1;
        store = std::make_unique<HistoryStore>(std::nullopt, key, ProductPolicy::defaultLimits);
        privacy = std::make_unique<PrivacyService>(defaults);
        monitor = std::make_unique<ClipboardMonitor>(*pasteboard, *privacy, *store, defaults, 0.4, markerSource(),
                                                     &sessionEvents);
        monitor->onEvent = [this](const Event& event) { events.append(event); };
        monitor->start(false);
    }

    void TearDown() override
    {
        monitor.reset();
        X11ClipboardTest::TearDown();
    }

    // Another application takes the clipboard; returns once our change count has moved.
    void copyElsewhere(const QStringList& arguments) { ASSERT_NE(startOwner(arguments), nullptr); }

    // One poll, as the timer makes it, without waiting for what it started.
    void tick()
    {
        ASSERT_NE(monitor->timer(), nullptr);
        ASSERT_TRUE(QMetaObject::invokeMethod(const_cast<QTimer*>(monitor->timer()), "timeout", Qt::DirectConnection));
    }

    // One poll, and the capture it started read on the worker and reported.
    void poll()
    {
        tick();
        ASSERT_TRUE(settle()) << "the copy was never reported";
    }

    // A run of the program ends and the next one starts: a new pasteboard and monitor, on connections of
    // their own, with the preferences and history the last run left. True once the start was reported.
    bool restart()
    {
        monitor.reset();
        pasteboard.reset();
        x11 = std::make_unique<platform::X11Pasteboard>(server->display().toLocal8Bit());
        pasteboard = std::make_unique<SystemPasteboard>(*x11);
        monitor = std::make_unique<ClipboardMonitor>(*pasteboard, *privacy, *store, defaults, 0.4, markerSource(),
                                                     &sessionEvents);
        monitor->onEvent = [this](const Event& event) { events.append(event); };
        monitor->start(true);
        return settle();
    }

    // Runs the event loop until every copy seen has been reported (or the generous bound has passed).
    bool settle()
    {
        runEventLoop(60000, [this] { return monitor->capturesInProgress() == 0; });
        return monitor->capturesInProgress() == 0;
    }

    // Runs the event loop, and with it the monitor's timer, until `done` holds or the time is up.
    static void runEventLoop(int ms, const std::function<bool()>& done = nullptr)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms && !(done && done()))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }

    platform::MemoryUserDefaults defaults;
    platform::FakeSessionEvents sessionEvents;
    std::unique_ptr<HistoryStore> store;
    std::unique_ptr<PrivacyService> privacy;
    std::unique_ptr<ClipboardMonitor> monitor;
    QList<Event> events;
};

TEST_F(CaptureX11Test, CopiesOfOtherApplicationsAreCapturedAsTheirKinds)
{
    const QByteArray png = pngOfSize(300, 200);
    struct Case {
        const char* name;
        QStringList arguments;
        ClipKind kind;
        QString title;
    };
    const Case cases[] = {
        {"text with HTML", {"--target", "UTF8_STRING=Quarterly report draft", "--target",
                            "text/html=<p>Quarterly <b>report</b> draft</p>"}, ClipKind::text, "Quarterly report draft"},
        {"link", {"--target", "UTF8_STRING=https://example.org/page"}, ClipKind::link, QString()},
        {"image", {"--hex", "image/png=" + QString::fromLatin1(png.toHex())}, ClipKind::image, QString()},
        {"file list", {"--target", "text/uri-list=file:///tmp/a%20b.txt\r\nfile:///home/me/notes.md\r\n"},
         ClipKind::files, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        copyElsewhere(c.arguments);
        poll();
        ASSERT_EQ(events.size(), 1);
        ASSERT_EQ(events[0].kind(), Event::Case::captured) << events[0].failure().toStdString();
        const ClipItem& item = store->items().first();
        EXPECT_EQ(item.id, events[0].itemID());
        EXPECT_EQ(item.kind, c.kind);
        if (!c.title.isEmpty()) {
            EXPECT_EQ(item.summary.title, c.title);
        }
    }

    // What was stored is what the other application offered.
    const ClipPayload files = store->payload(store->items().first().id);
    ASSERT_EQ(files.items.size(), 2);
    EXPECT_EQ(files.items[0].value(PasteboardType::fileURL), "file:///tmp/a%20b.txt");
    const ClipPayload image = store->payload(store->items()[1].id);
    ASSERT_EQ(image.items.size(), 1);
    EXPECT_EQ(image.items[0].value(PasteboardType::png), png);
}

TEST_F(CaptureX11Test, TheSameFilesAreOneItemWhetherTheirListEndsInANulOrALineBreak)
{
    // PCManFM ends its list in a NUL; Thunar ends every line in CR LF.
    QFile pcmanfm(logDir.filePath("pcmanfm.uris"));
    ASSERT_TRUE(pcmanfm.open(QIODevice::WriteOnly));
    pcmanfm.write(QByteArray("file:///tmp/x/alpha.txt\r\nfile:///tmp/x/beta.txt\r\nfile:///tmp/x/gamma.txt\0", 73));
    pcmanfm.close();
    const QList<QUrl> files{QUrl("file:///tmp/x/alpha.txt"), QUrl("file:///tmp/x/beta.txt"),
                            QUrl("file:///tmp/x/gamma.txt")};

    copyFileWithXclip("text/uri-list", pcmanfm.fileName());
    poll();
    ASSERT_EQ(events.size(), 1);
    ASSERT_EQ(events[0].kind(), Event::Case::captured) << events[0].failure().toStdString();
    const QUuid id = events[0].itemID();
    ASSERT_EQ(store->items().size(), 1);
    EXPECT_EQ(store->items().first().summary.title, "alpha.txt and 2 more");
    EXPECT_EQ(store->items().first().summary.detail, "3 files");
    EXPECT_EQ(store->preview(id).fileURLs, files);

    events.clear();
    copyElsewhere({"--target", "text/uri-list=file:///tmp/x/alpha.txt\r\nfile:///tmp/x/beta.txt\r\n"
                               "file:///tmp/x/gamma.txt\r\n"});
    poll();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].itemID(), id);
    EXPECT_EQ(store->items().size(), 1);

    // Copied back, the list is one a file manager can open.
    monitor->write(store->payload(id));
    EXPECT_EQ(pasteWithXclip("text/uri-list"),
              "file:///tmp/x/alpha.txt\r\nfile:///tmp/x/beta.txt\r\nfile:///tmp/x/gamma.txt\r\n");
}

TEST_F(CaptureX11Test, RefusedCopiesAreNeverReadBeyondTheirTypesAndSourceMarker)
{
    const QStringList content{"--target", "UTF8_STRING=hunter2", "--target", "text/html=<p>hunter2</p>",
                              "--target", "text/uri-list=file:///home/me/secret.kdbx\r\n"};
    struct Case {
        const char* name;
        QStringList extra;
        std::function<void(CaptureX11Test&)> arrange;
        SkipReason expected;
    };
    const Case cases[] = {
        {"concealed", {"--target", "x-kde-passwordManagerHint=secret"}, nullptr, SkipReason::concealed()},
        {"transient", {"--target", "org.nspasteboard.TransientType="}, nullptr, SkipReason::transient()},
        {"excluded application", {"--target", "org.nspasteboard.source=org.keepassxc.KeePassXC"}, nullptr,
         SkipReason::excludedApp("org.keepassxc.KeePassXC")},
        {"paused", {}, [](CaptureX11Test& t) { t.privacy->pause(900, QDateTime::currentDateTimeUtc()); },
         SkipReason::paused()},
    };
    // What may be asked of a refused copy's owner: its type list, the concealed marker's value and the
    // source marker.
    const QStringList allowed{"TARGETS", "x-kde-passwordManagerHint", "org.nspasteboard.source"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        privacy->resume();
        if (c.arrange)
            c.arrange(*this);
        events.clear();
        QFile::remove(logPath());
        copyElsewhere(content + c.extra);
        poll();

        ASSERT_EQ(events.size(), 1);
        EXPECT_EQ(events[0], Event::skipped(c.expected));
        EXPECT_TRUE(store->items().isEmpty());
        for (const QString& target : requestLog())
            EXPECT_TRUE(allowed.contains(target)) << "asked for " << target.toStdString();
    }
}

TEST_F(CaptureX11Test, OurOwnWriteIsServedToOthersAndNotCapturedAgain)
{
    ClipPayload payload;
    payload.items = {{{PasteboardType::text, "copied back"}, {PasteboardType::html, "<i>copied back</i>"}}};
    const qint64 count = monitor->write(payload);
    poll();
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(monitor->lastObservedChangeCount(), count);

    // Another client pastes it while our event loop serves the selection.
    EXPECT_EQ(pasteWithXclip("UTF8_STRING"), "copied back");

    poll();
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(store->items().isEmpty());
}

TEST_F(CaptureX11Test, FilesWrittenBackAreCapturedAsTheSameFilesWhateverElseTheyAreOfferedAs)
{
    copyElsewhere({"--target", "text/uri-list=file:///tmp/a%20b.txt\r\nfile:///home/me/notes.md\r\n"});
    poll();
    ASSERT_EQ(events.size(), 1);
    ASSERT_EQ(events[0].kind(), Event::Case::captured) << events[0].failure().toStdString();
    const ClipItem original = store->items().first();
    ASSERT_EQ(original.kind, ClipKind(ClipKind::files));

    // Another instance of the program writes the item back (an owner offering every target that our
    // write offers): the file list, the file managers' list and the paths as text. Read back, it is the
    // same files item again, not a new one.
    QStringList written;
    for (const auto& target : platform::X11PasteboardTypes::targetsForItems(store->payload(original.id).items))
        written << "--hex" << QString::fromUtf8(target.name) + "=" + QString::fromLatin1(target.data.toHex());
    copyElsewhere(written);
    EXPECT_TRUE(pasteboard->types().contains("x-special/gnome-copied-files"));
    EXPECT_TRUE(pasteboard->types().contains(PasteboardType::text));
    events.clear();
    poll();
    ASSERT_EQ(events.size(), 1);
    ASSERT_EQ(events[0].kind(), Event::Case::captured) << events[0].failure().toStdString();
    EXPECT_EQ(events[0].itemID(), original.id) << "the same files: the same item";
    ASSERT_EQ(store->items().size(), 1);
    EXPECT_EQ(store->items().first().kind, ClipKind(ClipKind::files));
    EXPECT_EQ(store->items().first().summary.title, original.summary.title);
}

TEST_F(CaptureX11Test, ACopyLargerThanTheByteBudgetIsSkippedAsTooLargeWithoutBeingRead)
{
    // The owner holds 30 MiB under each target (as far as anyone asking can tell).
    const qint64 size = 30 * 1024 * 1024;
    struct Case {
        const char* name;
        QStringList arguments;
    };
    const Case cases[] = {
        {"a 30 MiB text", {"--sized", QString("UTF8_STRING=%1").arg(size)}},
        {"a 30 MiB PNG", {"--sized", QString("image/png=%1").arg(size)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        QFile::remove(logPath());
        copyElsewhere(c.arguments);
        poll();
        ASSERT_EQ(events.size(), 1);
        EXPECT_EQ(events[0], Event::skipped(SkipReason::oversized()));
        ASSERT_TRUE(events[0].skipReason());
        EXPECT_EQ(events[0].skipReason()->message(), "Skipped an item larger than 20 MB");
        EXPECT_TRUE(store->items().isEmpty());
        // Its size was known from the start of the transfer: not one chunk of it was asked for.
        EXPECT_LE(requestLog().count("chunk"), 1) << requestLog().join(' ').toStdString();
    }
}

TEST_F(CaptureX11Test, ARestartOverAnUnchangedOrEmptyClipboardReportsNothing)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("copied.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("copied with xclip");
    file.close();
    QProcess* xclip = copyFileWithXclip("UTF8_STRING", file.fileName());
    poll();
    ASSERT_EQ(events.size(), 1);
    ASSERT_EQ(events[0].kind(), Event::Case::captured);

    events.clear();
    ASSERT_TRUE(restart());
    EXPECT_TRUE(events.isEmpty()) << "the unchanged clipboard was taken for a new copy";

    xclip->kill();
    xclip->waitForFinished(3000);
    ASSERT_TRUE(restart());
    EXPECT_TRUE(events.isEmpty()) << "the empty clipboard was taken for a new copy";
    EXPECT_EQ(store->items().size(), 1);
}

TEST_F(CaptureX11Test, ARestartCapturesWhatAnOwnerCopiedWithTheSameWindowMeanwhileAndNothingElse)
{
    // The history on disk, as the program keeps it.
    QTemporaryDir folder;
    SymmetricKey key{};
    key[0] = 2;
    monitor.reset();
    store = std::make_unique<HistoryStore>(folder.filePath("History.sqlite"), key, ProductPolicy::defaultLimits);
    ASSERT_TRUE(restart());
    // A terminal that tells no time and takes the clipboard with the same window for every copy.
    QProcess* terminal = startOwner({"--retake", "input", "--target", "UTF8_STRING=copied before the restart"});
    ASSERT_NE(terminal, nullptr);
    poll();
    ASSERT_EQ(events.size(), 1);
    ASSERT_EQ(events[0].kind(), Event::Case::captured);
    const QList<ClipItem> before = store->items();

    events.clear();
    ASSERT_TRUE(restart());
    EXPECT_TRUE(events.isEmpty()) << "the unchanged clipboard was taken for a new copy";
    EXPECT_EQ(store->items(), before);

    // While no run watches, the terminal copies again, with the same window.
    monitor.reset();
    ASSERT_TRUE(copyAgain(terminal, "copied while it was not running"));
    events.clear();
    ASSERT_TRUE(restart());
    ASSERT_EQ(events.size(), 1) << "the copy made meanwhile was not captured";
    ASSERT_EQ(store->items().size(), 2);
    EXPECT_EQ(events[0], Event::captured(store->items()[0].id));
    EXPECT_EQ(store->items()[0].summary.title, "copied while it was not running");

    const QList<ClipItem> after = store->items();
    events.clear();
    ASSERT_TRUE(restart());
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(store->items(), after);
}

TEST_F(CaptureX11Test, ACopyThatGoesWhileItIsReadReportsNothingOfWhatWasReadOfIt)
{
    // The owner is replaced by another copy as one of its reads is answered: after the type list, and
    // so between the reads of the items, or during the reads for the type list (its source marker). The
    // reads made after that return nothing; what was read stands for nothing on the clipboard now.
    struct Case {
        const char* name;
        QStringList owner;
    };
    const Case cases[] = {
        {"between the reads of the items",
         {"--target", "UTF8_STRING=first owner", "--target", "text/html=<p>first owner</p>", "--target",
          "org.nspasteboard.source=org.example.Editor", "--handover-on", "text/html", "--handover",
          "UTF8_STRING=second owner", "--handover",
          "org.nspasteboard.source=org.example.Editor"}},
        {"while its type list is read",
         {"--target", "UTF8_STRING=first owner", "--target", "org.nspasteboard.source=org.example.Editor",
          "--handover-on", "org.nspasteboard.source", "--handover", "UTF8_STRING=second owner", "--handover",
          "org.nspasteboard.source=org.example.Editor"}},
    };
    // Without a marker, the copy would be the front application's, which is excluded.
    const QString excluded = QStringLiteral("org.example.Excluded");
    privacy->setExcludedBundleIDs({excluded});
    monitor = std::make_unique<ClipboardMonitor>(
        *pasteboard, *privacy, *store, defaults, 0.4,
        [excluded](const std::optional<QString>& marker, const std::optional<platform::PasteboardChange>&) {
            return ClipboardMonitor::Source{marker ? marker : excluded, std::nullopt};
        },
        &sessionEvents);
    monitor->onEvent = [this](const Event& event) { events.append(event); };
    monitor->start(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        store->clearHistory(true);
        copyElsewhere(QStringList{"--mode", "handover"} + c.owner);
        poll();
        // The second owner's copy, seen by the next poll.
        poll();
        ASSERT_EQ(events.size(), 1);
        ASSERT_EQ(store->items().size(), 1);
        EXPECT_EQ(events[0], Event::captured(store->items()[0].id));
        EXPECT_EQ(store->items()[0].summary.title, "second owner");
        EXPECT_EQ(store->items()[0].summary.sourceBundleID, "org.example.Editor");
    }
}

TEST_F(CaptureX11Test, AnOwnerThatNeverAnswersHoldsUpNeitherTheMainThreadNorTheNextCopy)
{
    copyElsewhere({"--mode", "silent", "--target", "UTF8_STRING=never delivered"});
    tick();
    // The poll is over while the owner has still not answered: it is waited for on the capture worker.
    EXPECT_EQ(monitor->capturesInProgress(), 1);
    EXPECT_TRUE(events.isEmpty());
    ASSERT_TRUE(settle());
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0], Event::skipped(SkipReason::unsupported()));
    EXPECT_TRUE(store->items().isEmpty());

    // Another one that never answers, and before its time is up a copy that does: the newer copy ends the
    // wait on the older one, which reports nothing, and is captured.
    events.clear();
    copyElsewhere({"--mode", "silent", "--target", "UTF8_STRING=never delivered either"});
    tick();
    copyElsewhere({"--target", "UTF8_STRING=after the silent one"});
    tick();
    ASSERT_TRUE(settle());
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].kind(), Event::Case::captured);
    ASSERT_EQ(store->items().size(), 1);
    EXPECT_EQ(store->items()[0].summary.title, "after the silent one");
}

TEST_F(CaptureX11Test, AnOwnerThatKeepsTakingTheClipboardAndNeverAnswersHoldsUpTheEventLoopLittle)
{
    // The monitor of this test reads through a pasteboard that adds up the time spent in it.
    monitor.reset();
    TimedPasteboard timed(*pasteboard);
    ClipboardMonitor watching(timed, *privacy, *store, defaults, 0.4, markerSource(), &sessionEvents);
    watching.onEvent = [this](const Event& event) { events.append(event); };

    copyElsewhere({"--mode", "silent", "--retake", "1050", "--target", "UTF8_STRING=never delivered"});
    watching.start(false);
    QSet<qint64> countsSeen;
    QElapsedTimer timer;
    timer.start();
    runEventLoop(10000, [&] {
        if (const std::optional<qint64> count = watching.lastObservedChangeCount())
            countsSeen.insert(*count);
        return false;
    });

    // About nine new copies in ten seconds, each seen and each read ended by the next; none kept, and
    // next to no time spent on them on the main thread.
    EXPECT_GE(countsSeen.size(), 6);
    for (const Event& event : std::as_const(events))
        EXPECT_EQ(event, Event::skipped(SkipReason::unsupported()));
    RecordProperty("millisecondsHeldUp", int(timed.spentMs()));
    EXPECT_LE(timed.spentMs(), 1000) << countsSeen.size() << " copies";
    EXPECT_TRUE(store->items().isEmpty());
}

TEST_F(CaptureX11Test, AnHonestSlowOwnerIsCapturedEveryTimeAlsoAfterOneThatNeverAnswered)
{
    copyElsewhere({"--mode", "silent", "--target", "UTF8_STRING=never delivered"});
    poll();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0], Event::skipped(SkipReason::unsupported()));

    // Another application answers every request after 300 ms, and copies again, four times.
    events.clear();
    QProcess* owner = startOwner({"--mode", "slow=300", "--retake", "input", "--target",
                                  "UTF8_STRING=slow but honest"});
    ASSERT_NE(owner, nullptr);
    runEventLoop(20000, [&] { return !events.isEmpty(); });
    for (qsizetype copies = 1; copies < 4; ++copies) {
        owner->write("\n");
        runEventLoop(20000, [&] { return events.size() > copies; });
    }
    ASSERT_EQ(events.size(), 4);
    for (const Event& event : std::as_const(events)) {
        const std::optional<SkipReason> reason = event.skipReason();
        ASSERT_EQ(event.kind(), Event::Case::captured) << (reason ? reason->message().toStdString() : "");
    }
    ASSERT_EQ(store->items().size(), 1);
    EXPECT_EQ(store->items().first().summary.title, "slow but honest");
}

} // namespace

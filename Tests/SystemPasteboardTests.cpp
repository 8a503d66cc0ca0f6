// The pasteboard: SystemPasteboard's reading and writing rules over a scripted platform pasteboard, and the
// X11 CLIPBOARD stand-in for real, against other clients on a private X server.
#include "FakePasteboard.h"
#include "Models.h"
#include "PasteboardType.h"
#include "ScriptedPasteboard.h"
#include "SystemPasteboard.h"
#include "X11Pasteboard.h"
#include "X11ClipboardTest.h"
#include "XConnection.h"
#include "XServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <thread>

using Item = QMap<QString, QByteArray>;
using Scripted = platform::FakePasteboard::ScriptedItem;

namespace {

QByteArray bytes(int size, char fill) { return QByteArray(size, fill); }

} // namespace

// ---------------------------------------------------------------------------------------------------------
// SystemPasteboard over a scripted platform pasteboard

TEST(SystemPasteboardReading, KeepsOnlyTheFirstFiveHundredItems)
{
    platform::FakePasteboard fake;
    QList<Item> items;
    for (int i = 0; i < 600; ++i)
        items.append({{PasteboardType::text, QByteArray::number(i)}});
    fake.setContents(items);
    SystemPasteboard pasteboard(fake);

    const auto maps = pasteboard.readItems(PasteboardType::supported);

    ASSERT_EQ(maps.size(), 500);
    EXPECT_EQ(maps.first().value(PasteboardType::text), "0");
    EXPECT_EQ(maps.last().value(PasteboardType::text), "499");
    for (const auto& request : fake.dataRequests())
        EXPECT_LT(request.item, 500) << "item " << request.item << " was looked at";
}

TEST(SystemPasteboardReading, TakesOneImagePerItemTheFirstThatDelivers)
{
    const QByteArray pngData("png-bytes"), jpegData("jpeg-bytes"), tiffData("tiff-bytes");
    struct Case {
        const char* name;
        Scripted item;
        Item expected;
    };
    const QList<Case> cases{
        {"tiff and png give png",
         {{PasteboardType::tiff, PasteboardType::png},
          {{PasteboardType::tiff, tiffData}, {PasteboardType::png, pngData}}},
         {{PasteboardType::png, pngData}}},
        {"tiff and jpeg give jpeg",
         {{PasteboardType::tiff, PasteboardType::jpeg},
          {{PasteboardType::tiff, tiffData}, {PasteboardType::jpeg, jpegData}}},
         {{PasteboardType::jpeg, jpegData}}},
        {"png listed without data falls to tiff",
         {{PasteboardType::png, PasteboardType::tiff}, {{PasteboardType::tiff, tiffData}}},
         {{PasteboardType::tiff, tiffData}}},
        {"only types outside the request give an empty map",
         {{"com.adobe.pdf", "com.example.private"}, {{"com.adobe.pdf", "%PDF"}, {"com.example.private", "x"}}},
         {}},
        {"text and an image are both kept",
         {{PasteboardType::text, PasteboardType::png},
          {{PasteboardType::text, "hello"}, {PasteboardType::png, pngData}}},
         {{PasteboardType::text, "hello"}, {PasteboardType::png, pngData}}},
    };
    for (const Case& c : cases) {
        platform::FakePasteboard fake;
        fake.setItems({c.item});
        SystemPasteboard pasteboard(fake);
        const auto maps = pasteboard.readItems(PasteboardType::supported);
        ASSERT_EQ(maps.size(), 1) << c.name;
        EXPECT_EQ(maps.first(), c.expected) << c.name;
        for (const auto& request : fake.dataRequests())
            EXPECT_TRUE(PasteboardType::supported.contains(request.type))
                << c.name << ": asked for " << request.type.toStdString();
    }
}

TEST(SystemPasteboardReading, NeverLoadsMoreThanTheReadBudgetInAll)
{
    platform::FakePasteboard fake;
    fake.setContents({{{PasteboardType::text, bytes(6, 'a')}, {PasteboardType::html, bytes(3, 'h')}},
                      {{PasteboardType::text, bytes(6, 'b')}, {PasteboardType::png, bytes(1, 'p')}}});
    SystemPasteboard pasteboard(fake, 10);

    const auto maps = pasteboard.readItems(PasteboardType::supported);

    // 6 + 3 fit; the second text would pass the budget and is left out, the one-byte image still fits.
    ASSERT_EQ(maps.size(), 2);
    EXPECT_EQ(maps[0], (Item{{PasteboardType::text, bytes(6, 'a')}, {PasteboardType::html, bytes(3, 'h')}}));
    EXPECT_EQ(maps[1], (Item{{PasteboardType::png, bytes(1, 'p')}}));
}

TEST(SystemPasteboardReading, TellsWhichTypesWereLeftUnreadForTheirSize)
{
    platform::FakePasteboard fake;
    fake.setItems({{{PasteboardType::text, PasteboardType::html},
                    {{PasteboardType::text, bytes(30, 't')}, {PasteboardType::html, bytes(5, 'h')}}},
                   {{PasteboardType::png, PasteboardType::tiff},
                    {{PasteboardType::png, bytes(30, 'p')}, {PasteboardType::tiff, bytes(4, 'i')}}}});
    SystemPasteboard pasteboard(fake, 10);

    // The image too large for what is left still takes its item's one image place: the TIFF is not read.
    EXPECT_EQ(pasteboard.readItems(PasteboardType::supported),
              (QList<Item>{{{PasteboardType::html, bytes(5, 'h')}}, {}}));
    EXPECT_EQ(pasteboard.typesTooLarge(), (QList<QStringList>{{PasteboardType::text}, {PasteboardType::png}}));
    for (const auto& request : fake.dataRequests())
        EXPECT_NE(request.type, PasteboardType::tiff);

    // Each read tells of its own.
    fake.setContents({{{PasteboardType::text, "fits"}}});
    EXPECT_EQ(pasteboard.readItems(PasteboardType::supported), (QList<Item>{{{PasteboardType::text, "fits"}}}));
    EXPECT_EQ(pasteboard.typesTooLarge(), QList<QStringList>{QStringList{}});
}

TEST(SystemPasteboardReading, StringComesFromTheFirstItemOfferingTheType)
{
    platform::FakePasteboard fake;
    fake.setContents({{{PasteboardType::text, "first"}}, {{PasteboardType::source, "com.example.editor"}}});
    SystemPasteboard pasteboard(fake);

    EXPECT_EQ(pasteboard.string(PasteboardType::source), QStringLiteral("com.example.editor"));
    EXPECT_EQ(pasteboard.string(PasteboardType::html), std::nullopt);
    EXPECT_EQ(pasteboard.types(), (QStringList{PasteboardType::text, PasteboardType::source}));
}

TEST(SystemPasteboardWriting, ReplacesTheContentsAndMovesTheCount)
{
    platform::FakePasteboard fake;
    fake.setContents({{{PasteboardType::text, "old"}}});
    SystemPasteboard pasteboard(fake);

    const qint64 before = pasteboard.changeCount();
    const qint64 afterEmpty = pasteboard.write(ClipPayload{});
    EXPECT_NE(afterEmpty, before);
    EXPECT_EQ(afterEmpty, pasteboard.changeCount());
    EXPECT_TRUE(pasteboard.types().isEmpty());
    EXPECT_TRUE(pasteboard.readItems(PasteboardType::supported).isEmpty());

    const Item first{{PasteboardType::text, "one"}, {PasteboardType::html, "<b>one</b>"}};
    const Item second{{PasteboardType::png, "png"}};
    const qint64 afterTwo = pasteboard.write(ClipPayload{{first, second}});
    EXPECT_NE(afterTwo, afterEmpty);
    EXPECT_EQ(pasteboard.readItems(PasteboardType::supported), (QList<Item>{first, second}));
}

TEST(ScriptedPasteboardDouble, RecordsCallsAndReadsLikeTheSystemPasteboard)
{
    ScriptedPasteboard pasteboard;
    pasteboard.copy({{{PasteboardType::text, "hello"}, {PasteboardType::source, "com.example.app"}}});
    const qint64 count = pasteboard.changeCount();
    EXPECT_EQ(pasteboard.string(PasteboardType::source), QStringLiteral("com.example.app"));
    EXPECT_EQ(pasteboard.readItems({PasteboardType::text}), (QList<Item>{{{PasteboardType::text, "hello"}}}));
    const qint64 written = pasteboard.write(ClipPayload{{{{PasteboardType::text, "mine"}}}});

    EXPECT_NE(written, count);
    EXPECT_EQ(pasteboard.changeCountReads, 1);
    EXPECT_EQ(pasteboard.stringRequests, QStringList{PasteboardType::source});
    EXPECT_EQ(pasteboard.readItemsCalls, QList<QStringList>{QStringList{PasteboardType::text}});
    ASSERT_EQ(pasteboard.writes.size(), 1);
    EXPECT_EQ(pasteboard.writes.first().items.first().value(PasteboardType::text), "mine");
}

// ---------------------------------------------------------------------------------------------------------
// The X11 CLIPBOARD for real

namespace {

using X11PasteboardTest = X11ClipboardTest;

// A small but real PNG (1x1), as image bytes arbitrary to the pasteboard.
const QByteArray pngBytes = QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                                                "1f15c4890000000d49444154789c6360000002000154a24f5d0000000049"
                                                "454e44ae426082");

} // namespace

TEST_F(X11PasteboardTest, ReadsTextHtmlAndImagesOfAnotherApplicationAsTheirTypes)
{
    startOwner({"--target", "UTF8_STRING=Hello, wörld", "--target", "text/html=<b>Hello</b>", "--hex",
                "image/png=" + QString::fromLatin1(pngBytes.toHex()), "--target", "TIMESTAMP=x", "--target",
                "org.nspasteboard.source=org.example.Editor"});

    EXPECT_EQ(pasteboard->types(), (QStringList{PasteboardType::text, PasteboardType::html, PasteboardType::png,
                                                PasteboardType::source}));
    EXPECT_EQ(pasteboard->string(PasteboardType::source), QStringLiteral("org.example.Editor"));

    const auto maps = pasteboard->readItems(PasteboardType::supported);
    ASSERT_EQ(maps.size(), 1);
    EXPECT_EQ(maps[0].value(PasteboardType::text), QStringLiteral("Hello, wörld").toUtf8());
    EXPECT_EQ(maps[0].value(PasteboardType::html), "<b>Hello</b>");
    EXPECT_EQ(maps[0].value(PasteboardType::png), pngBytes);
    EXPECT_EQ(maps[0].size(), 3);
}

TEST_F(X11PasteboardTest, ReadsAFileListAsOneItemPerFileAndASingleWebAddressAsAURL)
{
    startOwner({"--target", "text/uri-list=file:///tmp/a%20b.txt\r\nfile:///home/me/notes.md\r\n", "--target",
                "UTF8_STRING=/tmp/a b.txt"});
    auto maps = pasteboard->readItems(PasteboardType::supported);
    ASSERT_EQ(maps.size(), 2);
    EXPECT_EQ(maps[0].value(PasteboardType::fileURL), "file:///tmp/a%20b.txt");
    EXPECT_EQ(maps[0].value(PasteboardType::text), "/tmp/a b.txt");
    EXPECT_EQ(maps[1], (Item{{PasteboardType::fileURL, "file:///home/me/notes.md"}}));

    startOwner({"--target", "text/uri-list=https://example.org/page\r\n"});
    maps = pasteboard->readItems(PasteboardType::supported);
    ASSERT_EQ(maps.size(), 1);
    EXPECT_EQ(maps[0], (Item{{PasteboardType::url, "https://example.org/page"}}));
}

TEST_F(X11PasteboardTest, SixHundredFilesGiveFiveHundredItems)
{
    QByteArray list;
    for (int i = 0; i < 600; ++i)
        list += "file:///tmp/file" + QByteArray::number(i) + "\r\n";
    startOwner({"--target", "text/uri-list=" + QString::fromLatin1(list)});
    const auto maps = pasteboard->readItems(PasteboardType::supported);
    ASSERT_EQ(maps.size(), 500);
    EXPECT_EQ(maps[499].value(PasteboardType::fileURL), "file:///tmp/file499");
}

TEST_F(X11PasteboardTest, AFileListEndingInANulGivesEachFileWithoutIt)
{
    // As PCManFM offers a copy of three files: no line break after the last, a NUL instead.
    QFile list(logDir.filePath("pcmanfm.uris"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write(QByteArray("file:///tmp/x/alpha.txt\r\nfile:///tmp/x/beta.txt\r\nfile:///tmp/x/gamma.txt\0", 73));
    list.close();
    copyFileWithXclip("text/uri-list", list.fileName());
    const auto maps = pasteboard->readItems(PasteboardType::supported);
    EXPECT_EQ(maps, (QList<Item>{{{PasteboardType::fileURL, "file:///tmp/x/alpha.txt"}},
                                 {{PasteboardType::fileURL, "file:///tmp/x/beta.txt"}},
                                 {{PasteboardType::fileURL, "file:///tmp/x/gamma.txt"}}}));
}

TEST_F(X11PasteboardTest, AFileListOverTheCapKeepsItsFirstFiveHundredFilesReadingOnlyWhatTheyNeed)
{
    // 100,000 files: 4.7 MB of text/uri-list, more than the 4 MiB a file list is read to.
    QFile list(logDir.filePath("many.uris"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    for (int i = 0; i < 100000; ++i)
        list.write("file:///home/user/Documents/archive/f" + QByteArray::number(i) + ".txt\r\n");
    list.close();
    ASSERT_GT(list.size(), platform::X11Pasteboard::maxUriListBytes);

    struct Case {
        const char* name;
        QStringList fixtureArguments; // none: xclip offers it
    };
    const QList<Case> cases{
        {"incrementally, its size announced", {"--file", "text/uri-list=" + list.fileName()}},
        {"in one property", {"--file", "text/uri-list=" + list.fileName(), "--chunk", "8000000"}},
        {"by xclip, incrementally without a size", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(logPath());
        if (c.fixtureArguments.isEmpty())
            copyFileWithXclip("text/uri-list", list.fileName());
        else
            startOwner(c.fixtureArguments);
        const auto maps = pasteboard->readItems(PasteboardType::supported);
        ASSERT_EQ(maps.size(), 500);
        EXPECT_EQ(maps[0], (Item{{PasteboardType::fileURL, "file:///home/user/Documents/archive/f0.txt"}}));
        EXPECT_EQ(maps[499], (Item{{PasteboardType::fileURL, "file:///home/user/Documents/archive/f499.txt"}}));
        // Five hundred lines come in the first 64 KiB chunk: at most the one after it is sent (its reading
        // asks for the next), of the 73 chunks the list takes.
        if (!c.fixtureArguments.isEmpty()) {
            EXPECT_LE(requestLog().count("chunk"), 2) << requestLog().join(' ').toStdString();
        }
    }
}

TEST_F(X11PasteboardTest, AConcealedCopyShowsItsMarkerWithoutItsDataBeingAskedFor)
{
    startOwner({"--target", "UTF8_STRING=hunter2", "--target", "text/uri-list=file:///secret", "--target",
                "x-kde-passwordManagerHint=secret"});
    const QStringList types = pasteboard->types();
    EXPECT_TRUE(types.contains(PasteboardType::concealed)) << types.join(' ').toStdString();
    EXPECT_TRUE(types.contains(PasteboardType::text));
    EXPECT_EQ(requestLog(), (QStringList{"TARGETS", "x-kde-passwordManagerHint"}));

    startOwner({"--target", "UTF8_STRING=not a secret", "--target", "x-kde-passwordManagerHint=public"});
    EXPECT_FALSE(pasteboard->types().contains(PasteboardType::concealed));
}

// Handles events until the pasteboard tells that its owner left, within a generous bound: it ends as soon
// as the server tells.
void waitForOwnerLeft(PasteboardAccess& pasteboard)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000 && !pasteboard.ownerLeft())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST_F(X11PasteboardTest, CountsNewOwnersAndOurWritesButNotAnOwnerLeavingWhichItTells)
{
    const qint64 start = pasteboard->changeCount();
    QProcess* owner = startOwner({"--target", "UTF8_STRING=one"});
    const qint64 afterCopy = pasteboard->changeCount();
    EXPECT_NE(afterCopy, start);
    EXPECT_EQ(pasteboard->types(), QStringList{PasteboardType::text});
    EXPECT_FALSE(pasteboard->ownerLeft());

    owner->kill();
    owner->waitForFinished(3000);
    waitForOwnerLeft(*pasteboard);
    QElapsedTimer timer;
    EXPECT_TRUE(pasteboard->ownerLeft());
    EXPECT_EQ(pasteboard->changeCount(), afterCopy);
    EXPECT_TRUE(pasteboard->types().isEmpty());

    const qint64 written = pasteboard->write(ClipPayload{{{{PasteboardType::text, "mine"}}}});
    EXPECT_NE(written, afterCopy);
    EXPECT_EQ(pasteboard->changeCount(), written);
    EXPECT_FALSE(pasteboard->ownerLeft());
    // Our own taking of the selection is not counted a second time, and a second write within the same
    // moment is a change too.
    timer.start();
    while (timer.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(pasteboard->changeCount(), written);
    EXPECT_EQ(pasteboard->readItems(PasteboardType::supported),
              (QList<Item>{{{PasteboardType::text, "mine"}}}));
    const qint64 again = pasteboard->write(ClipPayload{{{{PasteboardType::text, "mine again"}}}});
    EXPECT_NE(again, written);
    EXPECT_NE(pasteboard->write(ClipPayload{{{{PasteboardType::text, "and again"}}}}), again);
}

// When and by which window the clipboard was taken, as the server keeps it: what the workspace needs to
// find the application in front at that moment.
TEST_F(X11PasteboardTest, TellsTheWindowThatTookTheClipboardAndWhen)
{
    platform::XConnection x(server->display().toLocal8Bit());
    ASSERT_TRUE(x.isConnected());
    const xcb_window_t clock = xcb_generate_id(x.get());
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(x.get(), XCB_COPY_FROM_PARENT, clock, x.root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    const auto serverTime = [&]() -> quint32 {
        xcb_change_property(x.get(), XCB_PROP_MODE_APPEND, clock, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
        x.flush();
        while (const platform::XEvent event{xcb_wait_for_event(x.get())})
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY)
                return reinterpret_cast<const xcb_property_notify_event_t*>(event.get())->time;
        return 0;
    };

    const quint32 before = serverTime();
    QProcess* owner = startOwner({"--target", "UTF8_STRING=taken"});
    const quint32 after = serverTime();
    const qint64 count = pasteboard->changeCount();
    const auto selectionOwner =
        x.reply(xcb_get_selection_owner_reply, xcb_get_selection_owner(x.get(), x.atom("CLIPBOARD")));
    ASSERT_TRUE(selectionOwner);
    const std::optional<platform::PasteboardChange> change = pasteboard->lastChange();
    ASSERT_TRUE(change);
    EXPECT_EQ(change->ownerWindow, selectionOwner->owner);
    EXPECT_GE(change->time, before);
    EXPECT_LE(change->time, after);

    // The owner leaving changes neither the count nor what it stands for.
    owner->kill();
    owner->waitForFinished(3000);
    waitForOwnerLeft(*pasteboard);
    EXPECT_EQ(pasteboard->changeCount(), count);
    EXPECT_EQ(pasteboard->lastChange(), change);
}

// An owner that answers after we stopped waiting (here the TIMESTAMP asked at the start, waited for only
// briefly) still finds the window it was asked for: writing to a window that is gone is an error that
// ends xclip and the copy it serves.
TEST_F(X11PasteboardTest, AnOwnerAnsweringAfterTheWaitFindsTheWindowItWasAskedFor)
{
    const QByteArray display = server->display().toLocal8Bit();
    QProcess* owner = startOwner({"--timestamp", "yes", "--delay", "TIMESTAMP=500", "--log-answers", "yes",
                                  "--target", "UTF8_STRING=late"});
    ASSERT_NE(owner, nullptr);
    platform::X11Pasteboard restarted(display);
    ASSERT_TRUE(waitUntilLogged("answered TIMESTAMP"));
    // A later request is answered after any error for the late answer has reached the owner.
    EXPECT_EQ(pasteboard->string(QStringLiteral("public.utf8-plain-text")), QStringLiteral("late"));
    ASSERT_TRUE(waitUntilLogged("answered UTF8_STRING"));
    for (const QString& line : requestLog())
        EXPECT_FALSE(line.startsWith("error")) << line.toStdString();
    EXPECT_EQ(owner->state(), QProcess::Running);
}

TEST_F(X11PasteboardTest, ANewProcessReadsTheSameCountWhileTheClipboardKeepsItsOwnerAndContents)
{
    const QByteArray display = server->display().toLocal8Bit();
    // (Each "process" below is a pasteboard of its own on a connection of its own, as a restart has.)

    // An owner that tells when it took the selection: the same count at once.
    QProcess* telling = startOwner({"--timestamp", "yes", "--retake", "input", "--target", "UTF8_STRING=one"});
    ASSERT_NE(telling, nullptr);
    const qint64 seen = pasteboard->changeCount();
    {
        platform::X11Pasteboard restarted(display);
        EXPECT_EQ(restarted.changeCount(), seen);
        EXPECT_FALSE(restarted.continueFrom(seen)) << "an owner that tells its time was taken for one that may not";
        EXPECT_EQ(restarted.changeCount(), seen);
    }
    // It copies again while no process watches: the next one sees a change, whatever was stored.
    telling->write("\n");
    ASSERT_TRUE(waitForCountChange(seen));
    {
        platform::X11Pasteboard restarted(display);
        EXPECT_FALSE(restarted.continueFrom(seen));
        EXPECT_NE(restarted.changeCount(), seen);
        EXPECT_EQ(restarted.changeCount(), pasteboard->changeCount());
    }

    // xclip does not tell: the count an earlier process stored for the same owner is taken over, saying
    // that the owner may have copied again since with the same window; an earlier count of another owner
    // is not.
    QTemporaryDir dir;
    QFile file(dir.filePath("copied.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("copied with xclip");
    file.close();
    const qint64 before = pasteboard->changeCount();
    QProcess* xclip = copyFileWithXclip("UTF8_STRING", file.fileName());
    const qint64 xclipCount = pasteboard->changeCount();
    ASSERT_NE(xclipCount, before);
    {
        platform::X11Pasteboard restarted(display);
        EXPECT_FALSE(restarted.continueFrom(before));
        EXPECT_NE(restarted.changeCount(), before);
    }
    {
        platform::X11Pasteboard restarted(display);
        EXPECT_TRUE(restarted.continueFrom(xclipCount));
        EXPECT_EQ(restarted.changeCount(), xclipCount);
        // Only before it has seen a change of its own.
        restarted.write(ClipPayload{{{{PasteboardType::text, "ours"}}}}.items);
        const qint64 written = restarted.changeCount();
        EXPECT_FALSE(restarted.continueFrom(xclipCount));
        EXPECT_EQ(restarted.changeCount(), written);
    }

    // An empty clipboard is no change either.
    xclip->kill();
    xclip->waitForFinished(3000);
    {
        platform::X11Pasteboard restarted(display);
        EXPECT_FALSE(restarted.continueFrom(xclipCount));
        EXPECT_EQ(restarted.changeCount(), xclipCount);
        EXPECT_TRUE(restarted.types().isEmpty());
    }
}

TEST_F(X11PasteboardTest, AReadingOnAWorkerThreadReadsItsStateUntilANewerOneComesOrItIsCancelled)
{
    // A slow owner, read on another thread while this one goes on.
    startOwner({"--target", "UTF8_STRING=read on a worker", "--delay", "text/html=1500", "--target",
                "text/html=<p>late</p>"});
    pasteboard->changeCount();
    std::unique_ptr<PasteboardReading> reading = pasteboard->reading();
    ASSERT_NE(reading, nullptr);
    QList<Item> maps;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        maps = reading->readItems(PasteboardType::supported);
        done = true;
    });
    // Meanwhile the main thread serves and counts as usual.
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_FALSE(reading->isStale());
    EXPECT_EQ(maps, (QList<Item>{{{PasteboardType::text, "read on a worker"}, {PasteboardType::html, "<p>late</p>"}}}));

    // A newer copy while the slow answer is awaited: the reading ends with nothing of the older state.
    startOwner({"--target", "UTF8_STRING=older", "--delay", "UTF8_STRING=20000"});
    pasteboard->changeCount();
    reading = pasteboard->reading();
    done = false;
    worker = std::thread([&] {
        maps = reading->readItems(PasteboardType::supported);
        done = true;
    });
    ASSERT_TRUE(waitUntilLogged("UTF8_STRING"));
    startOwner({"--target", "UTF8_STRING=newer"});
    timer.restart();
    while (!done && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_TRUE(reading->isStale());
    for (const Item& map : std::as_const(maps))
        EXPECT_FALSE(map.contains(PasteboardType::text));

    // A cancelled reading asks nothing more.
    pasteboard->changeCount();
    reading = pasteboard->reading();
    EXPECT_EQ(reading->types(), QStringList{PasteboardType::text});
    QFile::remove(logPath());
    reading->cancel();
    EXPECT_TRUE(reading->readItems(PasteboardType::supported).isEmpty());
    EXPECT_TRUE(requestLog().isEmpty()) << requestLog().join(' ').toStdString();
}

TEST_F(X11PasteboardTest, AReadingOfACopyThatItsOwnerMadeAgainBeforeTheReadBeganReadsNothingOfTheNewerOne)
{
    // A terminal: the same window takes the clipboard for every copy.
    QProcess* owner = startOwner({"--retake", "input", "--target", "UTF8_STRING=first"});
    ASSERT_NE(owner, nullptr);
    // A first reading opens the readers' connection, which from then on follows every change.
    pasteboard->changeCount();
    EXPECT_EQ(pasteboard->reading()->readItems(PasteboardType::supported), (QList<Item>{{{PasteboardType::text, "first"}}}));

    ASSERT_TRUE(copyAgain(owner, "second"));
    std::unique_ptr<PasteboardReading> reading = pasteboard->reading();
    // Before that reading has begun, the same window copies again.
    ASSERT_TRUE(copyAgain(owner, "third"));

    const QList<Item> maps = reading->readItems(PasteboardType::supported);
    for (const Item& map : maps)
        EXPECT_FALSE(map.contains(PasteboardType::text)) << "the newer copy was read as the one before";
    EXPECT_TRUE(reading->isStale());
    pasteboard->changeCount();
    EXPECT_EQ(pasteboard->reading()->readItems(PasteboardType::supported), (QList<Item>{{{PasteboardType::text, "third"}}}));
}

TEST_F(X11PasteboardTest, OurWriteIsServedToAnotherApplicationInEveryType)
{
    const QByteArray big = bytes(1500 * 1024, 'i') + "end"; // larger than one transfer: served incrementally
    const Item first{{PasteboardType::text, "Grüße"},
                     {PasteboardType::html, "<i>Grüße</i>"},
                     {PasteboardType::rtf, "{\\rtf1 hi}"},
                     {PasteboardType::png, big},
                     {PasteboardType::fileURL, "file:///tmp/one"}};
    const Item second{{PasteboardType::fileURL, "file:///tmp/two"}};
    pasteboard->write(ClipPayload{{first, second}});
    ASSERT_TRUE(x11->ownsSelection());

    const QByteArray targets = pasteWithXclip("TARGETS");
    for (const char* target : {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "text/html", "text/rtf",
                               "application/rtf", "image/png", "text/uri-list", "x-special/gnome-copied-files",
                               "x-special/mate-copied-files", "TIMESTAMP"})
        EXPECT_TRUE(targets.contains(target)) << target << " missing from " << targets.toStdString();

    struct Case {
        const char* target;
        QByteArray expected;
    };
    const QList<Case> cases{{"UTF8_STRING", "Grüße"},
                            {"text/plain;charset=utf-8", "Grüße"},
                            {"text/plain", "Grüße"},
                            {"text/html", "<i>Grüße</i>"},
                            {"text/rtf", "{\\rtf1 hi}"},
                            {"application/rtf", "{\\rtf1 hi}"},
                            {"image/png", big},
                            {"text/uri-list", "file:///tmp/one\r\nfile:///tmp/two\r\n"}};
    for (const Case& c : cases) {
        int exitCode = -1;
        const QByteArray pasted = pasteWithXclip(c.target, &exitCode);
        EXPECT_EQ(exitCode, 0) << c.target;
        EXPECT_TRUE(pasted == c.expected) << c.target << ": " << pasted.size() << " bytes";
    }
    int exitCode = -1;
    pasteWithXclip("image/jpeg", &exitCode);
    EXPECT_NE(exitCode, 0) << "a type that was not written is refused";

    // Another application taking over ends our ownership; its copy is a change.
    const qint64 before = pasteboard->changeCount();
    startOwner({"--target", "UTF8_STRING=theirs"});
    EXPECT_FALSE(x11->ownsSelection());
    EXPECT_GT(pasteboard->changeCount(), before);
    EXPECT_EQ(pasteboard->readItems({PasteboardType::text}), (QList<Item>{{{PasteboardType::text, "theirs"}}}));
}

TEST_F(X11PasteboardTest, FilesAreServedAsFileManagersOfferThem)
{
    // Without a text of their own: their paths are the text. With one: it is.
    struct Case {
        const char* name;
        QList<Item> items;
        QByteArray text;
    };
    const Case cases[] = {
        {"files alone",
         {{{PasteboardType::fileURL, "file:///tmp/a%20b.txt"}}, {{PasteboardType::fileURL, "file:///home/me/notes.md"}}},
         "/tmp/a b.txt\n/home/me/notes.md"},
        {"files with a text",
         {{{PasteboardType::fileURL, "file:///tmp/a%20b.txt"}, {PasteboardType::text, "a b.txt"}},
          {{PasteboardType::fileURL, "file:///home/me/notes.md"}}},
         "a b.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pasteboard->write(ClipPayload{c.items});
        ASSERT_TRUE(x11->ownsSelection());
        const QList<QByteArray> targets = pasteWithXclip("TARGETS").split('\n');
        for (const char* target : {"TIMESTAMP", "text/uri-list", "x-special/gnome-copied-files",
                                   "x-special/mate-copied-files", "UTF8_STRING", "text/plain;charset=utf-8", "text/plain"})
            EXPECT_TRUE(targets.contains(target)) << target;
        EXPECT_EQ(pasteWithXclip("text/uri-list"), "file:///tmp/a%20b.txt\r\nfile:///home/me/notes.md\r\n");
        for (const char* target : {"x-special/gnome-copied-files", "x-special/mate-copied-files"})
            EXPECT_EQ(pasteWithXclip(target), "copy\nfile:///tmp/a%20b.txt\nfile:///home/me/notes.md") << target;
        for (const char* target : {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain"})
            EXPECT_EQ(pasteWithXclip(target), c.text) << target;
    }
}

TEST_F(X11PasteboardTest, OurWriteCanBeOfferedAsPrimaryTooUntilAnotherClientTakesIt)
{
    const auto pastePrimary = [](const QString& target, int* exitCode = nullptr) {
        return runServed("xclip", {"-selection", "primary", "-o", "-t", target}, exitCode);
    };
    pasteboard->write(ClipPayload{{{{PasteboardType::text, "Grüße"}, {PasteboardType::html, "<i>Grüße</i>"}}}});
    int exitCode = -1;
    pastePrimary("UTF8_STRING", &exitCode);
    EXPECT_NE(exitCode, 0) << "PRIMARY is not taken by a write alone";

    ASSERT_TRUE(x11->copyToPrimary());
    const QList<QByteArray> targets = pastePrimary("TARGETS").split('\n');
    for (const char* target : {"TIMESTAMP", "UTF8_STRING", "text/plain", "text/html"})
        EXPECT_TRUE(targets.contains(target)) << target;
    EXPECT_EQ(pastePrimary("UTF8_STRING"), "Grüße");
    EXPECT_EQ(pastePrimary("text/html"), "<i>Grüße</i>");
    EXPECT_EQ(pasteWithXclip("UTF8_STRING"), "Grüße") << "the clipboard is served as before";

    // Another client selecting text takes PRIMARY: what it offers is pasted from then on.
    QProcess* selector = server->start("xclip", {"-selection", "primary", "-i", "-quiet"});
    ASSERT_TRUE(selector->waitForStarted(30000));
    selector->write("selected elsewhere");
    selector->closeWriteChannel();
    QElapsedTimer timer;
    timer.start();
    QByteArray pasted;
    while (timer.elapsed() < 30000 && (pasted = pastePrimary("UTF8_STRING")) != "selected elsewhere")
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(pasted, "selected elsewhere");
    EXPECT_EQ(pasteWithXclip("UTF8_STRING"), "Grüße");

    // Once another application owns the clipboard, there is nothing of ours to offer.
    startOwner({"--target", "UTF8_STRING=theirs"});
    EXPECT_FALSE(x11->copyToPrimary());
    selector->kill();
    selector->waitForFinished(3000);
}

TEST_F(X11PasteboardTest, AnOwnerThatNeverAnswersHoldsAReadingWithinItsBoundsAndASlowOneIsReadWhole)
{
    // An answer that does not come is waited for three seconds (each target once), and a state is waited on
    // for twenty seconds at most in all; slow=400: every answer comes, late, and is read.
    struct Case {
        QString mode;
        bool stuck;
    };
    const int answerMs = platform::X11Pasteboard::answerTimeoutMs;
    const QList<Case> cases{{"silent", true}, {"silent-data", true}, {"incr-stall", true}, {"slow=400", false}};
    for (const Case& c : cases) {
        const std::string mode = c.mode.toStdString();
        startOwner({"--mode", c.mode, "--target", "UTF8_STRING=never", "--target", "text/html=<p>never</p>",
                    "--target", "org.nspasteboard.source=org.example.Stuck"});
        QElapsedTimer timer;
        timer.start();
        // One reading as the monitor makes it.
        pasteboard->changeCount();
        const QStringList types = pasteboard->types();
        pasteboard->string(PasteboardType::source);
        const auto maps = pasteboard->readItems(PasteboardType::supported);
        const qint64 elapsed = timer.elapsed();
        // (The bound with room for a loaded machine: what is checked is that the wait ends.)
        EXPECT_LT(elapsed, platform::X11Pasteboard::readingTimeoutMs + 10000) << mode;
        if (c.stuck) {
            EXPECT_GE(elapsed, answerMs - 100) << mode << ": did it wait at all?";
            for (const auto& map : maps)
                EXPECT_FALSE(map.contains(PasteboardType::text)) << mode;
        } else {
            ASSERT_EQ(maps.size(), 1) << mode;
            EXPECT_EQ(maps[0].value(PasteboardType::text), "never") << mode;
        }
        if (c.mode == "silent")
            EXPECT_TRUE(types.isEmpty());
        else
            EXPECT_TRUE(types.contains(PasteboardType::text)) << mode;
    }
}

TEST_F(X11PasteboardTest, AnOwnerThatLeftARequestUnansweredIsWaitedOnOnlyForAMomentWhenItCopiesAgain)
{
    // It copies again every four seconds, longer than an answer is waited for.
    startOwner({"--mode", "silent-data", "--retake", "4000", "--target", "UTF8_STRING=never"});
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(pasteboard->readItems(PasteboardType::supported), QList<Item>{Item{}});
    EXPECT_GE(timer.elapsed(), platform::X11Pasteboard::answerTimeoutMs - 100) << "the first time it is waited for";

    const qint64 count = pasteboard->changeCount();
    ASSERT_TRUE(waitForCountChange(count));
    timer.restart();
    pasteboard->types();
    EXPECT_EQ(pasteboard->readItems(PasteboardType::supported), QList<Item>{Item{}});
    EXPECT_LT(timer.elapsed(), 250);
}

TEST_F(X11PasteboardTest, ReadsIncrementalAndSlowTransfersWithinTheirBounds)
{
    const int size = 700 * 1024;
    startOwner({"--mode", "incr", "--chunk", "4096", "--sized", QString("UTF8_STRING=%1").arg(size)});
    auto maps = pasteboard->readItems({PasteboardType::text});
    ASSERT_EQ(maps.size(), 1);
    EXPECT_EQ(maps[0].value(PasteboardType::text), bytes(size, 'x'));

    startOwner({"--mode", "slow=300", "--target", "UTF8_STRING=slow but fine"});
    maps = pasteboard->readItems({PasteboardType::text});
    ASSERT_EQ(maps.size(), 1);
    EXPECT_EQ(maps[0].value(PasteboardType::text), "slow but fine");
}

TEST_F(X11PasteboardTest, TakesWhatTheByteBudgetAllowsOfHugeData)
{
    SystemPasteboard budgeted(*x11, 1024 * 1024);
    for (const QString& mode : QStringList{"normal", "incr"}) {
        startOwner({"--mode", mode, "--chunk", "65536", "--sized", "UTF8_STRING=3145728", "--target",
                    "text/html=<p>small</p>"});
        QElapsedTimer timer;
        timer.start();
        const auto maps = budgeted.readItems(PasteboardType::supported);
        EXPECT_LT(timer.elapsed(), 1200) << mode.toStdString();
        ASSERT_EQ(maps.size(), 1);
        EXPECT_EQ(maps[0], (Item{{PasteboardType::html, "<p>small</p>"}})) << mode.toStdString();
    }
}

TEST_F(X11PasteboardTest, FiftyMegabytesAreNeitherLoadedNorWaitedFor)
{
    // So much data can only come incrementally (one request carries at most 16 MiB). An honest size is
    // refused before a single chunk is asked for, and the small representation after it is read.
    // What the owner was asked for tells what was loaded and waited for, whatever the machine's load: every
    // chunk is asked for only once the one before it has arrived.
    const qint64 chunk = 256 * 1024, size = 50 * 1024 * 1024;
    const QStringList sized{"--chunk", QString::number(chunk), "--sized", QString("UTF8_STRING=%1").arg(size)};
    QProcess* honest = startOwner(QStringList{"--mode", "incr", "--target", "text/html=<p>small</p>"} + sized);
    auto maps = pasteboard->readItems(PasteboardType::supported);
    ASSERT_EQ(maps.size(), 1);
    EXPECT_EQ(maps[0], (Item{{PasteboardType::html, "<p>small</p>"}}));
    // Dropping our transfer window deletes the announcement, which the owner may take for a request: one
    // chunk into the void at most, where reading would have asked for 200.
    ASSERT_NE(honest, nullptr);
    honest->kill(); // so that its log is complete
    honest->waitForFinished(30000);
    const qsizetype honestChunks = requestLog().count("chunk");
    EXPECT_LE(honestChunks, 1) << requestLog().join(' ').toStdString();

    // An understated size is given up once the data passes the budget (the chunk that passes it has
    // already asked for the next), or when the poll's time is up, whichever comes first.
    startOwner(QStringList{"--mode", "incr-understate"} + sized);
    maps = pasteboard->readItems(PasteboardType::supported);
    ASSERT_EQ(maps.size(), 1);
    EXPECT_TRUE(maps[0].isEmpty());
    const qint64 mostChunks = SystemPasteboard::defaultReadBudget / chunk + 2;
    ASSERT_LT(mostChunks, size / chunk);
    const qsizetype understatedChunks = requestLog().count("chunk") - honestChunks;
    EXPECT_LE(understatedChunks, mostChunks) << "of " << size / chunk;
}

TEST_F(X11PasteboardTest, NeverMixesTheDataOfTwoOwners)
{
    startOwner({"--mode", "handover", "--target", "UTF8_STRING=first owner", "--target",
                "text/html=<p>first owner</p>", "--handover", "UTF8_STRING=second owner"});
    const qint64 count = pasteboard->changeCount();
    const auto maps = pasteboard->readItems(PasteboardType::supported);
    for (const auto& map : maps)
        for (const QByteArray& value : map)
            EXPECT_FALSE(value.contains("second")) << "data of the newer owner in a read of the older one";
    EXPECT_TRUE(pasteboard->types().isEmpty()) << "the state that was polled is gone";

    EXPECT_NE(pasteboard->changeCount(), count);
    EXPECT_EQ(pasteboard->readItems(PasteboardType::supported),
              (QList<Item>{{{PasteboardType::text, "second owner"}}}));
}

namespace {

// Collects what the program logs while it lives, with every platform category's debug messages on.
class LogCapture {
public:
    LogCapture()
    {
        messages().clear();
        QLoggingCategory::setFilterRules(QStringLiteral("corvane.*.debug=true"));
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
            messages().append(QString::fromUtf8(context.category) + u' ' + text);
        });
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    static QStringList& messages()
    {
        static QStringList all;
        return all;
    }

private:
    QtMessageHandler m_previous;
};

} // namespace

TEST_F(X11PasteboardTest, SaysWhyAReadCameBackEmptyButNeverWhatWasRead)
{
    const LogCapture log;
    startOwner({"--mode", "silent-data", "--target", "UTF8_STRING=correct horse battery staple"});
    EXPECT_EQ(pasteboard->readItems({PasteboardType::text}), QList<Item>{Item{}});

    startOwner({"--target", "UTF8_STRING=correct horse battery staple", "--target", "text/html=<p>correct horse</p>"});
    SystemPasteboard budgeted(*x11, 20);
    EXPECT_EQ(budgeted.readItems({PasteboardType::text, PasteboardType::html}),
              (QList<Item>{{{PasteboardType::html, "<p>correct horse</p>"}}}));

    const QStringList& messages = LogCapture::messages();
    const auto says = [&](const QString& words) {
        return std::any_of(messages.cbegin(), messages.cend(), [&](const QString& m) {
            return m.startsWith(u"corvane.pasteboard ") && m.contains(words);
        });
    };
    EXPECT_TRUE(says("did not answer for \"UTF8_STRING\"")) << messages.join('\n').toStdString();
    EXPECT_TRUE(says("\"UTF8_STRING\" is larger than the limit")) << messages.join('\n').toStdString();
    for (const QString& message : messages)
        EXPECT_FALSE(message.contains(u"horse")) << message.toStdString();
}

// Capture for real: other applications copy to a private X server's CLIPBOARD, and the clipboard monitor,
// on the system pasteboard, keeps what it should and nothing of what it must not read.
#include "ClipboardMonitor.h"
#include "FakeSessionEvents.h"
#include "HistoryLimits.h"
#include "HistoryStore.h"
#include "MemoryUserDefaults.h"
#include "PasteboardType.h"
#include "PrivacyService.h"
#include "SystemPasteboard.h"
#include "X11Pasteboard.h"
#include "X11ClipboardTest.h"
#include "XServer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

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
        monitor = std::make_unique<ClipboardMonitor>(
            *pasteboard, *privacy, *store, defaults, 0.4,
            [](const std::optional<QString>& marker) {
                return ClipboardMonitor::Source{marker, std::nullopt};
            },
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

    // One poll, as the timer makes it.
    void poll()
    {
        ASSERT_NE(monitor->timer(), nullptr);
        ASSERT_TRUE(QMetaObject::invokeMethod(const_cast<QTimer*>(monitor->timer()), "timeout", Qt::DirectConnection));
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
        {"excluded application", {"--target", "org.nspasteboard.source=org.keepassxc.keepassxc"}, nullptr,
         SkipReason::excludedApp("org.keepassxc.keepassxc")},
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

TEST_F(CaptureX11Test, AnOwnerThatNeverAnswersLeavesThePollBounded)
{
    copyElsewhere({"--mode", "silent", "--target", "UTF8_STRING=never delivered"});
    QElapsedTimer timer;
    timer.start();
    poll();
    EXPECT_LT(timer.elapsed(), 2500);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].kind(), Event::Case::skipped);
    EXPECT_TRUE(store->items().isEmpty());

    // The next copy is captured as usual.
    events.clear();
    copyElsewhere({"--target", "UTF8_STRING=after the silent one"});
    poll();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].kind(), Event::Case::captured);
}

} // namespace

/*
 * Builds an application model over test doubles and fills its store with clips that have passed
 * through ClipReader::make. The constructor prepares the defaults, views and store factory first,
 * because the model is made from them. The store reads its time from the clock it shares with the
 * caller, so add() moves that clock before storing, and both fill methods work from the oldest
 * item to the newest. The event-loop helper stands apart and lets a caller wait for work that
 * needs events handled.
 */
#pragma once
// The history panel's views on the application model's test doubles, with a history of realistic items
// made by the clip reader from realistic clipboard contents: texts and code from editors, links from a
// browser, images, file lists; pinned items and collections; on a clock the caller sets.
#include "AppModel.h"
#include "AppTestSupport.h"
#include "ClipReader.h"
#include "HistoryStoreSupport.h"
#include "PanelCoordinator.h"
#include "ProgramViews.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <memory>
#include <stdexcept>

// Runs the event loop until the condition holds, for at most `ms` milliseconds; false when it never held.
template <typename Condition>
bool runUntil(Condition condition, int ms = 10'000)
{
    QElapsedTimer timer;
    timer.start();
    // The condition comes first, so one that already holds returns true without handling an event,
    // and even a bound of zero gets one check.
    while (!condition()) {
        if (timer.elapsed() > ms)
            return false;
        // The 20 ms limit applies between events, so a single slow handler can still carry the
        // wait past its bound.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Stands outside PanelWorld because the default argument of its constructor needs these member
// initialisers, which a nested struct could not yet supply there.
struct PanelWorldOptions {
    bool monitoring = true;    // as a user who finished onboarding has it
    bool storageFails = false; // the history cannot be opened: it lives in memory, with a warning
};

// Members are destroyed in reverse order, so the model goes before the clock and the doubles it
// was built on. Keep it declared last.
class PanelWorld {
public:
    AppDoubles doubles;
    ManualClock clock;
    std::unique_ptr<AppModel> model;

    using Options = PanelWorldOptions;

    explicit PanelWorld(Options options = {}, std::shared_ptr<ViewFactory> views = makeProgramViews())
    {
        // Set before the model is made, so the value is in place from its construction on.
        doubles.defaults->set(AppModel::monitoringEnabledKey, options.monitoring);
        AppEnvironment environment = doubles.environment();
        environment.views = std::move(views);
        // The copy shares the time through its shared_ptr, so moving `clock` also moves the
        // store's time. Assign through `current`; replacing the pointer would leave the store on
        // the old time.
        const ManualClock storeClock = clock;
        // The folder and key store are ignored: the history has no path and uses the fixed test
        // key, so nothing is written to disk.
        environment.openStore = [storeClock, fails = options.storageFails](const QString&, KeyStore&,
                                                                          const HistoryLimits& limits) {
            // Throws on every call, so opening the store again fails too.
            if (fails)
                throw std::runtime_error("disk I/O error");
            return std::make_unique<HistoryStore>(std::nullopt, testKey(), limits, storeClock.clock());
        };
        model = std::make_unique<AppModel>(environment);
        runCaptureAsStored(*model);
        model->panel().beep = [] {};
    }

    PanelCoordinator& panel() { return model->panel(); }
    HistoryStore& store() { return model->store(); }

    // Stores the clip as copied at `at`; returns its id.
    QUuid add(const CapturedClip& clip, const QDateTime& at)
    {
        *clock.current = at.toUTC();
        // The store takes the time of the clip from the clock, which stays at `at` until something
        // moves it again.
        return store().add(clip);
    }

    ClipItem item(const QUuid& id)
    {
        // Returns a copy, so fetch the item again after changing it in the store. An unknown id
        // throws.
        for (const ClipItem& entry : store().items())
            if (entry.id == id)
                return entry;
        throw std::logic_error("no such item");
    }

    // Realistic clips, made by the clip reader

    static CapturedClip read(const QList<ClipPayload::Item>& items, const QString& app = {}, const QString& bundle = {})
    {
        // An empty name or bundle is passed as absent, not as an empty string.
        const auto clip = ClipReader::make(items, bundle.isEmpty() ? std::nullopt : std::optional<QString>(bundle),
                                           app.isEmpty() ? std::nullopt : std::optional<QString>(app), 20 * 1024 * 1024);
        // The reader can return something other than a clip; throwing here stops a bad fixture
        // before it reaches the store.
        if (!std::holds_alternative<CapturedClip>(clip))
            throw std::logic_error("the reader skipped the clip");
        return std::get<CapturedClip>(clip);
    }
    static CapturedClip text(const QString& text, const QString& app = {}, const QString& bundle = {})
    {
        // The braces nest as the list of items, one item, then its pair of type and bytes.
        return read({{{QStringLiteral("public.utf8-plain-text"), text.toUtf8()}}}, app, bundle);
    }
    static CapturedClip image(const QSize& size, const QColor& colour, const QString& app = {}, const QString& bundle = {})
    {
        return read({{{QStringLiteral("public.png"), png(size, colour)}}}, app, bundle);
    }
    static CapturedClip files(const QStringList& paths, const QString& app = {}, const QString& bundle = {})
    {
        QList<ClipPayload::Item> items;
        // Each path becomes an item of its own, and encoding turns the space in "Q1 plan.pdf" into
        // %20.
        for (const QString& path : paths)
            items.append({{QStringLiteral("public.file-url"), QUrl::fromLocalFile(path).toEncoded()}});
        return read(items, app, bundle);
    }

    // A picture rather than a flat colour: a gradient sky, a hill and a sun.
    static QByteArray png(const QSize& size, const QColor& colour)
    {
        QImage image(size, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient sky(0, 0, 0, size.height());
        sky.setColorAt(0, colour.lighter(150));
        sky.setColorAt(1, colour);
        // A new QImage has undefined pixels, so this fill must cover the whole picture.
        painter.fillRect(image.rect(), sky);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 214, 102));
        painter.drawEllipse(QPointF(size.width() * 0.72, size.height() * 0.3), size.height() * 0.12, size.height() * 0.12);
        painter.setBrush(colour.darker(180));
        // The centre lies below the bottom edge, so only the top of the ellipse shows. At 1280 by
        // 800 it is centred at y = 920 with a vertical radius of 400, and the hill rises from 800
        // to 520.
        painter.drawEllipse(QPointF(size.width() * 0.35, size.height() * 1.15), size.width() * 0.6, size.height() * 0.5);
        painter.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // A buffer has no file name to take the format from, so it is named here.
        image.save(&buffer, "PNG");
        return bytes;
    }

    // Histories

    struct Realistic {
        QUuid note, code, link, photo, screenshot, report, folder, address, longText;
        QUuid work, recipes; // collections
    };

    // A dozen items of every kind over today, yesterday and four days ago, some pinned or collected.
    Realistic fillRealistic(const QDateTime& now = QDateTime::currentDateTime())
    {
        Realistic r;
        // Offsets from here can cross midnight: with `now` at 02:00, the code clip lands at 22:59
        // the day before. Pass a later time when the day matters.
        const QDateTime today = now.addSecs(-60);
        // Fixed times of day keep the order for any `now`: even at midnight the code clip is dated
        // 20:59, after the last of yesterday's items at 17:20.
        const QDateTime yesterday = QDateTime(now.date().addDays(-1), QTime(16, 20));
        const QDateTime earlier = QDateTime(now.date().addDays(-4), QTime(9, 45));
        QString essay;
        // Forty paragraphs give a text of roughly 3,000 characters.
        for (int i = 0; i < 40; ++i)
            essay += QStringLiteral("Paragraph %1 of the quarterly review: shipping went well and the team grew.\n\n").arg(i + 1);
        r.longText = add(text(essay, QStringLiteral("Text Editor"), QStringLiteral("org.gnome.TextEditor")), earlier);
        r.folder = add(files({QStringLiteral("/home/ada/Projects/Corvane/")}, QStringLiteral("Files"),
                             QStringLiteral("org.gnome.Nautilus")),
                       earlier.addSecs(600));
        r.screenshot = add(image(QSize(1280, 800), QColor(64, 120, 200), QStringLiteral("Screenshot"),
                                 QStringLiteral("org.gnome.Screenshot")),
                           yesterday);
        r.report = add(files({QStringLiteral("/home/ada/Documents/Reports/Q1 plan.pdf"),
                              QStringLiteral("/home/ada/Documents/Reports/Budget 2024.ods"),
                              QStringLiteral("/home/ada/Documents/Reports/notes.txt")},
                             QStringLiteral("Files"), QStringLiteral("org.gnome.Nautilus")),
                       yesterday.addSecs(1800));
        r.address = add(text(QStringLiteral("Ada Lovelace\n12 St James's Square\nLondon SW1Y 4LE")), yesterday.addSecs(3600));
        r.code = add(text(QStringLiteral("func greet(name: String) -> String {\n    let greeting = \"Hello, \" + name\n"
                                         "    return greeting\n}\n"),
                          QStringLiteral("Builder"), QStringLiteral("org.gnome.Builder")),
                     today.addSecs(-3 * 3600));
        r.photo = add(image(QSize(1920, 1080), QColor(46, 139, 87), QStringLiteral("Image Viewer"),
                            QStringLiteral("org.gnome.Loupe")),
                      today.addSecs(-2 * 3600));
        r.link = add(text(QStringLiteral("https://www.example.com/articles/clipboard-history/"),
                          QStringLiteral("Firefox"), QStringLiteral("firefox")),
                     today.addSecs(-40 * 60));
        r.note = add(text(QStringLiteral("Meeting moved to Thursday 10:30, room 4B. Bring the printed agenda."),
                          QStringLiteral("Notes"), QStringLiteral("org.gnome.Notes")),
                     today);
        store().setPinned(r.code, true);
        store().setPinned(r.address, true);
        r.work = store().createCollection(QStringLiteral("Work")).id;
        r.recipes = store().createCollection(QStringLiteral("Recipes")).id;
        // The code clip is the one item both pinned and in a collection.
        store().setItem(r.code, r.work, true);
        store().setItem(r.report, r.work, true);
        store().setItem(r.note, r.recipes, true);
        return r;
    }

    // `count` items, mostly texts with some links, images and files, one every four minutes back from
    // `now`; returns the ids, newest last.
    QList<QUuid> fillMany(int count, const QDateTime& now = QDateTime::currentDateTime())
    {
        static const QStringList words = {"invoice", "meeting", "budget", "recipe", "flight", "hotel", "report",
                                          "release", "design", "review", "address", "password", "draft", "photo"};
        // Encoded once and reused, as drawing and compressing it for each image clip would repeat
        // the same work.
        const QByteArray picture = png(QSize(320, 200), QColor(90, 110, 160));
        QList<QUuid> ids;
        // Counts down so that time moves forward: with a count of 3 the clips are dated 8 minutes
        // ago, 4 minutes ago and `now`. A count of zero or less adds nothing.
        for (int i = count - 1; i >= 0; --i) {
            const QDateTime at = now.addSecs(-qint64(i) * 4 * 60);
            CapturedClip clip;
            // Of every ten consecutive indexes one is a link, one an image, one a file and seven
            // are texts; the newest, index 0, is a text.
            switch (i % 10) {
            case 3:
                clip = text(QStringLiteral("https://www.example.com/%1/%2").arg(words[i % words.size()]).arg(i),
                            QStringLiteral("Firefox"), QStringLiteral("firefox"));
                break;
            case 6:
                clip = read({{{QStringLiteral("public.png"), picture}}}, QStringLiteral("Screenshot"));
                // All these pictures have the same bytes, so the index is added to tell their
                // identities apart, as for 6 and 16. The other kinds carry the index in their
                // content.
                clip.identity += QByteArray::number(i);
                break;
            case 8:
                clip = files({QStringLiteral("/home/ada/Documents/%1-%2.pdf").arg(words[i % words.size()]).arg(i)});
                break;
            default:
                // The divisors vary the word combinations, and the index keeps each text unique.
                // Index 17 gives "recipe hotel notes for the budget with 0 people, item 17".
                clip = text(QStringLiteral("%1 %2 notes for the %3 with %4 people, item %5")
                                .arg(words[i % words.size()], words[(i / 3) % words.size()],
                                     words[(i / 7) % words.size()])
                                .arg(i % 17)
                                .arg(i),
                            QStringLiteral("Notes"), QStringLiteral("org.gnome.Notes"));
            }
            ids.append(add(clip, at));
        }
        return ids;
    }
};

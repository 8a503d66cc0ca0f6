#pragma once
// The clipboard monitor. The pasteboard announces nothing when it changes, so the monitor polls its
// change count on a repeating timer; for each new count it works out whether the change is our own
// write, where the copy came from and whether the privacy filter allows it, then reads the contents
// into a clip and adds it to the history, reporting one event per change. It also makes every write the
// program does to the pasteboard, so that it recognises those writes, and it stops polling while the
// machine or its screens sleep or the user session is switched away.
//
// The timer, the session notifications, the privacy filter, the history store and every caller are on
// the main thread. Where the pasteboard hands out readings (the system pasteboard does), the waiting
// and decoding of a copy is not: its types and marker, then its items, are read on a capture worker
// thread (another application may take seconds to answer, and the program's own windows can answer only
// while the main thread runs), and the clip is made, images decoded, on a second one, so the next copy
// can be read meanwhile. The main thread decides the source and asks the privacy filter between the two
// reads, and adds the clips to the store and reports the events in the order of the copies. A copy whose
// state went away before it was read whole (a newer copy, or its owner left) reports nothing: the newer
// state has an event of its own. Without readings every step runs within the poll, as before.
//
// When the application that owned a copy we captured leaves, taking the copy with it, the monitor puts
// the captured item back on the pasteboard as its own write, so that what was copied stays there.
//
// A restart continues from the last count seen. Where the pasteboard cannot tell from the count whether
// the present contents are still the ones seen then (an owner that copies again unseen), they are read
// and compared with what was seen, by the store's keyed content hash, kept beside the count: only what
// differs is captured, and what is refused or not kept again says nothing, as it may be the copy that
// was already refused. A copy that was refused unread (excluded, concealed, ...), or kept in a history
// held only in memory, is not read again.
#include "Models.h"
#include "PasteboardChange.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

class HistoryStore;
class PasteboardAccess;
class PasteboardContentsAccess;
class PrivacyService;

namespace platform {
class SessionEvents;
class UserDefaults;
class Workspace;
}

class ClipboardMonitor : public QObject {
    Q_OBJECT

public:
    // The outcome of one poll that saw a change.
    class Event {
    public:
        enum class Case { captured, skipped, failed };

        static Event captured(const QUuid& id) { return Event(Case::captured, id, std::nullopt, {}); }
        static Event skipped(const SkipReason& reason) { return Event(Case::skipped, {}, reason, {}); }
        static Event failed(const QString& description) { return Event(Case::failed, {}, std::nullopt, description); }

        Case kind() const { return m_case; }
        QUuid itemID() const { return m_itemID; }                          // captured
        const std::optional<SkipReason>& skipReason() const { return m_reason; } // skipped
        const QString& failure() const { return m_failure; }              // failed

        friend bool operator==(const Event&, const Event&) = default;

    private:
        Event(Case c, QUuid id, std::optional<SkipReason> reason, QString failure)
            : m_case(c), m_itemID(id), m_reason(std::move(reason)), m_failure(std::move(failure)) {}
        Case m_case;
        QUuid m_itemID;
        std::optional<SkipReason> m_reason;
        QString m_failure;
    };

    // (bundle identifier, application name) of the application a copy came from.
    using Source = std::pair<std::optional<QString>, std::optional<QString>>;
    // Finds the source from the pasteboard's source marker, when there is one, else from when and by
    // which window the pasteboard was changed (as far as the pasteboard tells).
    using SourceProvider = std::function<Source(const std::optional<QString>& markerBundleID,
                                                const std::optional<platform::PasteboardChange>& change)>;

    static inline const QString lastObservedChangeCountKey = QStringLiteral("lastObservedChangeCount");
    // Beside the count: the keyed content hash of the copy captured at that count, or empty data when it
    // was refused before its contents were read or captured into a history held only in memory (nothing
    // to compare with: it counts as seen); absent otherwise.
    static inline const QString lastObservedContentKey = QStringLiteral("lastObservedContent");

    // Stores its arguments and starts nothing. `sessionEvents` defaults to the system's sleep, wake and
    // session notifications.
    ClipboardMonitor(PasteboardAccess& pasteboard, PrivacyService& privacy, HistoryStore& store,
                     platform::UserDefaults& defaults, double interval,
                     SourceProvider sourceProvider = defaultSourceProvider(),
                     platform::SessionEvents* sessionEvents = nullptr, QObject* parent = nullptr);
    ~ClipboardMonitor() override;

    bool isRunning() const { return m_isRunning; }

    // Starts polling. With captureCurrent false, or without a stored count, the present contents become
    // the baseline and are not captured; with captureCurrent true and a stored count that differs, what
    // was copied while nobody watched is captured at once. Does nothing while running.
    void start(bool captureCurrent);
    void stop();

    // Writes the payload to the pasteboard and records the resulting change count as our own write and
    // as the last one seen, so the next poll normally reports nothing. Returns that count. Works in any state.
    qint64 write(const ClipPayload& payload);

    // Called once for every change a poll saw: before the poll returns where the pasteboard is read on the
    // main thread, else once the copy has been read, in the order of the copies.
    std::function<void(const Event&)> onEvent;

    // The last change count seen, kept in the preferences under "lastObservedChangeCount" so that a
    // restart continues from it; absent when none (or no integer) is stored. Absent removes the key, and
    // a count other than the stored one drops what was kept of the contents seen at it.
    std::optional<qint64> lastObservedChangeCount() const;
    void setLastObservedChangeCount(const std::optional<qint64>& count);

    // The application a copy came from: with a marker, the installed application with that bundle
    // identifier (its display name without ".app"), or the marker alone when none is installed; without
    // one, the application that was in front when the pasteboard changed.
    static Source workspaceSource(const std::optional<QString>& markerBundleID,
                                  const std::optional<platform::PasteboardChange>& change);
    static Source workspaceSource(const std::optional<QString>& markerBundleID,
                                  const std::optional<platform::PasteboardChange>& change,
                                  platform::Workspace& workspace);

    static SourceProvider defaultSourceProvider()
    {
        return static_cast<Source (*)(const std::optional<QString>&, const std::optional<platform::PasteboardChange>&)>(
            &ClipboardMonitor::workspaceSource);
    }

signals:
    // isRunning() changed: a start, or a stop while running.
    void runningChanged();

public:
    // The polling timer while running and not suspended; for inspection.
    const QTimer* timer() const { return m_timer; }
    double interval() const { return m_interval; }
    // How many copies seen are still being read or decoded; for inspection.
    qsizetype capturesInProgress() const { return qsizetype(m_captures.size()); }

private:
    struct Capture;
    struct TypesRead;
    struct ItemsRead;
    class Worker;

    void poll();
    void schedule();
    void dropTimer();
    void suspend();
    void resume();
    void capture(Capture& into);
    static TypesRead readTypes(PasteboardContentsAccess& contents);
    static ItemsRead readItems(PasteboardContentsAccess& contents);
    static std::variant<CapturedClip, SkipReason> makeClip(const ItemsRead& read, const Source& source);
    std::optional<SkipReason> decide(const QStringList& types, const std::optional<QString>& marker,
                                     const std::optional<platform::PasteboardChange>& change, Source& source);
    Event add(const CapturedClip& clip);
    void captureOffThread(const std::shared_ptr<Capture>& capture);
    void typesRead(const std::shared_ptr<Capture>& capture, const TypesRead& read);
    void itemsRead(const std::shared_ptr<Capture>& capture, const ItemsRead& read, const Source& source);
    void report();
    bool isContentSeenBefore(const Capture& capture, const CapturedClip& clip);
    void keepContentSeen(const Capture& capture, const Event& event, const std::optional<CapturedClip>& clip);
    void cancelCaptures();
    void keepWhatWasCaptured(qint64 count);
    // Runs `work` on the worker (made on first use), then `then` with its result here on the main thread,
    // unless this monitor is gone by then.
    template <typename Result>
    void offMainThread(std::unique_ptr<Worker>& worker, std::function<Result()> work,
                       std::function<void(const Result&)> then);
    // Runs the results the workers have handed over, in the order they came.
    Q_INVOKABLE void takeResults();

    PasteboardAccess& m_pasteboard;
    PrivacyService& m_privacy;
    HistoryStore& m_store;
    platform::UserDefaults& m_defaults;
    SourceProvider m_sourceProvider;
    QPointer<platform::SessionEvents> m_sessionEvents;
    double m_interval;
    bool m_isRunning = false;
    QTimer* m_timer = nullptr;
    std::optional<qint64> m_ownWriteChangeCount;
    QList<QMetaObject::Connection> m_observers;
    // The copies seen and not reported yet, in the order they were made.
    std::deque<std::shared_ptr<Capture>> m_captures;
    // The count at start whose contents may not be the ones the last run saw, with what it kept of them;
    // the first poll compares them.
    struct Recheck {
        qint64 count;
        std::optional<QByteArray> content;
    };
    std::optional<Recheck> m_recheck;
    // The change count and item of the last copy captured, while it may still have to be kept on the
    // pasteboard for an owner that leaves.
    std::optional<std::pair<qint64, QUuid>> m_lastCaptured;
    // Results of the workers for the main thread, in the order they came.
    std::mutex m_resultsMutex;
    std::deque<std::function<void()>> m_results;
    // One thread reads copies, one makes clips of them: each in the order of the copies. Made when first
    // needed; last, so they end before anything they hand results to.
    std::unique_ptr<Worker> m_reader;
    std::unique_ptr<Worker> m_maker;
};

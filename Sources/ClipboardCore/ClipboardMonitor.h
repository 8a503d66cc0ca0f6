#pragma once
// The clipboard monitor. The pasteboard announces nothing when it changes, so the monitor polls its
// change count on a repeating timer; for each new count it works out whether the change is our own
// write, where the copy came from and whether the privacy filter allows it, then reads the contents
// into a clip and adds it to the history, reporting one event per change. It also makes every write the
// program does to the pasteboard, so that it recognises those writes, and it stops polling while the
// machine or its screens sleep or the user session is switched away.
//
// Main thread only: the timer, the session notifications and every caller run there.
#include "Models.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <optional>
#include <utility>

class HistoryStore;
class PasteboardAccess;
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
    // Finds the source from the pasteboard's source marker, when there is one.
    using SourceProvider = std::function<Source(const std::optional<QString>& markerBundleID)>;

    static inline const QString lastObservedChangeCountKey = QStringLiteral("lastObservedChangeCount");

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

    // Called at the end of every poll that saw a change, before the poll returns.
    std::function<void(const Event&)> onEvent;

    // The last change count seen, kept in the preferences under "lastObservedChangeCount" so that a
    // restart continues from it; absent when none (or no integer) is stored. Absent removes the key.
    std::optional<qint64> lastObservedChangeCount() const;
    void setLastObservedChangeCount(const std::optional<qint64>& count);

    // The application a copy came from: with a marker, the installed application with that bundle
    // identifier (its display name without ".app"), or the marker alone when none is installed; without
    // one, the front application.
    static Source workspaceSource(const std::optional<QString>& markerBundleID);
    static Source workspaceSource(const std::optional<QString>& markerBundleID, platform::Workspace& workspace);

    static SourceProvider defaultSourceProvider()
    {
        return static_cast<Source (*)(const std::optional<QString>&)>(&ClipboardMonitor::workspaceSource);
    }

signals:
    // isRunning() changed: a start, or a stop while running.
    void runningChanged();

public:
    // The polling timer while running and not suspended; for inspection.
    const QTimer* timer() const { return m_timer; }
    double interval() const { return m_interval; }

private:
    void poll();
    void schedule();
    void dropTimer();
    void suspend();
    void resume();
    Event capture();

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
};

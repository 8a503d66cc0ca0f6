#pragma once
// The privacy filter: decides, before anything of a new copy is read, whether the copy may be kept at
// all, and owns the state behind that decision: the end of a capture pause and the list of applications
// whose copies are never kept. Both live in the user's preferences ("pausedUntil", "excludedBundleIDs")
// so they survive restarts. Main thread only; nothing here fails.
#include "Models.h"
#include "UserDefaults.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

class PrivacyService : public QObject {
    Q_OBJECT

public:
    // Marker types that make a copy concealed (passwords and other secrets), in this order.
    static const QStringList concealedTypes;
    // Marker types that make a copy transient or generated, in this order.
    static const QStringList transientTypes;
    // The applications excluded until the user changes the list.
    static const QStringList defaultExcludedBundleIDs;

    static inline const QString excludedBundleIDsKey = QStringLiteral("excludedBundleIDs");
    static inline const QString pausedUntilKey = QStringLiteral("pausedUntil");

    // Loads the excluded applications (the defaults when the preference holds no list of texts; they are
    // not written back) and the pause end (when the preference holds a date; an end in the past is kept).
    explicit PrivacyService(platform::UserDefaults& defaults, QObject* parent = nullptr);

    // Why the copy must not be kept, first match wins: paused, concealed marker, transient marker,
    // excluded source application. Absent when the copy may be kept. Comparisons are exact.
    std::optional<SkipReason> skipReason(const QStringList& types, const std::optional<QString>& sourceBundleID,
                                         const QDateTime& now) const;

    // True exactly when a pause end is set and lies strictly after `now`.
    bool isPaused(const QDateTime& now) const { return pauseRuns(m_pausedUntil, now); }
    // The same rule for a given pause end.
    static bool pauseRuns(const std::optional<QDateTime>& pausedUntil, const QDateTime& now)
    {
        return pausedUntil && *pausedUntil > now;
    }

    // Starts a pause of `seconds` from `now`, or until resumed when no duration is given (the end is then
    // the platform's distant future), replacing any running pause, and stores its end.
    void pause(std::optional<double> seconds, const QDateTime& now);
    // Ends any pause (also an expired one) and removes the stored end.
    void resume();

    QStringList excludedBundleIDs() const { return m_excludedBundleIDs; }
    // Stores the list on every call; notifies only when it differs from the current one.
    void setExcludedBundleIDs(const QStringList& bundleIDs);
    // In-place changes of the list: each stores the list and notifies, whether or not it changed.
    void appendExcludedBundleID(const QString& bundleID);
    void removeExcludedBundleID(const QString& bundleID); // every entry equal to it, in one change

    // The end of the current pause (the distant future for a pause until resumed); absent without one.
    std::optional<QDateTime> pausedUntil() const { return m_pausedUntil; }

signals:
    void excludedBundleIDsChanged();
    void pausedUntilChanged();

private:
    void setPausedUntil(const std::optional<QDateTime>& end);
    void storeExcludedBundleIDs();

    QStringList m_excludedBundleIDs;
    std::optional<QDateTime> m_pausedUntil;
    platform::UserDefaults& m_defaults;
};

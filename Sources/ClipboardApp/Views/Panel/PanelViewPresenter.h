#pragma once
// What the history panel's frame shows, decided without a display: the scope button's symbol and title,
// the notice strips and their order, the empty state, and the status line of the action bar.
#include "CaptureState.h"
#include "DisplayHelpers.h"
#include "Models.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace PanelViewPresenter {

// The scope button's label.
struct ScopeLabel {
    QString symbol;
    QString title;
    friend bool operator==(const ScopeLabel&, const ScopeLabel&) = default;
};
// "tray.full" and "All Items", "pin" and "Pinned", or "folder" and the collection's name ("All Items"
// when the collection is gone).
ScopeLabel scopeLabel(const SearchScope& scope, const QList<ClipCollection>& collections);
// The scope button's accessibility label: "Show: " and the title.
QString scopeAccessibleName(const QString& scopeTitle);

// One notice strip. Every strip of the panel is tinted the standard orange.
struct Banner {
    enum class Slot { storageWarning, pause, pinnedStorage };
    Slot slot;
    QString symbol;
    QString text;
    // The trailing button's title; empty for none. Only the pause notice has one ("Resume").
    QString actionTitle;
    friend bool operator==(const Banner&, const Banner&) = default;
};

// The state the strips read.
struct BannerInputs {
    std::optional<QString> storageWarning;
    bool monitoringEnabled = false;
    std::optional<QDateTime> pausedUntil;
    bool pinnedStorageNearLimit = false;
};
// The strips to show, always in the order storage warning, pause notice, pinned storage; the pause notice
// only while capture is paused at `now` (AppModel::captureState: monitoring on and the pause ends after
// `now`).
QList<Banner> banners(const BannerInputs& inputs, const QDateTime& now, const CalendarContext& context = {});
// "Monitoring is paused until you resume it." for a pause without end, else "Monitoring is paused until "
// with the end as a short time without its date, and a full stop.
QString pauseText(const QDateTime& pausedUntil, const CalendarContext& context = {});

// The empty state shown when there are no results; the first matching case applies.
struct EmptyStateContent {
    QString symbol;
    QString title;
    QString message;
    bool offersStartMonitoring = false; // a "Start Monitoring" button
    friend bool operator==(const EmptyStateContent&, const EmptyStateContent&) = default;
};
EmptyStateContent emptyState(const QString& query, bool monitoringEnabled, const SearchScope& scope);

// The status line of the action bar and the colour of its dot (tertiary text while off, orange while
// paused, green while running).
struct Status {
    QString text;
    CaptureState dot;
    friend bool operator==(const Status&, const Status&) = default;
};
// "Monitoring off", "Paused", or the number of items in the locale's format followed by "item" or "items".
Status status(CaptureState state, qsizetype itemCount, const QLocale& locale = QLocale::system());

} // namespace PanelViewPresenter

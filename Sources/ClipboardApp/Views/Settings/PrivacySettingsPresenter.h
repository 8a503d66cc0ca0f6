#pragma once
// The Privacy tab's decisions, apart from its widgets: the status row in each state of capture, the
// excluded applications' rows, what adding chosen applications appends, the applications the picker
// lists, and the "Your data" facts.
#include "DesktopEntries.h"
#include "Theme.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace PrivacySettingsPresenter {

// The status row: icon, title, detail and the control at its end.
struct MonitoringStatus {
    enum class Control { none, pauseMenu, resume };

    QString symbol;
    DynamicColor tint;
    QString title;
    QString detail;
    Control control;
};

// The row for capture switched on or off and a pause that ends at `pausedUntil` (the distant future for
// one until resumed), seen at `now`: the capture state (AppModel::captureState) for the stored switch,
// monitoringEnabled, rather than for whether capture runs. Times of day are in the locale's short style,
// in local time.
MonitoringStatus monitoringStatus(bool monitoringEnabled, const std::optional<QDateTime>& pausedUntil,
                                  const QDateTime& now, const QLocale& locale = QLocale());

// The "Pause" menu's entries and the pause each starts (seconds; none means until resumed).
struct PauseChoice {
    QString title;
    std::optional<double> seconds;
};
extern const QList<PauseChoice> pauseChoices;
inline const QString pauseTitle = QStringLiteral("Pause");
inline const QString resumeTitle = QStringLiteral("Resume");
// How often the status row looks at the clock again, so that the end of a timed pause shows.
inline constexpr int statusRefreshMilliseconds = 30'000;

// One excluded application's row. An identifier without an installed application is listed by itself,
// marked "Not installed".
struct AppRowContent {
    QString name;
    bool installed;
    QString removeDescription; // "Stop excluding <identifier>"

    friend bool operator==(const AppRowContent&, const AppRowContent&) = default;
};
AppRowContent appRow(const QString& bundleID, const platform::DesktopEntries& entries);
inline const QString notInstalled = QStringLiteral("Not installed");

// The identifiers to append, in order, when the user chooses `chosen`: each one that is not empty and
// not in the list yet (counting those appended before it).
QStringList additions(const QStringList& excluded, const QStringList& chosen);

// The applications the picker offers, by name (ignoring case), matching the search text in their name or
// identifier (ignoring case). Entries meant to stay out of menus are left out.
std::vector<platform::DesktopEntry> pickerApplications(const std::vector<platform::DesktopEntry>& installed,
                                                       const QString& search);

// The "Your data" section's rows: symbol, title and text.
struct Fact {
    QString symbol;
    QString title;
    QString text;
};
extern const QList<Fact> facts;

inline const QString excludedHeader = QStringLiteral("Don't keep copies from");
inline const QString excludedFootnote = QStringLiteral(
    "Items that apps mark as concealed or temporary, as most password managers do, are always skipped. Not every "
    "app marks sensitive items, so exclusion is best effort rather than a guarantee.");
inline const QString addAppTitle = QStringLiteral("Add App…");
inline const QString restoreDefaultsTitle = QStringLiteral("Restore Defaults");
inline const QString yourDataHeader = QStringLiteral("Your data");

} // namespace PrivacySettingsPresenter

/*
 * Turns capture settings, desktop entries and search text into plain values for widgets to show.
 * The functions keep nothing between calls: the time, the locale and the installed entries come in
 * as arguments. A status row therefore goes out of date when a timed pause ends, and the caller
 * has to ask again with a newer time.
 */
#include "PrivacySettingsPresenter.h"

#include "AppModel.h"
#include "Dates.h"
#include "DisplayHelpers.h"
#include "StandardColors.h"

#include <QCollator>
#include <algorithm>

namespace PrivacySettingsPresenter {

MonitoringStatus monitoringStatus(bool monitoringEnabled, const std::optional<QDateTime>& pausedUntil,
                                  const QDateTime& now, const QLocale& locale)
{
    using Control = MonitoringStatus::Control;
    switch (AppModel::captureState(monitoringEnabled, pausedUntil, now)) {
    case CaptureState::off: {
        // A pause still running while the switch is off can be ended here.
        const bool pauseRuns = PrivacyService::pauseRuns(pausedUntil, now);
        return {QStringLiteral("stop.fill"), Theme::secondaryText, QStringLiteral("Monitoring is off"),
                QStringLiteral("Turn it on in General to keep new copies."),
                pauseRuns ? Control::resume : Control::none};
    }
    case CaptureState::running:
        return {QStringLiteral("record.circle"), StandardColors::green, QStringLiteral("Monitoring"),
                QStringLiteral("New copies are added to your history."), Control::pauseMenu};
    case CaptureState::paused:
        break;
    }
    // Reached only while paused; reading *pausedUntil relies on captureState reporting a pause
    // only when an end time is set. The distant future means no end, so it is tested before a time
    // of day is formatted.
    const QString detail = *pausedUntil == platform::distantFuture()
        ? QStringLiteral("New copies aren't kept until you resume.")
        : QStringLiteral("New copies aren't kept until ")
            + shortTime(pausedUntil->toLocalTime().time(), locale) + QLatin1Char('.');
    return {QStringLiteral("pause.fill"), StandardColors::orange, QStringLiteral("Paused"), detail, Control::resume};
}

// Built during static initialization, like facts below, so the initializer of a global in another
// source file can't count on it being ready.
const QList<PauseChoice> pauseChoices{{QStringLiteral("For 15 Minutes"), 900.0},
                                      {QStringLiteral("Until I Resume"), std::nullopt}};

AppRowContent appRow(const QString& bundleID, const platform::DesktopEntries& entries)
{
    // Starts as the row of an application that isn't installed, so a failed lookup needs no more
    // work. The description keeps the identifier even when a name is found.
    AppRowContent row{bundleID, false, QStringLiteral("Stop excluding ") + bundleID};
    if (const std::optional<platform::DesktopEntry> entry = entries.entry(bundleID)) {
        row.installed = true;
        QString name = entry->name;
        // Files.app is shown as Files. If nothing is left of the name, the row keeps the
        // identifier.
        name.remove(QStringLiteral(".app"));
        if (!name.isEmpty())
            row.name = name;
    }
    return row;
}

QStringList additions(const QStringList& excluded, const QStringList& chosen)
{
    QStringList added;
    // Looking in added too drops repeats within chosen: with a excluded, choosing b, a, b adds b
    // once.
    for (const QString& id : chosen)
        if (!id.isEmpty() && !excluded.contains(id) && !added.contains(id))
            added.append(id);
    return added;
}

std::vector<platform::DesktopEntry> pickerApplications(const std::vector<platform::DesktopEntry>& installed,
                                                       const QString& search)
{
    // Every string contains the empty one, so a blank search lists each entry that isn't marked
    // noDisplay.
    const QString query = search.trimmed();
    std::vector<platform::DesktopEntry> listed;
    for (const platform::DesktopEntry& entry : installed)
        if (!entry.noDisplay
            && (entry.name.contains(query, Qt::CaseInsensitive) || entry.id.contains(query, Qt::CaseInsensitive)))
            listed.push_back(entry);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Names that differ only in case, such as Mail and mail, compare as equal here and are ordered
    // by identifier.
    std::stable_sort(listed.begin(), listed.end(), [&](const platform::DesktopEntry& a, const platform::DesktopEntry& b) {
        const int byName = collator.compare(a.name, b.name);
        return byName != 0 ? byName < 0 : a.id < b.id;
    });
    return listed;
}

const QList<Fact> facts{
    {QStringLiteral("lock"), QStringLiteral("Stays on this Mac"), QStringLiteral("History is encrypted and never uploaded.")},
    {QStringLiteral("network"), QStringLiteral("Minimal network use"),
     QStringLiteral("The only network use is checking for updates and opening the pages you choose.")},
    {QStringLiteral("chart.bar.xaxis"), QStringLiteral("No analytics"),
     QStringLiteral("No usage tracking and no crash reporting.")},
};

} // namespace PrivacySettingsPresenter

/*
 * Turns the search scope, the capture state, the storage flags and the query into the symbols and
 * sentences the panel shows. The functions keep no state and touch no widget: the current time,
 * the time zone and the locale come in as arguments. banners leaves the question of a running
 * pause to AppModel::captureState and takes its sentence from pauseText; the other functions stand
 * alone.
 */
#include "PanelViewPresenter.h"

#include "AppModel.h"
#include "Dates.h"
#include "DisplayHelpers.h"

namespace PanelViewPresenter {

ScopeLabel scopeLabel(const SearchScope& scope, const QList<ClipCollection>& collections)
{
    switch (scope.kind()) {
    case SearchScope::Case::all:
        break;
    case SearchScope::Case::pinned:
        return {QStringLiteral("pin"), QStringLiteral("Pinned")};
    case SearchScope::Case::collection:
        // Searched by id, so the title follows the name the passed list holds now.
        for (const ClipCollection& collection : collections)
            if (collection.id == scope.collectionID())
                return {QStringLiteral("folder"), collection.name};
        return {QStringLiteral("folder"), QStringLiteral("All Items")};
    }
    return {QStringLiteral("tray.full"), QStringLiteral("All Items")};
}

QString scopeAccessibleName(const QString& scopeTitle)
{
    return QStringLiteral("Show: ") + scopeTitle;
}

QString pauseText(const QDateTime& pausedUntil, const CalendarContext& context)
{
    // The endless pause is a marker date and has to be caught before formatting, or the sentence
    // would end with that far date's clock time.
    if (pausedUntil == platform::distantFuture())
        return QStringLiteral("Monitoring is paused until you resume it.");
    // Converted before the time is taken: an end at 13:30 UTC reads as 15:30 in a zone two hours
    // ahead.
    const QTime end = pausedUntil.toTimeZone(context.timeZone).time();
    return QStringLiteral("Monitoring is paused until ") + shortTime(end, context.locale)
        + QLatin1Char('.');
}

QList<Banner> banners(const BannerInputs& inputs, const QDateTime& now, const CalendarContext& context)
{
    QList<Banner> shown;
    if (inputs.storageWarning)
        shown.append({Banner::Slot::storageWarning, QStringLiteral("exclamationmark.triangle.fill"),
                      *inputs.storageWarning, {}});
    // pausedUntil is dereferenced without a test of its own; this relies on captureState reporting
    // paused only when an end is set.
    if (AppModel::captureState(inputs.monitoringEnabled, inputs.pausedUntil, now) == CaptureState::paused)
        shown.append({Banner::Slot::pause, QStringLiteral("pause.circle.fill"), pauseText(*inputs.pausedUntil, context),
                      QStringLiteral("Resume")});
    if (inputs.pinnedStorageNearLimit)
        shown.append({Banner::Slot::pinnedStorage, QStringLiteral("pin.circle.fill"),
                      QStringLiteral("Pinned items are close to your history limit. New copies may not be kept."),
                      {}});
    return shown;
}

EmptyStateContent emptyState(const QString& query, bool monitoringEnabled, const SearchScope& scope)
{
    // The query comes first, so a search without results says so even while monitoring is off.
    if (!query.isEmpty())
        return {QStringLiteral("magnifyingglass"), QStringLiteral("No matches"),
                QStringLiteral("Nothing in your history matches \u201c") + query + QStringLiteral("\u201d."), false};
    if (!monitoringEnabled)
        return {QStringLiteral("pause"), QStringLiteral("Monitoring is off"),
                QStringLiteral("Turn it on to keep what you copy, ready to paste again."), true};
    if (scope.kind() == SearchScope::Case::all)
        return {QStringLiteral("doc.on.clipboard"), QStringLiteral("Nothing copied yet"),
                QStringLiteral("Copy some text, a link or an image with ⌘C and it will show up here."), false};
    // Only the pinned scope and a collection get this far, hence the two-way choice of symbol.
    return {scope.kind() == SearchScope::Case::pinned ? QStringLiteral("pin") : QStringLiteral("folder"),
            QStringLiteral("Nothing here yet"),
            QStringLiteral("Pin items or add them to a collection from the Actions menu (⌘K)."), false};
}

Status status(CaptureState state, qsizetype itemCount, const QLocale& locale)
{
    switch (state) {
    case CaptureState::off:
        return {QStringLiteral("Monitoring off"), state};
    case CaptureState::paused:
        return {QStringLiteral("Paused"), state};
    case CaptureState::running:
        break;
    }
    // Zero takes the plural, "0 items". The number is grouped by the locale, the words stay
    // English.
    return {locale.toString(qint64(itemCount)) + (itemCount == 1 ? QStringLiteral(" item") : QStringLiteral(" items")),
            state};
}

} // namespace PanelViewPresenter

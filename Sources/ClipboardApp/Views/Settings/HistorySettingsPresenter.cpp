/*
 * Turns the history limits, the collections and typed text into plain values for widgets to show,
 * and turns a picked value back into limits. limitPicker builds a picker's entries and finds the
 * one in force; choosing takes such an entry's value and returns a full set of limits with one
 * field replaced. collectionRows joins the collections with the items that refer to them. Only
 * NameField keeps state between calls: the shown text and the store's name side by side. Nothing
 * here writes to a store, so the caller has to pass the results on.
 */
#include "HistorySettingsPresenter.h"

#include "ByteCountFormatter.h"

#include <QHash>
#include <algorithm>
#include <cmath>

namespace HistorySettingsPresenter {

// Keep this list and the two below in increasing order: limitPicker stops at the first value that
// is not below the one in force.
const QList<AgeOption> ages{{QStringLiteral("1 day"), 86'400},
                            {QStringLiteral("7 days"), 604'800},
                            {QStringLiteral("14 days"), 1'209'600},
                            {QStringLiteral("30 days"), 2'592'000}};
const QList<qint64> counts{500, 1000, 5000, 10000};
const QList<qint64> megabytes{50, 100, 250, 500};

namespace {

constexpr qint64 bytesPerMegabyte = qint64(1) << 20;

QString plural(qint64 count, const char* one, const char* many, const QLocale& locale)
{
    return locale.toString(count) + QLatin1Char(' ') + QLatin1String(count == 1 ? one : many);
}

// An age that is none of the options: in whole days, hours or minutes where it is one, else seconds.
QString ageLabel(double seconds, const QLocale& locale)
{
    // The largest unit that divides evenly wins, so 172,800 seconds reads "2 days", 90,000 reads
    // "25 hours" and 5,400 reads "90 minutes".
    const auto whole = [&](double unit) { return std::fmod(seconds, unit) == 0; };
    if (whole(86'400))
        return plural(qint64(seconds / 86'400), "day", "days", locale);
    if (whole(3'600))
        return plural(qint64(seconds / 3'600), "hour", "hours", locale);
    if (whole(60))
        return plural(qint64(seconds / 60), "minute", "minutes", locale);
    return locale.toString(seconds, 'f', QLocale::FloatingPointShortest) + QStringLiteral(" seconds");
}

// A byte limit that is none of the options: in MB like them when it is a whole number of them.
QString bytesLabel(qint64 bytes, const QLocale& locale)
{
    // 78,643,200 bytes leave no remainder and read "75 MB"; one byte more goes to the general
    // formatter.
    if (bytes % bytesPerMegabyte == 0)
        return megabytesLabel(bytes / bytesPerMegabyte);
    return ByteCountFormatter::memoryString(bytes, locale);
}

} // namespace

QString countLabel(qint64 count, const QLocale& locale)
{
    return locale.toString(count) + QStringLiteral(" items");
}

QString megabytesLabel(qint64 megabytes)
{
    return QString::number(megabytes) + QStringLiteral(" MB");
}

LimitPicker limitPicker(LimitField field, const HistoryLimits& inForce, const QLocale& locale)
{
    LimitPicker picker;
    double current = 0;
    QString currentLabel;
    switch (field) {
    case LimitField::maxAge:
        picker.title = QStringLiteral("Keep items for");
        for (const AgeOption& age : ages)
            picker.choices.append({age.label, age.seconds});
        current = inForce.maxAge;
        currentLabel = ageLabel(current, locale);
        break;
    case LimitField::maxItems:
        picker.title = QStringLiteral("Keep up to");
        for (qint64 count : counts)
            picker.choices.append({countLabel(count, locale), double(count)});
        current = double(inForce.maxItems);
        currentLabel = countLabel(inForce.maxItems, locale);
        break;
    case LimitField::maxBytes:
        picker.title = QStringLiteral("Storage limit");
        for (qint64 mb : megabytes)
            picker.choices.append({megabytesLabel(mb), double(mb * bytesPerMegabyte)});
        current = double(inForce.maxBytes);
        currentLabel = bytesLabel(inForce.maxBytes, locale);
        break;
    }
    // For 259,200 seconds (3 days) the search passes 86,400 and stops at 604,800, so selected
    // becomes 1.
    const auto at = std::find_if(picker.choices.cbegin(), picker.choices.cend(),
                                 [&](const LimitChoice& choice) { return choice.value >= current; });
    picker.selected = at - picker.choices.cbegin();
    // Without an exact match the value in force gets its own entry at that index. Larger options
    // move down, so selected already points at it: 3 days lands between 1 day and 7 days, and a
    // value above the last option goes to the end. The iterator must be read before the insert,
    // which invalidates it.
    if (at == picker.choices.cend() || at->value != current)
        picker.choices.insert(picker.selected, {currentLabel, current, true});
    return picker;
}

HistoryLimits choosing(LimitField field, double value, const HistoryLimits& inForce)
{
    HistoryLimits limits = inForce;
    switch (field) {
    case LimitField::maxAge:
        limits.maxAge = value;
        break;
    case LimitField::maxItems:
        // Choices carry doubles for all three limits, so item and byte values are rounded back to
        // whole numbers here.
        limits.maxItems = qint64(std::llround(value));
        break;
    case LimitField::maxBytes:
        limits.maxBytes = qint64(std::llround(value));
        break;
    }
    return limits;
}

QList<CollectionRow> collectionRows(const QList<ClipCollection>& collections, const QList<ClipItem>& items)
{
    QHash<QUuid, qint64> members;
    // Every collection starts at 0, so one without items still gets a row. An item's id that
    // matches no collection is not found below and is skipped.
    members.reserve(collections.size());
    for (const ClipCollection& collection : collections)
        members.insert(collection.id, 0);
    for (const ClipItem& item : items)
        for (const QUuid& id : item.collectionIDs)
            if (auto it = members.find(id); it != members.end())
                ++*it;
    QList<CollectionRow> rows;
    rows.reserve(collections.size());
    for (const ClipCollection& collection : collections)
        rows.append({collection.id, collection.name, members.value(collection.id)});
    return rows;
}

QString memberCountText(qint64 members)
{
    return QString::number(members);
}

QString deleteDescription(const QString& name)
{
    return QStringLiteral("Delete collection ") + name;
}

QString NameField::edit(const QString& text)
{
    // The typed text is kept and returned unchanged. For " Work " the field keeps its spaces, even
    // if the store then reports "Work" through storeChanged.
    m_editing = true;
    m_text = text;
    return text;
}

void NameField::storeChanged(const QString& name)
{
    // The store's name is remembered even during editing, because endEditing takes the shown text
    // from it.
    m_storeName = name;
    if (!m_editing)
        m_text = name;
}

void NameField::endEditing()
{
    m_editing = false;
    m_text = m_storeName;
}

bool canAddCollection(const QString& text)
{
    // An empty text gives false, since any_of finds no character in it.
    return std::any_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c != QLatin1Char(' ') && c != QLatin1Char('\t'); });
}

const QList<ClearChoice> clearChoices{{QStringLiteral("Clear Unpinned Items"), false},
                                      {QStringLiteral("Clear Everything"), true}};

QString storageNote(bool isPersistent, const std::optional<QString>& storageWarning)
{
    // The order matters: a warning is shown only when storage is not persistent, and the memory
    // note only when there is no warning either.
    if (isPersistent)
        return QStringLiteral("Stored only on this Mac, encrypted with a key in your Keychain.");
    if (storageWarning)
        return *storageWarning;
    return QStringLiteral("Kept in memory only.");
}

} // namespace HistorySettingsPresenter

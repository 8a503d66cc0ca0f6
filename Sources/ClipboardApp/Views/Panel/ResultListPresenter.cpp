/*
 * Turns a clip item into the short texts and the icon choice that the result list draws and its
 * accessibility elements read out. The functions keep no state and touch no widget; the caller
 * passes in the time and says which icons could be found.
 */
#include "ResultListPresenter.h"

namespace {

bool startsWithFolded(QStringView text, QLatin1StringView prefix)
{
    return text.startsWith(prefix, Qt::CaseInsensitive);
}

} // namespace

QString displayURL(const QString& address)
{
    QStringView rest(address);
    if (startsWithFolded(rest, QLatin1StringView("https://")))
        rest = rest.mid(8);
    if (startsWithFolded(rest, QLatin1StringView("http://")))
        rest = rest.mid(7);
    if (startsWithFolded(rest, QLatin1StringView("www.")))
        rest = rest.mid(4);
    if (rest.endsWith(u'/'))
        rest.chop(1);
    return rest.toString();
}

namespace ItemRow {

QString title(const ClipItem& item)
{
    switch (item.kind) {
    case ClipKind::image:
        return QStringLiteral("Image");
    case ClipKind::link:
        return displayURL(item.summary.title);
    case ClipKind::files:
        return item.summary.title.isEmpty() ? QStringLiteral("File") : item.summary.title;
    case ClipKind::text:
        break;
    }
    return item.summary.title.isEmpty() ? QStringLiteral("Text") : item.summary.title;
}

QString subtitle(const ClipItem& item)
{
    const ClipSummary& summary = item.summary;
    switch (item.kind) {
    case ClipKind::image: {
        QStringList parts;
        if (summary.sourceAppName)
            parts.append(*summary.sourceAppName);
        // The title's leading word goes because the row's title already says it: "Image 1920 ×
        // 1080" leaves "1920 × 1080".
        parts.append(QString(summary.title).remove(QStringLiteral("Image ")));
        return parts.join(QStringLiteral(" · "));
    }
    case ClipKind::link:
        return summary.sourceAppName.value_or(QStringLiteral("Link"));
    case ClipKind::files:
        return summary.detail.value_or(QStringLiteral("Files"));
    case ClipKind::text:
        break;
    }
    return summary.sourceAppName.value_or(QStringLiteral("Text"));
}

std::optional<QString> shortcutLabel(int index, bool showShortcut)
{
    // The index counts from zero and the label from one: 0 gives "⌘1", 8 gives "⌘9", and 9 gives
    // none.
    if (!showShortcut || index < 0 || index > 8)
        return std::nullopt;
    return QStringLiteral("⌘") + QString::number(index + 1);
}

QString accessibilityLabel(const ClipItem& item, const QDateTime& now, const CalendarContext& context)
{
    QStringList parts{title(item), subtitle(item)};
    if (item.isPinned)
        parts.append(QStringLiteral("Pinned"));
    // The time comes last, after the optional "Pinned", so the label has three parts or four.
    parts.append(shortRelativeTime(item.lastUsedAt, now, context));
    return parts.join(QStringLiteral(", "));
}

QString accessibilityHint(int index)
{
    if (index < 0 || index > 8)
        return {};
    return QStringLiteral("Command ") + QString::number(index + 1);
}

QStringList accessibilityActions(const ClipItem& item)
{
    // The order is relied on: ResultListView::performAccessibilityAction picks what to do by
    // position in this list, so a new or moved name needs a change there too.
    return {QStringLiteral("Paste as Plain Text"), item.isPinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"),
            QStringLiteral("Delete")};
}

Icon icon(ClipKind kind, bool hasAppIcon, bool hasThumbnail, bool hasFile)
{
    // Each kind looks at its own flag and ignores the others. A result other than a tile therefore
    // means that the matching image was found, which lets the painter use it without another
    // check.
    switch (kind) {
    case ClipKind::text:
        return hasAppIcon ? Icon::appIcon : Icon::textTile;
    case ClipKind::link:
        return hasAppIcon ? Icon::linkAppIcon : Icon::linkTile;
    case ClipKind::image:
        return hasThumbnail ? Icon::thumbnail : Icon::photoTile;
    case ClipKind::files:
        break;
    }
    return hasFile ? Icon::fileIcon : Icon::docTile;
}

} // namespace ItemRow

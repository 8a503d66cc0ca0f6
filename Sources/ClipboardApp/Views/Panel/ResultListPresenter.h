#pragma once
// What the result list's rows show, decided without a display: titles and subtitles by kind, the
// shortened web address, the icon of a row, the trailing key cap, and the row's accessibility texts.
#include "DisplayHelpers.h"
#include "Models.h"

#include <QString>
#include <QStringList>
#include <optional>

// A web address shortened for display: without one leading "https://", then one "http://", then one
// "www." (each compared in lower case), and without one trailing "/".
QString displayURL(const QString& address);

namespace ItemRow {

// "Image" for images; the shortened address for links; the summary title for text ("Text" when empty)
// and files ("File" when empty).
QString title(const ClipItem& item);
// The source application's name and, for images, the pixel size; "Link", "Text" or "Files" when absent.
QString subtitle(const ClipItem& item);

// The key cap that replaces the pin and the time while Command is held: "⌘1" to "⌘9" for the first nine
// results; none otherwise.
std::optional<QString> shortcutLabel(int index, bool showShortcut);

// The row's accessibility label, its parts merged as one element reads them: the title, the subtitle,
// "Pinned" for a pinned item, and the time since the item was last used, as the row shows it
// ("example.org/page, Firefox, Pinned, 5m").
QString accessibilityLabel(const ClipItem& item, const QDateTime& now, const CalendarContext& context = {});
// The accessibility hint: "Command 1" to "Command 9" for the first nine results, else empty.
QString accessibilityHint(int index);
// The row's named accessibility actions, in order: "Paste as Plain Text", "Pin" or "Unpin", "Delete".
QStringList accessibilityActions(const ClipItem& item);

// What the row's icon shows.
enum class Icon {
    appIcon,       // the source application's icon
    linkAppIcon,   // the source application's icon with the link badge
    textTile,      // "text.alignleft" tile in secondary text
    linkTile,      // "link" tile in the accent colour
    thumbnail,     // the image's thumbnail
    photoTile,     // "photo" tile in secondary text
    fileIcon,      // the first file's type icon
    docTile,       // "doc" tile in secondary text
};
// The icon of a row by kind: `hasAppIcon` (text and links), `hasThumbnail` (images) and `hasFile` (files:
// the preview lists at least one file) say what could be found.
Icon icon(ClipKind kind, bool hasAppIcon, bool hasThumbnail, bool hasFile);

} // namespace ItemRow

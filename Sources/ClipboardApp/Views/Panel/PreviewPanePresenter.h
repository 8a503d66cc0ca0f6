#pragma once
// What the preview pane shows, decided without a display: whether a text is set as code, the link
// card's lines, the file rows, and the metadata rows under the content ("Source", "Content", "Copied",
// "Saved in").
#include "DisplayHelpers.h"
#include "Models.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace PreviewPanePresenter {

// The markers whose presence makes a line look like code, matched literally and case-sensitively.
const QStringList& codeMarkers();

// The text's non-empty lines. Lines end at line feed, vertical tab, form feed, carriage return (a
// carriage return followed by a line feed ends one line), next line, line separator and paragraph
// separator; empty lines are dropped. At most `limit` lines are returned (all of them for a negative limit).
QList<QStringView> lines(QStringView text, qsizetype limit = -1);
qsizetype lineCount(QStringView text);

// Whether a text is set as code: of its first 200 non-empty lines, at least half hold a marker.
bool looksLikeCode(QStringView text);

// Whether the preview text is only the beginning of the item's text: fewer characters than the whole
// text's count in the summary's detail ("12,345 characters"); without a readable count, a preview as long
// as the reader ever makes one.
bool isCutPreview(const ClipSummary& summary, QStringView previewText);

// The text a text item shows: the preview's text, else the summary's title.
QString displayedText(const ClipItem& item, const std::optional<ClipPreview>& preview);

// The value of the "Content" row: "Link"; the pixel size and the format of an image ("1920 × 1080 · PNG
// image", or "PNG image" without a full size); "n files" or "1 file"; "Text", the detail and the number of
// lines when there are two or more (left out when the preview is cut, as a count of part of the text would
// contradict the character count beside it).
QString contentDescription(const ClipItem& item, const std::optional<ClipPreview>& preview);

// The link card: the host without one leading "www." (the whole address when there is no host), the
// scheme in upper case ("LINK" without one), and the whole address.
QString hostLine(const QUrl& link);
QString schemeLine(const QUrl& link);
QString addressLine(const QUrl& link);

// One row of the files list: the file's name and the folder it is in.
struct FileRow {
    QString name;
    QString folder;
    friend bool operator==(const FileRow&, const FileRow&) = default;
};
FileRow fileRow(const QUrl& url);

// How long ago a date was, in words, with the largest whole unit of the time between the two: "now",
// "5 minutes ago", "yesterday", "last week", "3 months ago", "in 2 hours".
QString relativeDate(const QDateTime& date, const QDateTime& now);

// One metadata row.
struct MetadataRow {
    QString label;
    QString value;
    // For "Source": the application whose icon goes before the name; absent for none.
    std::optional<QString> iconBundleID;
    friend bool operator==(const MetadataRow&, const MetadataRow&) = default;
};
// "Source", "Content", "Copied" and, when the item is pinned or in a collection, "Saved in" (with "Pinned"
// first, then the collections' names in the store's order).
QList<MetadataRow> metadata(const ClipItem& item, const std::optional<ClipPreview>& preview,
                            const QList<ClipCollection>& collections, const QDateTime& now,
                            const CalendarContext& context = {});

} // namespace PreviewPanePresenter

/*
 * Works out the wording of the preview pane without touching a widget: whether a text reads as
 * code, the lines of a link card, the file rows and the metadata rows. metadata builds its rows
 * from contentDescription and relativeDate, and contentDescription gives a line count only when
 * isCutPreview finds the preview whole. lines, lineCount and looksLikeCode share forEachLine, so
 * they agree on what a line is.
 */
#include "PreviewPanePresenter.h"

#include "ClipReader.h"
#include "DisplayHelpers.h"
#include "Graphemes.h"

#include <QStringList>

namespace PreviewPanePresenter {

namespace {

// Calls `line` with every non-empty line of the text, in order, until it returns false.
template <typename Visit>
void forEachLine(QStringView text, Visit line)
{
    // In "a\n\nb" the visitor gets "a", the empty stretch at 2 is passed over, and "b" follows
    // from 3. The views point into the caller's text and nothing is copied.
    qsizetype start = 0;
    const qsizetype size = text.size();
    while (start < size) {
        qsizetype end = start;
        while (end < size && !ClipReader::isNewline(text[end]))
            ++end;
        if (end > start && !line(text.sliced(start, end - start)))
            return;
        start = end + 1;
    }
}

// Bounds the work on long texts: looksLikeCode judges by this many non-empty lines from the start.
constexpr qsizetype codeSampleLines = 200;

const QString separator = QStringLiteral(" · ");

} // namespace

const QStringList& codeMarkers()
{
    // Matched as substrings anywhere in a line. The trailing space in a marker such as "let "
    // keeps a word like "letter" from counting.
    static const QStringList markers = {
        QStringLiteral("{"),       QStringLiteral("}"),       QStringLiteral(";"),      QStringLiteral("=>"),
        QStringLiteral("->"),      QStringLiteral("func "),   QStringLiteral("let "),   QStringLiteral("const "),
        QStringLiteral("def "),    QStringLiteral("import "), QStringLiteral("</"),     QStringLiteral("#include"),
        QStringLiteral("return "),
    };
    return markers;
}

QList<QStringView> lines(QStringView text, qsizetype limit)
{
    QList<QStringView> result;
    // Zero needs its own exit because the visitor appends before it checks the limit and would
    // return one line. A negative limit means no limit. The returned views are valid only as long
    // as the text they point into.
    if (limit == 0)
        return result;
    forEachLine(text, [&](QStringView line) {
        result.append(line);
        return limit < 0 || result.size() < limit;
    });
    return result;
}

qsizetype lineCount(QStringView text)
{
    qsizetype count = 0;
    forEachLine(text, [&](QStringView) {
        ++count;
        return true;
    });
    return count;
}

bool looksLikeCode(QStringView text)
{
    qsizetype sampled = 0;
    qsizetype marked = 0;
    const QStringList& markers = codeMarkers();
    forEachLine(text, [&](QStringView line) {
        ++sampled;
        if (std::any_of(markers.cbegin(), markers.cend(), [&](const QString& m) { return line.contains(m); }))
            ++marked;
        return sampled < codeSampleLines;
    });
    // At least half of the sampled lines must hold a marker: 3 of 5 passes (6 >= 5), 2 of 5 does
    // not (4 < 5). Without the first test an empty text would pass as 0 >= 0.
    return sampled > 0 && 2 * marked >= sampled;
}

namespace {

// The number in a text item's detail ("12,345 characters", grouped in whatever locale wrote it).
std::optional<qint64> characterCount(const ClipSummary& summary)
{
    static const QString suffix = QStringLiteral(" characters");
    if (!summary.detail || !summary.detail->endsWith(suffix))
        return std::nullopt;
    const QStringView number = QStringView(*summary.detail).chopped(suffix.size());
    qint64 count = 0;
    bool anyDigit = false;
    // Collects digits and skips other signs, so "12,345", "12.345" and "12 345" all give 12345.
    // digitValue also reads digits of other scripts. A letter means this isn't a plain number, and
    // no count is returned.
    for (const QChar c : number) {
        const int digit = c.digitValue();
        if (digit >= 0) {
            // Tested before multiplying, since signed overflow would be undefined behaviour.
            if (count > (std::numeric_limits<qint64>::max() - digit) / 10)
                return std::nullopt;
            count = count * 10 + digit;
            anyDigit = true;
        } else if (c.isLetter()) {
            return std::nullopt;
        }
    }
    // Without a digit the result is "unknown" rather than 0, which would make isCutPreview take
    // the preview for whole.
    if (!anyDigit)
        return std::nullopt;
    return count;
}

} // namespace

bool isCutPreview(const ClipSummary& summary, QStringView previewText)
{
    const qsizetype shown = Graphemes::count(previewText);
    // The stored count decides where there is one: 5,000 shown of 12,345 is cut. Without it, a
    // preview that reaches the length limit is taken as cut, even if the text happens to be
    // exactly that long.
    if (const std::optional<qint64> whole = characterCount(summary))
        return shown < *whole;
    return shown >= ClipReader::textPreviewLength;
}

QString displayedText(const ClipItem& item, const std::optional<ClipPreview>& preview)
{
    // A preview text that is present but empty is still used; the title steps in only when there
    // is none.
    if (preview && preview->text)
        return *preview->text;
    return item.summary.title;
}

QString contentDescription(const ClipItem& item, const std::optional<ClipPreview>& preview)
{
    switch (item.kind) {
    case ClipKind::link:
        return QStringLiteral("Link");
    case ClipKind::image: {
        QStringList parts;
        // A stored size of fewer than two numbers is left out: the image is still shown.
        if (preview && preview->imagePixelSize && preview->imagePixelSize->size() >= 2)
            parts.append(QString::number(preview->imagePixelSize->at(0)) + QStringLiteral(" \u00d7 ")
                         + QString::number(preview->imagePixelSize->at(1)));
        parts.append(item.summary.detail.value_or(QString()) + QStringLiteral(" image"));
        return parts.join(separator);
    }
    case ClipKind::files: {
        // The preview alone knows the number of files, so without one the wording is "1 file".
        if (preview && preview->fileURLs && preview->fileURLs->size() != 1)
            return QString::number(preview->fileURLs->size()) + QStringLiteral(" files");
        return QStringLiteral("1 file");
    }
    case ClipKind::text:
        break;
    }
    QStringList parts{QStringLiteral("Text")};
    if (item.summary.detail)
        parts.append(*item.summary.detail);
    const QStringView text = preview && preview->text ? QStringView(*preview->text) : QStringView();
    // The count of a cut preview's lines would be a count of part of the text.
    if (!text.isEmpty() && !isCutPreview(item.summary, text)) {
        const qsizetype count = lineCount(text);
        // Single lines aren't mentioned. A full result reads "Text · 12,345 characters · 40
        // lines", where blank lines are not in the count.
        if (count >= 2)
            parts.append(QString::number(count) + QStringLiteral(" lines"));
    }
    return parts.join(separator);
}

QString hostLine(const QUrl& link)
{
    QString host = link.host();
    // Links such as mailto have no host, so the whole address serves as the heading.
    if (host.isEmpty())
        host = addressLine(link);
    if (host.startsWith(QLatin1String("www.")))
        host.remove(0, 4);
    return host;
}

QString schemeLine(const QUrl& link)
{
    const QString scheme = link.scheme();
    return scheme.isEmpty() ? QStringLiteral("LINK") : scheme.toUpper();
}

QString addressLine(const QUrl& link)
{
    // Percent-encoding is kept, so spaces and non-ASCII characters show in their encoded form.
    return link.toString(QUrl::FullyEncoded);
}

FileRow fileRow(const QUrl& url)
{
    const QString path = ClipReader::filePath(url);
    return {ClipReader::fileName(path), ClipReader::folderPath(path)};
}

namespace {

// One step of relativeDate's table, which has to run from the largest unit to the smallest because
// the first unit that fits is used. Months count as 30 days and years as 365.
struct Unit {
    qint64 seconds;
    const char* singular;
    const char* plural;
    const char* lastNamed; // the named form of one unit back ("yesterday"), or null
    const char* nextNamed; // the named form of one unit ahead ("tomorrow"), or null
};

} // namespace

QString relativeDate(const QDateTime& date, const QDateTime& now)
{
    // The largest whole unit of the time between the two, as calendars count elapsed time.
    static const Unit units[] = {
        {365LL * 86400, "year", "years", "last year", "next year"},
        {30LL * 86400, "month", "months", "last month", "next month"},
        {7LL * 86400, "week", "weeks", "last week", "next week"},
        {86400, "day", "days", "yesterday", "tomorrow"},
        {3600, "hour", "hours", nullptr, nullptr},
        {60, "minute", "minutes", nullptr, nullptr},
        {1, "second", "seconds", nullptr, nullptr},
    };
    // Positive when the date lies before now. A negative span is turned round so that one division
    // serves both directions, and `past` keeps the sign for the wording.
    const qint64 elapsed = date.secsTo(now);
    const bool past = elapsed >= 0;
    const qint64 magnitude = past ? elapsed : -elapsed;
    for (const Unit& unit : units) {
        // Whole units only, the rest is dropped: 2,700 seconds give "45 minutes ago", 100,000 give
        // one day and so "yesterday", and 13 days give "last week". Elapsed time counts, not
        // midnight, so 23 hours remain "23 hours ago".
        const qint64 count = magnitude / unit.seconds;
        if (count == 0)
            continue;
        if (count == 1 && unit.lastNamed)
            return QString::fromLatin1(past ? unit.lastNamed : unit.nextNamed);
        const QString amount =
            QString::number(count) + u' ' + QString::fromLatin1(count == 1 ? unit.singular : unit.plural);
        return past ? amount + QStringLiteral(" ago") : QStringLiteral("in ") + amount;
    }
    return QStringLiteral("now");
}

QList<MetadataRow> metadata(const ClipItem& item, const std::optional<ClipPreview>& preview,
                            const QList<ClipCollection>& collections, const QDateTime& now,
                            const CalendarContext& context)
{
    const ClipSummary& summary = item.summary;
    QList<MetadataRow> rows;
    // Only this row carries a bundle id, from which the pane takes the icon.
    rows.append({QStringLiteral("Source"), summary.sourceAppName.value_or(QStringLiteral("Unknown app")),
                 summary.sourceBundleID});
    rows.append({QStringLiteral("Content"), contentDescription(item, preview), std::nullopt});
    // Only the clock time needs the context's zone; the relative part is elapsed time and the same
    // in any zone.
    const QTime clock = item.lastUsedAt.toTimeZone(context.timeZone).time();
    rows.append({QStringLiteral("Copied"),
                 relativeDate(item.lastUsedAt, now) + separator + shortTime(clock, context.locale),
                 std::nullopt});
    QStringList savedIn;
    if (item.isPinned)
        savedIn.append(QStringLiteral("Pinned"));
    // Names follow the order of the passed list, after "Pinned". An id that matches no collection
    // in it adds nothing, and with no names at all the row is left out.
    for (const ClipCollection& collection : collections)
        if (item.collectionIDs.contains(collection.id))
            savedIn.append(collection.name);
    if (!savedIn.isEmpty())
        rows.append({QStringLiteral("Saved in"), savedIn.join(QStringLiteral(", ")), std::nullopt});
    return rows;
}

} // namespace PreviewPanePresenter

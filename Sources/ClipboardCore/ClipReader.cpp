#include "ClipReader.h"

#include "Graphemes.h"
#include "PasteboardType.h"
#include "PlainText.h"
#include "TextDecoding.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLocale>
#include <algorithm>

namespace ClipReader {

bool isNewline(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

namespace {

// MARK: Text helpers

// Space separators and the tab.
bool isHorizontalSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QStringView trimmedHorizontally(QStringView line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && isHorizontalSpace(line[begin]))
        ++begin;
    while (end > begin && isHorizontalSpace(line[end - 1]))
        --end;
    return line.sliced(begin, end - begin);
}

// The first line that is not blank, trimmed of horizontal white space; empty when there is none.
QStringView firstNonBlankLine(QStringView text)
{
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && !isNewline(text[end]))
            ++end;
        const QStringView line = trimmedHorizontally(text.sliced(start, end - start));
        if (!line.isEmpty())
            return line;
        start = end + 1;
    }
    return {};
}

// The first `characters` characters of the text. Cluster boundaries depend only on the text before them
// and the code point right after, so the prefix is first taken from a window a little longer than it
// needs; only when the window runs out before that many characters is the whole text consulted.
QString cut(QStringView text, qsizetype characters)
{
    const qsizetype window = 4 * characters + 16;
    if (text.size() > window) {
        QString prefix = Graphemes::prefix(text.first(window), characters);
        if (prefix.size() < window)
            return prefix;
    }
    return Graphemes::prefix(text, characters);
}

bool containsWhiteSpace(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

// MARK: URLs

// The file URLs of the payload's "public.file-url" representations, in order. Text that is not UTF-8,
// does not parse, or is not a file URL is passed over.
QList<QUrl> fileURLs(const ClipPayload& payload)
{
    QList<QUrl> urls;
    for (const ClipPayload::Item& item : payload.items) {
        const auto bytes = item.constFind(PasteboardType::fileURL);
        if (bytes == item.cend())
            continue;
        const std::optional<QString> text = TextDecoding::utf8(*bytes);
        if (!text)
            continue;
        const QUrl url(*text, QUrl::TolerantMode);
        if (url.isValid() && url.isLocalFile())
            urls.append(url);
    }
    return urls;
}

QString absoluteText(const QUrl& url)
{
    return url.toString(QUrl::FullyEncoded);
}

// MARK: Images

// The image format of the bytes by their signature: PNG, JPEG or TIFF only.
QByteArray imageFormat(const QByteArray& bytes)
{
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return "png";
    if (bytes.startsWith("\xff\xd8\xff"))
        return "jpeg";
    if (bytes.startsWith(QByteArrayView("II*\0", 4)) || bytes.startsWith(QByteArrayView("MM\0*", 4)))
        return "tiff";
    return {};
}

QString formatName(const QString& type)
{
    if (type == PasteboardType::png)
        return QStringLiteral("PNG");
    if (type == PasteboardType::jpeg)
        return QStringLiteral("JPEG");
    return QStringLiteral("TIFF");
}

// MARK: Trimming

// The maps cut to the byte budget: supported types only, in their order, at most one image type per
// map, the budget spent across all maps in order, empty maps dropped.
QList<ClipPayload::Item> trimmed(const QList<ClipPayload::Item>& items, qint64 maxBytes)
{
    QList<ClipPayload::Item> result;
    qint64 total = 0;
    for (const ClipPayload::Item& item : items) {
        ClipPayload::Item kept;
        bool hasImage = false;
        for (const QString& type : PasteboardType::supported) {
            const auto bytes = item.constFind(type);
            if (bytes == item.cend())
                continue;
            const bool isImage = PasteboardType::images.contains(type);
            if (isImage && hasImage)
                continue;
            if (total + bytes->size() > maxBytes)
                continue;
            kept.insert(type, *bytes);
            total += bytes->size();
            hasImage = hasImage || isImage;
        }
        if (!kept.isEmpty())
            result.append(kept);
    }
    return result;
}

// Whether trimmed() kept every map whole. It only drops entries and empty maps and keeps each value as
// it was, so equal counts mean equal maps; comparing the values themselves would read every byte.
bool keptWhole(const QList<ClipPayload::Item>& trimmedItems, const QList<ClipPayload::Item>& items)
{
    if (trimmedItems.size() != items.size())
        return false;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (trimmedItems.at(i).size() != items.at(i).size())
            return false;
    }
    return true;
}

bool holdsSupportedType(const QList<ClipPayload::Item>& items)
{
    return std::any_of(items.cbegin(), items.cend(), [](const ClipPayload::Item& item) {
        return std::any_of(PasteboardType::supported.cbegin(), PasteboardType::supported.cend(),
                           [&](const QString& type) { return item.contains(type); });
    });
}

// MARK: Building the clip

struct Parts {
    ClipSummary summary;
    ClipPreview preview;
    QByteArray identity;
};

Parts textParts(const QString& text)
{
    Parts parts;
    parts.summary.title = cut(firstNonBlankLine(text), textTitleLength);
    parts.summary.searchText = cut(text, searchTextLength);
    parts.summary.detail = QLocale().toString(qint64(Graphemes::count(text))) + QStringLiteral(" characters");
    parts.summary.hasPlainText = true;
    parts.preview.text = cut(text, textPreviewLength);
    parts.identity = text.toUtf8();
    return parts;
}

Parts linkParts(const QUrl& link, const std::optional<QString>& plain)
{
    Parts parts;
    const QString address = absoluteText(link);
    parts.summary.title = cut(address, linkTitleLength);
    parts.summary.searchText = cut(QString(address + u'\n' + plain.value_or(QString())), searchTextLength);
    parts.summary.detail = link.host();
    parts.summary.hasPlainText = true;
    parts.preview.link = link;
    if (plain)
        parts.preview.text = cut(*plain, excerptPreviewLength);
    parts.identity = address.toUtf8();
    return parts;
}

std::optional<Parts> imageParts(const std::pair<QString, QByteArray>& image, const std::optional<QString>& plain)
{
    const std::optional<Thumbnail> thumb = thumbnail(image.second, thumbnailMaxPixel);
    if (!thumb)
        return std::nullopt;
    const QString format = formatName(image.first);
    Parts parts;
    parts.summary.title = QStringLiteral("Image %1 \u00d7 %2").arg(thumb->pixelSize[0]).arg(thumb->pixelSize[1]);
    parts.summary.searchText = QStringLiteral("image ") + format;
    parts.summary.detail = format;
    parts.summary.hasPlainText = plain.has_value();
    parts.preview.imagePNG = thumb->png;
    parts.preview.imagePixelSize = thumb->pixelSize;
    if (plain)
        parts.preview.text = cut(*plain, excerptPreviewLength);
    parts.identity = image.second;
    return parts;
}

Parts fileParts(const QList<QUrl>& urls)
{
    QStringList paths;
    QStringList addresses;
    for (const QUrl& url : urls) {
        paths.append(filePath(url));
        addresses.append(absoluteText(url));
    }
    Parts parts;
    parts.summary.title = fileName(paths.first());
    if (paths.size() > 1)
        parts.summary.title += QStringLiteral(" and %1 more").arg(paths.size() - 1);
    parts.summary.searchText = cut(paths.join(u'\n'), searchTextLength);
    parts.summary.detail = paths.size() == 1 ? folderPath(paths.first())
                                             : QStringLiteral("%1 files").arg(paths.size());
    parts.summary.hasPlainText = true;
    parts.preview.fileURLs = urls.mid(0, previewFileURLCount);
    parts.identity = addresses.join(u'\n').toUtf8();
    return parts;
}

} // namespace

// The file's path, as the plain text of the files gives it: the URL's decoded path, without the
// trailing slash of a folder URL (the root stays "/").
QString filePath(const QUrl& url)
{
    QString path = url.path(QUrl::FullyDecoded);
    if (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

QString fileName(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString name = path.mid(slash + 1);
    return name.isEmpty() ? path : name;
}

QString folderPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return QString();
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

std::optional<QUrl> webURL(const QString& text)
{
    const QStringView trimmedText = QStringView(text).trimmed();
    if (containsWhiteSpace(trimmedText))
        return std::nullopt;
    // A text of at most maxWebURLLength code units has at most as many characters.
    if (trimmedText.size() > maxWebURLLength && Graphemes::count(trimmedText) > maxWebURLLength)
        return std::nullopt;
    const QUrl url(trimmedText.toString(), QUrl::TolerantMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    if (url.host().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<Analysis> classify(const ClipPayload& payload)
{
    Analysis analysis;
    analysis.fileURLs = fileURLs(payload);
    if (!analysis.fileURLs.isEmpty()) {
        analysis.kind = ClipKind::files;
        return analysis;
    }

    std::optional<std::pair<QString, QByteArray>> image;
    for (const QString& type : PasteboardType::images) {
        if (std::optional<QByteArray> bytes = payload.first(type)) {
            image.emplace(type, std::move(*bytes));
            break;
        }
    }

    analysis.text = PlainText::string(payload);
    if (analysis.text && !QStringView(*analysis.text).trimmed().isEmpty()) {
        analysis.link = webURL(*analysis.text);
        analysis.kind = analysis.link ? ClipKind::link : ClipKind::text;
        return analysis;
    }

    if (!image)
        return std::nullopt;
    analysis.text.reset();
    analysis.kind = ClipKind::image;
    analysis.image = std::move(image);
    return analysis;
}

std::optional<Thumbnail> thumbnail(const QByteArray& bytes, int maxPixel)
{
    const QByteArray format = imageFormat(bytes);
    if (format.isEmpty() || maxPixel < 1)
        return std::nullopt;

    QBuffer input;
    input.setData(bytes);
    if (!input.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&input, format);
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(imageAllocationLimitMB);
    if (!reader.canRead())
        return std::nullopt;

    // The size as the file states it, before orientation; checked before anything is decoded.
    const QSize size = reader.size();
    const qint64 width = size.width();
    const qint64 height = size.height();
    if (width < 1 || height < 1 || width > maxImageSide || height > maxImageSide)
        return std::nullopt;
    if (width * height > maxImagePixels)
        return std::nullopt;

    const qint64 longest = std::max(width, height);
    if (longest > maxPixel) {
        const double scale = double(maxPixel) / double(longest);
        reader.setScaledSize(QSize(std::max(1, qRound(width * scale)), std::max(1, qRound(height * scale))));
    }
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;

    QBuffer output;
    if (!output.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&output, "png");
    // A fast deflate level: a thumbnail is small, and photographs and noise-like images otherwise spend
    // more time in the encoder than in decoding the full image.
    writer.setCompression(1);
    if (!writer.write(image))
        return std::nullopt;
    return Thumbnail{output.data(), {width, height}};
}

std::variant<CapturedClip, SkipReason> make(const QList<ClipPayload::Item>& items,
                                            const std::optional<QString>& sourceBundleID,
                                            const std::optional<QString>& sourceAppName, qint64 maxBytes)
{
    const QList<ClipPayload::Item> kept = items.mid(0, PasteboardType::maxPasteboardItems);
    const std::optional<Analysis> first = classify(ClipPayload{kept});
    if (!first)
        return holdsSupportedType(kept) ? SkipReason::empty() : SkipReason::unsupported();

    ClipPayload payload{trimmed(kept, maxBytes)};
    const std::optional<Analysis> analysis = keptWhole(payload.items, kept) ? first : classify(payload);
    if (!analysis || analysis->kind != first->kind)
        return SkipReason::oversized();

    std::optional<Parts> parts;
    switch (analysis->kind) {
    case ClipKind::text:
        parts = textParts(*analysis->text);
        break;
    case ClipKind::link:
        parts = linkParts(*analysis->link, analysis->text);
        break;
    case ClipKind::image:
        parts = imageParts(*analysis->image, PlainText::string(payload));
        break;
    case ClipKind::files:
        parts = fileParts(analysis->fileURLs);
        break;
    }
    if (!parts)
        return SkipReason::unsupported();

    parts->summary.sourceBundleID = sourceBundleID;
    parts->summary.sourceAppName = sourceAppName;
    return CapturedClip{analysis->kind, std::move(payload), std::move(parts->summary), std::move(parts->preview),
                        std::move(parts->identity)};
}

} // namespace ClipReader

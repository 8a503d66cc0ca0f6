#include "ClipReader.h"

#include "Graphemes.h"
#include "LargeBuffers.h"
#include "PasteboardType.h"
#include "PlainText.h"
#include "TextDecoding.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLocale>
#include <QTransform>
#include <QVarLengthArray>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>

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

// Text helpers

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

// URLs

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

// Images

// Qt's image readers refuse to allocate a decoded image larger than the memory budget, whatever the checks
// here let through. The limit is the process's, read by every decode on every thread, so it is set once as
// the program loads, before any thread decodes an image, and never while another thread may read it.
[[maybe_unused]] const bool decodeAllocationLimited = [] {
    QImageReader::setAllocationLimit(int(maxImageDecodeBytes / (1024 * 1024)));
    return true;
}();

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

// Whether every chunk of a PNG holds no more than the data has left after its length and type. libpng
// reserves a chunk's declared length before it reads the chunk, so a text chunk that claims a gigabyte in
// a file of a few bytes would cost that gigabyte; such a file is not handed to it. The walk ends at the
// end chunk, or where too few bytes are left for a chunk's length and type (libpng reports that itself).
bool pngChunksFit(const QByteArray& bytes)
{
    constexpr qsizetype signatureLength = 8;
    constexpr qsizetype lengthAndType = 8;
    constexpr qsizetype checkValue = 4;
    constexpr quint32 largestChunk = 0x7fffffff; // the format's limit
    qsizetype at = signatureLength;
    while (bytes.size() - at >= lengthAndType) {
        const auto byteAt = [&](qsizetype i) { return quint32(uchar(bytes[at + i])); };
        const quint32 length = byteAt(0) << 24 | byteAt(1) << 16 | byteAt(2) << 8 | byteAt(3);
        const qsizetype left = bytes.size() - at - lengthAndType;
        if (length > largestChunk || qint64(length) > left)
            return false;
        if (QByteArrayView(bytes).sliced(at + 4, 4) == "IEND")
            return true;
        at += lengthAndType + qsizetype(length) + checkValue;
    }
    return true;
}

// What decoding a JPEG costs, from its marker stream: its frame header, and the header of every scan.
struct JpegStream {
    QSize size; // as the frame header states it
    // Whether the decoder keeps every block's coefficients until the last scan: a progressive JPEG, or a
    // sequential one whose first scan holds fewer components than the frame (one scan per component).
    bool multiScan = false;
    qint64 coefficientBytes = 0; // all blocks' coefficients, whether they are kept or not
    qint64 blocks = 0;           // all blocks of the image, each once
    qint64 blockReads = 0;       // the blocks the scans read together, counted as maxJpegExtraBlockReads says
};

// The marker at or after `at` as libjpeg finds the next one, and where its segment starts: bytes other
// than 0xff are passed over (a scan's data, or stray bytes between segments), as are the fill bytes (0xff)
// before a marker and a 0xff that a zero byte marks as data. Absent at the end of the data.
std::optional<std::pair<int, qsizetype>> nextJpegMarker(QByteArrayView bytes, qsizetype at)
{
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    while (at < size) {
        const void* found = std::memchr(data + at, 0xff, size_t(size - at));
        if (!found)
            return std::nullopt;
        at = static_cast<const char*>(found) - data + 1;
        while (at < size && uchar(data[at]) == 0xff)
            ++at;
        if (at == size)
            return std::nullopt;
        if (const int marker = uchar(data[at++]); marker != 0)
            return std::pair(marker, at);
    }
    return std::nullopt;
}

bool isJpegFrameMarker(int marker)
{
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

// The frame and the scans of a JPEG, walked from the start of the image to its end as the decoder reads
// them: a segment is passed over by its length, a scan's data up to the next marker, and restart markers
// and markers without a length are passed over wherever they lie. Where the decoder would stop with an
// error the walk may go on, so it never counts less than the decoder reads. The walk ends early once the
// scans read more than `maxExtraBlockReads` blocks beyond each block once. Absent when there is no frame
// header before the first scan, or no scan.
std::optional<JpegStream> jpegStream(QByteArrayView bytes, qint64 maxExtraBlockReads = maxJpegExtraBlockReads)
{
    const auto byteAt = [&](qsizetype i) { return int(uchar(bytes[i])); };
    struct Component {
        int id = 0;
        qint64 blocks = 0;
    };
    QVarLengthArray<Component, 4> components;
    std::optional<JpegStream> stream;
    bool scanned = false;
    bool progressive = false;
    bool arithmetic = false;
    qsizetype at = 2; // after the start-of-image marker
    while (const auto found = nextJpegMarker(bytes, at)) {
        const int marker = found->first;
        at = found->second;
        if (marker == 0xd9 || marker == 0xd8) // the end of the image, or a second start the decoder refuses
            break;
        if (marker < 0xc0 || (marker >= 0xd0 && marker <= 0xd7)) // no length follows
            continue;
        if (bytes.size() - at < 2)
            break;
        // A length below 2 holds nothing: the decoder goes on after it or stops with an error.
        const qsizetype length = std::max((byteAt(at) << 8) | byteAt(at + 1), 2);
        if (length > bytes.size() - at)
            break; // the decoder finds the data ended within the segment
        const qsizetype segment = at + 2;
        at += length;
        if (isJpegFrameMarker(marker) && !stream) {
            if (length < 8)
                return std::nullopt;
            const qint64 height = (byteAt(segment + 1) << 8) | byteAt(segment + 2);
            const qint64 width = (byteAt(segment + 3) << 8) | byteAt(segment + 4);
            const int count = byteAt(segment + 5);
            if (count == 0 || length < 8 + 3 * count)
                return std::nullopt;
            stream.emplace();
            stream->size = QSize(int(width), int(height));
            progressive = marker == 0xc2 || marker == 0xc6 || marker == 0xca || marker == 0xce;
            arithmetic = marker >= 0xc9;
            int maxH = 1, maxV = 1;
            for (int c = 0; c < count; ++c) {
                maxH = std::max(maxH, byteAt(segment + 7 + 3 * c) >> 4);
                maxV = std::max(maxV, byteAt(segment + 7 + 3 * c) & 0x0f);
            }
            for (int c = 0; c < count; ++c) {
                const int h = std::max(1, byteAt(segment + 7 + 3 * c) >> 4);
                const int v = std::max(1, byteAt(segment + 7 + 3 * c) & 0x0f);
                // Blocks of 8 by 8 coefficients of two bytes, rounded up to whole units of blocks.
                const qint64 columns = (width * h + 8 * maxH - 1) / (8 * maxH) + h;
                const qint64 rows = (height * v + 8 * maxV - 1) / (8 * maxV) + v;
                components.append({byteAt(segment + 6 + 3 * c), columns * rows});
                stream->blocks += columns * rows;
            }
            stream->coefficientBytes = stream->blocks * 64 * 2;
            continue;
        }
        if (marker != 0xda)
            continue; // tables, a restart interval, application data, comments: skipped by their length
        if (!stream || length < 3)
            return std::nullopt;
        // The components the scan holds, as many as its header lists: a component the frame lacks counts as
        // the largest one.
        const int count = byteAt(segment);
        const qsizetype listed = std::min<qsizetype>(count, (length - 3) / 2);
        qint64 blocks = 0;
        for (qsizetype i = 0; i < listed; ++i) {
            const int id = byteAt(segment + 1 + 2 * i);
            const auto component = std::find_if(components.cbegin(), components.cend(),
                                                [&](const Component& c) { return c.id == id; });
            blocks += component != components.cend()
                          ? component->blocks
                          : std::max_element(components.cbegin(), components.cend(),
                                             [](const Component& a, const Component& b) { return a.blocks < b.blocks; })
                                ->blocks;
        }
        if (!scanned)
            stream->multiScan = progressive || count < components.size();
        scanned = true;
        // The coefficients of the scan's band: a sequential scan holds all 64, whatever its header says.
        qint64 band = 64;
        if (progressive && length >= 3 + 2 * listed + 2)
            band = std::clamp<qint64>(byteAt(segment + 2 + 2 * listed) - byteAt(segment + 1 + 2 * listed) + 1, 1, 64);
        stream->blockReads += blocks * (arithmetic ? (band + 7) / 8 : 1);
        if (stream->blockReads - stream->blocks > maxExtraBlockReads)
            return stream;
    }
    if (!scanned)
        return std::nullopt;
    return stream;
}

// The bytes of one value of a TIFF type of whole numbers, which the decoder takes for sizes, offsets and
// counts; 0 for any other type.
int tiffWholeNumberSize(quint64 type)
{
    switch (type) {
    case 1: // byte
        return 1;
    case 3: // short
        return 2;
    case 4:  // long
    case 13: // directory offset
        return 4;
    case 16: // 8-byte long
    case 18: // 8-byte directory offset
        return 8;
    default:
        return 0;
    }
}

namespace TiffTag {
constexpr quint16 bitsPerSample = 258, compression = 259, stripOffsets = 273, samplesPerPixel = 277,
                  rowsPerStrip = 278, stripByteCounts = 279, tileWidth = 322, tileLength = 323, tileOffsets = 324,
                  tileByteCounts = 325;
// In ascending order.
constexpr std::array<quint16, 10> all = {bitsPerSample,   compression, stripOffsets, samplesPerPixel, rowsPerStrip,
                                         stripByteCounts, tileWidth,   tileLength,   tileOffsets,     tileByteCounts};
} // namespace TiffTag

// The first directory of a classic TIFF in either byte order, the only one the decoder reads (and the only
// kind of TIFF handed to it): the values of the tags that tell what decoding costs.
class TiffDirectory {
public:
    // Absent when the directory, or a value of those tags, lies outside the data, when one of those tags
    // comes twice, or when its values are not whole numbers.
    static std::optional<TiffDirectory> first(const QByteArray& bytes)
    {
        TiffDirectory directory(bytes);
        const quint64 size = quint64(bytes.size());
        if (size < 8)
            return std::nullopt;
        const quint64 at = directory.number(4, 4);
        if (at > size - 2 || directory.number(at, 2) * 12 > size - at - 2)
            return std::nullopt;
        for (quint64 entry = at + 2, end = entry + directory.number(at, 2) * 12; entry < end; entry += 12) {
            const auto tag = quint16(directory.number(entry, 2));
            if (!std::binary_search(TiffTag::all.cbegin(), TiffTag::all.cend(), tag))
                continue;
            const int valueSize = tiffWholeNumberSize(directory.number(entry + 2, 2));
            const quint64 count = directory.number(entry + 4, 4);
            const quint64 values = count * quint64(valueSize) <= 4 ? entry + 8 : directory.number(entry + 8, 4);
            if (valueSize == 0 || values > size || count * quint64(valueSize) > size - values
                || !directory.m_entries.emplace(tag, Entry{values, qint64(count), valueSize}).second)
                return std::nullopt;
        }
        return directory;
    }

    bool has(quint16 tag) const { return m_entries.contains(tag); }
    qint64 count(quint16 tag) const
    {
        const auto entry = m_entries.find(tag);
        return entry == m_entries.end() ? 0 : entry->second.count;
    }
    // The tag's i-th value, or `absent` when it has none.
    quint64 value(quint16 tag, qint64 i, quint64 absent) const
    {
        const auto entry = m_entries.find(tag);
        if (entry == m_entries.end() || i >= entry->second.count)
            return absent;
        return number(entry->second.values + quint64(i * entry->second.valueSize), entry->second.valueSize);
    }

private:
    struct Entry {
        quint64 values = 0; // where the first lies in the data
        qint64 count = 0;
        int valueSize = 0;
    };

    explicit TiffDirectory(const QByteArray& bytes) : m_bytes(bytes), m_bigEndian(bytes.startsWith("MM")) {}

    quint64 number(quint64 at, int width) const
    {
        quint64 result = 0;
        for (int i = 0; i < width; ++i)
            result |= quint64(uchar(m_bytes[qsizetype(at) + i])) << (8 * (m_bigEndian ? width - 1 - i : i));
        return result;
    }

    const QByteArray& m_bytes;
    bool m_bigEndian;
    std::map<quint16, Entry> m_entries;
};

// Whether decoding the JPEG data of a TIFF stays within maxJpegExtraBlockReads. When the image is
// JPEG-compressed (compression 7), each of its strips or tiles is a JPEG of its own, read in full and
// decoded afresh. Counted together over all of them: the set-up of each (jpegSetUpBlockReads), the bytes
// read again where strips point at the same data (jpegBytesPerBlockRead), and the block reads of each one's
// scans beyond its blocks once (the JPEGTables tag holds tables only). Old-style JPEG (compression 6) is
// decoded as one sequential scan, which reads every block once.
bool tiffJpegWorkFits(const QByteArray& bytes, const TiffDirectory& directory)
{
    if (directory.value(TiffTag::compression, 0, 1) != 7)
        return true;
    const quint64 size = quint64(bytes.size());
    // Each strip and tile, as the bytes the decoder is handed: a count that is missing or zero takes the
    // data up to its end, as the decoder guesses it; a strip that starts past the end is never decoded.
    const auto forEachStrip = [&](const auto& work) {
        for (const auto& [offsets, counts] : {std::pair(TiffTag::stripOffsets, TiffTag::stripByteCounts),
                                              std::pair(TiffTag::tileOffsets, TiffTag::tileByteCounts)}) {
            for (qint64 i = 0; i < directory.count(offsets); ++i) {
                const quint64 at = directory.value(offsets, i, size);
                if (at >= size)
                    continue;
                quint64 length = directory.value(counts, i, 0);
                if (length == 0 || length > size - at)
                    length = size - at;
                if (!work(QByteArrayView(bytes).sliced(qsizetype(at), qsizetype(length))))
                    return false;
            }
        }
        return true;
    };
    // First what the tags tell: the set-up of every strip, and the bytes that strips read again.
    qint64 strips = 0;
    qint64 stripBytes = 0;
    if (!forEachStrip([&](QByteArrayView strip) {
            ++strips;
            stripBytes += strip.size();
            return strips * jpegSetUpBlockReads <= maxJpegExtraBlockReads;
        }))
        return false;
    qint64 work = strips * jpegSetUpBlockReads
                  + std::max<qint64>(0, stripBytes - bytes.size()) / jpegBytesPerBlockRead;
    if (work > maxJpegExtraBlockReads)
        return false;
    // Then the scans of each strip; a strip that is the one before it again is not walked again.
    QByteArrayView walked;
    qint64 extra = 0;
    return forEachStrip([&](QByteArrayView strip) {
        if (strip.data() != walked.data() || strip.size() != walked.size()) {
            const std::optional<JpegStream> stream = jpegStream(strip, maxJpegExtraBlockReads - work);
            extra = stream ? stream->blockReads - stream->blocks : 0;
            walked = strip;
        }
        work += extra;
        return work <= maxJpegExtraBlockReads;
    });
}

// The buffer the decoder fills with one strip or tile of samples, as the tags give its size, where it
// decodes the image a strip or tile at a time into 8-bit colour: whatever the data holds, it is reserved
// in full.
qint64 tiffStripBufferBytes(const TiffDirectory& directory, QSize size)
{
    const bool tiled = directory.has(TiffTag::tileWidth);
    const quint64 width = tiled ? directory.value(TiffTag::tileWidth, 0, 0) : quint64(size.width());
    const quint64 rows = tiled ? directory.value(TiffTag::tileLength, 0, 0)
                               : std::min(directory.value(TiffTag::rowsPerStrip, 0, 0xffffffff), quint64(size.height()));
    const quint64 bitsPerPixel =
        directory.value(TiffTag::samplesPerPixel, 0, 1) * directory.value(TiffTag::bitsPerSample, 0, 1);
    // Each factor is below 2^32 and the sides at most maxImageSide: the product cannot wrap.
    const quint64 rowBytes = std::min<quint64>((width * bitsPerPixel + 7) / 8, quint64(1) << 40);
    return qint64(std::min<quint64>(rowBytes * std::min<quint64>(rows, quint64(1) << 20), quint64(1) << 62));
}

// The bytes of an image of that size and format, row by row as QImage lays it out.
qint64 imageBytes(QSize size, QImage::Format format)
{
    const qint64 bitsPerPixel = QImage::toPixelFormat(format).bitsPerPixel();
    return (qint64(size.width()) * bitsPerPixel + 31) / 32 * 4 * size.height();
}

// The format a decoded image is scaled in: 8-bit colour, with alpha where the image has it.
QImage::Format scalingFormat(QImage::Format decoded)
{
    return QImage::toPixelFormat(decoded).alphaUsage() == QPixelFormat::UsesAlpha
               ? QImage::Format_ARGB32_Premultiplied
               : QImage::Format_RGB32;
}

// How much a JPEG is shrunk while it is decoded, as Qt's reader asks libjpeg for it: by M/8, M from 1 to
// 8, the smallest that still gives at least the size asked for.
QSize jpegDecodedSize(QSize size, QSize target)
{
    const double factor = std::min(double(size.width()) / target.width(), double(size.height()) / target.height());
    const qint64 eighths = std::clamp<qint64>(qint64(std::ceil(8 / factor)), 1, 8);
    return {int((size.width() * eighths + 7) / 8), int((size.height() * eighths + 7) / 8)};
}

// Whether the decoded image is brought to the scaling format where it lies (see inScalingFormat).
bool convertedInPlace(QImage::Format decoded)
{
    return QImage::toPixelFormat(decoded).bitsPerPixel() == QImage::toPixelFormat(scalingFormat(decoded)).bitsPerPixel();
}

// The most memory decoding an image and making a thumbnail of `target` pixels takes: the decoded image (for
// a JPEG, decoded already shrunk, and the coefficients a JPEG of several scans keeps), a copy of it in the
// scaling format where it is decoded in another of a different size, and the thumbnail. Told from the
// header, and for a JPEG from its whole marker stream; absent when they do not tell, for a JPEG whose
// scans read more than maxJpegExtraBlockReads blocks beyond each block once, or whose frame the walk reads
// otherwise than the reader, and for a TIFF whose JPEG data costs more than that (tiffJpegWorkFits) or
// whose first directory cannot be read (TiffDirectory).
std::optional<qint64> decodeBytes(const QByteArray& bytes, const QByteArray& format, QImageReader& reader, QSize size,
                                  QSize target)
{
    const qint64 thumbnailBytes = imageBytes(target, QImage::Format_ARGB32_Premultiplied);
    if (format == "jpeg") {
        const std::optional<JpegStream> stream = jpegStream(bytes);
        if (!stream || stream->size != size || stream->blockReads - stream->blocks > maxJpegExtraBlockReads)
            return std::nullopt;
        // Decoded in 8-bit colour or grey, then scaled in 8-bit colour.
        const QSize decoded = size == target ? size : jpegDecodedSize(size, target);
        const qint64 coefficients = stream->multiScan ? stream->coefficientBytes : 0;
        return coefficients + 2 * imageBytes(decoded, QImage::Format_RGB32) + thumbnailBytes;
    }
    const QImage::Format decoded = reader.imageFormat();
    if (decoded == QImage::Format_Invalid)
        return std::nullopt;
    const qint64 copy = convertedInPlace(decoded) ? 0 : imageBytes(size, scalingFormat(decoded));
    qint64 strips = 0;
    if (format == "tiff") {
        const std::optional<TiffDirectory> directory = TiffDirectory::first(bytes);
        if (!directory || !tiffJpegWorkFits(bytes, *directory))
            return std::nullopt;
        // Images in 8-bit colour are decoded through the buffer of one strip or tile of samples.
        if (decoded == QImage::Format_RGB32 || decoded == QImage::Format_ARGB32
            || decoded == QImage::Format_ARGB32_Premultiplied)
            strips = tiffStripBufferBytes(*directory, size);
    }
    return imageBytes(size, decoded) + copy + thumbnailBytes + strips;
}

// A blank image whose pixels lie in memory advised for huge pages: filling the tens of megabytes of a
// large image page by page costs more time than decoding it (see LargeBuffers).
QImage largeImage(QSize size, QImage::Format format)
{
    const qsizetype bytesPerLine = imageBytes({size.width(), 1}, format);
    auto* pixels = new QByteArray(platform::largeBuffer(bytesPerLine * size.height()));
    return QImage(reinterpret_cast<uchar*>(pixels->data()), size.width(), size.height(), bytesPerLine, format,
                  [](void* buffer) { delete static_cast<QByteArray*>(buffer); }, pixels);
}

// The decoded image in the format it is scaled in, converted a band of rows at a time: where a pixel takes
// as many bytes in both formats (colour with alpha made premultiplied), where it lies; otherwise into an
// image of large pages, so that no other full-size buffer is filled page by page.
QImage inScalingFormat(QImage image)
{
    const QImage::Format format = scalingFormat(image.format());
    if (image.format() == format)
        return image;
    const bool inPlace = convertedInPlace(image.format());
    QImage copy = inPlace ? QImage() : largeImage(image.size(), format);
    QImage& result = inPlace ? image : copy;
    result.setColorSpace(image.colorSpace());
    const qsizetype lineBytes = imageBytes({image.width(), 1}, format);
    const int band = int(std::max<qsizetype>(1, 256 * 1024 / lineBytes));
    for (int y = 0; y < image.height(); y += band) {
        const int rows = std::min(band, image.height() - y);
        QImage source(image.constScanLine(y), image.width(), rows, image.bytesPerLine(), image.format());
        source.setColorTable(image.colorTable());
        const QImage part = source.convertToFormat(format);
        for (int row = 0; row < rows; ++row)
            std::memcpy(result.scanLine(y + row), part.constScanLine(row), size_t(lineBytes));
    }
    if (inPlace)
        image.reinterpretAsFormat(format);
    return result;
}

// The thumbnail turned as the image's orientation says; turning the small thumbnail instead of the full
// image spares a second full-size copy.
QImage oriented(QImage image, QImageIOHandler::Transformations orientation)
{
    if (orientation == QImageIOHandler::TransformationRotate270)
        return image.transformed(QTransform().rotate(270));
    image = std::move(image).mirrored(orientation & QImageIOHandler::TransformationMirror,
                                      orientation & QImageIOHandler::TransformationFlip);
    if (orientation & QImageIOHandler::TransformationRotate90)
        image = image.transformed(QTransform().rotate(90));
    return image;
}

QString formatName(const QString& type)
{
    if (type == PasteboardType::png)
        return QStringLiteral("PNG");
    if (type == PasteboardType::jpeg)
        return QStringLiteral("JPEG");
    return QStringLiteral("TIFF");
}

// Trimming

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

// The maps with a stand-in for every supported type that was too large to be read: a text type stands
// in as a text that is neither blank nor an address, an image type as an image, as the data itself would
// have been classified. Absent when nothing was too large.
std::optional<QList<ClipPayload::Item>> withTooLarge(const QList<ClipPayload::Item>& items,
                                                      const QList<QStringList>& typesTooLarge)
{
    static const QByteArray standIn = QByteArrayLiteral("\xe2\x80\xa6"); // U+2026, an ellipsis
    QList<ClipPayload::Item> result = items;
    bool any = false;
    for (qsizetype i = 0; i < result.size() && i < typesTooLarge.size(); ++i)
        for (const QString& type : typesTooLarge[i])
            if (PasteboardType::supported.contains(type) && !result[i].contains(type)) {
                result[i].insert(type, standIn);
                any = true;
            }
    return any ? std::optional(result) : std::nullopt;
}

bool holdsSupportedType(const QList<ClipPayload::Item>& items)
{
    return std::any_of(items.cbegin(), items.cend(), [](const ClipPayload::Item& item) {
        return std::any_of(PasteboardType::supported.cbegin(), PasteboardType::supported.cend(),
                           [&](const QString& type) { return item.contains(type); });
    });
}

// Building the clip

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
    // An empty text (an HTML that is only an <img> tag) is no text to paste.
    parts.summary.hasPlainText = plain && !plain->isEmpty();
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
    if (format == "png" && !pngChunksFit(bytes))
        return std::nullopt;

    QBuffer input;
    input.setData(bytes);
    if (!input.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&input, format);
    reader.setDecideFormatFromContent(false);
    // The orientation is applied to the thumbnail (see oriented).
    reader.setAutoTransform(false);
    if (!reader.canRead())
        return std::nullopt;

    // The size as the file states it, before orientation; checked before anything is decoded.
    const QSize size = reader.size();
    const qint64 width = size.width();
    const qint64 height = size.height();
    if (width < 1 || height < 1 || width > maxImageSide || height > maxImageSide)
        return std::nullopt;
    QSize target = size;
    if (const qint64 longest = std::max(width, height); longest > maxPixel) {
        const double scale = double(maxPixel) / double(longest);
        target = QSize(std::max(1, qRound(width * scale)), std::max(1, qRound(height * scale)));
    }
    const std::optional<qint64> cost = decodeBytes(bytes, format, reader, size, target);
    if (!cost || *cost > maxImageDecodeBytes)
        return std::nullopt;

    // A JPEG is decoded shrunk; any other image is decoded whole (into memory of large pages, which the
    // reader takes when it decodes to the format it told), brought to the scaling format, and scaled.
    if (format == "jpeg" && target != size)
        reader.setScaledSize(target);
    QImage image = format == "jpeg" ? QImage() : largeImage(size, reader.imageFormat());
    if (!reader.read(&image) || image.isNull())
        return std::nullopt;
    if (image.size() != target)
        image = inScalingFormat(std::move(image)).scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image = oriented(std::move(image), reader.transformation());

    // Qt's PNG writer takes any compression setting for "no compression" and reads its deflate level
    // from the quality: its default is a properly deflated PNG.
    QBuffer output;
    if (!output.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&output, "png");
    if (!writer.write(image))
        return std::nullopt;
    return Thumbnail{output.data(), {width, height}};
}

std::variant<CapturedClip, SkipReason> make(const QList<ClipPayload::Item>& items,
                                            const std::optional<QString>& sourceBundleID,
                                            const std::optional<QString>& sourceAppName, qint64 maxBytes,
                                            const QList<QStringList>& typesTooLarge)
{
    const QList<ClipPayload::Item> kept = items.mid(0, PasteboardType::maxPasteboardItems);
    const std::optional<QList<ClipPayload::Item>> offered = withTooLarge(kept, typesTooLarge);
    const std::optional<Analysis> first = classify(ClipPayload{offered.value_or(kept)});
    if (!first)
        return holdsSupportedType(offered.value_or(kept)) ? SkipReason::empty() : SkipReason::unsupported();

    ClipPayload payload{trimmed(kept, maxBytes)};
    const bool whole = !offered && keptWhole(payload.items, kept);
    const std::optional<Analysis> analysis = whole ? first : classify(payload);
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

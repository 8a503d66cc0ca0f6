/*
 * Builds small JPEGs with Qt's image writer and alters them by walking their marker segments.
 * Segments are kept as offsets into the byte array, and the editing functions either patch single
 * bytes at those offsets or reassemble the file from slices. The patches replace bytes one for
 * one, so the offsets stay valid while a loop is still running.
 */
#include "CraftedJPEG.h"

#include <QBuffer>
#include <QColor>
#include <QImageWriter>

namespace {

struct Segment {
    qsizetype at = 0;     // where its marker starts
    qsizetype length = 0; // up to the next marker: for a scan, its header and its data
    int marker = 0;
};

// The segments of a well-formed JPEG as its writer left it, from after the start of the image up to its
// end marker.
QList<Segment> segments(const QByteArray& jpeg)
{
    const auto byteAt = [&](qsizetype i) { return int(uchar(jpeg[i])); };
    QList<Segment> result;
    for (qsizetype at = 2; at + 4 <= jpeg.size() && byteAt(at + 1) != 0xd9;) {
        const int marker = byteAt(at + 1);
        // The two length bytes, high byte first, count themselves but not the marker: a length of
        // 17 puts the end at `at` + 19.
        qsizetype end = at + 2 + (byteAt(at + 2) << 8 | byteAt(at + 3));
        if (marker == 0xda) { // the data runs up to the next marker that is not a restart marker
            // In scan data a 0xff that is plain data is followed by 0, and restart markers are
            // 0xd0 to 0xd7, which the mask 0xf8 reduces to 0xd0.
            while (end + 1 < jpeg.size()
                   && !(byteAt(end) == 0xff && byteAt(end + 1) != 0 && (byteAt(end + 1) & 0xf8) != 0xd0))
                ++end;
        }
        result.append({at, end - at, marker});
        at = end;
    }
    return result;
}

} // namespace

QByteArray flatJPEG(QSize size, QImage::Format format, bool progressive)
{
    QImage image(size, format);
    image.fill(QColor(120, 130, 140));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

QByteArray jpegClaiming(int width, int height, QImage::Format format)
{
    QByteArray jpeg = flatJPEG({16, 16}, format);
    for (const Segment& segment : segments(jpeg)) {
        // In the baseline frame header the height and width follow the marker (2 bytes), the
        // length (2) and the precision (1), high byte first. A height of 300 becomes the bytes 1
        // and 44.
        if (segment.marker == 0xc0) {
            jpeg[segment.at + 5] = char(height >> 8);
            jpeg[segment.at + 6] = char(height & 0xff);
            jpeg[segment.at + 7] = char(width >> 8);
            jpeg[segment.at + 8] = char(width & 0xff);
        }
    }
    return jpeg;
}

QByteArray arithmeticCoded(QByteArray jpeg)
{
    for (const Segment& segment : segments(jpeg)) {
        if (segment.marker == 0xc0)
            jpeg[segment.at + 1] = char(0xc9);
    }
    return jpeg;
}

QByteArray withLastScanRepeated(const QByteArray& jpeg, int times)
{
    const QList<Segment> all = segments(jpeg);
    // Going backwards finds the last scan first; a stream without a scan is returned unchanged.
    for (auto segment = all.crbegin(); segment != all.crend(); ++segment) {
        if (segment->marker == 0xda) {
            const qsizetype end = segment->at + segment->length;
            return jpeg.left(end) + jpeg.mid(segment->at, segment->length).repeated(times) + jpeg.mid(end);
        }
    }
    return jpeg;
}

namespace {

bool isTable(const Segment& segment)
{
    return segment.marker == 0xdb || segment.marker == 0xc4;
}

} // namespace

QByteArray jpegTablesOf(const QByteArray& jpeg)
{
    QByteArray tables = jpeg.left(2);
    for (const Segment& segment : segments(jpeg)) {
        if (isTable(segment))
            tables += jpeg.mid(segment.at, segment.length);
    }
    return tables + "\xff\xd9";
}

QByteArray withoutTables(const QByteArray& jpeg)
{
    QByteArray rest = jpeg.left(2);
    qsizetype end = 2;
    for (const Segment& segment : segments(jpeg)) {
        if (!isTable(segment))
            rest += jpeg.mid(segment.at, segment.length);
        // Moves past dropped tables too, so what is appended after the loop starts at the end
        // marker.
        end = segment.at + segment.length;
    }
    return rest + jpeg.mid(end);
}

int scanCount(const QByteArray& jpeg)
{
    const QList<Segment> all = segments(jpeg);
    return int(std::count_if(all.cbegin(), all.cend(), [](const Segment& segment) { return segment.marker == 0xda; }));
}

/*
 * Lays out a TIFF in one growing buffer: the header, the data pieces, the directory, then the
 * values too long for their entries. Offsets not yet known are written as zero and patched once
 * the buffer has reached the place they point to. Strips name pieces by index, so several strips
 * can share the same stored bytes.
 */
#include "CraftedTIFF.h"

#include <map>

namespace {

enum Type : quint16 { shortType = 3, longType = 4, undefinedType = 7 };

// One tag's type and values; a value that does not fit in the entry is written after the directory.
struct Tag {
    Type type;
    QList<quint32> values; // for undefinedType, the bytes
};

class Writer {
public:
    explicit Writer(bool bigEndian) : m_bigEndian(bigEndian) {}

    QByteArray bytes;

    void put(quint32 value, int size)
    {
        for (int i = 0; i < size; ++i) {
            // With two bytes, big-endian shifts by 8 and then 0, little-endian by 0 and then 8.
            const int shift = 8 * (m_bigEndian ? size - 1 - i : i);
            bytes += char((value >> shift) & 0xff);
        }
    }
    void putAt(qsizetype at, quint32 value)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char((value >> (8 * (m_bigEndian ? 3 - i : i))) & 0xff);
    }

private:
    bool m_bigEndian;
};

int sizeOf(Type type)
{
    return type == shortType ? 2 : type == longType ? 4 : 1;
}

} // namespace

QByteArray tiffFile(const TiffImage& image)
{
    Writer out(image.bigEndian);
    out.bytes = image.bigEndian ? QByteArray("MM\0*", 4) : QByteArray("II*\0", 4);
    out.put(0, 4); // the directory's place, filled in below

    QList<quint32> pieceOffsets;
    for (const QByteArray& piece : image.pieces) {
        pieceOffsets.append(quint32(out.bytes.size()));
        out.bytes += piece;
        // TIFF wants offsets on even bytes, so an odd piece gets a pad byte; the byte counts below
        // use the piece's own size and leave the pad out.
        if (out.bytes.size() % 2)
            out.bytes += '\0';
    }
    QList<int> strips = image.strips;
    if (strips.isEmpty()) {
        for (int i = 0; i < image.pieces.size(); ++i)
            strips.append(i);
    }
    // put() keeps the low bytes of a value, so 16-bit offsets are exact only while the pieces
    // start below 65536.
    const Type offsetType = image.shortOffsets ? shortType : longType;
    QList<quint32> offsets;
    QList<quint32> counts;
    for (const int piece : strips) {
        // Each number in `strips` must be a valid index into the pieces.
        offsets.append(pieceOffsets.at(piece));
        counts.append(quint32(image.pieces.at(piece).size()));
    }

    // The map yields the tags in ascending order, as a TIFF directory requires, and its elements
    // do not move, so `outside` can hold pointers to them.
    std::map<quint16, Tag> tags;
    tags[256] = {longType, {quint32(image.size.width())}};
    tags[257] = {longType, {quint32(image.size.height())}};
    // One 8 for each sample: three samples take 6 bytes and go after the directory, while one or
    // two fit in the entry.
    tags[258] = {shortType, QList<quint32>(image.samplesPerPixel, 8)};
    tags[259] = {shortType, {quint32(image.compression)}};
    tags[262] = {shortType, {quint32(image.photometric)}};
    tags[277] = {shortType, {quint32(image.samplesPerPixel)}};
    tags[284] = {shortType, {1}}; // samples of a pixel together
    if (image.tile.isValid()) {
        tags[322] = {longType, {quint32(image.tile.width())}};
        tags[323] = {longType, {quint32(image.tile.height())}};
        tags[324] = {offsetType, offsets};
        if (image.byteCounts)
            tags[325] = {offsetType, counts};
    } else {
        tags[273] = {offsetType, offsets};
        tags[278] = {longType, {quint32(image.rowsPerStrip > 0 ? image.rowsPerStrip : image.size.height())}};
        if (image.byteCounts)
            tags[279] = {offsetType, counts};
    }
    if (!image.jpegTables.isEmpty()) {
        Tag tables{undefinedType, {}};
        for (const char byte : image.jpegTables)
            tables.values.append(uchar(byte));
        tags[347] = tables;
    }
    if (image.interchangePiece >= 0) {
        tags[513] = {longType, {pieceOffsets.at(image.interchangePiece)}};
        tags[514] = {longType, {quint32(image.pieces.at(image.interchangePiece).size())}};
    }

    out.putAt(4, quint32(out.bytes.size()));
    out.put(quint32(tags.size()), 2);
    QList<std::pair<qsizetype, const Tag*>> outside; // entries whose values follow the directory
    for (const auto& [number, tag] : tags) {
        out.put(number, 2);
        out.put(tag.type, 2);
        out.put(quint32(tag.values.size()), 4);
        if (tag.values.size() * sizeOf(tag.type) <= 4) {
            const qsizetype start = out.bytes.size();
            // Short values fill the field from its start in either byte order: a big-endian 8 of
            // two bytes gives 0, 8 and then two bytes of padding.
            for (const quint32 value : tag.values)
                out.put(value, sizeOf(tag.type));
            while (out.bytes.size() < start + 4)
                out.bytes += '\0';
        } else {
            // Remembers where the entry's four-byte field is, so that the loop below can put the
            // values' offset there.
            outside.append({out.bytes.size(), &tag});
            out.put(0, 4);
        }
    }
    out.put(0, 4); // no further directory
    for (const auto& [entry, tag] : outside) {
        out.putAt(entry, quint32(out.bytes.size()));
        for (const quint32 value : tag->values)
            out.put(value, sizeOf(tag->type));
        if (out.bytes.size() % 2)
            out.bytes += '\0';
    }
    return out.bytes;
}

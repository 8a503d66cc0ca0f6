/*
 * Assembles a PNG in memory from the signature and three chunks, each framed by chunk() with its
 * length, type and checksum. blankPNG() makes the image data by feeding one zero row to zlib again
 * and again.
 */
#include "BlankPNG.h"

#include <QtEndian>
#include <vector>
#include <zlib.h>

namespace {

QByteArray bigEndian(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray chunk(const char* type, const QByteArray& data)
{
    // The checksum runs over type and data but not the length, as PNG requires.
    quint32 crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size()));
    return bigEndian(quint32(data.size())) + QByteArray(type, 4) + data + bigEndian(crc);
}

} // namespace

QByteArray blankPNG(int width, int height, int bitDepth, int colourType, int deflateLevel)
{
    const int channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    const QByteArray header = bigEndian(quint32(width)) + bigEndian(quint32(height))
                              + char(bitDepth) + char(colourType) + QByteArray(3, '\0'); // deflate, no filter, no interlace
    // Each row: the filter byte (none), then the row's samples.
    std::vector<Bytef> row(1 + (size_t(width) * channels * bitDepth + 7) / 8, 0);
    z_stream stream{};
    deflateInit(&stream, deflateLevel);
    QByteArray data;
    Bytef out[65536];
    // One pass more than there are rows: the last gives no input and Z_FINISH, so zlib writes out
    // what it still holds.
    for (int y = 0; y <= height; ++y) {
        stream.next_in = row.data();
        stream.avail_in = y < height ? uInt(row.size()) : 0;
        const int flush = y < height ? Z_NO_FLUSH : Z_FINISH;
        // A completely filled buffer may mean more output is waiting, so deflate runs again until
        // some room is left.
        do {
            stream.next_out = out;
            stream.avail_out = sizeof out;
            deflate(&stream, flush);
            data.append(reinterpret_cast<const char*>(out), qsizetype(sizeof out - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", data) + chunk("IEND", {});
}

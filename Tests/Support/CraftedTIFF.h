#pragma once
// TIFF files built by hand around given image data, as TIFF writers lay them out (a header, the data, one
// directory of tags), so that their strips and tiles can hold anything: JPEG data as libtiff writes it,
// deflated rows, or hostile shapes such as strips that all point at the same bytes.
#include <QByteArray>
#include <QList>
#include <QSize>

struct TiffImage {
    QSize size;
    int compression = 7; // 1 none, 5 LZW, 6 old-style JPEG, 7 JPEG, 8 deflate
    int photometric = 1; // 1 grey (black is zero), 2 RGB, 6 YCbCr
    int samplesPerPixel = 1;
    QList<QByteArray> pieces; // the data, each piece stored once
    QList<int> strips;        // the piece each strip (or tile) is, in order; empty: one strip per piece
    int rowsPerStrip = 0;     // 0: the image's height
    QSize tile;               // when valid, tiles of this size take the place of strips
    bool byteCounts = true;   // whether the strips' byte counts are written
    QByteArray jpegTables;    // the JPEGTables tag, when not empty
    int interchangePiece = -1; // for old-style JPEG: the piece the JPEGInterchangeFormat tags point at
    bool bigEndian = false;
    bool shortOffsets = false; // offsets and byte counts written as 16-bit values
};

// The file: classic TIFF in the byte order asked for, the directory after the data.
QByteArray tiffFile(const TiffImage& image);


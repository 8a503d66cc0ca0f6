#pragma once
// JPEG files shaped as hostile or very large copies are: small files whose frame claims a large image,
// and progressive files whose scans are repeated, each built with Qt's own JPEG writer and then edited in
// their marker stream.
#include <QByteArray>
#include <QImage>
#include <QSize>

// An image of one flat colour (grey for a grey format) in the format, written as a JPEG (progressive
// when asked: its last scan then refines every block of the image).
QByteArray flatJPEG(QSize size, QImage::Format format, bool progressive = false);

// A small JPEG whose frame claims `width` by `height` pixels: the data of the blocks it lacks reads as
// zeros, so decoding it costs what an image of that size costs.
QByteArray jpegClaiming(int width, int height, QImage::Format format);

// The baseline JPEG with its frame marked as arithmetic-coded: its data then decodes as noise.
QByteArray arithmeticCoded(QByteArray jpeg);

// The JPEG with its last scan (its header and data) repeated `times` more times before its end.
QByteArray withLastScanRepeated(const QByteArray& jpeg, int times);

// A baseline JPEG split as libtiff writes JPEG data in a TIFF: its tables (start of image, quantisation
// and Huffman tables, end of image) for the JPEGTables tag, and the rest without them for the strips.
QByteArray jpegTablesOf(const QByteArray& jpeg);
QByteArray withoutTables(const QByteArray& jpeg);

// The number of scans in the JPEG's marker stream.
int scanCount(const QByteArray& jpeg);

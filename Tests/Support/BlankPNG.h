#pragma once
// A PNG of the given size whose pixels are all zero, written without ever holding its pixels: the image
// data is deflated row by row. Such a file is tiny for any size, which makes it the shape of a
// decompression bomb. colourType is the PNG's (0 grey, 2 colour, 4 grey and alpha, 6 colour and alpha);
// bitDepth 8 or 16.
#include <QByteArray>

QByteArray blankPNG(int width, int height, int bitDepth, int colourType, int deflateLevel = 1);

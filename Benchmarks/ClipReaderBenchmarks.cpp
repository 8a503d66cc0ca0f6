// The clip reader on large copies: a text that fills most of the byte budget, photographs in each image
// format (thumbnail decoding at reduced size, then PNG encoding), large screenshots, decompression bombs,
// and JPEGs and JPEG-compressed TIFFs whose scans are repeated.
#include "BlankPNG.h"
#include "ClipReader.h"
#include "CraftedJPEG.h"
#include "CraftedTIFF.h"
#include "HistoryLimits.h"
#include "PasteboardType.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

void makeClip(benchmark::State& state, const ClipPayload::Item& item)
{
    for (auto _ : state) {
        auto result = ClipReader::make({item}, std::nullopt, std::nullopt, ProductPolicy::maxItemBytes);
        if (!std::holds_alternative<CapturedClip>(result))
            state.SkipWithError("the copy was skipped");
        benchmark::DoNotOptimize(result);
    }
}

QByteArray photo(const char* format)
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&image);
    for (int y = 0; y < 3000; y += 50)
        for (int x = 0; x < 4000; x += 50)
            painter.fillRect(x, y, 50, 50, QColor::fromHsv((x / 50 * 7 + y / 50 * 13) % 360, 200, 220));
    painter.end();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (qstrcmp(format, "tiff") == 0)
        writer.setCompression(1); // LZW, so the photo fits the byte budget
    writer.write(image);
    return buffer.data();
}

} // namespace

// 16 MiB of text where every character is an accented letter written with a combining mark.
static void BM_ClipReaderLargeText(benchmark::State& state)
{
    const QString text = QStringLiteral("e\u0301 lorem ipsum\n").repeated(16 * 1024 * 1024 / 16);
    makeClip(state, {{PasteboardType::text, text.toUtf8()}});
}
BENCHMARK(BM_ClipReaderLargeText)->Unit(benchmark::kMillisecond);

static void BM_ClipReaderLargeAsciiText(benchmark::State& state)
{
    makeClip(state, {{PasteboardType::text, QByteArray("lorem ipsum dolor\n").repeated(16 * 1024 * 1024 / 18)}});
}
BENCHMARK(BM_ClipReaderLargeAsciiText)->Unit(benchmark::kMillisecond);

static void BM_ClipReaderPhoto(benchmark::State& state, const char* format, const QString& type)
{
    makeClip(state, {{type, photo(format)}});
}
BENCHMARK_CAPTURE(BM_ClipReaderPhoto, png, "png", PasteboardType::png)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ClipReaderPhoto, jpeg, "jpeg", PasteboardType::jpeg)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ClipReaderPhoto, tiff, "tiff", PasteboardType::tiff)->Unit(benchmark::kMillisecond);

// The process's peak resident memory so far.
static double peakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024;
}

// PNGs of zeros that are tiny to store and large to decode. peak_MiB is the process's peak resident memory
// at the end: run one benchmark alone (--benchmark_filter) to read it for that one.
static void readBlankPNG(benchmark::State& state, int side, int bitDepth, int colourType)
{
    const QByteArray png = blankPNG(side, side, bitDepth, colourType, 9);
    state.counters["png_bytes"] = double(png.size());
    for (auto _ : state) {
        auto result = ClipReader::make({{{PasteboardType::png, png}}}, std::nullopt, std::nullopt,
                                       ProductPolicy::maxItemBytes);
        benchmark::DoNotOptimize(result);
    }
    state.counters["peak_MiB"] = peakMiB();
}

// 8192 by 8192 pixels at 16 bits per channel: 512 MiB decoded in colour with alpha, 128 MiB in grey.
// Both are refused before anything is decoded.
static void BM_ClipReaderSixteenBitBomb(benchmark::State& state, int colourType)
{
    readBlankPNG(state, 8192, 16, colourType);
}
BENCHMARK_CAPTURE(BM_ClipReaderSixteenBitBomb, colour, 6)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ClipReaderSixteenBitBomb, grey, 0)->Unit(benchmark::kMillisecond)->Iterations(3);

// 7,040 by 7,040 pixels of 8-bit colour with alpha, 189 MiB decoded and premultiplied where it lies: the
// most pixels that are read.
static void BM_ClipReaderLargestReadImage(benchmark::State& state) { readBlankPNG(state, 7040, 8, 6); }
BENCHMARK(BM_ClipReaderLargestReadImage)->Unit(benchmark::kMillisecond)->Iterations(3);

// A screenshot-like PNG: windows of flat colour on a flat desktop, with lines of text-like marks in
// them. It compresses as a screenshot does: 6,016 by 3,384 pixels take about 100 KB.
static QByteArray screenshotPNG(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(46, 52, 64));
    QPainter painter(&image);
    for (int window = 0; window < 4; ++window) {
        const QRect frame(size.width() / 16 + window * size.width() / 5, size.height() / 12 + window * size.height() / 9,
                          size.width() / 2, size.height() / 2);
        painter.fillRect(frame, QColor(236, 239, 244));
        painter.fillRect(frame.x(), frame.y(), frame.width(), 40, QColor(76, 86, 106));
        for (int line = frame.y() + 70; line < frame.bottom() - 30; line += 28)
            for (int word = frame.x() + 24; word < frame.right() - 120; word += 97 + (line + word) % 41)
                painter.fillRect(word, line, 60 + (line * 7 + word) % 31, 12, QColor(59, 66, 82));
    }
    painter.end();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return buffer.data();
}

// The thumbnail of one image, and whether the image was kept. peak_MiB as for readBlankPNG.
static void thumbnailOf(benchmark::State& state, const QByteArray& bytes)
{
    state.counters["file_KB"] = double(bytes.size()) / 1000;
    bool kept = false;
    for (auto _ : state) {
        const auto thumb = ClipReader::thumbnail(bytes, ClipReader::thumbnailMaxPixel);
        kept = thumb.has_value();
        benchmark::DoNotOptimize(thumb);
    }
    state.counters["kept"] = kept;
    state.counters["peak_MiB"] = peakMiB();
}

// Screenshots of a 6K display and of an 8K one.
static void BM_ClipReaderScreenshot(benchmark::State& state, QSize size) { thumbnailOf(state, screenshotPNG(size)); }
BENCHMARK_CAPTURE(BM_ClipReaderScreenshot, 6016x3384, QSize(6016, 3384))->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ClipReaderScreenshot, 7680x4320, QSize(7680, 4320))->Unit(benchmark::kMillisecond)->Iterations(3);

// A progressive grey JPEG of 4,000 by 4,000 pixels whose last scan, which refines every block of the
// image, is repeated: a file of 94 KB with 1,000 scans more, 373 KB with 10,000 more; and the file as
// it was written.
static void BM_ClipReaderRepeatedJpegScans(benchmark::State& state, int extraScans)
{
    thumbnailOf(state, withLastScanRepeated(flatJPEG({4000, 4000}, QImage::Format_Grayscale8, true), extraScans));
}
BENCHMARK_CAPTURE(BM_ClipReaderRepeatedJpegScans, none, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ClipReaderRepeatedJpegScans, 1000, 1000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ClipReaderRepeatedJpegScans, 10000, 10000)->Unit(benchmark::kMillisecond);

// Grey TIFFs whose strips all hold one progressive JPEG with its last scan, which refines every block of
// the strip, repeated `extraScans` times: one strip of 5,600 by 5,600 pixels (128 KB with 90 scans more),
// or 250 strips of 5,600 by 24 (4 KB). 60 scans more over the one strip is about the most that is kept.
static void BM_ClipReaderJpegTiffRepeatedScans(benchmark::State& state, QSize size, int strips, int extraScans)
{
    TiffImage image;
    image.size = size;
    image.rowsPerStrip = size.height() / strips;
    image.pieces = {withLastScanRepeated(
        flatJPEG({size.width(), image.rowsPerStrip}, QImage::Format_Grayscale8, true), extraScans)};
    image.strips = QList<int>(strips, 0);
    thumbnailOf(state, tiffFile(image));
}
BENCHMARK_CAPTURE(BM_ClipReaderJpegTiffRepeatedScans, one_strip_none, QSize(5600, 5600), 1, 0)
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ClipReaderJpegTiffRepeatedScans, one_strip_60, QSize(5600, 5600), 1, 60)
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ClipReaderJpegTiffRepeatedScans, one_strip_90, QSize(5600, 5600), 1, 90)
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ClipReaderJpegTiffRepeatedScans, 250_strips_20, QSize(5600, 6000), 250, 20)
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ClipReaderJpegTiffRepeatedScans, 250_strips_90, QSize(5600, 6000), 250, 90)
    ->Unit(benchmark::kMillisecond)->Iterations(3);

// A grey TIFF of 512 pixels wide in strips of 8 rows, all of them one baseline JPEG whose data runs on for
// a megabyte, which the decoder passes over for every strip: 900 strips are kept, 1,100 are not.
static void BM_ClipReaderJpegTiffSharedStrip(benchmark::State& state, int strips)
{
    TiffImage image;
    image.size = QSize(512, 8 * strips);
    image.rowsPerStrip = 8;
    const QByteArray jpeg = flatJPEG({512, 8}, QImage::Format_Grayscale8);
    image.pieces = {jpeg.chopped(2) + QByteArray(1'000'000, '\x55') + jpeg.right(2)};
    image.strips = QList<int>(strips, 0);
    thumbnailOf(state, tiffFile(image));
}
BENCHMARK_CAPTURE(BM_ClipReaderJpegTiffSharedStrip, 900, 900)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ClipReaderJpegTiffSharedStrip, 1100, 1100)->Unit(benchmark::kMillisecond)->Iterations(3);

// A grey TIFF of 6,000 by 4,000 pixels in 93,750 tiles of 16 by 16, all of them one small JPEG (its tables
// in the JPEGTables tag): the decoder is set up for every tile.
static void BM_ClipReaderJpegTiffSmallTiles(benchmark::State& state)
{
    TiffImage image;
    image.size = QSize(6000, 4000);
    image.tile = QSize(16, 16);
    const QByteArray jpeg = flatJPEG({16, 16}, QImage::Format_Grayscale8);
    image.jpegTables = jpegTablesOf(jpeg);
    image.pieces = {withoutTables(jpeg)};
    image.strips = QList<int>((6000 / 16) * (4000 / 16), 0);
    thumbnailOf(state, tiffFile(image));
}
BENCHMARK(BM_ClipReaderJpegTiffSmallTiles)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

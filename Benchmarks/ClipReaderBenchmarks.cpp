// The clip reader on large copies: a text that fills most of the byte budget, photographs in each image
// format (thumbnail decoding at reduced size, then PNG encoding), and decompression bombs.
#include "BlankPNG.h"
#include "ClipReader.h"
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
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MiB"] = double(usage.ru_maxrss) / 1024;
}

// 8192 by 8192 pixels at 16 bits per channel: 512 MiB decoded in colour with alpha, 128 MiB in grey.
// Both are refused before anything is decoded.
static void BM_ClipReaderSixteenBitBomb(benchmark::State& state, int colourType)
{
    readBlankPNG(state, 8192, 16, colourType);
}
BENCHMARK_CAPTURE(BM_ClipReaderSixteenBitBomb, colour, 6)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ClipReaderSixteenBitBomb, grey, 0)->Unit(benchmark::kMillisecond)->Iterations(3);

// 4,096 by 4,096 pixels of 8-bit colour with alpha, 64 MiB decoded and 64 MiB premultiplied: the most
// pixels that are read.
static void BM_ClipReaderLargestReadImage(benchmark::State& state) { readBlankPNG(state, 4096, 8, 6); }
BENCHMARK(BM_ClipReaderLargestReadImage)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The clip reader on large copies: a text that fills most of the byte budget, and photographs in each
// image format (thumbnail decoding at reduced size, then PNG encoding).
#include "ClipReader.h"
#include "HistoryLimits.h"
#include "PasteboardType.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <benchmark/benchmark.h>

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

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

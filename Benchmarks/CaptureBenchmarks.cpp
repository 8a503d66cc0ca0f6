// Capture on a private X server: the cost of a poll that sees no change, and of capturing a 1 KiB text
// and a 20 MiB PNG that another application copied (read, classified, thumbnailed, sealed, stored).
#include "BlankPNG.h"
#include "ClipReader.h"
#include "ClipboardMonitor.h"
#include "CraftedJPEG.h"
#include "FakeSessionEvents.h"
#include "HistoryLimits.h"
#include "HistoryStore.h"
#include "MarkerSource.h"
#include "MemoryUserDefaults.h"
#include "PasteboardType.h"
#include "PrivacyService.h"
#include "SystemPasteboard.h"
#include "X11Pasteboard.h"
#include "XServer.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <functional>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

XServer* server = nullptr;

// The other application. It is spawned without forking this process: after a fork every page of this
// large process is left copy-on-write, and the first write to each page afterwards faults, a cost the
// real program, which starts no other application, never pays.
class Owner {
public:
    explicit Owner(const QStringList& arguments)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        QList<QByteArray> words{QByteArray(SELECTION_OWNER_FIXTURE)};
        for (const QString& argument : arguments)
            words.append(argument.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        const int rc = ::posix_spawn(&m_pid, SELECTION_OWNER_FIXTURE, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != 0) {
            m_pid = 0;
            ::close(fds[0]);
            return;
        }
        // It reports "ready" once it owns the selection.
        QByteArray line;
        pollfd fd{fds[0], POLLIN, 0};
        char c = 0;
        while (!line.endsWith('\n') && ::poll(&fd, 1, 5000) == 1 && ::read(fds[0], &c, 1) == 1)
            line.append(c);
        ::close(fds[0]);
        m_ready = line.trimmed() == "ready";
    }
    ~Owner()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;

    bool isReady() const { return m_ready; }

private:
    pid_t m_pid = 0;
    bool m_ready = false;
};

struct Capture {
    Capture()
        : x11(server->display().toLocal8Bit()),
          pasteboard(x11),
          store(directory.filePath("History.sqlite"), SymmetricKey{}, ProductPolicy::defaultLimits),
          privacy(defaults),
          monitor(pasteboard, privacy, store, defaults, 0.4, markerSource(), &sessionEvents)
    {
        monitor.onEvent = [this](const ClipboardMonitor::Event& event) { last = event; };
        monitor.start(false);
    }

    // One poll, and the capture it started (read and made off the main thread) reported.
    void poll()
    {
        QMetaObject::invokeMethod(const_cast<QTimer*>(monitor.timer()), "timeout", Qt::DirectConnection);
        QElapsedTimer timer;
        timer.start();
        while (monitor.capturesInProgress() > 0 && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }

    // Another application copies; returns once the change is visible to us.
    std::unique_ptr<Owner> copyElsewhere(const QStringList& arguments)
    {
        const qint64 before = pasteboard.changeCount();
        auto owner = std::make_unique<Owner>(arguments);
        QElapsedTimer timer;
        timer.start();
        while (pasteboard.changeCount() == before && timer.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return owner;
    }

    platform::X11Pasteboard x11;
    SystemPasteboard pasteboard;
    platform::MemoryUserDefaults defaults;
    platform::FakeSessionEvents sessionEvents;
    QTemporaryDir directory; // the real program stores into a database file, so the benchmark does too
    HistoryStore store;
    PrivacyService privacy;
    ClipboardMonitor monitor;
    std::optional<ClipboardMonitor::Event> last;
};

void captureFromOwner(benchmark::State& state, const QStringList& arguments, ClipKind expected)
{
    Capture capture;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Owner> owner = capture.copyElsewhere(arguments);
        capture.last.reset();
        state.ResumeTiming();
        capture.poll();
        state.PauseTiming();
        const bool captured = capture.last && capture.last->kind() == ClipboardMonitor::Event::Case::captured
                              && capture.store.items().first().kind == expected;
        owner.reset();
        // Each copy is a new item, as a new copy would be, not a repeat merged into the last one.
        capture.store.clearHistory(true);
        state.ResumeTiming();
        if (!captured) {
            state.SkipWithError("the copy was not captured");
            break;
        }
    }
}

void BM_PollWithoutChange(benchmark::State& state)
{
    Capture capture;
    for (auto _ : state)
        capture.poll();
    if (capture.last)
        state.SkipWithError("a poll without change reported an event");
}
BENCHMARK(BM_PollWithoutChange);

void BM_CaptureText1KiB(benchmark::State& state)
{
    QString text;
    while (text.size() < 1024)
        text += QStringLiteral("The quick brown fox jumps over the lazy dog. ");
    text.truncate(1024);
    captureFromOwner(state, {"--target", "UTF8_STRING=" + text}, ClipKind::text);
}
BENCHMARK(BM_CaptureText1KiB)->Unit(benchmark::kMillisecond)->Iterations(30);

// A PNG of random pixels just under the 20 MiB item limit: noise does not compress, so 2,560 by 2,600
// pixels of 24-bit colour make about 20,000,000 bytes.
const QByteArray& largePNG()
{
    static const QByteArray bytes = [] {
        QImage image(2560, 2600, QImage::Format_RGB32);
        QRandomGenerator random(7);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = random.generate() | 0xff000000u;
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG", 0);
        return png;
    }();
    return bytes;
}

// The large PNG as a file the other application serves from; empty when it cannot be written.
QString writeLargePNG(const QTemporaryDir& dir)
{
    const QString path = dir.filePath("noise.png");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(largePNG()) != largePNG().size())
        return {};
    return path;
}

void BM_CapturePNG20MiB(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = writeLargePNG(dir);
    if (path.isEmpty()) {
        state.SkipWithError("cannot write the image");
        return;
    }
    state.counters["png_bytes"] = double(largePNG().size());
    captureFromOwner(state, {"--file", "image/png=" + path}, ClipKind::image);
}
BENCHMARK(BM_CapturePNG20MiB)->Unit(benchmark::kMillisecond)->Iterations(5);

// The transfer from the other application alone.
void BM_TransferPNG20MiB(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = writeLargePNG(dir);
    if (path.isEmpty()) {
        state.SkipWithError("cannot write the image");
        return;
    }
    Capture capture;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Owner> owner = capture.copyElsewhere({"--file", "image/png=" + path});
        state.ResumeTiming();
        const auto items = capture.pasteboard.readItems(PasteboardType::supported);
        state.PauseTiming();
        const bool complete = items.size() == 1 && items[0].value(PasteboardType::png).size() == largePNG().size();
        owner.reset();
        state.ResumeTiming();
        if (!complete) {
            state.SkipWithError("the image did not arrive whole");
            break;
        }
    }
}
BENCHMARK(BM_TransferPNG20MiB)->Unit(benchmark::kMillisecond)->Iterations(5);

// What of such a capture is left on the main thread: the store's own write of the largest payloads (sealed,
// hashed and written to the database), a 20 MiB PNG and a 20 MiB text, each a new item.
void BM_StoreAddLargest(benchmark::State& state, const std::function<QByteArray()>& make, const QString& type)
{
    auto made = ClipReader::make({{{type, make()}}}, std::nullopt, std::nullopt, ProductPolicy::maxItemBytes);
    if (!std::holds_alternative<CapturedClip>(made)) {
        state.SkipWithError("the clip was refused");
        return;
    }
    const CapturedClip clip = std::get<CapturedClip>(made);
    QTemporaryDir directory;
    HistoryStore store(directory.filePath("History.sqlite"), SymmetricKey{}, ProductPolicy::defaultLimits);
    state.counters["content_bytes"] = double(clip.payload.items.first().first().size());
    for (auto _ : state) {
        store.add(clip);
        state.PauseTiming();
        store.clearHistory(true);
        state.ResumeTiming();
    }
}
const bool largestStoreWrites = [] {
    benchmark::RegisterBenchmark("BM_StoreAddLargest/png_20MiB", BM_StoreAddLargest, [] { return largePNG(); },
                                 PasteboardType::png)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    benchmark::RegisterBenchmark(
        "BM_StoreAddLargest/text_20MiB", BM_StoreAddLargest,
        [] { return QByteArray(ProductPolicy::maxItemBytes - 64, 'a'); }, PasteboardType::text)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    return true;
}();

// The same capture's steps on their own: reading the clip (classification, thumbnail) and storing it.
void BM_ReadPNG20MiB(benchmark::State& state)
{
    const QList<ClipPayload::Item> items{{{PasteboardType::png, largePNG()}}};
    for (auto _ : state) {
        auto made = ClipReader::make(items, std::nullopt, std::nullopt, ProductPolicy::maxItemBytes);
        benchmark::DoNotOptimize(made);
    }
}
BENCHMARK(BM_ReadPNG20MiB)->Unit(benchmark::kMillisecond)->Iterations(5);

// The costliest images the reader still accepts, each read as a copy of that image alone, to compare with
// the 20 MiB PNG above. They are tiny files that decode to the most pixels the memory budget allows, in
// the shapes that cost most per pixel, for JPEG the largest frame whose shrunk decode fits the budget,
// and a progressive JPEG whose scans read its blocks as often as the reader allows. The real time is the
// reading thread's; the CPU time also counts the threads Qt converts and scales with.
QByteArray encodedBlank(QSize size, QImage::Format format, const char* type)
{
    QImage image(size, format);
    image.fill(0);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, type);
    writer.setCompression(1); // LZW for a TIFF
    writer.write(image);
    return bytes;
}

void BM_ReadCostliestImage(benchmark::State& state, const std::function<QByteArray()>& make, const QString& type)
{
    const QList<ClipPayload::Item> items{{{type, make()}}};
    state.counters["file_bytes"] = double(items[0].first().size());
    for (auto _ : state) {
        auto made = ClipReader::make(items, std::nullopt, std::nullopt, ProductPolicy::maxItemBytes);
        if (!std::holds_alternative<CapturedClip>(made)) {
            state.SkipWithError("the image was refused");
            break;
        }
        benchmark::DoNotOptimize(made);
    }
}
enum PNGColour { grey = 0, colourAndAlpha = 6 };
void costliest(const char* name, const std::function<QByteArray()>& make, const QString& type)
{
    benchmark::RegisterBenchmark(name, BM_ReadCostliestImage, make, type)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5)
        ->UseRealTime();
}
// Bytes a pixel takes in the memory budget: colour with alpha 4 (premultiplied where it lies), 16-bit
// colour with alpha 8 and 4 more to scale it in 8-bit colour, grey 1 and 4, one bit 1/8 and 4.
const bool costliestImages = [] {
    costliest("BM_ReadCostliestImage/png_8bit_colour_alpha", [] { return blankPNG(7040, 7040, 8, colourAndAlpha); },
              PasteboardType::png);
    costliest("BM_ReadCostliestImage/png_16bit_colour_alpha", [] { return blankPNG(4060, 4060, 16, colourAndAlpha); },
              PasteboardType::png);
    costliest("BM_ReadCostliestImage/png_8bit_grey", [] { return blankPNG(6300, 6300, 8, grey); }, PasteboardType::png);
    costliest("BM_ReadCostliestImage/png_1bit", [] { return encodedBlank({6900, 6900}, QImage::Format_Mono, "png"); },
              PasteboardType::png);
    costliest("BM_ReadCostliestImage/jpeg_grey", [] { return jpegClaiming(40000, 39700, QImage::Format_Grayscale8); },
              PasteboardType::jpeg);
    costliest("BM_ReadCostliestImage/jpeg_colour", [] { return jpegClaiming(40000, 39700, QImage::Format_RGB32); },
              PasteboardType::jpeg);
    // Its six scans as written and the last one 122 times more: 127 reads of each of its 250,000 blocks
    // (251,001 as the reader rounds them up), 31.9 million reads more than one.
    costliest("BM_ReadCostliestImage/jpeg_grey_progressive_rescanned",
              [] { return withLastScanRepeated(flatJPEG({4000, 4000}, QImage::Format_Grayscale8, true), 122); },
              PasteboardType::jpeg);
    costliest("BM_ReadCostliestImage/tiff_colour_alpha",
              [] { return encodedBlank({7040, 7040}, QImage::Format_ARGB32, "tiff"); }, PasteboardType::tiff);
    costliest("BM_ReadCostliestImage/tiff_grey",
              [] { return encodedBlank({6300, 6300}, QImage::Format_Grayscale8, "tiff"); }, PasteboardType::tiff);
    costliest("BM_ReadCostliestImage/tiff_1bit",
              [] { return encodedBlank({6900, 6900}, QImage::Format_Mono, "tiff"); }, PasteboardType::tiff);
    return true;
}();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    XServer xserver;
    if (!xserver.isRunning())
        return 1;
    xserver.exportDisplay();
    server = &xserver;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    server = nullptr;
    return 0;
}

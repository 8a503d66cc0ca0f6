// Capture on a private X server: the cost of a poll that sees no change, and of capturing a 1 KiB text
// and a 20 MiB PNG that another application copied (read, classified, thumbnailed, sealed, stored).
#include "ClipboardMonitor.h"
#include "ClipboardOwner.h"
#include "HistoryLimits.h"
#include "HistoryStore.h"
#include "MemoryUserDefaults.h"
#include "PrivacyService.h"
#include "SessionEvents.h"
#include "SystemPasteboard.h"
#include "X11Pasteboard.h"
#include "XServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

XServer* server = nullptr;

struct Capture {
    Capture()
        : x11(server->display().toLocal8Bit()),
          pasteboard(x11),
          store(std::nullopt, SymmetricKey{}, ProductPolicy::defaultLimits),
          privacy(defaults),
          monitor(pasteboard, privacy, store, defaults, 0.4,
                  [](const std::optional<QString>& marker) { return ClipboardMonitor::Source{marker, std::nullopt}; },
                  &sessionEvents)
    {
        monitor.onEvent = [this](const ClipboardMonitor::Event& event) { last = event; };
        monitor.start(false);
    }

    void poll() { QMetaObject::invokeMethod(const_cast<QTimer*>(monitor.timer()), "timeout", Qt::DirectConnection); }

    // Another application copies; returns once the change is visible to us.
    QProcess* copyElsewhere(const QStringList& arguments)
    {
        const qint64 before = pasteboard.changeCount();
        QProcess* owner = startClipboardOwner(*server, arguments);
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
    HistoryStore store;
    PrivacyService privacy;
    ClipboardMonitor monitor;
    std::optional<ClipboardMonitor::Event> last;
};

void stopOwner(QProcess* owner)
{
    if (!owner)
        return;
    owner->kill();
    owner->waitForFinished(3000);
}

void captureFromOwner(benchmark::State& state, const QStringList& arguments, ClipKind expected)
{
    Capture capture;
    for (auto _ : state) {
        state.PauseTiming();
        QProcess* owner = capture.copyElsewhere(arguments);
        capture.last.reset();
        state.ResumeTiming();
        capture.poll();
        state.PauseTiming();
        const bool captured = capture.last && capture.last->kind() == ClipboardMonitor::Event::Case::captured
                              && capture.store.items().first().kind == expected;
        stopOwner(owner);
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

void BM_CapturePNG20MiB(benchmark::State& state)
{
    // Noise does not compress, so an image of about 2,560 by 2,048 pixels makes a PNG of about 20 MiB.
    QImage image(2560, 2048, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = random.generate() | 0xff000000u;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("noise.png");
    image.save(path, "PNG", 0);
    state.counters["png_bytes"] = double(QFileInfo(path).size());
    captureFromOwner(state, {"--file", "image/png=" + path}, ClipKind::image);
}
BENCHMARK(BM_CapturePNG20MiB)->Unit(benchmark::kMillisecond)->Iterations(5);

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

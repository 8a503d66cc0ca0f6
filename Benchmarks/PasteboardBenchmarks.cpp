// The X11 pasteboard's costs on a private X server: the no-change poll of the change count, and reading a
// 1 KiB text that another application (xclip) owns.
#include "../Tests/Support/XServer.cpp"

#include "PasteboardType.h"
#include "SystemPasteboard.h"
#include "X11Pasteboard.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

platform::X11Pasteboard* x11 = nullptr;
const QByteArray kibText = QByteArray(1023, 'a') + "z";

void BM_ChangeCountWhenNothingChanged(benchmark::State& state)
{
    SystemPasteboard pasteboard(*x11);
    for (auto _ : state)
        benchmark::DoNotOptimize(pasteboard.changeCount());
}
BENCHMARK(BM_ChangeCountWhenNothingChanged);

void BM_ReadOneKiBTextOfAnotherOwner(benchmark::State& state)
{
    SystemPasteboard pasteboard(*x11);
    for (auto _ : state) {
        pasteboard.changeCount();
        const auto maps = pasteboard.readItems(PasteboardType::supported);
        if (maps.size() != 1 || maps.first().value(PasteboardType::text) != kibText) {
            state.SkipWithError("the text was not read");
            break;
        }
    }
}
BENCHMARK(BM_ReadOneKiBTextOfAnotherOwner)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    XServer xserver;
    if (!xserver.isRunning()) {
        std::fprintf(stderr, "no X server: %s\n", qPrintable(xserver.errorText()));
        return 1;
    }
    xserver.exportDisplay();
    platform::X11Pasteboard pasteboard(xserver.display().toLocal8Bit());
    x11 = &pasteboard;

    // xclip in the foreground owns the clipboard with the text until it is stopped with the server.
    const qint64 before = pasteboard.changeCount();
    QProcess* owner =
        xserver.start("sh", {"-c", "exec xclip -quiet -selection clipboard -i 2>/dev/null"});
    owner->write(kibText);
    owner->closeWriteChannel();
    QElapsedTimer wait;
    wait.start();
    while (pasteboard.changeCount() == before && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

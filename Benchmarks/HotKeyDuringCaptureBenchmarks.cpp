// The real program on a private desktop (Xvfb with openbox, a session bus with a keyring, a tray host): the
// time from the hot key to the panel shown (its window mapped), with no copy being read, and while one is:
//   - a large image (an 8K screenshot, 7680 x 4320 PNG) whose thumbnail is being made;
//   - a crafted progressive JPEG (4000 x 4000 grey, its last scan repeated 1,000 times, 94 KB);
//   - an image that its owner makes only on request, answering image/png after 1.5 seconds (and
//     image/jpeg at once), as a browser's "Copy Image" does;
//   - a text copied in the program's own panel (its own clipboard, which only its event loop can serve),
//     the hot key pressed 0.42 s after the copy, when the program's next poll has begun to read it.
// and the time from the hot key to the panel having the keyboard (the X server's input focus on its window),
// where the keys typed after the hot key go.
// The hot key is sent through XTest; the panel's window is watched on a connection of our own.
//   build/Benchmarks/HotKeyDuringCaptureBenchmarks [--benchmark_...]
// CORVANE_PROGRAM_UNDER_TEST names another build of the program to measure (an earlier one, say).
#include "CraftedJPEG.h"
#include "DesktopSession.h"
#include "FileUserDefaults.h"
#include "KeyCodes.h"
#include "KeyEvents.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <cstdio>
#include <thread>
#include <xcb/xcb.h>

namespace {

// Carbon virtual key codes (hardware positions).
constexpr std::uint16_t keyV = 9, keyC = 8, keyEscape = 53;
const QString bundleID = QStringLiteral("app.corvane.Corvane");
constexpr int iterations = 12;

struct Desktop {
    DesktopSession session{DesktopSession::Options{.trayHost = true}};
    TestProgram* program = nullptr;
    std::shared_ptr<platform::KeyEvents> keys;
    QString bigImage, craftedJpeg, slowImage, slowJpeg;
    int owners = 0;
};
Desktop* desktop = nullptr;

// Whether the panel shows: a managed top-level window of the program is mapped (the tray icon is embedded
// in the tray, the menu window is a popup; neither is open here).
bool panelShown()
{
    for (const WindowInfo& window : desktop->session.windows())
        if (window.pid == desktop->program->pid() && !window.overrideRedirect && window.mapped)
            return true;
    return false;
}

void closePanel()
{
    while (panelShown()) {
        desktop->keys->postKeystroke(keyEscape, 0);
        waitUntil([] { return !panelShown(); }, std::chrono::milliseconds(10000));
    }
}

// Whether the panel has the keyboard: the X server's input focus is on a managed window of the program.
bool panelHasKeyboard()
{
    static xcb_connection_t* const connection = xcb_connect(nullptr, nullptr);
    xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    const quint32 window = focus ? focus->focus : 0;
    std::free(focus);
    const std::optional<WindowInfo> info = window > 1 ? desktop->session.describe(window) : std::nullopt;
    return info && info->pid == desktop->program->pid() && !info->overrideRedirect && info->mapped;
}

// Presses the hot key with the panel closed and waits until the panel shows (or, with `reached`, until that
// holds); the time it took, in seconds.
double hotKeyToPanel(bool (*reached)() = panelShown)
{
    closePanel();
    waitUntil([&] { return !reached(); }, std::chrono::milliseconds(10000));
    QElapsedTimer timer;
    timer.start();
    desktop->keys->postKeystroke(keyV, platform::CarbonModifier::command | platform::CarbonModifier::shift);
    while (!reached() && timer.elapsed() < 60000)
        std::this_thread::sleep_for(std::chrono::microseconds(250));
    return double(timer.nsecsElapsed()) / 1e9;
}

// Another application copies (the selection-owner fixture); returns once the program has asked it for
// `target` (and, with `answered`, once that was answered).
TestProgram* copyWithOwner(QStringList arguments, const QString& target, bool answered)
{
    const QString log = desktop->session.root() + QStringLiteral("/owner-%1.log").arg(++desktop->owners);
    arguments << "--log" << log << "--log-answers" << "yes";
    TestProgram* owner = &desktop->session.start(SELECTION_OWNER_FIXTURE, arguments);
    const QString line = answered ? "answered " + target : target;
    waitUntil([&] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()).split('\n').contains(line);
    });
    return owner;
}

void report(benchmark::State& state, QList<double> times)
{
    std::sort(times.begin(), times.end());
    if (times.isEmpty())
        return;
    state.counters["median_ms"] = times[times.size() / 2] * 1000;
    state.counters["max_ms"] = times.last() * 1000;
}

void BM_HotKeyToPanelWithNoCopyBeingRead(benchmark::State& state, bool (*reached)())
{
    QList<double> times;
    for (auto _ : state) {
        const double seconds = hotKeyToPanel(reached);
        state.SetIterationTime(seconds);
        times << seconds;
        closePanel();
    }
    report(state, times);
}
BENCHMARK_CAPTURE(BM_HotKeyToPanelWithNoCopyBeingRead, shown, panelShown)
    ->UseManualTime()
    ->Iterations(iterations)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HotKeyToPanelWithNoCopyBeingRead, with_the_keyboard, panelHasKeyboard)
    ->UseManualTime()
    ->Iterations(3 * iterations)
    ->Unit(benchmark::kMillisecond);

// While another application's copy is read: the hot key is pressed once the program has asked the owner
// for `target` (with `answered`, once the owner has answered, so the program is making the clip).
void BM_HotKeyToPanelWhileAnOwnersCopyIsRead(benchmark::State& state, const std::function<QStringList()>& arguments,
                                              const QString& target, bool answered)
{
    QList<double> times;
    for (auto _ : state) {
        TestProgram* owner = copyWithOwner(arguments(), target, answered);
        const double seconds = hotKeyToPanel();
        state.SetIterationTime(seconds);
        times << seconds;
        closePanel();
        owner->stop(SIGKILL);
    }
    report(state, times);
}
BENCHMARK_CAPTURE(BM_HotKeyToPanelWhileAnOwnersCopyIsRead, large_image_made_into_a_thumbnail,
                  [] { return QStringList{"--file", "image/png=" + desktop->bigImage}; }, "image/png", true)
    ->UseManualTime()
    ->Iterations(iterations)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HotKeyToPanelWhileAnOwnersCopyIsRead, crafted_jpeg,
                  [] { return QStringList{"--file", "image/jpeg=" + desktop->craftedJpeg}; }, "image/jpeg", true)
    ->UseManualTime()
    ->Iterations(iterations)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HotKeyToPanelWhileAnOwnersCopyIsRead, image_made_on_request,
                  [] {
                      return QStringList{"--file", "image/png=" + desktop->slowImage, "--file",
                                         "image/jpeg=" + desktop->slowJpeg, "--delay", "image/png=1500"};
                  },
                  "image/png", false)
    ->UseManualTime()
    ->Iterations(iterations)
    ->Unit(benchmark::kMillisecond);

void BM_HotKeyToPanelJustAfterACopyInTheProgramsOwnPanel(benchmark::State& state)
{
    QList<double> times;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        hotKeyToPanel();
        desktop->session.type(QStringLiteral("own %1").arg(++n));
        desktop->session.key("ctrl+a");
        state.ResumeTiming();
        // Copied and closed; the hot key comes when the program's next poll (every 0.4 s) has begun to read
        // its own copy.
        QElapsedTimer sinceCopy;
        sinceCopy.start();
        desktop->keys->postKeystroke(keyC, platform::CarbonModifier::command);
        closePanel();
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max<qint64>(0, 420 - sinceCopy.elapsed())));
        const double seconds = hotKeyToPanel();
        state.SetIterationTime(seconds);
        times << seconds;
        closePanel();
    }
    report(state, times);
}
BENCHMARK(BM_HotKeyToPanelJustAfterACopyInTheProgramsOwnPanel)
    ->UseManualTime()
    ->Iterations(iterations)
    ->Unit(benchmark::kMillisecond);

QString saveImage(const QString& name, int width, int height, const char* format)
{
    // Like a screenshot: large plain areas with some detail.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(236, 236, 236));
    QPainter painter(&image);
    for (int y = 0; y < height; y += 48)
        painter.fillRect(QRect(width / 10, y, width / 2 + (y % 7) * 40, 20), QColor(60, 60, 60 + (y % 5) * 30));
    painter.end();
    const QString path = desktop->session.root() + "/" + name;
    image.save(path, format);
    return path;
}

bool setUp()
{
    Desktop& d = *desktop;
    if (!d.session.isReady()) {
        std::fprintf(stderr, "no desktop: %s\n", qPrintable(d.session.errorText()));
        return false;
    }
    {
        platform::FileUserDefaults defaults(d.session.configHome() + "/" + bundleID + "/preferences.json");
        defaults.set(QStringLiteral("hasCompletedOnboarding"), true);
        defaults.set(QStringLiteral("monitoringEnabled"), true);
    }
    d.bigImage = saveImage("screenshot-8k.png", 7680, 4320, "PNG");
    d.slowImage = saveImage("picture.png", 2400, 1600, "PNG");
    d.craftedJpeg = d.session.root() + "/repeated-scans.jpg";
    {
        QFile file(d.craftedJpeg);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(withLastScanRepeated(flatJPEG({4000, 4000}, QImage::Format_Grayscale8, true), 1000));
    }
    d.slowJpeg = saveImage("picture.jpg", 2400, 1600, "JPEG");
    const QString program = qEnvironmentVariableIsSet("CORVANE_PROGRAM_UNDER_TEST")
                                ? qEnvironmentVariable("CORVANE_PROGRAM_UNDER_TEST")
                                : QStringLiteral(CORVANE_PROGRAM);
    d.program = &d.session.start(program);
    if (!d.session.waitForTrayIcon(*d.program, bundleID)) {
        std::fprintf(stderr, "the program did not start: %s\n", qPrintable(d.program->exitDescription()));
        return false;
    }
    qputenv("DISPLAY", d.session.display().toLocal8Bit());
    d.keys = platform::KeyEvents::system();
    if (hotKeyToPanel() > 30) {
        std::fprintf(stderr, "the hot key did not open the panel\n");
        return false;
    }
    closePanel();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    Desktop session;
    desktop = &session;
    if (!setUp())
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    session.program->stop(SIGTERM);
    desktop = nullptr;
    return 0;
}

// The history panel on a private X server with a window manager, with 10,000 items in the history:
// - from the hot key's press (sent through XTEST, caught by the program's key grab) to the panel mapped,
//   holding the keyboard and painted with its first rows;
// - the program's resident memory after the panel has been opened and closed 1,000 times.
// The program's own views draw the panel; another application (a text field) is in front each time.
#include "Accessibility.h"
#include "AppTestSupport.h"
#include "HistoryPanel.h"
#include "HistoryStoreSupport.h"
#include "KeyEvents.h"
#include "PanelCoordinator.h"
#include "ProgramViews.h"
#include "ShortcutService.h"
#include "X11Keyboard.h"
#include "X11Pasteboard.h"
#include "XServer.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <unistd.h>

namespace {

constexpr int itemCount = 10'000;
constexpr int generousMs = 20'000;

// Whether the panel's rows (its list, or its content where there is no list) have been painted since the
// flag was last cleared.
class PaintWatch final : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            if (auto* widget = qobject_cast<QWidget*>(watched); widget && qobject_cast<HistoryPanel*>(widget->window()))
                if (isRows(widget))
                    painted = true;
        return false;
    }

private:
    static bool isRows(QWidget* widget)
    {
        const QWidget* window = widget->window();
        if (window->findChild<QAbstractItemView*>())
            return qobject_cast<QAbstractItemView*>(widget->parentWidget()) != nullptr; // a list's viewport
        return true;
    }
};

struct Session {
    QTemporaryDir folder;
    QProcess target;
    AppDoubles doubles;
    std::unique_ptr<AppModel> model;
    PaintWatch paints;

    bool start()
    {
        target.start(QStringLiteral(TEXT_FIELD_FIXTURE), {"--output", folder.filePath("field")});
        QByteArray output;
        if (!target.waitForStarted(generousMs) || !QTest::qWaitFor([&] {
                output += target.readAllStandardOutput();
                return output.contains("window ");
            }, generousMs))
            return false;

        AppEnvironment environment = doubles.environment();
        environment.workspace = &platform::sharedWorkspace();
        environment.hotKeys = platform::X11Keyboard::shared();
        environment.pasteboard = std::make_shared<platform::X11Pasteboard>();
        environment.keyEvents = platform::KeyEvents::system();
        environment.accessibility = platform::Accessibility::system();
        environment.views = makeProgramViews();
        environment.processIdentifier = QCoreApplication::applicationPid();
        ManualClock clock;
        environment.openStore = [clock](const QString&, KeyStore&, const HistoryLimits& limits) {
            return std::make_unique<HistoryStore>(std::nullopt, testKey(), limits, clock.clock());
        };
        model = std::make_unique<AppModel>(environment);
        model->setHasCompletedOnboarding(true);
        for (int i = 0; i < itemCount; ++i) {
            clock.advance(1000);
            model->store().add(textClip(QStringLiteral("Item %1: some copied text of a usual length").arg(i)));
        }
        model->launch();
        if (model->shortcutStatus() != ShortcutService::Status::registered())
            return false;
        qApp->installEventFilter(&paints);
        return waitForTargetInFront();
    }

    bool waitForTargetInFront()
    {
        return QTest::qWaitFor(
            [&] {
                const auto front = platform::sharedWorkspace().frontmostApplication();
                return front && front->processIdentifier == target.processId();
            },
            generousMs);
    }

    PanelCoordinator& panel() { return model->panel(); }

    bool shownAndPainted()
    {
        return panel().isVisible() && panel().panel() && panel().panel()->isActiveWindow() && paints.painted;
    }

    // Presses the hot key (Shift-Command-V) as the keyboard would.
    void pressHotKey()
    {
        const KeyCombo combo = model->shortcut();
        platform::KeyEvents::system()->postKeystroke(std::uint16_t(combo.keyCode), combo.modifiers);
    }

    // Shows the panel with the hot key and waits until it is on screen, focused and painted; the time
    // that took, in milliseconds, or a negative number when it did not happen.
    double showWithHotKey()
    {
        paints.painted = false;
        QElapsedTimer clock;
        clock.start();
        pressHotKey();
        while (!shownAndPainted()) {
            if (clock.elapsed() > generousMs) {
                qWarning() << "visible" << panel().isVisible() << "window" << (panel().panel() != nullptr)
                           << "active" << (panel().panel() && panel().panel()->isActiveWindow()) << "painted" << paints.painted;
                return -1;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        return clock.nsecsElapsed() / 1e6;
    }

    // Closes the panel, waits until the application in front has the keyboard again, and leaves the time
    // a person takes before pressing the hot key again.
    bool close()
    {
        panel().close();
        if (!waitForTargetInFront())
            return false;
        QTest::qWait(qEnvironmentVariableIntValue("PANEL_BENCH_GAP") > 0 ? qEnvironmentVariableIntValue("PANEL_BENCH_GAP") : 100);
        return true;
    }

    ~Session()
    {
        model.reset();
        target.terminate();
        if (!target.waitForFinished(5000))
            target.kill();
        target.waitForFinished(5000);
    }
};

Session* session = nullptr;

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
}

void HotKeyToPanelShown(benchmark::State& state)
{
    std::vector<double> times;
    for (auto _ : state) {
        const double ms = session->showWithHotKey();
        if (ms < 0) {
            state.SkipWithError("the panel did not show");
            break;
        }
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
        state.PauseTiming();
        if (!session->close()) {
            state.SkipWithError("the target did not come back to the front");
            break;
        }
        state.ResumeTiming();
    }
    if (times.empty())
        return;
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["p90_ms"] = times[times.size() * 9 / 10];
    state.counters["items"] = itemCount;
}
BENCHMARK(HotKeyToPanelShown)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

void OpenAndClose1000Times(benchmark::State& state)
{
    for (auto _ : state) {
        // Caches, fonts and the window's buffers are made by the first showings.
        for (int i = 0; i < 20; ++i)
            if (session->showWithHotKey() < 0 || !session->close()) {
                state.SkipWithError("the panel did not show and close");
                return;
            }
        const qint64 before = residentBytes();
        for (int i = 0; i < 1000; ++i)
            if (session->showWithHotKey() < 0 || !session->close()) {
                state.SkipWithError("the panel did not show and close");
                return;
            }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const qint64 after = residentBytes();
        state.counters["rss_before_MiB"] = before / 1048576.0;
        state.counters["rss_growth_MiB"] = (after - before) / 1048576.0;
    }
}
BENCHMARK(OpenAndClose1000Times)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    XServer xserver(XServer::Options{.windowManager = true});
    if (!xserver.isRunning())
        return 1;
    xserver.exportDisplay();
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    Session running;
    if (!running.start())
        return 2;
    session = &running;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    session = nullptr;
    return 0;
}

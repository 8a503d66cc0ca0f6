// The history panel's views as the user drives them, in the panel window the coordinator shows (offscreen
// unless QT_QPA_PLATFORM names another platform):
//   - one keystroke in the search field with 10,000 items, until the result list has been drawn with the
//     new results (typing "report" a letter at a time, then deleting it again); the keystrokes that clear
//     the field, which bring back the whole history in its day sections, are also given on their own;
//   - choosing a 20 MiB image item, until its preview has been drawn (the preview read from the store, as
//     on the first choice after the panel opens).
// Each iteration's time is measured by hand from the event to the drawing; "median_ms" is the median.
#include "HistoryPanel.h"
#include "PanelView.h"
#include "PanelViewsSupport.h"
#include "PreviewPane.h"
#include "ResultListView.h"

#include <QApplication>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTest>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> samples)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const size_t mid = samples.size() / 2;
    return samples.size() % 2 ? samples[mid] : (samples[mid - 1] + samples[mid]) / 2;
}

// Shows the panel and returns its root view.
PanelView* showPanel(PanelWorld& world)
{
    world.panel().show();
    QCoreApplication::processEvents();
    QWidget* window = world.panel().panel();
    PanelView* view = window ? window->findChild<PanelView*>() : nullptr;
    if (view)
        runUntil([&] { return view->isVisible(); });
    return view;
}

PanelWorld& tenThousandItems()
{
    static PanelWorld* world = [] {
        auto* w = new PanelWorld;
        w->fillMany(10'000);
        return w;
    }();
    return *world;
}

void KeystrokeInSearchWith10000Items(benchmark::State& state)
{
    PanelWorld& world = tenThousandItems();
    PanelView* view = showPanel(world);
    if (!view || world.store().items().size() != 10'000) {
        state.SkipWithError("the panel did not show its 10,000 items");
        return;
    }
    QLineEdit* field = view->searchField();
    int painted = 0;
    const auto connection = QObject::connect(view->list(), &ResultListView::painted, [&] { ++painted; });
    const QString word = QStringLiteral("report");
    std::vector<double> samples;
    std::vector<double> emptying; // the keystrokes that clear the field and bring back the whole history
    qsizetype typed = 0;
    bool deleting = false;
    qsizetype results = 0;
    for (auto _ : state) {
        const int before = painted;
        const auto start = Clock::now();
        if (deleting)
            QTest::keyClick(field, Qt::Key_Backspace);
        else
            QTest::keyClick(field, word[typed].toLatin1());
        if (!runUntil([&] { return painted != before; })) {
            state.SkipWithError("the list was not drawn");
            break;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        samples.push_back(seconds * 1000);
        if (deleting && typed == 1)
            emptying.push_back(seconds * 1000);
        results += world.panel().results().size();
        typed += deleting ? -1 : 1;
        if (typed == word.size())
            deleting = true;
        else if (typed == 0)
            deleting = false;
    }
    QObject::disconnect(connection);
    state.counters["median_ms"] = median(samples);
    state.counters["emptying_median_ms"] = median(emptying);
    state.counters["results_per_keystroke"] = double(results) / double(std::max<size_t>(1, samples.size()));
    world.panel().close();
    QCoreApplication::processEvents();
}
BENCHMARK(KeystrokeInSearchWith10000Items)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(240);

// A PNG of noise, which does not compress: `side` by `side` pixels of four bytes.
QByteArray noisePNG(int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    QRandomGenerator random(42);
    for (int y = 0; y < side; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < side; ++x)
            line[x] = random.generate() | 0x80000000u;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 0);
    return bytes;
}

void SelectA20MiBImage(benchmark::State& state)
{
    PanelWorld world;
    const QByteArray png = noisePNG(2280);
    const QUuid image =
        world.add(PanelWorld::read({{{QStringLiteral("public.png"), png}}}, QStringLiteral("Screenshot")),
                  QDateTime::currentDateTime().addSecs(-60));
    world.add(PanelWorld::text(QStringLiteral("Meeting moved to Thursday.")), QDateTime::currentDateTime());
    if (world.item(image).byteSize < 20'000'000) {
        state.SkipWithError("the image was not stored whole");
        return;
    }
    std::vector<double> samples;
    for (auto _ : state) {
        // Each choice is the first since the panel opened: the preview comes from the store.
        PanelView* view = showPanel(world);
        if (!view) {
            state.SkipWithError("the panel did not show");
            break;
        }
        int painted = 0;
        const auto connection = QObject::connect(view->preview(), &PreviewPane::imagePainted, [&] { ++painted; });
        const auto start = Clock::now();
        world.panel().setSelectionID(image);
        const bool drawn = runUntil([&] { return painted > 0; });
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        QObject::disconnect(connection);
        if (!drawn || view->preview()->image().isNull()) {
            state.SkipWithError("the image was not drawn");
            break;
        }
        state.SetIterationTime(seconds);
        samples.push_back(seconds * 1000);
        world.panel().close();
        QCoreApplication::processEvents();
    }
    state.counters["median_ms"] = median(samples);
    state.counters["stored_MiB"] = double(world.item(image).byteSize) / (1024 * 1024);
}
BENCHMARK(SelectA20MiBImage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

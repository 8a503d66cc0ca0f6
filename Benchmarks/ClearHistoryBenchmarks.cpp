// Clearing a history of 10,000 items and 500 MB from the History tab's confirmation: how long the window
// cannot respond, from the press of "Clear Everything" until the tab has shown the empty history. The
// store's part (deleting, then compacting the file) is the counter "store ms".
#include "AppTestSupport.h"
#include "HistorySettings.h"
#include "HistoryStoreSupport.h"
#include "StorageMeter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int historySize = 10'000;

// A model on doubles with a persistent history of `historySize` items of `bytes` bytes each, every third
// one in one of the collections.
struct FilledModel {
    AppDoubles doubles;
    std::unique_ptr<AppModel> model;

    FilledModel(qsizetype bytes, int collections)
    {
        model = std::make_unique<AppModel>(doubles.environment());
        HistoryStore& store = model->store();
        QList<QUuid> ids;
        for (int c = 0; c < collections; ++c)
            ids << store.createCollection(QStringLiteral("Collection %1").arg(c)).id;
        for (int i = 0; i < historySize; ++i) {
            const QUuid item = store.add(sizedClip(QStringLiteral("Item %1 of the history").arg(i), bytes));
            if (!ids.isEmpty() && i % 3 == 0)
                store.setItem(item, ids[i % ids.size()], true);
        }
    }
};

void settle()
{
    QApplication::processEvents();
    QApplication::processEvents();
}

void BM_ClearEverythingOf10000ItemsAnd500MB(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        FilledModel filled(50'000, 20); // 10,000 items of 50,000 bytes of content: 500 MB
        HistoryStore& store = filled.model->store();
        const qint64 bytes = store.totalBytes();
        HistorySettings tab(*filled.model);
        tab.resize(600, 700);
        tab.show();
        settle();
        tab.confirmClear();
        QAbstractButton* everything = nullptr;
        for (QAbstractButton* button : tab.clearConfirmation()->buttons())
            if (button->text() == QStringLiteral("Clear Everything"))
                everything = button;
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        everything->click(); // the store deletes and compacts before this returns
        const qint64 storeDone = timer.nsecsElapsed();
        settle();
        tab.repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);

        state.PauseTiming();
        if (!store.items().isEmpty() || tab.meter()->figures().itemCount != 0)
            state.SkipWithError("the history was not cleared");
        state.counters["stored MB before"] = double(bytes) / 1e6;
        state.counters["store ms"] = double(storeDone) / 1e6;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ClearEverythingOf10000ItemsAnd500MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

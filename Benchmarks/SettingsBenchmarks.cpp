// The Settings window and the menu-bar window on Qt's offscreen platform, with a history of 10,000 items
// in 200 collections: the Settings window made and first drawn on the History tab, switching tabs, and
// the menu-bar window shown and drawn after a click on the tray icon (the first time, when its view is
// made, and again).
//   SettingsBenchmarks [Google Benchmark options]
#include "AppTestSupport.h"
#include "FakeDisplaySettings.h"
#include "HistoryStoreSupport.h"
#include "MenuBarExtra.h"
#include "MenuBarView.h"
#include "ProgramViews.h"
#include "SettingsView.h"
#include "WindowCoordinator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

namespace {

constexpr int itemCount = 10'000;
constexpr int collectionCount = 200;

// One model for every benchmark: the history in memory, filled once.
AppModel& model()
{
    static AppDoubles* doubles = [] {
        auto* d = new AppDoubles;
        d->defaults->set(AppModel::monitoringEnabledKey, true);
        return d;
    }();
    static AppModel* instance = [] {
        AppEnvironment environment = doubles->environment();
        environment.views = std::make_shared<ProgramViews>();
        environment.openStore = [](const QString&, KeyStore&, const HistoryLimits& limits) {
            return std::make_unique<HistoryStore>(std::nullopt, testKey(), limits);
        };
        auto* m = new AppModel(environment);
        HistoryStore& store = m->store();
        QList<QUuid> collections;
        for (int i = 0; i < collectionCount; ++i)
            collections.append(store.createCollection(QStringLiteral("Collection %1").arg(i)).id);
        for (int i = 0; i < itemCount; ++i) {
            const QUuid id = store.add(textClip(QStringLiteral("Item %1: a line of copied text about as long as one "
                                                               "in a real history, with a few more words.")
                                                    .arg(i)));
            if (i % 5 == 0)
                store.setItem(id, collections[i % collectionCount], true);
        }
        return m;
    }();
    return *instance;
}

// Draws the window as the screen would: every widget painted once.
void draw(QWidget* window)
{
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(window->grab());
}

void SettingsFirstShownOnHistory(benchmark::State& state)
{
    AppModel& m = model();
    state.counters["items"] = double(m.store().items().size());
    state.counters["collections"] = double(m.store().collections().size());
    for (auto _ : state) {
        m.setSettingsTab(SettingsTab::history);
        QElapsedTimer clock;
        clock.start();
        auto coordinator = std::make_unique<WindowCoordinator>(m);
        coordinator->showSettings(SettingsTab::history);
        draw(coordinator->settingsWindow());
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        coordinator.reset();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(SettingsFirstShownOnHistory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Switching to the tab given as the argument (0 General, 1 History, 2 Privacy, 3 Direct Paste), from
// the one before it in the toolbar (from Direct Paste to General).
void SettingsSwitchTabs(benchmark::State& state)
{
    AppModel& m = model();
    WindowCoordinator coordinator(m);
    coordinator.showSettings(SettingsTab::general);
    auto* controller = static_cast<SettingsTabController*>(coordinator.settingsContent());
    // Every tab made once, as after a first look at each.
    for (const SettingsTab tab : SettingsTabs::allCases)
        controller->select(tab);
    draw(coordinator.settingsWindow());
    const size_t count = SettingsTabs::allCases.size();
    const auto target = size_t(state.range(0));
    const SettingsTab to = SettingsTabs::allCases[target];
    const SettingsTab from = SettingsTabs::allCases[(target + count - 1) % count];
    state.SetLabel(SettingsTabs::label(to).toStdString());
    for (auto _ : state) {
        controller->select(from);
        draw(coordinator.settingsWindow());
        QElapsedTimer clock;
        clock.start();
        controller->select(to);
        draw(coordinator.settingsWindow());
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(SettingsSwitchTabs)->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void MenuBarWindowFirstShown(benchmark::State& state)
{
    AppModel& m = model();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto window = std::make_unique<MenuBarWindow>(m.views().makeMenuBarView(m));
        window->openAt(QRect(1000, 0, 24, 24));
        draw(window.get());
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(MenuBarWindowFirstShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void MenuBarWindowShownAgain(benchmark::State& state)
{
    AppModel& m = model();
    MenuBarWindow window(m.views().makeMenuBarView(m));
    window.openAt(QRect(1000, 0, 24, 24));
    draw(&window);
    for (auto _ : state) {
        window.close();
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        window.openAt(QRect(1000, 0, 24, 24));
        draw(&window);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(MenuBarWindowShownAgain)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace

// Icon lookups while a list scrolls: repeated file-type and application lookups come from the cache.
#include "FakeDesktopEntries.h"
#include "Icons.h"

#include <QApplication>
#include <benchmark/benchmark.h>

// Each benchmark looks its icon up once before the loop, so that the timed calls are repeats of a
// lookup already made.
static void CachedFileIcon(benchmark::State& state)
{
    const QUrl url = QUrl::fromLocalFile("/home/user/Documents/report.pdf");
    Icons::file(url);
    for (auto _ : state)
        benchmark::DoNotOptimize(Icons::file(url));
}
BENCHMARK(CachedFileIcon);

static void CachedApplicationIcon(benchmark::State& state)
{
    platform::FakeDesktopEntries entries;
    entries.entries.push_back({"org.example.Editor", "Editor", "accessories-text-editor", "editor", {}, "/e.desktop"});
    platform::DesktopEntries::setShared(&entries);
    const std::optional<QString> id = QString("org.example.Editor");
    Icons::app(id);
    for (auto _ : state)
        benchmark::DoNotOptimize(Icons::app(id));
    // This is the total for the whole run, not a rate, and includes the lookup made before the
    // loop.
    state.counters["lookups"] = entries.lookups;
    // The fake is a local, so the shared pointer must be cleared before it goes out of scope.
    platform::DesktopEntries::setShared(nullptr);
}
BENCHMARK(CachedApplicationIcon);

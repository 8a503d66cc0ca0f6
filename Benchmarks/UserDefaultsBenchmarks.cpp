// The clipboard monitor reads "lastObservedChangeCount" on every poll; a poll without a change must
// stay within a few microseconds, so a read must never touch the disk.
#include "FileUserDefaults.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

static void BM_FileUserDefaultsIntegerRead(benchmark::State& state)
{
    QTemporaryDir dir;
    platform::FileUserDefaults defaults(dir.filePath("preferences.json"));
    defaults.set("lastObservedChangeCount", 123456);
    defaults.set("excludedBundleIDs", QStringList{"com.apple.keychainaccess", "com.apple.Passwords"});
    for (auto _ : state)
        benchmark::DoNotOptimize(defaults.integer("lastObservedChangeCount"));
}
BENCHMARK(BM_FileUserDefaultsIntegerRead);

static void BM_FileUserDefaultsIntegerWrite(benchmark::State& state)
{
    QTemporaryDir dir;
    platform::FileUserDefaults defaults(dir.filePath("preferences.json"));
    qint64 count = 0;
    for (auto _ : state)
        defaults.set("lastObservedChangeCount", ++count);
}
BENCHMARK(BM_FileUserDefaultsIntegerWrite);

BENCHMARK_MAIN();

// The history store at its largest: opening and loading 10,000 items, adding into a full history, and
// the memory the loaded items take.
#include "HistoryStore.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>

namespace {

// Three benchmarks drive the store with generated texts under one fixed key. The two that load
// share a database, filled on first use before their timed loops and reopened in each iteration.
// The adding benchmark fills a directory of its own, so its evictions leave the shared file
// unchanged.
constexpr int historySize = 10'000;

SymmetricKey benchmarkKey()
{
    SymmetricKey key{};
    // Byte i is i * 7 + 1 (1, 8, 15 and so on), the same on each call, so the file can be reopened
    // with the key it was made with.
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = std::uint8_t(i * 7 + 1);
    return key;
}

// A typical copied text of about `length` bytes: a few lines, from an ordinary application.
CapturedClip typicalText(int n, int length)
{
    QString text = QStringLiteral("Meeting notes %1: agree the release plan with the team.\n").arg(n);
    // The text overshoots and is then cut: for n = 0 and length 200 it grows 55, 108, 162, 216,
    // then drops to 200. It is all ASCII, so characters and UTF-8 bytes agree.
    while (text.size() < length)
        text += QStringLiteral("Follow up on item %1 and send the summary by Friday. ").arg(text.size());
    text.truncate(length);
    CapturedClip clip;
    clip.kind = ClipKind::text;
    clip.payload.items = {{{QStringLiteral("public.utf8-plain-text"), text.toUtf8()}}};
    clip.summary.title = text.section(u'\n', 0, 0);
    clip.summary.searchText = text;
    clip.summary.detail = QStringLiteral("%1 characters").arg(text.size());
    clip.summary.sourceBundleID = QStringLiteral("org.kde.kate");
    clip.summary.sourceAppName = QStringLiteral("Kate");
    clip.summary.hasPlainText = true;
    clip.preview.text = text;
    clip.identity = text.toUtf8();
    return clip;
}

// A history file of 10,000 typical 200-byte texts, made once per process.
class HistoryFile {
public:
    static HistoryFile& shared()
    {
        static HistoryFile file;
        return file;
    }
    QString path() const { return m_dir.filePath(HistoryStore::databaseFileName); }

private:
    HistoryFile()
    {
        // This store is local, so it is destroyed before shared() first returns and no benchmark
        // opens the file while it is being filled.
        HistoryStore store(path(), benchmarkKey(), ProductPolicy::defaultLimits);
        for (int i = 0; i < historySize; ++i)
            store.add(typicalText(i, 200));
    }
    QTemporaryDir m_dir;
};

std::size_t heapInUse()
{
    malloc_trim(0);
    const struct mallinfo2 info = mallinfo2();
    // Blocks that malloc maps directly are counted in hblkhd and not in uordblks, so large
    // allocations need the second term.
    return info.uordblks + info.hblkhd;
}

void BM_OpenAndLoad10000Items(benchmark::State& state)
{
    const QString path = HistoryFile::shared().path();
    for (auto _ : state) {
        HistoryStore store(path, benchmarkKey(), ProductPolicy::defaultLimits);
        benchmark::DoNotOptimize(store.items().size());
        if (store.items().size() != historySize)
            state.SkipWithError("the history did not load whole");
    }
}
BENCHMARK(BM_OpenAndLoad10000Items)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_MemoryOf10000LoadedItems(benchmark::State& state)
{
    const QString path = HistoryFile::shared().path();
    double bytes = 0;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        // The store is freed at the end of each iteration, so the next starting figure excludes
        // it; the counters report the last iteration's difference.
        auto store = std::make_unique<HistoryStore>(path, benchmarkKey(), ProductPolicy::defaultLimits);
        const std::size_t after = heapInUse();
        bytes = double(after) - double(before);
        benchmark::DoNotOptimize(store->items().size());
    }
    state.counters["heapMiB"] = bytes / (1024.0 * 1024.0);
    state.counters["bytesPerItem"] = bytes / historySize;
}
BENCHMARK(BM_MemoryOf10000LoadedItems)->Unit(benchmark::kMillisecond)->Iterations(3);

// Adds a 1 KiB text into a history at its 10,000-item limit: an insert and the eviction of one item.
void BM_AddIntoAFullHistory(benchmark::State& state)
{
    QTemporaryDir dir;
    HistoryStore store(dir.filePath(HistoryStore::databaseFileName), benchmarkKey(), ProductPolicy::defaultLimits);
    for (int i = 0; i < historySize; ++i)
        store.add(typicalText(i, 200));
    // The fill used numbers 0 to 9,999 and the loop starts at 10,001, so no added text repeats an
    // earlier one.
    int n = historySize;
    for (auto _ : state) {
        state.PauseTiming();
        const CapturedClip clip = typicalText(++n, 1024);
        state.ResumeTiming();
        store.add(clip);
    }
    if (store.items().size() != historySize)
        state.SkipWithError("the history is not at its limit");
}
BENCHMARK(BM_AddIntoAFullHistory)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();

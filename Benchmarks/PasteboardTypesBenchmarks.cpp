// Describing a selection's TARGETS list: as many targets as the 64 KiB read of the list admits (16,384),
// with short names and with the long, alike names of a hostile owner. The cost must grow with the
// length of the list, not with its square.
#include "X11PasteboardTypes.h"

#include <benchmark/benchmark.h>

namespace {

QList<QByteArray> targetNames(int count, int nameLength)
{
    QList<QByteArray> names{"TARGETS", "TIMESTAMP", "UTF8_STRING", "text/html", "image/png"};
    const QByteArray prefix(qMax(0, nameLength - 8), 'x');
    while (names.size() < count)
        names.append(prefix + QByteArray::number(names.size()).rightJustified(8, '0'));
    return names;
}

void describe(benchmark::State& state, int nameLength)
{
    const QList<QByteArray> names = targetNames(int(state.range(0)), nameLength);
    for (auto _ : state) {
        const auto offer = platform::X11PasteboardTypes::describeTargets(names);
        if (offer.types.size() != names.size() - 2) {
            state.SkipWithError("a marker went missing");
            break;
        }
    }
    state.SetComplexityN(state.range(0));
}

void BM_DescribeTargets(benchmark::State& state) { describe(state, 16); }
BENCHMARK(BM_DescribeTargets)->RangeMultiplier(4)->Range(1024, 16384)->Unit(benchmark::kMillisecond)->Complexity();

// Names of 256 bytes that differ only in their last characters.
void BM_DescribeLongAlikeTargets(benchmark::State& state) { describe(state, 256); }
BENCHMARK(BM_DescribeLongAlikeTargets)
    ->RangeMultiplier(4)
    ->Range(1024, 16384)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

} // namespace

BENCHMARK_MAIN();

// Search over the largest history (10,000 items of typical ~200-byte texts). Goal: a two-word query in
// at most 1 ms per call.
#include "Models.h"
#include "SearchService.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>
#include <QStringList>

namespace {

// Plausible clipboard texts: sentences of common words with some accents, numbers and links.
QList<ClipItem> makeHistory(int count)
{
    // Some words carry accents or capitals and one is a link, so the texts hold more than plain
    // lower-case ASCII.
    static const QStringList words = {
        "the", "meeting", "notes", "project", "deadline", "invoice", "café", "résumé", "update", "release",
        "customer", "report", "budget", "design", "review", "server", "config", "password", "address", "phone",
        "monday", "friday", "tomorrow", "please", "send", "check", "draft", "final", "version", "numbers",
        "https://example.com/path", "Zürich", "naïve", "export", "import", "table", "column", "value", "error",
        "warning", "build", "test", "branch", "commit", "merge", "ticket", "issue", "schedule", "agenda", "lunch"};
    const QStringList apps = {"Mail", "Notes", "Safari", "Terminal", "Xcode", "Slack", "Pages", "Finder"};
    // A draw from six equal slots picks a kind. Text fills three of them, so about half the items
    // are text, and links, images and files get about a sixth each.
    const ClipKind kinds[] = {ClipKind::text, ClipKind::text, ClipKind::text, ClipKind::link, ClipKind::image,
                              ClipKind::files};
    // The fixed seed gives the same texts, kinds and app names on every run, which keeps match
    // counts comparable. The ids and dates still differ between runs.
    QRandomGenerator random(42);
    QList<ClipItem> items;
    items.reserve(count);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int index = 0; index < count; ++index) {
        QString text;
        // Whole words are added until the text reaches 200 characters, so it ends at 200 or
        // slightly above, never below.
        while (text.size() < 200) {
            if (!text.isEmpty())
                text += QLatin1Char(' ');
            text += words[random.bounded(int(words.size()))];
            // About one word in ten gets a number glued to it without a space, as in "budget4711",
            // so a query word can also be just the start of a longer word.
            if (random.bounded(10) == 0)
                text += QString::number(random.bounded(10'000));
        }
        const QString title = text.left(60);
        // Each item is one second older than the one before it, so the list runs from newest to
        // oldest.
        items.append(ClipItem(QUuid::createUuid(), kinds[random.bounded(6)], now.addSecs(-index), now.addSecs(-index),
                              random.bounded(20) == 0, 600,
                              ClipSummary{.title = title, .searchText = text,
                                          .sourceAppName = apps[random.bounded(int(apps.size()))],
                                          .hasPlainText = true},
                              {}));
    }
    return items;
}

void runQuery(benchmark::State& state, const QString& query)
{
    // The history is built before the loop, so generating it is not part of the measured time.
    const QList<ClipItem> items = makeHistory(int(state.range(0)));
    qsizetype matches = 0;
    for (auto _ : state) {
        const QList<ClipItem> results = SearchService::results(items, query, SearchScope::all());
        matches = results.size();
        benchmark::DoNotOptimize(results.constData());
    }
    // The count of the last search is reported beside the time; a faster run that finds a
    // different number of items shows up here.
    state.counters["matches"] = double(matches);
}

void BM_SearchTwoWords(benchmark::State& state) { runQuery(state, QStringLiteral("meeting budget")); }
// The generator writes these words as "café" and "résumé", so the query differs from the texts in
// letter case.
void BM_SearchTwoWordsAccented(benchmark::State& state) { runQuery(state, QStringLiteral("Café RÉSUMÉ")); }
// Neither word is in the generator's lists, so no generated text or app name contains one.
void BM_SearchNoMatch(benchmark::State& state) { runQuery(state, QStringLiteral("quarterly xylophone")); }
void BM_SearchBlankQuery(benchmark::State& state) { runQuery(state, QString()); }

void BM_FoldSearchKey(benchmark::State& state)
{
    const QString text = QStringLiteral("Meeting notes for the café in Zürich: résumé, budget and a naïve agenda "
                                        "for Monday. Please send the final version before Friday, 2024.");
    for (auto _ : state)
        benchmark::DoNotOptimize(SearchService::fold(text));
}

} // namespace

// Running each query over 10,000 and 1,000 items shows how its cost grows with the history.
BENCHMARK(BM_SearchTwoWords)->Arg(10'000)->Arg(1'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchTwoWordsAccented)->Arg(10'000)->Arg(1'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchNoMatch)->Arg(10'000)->Arg(1'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchBlankQuery)->Arg(10'000)->Arg(1'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FoldSearchKey)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

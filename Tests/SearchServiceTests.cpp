// Search: the folding shared by keys and queries, tokenising at white space, scopes, and input order.
#include "Models.h"
#include "SearchService.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <algorithm>
#include <iterator>

namespace {

ClipItem item(const char* title, ClipKind kind = ClipKind::text, bool pinned = false, QSet<QUuid> collections = {},
              std::optional<QString> appName = std::nullopt, const char* searchText = "")
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    return ClipItem(QUuid::createUuid(), kind, now, now, pinned, 100,
                    ClipSummary{.title = QString::fromUtf8(title), .searchText = QString::fromUtf8(searchText),
                                .sourceAppName = std::move(appName)},
                    std::move(collections));
}

QStringList titles(const QList<ClipItem>& items)
{
    QStringList list;
    for (const ClipItem& entry : items)
        list.append(entry.summary.title);
    return list;
}

QStringList search(const QList<ClipItem>& items, const char* query, const SearchScope& scope = SearchScope::all())
{
    return titles(SearchService::results(items, QString::fromUtf8(query), scope));
}

} // namespace

TEST(SearchFold, FoldsCaseDiacriticsAndWidth)
{
    const struct {
        const char* input;
        const char* folded;
    } cases[] = {
        {"Hello World", "hello world"},
        {"@AZ[`az{ 09", "@az[`az{ 09"},                                   // only the letters change
        {"Résumé", "resume"},
        {"R\u00e9sum\u00e9 vs Re\u0301sume\u0301", "resume vs resume"}, // composed and decomposed alike
        {"ÉTÉ À Ñ Ç Ø", "ete a n c ø"},                                   // ø has no decomposition
        {"Straße STRASSE", "strasse strasse"},                            // full case folding
        {"İstanbul ıi", "istanbul ıi"},                                    // dotted capital I: its dot is a mark
        {"ǰ ŉ ﬃ ᾳ ẞ", "j ʼn ffi αι ss"},                                 // full case folding
        {"ΣΊΣΥΦΟΣ σίσυφος", "σισυφοσ σισυφοσ"},                           // final sigma folds with sigma
        {"ＡＢＣ１２３！", "abc123!"},                                     // full-width forms
        {"ｶﾀｶﾅ ｶﾞ", "カタカナ カ"},                                        // half-width forms; voiced mark dropped
        {"한국어", "한국어"},                                               // Hangul stays composed
        {"ﬁle", "file"},                                                  // the ligature's case folding
        {"x² ①", "x² ①"},                                                 // not width forms: kept
        {"Ångström Å", "angstrom a"},                                     // the Angstrom sign is the letter Å
        {"👍🏽 🇩🇪", "👍🏽 🇩🇪"},
        {"", ""},
    };
    // A lone surrogate becomes the replacement character (it stays one in the key's UTF-8 form).
    const QChar lone[] = {QChar(u'A'), QChar(0xD800), QChar(u'B'), QChar(0xDC00)};
    const QChar replaced[] = {QChar(u'a'), QChar(0xFFFD), QChar(u'b'), QChar(0xFFFD)};
    EXPECT_EQ(SearchService::fold(QString(lone, 4)), QString(replaced, 4));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(SearchService::fold(QString::fromUtf8(c.input)), QString::fromUtf8(c.folded));
        // Folding twice changes nothing more.
        EXPECT_EQ(SearchService::fold(SearchService::fold(QString::fromUtf8(c.input))), QString::fromUtf8(c.folded));
    }
}

// Keys are held as the fold's UTF-8, which plain ASCII text reaches by a shorter way.
TEST(SearchFold, Utf8FormIsTheFoldInUtf8)
{
    QRandomGenerator random(1712);
    const char16_t awkward[] = {0x7F, 0xC9, 0xDF, 0x130, 0x301, 0xFF21, 0xFB03, 0xD83D, 0xDE00, 0x3A3};
    for (int round = 0; round < 3000; ++round) {
        QString text;
        const qsizetype length = random.bounded(30);
        const bool plain = round % 2 == 0;
        for (qsizetype index = 0; index < length; ++index) {
            if (!plain && random.bounded(5) == 0)
                text += QChar(awkward[random.bounded(int(std::size(awkward)))]);
            else
                text += QChar(char16_t(random.bounded(0x80))); // any ASCII unit, controls included
        }
        SCOPED_TRACE(text.toUtf8().toHex().toStdString());
        const QByteArray utf8 = SearchService::foldToUtf8(text);
        EXPECT_EQ(utf8, SearchService::fold(text).toUtf8());
        EXPECT_EQ(utf8.capacity(), utf8.size());

        // The text cut into up to four lines (some of them empty), folded as lines.
        qsizetype cuts[3] = {random.bounded(length + 1), random.bounded(length + 1), random.bounded(length + 1)};
        std::sort(std::begin(cuts), std::end(cuts));
        const QStringView view(text);
        const QStringView lines[] = {view.first(cuts[0]), view.sliced(cuts[0], cuts[1] - cuts[0]),
                                     view.sliced(cuts[1], cuts[2] - cuts[1]), view.sliced(cuts[2])};
        const int count = 1 + int(random.bounded(4));
        QStringList joined;
        for (int line = 0; line < count; ++line)
            joined.append(lines[line].toString());
        const auto folded = [&]() -> QByteArray {
            switch (count) {
            case 1:
                return SearchService::foldLinesToUtf8({lines[0]});
            case 2:
                return SearchService::foldLinesToUtf8({lines[0], lines[1]});
            case 3:
                return SearchService::foldLinesToUtf8({lines[0], lines[1], lines[2]});
            default:
                return SearchService::foldLinesToUtf8({lines[0], lines[1], lines[2], lines[3]});
            }
        };
        EXPECT_EQ(folded(), SearchService::fold(joined.join(u'\n')).toUtf8()) << count;
    }
}

TEST(SearchResults, MatchingTable)
{
    const QList<ClipItem> items = {
        item("Meeting notes for Monday", ClipKind::text, false, {}, QStringLiteral("Notes")),
        item("https://example.com/café", ClipKind::link),
        item("1920 × 1080", ClipKind::image, false, {}, QStringLiteral("Preview")),
        item("Résumé draft", ClipKind::text, false, {}, std::nullopt, "The full text of the CV"),
        item("ＦＵＬＬ width title", ClipKind::text),
        item("report.pdf and 2 more", ClipKind::files, false, {}, QStringLiteral("Files")),
    };
    const struct {
        const char* query;
        QStringList expected;
    } cases[] = {
        {"", titles(items)},
        {" \t\n ", titles(items)},
        {"meeting", {"Meeting notes for Monday"}},
        {"MONDAY meeting", {"Meeting notes for Monday"}},      // tokens in any order, any case
        {"notes\tmonday", {"Meeting notes for Monday"}},       // a tab splits
        {"notes\nmonday", {"Meeting notes for Monday"}},       // a line break splits
        {"notes\u3000monday", {"Meeting notes for Monday"}},   // an ideographic space splits
        {"resume", {"Résumé draft"}},                          // accents in the item
        {"RÉSUMÉ", {"Résumé draft"}},                          // accents and case in the query
        {"re\u0301sume\u0301", {"Résumé draft"}},              // a decomposed query
        {"cv", {"Résumé draft"}},                              // the search text
        {"full", {"Résumé draft", "ＦＵＬＬ width title"}},    // "full text"; full-width in the item
        {"ｗｉｄｔｈ", {"ＦＵＬＬ width title"}},               // full-width in the query
        {"CAFE", {"https://example.com/café"}},
        {"image", {"1920 × 1080"}},                            // the kind label
        {"link", {"https://example.com/café"}},
        {"file", {"report.pdf and 2 more"}},                    // the singular label of files
        {"preview", {"1920 × 1080"}},                          // the source application's name
        {"meeting cafe", {}},                                  // every token must match
        {"monday\nnotes", {"Meeting notes for Monday"}},
        {"day\nnotes", {"Meeting notes for Monday"}},          // substrings, not words
        {"mondaynotes", {}},
        {"text\nmeeting", {"Meeting notes for Monday"}},
        {"notes\ntext", {"Meeting notes for Monday"}},
        {"monday notes text", {"Meeting notes for Monday"}},
        {"ytext", {}},                                          // never across two parts of the key
        {"notes\nnotes", {"Meeting notes for Monday"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(search(items, c.query), c.expected);
    }
}

TEST(SearchResults, ScopesAndInputOrder)
{
    const QUuid work = QUuid::createUuid();
    const QUuid home = QUuid::createUuid();
    const QList<ClipItem> items = {
        item("alpha one", ClipKind::text, true, {work}),
        item("beta one", ClipKind::text, false, {work, home}),
        item("alpha two", ClipKind::text, false, {home}),
        item("beta two", ClipKind::text, true, {}),
        item("alpha three", ClipKind::text, true, {home}),
    };
    const struct {
        const char* query;
        SearchScope scope;
        QStringList expected;
    } cases[] = {
        {"", SearchScope::all(), {"alpha one", "beta one", "alpha two", "beta two", "alpha three"}},
        {"", SearchScope::pinned(), {"alpha one", "beta two", "alpha three"}},
        {"alpha", SearchScope::pinned(), {"alpha one", "alpha three"}},
        {"", SearchScope::collection(work), {"alpha one", "beta one"}},
        {"one", SearchScope::collection(home), {"beta one"}},
        {"alpha", SearchScope::collection(home), {"alpha two", "alpha three"}},
        {"", SearchScope::collection(QUuid::createUuid()), {}},
        {"alpha", SearchScope::collection(QUuid()), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(search(items, c.query, c.scope), c.expected);
    }
    // A blank query over everything returns the input unchanged, entries and order.
    EXPECT_EQ(SearchService::results(items, u"  ", SearchScope::all()), items);
    EXPECT_TRUE(SearchService::results({}, u"alpha", SearchScope::all()).isEmpty());
}

// Every piece of an item's text without white space, cut at any character, finds the item: the matching
// never misses an occurrence, wherever in the key it lies.
TEST(SearchResults, EveryPieceOfTheTextFindsTheItem)
{
    const char* texts[] = {
        "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ!",
        "Ünïcödé→Zürich·naïve—日本語テキスト🇩🇪👍🏽ＦＵＬＬ",
        "x",
        "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab",
    };
    for (const char* text : texts) {
        const QList<ClipItem> items = {item("other"), item(text), item("more")};
        const QString folded = SearchService::fold(QString::fromUtf8(text));
        for (qsizetype start = 0; start < folded.size(); ++start) {
            if (folded[start].isLowSurrogate())
                continue;
            for (qsizetype end = start + 1; end <= folded.size(); ++end) {
                if (end < folded.size() && folded[end].isLowSurrogate())
                    continue;
                const QString query = folded.mid(start, end - start);
                EXPECT_TRUE(titles(SearchService::results(items, query, SearchScope::all()))
                                .contains(QString::fromUtf8(text)))
                    << query.toStdString();
            }
        }
    }
    // A piece one character longer than the text, or shifted past its end, does not.
    const QList<ClipItem> items = {item("abcdefghijklmnopqrstuvwxyz")};
    EXPECT_TRUE(SearchService::results(items, u"abcdefghijklmnopqrstuvwxyzz", SearchScope::all()).isEmpty());
    EXPECT_TRUE(SearchService::results(items, u"yza", SearchScope::all()).isEmpty());
}

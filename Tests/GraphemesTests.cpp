// Counting and cutting text in user-perceived characters.
#include "Graphemes.h"

#include <gtest/gtest.h>

#include <QList>
#include <QRandomGenerator>
#include <QTextBoundaryFinder>

#include <iterator>

TEST(Graphemes, CountAndPrefix)
{
    const struct {
        const char* text;
        qsizetype count;
        qsizetype n;
        const char* prefix;
    } cases[] = {
        {"", 0, 3, ""},
        {"hello", 5, 3, "hel"},
        {"hello", 5, 10, "hello"},
        {"hello", 5, 0, ""},
        {"hello", 5, -1, ""},
        {"e\u0301te\u0301", 3, 2, "e\u0301t"},                 // base letters with combining accents
        {"\r\nab", 3, 1, "\r\n"},                               // CR LF is one character
        {"a\tb\n", 4, 2, "a\t"},
        {"👍🏽👍", 2, 1, "👍🏽"},                                   // emoji with a skin tone
        {"🇩🇪🇫🇷", 2, 1, "🇩🇪"},                                   // flags are pairs of regional indicators
        {"👨‍👩‍👧x", 2, 1, "👨‍👩‍👧"},                                   // a joined family
        {"한국어", 3, 2, "한국"},
        {"\u1100\u1161\u11a8z", 2, 1, "\u1100\u1161\u11a8"},    // Hangul written as jamo
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(Graphemes::count(text), c.count);
        EXPECT_EQ(Graphemes::prefix(text, c.n), QString::fromUtf8(c.prefix));
    }
}

// A prefix of a long text is cut at the same place as the whole text's boundaries put it, also where a
// cluster runs far past the first look at the text.
TEST(Graphemes, PrefixOfLongTexts)
{
    const QString marks(500, QChar(0x0301));
    const QString longCluster = QStringLiteral("a") + marks;
    const struct {
        QString text;
        qsizetype n;
        QString expected;
    } cases[] = {
        {QString(100'000, QChar(u'x')), 3, QStringLiteral("xxx")},
        {QStringLiteral("abc") + longCluster + QStringLiteral("z"), 4, QStringLiteral("abc") + longCluster},
        {QStringLiteral("abc") + longCluster + QStringLiteral("z"), 5, QStringLiteral("abc") + longCluster + "z"},
        {QString(70, QChar(u'y')) + marks, 70, QString(70, QChar(u'y')) + marks},   // the last y takes the marks
        {QString(70, QChar(u'y')) + marks, 69, QString(69, QChar(u'y'))},
        {QString(200, QChar(u'k')) + QStringLiteral("\r\n"), 201, QString(200, QChar(u'k')) + QStringLiteral("\r\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(Graphemes::prefix(c.text, c.n), c.expected);
        EXPECT_EQ(Graphemes::count(Graphemes::prefix(c.text, c.n)), std::min(c.n, Graphemes::count(c.text)));
    }
    // Regional indicators pair from the start: the window must not shift the pairing.
    QString flags;
    for (int index = 0; index < 300; ++index)
        flags += QStringLiteral("🇩🇪");
    EXPECT_EQ(Graphemes::prefix(flags, 150), flags.left(600));
    EXPECT_EQ(Graphemes::count(flags), 300);
}

// ASCII text with line breaks, tabs and other controls is counted without the boundary finder; the result
// is the finder's, prefixes included.
TEST(Graphemes, AsciiWithControlsCountsAsTheBoundaryFinderDoes)
{
    const auto finderEnds = [](const QString& text) {
        QList<qsizetype> ends;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        for (qsizetype position = finder.toNextBoundary(); position > 0; position = finder.toNextBoundary())
            ends.append(position);
        return ends;
    };
    const char16_t awkward[] = {u'\r', u'\n', u'\t', 0x00, 0x0B, 0x1F, 0x7F, u' '};
    QRandomGenerator random(2026);
    for (int round = 0; round < 2000; ++round) {
        QString text;
        const qsizetype length = random.bounded(round % 10 == 0 ? 300 : 20);
        for (qsizetype index = 0; index < length; ++index) {
            text += random.bounded(3) == 0 ? QChar(awkward[random.bounded(int(std::size(awkward)))])
                                           : QChar(char16_t(random.bounded(0x80)));
        }
        SCOPED_TRACE(text.toUtf8().toHex().toStdString());
        const QList<qsizetype> ends = finderEnds(text);
        ASSERT_EQ(Graphemes::count(text), ends.size());
        for (qsizetype n = 1; n <= ends.size(); n += 1 + n / 8)
            ASSERT_EQ(Graphemes::prefix(text, n), text.left(ends[n - 1])) << n;
        // A combining mark after the ASCII part attaches to its last character (not to a control).
        const QString marked = text + QChar(0x301);
        EXPECT_EQ(Graphemes::count(marked), finderEnds(marked).size());
        if (!ends.isEmpty()) {
            EXPECT_EQ(Graphemes::prefix(marked, ends.size()), marked.left(finderEnds(marked)[ends.size() - 1]));
        }
    }
}

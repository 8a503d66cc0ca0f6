// Counting and cutting text in user-perceived characters.
#include "Graphemes.h"

#include <gtest/gtest.h>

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

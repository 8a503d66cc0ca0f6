// The plain text of a payload: the order of the sources, which of them count, the size limits, and the
// plain-text payload written for "paste as plain text".
#include "PasteboardType.h"
#include "PlainText.h"
#include "TextDecoding.h"
#include "TextTestSupport.h"

#include <gtest/gtest.h>

namespace {

using Item = ClipPayload::Item;

// The nested braces at the call sites read from outside in: the list of maps, one map, then its
// type and bytes pairs. So `{{{a, x}, {b, y}}}` is one map with two types, while `{{{a, x}}, {{b,
// y}}}` is two maps with one type each, and several cases below turn on that difference.
ClipPayload payloadOf(QList<Item> items)
{
    return ClipPayload{std::move(items)};
}

// The fixed parts must fit in `length`. For "rich" they take 7 + 4 + 8 + 2 = 21 bytes, so the
// filler is `length - 21` bytes of 'x'.
QByteArray rtfOfLength(qsizetype length, const QByteArray& text)
{
    // A document whose text is `text`, padded with an ignorable destination to exactly `length` bytes.
    QByteArray rtf = "{\\rtf1 " + text + "{\\*\\pad ";
    // Kept apart because its size has to be known before the filler is measured; the two braces
    // close the padding group and the document.
    const QByteArray end = "}}";
    rtf += QByteArray(length - rtf.size() - end.size(), 'x');
    rtf += end;
    return rtf;
}

} // namespace

TEST(PlainText, SourceOrder)
{
    const QByteArray rtf = "{\\rtf1 from rtf}";
    const QByteArray html = "<p>from <b>html</b></p>";
    struct Case {
        const char* name;
        ClipPayload payload;
        std::optional<QString> expected;
    };
    // An expected empty string and `std::nullopt` are different answers: the first means a source
    // was found and holds no text, the second that no source could be read. A source that fails to
    // decode hands over to the next kind, but not to the same kind in a later map, which is why a
    // bad text in the first map hides "second" in the next one.
    const QList<Case> cases{
        {"text wins over HTML", payloadOf({{{PasteboardType::html, html}, {PasteboardType::text, "utf8"}}}), "utf8"},
        {"RTF wins over HTML", payloadOf({{{PasteboardType::html, html}, {PasteboardType::rtf, rtf}}}), "from rtf"},
        {"HTML wins over a URL",
         payloadOf({{{PasteboardType::url, "https://example.com"}, {PasteboardType::html, html}}}), "from html"},
        {"URL last", payloadOf({{{PasteboardType::url, "https://example.com/a?b"}}}), "https://example.com/a?b"},
        {"invalid UTF-8 text passes to RTF",
         payloadOf({{{PasteboardType::text, "bad \xFF"}, {PasteboardType::rtf, rtf}}}), "from rtf"},
        {"empty text is a text", payloadOf({{{PasteboardType::text, ""}, {PasteboardType::rtf, rtf}}}), ""},
        {"RTF that does not read passes to HTML",
         payloadOf({{{PasteboardType::rtf, "not rtf"}, {PasteboardType::html, html}}}), "from html"},
        {"HTML that strips to nothing is an empty text",
         payloadOf({{{PasteboardType::html, "<script>x</script>"}, {PasteboardType::url, "https://a.example"}}}), ""},
        {"invalid UTF-8 URL", payloadOf({{{PasteboardType::url, "https://\xC0\xAF"}}}), std::nullopt},
        {"only the first representation of a type counts",
         payloadOf({{{PasteboardType::text, "\xFF"}}, {{PasteboardType::text, "second"}}}), std::nullopt},
        {"a later map's type is found", payloadOf({{{PasteboardType::png, "png"}}, {{PasteboardType::text, "t"}}}), "t"},
        {"images only", payloadOf({{{PasteboardType::png, "\x89PNG"}}}), std::nullopt},
        {"no maps", payloadOf({}), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlainText::string(c.payload), c.expected) << c.name;
}

TEST(PlainText, FileURLs)
{
    struct Case {
        const char* name;
        ClipPayload payload;
        std::optional<QString> expected;
    };
    const QList<Case> cases{
        {"two files, text present too",
         payloadOf({{{PasteboardType::fileURL, "file:///tmp/a.txt"}, {PasteboardType::text, "a.txt"}},
                    {{PasteboardType::fileURL, "file:///home/me/My%20Notes.md"}}}),
         "/tmp/a.txt\n/home/me/My Notes.md"},
        {"a folder loses its trailing slash", payloadOf({{{PasteboardType::fileURL, "file:///tmp/folder/"}}}),
         "/tmp/folder"},
        {"the root stays", payloadOf({{{PasteboardType::fileURL, "file:///"}}}), "/"},
        {"a host does not become part of the path", payloadOf({{{PasteboardType::fileURL, "file://localhost/etc/hosts"}}}),
         "/etc/hosts"},
        {"non-ASCII paths", payloadOf({{{PasteboardType::fileURL, "file:///tmp/caf%C3%A9"}}}), QString::fromUtf8("/tmp/caf\u00E9")},
        {"a web address is not a file",
         payloadOf({{{PasteboardType::fileURL, "https://example.com/a"}, {PasteboardType::text, "text"}}}), "text"},
        {"a bare path is not a file URL", payloadOf({{{PasteboardType::fileURL, "/tmp/a"}, {PasteboardType::text, "t"}}}), "t"},
        {"invalid UTF-8 is passed over",
         payloadOf({{{PasteboardType::fileURL, "file:///\xFF"}}, {{PasteboardType::fileURL, "file:///ok"}}}), "/ok"},
        {"only file URLs among several count",
         payloadOf({{{PasteboardType::fileURL, "file:///one"}}, {{PasteboardType::fileURL, "mailto:x@example.com"}},
                    {{PasteboardType::fileURL, "FILE:///two"}}}),
         "/one\n/two"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlainText::string(c.payload), c.expected) << c.name;
}

TEST(PlainText, RTFSizeLimit)
{
    const QByteArray html = "<p>html</p>";
    const QByteArray atLimit = rtfOfLength(PlainText::rtfByteLimit, "rich");
    // 5 × 1024 × 1024 bytes. This checks both the constant and the padding helper, since the next
    // expectation means nothing unless the document sits exactly on the limit, which still counts
    // as allowed.
    ASSERT_EQ(atLimit.size(), 5'242'880);
    EXPECT_EQ(PlainText::string(payloadOf({{{PasteboardType::rtf, atLimit}, {PasteboardType::html, html}}})), "rich");
    // One byte more and the RTF is passed over whole, not cut: the HTML answers instead, and
    // without HTML there is no plain text at all.
    const QByteArray overLimit = rtfOfLength(PlainText::rtfByteLimit + 1, "rich");
    EXPECT_EQ(PlainText::string(payloadOf({{{PasteboardType::rtf, overLimit}, {PasteboardType::html, html}}})), "html");
    EXPECT_EQ(PlainText::string(payloadOf({{{PasteboardType::rtf, overLimit}}})), std::nullopt);
}

TEST(PlainText, HTMLIsReadInItsFirstTwoMebibytes)
{
    // The text ends inside a two-byte character at the limit: the whole prefix is then ISO Latin 1.
    QByteArray html(PlainText::htmlByteLimit - 1, ' ');
    // The byte C3 lands at index limit - 1, the last one read, and A9 falls outside. A lone C3 is
    // not valid UTF-8, so the fallback turns it into U+00C3. The spaces before it are white space
    // to HTML and leave no trace in the result.
    html += "\xC3\xA9 tail";
    const std::optional<QString> text = PlainText::string(payloadOf({{{PasteboardType::html, html}}}));
    EXPECT_EQ(text, QString(QChar(0xC3)));
    // One space fewer lets C3 A9 fill the last two bytes read, so the prefix is valid UTF-8 and
    // gives U+00E9. " tail" is beyond the limit in both halves, which shows that long HTML is cut
    // where long RTF is refused.
    QByteArray fits(PlainText::htmlByteLimit - 2, ' ');
    fits += "\xC3\xA9 tail";
    EXPECT_EQ(PlainText::string(payloadOf({{{PasteboardType::html, fits}}})), QString(QChar(0xE9)));
}

TEST(PlainText, PlainPayload)
{
    // The second map's RTF comes before the first map's HTML.
    const ClipPayload rich = payloadOf({{{PasteboardType::html, "<p>html</p>"}, {PasteboardType::png, "x"}},
                                        {{PasteboardType::rtf, "{\\rtf1 caf\\'e9}"}}});
    // The result holds one map with one type: the image and both rich forms are gone, and the RTF
    // escape for byte E9 has become the UTF-8 pair C3 A9.
    const std::optional<ClipPayload> plain = PlainText::payload(rich);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(*plain, payloadOf({{{PasteboardType::text, "caf\xC3\xA9"}}}));

    // An empty text still makes a payload, in contrast to the image at the end of this test, which
    // makes none.
    const std::optional<ClipPayload> empty = PlainText::payload(payloadOf({{{PasteboardType::text, ""}}}));
    ASSERT_TRUE(empty.has_value());
    ASSERT_EQ(empty->items.size(), 1);
    // The keys are compared first because `value()` also returns empty bytes for a type that is
    // absent.
    EXPECT_EQ(empty->items.first().keys(), QStringList{PasteboardType::text});
    EXPECT_TRUE(empty->items.first().value(PasteboardType::text).isEmpty());

    EXPECT_FALSE(PlainText::payload(payloadOf({{{PasteboardType::png, "x"}}})).has_value());
}

TEST(TextDecoding, StrictUTF8)
{
    struct Case {
        QByteArray bytes;
        bool valid;
    };
    // The invalid rows sit just past the edges of the valid ranges: E0 9F BF would be U+07FF in
    // three bytes, F0 8F BF BF would be U+FFFF in four, ED A0 80 would be U+D800 and F4 90 80 80
    // would be U+110000. The literal before "bom" is split because a hex escape takes in every hex
    // digit that follows, and 'b' is one.
    const QList<Case> cases{
        {"", true},
        {"plain ASCII", true},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", true}, // up to U+10FFFF
        {"\xEF\xBB\xBF" "bom", true},
        {"\x80", false},                // stray continuation byte
        {"\xC3", false},                // truncated
        {"\xE2\x82", false},
        {"\xF0\x9F\x98", false},
        {"\xC0\xAF", false},            // overlong
        {"\xC1\xBF", false},
        {"\xE0\x9F\xBF", false},
        {"\xF0\x8F\xBF\xBF", false},
        {"\xED\xA0\x80", false},        // encoded surrogate
        {"\xED\x9F\xBF", true},         // U+D7FF
        {"\xF4\x90\x80\x80", false},    // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\xFF", false},
        {"\xC3\x28", false},            // continuation byte missing
    };
    for (const Case& c : cases) {
        // The check and the decoder must agree on each input. Failures print the bytes in hex, as
        // many of them cannot be shown as text.
        EXPECT_EQ(TextDecoding::isValidUTF8(c.bytes), c.valid) << c.bytes.toHex().toStdString();
        EXPECT_EQ(TextDecoding::utf8(c.bytes).has_value(), c.valid) << c.bytes.toHex().toStdString();
    }
}

TEST(TextDecoding, ALeadingByteOrderMarkIsKept)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QList<uint> expected;
    };
    // A decoder that takes the mark for an encoding signature would drop the first U+FEFF. With
    // two marks such a decoder would return one, so that row tells "kept" apart from "one
    // removed".
    const QList<Case> cases{
        {"leading mark", "\xEF\xBB\xBF" "a", {0xFEFF, 'a'}},
        {"mark alone", "\xEF\xBB\xBF", {0xFEFF}},
        {"two marks", "\xEF\xBB\xBF\xEF\xBB\xBF" "a", {0xFEFF, 0xFEFF, 'a'}},
        {"mark inside the text", "a\xEF\xBB\xBF" "b", {'a', 0xFEFF, 'b'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QString> text = TextDecoding::utf8(c.bytes);
        ASSERT_TRUE(text.has_value());
        // Compared as code points because U+FEFF is invisible in a printed string.
        EXPECT_EQ(text->toUcs4(), c.expected);
        // The plain text of a payload keeps it too.
        const std::optional<QString> plain = PlainText::string(payloadOf({{{PasteboardType::text, c.bytes}}}));
        ASSERT_TRUE(plain.has_value());
        EXPECT_EQ(plain->toUcs4(), c.expected);
    }
}

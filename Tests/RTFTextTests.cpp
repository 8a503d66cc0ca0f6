// The RTF reader: documents of the shapes word processors and converters write, code pages, Unicode
// escapes with their fallbacks, tables, ignorable destinations, and malformed or hostile input.
#include "RTFText.h"
#include "TextTestSupport.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* name;
    // A plain literal ends at its first NUL, so a case that contains one has to give its length.
    QByteArray rtf;
    QString expected;
};

QString utf8(const char* text)
{
    return QString::fromUtf8(text);
}

// The reader returns an optional, and an absent one differs from an empty string, so a document
// wrongly refused fails even where no text is expected.
void expectTexts(const QList<Case>& cases)
{
    for (const Case& c : cases)
        EXPECT_EQ(RTFText::plainText(c.rtf), c.expected) << c.name;
}

} // namespace

TEST(RTFText, NotRTFIsAbsent)
{
    // The header must be complete and unbroken: a missing brace, a cut-off word, a space after the
    // brace or other text in front all give no value. Only white space may come before it, as the
    // last check shows.
    for (const QByteArray& data : {QByteArray(), QByteArray("hello"), QByteArray("{\\rt"), QByteArray("rtf1}"),
                                   QByteArray("<html>{\\rtf1 x}</html>"), QByteArray("{ \\rtf1 x}")})
        EXPECT_FALSE(RTFText::plainText(data).has_value()) << data.toStdString();
    EXPECT_EQ(RTFText::plainText(" \r\n{\\rtf1 x}"), "x");
}

TEST(RTFText, DocumentTable)
{
    const QList<Case> cases{
        {"plain", "{\\rtf1 Hello world}", "Hello world"},
        {"paragraphs and lines", "{\\rtf1 one\\par two\\line three\\par}", "one\ntwo\nthree\n"},
        {"backslash newline is a paragraph", "{\\rtf1 a\\\nb}", "a\nb"},
        {"raw line ends are not text", "{\\rtf1 a\r\nb\nc}", "abc"},
        {"tab", "{\\rtf1 a\\tab b}", "a\tb"},
        {"delimiter space is eaten, a second is text", "{\\rtf1 \\b  bold\\b0  x}", " bold x"},
        {"parameters end a word", "{\\rtf1 \\fs24x\\fs-2y}", "xy"},
        {"escaped symbols", "{\\rtf1 \\\\ \\{ \\}}", "\\ { }"},
        {"special characters",
         "{\\rtf1 \\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote\\~\\_\\-x}",
         utf8("\u2014\u2013\u2022\u2018\u2019\u201C\u201D\u00A0\u2011x")},
        {"groups keep text", "{\\rtf1 a{\\b b}{{c}}d}", "abcd"},
        {"font, colour and style tables",
         "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Helvetica;}{\\f1 Times;}}"
         "{\\colortbl;\\red255\\green0\\blue0;}{\\stylesheet{\\s0 Normal;}}"
         "{\\info{\\title T}{\\author A}}\\f0 Body}",
         "Body"},
        {"ignorable destinations",
         "{\\rtf1 a{\\*\\generator Writer;}b{\\*\\unknown{nested}text}c}", "abc"},
        {"pictures", "{\\rtf1 a{\\pict\\pngblip\\picw10 89504e470d0a1a0a}b{\\*\\shppict{\\pict 00ff}}c}", "abc"},
        {"headers and footers", "{\\rtf1 {\\header H}{\\footerr F}body}", "body"},
        {"field result, not instruction",
         "{\\rtf1 see {\\field{\\*\\fldinst{HYPERLINK \"https://example.com\"}}{\\fldrslt{\\ul the site}}}.}",
         "see the site."},
        {"list text", "{\\rtf1 {\\listtext\\tab \\u8226 ?\\tab}Item\\par}", utf8("\t\u2022\tItem\n")},
        {"text after the document is ignored", "{\\rtf1 a}b{c}", "a"},
    };
    expectTexts(cases);
}

TEST(RTFText, CodePages)
{
    // A font's \cpg is preferred to its \fcharset, and either to the document's \ansicpg. In the
    // font case the byte E9 is é in f0, which names no character set, й inside the f1 group, and é
    // again once that group closes. The Shift-JIS bytes 82 and A0 come from two escapes but must
    // be decoded together to give one character. \deff1 comes before the font table, so its font
    // can only be looked up later. A bad hex escape loses just the backslash and quote: the "zz"
    // and the "4" stay as text.
    const QList<Case> cases{
        {"Windows-1252 by default", "{\\rtf1 caf\\'e9 \\'80 \\'93q\\'94}", utf8("caf\u00E9 \u20AC \u201Cq\u201D")},
        {"raw bytes are in the code page too", "{\\rtf1\\ansi caf\xE9}", utf8("caf\u00E9")},
        {"ansicpg 1251", "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2}", utf8("\u041F\u0440\u0438\u0432\u0435\u0442")},
        {"ansicpg 1253", "{\\rtf1\\ansi\\ansicpg1253 \\'e1\\'e2\\'e3}", utf8("\u03B1\u03B2\u03B3")},
        {"ansicpg 1250", "{\\rtf1\\ansi\\ansicpg1250 \\'9a\\'e8}", utf8("\u0161\u010D")},
        {"ansicpg 1255", "{\\rtf1\\ansi\\ansicpg1255 \\'f9\\'ec\\'e5\\'ed}", utf8("\u05E9\u05DC\u05D5\u05DD")},
        {"Shift-JIS pairs", "{\\rtf1\\ansi\\ansicpg932 \\'82\\'a0\\'82\\'a2}", utf8("\u3042\u3044")},
        {"mac", "{\\rtf1\\mac \\'8e}", utf8("\u00E9")},
        {"unknown code page falls back to 1252", "{\\rtf1\\ansicpg99999 \\'e9}", utf8("\u00E9")},
        {"font character set", "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset204 Arial Cyr;}}"
                                "\\f0\\'e9 {\\f1\\'e9}\\'e9}", utf8("\u00E9 \u0439\u00E9")},
        {"font code page wins", "{\\rtf1{\\fonttbl{\\f3\\fcharset0\\cpg1253 G;}}\\f3\\'e1}", utf8("\u03B1")},
        {"default font", "{\\rtf1\\deff1{\\fonttbl{\\f1\\fcharset161 G;}}\\'e1}", utf8("\u03B1")},
        {"bad hex escapes are dropped", "{\\rtf1 a\\'zzb\\'4}", "azzb4"},
    };
    expectTexts(cases);
}

TEST(RTFText, UnicodeEscapes)
{
    const QList<Case> cases{
        {"fallback of one", "{\\rtf1 \\u8364?5}", utf8("\u20AC5")},
        {"fallback as hex escape", "{\\rtf1 \\u8364\\'80x}", utf8("\u20ACx")},
        {"uc2 skips two", "{\\rtf1\\uc2 \\u12354\\'82\\'a0x}", utf8("\u3042x")},
        {"uc0 skips none", "{\\rtf1\\uc0 \\u233 e}", utf8("\u00E9e")},
        {"negative values", "{\\rtf1 \\u-4064?}", utf8("\uF020")},
        {"surrogate pair", "{\\rtf1 \\u-10179?\\u-8704?}", utf8("\U0001F600")},
        {"lone surrogate is replaced", "{\\rtf1 \\u-10179?x}", utf8("\uFFFDx")},
        {"uc is scoped to its group", "{\\rtf1 {\\uc2 \\u233 ab}\\u233 ab}", utf8("\u00E9\u00E9b")},
        {"a brace ends the fallback", "{\\rtf1\\uc3 \\u233 {}a}", utf8("\u00E9a")},
        {"fallback ends inside group", "{\\rtf1\\uc3 {\\u233 a}bc}", utf8("\u00E9bc")},
        {"control word counts as one fallback character", "{\\rtf1 \\u233\\bullet x}", utf8("\u00E9x")},
        {"unicode alternative", "{\\rtf1 {\\upr{ansi text}{\\*\\ud{\\u233 unicode}}}}", utf8("\u00E9nicode")},
    };
    expectTexts(cases);
}

TEST(RTFText, Tables)
{
    // A tab separates cells but none follows the last one, so a row of two cells holds one tab.
    // The empty second cell of the second row still counts, which gives "A2", a tab and the line
    // end.
    const QByteArray rtf = "{\\rtf1 Before\\par"
                           "\\trowd\\cellx1000\\cellx2000\\pard\\intbl A1\\cell B1\\cell\\row"
                           "\\trowd\\cellx1000\\cellx2000\\pard\\intbl A2\\cell \\cell\\row"
                           "\\pard After\\par}";
    EXPECT_EQ(RTFText::plainText(rtf), "Before\nA1\tB1\nA2\t\nAfter\n");
    // The nested forms of cell and row follow the same rule: the \nestcell before \nestrow leaves
    // no tab.
    EXPECT_EQ(RTFText::plainText("{\\rtf1 x\\cell y\\nestcell\\nestrow z}"), "x\ty\nz");
}

TEST(RTFText, BinaryDataIsSkipped)
{
    QByteArray rtf = "{\\rtf1 a{\\pict\\bin6 ";
    // The six bytes include braces, a backslash and a NUL. Read as RTF they would close the
    // picture group early, so they must be skipped by count. The explicit length keeps the NUL and
    // the byte after it.
    rtf += QByteArray("}{\\x\0\xFF", 6);
    rtf += "}b\\bin3 }}}c}";
    EXPECT_EQ(RTFText::plainText(rtf), "abc");
    // A length past the end stops at the end.
    EXPECT_EQ(RTFText::plainText("{\\rtf1 a\\bin99999999999 xyz"), "a");
    // A negative length skips nothing, so the "b" after the delimiter is kept.
    EXPECT_EQ(RTFText::plainText("{\\rtf1 a\\bin-5 b}"), "ab");
}

TEST(RTFText, WordProcessorDocument)
{
    const QByteArray rtf =
        "{\\rtf1\\adeflang1025\\ansi\\ansicpg1252\\uc1\\adeff31507\\deff0\\stshfdbch31505\\deflang1033"
        "{\\fonttbl{\\f0\\fbidi \\froman\\fcharset0\\fprq2{\\*\\panose 02020603050405020304}Times New Roman;}"
        "{\\f1\\fbidi \\fswiss\\fcharset0\\fprq2{\\*\\panose 020b0604020202020204}Arial;}}"
        "{\\colortbl;\\red0\\green0\\blue0;}"
        "{\\*\\defchp \\f31506\\fs22 }{\\stylesheet{\\ql \\li0\\ri0 \\snext0 Normal;}{\\*\\cs10 Default;}}"
        "{\\*\\rsidtbl \\rsid1}{\\*\\generator Microsoft Word 11.0;}"
        "{\\info{\\title Report}{\\author Someone}{\\creatim\\yr2024\\mo1\\dy2}}"
        "{\\*\\xmlnstbl {\\xmlns1 http://schemas.microsoft.com/office/word/2003/wordml}}"
        "\\paperw12240\\paperh15840\\margl1800\n"
        "\\pard\\plain \\ltrpar\\ql \\f0\\fs24\\insrsid1 Na\\'efve r\\'e9sum\\'e9 \\u8212\\'97 done.\\par\n"
        "{\\*\\bkmkstart mark}{\\*\\bkmkend mark}Second {\\b bold} line\\par\n"
        "{\\*\\themedata 504b030414000600}{\\*\\colorschememapping 3c3f786d6c}"
        "{\\*\\datastore 0105000002000000}}";
    EXPECT_EQ(RTFText::plainText(rtf), utf8("Na\u00EFve r\u00E9sum\u00E9 \u2014 done.\nSecond bold line\n"));
}

TEST(RTFText, CocoaDocument)
{
    const QByteArray rtf =
        "{\\rtf1\\ansi\\ansicpg1252\\cocoartf2759\n\\cocoatextscaling0\\cocoaplatform0"
        "{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;}\n{\\colortbl;\\red255\\green255\\blue255;}\n"
        "{\\*\\expandedcolortbl;;}\n\\paperw11900\\paperh16840\\margl1440\\margr1440\\vieww11520\\viewh8400"
        "\\viewkind0\n\\pard\\tx566\\tx1133\\pardirnatural\\partightenfactor0\n\n\\f0\\fs24 \\cf0 Hello "
        "\\'93world\\'94\\\nsecond line\\\n\\uc0\\u8364 5}";
    EXPECT_EQ(RTFText::plainText(rtf), utf8("Hello \u201Cworld\u201D\nsecond line\n\u20AC5"));
}

TEST(RTFText, MalformedInputNeverFails)
{
    const QList<Case> cases{
        {"unclosed document", "{\\rtf1 abc", "abc"},
        {"unclosed group and destination", "{\\rtf1 a{\\fonttbl{\\f0 x;}", "a"},
        {"extra closers", "{\\rtf1 a}}}}", "a"},
        {"backslash at the end", "{\\rtf1 a\\", "a"},
        {"hex escape at the end", "{\\rtf1 a\\'", "a"},
        {"star at the end", "{\\rtf1 a{\\*", "a"},
        {"huge parameter", "{\\rtf1 \\fs99999999999999999999 a\\u99999999999 b\\uc99999999999 \\u65 cd}", "aA"},
        {"very long control word", QByteArray("{\\rtf1 \\") + QByteArray(5000, 'x') + " y}", "y"},
        {"control bytes", QByteArray("{\\rtf1 a\0b\x01" "c}", 13), "abc"},
        {"nul from u0", "{\\rtf1 a\\u0 ?b}", "ab"},
    };
    expectTexts(cases);
}

TEST(RTFText, TextAtAnyDepthIsKept)
{
    // Wraps `inner` in `levels` groups.
    auto nested = [](int levels, const QByteArray& inner) {
        return QByteArray(levels, '{') + inner + QByteArray(levels, '}');
    };
    // Far enough past the bound that content wrapped this deep starts beyond it, and still does
    // whatever the document's own group adds.
    const int beyond = RTFText::maxGroupDepth + 100;
    const QList<Case> cases{
        {"text at depth 600", "{\\rtf1 outer " + nested(600, "deep") + " after}", "outer deep after"},
        {"just inside the bound", "{\\rtf1 a" + nested(RTFText::maxGroupDepth - 1, "x") + "b}", "axb"},
        {"text on both sides of the bound",
         "{\\rtf1 " + nested(RTFText::maxGroupDepth - 2, "in{{{beyond}}}in") + "}", "inbeyondin"},
        {"paragraphs and characters beyond the bound",
         "{\\rtf1 " + nested(beyond, "one\\par two\\tab \\u8364?\\emdash") + "}",
         utf8("one\ntwo\t\u20AC\u2014")},
        {"destinations beyond the bound hold no text",
         "{\\rtf1 a" + nested(beyond, "b{\\*\\generator hidden{x}}c{\\fonttbl{\\f0 Times;}}d{\\pict 0a0b}e") + "f}",
         "abcdef"},
        {"a destination that starts beyond the bound ends with its group",
         "{\\rtf1 " + nested(beyond, "{\\info{\\title T}}kept") + "}", "kept"},
        {"text after a destination group inside the bound is kept",
         "{\\rtf1 " + nested(RTFText::maxGroupDepth, "{\\*\\x{" + nested(50, "no") + "}}yes") + "}", "yes"},
        {"a skipped destination around the bound holds no text",
         "{\\rtf1 a{\\*\\x " + nested(beyond, "hidden") + "}b}", "ab"},
        // Formatting set beyond the bound is not followed; that of the groups within it still is.
        {"formatting beyond the bound leaves the outer state as it was",
         "{\\rtf1\\ansi{\\fonttbl{\\f1\\fcharset204 Cyr;}}\\uc0 "
         + nested(beyond, "\\f1\\uc1 x") + "\\u8364 y}",
         utf8("x\u20ACy")},
    };
    expectTexts(cases);
    // Unbalanced, very deep input ends without trouble.
    EXPECT_EQ(RTFText::plainText("{\\rtf1 " + QByteArray(1 << 20, '{')), "");
    // Over a million groups are open here and none is closed, so neither the depth nor the missing
    // braces may cost the text that follows.
    EXPECT_EQ(RTFText::plainText("{\\rtf1 " + QByteArray(1 << 20, '{') + "text"), "text");
}

TEST(RTFText, RandomBytesAfterTheHeaderNeverCrash)
{
    // The fixed seed makes a failing round come up again on the next run.
    QRandomGenerator random(4242);
    const QByteArray alphabet = "{}\\'*abcuf0123456789- ;\r\n\xE9\x82";
    for (int round = 0; round < 3000; ++round) {
        // No delimiter follows the header, so random digits can lengthen the parameter of \rtf.
        // The document must be accepted even then.
        QByteArray rtf = "{\\rtf1";
        const int length = random.bounded(200);
        for (int i = 0; i < length; ++i)
            rtf += alphabet[random.bounded(int(alphabet.size()))];
        const std::optional<QString> text = RTFText::plainText(rtf);
        ASSERT_TRUE(text.has_value());
        // Whatever came out is well-formed UTF-16.
        for (qsizetype i = 0; i < text->size(); ++i) {
            const QChar c = text->at(i);
            if (c.isHighSurrogate()) {
                // The high half needs a low half right after it. The step below then passes over
                // that low half, which would otherwise be taken for a lone one.
                ASSERT_TRUE(i + 1 < text->size() && text->at(i + 1).isLowSurrogate());
                ++i;
            } else {
                // A surrogate that gets here is a low half with no high half before it.
                ASSERT_FALSE(c.isSurrogate());
            }
        }
    }
}

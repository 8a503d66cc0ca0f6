// HTML to text: the passes against regular-expression engines on random inputs (ICU, whose semantics
// the passes follow, on inputs with case-folding, boundary and white-space traps; PCRE2 through
// QRegularExpression on ASCII inputs, where it agrees with ICU), the entity decoder, the line rules and
// whole pages of the shapes found on real clipboards.
#include "HTMLText.h"
#include "TextTestSupport.h"

#include <unicode/uregex.h>

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

namespace {

const QStringList elementNames{"script", "style", "head", "template", "noscript"};

QString elementPattern(const QString& name)
{
    return "<" + name + "\\b[^>]*>[\\s\\S]*?</" + name + "\\s*>";
}
const QString commentPattern = "<!--[\\s\\S]*?-->";
const QString breakPattern = "<(br|/p|/div|/li|/tr|/h[1-6])\\b[^>]*>";
const QString tagPattern = "<[^>]*>";
const QString entityPattern = "&(#[xX][0-9a-fA-F]{1,6}|#[0-9]{1,7}|[a-zA-Z]{2,6});";

struct RegexCloser {
    void operator()(URegularExpression* regex) const { uregex_close(regex); }
};
using Regex = std::unique_ptr<URegularExpression, RegexCloser>;

// Compiled once per pattern: compiling case-insensitive sets is slow in ICU.
URegularExpression* icuRegex(const QString& pattern, uint32_t flags)
{
    static std::map<std::pair<QString, uint32_t>, Regex> cache;
    Regex& regex = cache[{pattern, flags}];
    if (!regex) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        regex.reset(uregex_open(reinterpret_cast<const UChar*>(pattern.utf16()), int32_t(pattern.size()), flags,
                                &parseError, &status));
        EXPECT_TRUE(U_SUCCESS(status)) << pattern.toStdString();
    }
    return regex.get();
}

// ICU's replaceAll, the reference for each pass.
QString icuReplace(const QString& pattern, bool caseInsensitive, const QString& text, const QString& with)
{
    URegularExpression* regex = icuRegex(pattern, caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0);
    UErrorCode status = U_ZERO_ERROR;
    uregex_setText(regex, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), &status);
    const auto* replacement = reinterpret_cast<const UChar*>(with.utf16());
    const int32_t length = uregex_replaceAll(regex, replacement, int32_t(with.size()), nullptr, 0, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR)
        status = U_ZERO_ERROR;
    QString result(length, Qt::Uninitialized);
    uregex_replaceAll(regex, replacement, int32_t(with.size()), reinterpret_cast<UChar*>(result.data()),
                      length, &status);
    EXPECT_TRUE(U_SUCCESS(status) || status == U_STRING_NOT_TERMINATED_WARNING);
    return result;
}

QString pcreReplace(const QString& pattern, bool caseInsensitive, QString text, const QString& with)
{
    const QRegularExpression regex(pattern, caseInsensitive ? QRegularExpression::CaseInsensitiveOption
                                                            : QRegularExpression::NoPatternOption);
    return text.replace(regex, with);
}

using Engine = std::function<QString(const QString&, bool, const QString&, const QString&)>;

// The entity decoder written straight from its definition, over the matches of the engine's search.
QString referenceDecode(const QString& text)
{
    if (!text.contains('&'))
        return text;
    URegularExpression* regex = icuRegex(entityPattern, 0);
    UErrorCode status = U_ZERO_ERROR;
    uregex_setText(regex, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), &status);
    struct Match {
        int start, end;
        QString group;
    };
    QList<Match> matches;
    while (uregex_findNext(regex, &status)) {
        const int start = uregex_start(regex, 0, &status), end = uregex_end(regex, 0, &status);
        const int groupStart = uregex_start(regex, 1, &status), groupEnd = uregex_end(regex, 1, &status);
        matches.append({start, end, text.mid(groupStart, groupEnd - groupStart)});
    }
    QString result = text;
    for (auto it = matches.crbegin(); it != matches.crend(); ++it) {
        QString replacement;
        if (it->group.startsWith("#x") || it->group.startsWith("#X") || it->group.startsWith('#')) {
            const bool hex = it->group.startsWith("#x") || it->group.startsWith("#X");
            bool ok = false;
            const uint code = it->group.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
            if (!ok || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
                continue;
            const char32_t one[1] = {code};
            replacement = QString::fromUcs4(one, 1);
        } else {
            static const QHash<QString, QString> names{{"amp", "&"}, {"lt", "<"},   {"gt", ">"},
                                                       {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}};
            const auto found = names.find(it->group.toLower());
            if (found == names.end())
                continue;
            replacement = *found;
        }
        result.replace(it->start, it->end - it->start, replacement);
    }
    return result;
}

QString referenceStrip(const QString& decoded)
{
    QString text = decoded;
    for (const QString& name : elementNames)
        text = icuReplace(elementPattern(name), true, text, " ");
    text = icuReplace(commentPattern, false, text, "");
    text = icuReplace(breakPattern, true, text, "\n");
    text = icuReplace(tagPattern, false, text, "");
    return HTMLText::Passes::cleanLines(referenceDecode(text));
}

// Random texts made of pieces that trigger every branch of the passes.
QString randomText(QRandomGenerator& random, const QStringList& pieces, int maxPieces)
{
    QString text;
    const int count = random.bounded(maxPieces + 1);
    for (int i = 0; i < count; ++i)
        text += pieces[random.bounded(int(pieces.size()))];
    return text;
}

const QStringList asciiPieces{
    "<", ">", "</", "/", "<!--", "-->", "--", "-", "!", " ", "\t", "\n", "\r", "\v", "\f", "x", "1", "7", "_", "=",
    "\"", "script", "SCRIPT", "Script", "scrip", "style", "STYLE", "head", "template", "noscript", "NoScript",
    "br", "BR", "/p", "/P", "/div", "/li", "/tr", "/TR", "/h", "/h1", "/H6", "/h7", "/h0", "p", "&", ";", "#",
    "#x", "#X", "41", "D800", "110000", "1234567", "12345678", "amp", "lt", "GT", "quot", "apos", "nbsp",
    "NbSp", "copy", "abcdefg", "a",
};

// Non-ASCII pieces where the engines differ: ICU is the reference for these.
const QStringList unicodePieces = asciiPieces
    + QStringList{
        QString::fromUtf8("\u017Fcript"),      // long s folds to s
        QString::fromUtf8("\uFB06yle"),        // the st ligature folds to st
        QString::fromUtf8("\uFB05YLE"),        // the long s t ligature folds to st
        QString::fromUtf8("scr\u0130pt"),      // dotted capital I does not fold to i
        QString::fromUtf8("scr\u0131pt"),      // dotless i does not fold to i
        QString::fromUtf8("/d\u0130v"),
        QString::fromUtf8("\u00DF"),           // sharp s folds to ss
        QString::fromUtf8("s\uFB06"),          // "sst": the name ends inside the ligature's folding
        QString::fromUtf8("\u212A"),           // Kelvin sign folds to k
        QString::fromUtf8("\u0301"),           // combining acute: never a boundary
        QString::fromUtf8("\u200D"),           // zero-width joiner (format)
        QString::fromUtf8("\u200B"),           // zero-width space (format)
        QString::fromUtf8("\u00E9"),           // a letter
        QString::fromUtf8("\u00B7"),           // middle dot: not a word character
        QString::fromUtf8("\u24B6"),           // circled A: alphabetic, so a word character
        QString::fromUtf8("\u0663"),           // Arabic-Indic digit three: a word character
        QString::fromUtf8("\u203F"),           // undertie: connector punctuation
        QString::fromUtf8("\u00A0"),           // no-break space: white space
        QString::fromUtf8("\u2028"),           // line separator
        QString::fromUtf8("\u0085"),           // next line
        QString::fromUtf8("\u3000"),           // ideographic space
        QString::fromUtf8("\u001C"),           // a control that is not white space
        QString::fromUtf8("\U0001D400"),       // mathematical bold A: alphabetic, outside the BMP
        QString::fromUtf8("\U0001F600"),       // an emoji outside the BMP
        QString::fromUtf8("\u2460"),           // circled digit one: not [1-6]
        QString::fromUtf8("\uFF11"),           // fullwidth digit one: not [1-6]
    };

struct PassCase {
    const char* name;
    QString pattern;
    bool caseInsensitive;
    QString replacement;
    std::function<QString(const QString&)> pass;
};

QList<PassCase> passes()
{
    QList<PassCase> list;
    for (const QString& name : elementNames) {
        list.append({"element", elementPattern(name), true, " ",
                     [name](const QString& text) { return HTMLText::Passes::removeElements(text, name); }});
    }
    list.append({"comment", commentPattern, false, "", [](const QString& t) { return HTMLText::Passes::removeComments(t); }});
    list.append({"break", breakPattern, true, "\n", [](const QString& t) { return HTMLText::Passes::breakLines(t); }});
    list.append({"tag", tagPattern, false, "", [](const QString& t) { return HTMLText::Passes::removeTags(t); }});
    return list;
}

void expectPassesMatch(const Engine& engine, const QStringList& pieces, quint32 seed, int rounds)
{
    QRandomGenerator random(seed);
    const QList<PassCase> list = passes();
    for (int round = 0; round < rounds; ++round) {
        const QString text = randomText(random, pieces, 24);
        for (const PassCase& pass : list) {
            const QString expected = engine(pass.pattern, pass.caseInsensitive, text, pass.replacement);
            ASSERT_EQ(pass.pass(text), expected)
                << pass.name << " " << pass.pattern.toStdString() << " on " << text.toStdString();
        }
        ASSERT_EQ(HTMLText::decodeEntities(text), referenceDecode(text)) << text.toStdString();
    }
}

std::string show(const QString& text)
{
    return text.toStdString();
}

} // namespace

TEST(HTMLTextPasses, MatchICUOnRandomUnicodeText)
{
    expectPassesMatch(icuReplace, unicodePieces, 20261217, 20000);
}

TEST(HTMLTextPasses, MatchPCREOnRandomASCIIText)
{
    expectPassesMatch(pcreReplace, asciiPieces, 7, 6000);
}

TEST(HTMLTextPasses, WholeStripMatchesTheEnginePipelineOnRandomText)
{
    QRandomGenerator random(99);
    for (int round = 0; round < 3000; ++round) {
        const QString text = randomText(random, unicodePieces, 30);
        ASSERT_EQ(HTMLText::strip(text.toUtf8(), 1 << 20).value(), referenceStrip(text)) << show(text);
    }
}

TEST(HTMLTextPasses, ElementCasesFollowICU)
{
    struct Case {
        QString input, expected;
    };
    const QList<Case> cases{
        {"a<SCRIPT type=x>var a = 1 < 2;</script >b", "a b"},
        {"a<script>1</script>b<script>2</script>c", "a b c"},
        {QString::fromUtf8("a<\u017Fcript>x</SCRIPT>b"), "a b"},            // long s matches s
        {QString::fromUtf8("a<script>x</scr\u0130pt>b"), QString::fromUtf8("a<script>x</scr\u0130pt>b")},
        {QString::fromUtf8("a<scr\u0131pt>x</script>b"), QString::fromUtf8("a<scr\u0131pt>x</script>b")},
        {"a<scripts>x</script>b", "a<scripts>x</script>b"},                 // no boundary after the name
        {"a<script-x>y</script>b", "a b"},                                   // '-' is a boundary
        {QString::fromUtf8("a<script\u0301>y</script>b"), QString::fromUtf8("a<script\u0301>y</script>b")},
        {QString::fromUtf8("a<script>y</script\u00A0\u2028>b"), "a b"},      // White_Space before '>'
        {"a<script>y</script x>b", "a<script>y</script x>b"},                // no closer at all
        {"a<script>y</script", "a<script>y</script"},
        {"<script", "<script"},
        {"a<script>b<script>c</script>d</script>e", "a d</script>e"},        // shortest match first
    };
    for (const Case& c : cases)
        EXPECT_EQ(HTMLText::Passes::removeElements(c.input, u"script"), c.expected) << show(c.input);
    EXPECT_EQ(HTMLText::Passes::removeElements(QString::fromUtf8("a<\uFB06yle>p{}</\uFB05YLE>b"), u"style"), "a b");
}

TEST(HTMLTextPasses, BreakAndCommentCases)
{
    using HTMLText::Passes::breakLines;
    using HTMLText::Passes::removeComments;
    EXPECT_EQ(breakLines("a<br>b<BR/>c<br class=x>d"), "a\nb\nc\nd");
    EXPECT_EQ(breakLines("a</P>b</div >c</li>d</TR>e</h1>f</h6>g"), "a\nb\nc\nd\ne\nf\ng");
    EXPECT_EQ(breakLines("<bra>x</h7>y</h12></pre>"), "<bra>x</h7>y</h12></pre>");
    EXPECT_EQ(breakLines("<p>a<br"), "<p>a<br");
    EXPECT_EQ(removeComments("a<!-- x -->b<!---->c<!-->d-->e"), "abce");
    EXPECT_EQ(removeComments("a<!-- x"), "a<!-- x");
}

TEST(HTMLTextEntities, DecodeTable)
{
    struct Case {
        QString input, expected;
    };
    const QList<Case> cases{
        {"no entities", "no entities"},
        {"&#x41;&#65;&#X41;", "AAA"},
        {"&#xD800;", "&#xD800;"},
        {"&#xDFFF;&#57343;", "&#xDFFF;&#57343;"},
        {"&#x10FFFF;", QString::fromUtf8("\U0010FFFF")},
        {"&#x110000;", "&#x110000;"},
        {"&#1114112;", "&#1114112;"},
        {"&#x1F600;", QString::fromUtf8("\U0001F600")},
        {"&#x0000041;", "&#x0000041;"}, // seven hex digits
        {"&#00000065;", "&#00000065;"}, // eight decimal digits
        {"&#0065;", "A"},
        {"&#x;&#;", "&#x;&#;"},
        {"&NBSP;&nbsp;", "  "},
        {"&AMP;&Lt;&gT;&quot;&apos;", "&<>\"'"},
        {"&copy;", "&copy;"},
        {"&a;&abcdefg;", "&a;&abcdefg;"},
        {"&amp;lt;", "&lt;"},           // decoded once
        {"&lt;b&gt;", "<b>"},
        {"&amp", "&amp"},
        {"&&amp;;", "&&;"},
        {"a & b", "a & b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HTMLText::decodeEntities(c.input), c.expected) << show(c.input);
}

TEST(HTMLTextLines, CleanLineRules)
{
    using HTMLText::Passes::cleanLines;
    struct Case {
        QString input, expected;
    };
    const QList<Case> cases{
        {"", ""},
        {"\n\n  \n", ""},
        {"  a  \n\n\n\t b\t\n\n", "a\n\nb"},
        {"\n\na", "a"},
        {"a\r\nb\r\n\r\nc", "a\nb\n\nc"},                              // CRLF is one line end
        {"a\r\n\r\n\r\n\r\nb", "a\n\nb"},
        {"a\r\rb", "a\n\nb"},                                           // two CRs are two line ends
        {"a\n\rb", "a\n\nb"},                                           // LF then CR: two
        {QString::fromUtf8("a\u2028b\u2029c\u0085d\ve\ff"), "a\nb\nc\nd\ne\nf"},
        {QString::fromUtf8("\u00A0\u3000a\u2003 \t"), "a"},              // space separators trimmed
        {QString::fromUtf8("\u200Ba\u200B"), QString::fromUtf8("\u200Ba\u200B")}, // not white space
    };
    for (const Case& c : cases)
        EXPECT_EQ(cleanLines(c.input), c.expected) << show(c.input);
}

TEST(HTMLTextStrip, CRLFPagesAreNotDoubleSpaced)
{
    const QByteArray page = "<html>\r\n<body>\r\n<p>First line</p>\r\n<p>Second line</p>\r\n"
                            "<ul>\r\n<li>one</li>\r\n<li>two</li>\r\n</ul>\r\n</body>\r\n</html>\r\n";
    EXPECT_EQ(HTMLText::strip(page, 1 << 20).value(), "First line\n\nSecond line\n\none\n\ntwo");
    const QByteArray plain = "a\r\nb\r\nc";
    EXPECT_EQ(HTMLText::strip(plain, 100).value(), "a\nb\nc");
}

TEST(HTMLTextStrip, ElementsBreaksAndEntities)
{
    struct Case {
        QByteArray input;
        QString expected;
    };
    const QList<Case> cases{
        {"before<SCRIPT >alert(1)</SCRIPT >after", "before after"},
        {"<script>a()</script>middle<script>b()</script>", "middle"},
        {"one<br>two", "one\ntwo"},
        {"<p>a</p><p>b</p>", "a\nb"},
        {"<p>a</p><p></p><p></p><p></p><p>b</p><p></p>", "a\n\nb"},
        {"<br><br>text", "text"},
        {"&lt;b&gt;bold&lt;/b&gt;", "<b>bold</b>"},
        {"&amp;lt;", "&lt;"},
        {"&#x41;&#65;&#xD800;&NBSP;&copy;", "AA&#xD800; &copy;"},
        {"", ""},
        {"   ", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HTMLText::strip(c.input, 1 << 20).value(), c.expected) << c.input.toStdString();
}

TEST(HTMLTextStrip, RealWorldShapes)
{
    const QByteArray page =
        "<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"><title>Ignored title</title>\r\n"
        "<style type=\"text/css\">\r\nbody { color: red; } /* <p>not text</p> */\r\n</style>\r\n"
        "<script>if (a < b && c > d) { document.write('<p>x</p>'); }</script></head>\r\n"
        "<body>\r\n<!-- StartFragment --><h1>Caf\xC3\xA9 &amp; Bar</h1>\r\n"
        "<template><p>hidden</p></template><noscript>Enable JavaScript</noscript>\r\n"
        "<div>Price:&nbsp;&#x20AC;5 &mdash; &#8364;6</div>\r\n"
        "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>\r\n"
        "<!-- EndFragment --></body></html>";
    EXPECT_EQ(HTMLText::strip(page, 1 << 20).value(),
              QString::fromUtf8("Caf\u00E9 & Bar\n\nPrice: \u20AC5 &mdash; \u20AC6\n\nab\nc"));
}

TEST(HTMLTextStrip, EncodingAndLimit)
{
    // ISO Latin 1 pages (not valid UTF-8) decode byte by byte.
    EXPECT_EQ(HTMLText::strip("<p>Caf\xE9 cr\xE8me</p>", 100).value(), QString::fromUtf8("Caf\u00E9 cr\u00E8me"));
    // UTF-8 stays UTF-8.
    EXPECT_EQ(HTMLText::strip("<p>Caf\xC3\xA9</p>", 100).value(), QString::fromUtf8("Caf\u00E9"));
    // A limit that cuts a multi-byte sequence makes the whole text ISO Latin 1.
    const QByteArray utf8 = "<b>\xC3\xA9\xC3\xA9</b>";
    EXPECT_EQ(HTMLText::strip(utf8, 6).value(), QString::fromLatin1("\xC3\xA9\xC3"));
    EXPECT_EQ(HTMLText::strip(utf8, 7).value(), QString::fromUtf8("\u00E9\u00E9"));
    // Only the first `limit` bytes count; a limit past the end takes everything.
    EXPECT_EQ(HTMLText::strip("abcdef", 3).value(), "abc");
    EXPECT_EQ(HTMLText::strip("abcdef", 1000).value(), "abcdef");
    EXPECT_EQ(HTMLText::strip("abcdef", 0).value(), "");
    // Encoded surrogates and overlong forms are not UTF-8.
    EXPECT_EQ(HTMLText::strip("a\xED\xA0\x80", 100).value(), QString::fromLatin1("a\xED\xA0\x80"));
    EXPECT_EQ(HTMLText::strip("a\xC0\xAF", 100).value(), QString::fromLatin1("a\xC0\xAF"));
    // A leading byte-order mark is a character of the text, not white space.
    EXPECT_EQ(HTMLText::strip("\xEF\xBB\xBF<p>Hi</p>", 100).value().toUcs4(), (QList<uint>{0xFEFF, 'H', 'i'}));
}

TEST(HTMLTextStrip, UnclosedConstructsStayAsText)
{
    EXPECT_EQ(HTMLText::strip("a<script>var x;", 100).value(), "avar x;");
    EXPECT_EQ(HTMLText::strip("a<!-- note", 100).value(), "a<!-- note");
    EXPECT_EQ(HTMLText::strip("a <b", 100).value(), "a <b");
    EXPECT_EQ(HTMLText::strip("<b>bold</b> <i", 100).value(), "bold <i");
}

TEST(HTMLTextStrip, LargeUnclosedInputs)
{
    // Compared with == so that a failure does not print megabytes.
    const int copies = 1 << 16;
    struct Case {
        const char* name;
        QByteArray html;
        QString expected;
    };
    const QList<Case> cases{
        {"openers without '>'", QByteArray("<script").repeated(copies), QString("<script").repeated(copies)},
        {"comments never closed", QByteArray("<!--").repeated(copies), QString("<!--").repeated(copies)},
        {"element never closed", "<script>" + QByteArray("a<b ").repeated(copies),
         QString("a<b ").repeated(copies).trimmed()},
        {"closers without '>'", "<style>" + QByteArray("</style ").repeated(copies),
         QString("</style ").repeated(copies).trimmed()},
        {"deep nesting", QByteArray("<div><span>").repeated(copies) + "x" + QByteArray("</span></div>").repeated(copies),
         "x"},
    };
    for (const Case& c : cases) {
        const std::optional<QString> text = HTMLText::strip(c.html, 1 << 22);
        EXPECT_TRUE(text == c.expected) << c.name;
    }
}

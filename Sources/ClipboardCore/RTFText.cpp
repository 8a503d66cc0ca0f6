/*
 * Extracts the plain text of an RTF document in one forward pass. read() looks at each byte:
 * braces push and pop a GroupState, a backslash leads to a control word or symbol, and other bytes
 * are text. Text bytes gather in m_pendingBytes under one code page and are converted through ICU
 * by flushBytes(), which has to run before anything else is appended to m_result, or the text
 * would come out of order. The group's destination decides whether characters count; its font and
 * the document's settings decide the code page.
 */
#include "RTFText.h"

#include <unicode/ucnv.h>

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <unordered_map>
#include <vector>

namespace RTFText {

namespace {

// What the contents of the current group are for. Nested groups inherit it with the rest of
// GroupState, so a skipped destination also covers the groups inside it.
enum class Destination : std::uint8_t {
    text,      // characters are part of the document
    fontTable, // font definitions: their numbers and character sets are read, their names are not text
    skip,      // nothing inside is read except group structure and \bin
    unicodeAlternative, // \upr: skipped like `skip`, except for its \ud part
};

// Settings that end with their group: openGroup() copies the enclosing group's state and
// closeGroup() drops the copy, so a \f inside braces has no effect after them.
struct GroupState {
    Destination destination = Destination::text;
    int unicodeSkip = 1; // \ucN: fallback characters after each \uN
    int font = -1;       // \fN; -1: the default font (\deffN)
};

// What the reader does for a control word. Several words may share a value: \par, \sect and \page
// are all a paragraph end.
enum class Keyword {
    skipDestination,
    fontTable,
    unicodeAlternative, // \upr: its first part repeats \ud's text in the code page
    unicodeDestination, // \ud
    binary,
    ansiCodePage,
    ansi,
    mac,
    pc,
    pca,
    defaultFont,
    font,
    fontCharset,
    fontCodePage,
    unicodeSkipCount,
    unicode,
    paragraph,
    line,
    tab,
    cell,
    row,
    character, // a fixed character
};

struct KeywordInfo {
    Keyword keyword;
    char16_t character = 0;
};

// Names are matched exactly, including case. The keys view string literals, which live as long as
// the program, and the table is built once, on first use.
const std::unordered_map<std::string_view, KeywordInfo>& keywords()
{
    static const std::unordered_map<std::string_view, KeywordInfo> table{
        // Destinations that hold no document text.
        {"fonttbl", {Keyword::fontTable}},
        {"colortbl", {Keyword::skipDestination}},
        {"stylesheet", {Keyword::skipDestination}},
        {"info", {Keyword::skipDestination}},
        {"pict", {Keyword::skipDestination}},
        {"nonshppict", {Keyword::skipDestination}},
        {"objdata", {Keyword::skipDestination}},
        {"objclass", {Keyword::skipDestination}},
        {"fldinst", {Keyword::skipDestination}},
        {"header", {Keyword::skipDestination}},
        {"headerl", {Keyword::skipDestination}},
        {"headerr", {Keyword::skipDestination}},
        {"headerf", {Keyword::skipDestination}},
        {"footer", {Keyword::skipDestination}},
        {"footerl", {Keyword::skipDestination}},
        {"footerr", {Keyword::skipDestination}},
        {"footerf", {Keyword::skipDestination}},
        {"footnote", {Keyword::skipDestination}},
        {"listtable", {Keyword::skipDestination}},
        {"listoverridetable", {Keyword::skipDestination}},
        {"revtbl", {Keyword::skipDestination}},
        {"rsidtbl", {Keyword::skipDestination}},
        {"filetbl", {Keyword::skipDestination}},
        {"pgdsctbl", {Keyword::skipDestination}},
        {"themedata", {Keyword::skipDestination}},
        {"colorschememapping", {Keyword::skipDestination}},
        {"latentstyles", {Keyword::skipDestination}},
        {"datastore", {Keyword::skipDestination}},
        {"xmlnstbl", {Keyword::skipDestination}},
        {"generator", {Keyword::skipDestination}},
        {"mmathPr", {Keyword::skipDestination}},
        {"userprops", {Keyword::skipDestination}},
        {"upr", {Keyword::unicodeAlternative}},
        {"ud", {Keyword::unicodeDestination}},
        {"bin", {Keyword::binary}},
        // Character sets and fonts.
        {"ansicpg", {Keyword::ansiCodePage}},
        {"ansi", {Keyword::ansi}},
        {"mac", {Keyword::mac}},
        {"pc", {Keyword::pc}},
        {"pca", {Keyword::pca}},
        {"deff", {Keyword::defaultFont}},
        {"f", {Keyword::font}},
        {"fcharset", {Keyword::fontCharset}},
        {"cpg", {Keyword::fontCodePage}},
        {"uc", {Keyword::unicodeSkipCount}},
        {"u", {Keyword::unicode}},
        // Structure.
        {"par", {Keyword::paragraph}},
        {"sect", {Keyword::paragraph}},
        {"page", {Keyword::paragraph}},
        {"line", {Keyword::line}},
        {"tab", {Keyword::tab}},
        {"cell", {Keyword::cell}},
        {"nestcell", {Keyword::cell}},
        {"row", {Keyword::row}},
        {"nestrow", {Keyword::row}},
        // Special characters.
        {"emdash", {Keyword::character, 0x2014}},
        {"endash", {Keyword::character, 0x2013}},
        {"emspace", {Keyword::character, 0x2003}},
        {"enspace", {Keyword::character, 0x2002}},
        {"qmspace", {Keyword::character, 0x2005}},
        {"bullet", {Keyword::character, 0x2022}},
        {"lquote", {Keyword::character, 0x2018}},
        {"rquote", {Keyword::character, 0x2019}},
        {"ldblquote", {Keyword::character, 0x201C}},
        {"rdblquote", {Keyword::character, 0x201D}},
        {"zwj", {Keyword::character, 0x200D}},
        {"zwnj", {Keyword::character, 0x200C}},
        {"ltrmark", {Keyword::character, 0x200E}},
        {"rtlmark", {Keyword::character, 0x200F}},
    };
    return table;
}

// The Windows code page of a font character set (\fcharsetN); 0 means the document's code page.
int codePageOfCharset(int charset)
{
    switch (charset) {
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 254: return 437;
    case 255: return 850;
    default: return 0;
    }
}

struct ConverterDeleter {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterDeleter>;

// Tries the names in order and returns null when ICU opens none of them; 437, for example, is
// tried as windows-437 and then as ibm-437.
Converter openCodePage(int codePage)
{
    std::vector<std::string> names;
    if (codePage == 65001)
        names = {"UTF-8"};
    else if (codePage == 10000)
        names = {"macintosh"};
    else
        names = {"windows-" + std::to_string(codePage), "ibm-" + std::to_string(codePage)};
    for (const std::string& name : names) {
        UErrorCode status = U_ZERO_ERROR;
        Converter converter(ucnv_open(name.c_str(), &status));
        if (U_SUCCESS(status) && converter)
            return converter;
    }
    return nullptr;
}

// Serves for one document: position, group stack and result carry on from byte to byte, and read()
// moves the result out at the end. The data is viewed, not copied, so it must stay alive until
// read() returns.
class Reader {
public:
    explicit Reader(QByteArrayView data) : m_data(data) {}

    QString read()
    {
        const qsizetype n = m_data.size();
        while (m_pos < n && !m_finished) {
            const char c = m_data[m_pos++];
            switch (c) {
            case '{': openGroup(); break;
            case '}': closeGroup(); break;
            case '\\': control(); break;
            // Bare line ends only wrap the source and are not text; words such as \par produce the
            // line ends of the result.
            case '\r':
            case '\n': break;
            default: textByte(static_cast<unsigned char>(c)); break;
            }
        }
        // Input that stops inside a group lacks the closing brace that would flush, so its last
        // bytes are converted here.
        flushBytes();
        return withoutLoneSurrogates(std::move(m_result));
    }

private:
    // The stack is tested for emptiness first, which is what lets inText() call back() on it.
    bool reading() const { return !m_stack.empty() && m_overflowSkipFrom == 0; }
    GroupState& state() { return m_stack.back(); }
    bool inText() const { return reading() && m_stack.back().destination == Destination::text; }

    void openGroup()
    {
        flushBytes();
        m_fallback = 0;
        m_starPending = false;
        // Once one group is beyond the limit, those opened inside it are only counted too. The
        // stack then stays untouched until m_overflow is back at 0, so each closing brace undoes
        // what its opening brace did.
        if (m_overflow > 0 || int(m_stack.size()) >= maxGroupDepth) {
            ++m_overflow;
            return;
        }
        m_stack.push_back(m_stack.empty() ? GroupState{} : m_stack.back());
    }

    void closeGroup()
    {
        flushBytes();
        m_fallback = 0;
        m_starPending = false;
        if (m_overflow > 0) {
            // Compared before the decrement, while m_overflow is still the depth of the group
            // being closed.
            if (m_overflowSkipFrom == m_overflow)
                m_overflowSkipFrom = 0; // the destination that held no text has ended
            --m_overflow;
            return;
        }
        if (!m_stack.empty())
            m_stack.pop_back();
        if (m_stack.empty())
            m_finished = true; // the document's outermost group has ended
    }

    void control()
    {
        const qsizetype n = m_data.size();
        if (m_pos >= n)
            return;
        const char c = m_data[m_pos];
        if (!isLetter(c)) {
            ++m_pos;
            controlSymbol(c);
            return;
        }
        const qsizetype start = m_pos;
        while (m_pos < n && isLetter(m_data[m_pos]))
            ++m_pos;
        // The longest name in the table has 18 letters, so cutting at 32 cannot turn an unknown
        // word into a known one.
        const std::string_view name(m_data.data() + start, size_t(std::min<qsizetype>(m_pos - start, 32)));
        bool hasParameter = false;
        long long parameter = 0;
        bool negative = false;
        // A hyphen is a sign only when a digit follows; in \par-x it stays in the data and is read
        // as text.
        if (m_pos + 1 < n && m_data[m_pos] == '-' && isDigit(m_data[m_pos + 1])) {
            negative = true;
            ++m_pos;
        }
        while (m_pos < n && isDigit(m_data[m_pos])) {
            hasParameter = true;
            // Capping at 2^40 after each digit keeps the multiplication within long long however
            // many digits follow. The cap still lies beyond the int range, to which the value is
            // clamped at the end.
            parameter = std::min(parameter * 10 + (m_data[m_pos] - '0'), 1LL << 40);
            ++m_pos;
        }
        if (m_pos < n && m_data[m_pos] == ' ')
            ++m_pos; // the delimiter belongs to the control word
        if (negative)
            parameter = -parameter;
        controlWord(name, hasParameter, int(std::clamp<long long>(parameter, INT32_MIN, INT32_MAX)));
    }

    void controlSymbol(char c)
    {
        if (c == '\'') {
            const qsizetype n = m_data.size();
            // \'e9 becomes the byte 14 * 16 + 9 = 233 and joins the pending bytes, so two of these
            // in a row can form one double-byte character. Without two hex digits only the \'
            // itself is passed over, and what follows is read as usual.
            if (m_pos + 1 < n && hexValue(m_data[m_pos]) >= 0 && hexValue(m_data[m_pos + 1]) >= 0) {
                const int byte = hexValue(m_data[m_pos]) * 16 + hexValue(m_data[m_pos + 1]);
                m_pos += 2;
                textByte(static_cast<unsigned char>(byte));
            }
            return;
        }
        if (!reading())
            return;
        if (c == '*') {
            m_starPending = true;
            return;
        }
        // These are text bytes like any other, and textByte() does the fallback counting for them.
        if (c == '\\' || c == '{' || c == '}') {
            textByte(static_cast<unsigned char>(c));
            return;
        }
        if (consumeFallback())
            return;
        switch (c) {
        case '~': write(u"\u00A0"); break;
        case '_': write(u"\u2011"); break;
        // In a CR LF pair the CR writes the line end and read() then passes over the LF, so the
        // pair gives one line end.
        case '\r':
        case '\n': write(u"\n"); break; // a backslash before a line end is a paragraph end
        default: break;                // \- (optional hyphen), \| \: and unknown symbols
        }
    }

    void controlWord(std::string_view name, bool hasParameter, int parameter)
    {
        const auto found = keywords().find(name);
        const bool known = found != keywords().end();
        // Handled before the reading() test because a skipped group may hold \bin as well, and
        // braces among its bytes would upset the group count. A length beyond the end of the data
        // is cut to what is left.
        if (known && found->second.keyword == Keyword::binary) {
            // Raw bytes follow; they are never text, and may hold braces and backslashes.
            flushBytes();
            const qsizetype length = hasParameter ? std::max(parameter, 0) : 0;
            m_pos += std::min(length, m_data.size() - m_pos);
            return;
        }
        if (!reading())
            return;
        if (m_overflow > 0) {
            wordBeyondTheDepthLimit(known ? &found->second : nullptr, parameter);
            return;
        }
        GroupState& group = state();
        const bool unicodePart = known && found->second.keyword == Keyword::unicodeDestination;
        if (m_starPending) {
            m_starPending = false;
            // An ignorable destination: skipped unless it is one this reader understands.
            if (!unicodePart) {
                group.destination = Destination::skip;
                return;
            }
        }
        if (group.destination == Destination::unicodeAlternative && unicodePart) {
            group.destination = Destination::text;
            return;
        }
        // Words in a skipped group change nothing, so a \f or \ansi in there cannot affect the
        // document. An unknown word in a text group is passed over and the group's text is still
        // read.
        if (group.destination == Destination::skip || group.destination == Destination::unicodeAlternative
            || !known)
            return;
        const KeywordInfo info = found->second;
        if (group.destination == Destination::fontTable) {
            fontTableWord(info.keyword, parameter);
            return;
        }
        switch (info.keyword) {
        case Keyword::skipDestination: group.destination = Destination::skip; return;
        case Keyword::unicodeAlternative: group.destination = Destination::unicodeAlternative; return;
        case Keyword::fontTable: group.destination = Destination::fontTable; return;
        case Keyword::unicodeDestination: return; // \ud outside \upr: its text is ordinary text
        // The latest of the code page words counts: \ansi\ansicpg1251 ends at 1251. An \ansicpg
        // with a missing, zero or negative number leaves the page as it was.
        case Keyword::ansiCodePage:
            if (hasParameter && parameter > 0)
                setDocumentCodePage(parameter);
            return;
        case Keyword::ansi: setDocumentCodePage(1252); return;
        case Keyword::mac: setDocumentCodePage(10000); return;
        case Keyword::pc: setDocumentCodePage(437); return;
        case Keyword::pca: setDocumentCodePage(850); return;
        case Keyword::defaultFont: m_defaultFont = parameter; return;
        // A word without a number arrives with 0, so \f alone selects font 0.
        case Keyword::font:
            flushBytes();
            group.font = parameter;
            return;
        case Keyword::unicodeSkipCount: group.unicodeSkip = std::max(parameter, 0); return;
        case Keyword::fontCharset:
        case Keyword::fontCodePage:
        case Keyword::binary: return;
        default: break;
        }
        characterWord(info, parameter);
    }

    // Beyond the depth limit groups share the state of the deepest group that is tracked: formatting set
    // there is not followed, but a destination that holds no text still leaves out everything inside it,
    // and characters are text as anywhere else. \upr is not followed either: its first part, the text
    // in the code page, is read, and its ignorable \ud part skipped, as a reader that does not know it.
    void wordBeyondTheDepthLimit(const KeywordInfo* info, int parameter)
    {
        // Takes the \* mark and clears it in one step, so that it applies to this word and not to
        // a later one.
        const bool ignorable = std::exchange(m_starPending, false);
        if (state().destination != Destination::text)
            return;
        const bool holdsNoText =
            info && (info->keyword == Keyword::skipDestination || info->keyword == Keyword::fontTable);
        if (ignorable || holdsNoText) {
            // Remembers the depth of this group. If it is the third beyond the limit, 3 is stored,
            // reading() stays false through depth 4 and deeper, and the brace that closes depth 3
            // clears it. Meanwhile controlWord() returns early, so a destination nested inside
            // cannot overwrite the depth.
            m_overflowSkipFrom = m_overflow;
            return;
        }
        if (info)
            characterWord(*info, parameter);
    }

    // A keyword that stands for characters (a \uN, a paragraph end, a tab, a special character); other
    // keywords are passed over. As characters they may be part of a \uN fallback.
    void characterWord(const KeywordInfo& info, int parameter)
    {
        // Sorted out before consumeFallback(), because that call uses up a count: a \f handed over
        // by wordBeyondTheDepthLimit() must not pass for a fallback character.
        switch (info.keyword) {
        case Keyword::unicode:
        case Keyword::paragraph:
        case Keyword::line:
        case Keyword::tab:
        case Keyword::cell:
        case Keyword::row:
        case Keyword::character: break;
        default: return;
        }
        if (consumeFallback())
            return;
        switch (info.keyword) {
        case Keyword::unicode: {
            const int unit = parameter < 0 ? parameter + 0x10000 : parameter;
            if (unit > 0 && unit <= 0xFFFF) {
                const char16_t one[1] = {char16_t(unit)};
                write(QStringView(one, 1));
            }
            m_fallback = state().unicodeSkip;
            return;
        }
        case Keyword::paragraph:
        case Keyword::line: write(u"\n"); return;
        case Keyword::tab: write(u"\t"); return;
        case Keyword::cell:
            write(u"\t");
            // write() has flushed any earlier text by now, so the size marks the place just after
            // this tab.
            m_cellSeparatorEnd = m_result.size();
            return;
        case Keyword::row:
            // The row's last cell needs no separator: the row's line end follows it.
            flushBytes();
            // Without the flush above, text after the last \cell would not yet show in the size.
            // As an example, a\cell b\cell\row gives a, tab, b, line end.
            if (inText() && m_result.size() == m_cellSeparatorEnd)
                m_result.chop(1);
            write(u"\n");
            return;
        case Keyword::character:
            if (info.character != 0)
                write(QStringView(&info.character, 1));
            return;
        default: return;
        }
    }

    // Handles words inside the font table: \f selects the font being defined, and the words after
    // it apply to that font until the next \f.
    void fontTableWord(Keyword keyword, int parameter)
    {
        switch (keyword) {
        case Keyword::font: m_definedFont = parameter; return;
        case Keyword::fontCharset:
            // A character set does not replace a page already recorded, so \cpg holds whether it
            // comes before or after \fcharset.
            if (m_definedFont >= 0 && !m_fontCodePages.contains(m_definedFont))
                m_fontCodePages[m_definedFont] = codePageOfCharset(parameter);
            return;
        case Keyword::fontCodePage:
            if (m_definedFont >= 0 && parameter > 0)
                m_fontCodePages[m_definedFont] = parameter; // \cpg wins over the character set
            return;
        case Keyword::skipDestination:
        // Only the current group is skipped; the font table goes on after its closing brace.
        case Keyword::unicodeAlternative: state().destination = Destination::skip; return;
        default: return;
        }
    }

    void setDocumentCodePage(int codePage)
    {
        // Bytes read so far are converted under the page they were read with before the page
        // changes.
        flushBytes();
        m_documentCodePage = codePage;
    }

    // Inside a \uN fallback, counts one character off and reports that it was skipped.
    bool consumeFallback()
    {
        if (m_fallback <= 0)
            return false;
        --m_fallback;
        return true;
    }

    void textByte(unsigned char byte)
    {
        // inText() comes first, so bytes of a skipped group use up no fallback count. The count in
        // turn comes before the control character test, so a byte that would be dropped below
        // still counts as one.
        if (!inText() || consumeFallback())
            return;
        if (byte < 0x20 && byte != '\t')
            return;
        const int codePage = currentCodePage();
        // The pending bytes share one code page; when it changes, the older ones are converted
        // before this byte is added.
        if (codePage != m_pendingCodePage)
            flushBytes();
        m_pendingCodePage = codePage;
        m_pendingBytes.append(char(byte));
    }

    void write(QStringView text)
    {
        if (!inText())
            return;
        // Converts the waiting bytes first, so that this text lands after them.
        flushBytes();
        m_result.append(text);
    }

    // Needs an open group, which textByte() ensures through inText(). The group's font counts, or
    // else the default font; a font with no recorded page, or with 0, uses the document's. With
    // \deff0 and font 0 defined with \fcharset204, text that selects no font is read as 1251.
    int currentCodePage() const
    {
        const int font = m_stack.back().font >= 0 ? m_stack.back().font : m_defaultFont;
        const auto found = m_fontCodePages.find(font);
        if (found != m_fontCodePages.end() && found->second > 0)
            return found->second;
        return m_documentCodePage;
    }

    // Converts the pending bytes as one run, because a character may take several: under 932, the
    // bytes 0x82 and 0xA0 together are the single character U+3042.
    void flushBytes()
    {
        if (m_pendingBytes.isEmpty())
            return;
        const bool ascii = std::all_of(m_pendingBytes.cbegin(), m_pendingBytes.cend(),
                                       [](char b) { return static_cast<unsigned char>(b) < 0x80; });
        // Bytes below 0x80 need no converter, as Latin-1 maps each to the character of the same
        // number. Latin-1 is also the last resort when no converter can be opened.
        UConverter* converter = ascii ? nullptr : converterFor(m_pendingCodePage);
        if (!converter) {
            m_result.append(QString::fromLatin1(m_pendingBytes));
        } else {
            ucnv_reset(converter);
            // ICU writes straight into the result, which is first enlarged by two units per byte
            // plus four and then cut to the length really written. On failure it goes back to
            // start, so the run adds nothing.
            const qsizetype capacity = m_pendingBytes.size() * 2 + 4;
            const qsizetype start = m_result.size();
            m_result.resize(start + capacity);
            UErrorCode status = U_ZERO_ERROR;
            const int32_t length = ucnv_toUChars(converter, reinterpret_cast<UChar*>(m_result.data() + start),
                                                 int32_t(capacity), m_pendingBytes.constData(),
                                                 int32_t(m_pendingBytes.size()), &status);
            m_result.resize(U_SUCCESS(status) ? start + length : start);
        }
        m_pendingBytes.clear();
    }

    // Keeps opened converters for reuse. A page ICU cannot open falls back to 1252; if that fails
    // as well, null is stored for 1252, which ends the recursion and leaves flushBytes() to use
    // Latin-1.
    UConverter* converterFor(int codePage)
    {
        auto found = m_converters.find(codePage);
        if (found == m_converters.end()) {
            Converter converter = openCodePage(codePage);
            if (!converter && codePage != 1252)
                return converterFor(1252);
            found = m_converters.emplace(codePage, std::move(converter)).first;
        }
        return found->second.get();
    }

    static QString withoutLoneSurrogates(QString text)
    {
        const qsizetype n = text.size();
        for (qsizetype i = 0; i < n; ++i) {
            const QChar c = text[i];
            if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate())
                ++i;
            else if (c.isSurrogate())
                text[i] = QChar::ReplacementCharacter;
        }
        return text;
    }

    static bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    QByteArrayView m_data;
    qsizetype m_pos = 0;
    bool m_finished = false;
    // The innermost group is last. It is empty before the first opening brace and after the
    // outermost group has closed.
    std::vector<GroupState> m_stack;
    int m_overflow = 0; // groups opened beyond maxGroupDepth and not yet closed
    int m_overflowSkipFrom = 0; // the overflow depth of a destination holding no text; 0 when none is open
    // Set by \*, to mark the destination named by the control word that follows as ignorable.
    bool m_starPending = false;
    int m_fallback = 0; // \uN fallback characters still to skip
    qsizetype m_cellSeparatorEnd = -1; // where the latest cell separator ends in the result
    int m_documentCodePage = 1252;
    int m_defaultFont = -1;
    // The font the font table is defining; -1 until its first \f, and character sets read before
    // that are passed over.
    int m_definedFont = -1;
    // Code page by font number, where 0 stands for the document's page.
    std::map<int, int> m_fontCodePages;
    std::map<int, Converter> m_converters;
    // Text bytes not yet converted, in the code page m_pendingCodePage.
    QByteArray m_pendingBytes;
    int m_pendingCodePage = 1252;
    QString m_result;
};

} // namespace

// No value means that the data does not start as RTF; an RTF document without text gives an empty
// string, so the two can be told apart.
std::optional<QString> plainText(QByteArrayView rtf)
{
    qsizetype start = 0;
    while (start < rtf.size() && (rtf[start] == ' ' || rtf[start] == '\t' || rtf[start] == '\r'
                                  || rtf[start] == '\n'))
        ++start;
    const QByteArrayView data = rtf.sliced(start);
    // The opening brace stays in the data: read() needs it to open the outermost group, without
    // which no byte counts as text. Data of nothing but white space leaves an empty view, which
    // fails this test.
    if (!data.startsWith("{\\rtf"))
        return std::nullopt;
    return Reader(data).read();
}

} // namespace RTFText

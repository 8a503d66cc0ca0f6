#include "HTMLText.h"

#include "TextDecoding.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <array>

// Why one forward scan gives the same result as the backtracking search: for an opener at position s,
// "[^>]*>" can only end at the first '>' after the opener's name, and the lazy "[\s\S]*?" can only stop
// at the first closer after that '>'. Openers begin with '<', which no tag name contains, so a later
// opener begins after the earlier one's name; its '>' and closer therefore lie no earlier. When the '>'
// or the closer is missing for one opener it is missing for every later one, and the scan stops. Every
// search for a '>' or a closer starts after the region the previous one covered, so no character is
// looked at twice.
//
// Matching follows ICU: tag names compare under full case folding (U+017F matches "s", U+FB06 matches
// "st", a folding that ends half-way into the name does not match, U+0130 and U+0131 never match "i"),
// "\b" after a name (which ends in a word character) holds unless the next character is a word character
// or a combining or format character, and "\s" is exactly the White_Space property.

namespace HTMLText {

namespace {

using Text = QStringView;

char32_t codePointAt(const char16_t* s, qsizetype n, qsizetype i)
{
    const char16_t unit = s[i];
    if (QChar::isHighSurrogate(unit) && i + 1 < n && QChar::isLowSurrogate(s[i + 1]))
        return QChar::surrogateToUcs4(unit, s[i + 1]);
    return unit;
}

qsizetype codePointLength(char32_t c)
{
    return c > 0xFFFF ? 2 : 1;
}

char16_t asciiLower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + 0x20) : c;
}

// The full case folding of one code point into `out`; returns its length in UTF-16 units.
int fullFold(char32_t c, std::array<char16_t, 8>& out)
{
    if (c < 0x80) {
        out[0] = asciiLower(char16_t(c));
        return 1;
    }
    UChar source[2];
    int32_t sourceLength = 0;
    U16_APPEND_UNSAFE(source, sourceLength, c);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_strFoldCase(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), source,
                                         sourceLength, U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status) || length > int32_t(out.size()))
        return 0;
    return length;
}

// matchName from the first non-ASCII character on: each character stands for its full case folding.
qsizetype matchFoldedName(const char16_t* s, qsizetype n, qsizetype i, const char16_t* name, qsizetype length)
{
    std::array<char16_t, 8> folded;
    qsizetype k = 0;
    while (k < length) {
        if (i >= n)
            return -1;
        const char32_t c = codePointAt(s, n, i);
        const int foldedLength = fullFold(c, folded);
        if (foldedLength == 0 || k + foldedLength > length)
            return -1;
        for (int j = 0; j < foldedLength; ++j) {
            if (folded[j] != name[k + j])
                return -1;
        }
        k += foldedLength;
        i += codePointLength(c);
    }
    return i;
}

// Matches the lower-case ASCII `name` case-insensitively at `i`: the foldings of the characters taken
// must spell the name exactly. Returns the index after the match, or -1.
inline qsizetype matchName(const char16_t* s, qsizetype n, qsizetype i, QStringView name)
{
    const char16_t* letters = name.utf16();
    const qsizetype length = name.size();
    for (qsizetype k = 0; k < length; ++k, ++i) {
        if (i >= n)
            return -1;
        if (s[i] >= 0x80)
            return matchFoldedName(s, n, i, letters + k, length - k);
        if (asciiLower(s[i]) != letters[k])
            return -1;
    }
    return i;
}

bool isWordCharacter(char32_t c)
{
    if (c < 0x80)
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    return u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC)
        || (U_GET_GC_MASK(UChar32(c)) & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0 || c == 0x200C
        || c == 0x200D;
}

// "\b" at `i` where the character before `i` is a word character.
bool boundaryAfterWord(const char16_t* s, qsizetype n, qsizetype i)
{
    if (i >= n)
        return true;
    const char32_t c = codePointAt(s, n, i);
    if (c >= 0x80
        && (u_hasBinaryProperty(UChar32(c), UCHAR_GRAPHEME_EXTEND) || u_charType(UChar32(c)) == U_FORMAT_CHAR))
        return false;
    return !isWordCharacter(c);
}

bool isWhiteSpace(char16_t c)
{
    return u_isUWhiteSpace(c); // every White_Space character is in the BMP
}

bool isLineEnd(char16_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isHorizontalSpace(char16_t c)
{
    return c == '\t' || c == ' ' || (c >= 0x80 && u_charType(c) == U_SPACE_SEPARATOR);
}

const char16_t* units(QStringView text)
{
    return text.utf16();
}

// Finds `c` from `from`: the next few characters inline, then Qt's vectorised search. Dense openers
// are then cheap, and long runs without one stay fast.
[[gnu::always_inline]] inline qsizetype findUnit(QStringView text, char16_t c, qsizetype from)
{
    const char16_t* s = units(text);
    const qsizetype stop = std::min(text.size(), from + 16);
    for (qsizetype i = from; i < stop; ++i) {
        if (s[i] == c)
            return i;
    }
    return stop < text.size() ? text.indexOf(QChar(c), stop) : -1;
}

// Rewrites a text in its own buffer: every replacement is shorter than what it replaces, so the written
// part never overtakes the part still to be read. No copy is made of a text without replacements, and
// none of a large text that is rewritten (fresh large buffers are what cost most here).
class Rewriter {
public:
    // `text` must not share its buffer (see unshared()).
    explicit Rewriter(QString& text) : m_text(text), m_buffer(text.data()) {}
    // Replaces text[from, to) by `replacement`; regions come in increasing order.
    void replace(qsizetype from, qsizetype to, QStringView replacement)
    {
        Q_ASSERT(replacement.size() <= to - from);
        keep(from);
        std::copy(replacement.begin(), replacement.end(), m_buffer + m_written);
        m_written += replacement.size();
        m_read = to;
    }
    void finish()
    {
        keep(m_text.size());
        m_text.truncate(m_written);
    }

private:
    // Moves text[m_read, until) to the write position.
    void keep(qsizetype until)
    {
        if (m_written != m_read)
            std::copy(m_buffer + m_read, m_buffer + until, m_buffer + m_written);
        m_written += until - m_read;
        m_read = until;
    }

    QString& m_text;
    QChar* m_buffer;
    qsizetype m_read = 0;
    qsizetype m_written = 0;
};

// Makes `text` the only owner of its buffer, so that it can be rewritten in place and pointers into
// it stay valid.
QString& unshared(QString& text)
{
    text.detach();
    return text;
}

struct Range {
    qsizetype start, end;
};

// Replaces, left to right, each match that `find(from)` reports at or after `from`; `find` returns
// nothing when the rest of the text holds no match.
template <typename Find>
QString replaceAll(QString& text, QStringView replacement, Find find)
{
    Rewriter out(text);
    qsizetype pos = 0;
    while (const std::optional<Range> match = find(pos)) {
        out.replace(match->start, match->end, replacement);
        pos = match->end;
    }
    out.finish();
    return std::move(text);
}

// The next "<" NAME "\b[^>]*>" at or after `from`, where `matchNameAt(i)` gives the end of a name
// starting at `i` (or -1). Nothing when no '>' follows the first such name: then none follows a later one.
template <typename MatchName>
std::optional<Range> findOpeningTag(QStringView text, qsizetype from, MatchName matchNameAt)
{
    const char16_t* s = units(text);
    const qsizetype n = text.size();
    while (true) {
        const qsizetype open = findUnit(text, u'<', from);
        if (open < 0)
            return std::nullopt;
        const qsizetype nameEnd = matchNameAt(open + 1);
        if (nameEnd >= 0 && boundaryAfterWord(s, n, nameEnd)) {
            const qsizetype gt = findUnit(text, u'>', nameEnd);
            if (gt < 0)
                return std::nullopt;
            return Range{open, gt + 1};
        }
        from = open + 1;
    }
}

// The end of the first "</" NAME White_Space* ">" at or after `from`, or -1.
qsizetype findClosingTag(QStringView text, qsizetype from, QStringView name)
{
    const char16_t* s = units(text);
    const qsizetype n = text.size();
    while (true) {
        const qsizetype close = text.indexOf(u"</", from);
        if (close < 0)
            return -1;
        from = close + 1;
        qsizetype i = matchName(s, n, close + 2, name);
        if (i < 0)
            continue;
        while (i < n && isWhiteSpace(s[i]))
            ++i;
        if (i < n && s[i] == u'>')
            return i + 1;
        from = i; // white space holds no '<'
    }
}

// Removes each `opener`, the shortest run after it and the first `closer` that follows.
QString removeDelimited(QString& text, QStringView opener, QStringView closer)
{
    return replaceAll(text, {}, [&](qsizetype from) -> std::optional<Range> {
        const qsizetype open = text.indexOf(opener, from);
        const qsizetype close = open < 0 ? -1 : text.indexOf(closer, open + opener.size());
        if (close < 0)
            return std::nullopt;
        return Range{open, close + closer.size()};
    });
}

} // namespace

namespace Passes {

QString removeElements(QString text, QStringView name)
{
    const char16_t* s = units(unshared(text));
    const qsizetype n = text.size();
    return replaceAll(text, u" ", [&](qsizetype from) -> std::optional<Range> {
        const std::optional<Range> open
            = findOpeningTag(text, from, [&](qsizetype i) { return matchName(s, n, i, name); });
        if (!open)
            return std::nullopt;
        const qsizetype closeEnd = findClosingTag(text, open->end, name);
        if (closeEnd < 0)
            return std::nullopt;
        return Range{open->start, closeEnd};
    });
}

QString removeComments(QString text)
{
    return removeDelimited(unshared(text), u"<!--", u"-->");
}

QString breakLines(QString text)
{
    static constexpr std::array<QStringView, 5> names{u"br", u"/p", u"/div", u"/li", u"/tr"};
    const char16_t* s = units(unshared(text));
    const qsizetype n = text.size();
    // The names differ in their folded first two characters, so at most one of them matches at a '<'.
    auto matchAnyName = [&](qsizetype i) {
        if (i < n && s[i] < 0x80 && s[i] != u'/' && asciiLower(s[i]) != u'b')
            return qsizetype(-1);
        for (QStringView name : names) {
            const qsizetype end = matchName(s, n, i, name);
            if (end >= 0)
                return end;
        }
        const qsizetype h = matchName(s, n, i, u"/h");
        return (h >= 0 && h < n && s[h] >= u'1' && s[h] <= u'6') ? h + 1 : qsizetype(-1);
    };
    return replaceAll(text, u"\n", [&](qsizetype from) { return findOpeningTag(text, from, matchAnyName); });
}

QString removeTags(QString text)
{
    return removeDelimited(unshared(text), u"<", u">");
}

QString cleanLines(QString text)
{
    const char16_t* s = units(unshared(text));
    const qsizetype n = text.size();
    // Kept lines are written back into the text's own buffer: a line is never written past where it was.
    QChar* out = text.data();
    qsizetype written = 0;
    bool previousBlank = true; // nothing kept yet: a blank line is not kept at the start
    qsizetype lineStart = 0;
    while (true) {
        qsizetype lineEnd = lineStart;
        while (lineEnd < n && !isLineEnd(s[lineEnd]))
            ++lineEnd;
        qsizetype from = lineStart, to = lineEnd;
        while (from < to && isHorizontalSpace(s[from]))
            ++from;
        while (to > from && isHorizontalSpace(s[to - 1]))
            --to;
        const bool blank = from == to;
        if (!blank || !previousBlank) {
            if (written > 0) // every kept line but the first, which is never blank
                out[written++] = u'\n';
            std::copy(out + from, out + to, out + written);
            written += to - from;
            previousBlank = blank;
        }
        if (lineEnd >= n)
            break;
        // A carriage return and a line feed together end one line.
        lineStart = lineEnd + ((s[lineEnd] == u'\r' && lineEnd + 1 < n && s[lineEnd + 1] == u'\n') ? 2 : 1);
    }
    // Kept lines are trimmed, so only the line end before a final blank line can remain to trim.
    while (written > 0 && out[written - 1] == u'\n')
        --written;
    text.truncate(written);
    return text;
}

} // namespace Passes

QString decodeEntities(QString text)
{
    if (!text.contains(u'&'))
        return text;
    const char16_t* s = units(unshared(text));
    const qsizetype n = text.size();
    auto isHex = [](char16_t c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    };
    auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    auto isLetter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    // The length of the run of `test` characters from `i`.
    auto run = [&](qsizetype i, auto test) {
        qsizetype j = i;
        while (j < n && test(s[j]))
            ++j;
        return j - i;
    };

    Rewriter out(text);
    qsizetype pos = 0;
    while (true) {
        const qsizetype amp = text.indexOf(u'&', pos);
        if (amp < 0)
            break;
        pos = amp + 1;
        const qsizetype body = amp + 1;
        // "&(#[xX][0-9a-fA-F]{1,6}|#[0-9]{1,7}|[a-zA-Z]{2,6});": each alternative is a bounded run that
        // must be followed directly by ';'.
        qsizetype semicolon = -1;
        std::optional<char32_t> codePoint;
        bool numeric = false;
        if (body < n && s[body] == u'#') {
            if (body + 1 < n && (s[body + 1] == u'x' || s[body + 1] == u'X')) {
                const qsizetype digits = run(body + 2, isHex);
                if (digits >= 1 && digits <= 6 && body + 2 + digits < n && s[body + 2 + digits] == u';') {
                    semicolon = body + 2 + digits;
                    numeric = true;
                    codePoint = text.sliced(body + 2, digits).toUInt(nullptr, 16);
                }
            }
            if (semicolon < 0) {
                const qsizetype digits = run(body + 1, isDigit);
                if (digits >= 1 && digits <= 7 && body + 1 + digits < n && s[body + 1 + digits] == u';') {
                    semicolon = body + 1 + digits;
                    numeric = true;
                    codePoint = text.sliced(body + 1, digits).toUInt(nullptr, 10);
                }
            }
        } else {
            const qsizetype letters = run(body, isLetter);
            if (letters >= 2 && letters <= 6 && body + letters < n && s[body + letters] == u';')
                semicolon = body + letters;
        }
        if (semicolon < 0)
            continue;
        pos = semicolon + 1;

        if (numeric) {
            const char32_t c = *codePoint;
            if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
                continue;
            char16_t character[2];
            const qsizetype length = QChar::requiresSurrogates(c) ? 2 : 1;
            if (length == 2) {
                character[0] = QChar::highSurrogate(c);
                character[1] = QChar::lowSurrogate(c);
            } else {
                character[0] = char16_t(c);
            }
            out.replace(amp, semicolon + 1, QStringView(character, length));
            continue;
        }
        const QString name = text.sliced(body, semicolon - body).toLower();
        QStringView replacement;
        if (name == u"amp")
            replacement = u"&";
        else if (name == u"lt")
            replacement = u"<";
        else if (name == u"gt")
            replacement = u">";
        else if (name == u"quot")
            replacement = u"\"";
        else if (name == u"apos")
            replacement = u"'";
        else if (name == u"nbsp")
            replacement = u" ";
        else
            continue;
        out.replace(amp, semicolon + 1, replacement);
    }
    out.finish();
    return text;
}

std::optional<QString> strip(const QByteArray& data, qsizetype limit)
{
    const QByteArrayView bytes = QByteArrayView(data).first(qBound(qsizetype(0), limit, data.size()));
    std::optional<QString> decoded = TextDecoding::utf8(bytes);
    // The text is handed from pass to pass, so that each rewrites the one buffer in place.
    QString text = decoded ? std::move(*decoded) : QString::fromLatin1(bytes);
    for (QStringView name : {u"script", u"style", u"head", u"template", u"noscript"})
        text = Passes::removeElements(std::move(text), name);
    text = Passes::removeComments(std::move(text));
    text = Passes::breakLines(std::move(text));
    text = Passes::removeTags(std::move(text));
    text = decodeEntities(std::move(text));
    return Passes::cleanLines(std::move(text));
}

} // namespace HTMLText

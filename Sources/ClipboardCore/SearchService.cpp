#include "SearchService.h"

#include <QChar>

#include <algorithm>
#include <type_traits>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

bool isAscii(QStringView text)
{
    return QtPrivate::isAscii(text);
}

// Writes the ASCII text lower-cased at out, as UTF-16 or (the same bytes as its UTF-8) single bytes, and
// returns the end of what it wrote. Every search key of a loaded history goes through here.
template <typename Unit>
Unit* writeAsciiLower(QStringView text, Unit* out)
{
    const char16_t* in = text.utf16();
    const qsizetype size = text.size();
    qsizetype index = 0;
#ifdef __SSE2__
    // Eight units at a time: the capitals get 0x20 added. ASCII units compare alike signed or unsigned.
    const __m128i beforeA = _mm_set1_epi16(short(u'A' - 1));
    const __m128i afterZ = _mm_set1_epi16(short(u'Z' + 1));
    const __m128i caseBit = _mm_set1_epi16(short(u'a' - u'A'));
    for (; index + 8 <= size; index += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + index));
        const __m128i capitals = _mm_and_si128(_mm_cmpgt_epi16(units, beforeA), _mm_cmplt_epi16(units, afterZ));
        const __m128i lower = _mm_add_epi16(units, _mm_and_si128(capitals, caseBit));
        if constexpr (sizeof(Unit) == 1)
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + index), _mm_packus_epi16(lower, lower));
        else
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + index), lower);
    }
#endif
    for (; index < size; ++index) {
        const char16_t u = in[index];
        out[index] = Unit(u + (char16_t(u - u'A') < 26 ? u'a' - u'A' : 0));
    }
    return out + size;
}

// The ASCII text lower-cased, as a QString or (the same bytes as its UTF-8) a QByteArray.
template <typename Text>
Text asciiLower(QStringView text)
{
    Text result(text.size(), Qt::Uninitialized);
    writeAsciiLower(text, result.data());
    return result;
}

// Calls write(codePoint, units, result) for each code point of the text (a lone surrogate counts as one)
// and returns what it appended.
template <typename Write>
QString mapCodePoints(QStringView text, Write write)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype index = 0; index < text.size();) {
        char32_t codePoint = text[index].unicode();
        qsizetype length = 1;
        if (QChar::isHighSurrogate(codePoint) && index + 1 < text.size() && text[index + 1].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text[index], text[index + 1]);
            length = 2;
        }
        write(codePoint, text.mid(index, length), result);
        index += length;
    }
    return result;
}

// Characters whose full case folding differs from the simple one (ß, ligatures, İ, some Greek, Armenian
// and Latin letters with marks) lie in these ranges; their upper-case forms spell the full folding out.
bool mayHaveFullCaseFolding(char32_t c)
{
    return c == 0xDF || c == 0x130 || c == 0x149 || c == 0x1F0 || c == 0x390 || c == 0x3B0 || c == 0x587
        || (c >= 0x1E96 && c <= 0x1E9E) || (c >= 0x1F50 && c <= 0x1FFC) || (c >= 0xFB00 && c <= 0xFB17);
}

// Full-width and half-width forms replaced by their ordinary forms (their <wide> and <narrow>
// compatibility decompositions), characters with a full case folding by their upper-case spelling, and
// lone surrogates by the replacement character; every other character is kept.
QString withOrdinaryWidthsAndFullCase(QStringView text)
{
    return mapCodePoints(text, [](char32_t codePoint, QStringView units, QString& result) {
        const QChar::Decomposition tag = QChar::decompositionTag(codePoint);
        if (QChar::isSurrogate(codePoint))
            result += QChar(QChar::ReplacementCharacter); // a lone surrogate is no character
        else if (tag == QChar::Wide || tag == QChar::Narrow)
            result += QChar::decomposition(codePoint);
        else if (mayHaveFullCaseFolding(codePoint))
            result += units.toString().toCaseFolded().toUpper();
        else
            result += units;
    });
}

// The text without its non-spacing and enclosing marks (the diacritics of a decomposed text).
QString withoutMarks(QStringView text)
{
    return mapCodePoints(text, [](char32_t codePoint, QStringView units, QString& result) {
        const QChar::Category category = QChar::category(codePoint);
        if (category != QChar::Mark_NonSpacing && category != QChar::Mark_Enclosing)
            result += units;
    });
}

// Whether the UTF-8 token occurs in the UTF-8 key. UTF-8 matches only whole characters, so this is the
// same test as on the UTF-16 texts, over half the memory. Candidates are positions where both the token's
// first and last bytes match, sixteen positions at a time, so that a keystroke over the largest history
// stays within a millisecond; each candidate is then compared in full.
bool contains(const QByteArray& key, const QByteArray& token)
{
    const qsizetype keyLength = key.size();
    const qsizetype length = token.size();
    if (length > keyLength)
        return false;
    const char* text = key.constData();
    const char* word = token.constData();
    const size_t restBytes = size_t(length - 1);
    qsizetype position = 0;
#ifdef __SSE2__
    const __m128i first = _mm_set1_epi8(word[0]);
    const __m128i last = _mm_set1_epi8(word[length - 1]);
    for (; position + length - 1 + 16 <= keyLength; position += 16) {
        const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + position));
        const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + position + length - 1));
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, last))));
        while (mask != 0) {
            const int offset = __builtin_ctz(mask);
            if (std::memcmp(text + position + offset + 1, word + 1, restBytes) == 0)
                return true;
            mask &= mask - 1;
        }
    }
#endif
    for (; position + length <= keyLength; ++position) {
        if (text[position] == word[0] && std::memcmp(text + position + 1, word + 1, restBytes) == 0)
            return true;
    }
    return false;
}

bool isInScope(const ClipItem& item, const SearchScope& scope)
{
    switch (scope.kind()) {
    case SearchScope::Case::all:
        return true;
    case SearchScope::Case::pinned:
        return item.isPinned;
    case SearchScope::Case::collection:
        return item.collectionIDs.contains(scope.collectionID());
    }
    return false;
}

} // namespace

namespace SearchService {

QList<QStringView> tokens(QStringView folded)
{
    QList<QStringView> pieces;
    qsizetype start = 0;
    for (qsizetype index = 0; index <= folded.size(); ++index) {
        if (index == folded.size() || folded[index].isSpace()) {
            if (index > start)
                pieces.append(folded.mid(start, index - start));
            start = index + 1;
        }
    }
    return pieces;
}

QString fold(QStringView text)
{
    if (isAscii(text))
        return asciiLower<QString>(text);
    // The marks go before the case folding so that a base letter they leave (the I of İ) is folded too.
    const QString decomposed = withOrdinaryWidthsAndFullCase(text).normalized(QString::NormalizationForm_D);
    return withoutMarks(decomposed).toCaseFolded().normalized(QString::NormalizationForm_C);
}

QByteArray foldToUtf8(QStringView text)
{
    if (isAscii(text))
        return asciiLower<QByteArray>(text);
    // toUtf8() reserves room for the worst case, three bytes per unit.
    QByteArray result = fold(text).toUtf8();
    result.squeeze();
    return result;
}

QByteArray foldLinesToUtf8(std::initializer_list<QStringView> lines)
{
    qsizetype size = 0;
    bool ascii = true;
    for (QStringView line : lines) {
        size += line.size() + 1;
        ascii = ascii && isAscii(line);
    }
    if (!ascii) {
        QString joined;
        joined.reserve(size);
        for (const QStringView* line = lines.begin(); line != lines.end(); ++line) {
            if (line != lines.begin())
                joined.append(u'\n');
            joined.append(*line);
        }
        return foldToUtf8(joined);
    }
    // ASCII folds to its lower case letter by letter, so the lines are folded straight into place.
    QByteArray result(std::max<qsizetype>(size - 1, 0), Qt::Uninitialized);
    char* out = result.data();
    for (const QStringView* line = lines.begin(); line != lines.end(); ++line) {
        if (line != lines.begin())
            *out++ = '\n';
        out = writeAsciiLower(*line, out);
    }
    return result;
}

QList<ClipItem> results(const QList<ClipItem>& items, QStringView query, const SearchScope& scope)
{
    const QString folded = fold(query);
    QList<QByteArray> words;
    SearchSignature wanted;
    for (QStringView word : tokens(folded)) {
        words.append(word.toUtf8());
        const SearchSignature pairs = SearchSignature::of(words.last());
        for (size_t index = 0; index < wanted.bits.size(); ++index)
            wanted.bits[index] |= pairs.bits[index];
    }
    QList<ClipItem> matches;
    for (const ClipItem& item : items) {
        if (!item.searchSignature().covers(wanted) || !isInScope(item, scope))
            continue;
        const QByteArray& key = item.searchKeyUtf8();
        const bool matchesAll = std::all_of(words.cbegin(), words.cend(),
                                            [&](const QByteArray& word) { return contains(key, word); });
        if (matchesAll)
            matches.append(item);
    }
    return matches;
}

} // namespace SearchService

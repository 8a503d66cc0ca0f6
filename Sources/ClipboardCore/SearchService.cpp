#include "SearchService.h"

#include <QChar>

namespace {

bool isAscii(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

QString asciiLower(QStringView text)
{
    QString result(text.size(), Qt::Uninitialized);
    QChar* out = result.data();
    for (QChar c : text) {
        const char16_t u = c.unicode();
        *out++ = QChar(u >= u'A' && u <= u'Z' ? char16_t(u + (u'a' - u'A')) : u);
    }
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

// Full-width and half-width forms replaced by their ordinary forms (their <wide> and <narrow>
// compatibility decompositions); every other character is kept.
QString withOrdinaryWidths(QStringView text)
{
    return mapCodePoints(text, [](char32_t codePoint, QStringView units, QString& result) {
        const QChar::Decomposition tag = QChar::decompositionTag(codePoint);
        if (tag == QChar::Wide || tag == QChar::Narrow)
            result += QChar::decomposition(codePoint);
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

// The folded query cut at white space (the Unicode White_Space characters), without empty pieces.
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

QString fold(QStringView text)
{
    if (isAscii(text))
        return asciiLower(text);
    // Upper-casing first applies the full case mappings (ß to SS, ligatures to their letters, İ to I with a
    // dot above); the marks go before the final case folding so that a base letter they leave is folded too.
    const QString decomposed = withOrdinaryWidths(text).toUpper().normalized(QString::NormalizationForm_D);
    return withoutMarks(decomposed).toCaseFolded().normalized(QString::NormalizationForm_C);
}

QList<ClipItem> results(const QList<ClipItem>& items, QStringView query, const SearchScope& scope)
{
    const QString folded = fold(query);
    const QList<QStringView> words = tokens(folded);
    QList<ClipItem> matches;
    for (const ClipItem& item : items) {
        if (!isInScope(item, scope))
            continue;
        const QString& key = item.searchKey();
        bool matchesAll = true;
        for (QStringView word : words) {
            if (!key.contains(word)) {
                matchesAll = false;
                break;
            }
        }
        if (matchesAll)
            matches.append(item);
    }
    return matches;
}

} // namespace SearchService

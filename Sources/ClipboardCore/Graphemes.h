#pragma once
// User-perceived characters (extended grapheme clusters). Every limit "in characters" of the core counts
// these, so an accented letter written as a base and a combining mark, a flag or an emoji sequence is one.
#include <QString>
#include <QStringView>

namespace Graphemes {

// The number of grapheme clusters in the text.
qsizetype count(QStringView text);

// The first n grapheme clusters of the text (the whole text when it has fewer, empty for n <= 0).
QString prefix(QStringView text, qsizetype n);

} // namespace Graphemes

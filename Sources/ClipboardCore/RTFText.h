#pragma once
// The plain characters of an RTF document, read without a text system: the document's text with
// paragraph and line ends as "\n", tabs and table cells as "\t", table rows ended by "\n"; fonts,
// colours, styles, document information, pictures, headers, footers and every ignorable "{\*...}"
// destination left out. Characters come from \uN (with its \ucN fallback skipped) or from bytes in the
// document's code page (\ansicpg, or a font's \fcharset or \cpg); \binN data is passed over unread.
//
// The reader is a single forward pass with an explicit stack of group states, so it takes linear time
// and bounded stack on any input and never fails once the data starts like RTF. The stack holds at most
// RTFText::maxGroupDepth states: deeper groups share the deepest one, so their text is read all the same
// while the formatting they set is not followed (a destination holding no text is still left out).
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace RTFText {

// Groups nested deeper than this keep their text, but their formatting state is not tracked.
inline constexpr int maxGroupDepth = 512;

// The text of `rtf`; absent when the data does not begin with "{\rtf" (after optional white space).
std::optional<QString> plainText(QByteArrayView rtf);

} // namespace RTFText

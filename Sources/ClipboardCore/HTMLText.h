#pragma once
// Readable text from HTML bytes, without a layout or parsing engine: a few fixed pattern passes that
// drop invisible elements, comments and tags, an entity decoder, and a line clean-up.
//
// The passes are defined as regular-expression replacements (ICU syntax and semantics):
//   elements  "<NAME\b[^>]*>[\s\S]*?</NAME\s*>" for NAME in script, style, head, template, noscript
//             (case-insensitive) -> " "
//   comments  "<!--[\s\S]*?-->" -> ""
//   breaks    "<(br|/p|/div|/li|/tr|/h[1-6])\b[^>]*>" (case-insensitive) -> "\n"
//   tags      "<[^>]*>" -> ""
// Each is evaluated here by a single forward scan with the same output as the backtracking search,
// so clipboard data without closers cannot make it quadratic.
#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>

namespace HTMLText {

// The text of the first `limit` bytes of `data` (UTF-8 when valid, else ISO Latin 1), with scripts,
// styles, the head, templates, noscript content, comments and tags removed, entities decoded, every
// line trimmed, no blank lines at the start and runs of blank lines shrunk to one. A carriage return
// followed by a line feed is one line end. Never fails in practice: ISO Latin 1 decodes any bytes.
std::optional<QString> strip(const QByteArray& data, qsizetype limit);

// Decodes "&#xH;" (1 to 6 hex digits), "&#D;" (1 to 7 digits) and the names amp, lt, gt, quot, apos
// and nbsp (any letter case; nbsp gives a plain space). Entities are found on the input only, so a
// decoded "&" never starts another entity. Surrogates, code points above U+10FFFF and other names stay
// as written.
QString decodeEntities(QString text);

// The single passes, in the order strip applies them; public so that each can be checked on its own.
namespace Passes {
// Removes every NAME element with its content, replacing it by one space. `name` is lower-case ASCII.
QString removeElements(QString text, QStringView name);
QString removeComments(QString text);
QString breakLines(QString text);
QString removeTags(QString text);
// Splits into lines, trims each, drops leading and repeated blank lines, joins with "\n", trims.
QString cleanLines(QString text);
} // namespace Passes

} // namespace HTMLText

#pragma once
// Strict decoding of clipboard bytes as text.
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace TextDecoding {

// True when `bytes` are well-formed UTF-8: no stray continuation bytes, no truncated or overlong
// sequences, no encoded surrogates, nothing above U+10FFFF.
bool isValidUTF8(QByteArrayView bytes);

// The text of well-formed UTF-8 bytes (a leading byte-order mark is kept as U+FEFF); absent otherwise.
std::optional<QString> utf8(QByteArrayView bytes);

} // namespace TextDecoding

/*
 * Decodes bytes as UTF-8 after checking every sequence, so malformed input gives no text instead
 * of text with replacement characters.
 */
#include "TextDecoding.h"

#include <QStringDecoder>

namespace TextDecoding {

bool isValidUTF8(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
        // C0 and C1 could start nothing but overlong forms, and 80 to BF are continuation bytes,
        // so these lead bytes reach the rejection below.
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            if (b == 0xE0)
                low = 0xA0; // overlong
            else if (b == 0xED)
                high = 0x9F; // surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            if (b == 0xF0)
                low = 0x90; // overlong
            else if (b == 0xF4)
                high = 0x8F; // above U+10FFFF
        } else {
            return false;
        }
        // Has to come before the continuation bytes are read: E2 82 at the end leaves 2 bytes
        // where 3 are needed, and reading on would pass the end.
        if (n - i < length)
            return false;
        if (p[i + 1] < low || p[i + 1] > high)
            return false;
        for (int k = 2; k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        }
        i += length;
    }
    return true;
}

std::optional<QString> utf8(QByteArrayView bytes)
{
    // Empty input counts as valid and gives an empty string, not an absent one.
    if (!isValidUTF8(bytes))
        return std::nullopt;
    // QString::fromUtf8 drops a leading byte-order mark; this decoder keeps it as a character.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return QString(decoder(bytes));
}

} // namespace TextDecoding

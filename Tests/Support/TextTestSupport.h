#pragma once
// Readable failure messages for texts in the tests of the text converters.
#include <QList>
#include <QString>

#include <cstdio>
#include <ostream>

// GoogleTest prints a QString through this instead of as raw bytes.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"';
    for (const char32_t c : text.toUcs4()) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            *out << char(c);
        } else {
            char escaped[16];
            std::snprintf(escaped, sizeof escaped, c <= 0xFFFF ? "\\u%04X" : "\\U%08X", unsigned(c));
            *out << escaped;
        }
    }
    *out << '"';
}

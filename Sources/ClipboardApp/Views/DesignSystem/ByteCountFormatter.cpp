#include "ByteCountFormatter.h"

#include <array>
#include <cmath>

namespace ByteCountFormatter {

namespace {

struct Unit {
    const char* name;
    int fractionDigits;
};

// KB and up; index i is 1,024^(i + 1) bytes.
constexpr std::array<Unit, 6> units{{{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}}};

// The number with `digits` fraction digits, without the trailing zeros of its fraction.
QString number(double value, int digits, const QLocale& locale)
{
    QString text = locale.toString(value, 'f', digits);
    if (digits == 0)
        return text;
    const QString zero = locale.zeroDigit();
    while (text.endsWith(zero))
        text.chop(zero.size());
    if (text.endsWith(locale.decimalPoint()))
        text.chop(locale.decimalPoint().size());
    return text;
}

} // namespace

QString memoryString(qint64 bytes, const QLocale& locale)
{
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    const QString sign = bytes < 0 ? locale.negativeSign() : QString();
    // The magnitude of the most negative count does not fit a signed 64-bit integer.
    const quint64 magnitude = bytes < 0 ? quint64(0) - quint64(bytes) : quint64(bytes);
    if (magnitude < 1024)
        return sign + locale.toString(qulonglong(magnitude)) + (magnitude == 1 ? QStringLiteral(" byte")
                                                                               : QStringLiteral(" bytes"));
    std::size_t index = 0;
    while (index + 1 < units.size() && magnitude >> (10 * (index + 2)) != 0)
        ++index;
    double value = std::ldexp(double(magnitude), -10 * int(index + 1));
    double scale = std::pow(10.0, units[index].fractionDigits);
    if (std::round(value * scale) / scale >= 1024 && index + 1 < units.size()) {
        ++index;
        value /= 1024;
        scale = std::pow(10.0, units[index].fractionDigits);
    }
    const double rounded = std::round(value * scale) / scale;
    return sign + number(rounded, units[index].fractionDigits, locale) + QLatin1Char(' ')
        + QLatin1String(units[index].name);
}

} // namespace ByteCountFormatter

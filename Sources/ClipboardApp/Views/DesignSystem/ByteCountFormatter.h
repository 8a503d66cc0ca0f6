#pragma once
// Byte counts as people read them, in multiples of 1,024 (the memory style): "Zero KB", "1 byte",
// "1,023 bytes", "1 KB", "1.5 MB", "2.25 GB". Bytes and kilobytes show whole numbers, megabytes one
// fraction digit, larger units two; fraction digits that are zero are left out. A count is shown in
// the largest unit it reaches, and in the next one up when rounding carries it to 1,024 (1,048,575
// bytes read "1 MB", never "1,024 KB"). Numbers follow the locale: grouping and decimal separators.
#include <QLocale>
#include <QString>

namespace ByteCountFormatter {

QString memoryString(qint64 bytes, const QLocale& locale = QLocale());

} // namespace ByteCountFormatter

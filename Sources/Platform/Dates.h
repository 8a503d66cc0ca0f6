#pragma once
// Fixed dates of the platform's date vocabulary.
#include <QDateTime>
#include <QTimeZone>

namespace platform {

// A date far in the future (the first instant of the year 4001, UTC) that stands for "never ends".
inline QDateTime distantFuture()
{
    return QDateTime(QDate(4001, 1, 1), QTime(0, 0), QTimeZone::utc());
}

} // namespace platform

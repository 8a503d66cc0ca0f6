#pragma once
// Presentation logic several views share: the key caps of a hot-key display string and compact
// relative times.
#include <QDateTime>
#include <QLocale>
#include <QStringList>
#include <QTimeZone>

// The key-cap labels of a hot-key display string such as "⇧⌘V": each leading modifier glyph
// (⌃ ⌥ ⇧ ⌘) on its own, then everything from the first other character on as one label.
QStringList keyCaps(const QString& display);

// A time of day in the locale's short style, hours and minutes ("3:45 PM", "15:45"); a seconds field
// that the locale's short format carries (the C locale's "HH:mm:ss") is left out.
QString shortTime(const QTime& time, const QLocale& locale);

// What "the current day" and the date formats mean: the real current time, the time zone and the
// locale. The default is the system's; the program's views give their model's clock as the current time.
struct CalendarContext {
    QDateTime realNow = QDateTime::currentDateTime();
    QTimeZone timeZone = QTimeZone::systemTimeZone();
    QLocale locale = QLocale::system();
};

// How long ago `date` was, seen from `now`: "Now", minutes ("5m"), hours ("23h"), "Yesterday" (when
// the date lies in the day before the real current day), else day and abbreviated month.
QString shortRelativeTime(const QDateTime& date, const QDateTime& now, const CalendarContext& context = {});

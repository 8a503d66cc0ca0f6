/*
 * Turns key strings, times of day and dates into short display text. Nothing is kept between calls
 * apart from constant lookup data, so each result follows from the arguments and the locale or
 * calendar context passed in. The relative time tries the elapsed seconds first and falls back to
 * calendar days only from 24 hours on.
 */
#include "DisplayHelpers.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

QStringList keyCaps(const QString& display)
{
    static const QStringList modifiers = {QStringLiteral("⌃"), QStringLiteral("⌥"), QStringLiteral("⇧"),
                                          QStringLiteral("⌘")};
    QStringList labels;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, display);
    qsizetype start = 0;
    while (start < display.size()) {
        finder.setPosition(start);
        qsizetype end = finder.toNextBoundary();
        // The finder reports -1 when no boundary follows; taking the end of the string instead
        // keeps the loop moving forward.
        if (end < 0)
            end = display.size();
        const QString character = display.mid(start, end - start);
        if (!modifiers.contains(character)) {
            // The rest stays whole, so "⌘Space" gives "⌘" and "Space", and a modifier glyph after
            // this point is not split off.
            labels << display.mid(start);
            break;
        }
        labels << character;
        start = end;
    }
    return labels;
}

QString shortTime(const QTime& time, const QLocale& locale)
{
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // The seconds with the separator before them, whatever it is (":ss", ".ss").
    static const QRegularExpression seconds(QStringLiteral("[^A-Za-z]*s+"));
    // "h:mm:ss AP" becomes "h:mm AP"; a format without seconds passes unchanged.
    format.remove(seconds);
    return locale.toString(time, format.trimmed());
}

namespace {

// Day and abbreviated month in the locale's order, without year or time ("12 Mar", "Mar 12").
QString dayAndMonth(const QDate& date, const QLocale& locale)
{
    const QString shortFormat = locale.dateFormat(QLocale::ShortFormat);
    const qsizetype day = shortFormat.indexOf(QLatin1Char('d'));
    const qsizetype month = shortFormat.indexOf(QLatin1Char('M'));
    // Only the order of the two letters counts: "M/d/yy" gives month first, "dd.MM.yy" day first,
    // as does a format lacking either letter.
    const bool monthFirst = month >= 0 && day >= 0 && month < day;
    return locale.toString(date, monthFirst ? QStringLiteral("MMM d") : QStringLiteral("d MMM"));
}

} // namespace

QString shortRelativeTime(const QDateTime& date, const QDateTime& now, const CalendarContext& context)
{
    // Negative for a date after `now`, which therefore also reads "Now". The divisions below drop
    // the remainder: 3599 seconds give "59m".
    const qint64 seconds = date.secsTo(now);
    if (seconds < 60)
        return QStringLiteral("Now");
    if (seconds < 3600)
        return QString::number(seconds / 60) + QLatin1Char('m');
    if (seconds < 86400)
        return QString::number(seconds / 3600) + QLatin1Char('h');
    // Reached only from 24 hours on: at noon, 09:00 of the day before is 27 hours back and reads
    // "Yesterday", while 20:00 of that day still reads "16h".
    const QDate day = date.toTimeZone(context.timeZone).date();
    const QDate today = context.realNow.toTimeZone(context.timeZone).date();
    if (day == today.addDays(-1))
        return QStringLiteral("Yesterday");
    return dayAndMonth(day, context.locale);
}

// Key-cap labels and short relative times.
#include "DisplayHelpers.h"

#include <gtest/gtest.h>
#include <ostream>

void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

TEST(KeyCaps, SplitsLeadingModifierGlyphs)
{
    const struct {
        QString display;
        QStringList labels;
    } cases[] = {
        {"⇧⌘V", {"⇧", "⌘", "V"}},
        {"⌥Space", {"⌥", "Space"}},
        {"⌘F12", {"⌘", "F12"}},
        {"⌘⌥", {"⌘", "⌥"}},
        {"⌃⌥⇧⌘K", {"⌃", "⌥", "⇧", "⌘", "K"}},
        {"Key 50", {"Key 50"}},
        {"", {}},
        {"⌘", {"⌘"}},
        {"A⌘", {"A⌘"}},
        {"⌘A⇧B", {"⌘", "A⇧B"}},
        // A character made of several code points stays one label.
        {"⌘e\u0301", {"⌘", "e\u0301"}},
        {"⌘👍🏽", {"⌘", "👍🏽"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keyCaps(c.display), c.labels) << c.display.toStdString();
}

namespace {

// A fixed calendar: Berlin, English (UK) dates, "today" being 15 March 2024 at 10:00.
CalendarContext berlin(const QLocale& locale = QLocale(QLocale::English, QLocale::UnitedKingdom))
{
    const QTimeZone zone("Europe/Berlin");
    return {QDateTime(QDate(2024, 3, 15), QTime(10, 0), zone), zone, locale};
}

} // namespace

TEST(ShortTime, HoursAndMinutesInTheLocalesStyleWithoutSeconds)
{
    const QTime time(15, 45, 30);
    const struct {
        QLocale locale;
        const char* text;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "3:45 PM"},
        {QLocale(QLocale::German, QLocale::Germany), "15:45"},
        {QLocale::c(), "15:45"}, // whose short format has seconds
    };
    for (const auto& c : cases) {
        // The locale data may use a plain or a narrow no-break space before the day period.
        QString shown = shortTime(time, c.locale);
        shown.replace(QChar(0x202F), QChar(' '));
        EXPECT_EQ(shown, QString::fromUtf8(c.text)) << c.locale.name().toStdString();
    }
}

TEST(ShortRelativeTime, BoundariesOfMinutesAndHours)
{
    const CalendarContext context = berlin();
    const QDateTime now = context.realNow;
    const struct {
        qint64 secondsAgo;
        const char* text;
    } cases[] = {
        {0, "Now"},       {59, "Now"},     {-3600, "Now"}, // a date later than now
        {60, "1m"},       {119, "1m"},     {300, "5m"},    {3599, "59m"},
        {3600, "1h"},     {7199, "1h"},    {82800, "23h"}, {86399, "23h"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shortRelativeTime(now.addSecs(-c.secondsAgo), now, context), QString::fromUtf8(c.text))
            << c.secondsAgo;
    // Fractions of a second do not count.
    EXPECT_EQ(shortRelativeTime(now.addMSecs(-59999), now, context), "Now");
}

TEST(ShortRelativeTime, YesterdayIsJudgedAgainstTheRealCurrentDay)
{
    const CalendarContext context = berlin();
    const QDateTime now = context.realNow; // 15 March, 10:00
    // 30 hours before: 14 March, 04:00, yesterday.
    EXPECT_EQ(shortRelativeTime(now.addSecs(-30 * 3600), now, context), "Yesterday");
    // 23 hours before, yesterday evening: still hours.
    EXPECT_EQ(shortRelativeTime(now.addSecs(-23 * 3600), now, context), "23h");
    // 36 hours before: 13 March, 22:00, two calendar days ago.
    EXPECT_EQ(shortRelativeTime(now.addSecs(-36 * 3600), now, context), "13 Mar");
    // A `now` that is not the real current day: "yesterday" still means the day before the real one.
    const QDateTime laterNow = now.addDays(3);
    EXPECT_EQ(shortRelativeTime(laterNow.addSecs(-30 * 3600), laterNow, context), "17 Mar");
    EXPECT_EQ(shortRelativeTime(QDateTime(QDate(2024, 3, 14), QTime(23, 0), context.timeZone), laterNow, context),
              "Yesterday");
}

TEST(ShortRelativeTime, DaysAreCountedInTheGivenTimeZone)
{
    // 14 March 23:30 UTC is 15 March 00:30 in Berlin: today there, not yesterday.
    CalendarContext context = berlin();
    context.realNow = QDateTime(QDate(2024, 3, 17), QTime(9, 0), context.timeZone);
    const QDateTime date(QDate(2024, 3, 14), QTime(23, 30), QTimeZone::utc());
    EXPECT_EQ(shortRelativeTime(date, context.realNow, context), "15 Mar");
    context.timeZone = QTimeZone::utc();
    EXPECT_EQ(shortRelativeTime(date, context.realNow, context), "14 Mar");
}

TEST(ShortRelativeTime, OlderDatesShowDayAndMonthInTheLocale)
{
    const QDateTime now = berlin().realNow;
    const QDateTime lastYear(QDate(2023, 12, 2), QTime(8, 0), berlin().timeZone);
    EXPECT_EQ(shortRelativeTime(lastYear, now, berlin()), "2 Dec");
    EXPECT_EQ(shortRelativeTime(lastYear, now, berlin(QLocale(QLocale::English, QLocale::UnitedStates))), "Dec 2");
    const QString german = shortRelativeTime(lastYear, now, berlin(QLocale(QLocale::German, QLocale::Germany)));
    EXPECT_TRUE(german.startsWith("2 ")) << german.toStdString();
    EXPECT_TRUE(german.contains("Dez")) << german.toStdString();
    EXPECT_FALSE(german.contains("2023"));
}

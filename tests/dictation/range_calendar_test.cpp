// The date-range calendar's month grid, weekday row, titles and day starts.
#include "Lodra/dictation/range_calendar.h"

#include <gtest/gtest.h>

using namespace lodra;

namespace {

TEST(RangeCalendar, GridStartsOnTheFirstWeekday)
{
    struct Case {
        int year, month;
        Qt::DayOfWeek first;
        int blanks, days;
    };
    const Case cases[] = {
        {2026, 2, Qt::Sunday, 0, 28},   // 1 Feb 2026 is a Sunday: exactly four rows
        {2026, 2, Qt::Monday, 6, 28},
        {2026, 3, Qt::Monday, 6, 31},   // 1 Mar 2026 is a Sunday: six rows, the last short
        {2024, 2, Qt::Monday, 3, 29},   // leap year, 1 Feb 2024 a Thursday
        {2026, 12, Qt::Saturday, 3, 31},
        {2026, 13, Qt::Monday, 0, 0},   // no such month: no cells
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << " first " << c.first);
        const auto cells = calendar::gridCells(c.year, c.month, c.first);
        ASSERT_EQ(cells.size(), c.blanks + c.days);
        for (int i = 0; i < c.blanks; ++i)
            EXPECT_FALSE(cells[i].has_value());
        if (c.days == 0)
            continue;
        EXPECT_EQ(*cells[c.blanks], QDate(c.year, c.month, 1));
        EXPECT_EQ(cells.back()->day(), c.days);
        EXPECT_EQ(cells[c.blanks]->dayOfWeek(), (static_cast<int>(c.first) - 1 + c.blanks) % 7 + 1);
    }
    EXPECT_EQ((calendar::gridCells(2026, 2, Qt::Sunday).size() + 6) / 7, 4);
}

TEST(RangeCalendar, WeekdayRowAndTitleFollowTheLanguage)
{
    EXPECT_EQ(calendar::weekdaySymbols(UILanguage::en, Qt::Sunday).join(""), QStringLiteral("SMTWTFS"));
    EXPECT_EQ(calendar::weekdaySymbols(UILanguage::en, Qt::Monday).join(""), QStringLiteral("MTWTFSS"));
    EXPECT_EQ(calendar::weekdaySymbols(UILanguage::zh, Qt::Sunday).first(), QStringLiteral("日"));
    EXPECT_EQ(calendar::weekdaySymbols(UILanguage::zh, Qt::Monday).first(), QStringLiteral("一"));
    EXPECT_EQ(calendar::monthTitle(QDate(2026, 3, 14), UILanguage::en), QStringLiteral("March 2026"));
    EXPECT_EQ(calendar::monthTitle(QDate(2026, 3, 14), UILanguage::zh), QStringLiteral("2026年3月"));
}

TEST(RangeCalendar, MonthStepsAndDayStartsAcrossZones)
{
    // From 31 January forward: February, then March.
    EXPECT_EQ(calendar::shiftMonth(QDate(2026, 1, 31), 1), QDate(2026, 2, 1));
    EXPECT_EQ(calendar::shiftMonth(QDate(2026, 1, 31), 2), QDate(2026, 3, 1));
    EXPECT_EQ(calendar::shiftMonth(QDate(2026, 1, 5), -1), QDate(2025, 12, 1));

    struct Case {
        const char* zone;
        QDate day;
        QTime expected; // local time of the day's first instant
    };
    const Case cases[] = {
        {"Asia/Shanghai", QDate(2026, 3, 14), QTime(0, 0)},
        {"America/New_York", QDate(2026, 3, 8), QTime(0, 0)},       // the change is at 02:00
        {"America/Sao_Paulo", QDate(2018, 11, 4), QTime(1, 0)},     // midnight skipped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        const QTimeZone zone(c.zone);
        ASSERT_TRUE(zone.isValid());
        const QDateTime start = calendar::dayStart(c.day, zone);
        if (!c.expected.isValid()) {
            EXPECT_FALSE(start.isValid());
            continue;
        }
        ASSERT_TRUE(start.isValid());
        EXPECT_EQ(start.date(), c.day);
        EXPECT_EQ(start.time(), c.expected);
    }
}

} // namespace

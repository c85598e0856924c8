#include "location/RelativeDateFormatter.h"

#include "location/HistoryTestSupport.h"
#include "platform/Localization.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

// Berlin changes to winter time in the night to Sunday 25 October 2026 (a day
// of 25 hours) and to summer time in the night to Sunday 29 March 2026 (23 hours).
TEST(RelativeDateFormatter, CountsCalendarDaysAcrossMidnightAndDaylightSavingChanges)
{
    ScopedTimeZone zone{"Europe/Berlin"};
    FixedClock clock;
    RelativeDateFormatter formatter(clock.function());
    const std::string today = localizedString("Today");
    const std::string yesterday = localizedString("Yesterday");
    const std::string tomorrow = localizedString("Tomorrow");
    struct Case {
        double now;
        double date;
        std::string expected;
    };
    const Case cases[] = {
        // Around midnight.
        {localTime(2026, 10, 27, 0, 0, 1), localTime(2026, 10, 27, 0, 0, 0), today + " 00:00"},
        {localTime(2026, 10, 27, 0, 0, 1), localTime(2026, 10, 26, 23, 59, 59), yesterday + " 23:59"},
        {localTime(2026, 10, 26, 23, 59, 59), localTime(2026, 10, 27, 0, 0, 0), tomorrow + " 00:00"},
        {localTime(2026, 10, 27, 23, 0), localTime(2026, 10, 27, 0, 30), today + " 00:30"},
        // Across the 25-hour day: early Monday looking back at late Saturday is two days.
        {localTime(2026, 10, 26, 0, 30), localTime(2026, 10, 24, 23, 30), "Saturday 23:30"},
        {localTime(2026, 10, 26, 0, 30), localTime(2026, 10, 25, 0, 30), yesterday + " 00:30"},
        // Across the 23-hour day in spring.
        {localTime(2026, 3, 30, 0, 10), localTime(2026, 3, 29, 23, 50), yesterday + " 23:50"},
        {localTime(2026, 3, 30, 0, 10), localTime(2026, 3, 28, 23, 50), "Saturday 23:50"},
        // Weekday names from two to six days back and two or more days ahead;
        // a week or more back the medium date.
        {localTime(2026, 10, 27, 10), localTime(2026, 10, 24, 9, 5), "Saturday 09:05"},
        {localTime(2026, 10, 27, 10), localTime(2026, 10, 21, 9, 5), "Wednesday 09:05"},
        {localTime(2026, 10, 27, 10), localTime(2026, 10, 20, 9, 5), "Oct 20, 2026 09:05"},
        {localTime(2026, 10, 27, 10), localTime(2026, 10, 19, 9, 5), "Oct 19, 2026 09:05"},
        {localTime(2026, 10, 27, 10), localTime(2026, 10, 30, 9, 5), "Friday 09:05"},
        {localTime(2027, 1, 1, 0, 5), localTime(2026, 12, 31, 23, 55), yesterday + " 23:55"},
    };
    for (const Case& c : cases) {
        clock.now = c.now;
        EXPECT_EQ(formatter.stringForObjectValue(Value(Date{c.date})), c.expected) << c.expected;
    }
    EXPECT_EQ(formatter.stringForObjectValue(Value()), "");
    EXPECT_EQ(formatter.stringForObjectValue(Value(std::string("text"))), "text");
}

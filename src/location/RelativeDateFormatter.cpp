/*
 * Turns a time into text by counting local calendar days between the clock's now and that time,
 * then choosing a prefix for the count and adding the time of day.
 */
#include "location/RelativeDateFormatter.h"

#include "platform/Localization.h"

#include <glib.h>

#include <cmath>

namespace orvane {

namespace {

// The Julian day number of the local calendar day holding `time`.
guint32 julianDay(double time)
{
    GDateTime* dt = HistoryCalendar::localDateTime(time);
    if (!dt)
        return 0;
    GDate* date = g_date_new_dmy(GDateDay(g_date_time_get_day_of_month(dt)), GDateMonth(g_date_time_get_month(dt)),
                                 GDateYear(g_date_time_get_year(dt)));
    guint32 day = g_date_get_julian(date);
    g_date_free(date);
    g_date_time_unref(dt);
    return day;
}

} // namespace

RelativeDateFormatter::RelativeDateFormatter(HistoryClock clock) : mClock(std::move(clock)) {}

int RelativeDateFormatter::calendarDaysFrom(double from, double to)
{
    // The day numbers are unsigned, so both are widened to signed 64 bits first; from day 100 to
    // day 99 is then plainly -1.
    return int(std::int64_t(julianDay(to)) - std::int64_t(julianDay(from)));
}

std::string RelativeDateFormatter::stringForDate(double time) const
{
    // Whole days count, not elapsed hours: at 00:01 a time of 23:59 two minutes earlier gives -1
    // and reads as yesterday. The clock is read again on each call.
    const int days = calendarDaysFrom(mClock(), time);
    std::string prefix;
    if (days == 0)
        prefix = localizedString("Today");
    else if (days == -1)
        prefix = localizedString("Yesterday");
    else if (days == 1)
        prefix = localizedString("Tomorrow");
    else if (days >= -6)
        prefix = HistoryCalendar::format(time, "%A");
    const std::string clock = HistoryCalendar::format(time, localizedString("RelativeDateShortTimeFormat"));
    if (!prefix.empty())
        return prefix + " " + clock;
    return HistoryCalendar::format(time, localizedString("RelativeDateMediumDateFormat")) + " " + clock;
}

std::string RelativeDateFormatter::stringForObjectValue(const Value& value) const
{
    if (value.isDate())
        return stringForDate(value.asDate().secondsSince1970);
    if (value.isString())
        return value.asString();
    return {};
}

} // namespace orvane

#pragma once
// Calendar arithmetic in the local time zone for history grouping and expiry.
// A calendar day is not always 86400 seconds long: days with a daylight-saving
// change have 23 or 25 hours, so days are counted on the calendar, never by
// multiplying seconds.

#include <glib.h>

#include <functional>
#include <string>

namespace orvane {

// Seconds since 1970 (UTC). The history code reads the time only through a clock
// so that tests can fix it.
using HistoryClock = std::function<double()>;
HistoryClock systemHistoryClock();

namespace HistoryCalendar {

// The start (local midnight) of the calendar day holding `time`.
double startOfDay(double time);
// The start of the calendar day `days` days after (negative: before) the day that
// starts at `dayStart`.
double addDays(double dayStart, int days);
// `time` formatted in local time with a strftime-style pattern (UTF-8).
std::string format(double time, const std::string& pattern);
// `time` (its whole seconds) in local time, for the caller to unref; null when
// out of range.
GDateTime* localDateTime(double time);

} // namespace HistoryCalendar
} // namespace orvane

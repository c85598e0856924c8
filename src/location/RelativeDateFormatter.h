#pragma once
// Dates of the history view as relative text: "Today", "Yesterday", "Tomorrow"
// or the weekday name for the days around today, each followed by the short
// time; older and later dates as the medium date with the time. Days are
// counted on the local calendar (a day with a daylight-saving change is one
// day, whatever its length).

#include "location/HistoryCalendar.h"
#include "platform/Value.h"

#include <string>

namespace orvane {

class RelativeDateFormatter {
public:
    explicit RelativeDateFormatter(HistoryClock clock = systemHistoryClock());

    // "" for no object; a date as above; any other value as its plain text.
    std::string stringForObjectValue(const Value& value) const;
    std::string stringForDate(double time) const;

    // Calendar days from the day holding `from` to the day holding `to`
    // (negative when `to` lies before).
    static int calendarDaysFrom(double from, double to);

private:
    HistoryClock mClock;
};

} // namespace orvane

#include "location/HistoryCalendar.h"

#include "platform/Value.h"

#include <cmath>
#include <ctime>
#include <glib.h>
#include <mutex>

namespace orvane {

HistoryClock systemHistoryClock()
{
    return [] { return Date::now().secondsSince1970; };
}

namespace HistoryCalendar {

namespace {

double localMidnight(int year, int month, int day)
{
    std::tm tm{};
    tm.tm_year = year;
    tm.tm_mon = month;
    tm.tm_mday = day; // mktime normalises days outside the month
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    // A zone may skip midnight itself (a change at 00:00); mktime then answers the
    // first moment of the day, which is what a day start means.
    return double(t);
}

} // namespace

double startOfDay(double time)
{
    std::time_t t = std::time_t(std::floor(time));
    std::tm tm{};
    localtime_r(&t, &tm);
    return localMidnight(tm.tm_year, tm.tm_mon, tm.tm_mday);
}

double addDays(double dayStart, int days)
{
    // Take the calendar date at noon of the given day, away from any change at midnight.
    std::time_t t = std::time_t(std::floor(dayStart)) + 12 * 3600;
    std::tm tm{};
    localtime_r(&t, &tm);
    return localMidnight(tm.tm_year, tm.tm_mon, tm.tm_mday + days);
}

GDateTime* localDateTime(double time)
{
    // Finding the local zone reads the system's zone file each time, too slow
    // for a list of dates: the zone is kept for a second, or until TZ changes.
    static std::mutex lock;
    static GTimeZone* zone = nullptr;
    static std::string zoneVariable;
    static gint64 lookedUp = 0;
    const char* tz = g_getenv("TZ");
    const std::string variable = tz ? std::string("=") + tz : std::string();
    const gint64 now = g_get_monotonic_time();
    GDateTime* utc = g_date_time_new_from_unix_utc(gint64(std::floor(time)));
    if (!utc)
        return nullptr;
    std::lock_guard<std::mutex> guard(lock);
    if (!zone || variable != zoneVariable || now - lookedUp > G_USEC_PER_SEC) {
        if (zone)
            g_time_zone_unref(zone);
        zone = g_time_zone_new_local();
        zoneVariable = variable;
        lookedUp = now;
    }
    GDateTime* local = g_date_time_to_timezone(utc, zone);
    g_date_time_unref(utc);
    return local;
}

std::string format(double time, const std::string& pattern)
{
    GDateTime* dt = localDateTime(time);
    if (!dt)
        return {};
    gchar* s = g_date_time_format(dt, pattern.c_str());
    std::string out = s ? s : "";
    g_free(s);
    g_date_time_unref(dt);
    return out;
}

} // namespace HistoryCalendar
} // namespace orvane

#pragma once
// Helpers shared by the history tests: a settable clock, a recorder of
// notifications and a predecessor places database made with its own schema.

#include "platform/NotificationCenter.h"
#include "platform/Value.h"

#include <cstdlib>
#include <ctime>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace orvane::test {

struct FixedClock {
    double now = 1700000000.0;
    auto function()
    {
        return [this] { return now; };
    }
};

// Records every notification of one name.
struct NotificationRecorder {
    struct Item {
        std::string name;
        const void* object;
        Value userInfo;
    };
    std::vector<Item> items;
    std::vector<NotificationObserver> observers;
    explicit NotificationRecorder(std::initializer_list<const char*> names)
    {
        for (const char* n : names)
            observers.emplace_back(n, nullptr, [this](const Notification& note) {
                items.push_back({note.name, note.object, note.userInfo});
            });
    }
    void clear() { items.clear(); }
};

// Sets the process's local time zone for one test.
struct ScopedTimeZone {
    std::string old;
    bool had;
    explicit ScopedTimeZone(const char* tz)
    {
        const char* o = getenv("TZ");
        had = o != nullptr;
        old = o ? o : "";
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (had)
            setenv("TZ", old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
};

// Local wall-clock time to seconds since 1970 in the current zone.
inline double localTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return double(std::mktime(&tm));
}

inline void execSQL(sqlite3* db, const std::string& sql)
{
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string m = err ? err : "?";
        sqlite3_free(err);
        throw std::runtime_error("SQL failed: " + m + " in " + sql);
    }
}

// A places database with the predecessor's two tables.
inline sqlite3* makePlacesDatabase(const std::string& path)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    execSQL(db, "CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR, "
                "rev_host LONGVARCHAR, visit_count INTEGER DEFAULT 0, hidden INTEGER DEFAULT 0 NOT NULL, "
                "typed INTEGER DEFAULT 0 NOT NULL, favicon_id INTEGER, frecency INTEGER DEFAULT -1 NOT NULL, "
                "last_visit_date INTEGER)");
    execSQL(db, "CREATE TABLE moz_historyvisits (id INTEGER PRIMARY KEY, from_visit INTEGER, place_id INTEGER, "
                "visit_date INTEGER, visit_type INTEGER, session INTEGER)");
    return db;
}

} // namespace orvane::test

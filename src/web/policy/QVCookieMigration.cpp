/*
 * Moves unexpired cookies from the predecessor's SQLite file into the web views' store, then lists
 * the store again to decide whether the marker may be written. prepareStore reads the rows through
 * cookiesFromProfile and chains asynchronous steps: list the store, set what it lacks, list it
 * again, settle. These steps share one process-wide State, which holds the queued completions and
 * a token that lets a reset silence callbacks still under way. No lock guards that state, so
 * prepareStore and the store's callbacks must run on one thread.
 */
#include "web/policy/QVCookieMigration.h"

#include "platform/FileUtil.h"
#include "platform/GRef.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Value.h"
#include "web/policy/QVLegacyDatabase.h"

#include <glib.h>
#include <set>
#include <sqlite3.h>

namespace orvane {

namespace {

struct State {
    bool done = false;
    // Non-null while an import is under way; later callers then join this queue instead of
    // starting a second one.
    std::unique_ptr<std::vector<std::function<void()>>> waiting;
    // Callbacks hold a weak pointer to this token and give up once it has been replaced; the
    // bool's value is not read.
    std::shared_ptr<bool> generation = std::make_shared<bool>(true);
};

State& state()
{
    static State s;
    return s;
}

std::optional<std::string> utf8Column(sqlite3_stmt* stmt, int column)
{
    const unsigned char* text = sqlite3_column_text(stmt, column);
    if (!text)
        return std::nullopt;
    // The byte count is asked for after the text, so it measures the UTF-8 form. Because the
    // length is explicit, validation also rejects a value with an embedded NUL.
    std::string s(reinterpret_cast<const char*>(text), size_t(sqlite3_column_bytes(stmt, column)));
    if (!g_utf8_validate(s.data(), gssize(s.size()), nullptr))
        return std::nullopt;
    return s;
}

// The predecessor's newer databases keep `expiry` in milliseconds, its older ones
// in seconds. No real date is ambiguous: 1e11 seconds lie past the year 5000,
// 1e11 milliseconds in 1973, so a value from 1e11 up is milliseconds.
constexpr double kMillisecondExpiryFloor = 1e11;
// The latest instant a cookie store accepts (9999-12-31 23:59:59 UTC); later
// expiries are brought down to it, so the cookie stays persistent.
constexpr double kLatestExpiry = 253402300799.0;

double expiryInSeconds(double expiry)
{
    // For example, 1.8e12 becomes 1.8e9, while 1.8e9 is left as it is.
    double seconds = expiry >= kMillisecondExpiryFloor ? expiry / 1000 : expiry;
    return seconds > kLatestExpiry ? kLatestExpiry : seconds;
}

void settle()
{
    // The run is marked done and the queue moved out before any completion runs, so a completion
    // that calls prepareStore again gets true and cannot change the list being walked.
    auto& s = state();
    s.done = true;
    auto waiting = std::move(s.waiting);
    if (waiting)
        for (const auto& completion : *waiting)
            completion();
}

} // namespace

std::string QVCookieMigration::CookieIdentity(const QVCookie& cookie)
{
    // Only the domain is folded: "Example.COM" and "example.com" match, but paths and names that
    // differ in case stay distinct.
    GCharPtr lower(g_utf8_strdown(cookie.domain.c_str(), -1));
    // Separated by NUL bytes, which none of the three can hold.
    return std::string(lower.c_str()) + '\0' + cookie.path + '\0' + cookie.name;
}

std::optional<std::vector<QVCookie>> QVCookieMigration::cookiesFromProfile(const std::string& profilePath)
{
    QVLegacyDatabase db(Paths::join(profilePath, kLegacyFileName));
    if (!db.handle())
        return std::nullopt;
    sqlite3_stmt* stmt = nullptr;
    // The type filter matters because SQLite orders text above all numbers, so a textual expiry
    // would otherwise pass as far in the future.
    if (sqlite3_prepare_v2(db.handle(),
                           "SELECT name,value,host,path,expiry,isSecure,isHttpOnly FROM moz_cookies"
                           " WHERE typeof(expiry) IN ('integer','real')"
                           " AND ((expiry >= ?1 AND expiry > ?2) OR (expiry < ?1 AND expiry > ?3))",
                           -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return std::nullopt;
    }
    // "Not expired" compares each row with now in the row's own unit.
    double now = Date::now().secondsSince1970;
    // With now at 1.7e9, a row of 1.6e12 is compared with 1.7e12 and dropped, and a row of 1.8e9
    // is compared with 1.7e9 and kept.
    sqlite3_bind_double(stmt, 1, kMillisecondExpiryFloor);
    sqlite3_bind_double(stmt, 2, now * 1000);
    sqlite3_bind_double(stmt, 3, now);
    std::vector<QVCookie> cookies;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        auto name = utf8Column(stmt, 0), value = utf8Column(stmt, 1), domain = utf8Column(stmt, 2),
             path = utf8Column(stmt, 3);
        // A row with unusable text is skipped without failing the import. An empty value is
        // accepted, and an empty path becomes "/".
        if (!name || !value || !domain || !path || name->empty() || domain->empty())
            continue;
        QVCookie cookie{*name, *value, *domain, path->empty() ? "/" : *path,
                        expiryInSeconds(sqlite3_column_double(stmt, 4)),
                        sqlite3_column_int64(stmt, 5) != 0, sqlite3_column_int64(stmt, 6) != 0};
        cookies.push_back(std::move(cookie));
    }
    // Finalize before returning: the database closes with sqlite3_close, which refuses while a
    // statement is open.
    sqlite3_finalize(stmt);
    // An error midway discards the rows already read, since importing a partial list could end
    // with the marker written and the rest lost.
    if (rc != SQLITE_DONE)
        return std::nullopt;
    return cookies;
}

bool QVCookieMigration::prepareStore(CookieStore& store, const std::string& profilePath, std::function<void()> completion)
{
    auto& s = state();
    if (s.done)
        return true;
    std::string marker = Paths::join(profilePath, kMarkerFileName);
    // Nothing to import: the caller goes on at once and its completion is not called.
    if (FileUtil::fileExists(marker) || !FileUtil::fileExists(Paths::join(profilePath, kLegacyFileName))) {
        s.done = true;
        return true;
    }
    if (s.waiting) {
        s.waiting->push_back(std::move(completion));
        return false;
    }
    auto legacy = cookiesFromProfile(profilePath);
    if (!legacy) {
        Log::warning("Couldn't read legacy cookies; will retry next launch");
        // Done for this run but without a marker, so pages are not held up and the next launch
        // tries again.
        s.done = true;
        return true;
    }
    s.waiting = std::make_unique<std::vector<std::function<void()>>>();
    s.waiting->push_back(std::move(completion));
    std::weak_ptr<bool> run = s.generation;
    auto cookies = std::make_shared<std::vector<QVCookie>>(std::move(*legacy));
    store.getAllCookies([&store, run, cookies, marker](std::vector<QVCookie> existing) {
        if (run.expired())
            return;
        auto identities = std::make_shared<std::set<std::string>>();
        for (const auto& cookie : existing)
            identities->insert(CookieIdentity(cookie));
        std::vector<QVCookie> toSet;
        // The set starts with the store's cookies and grows with each legacy one, so insertion
        // fails both for a cookie already stored and for a repeated row; the first row wins.
        for (const auto& cookie : *cookies)
            if (identities->insert(CookieIdentity(cookie)).second)
                toSet.push_back(cookie);

        auto verify = [&store, run, identities, marker] {
            if (run.expired())
                return;
            store.getAllCookies([run, identities, marker](std::vector<QVCookie> now) {
                if (run.expired())
                    return;
                std::set<std::string> kept;
                for (const auto& cookie : now)
                    kept.insert(CookieIdentity(cookie));
                bool all = true;
                for (const auto& identity : *identities)
                    all &= kept.count(identity) > 0;
                if (all)
                    FileUtil::writeFileAtomically(marker, "Imported cookies.sqlite\n");
                else
                    Log::warning("WebKit did not retain all migrated cookies; will retry next launch");
                settle();
            });
        };
        // With nothing to set, no setCookie callback would arrive to start the check.
        if (toSet.empty()) {
            verify();
            return;
        }
        // The counter holds the full number before the first set, so with three cookies it goes 2,
        // 1, 0 and the check runs once, after the last answer.
        auto remaining = std::make_shared<size_t>(toSet.size());
        for (const auto& cookie : toSet)
            store.setCookie(cookie, [remaining, verify] {
                if (--*remaining == 0)
                    verify();
            });
    });
    return false;
}

void QVCookieMigration::resetForTesting()
{
    auto& s = state();
    s.done = false;
    s.waiting.reset();
    // Dropping the old token expires the weak pointers in pending callbacks. Queued completions
    // are discarded without being called.
    s.generation = std::make_shared<bool>(true);
}

} // namespace orvane

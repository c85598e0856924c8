/*
 * Checks how cookies are read from a profile's SQLite database, and what the import does when that
 * database cannot be used. Each case writes its own database file and then calls
 * `cookiesFromProfile`, which gives either a list or nothing. Nothing stands for a failed read,
 * whereas rows that are unusable on their own are left out of the list. No real cookie store takes
 * part: the one passed to `prepareStore` fails the test when it is touched.
 */
#include "web/policy/QVCookieMigration.h"

#include "platform/FileUtil.h"
#include "platform/Paths.h"
#include "platform/Value.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <map>
#include <sqlite3.h>

using namespace orvane;

namespace {

// Opens or creates the database in the test profile. The statements run on whatever is already
// there, so creating a table a second time in one profile would fail.
void makeCookieDatabase(const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Paths::join(test::profileDir(), "cookies.sqlite").c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_close(db);
}

// SQLite's column types are only preferences: an INTEGER column still stores a word such as 'soon'
// as text, which the expiry test makes use of.
const char* kSchema = "CREATE TABLE moz_cookies(id INTEGER PRIMARY KEY, name TEXT, value TEXT, host TEXT, path TEXT,"
                      " expiry INTEGER, isSecure INTEGER, isHttpOnly INTEGER);";

} // namespace

TEST(QVCookieMigration, ReadsTheValidLegacyCookies)
{
    // Whole seconds are used so that the number written as text and the one read back as a double
    // compare equal.
    long future = long(Date::now().secondsSince1970) + 86400;
    std::string f = std::to_string(future);
    // Five rows go in and two may come out: 'old' has expired, 'novalue' has a NULL value, and the
    // single byte ff of 'badutf8' can never be valid UTF-8.
    makeCookieDatabase(std::string(kSchema) +
                       "INSERT INTO moz_cookies(name,value,host,path,expiry,isSecure,isHttpOnly) VALUES"
                       "('sid','abc','.Example.com','/',"  + f + ",1,0),"
                       "('pref','x','shop.example','/cart'," + f + ",0,1),"
                       "('old','gone','example.com','/',1000,0,0),"
                       "('novalue',NULL,'example.com','/'," + f + ",0,0),"
                       "('badutf8',CAST(x'ff' AS TEXT),'example.com','/'," + f + ",0,0);");
    auto cookies = QVCookieMigration::cookiesFromProfile(test::profileDir());
    ASSERT_TRUE(cookies);
    ASSERT_EQ(cookies->size(), 2u);
    // The host comes back as stored, with its leading dot and capital letters. Case is levelled
    // only when identities are compared.
    EXPECT_EQ((*cookies)[0], (QVCookie{"sid", "abc", ".Example.com", "/", double(future), true, false}));
    EXPECT_EQ((*cookies)[1], (QVCookie{"pref", "x", "shop.example", "/cart", double(future), false, true}));
    // The value, the expiry and the flags differ here, and so does the case of the domain, yet
    // both are the same cookie. This is what lets an import recognise a clash.
    EXPECT_EQ(QVCookieMigration::CookieIdentity((*cookies)[0]),
              QVCookieMigration::CookieIdentity(QVCookie{"sid", "other", ".example.COM", "/"}));
    // The domain differs only in case, which was just shown not to matter, so the name alone must
    // make the difference: names are case-sensitive.
    EXPECT_NE(QVCookieMigration::CookieIdentity((*cookies)[0]),
              QVCookieMigration::CookieIdentity(QVCookie{"SID", "abc", ".example.com", "/"}));
}

TEST(QVCookieMigration, ADamagedDatabaseFailsReadingAndSettlesWithoutMarker)
{
    EXPECT_FALSE(QVCookieMigration::cookiesFromProfile(test::profileDir())) << "no file";
    makeCookieDatabase("CREATE TABLE other(x);");
    EXPECT_FALSE(QVCookieMigration::cookiesFromProfile(test::profileDir())) << "no table";
    // Opening such a file can still succeed, because SQLite reads the header only when it is first
    // needed. The failure then appears with the first statement.
    test::writeFile(Paths::join(test::profileDir(), "cookies.sqlite"), std::string(8192, '\x07'));
    EXPECT_FALSE(QVCookieMigration::cookiesFromProfile(test::profileDir())) << "not a database";

    // The import gives up for this run (loads go on) and writes no marker.
    struct NoStore : QVCookieMigration::CookieStore {
        // Both methods report a failure, so the import has to give up before it asks the store for
        // anything.
        void getAllCookies(std::function<void(std::vector<QVCookie>)>) override { ADD_FAILURE(); }
        void setCookie(const QVCookie&, std::function<void()>) override { ADD_FAILURE(); }
    } store;
    QVCookieMigration::resetForTesting();
    // True lets the load go on at once, and the callback must then stay unused. The second call
    // checks that the answer holds for later loads too.
    EXPECT_TRUE(QVCookieMigration::prepareStore(store, test::profileDir(), [] { ADD_FAILURE(); }));
    EXPECT_TRUE(QVCookieMigration::prepareStore(store, test::profileDir(), [] { ADD_FAILURE(); }));
    EXPECT_FALSE(FileUtil::fileExists(Paths::join(test::profileDir(), ".orvane-cookies-imported")));
    QVCookieMigration::resetForTesting();
}

TEST(QVCookieMigration, ReadsExpiriesKeptInSecondsOrMilliseconds)
{
    // Newer predecessor databases keep milliseconds, older ones seconds; a far
    // date is brought down to the latest one a cookie store takes.
    double now = Date::now().secondsSince1970;
    long day = long(now) + 86400;
    long past = long(now) - 86400;
    auto n = [](double v) { return std::to_string(static_cast<long long>(v)); };
    // Each date is written in both units. 'farSeconds' shows the risk in telling them apart: taken
    // as milliseconds, 90000000000 would be 90000000 seconds, long past, and the cookie would be
    // dropped. 'farMillis' comes to 9000000000000 seconds and is cut to the upper limit. Expiries
    // that are text or NULL give no cookie.
    makeCookieDatabase(std::string(kSchema) +
                       "INSERT INTO moz_cookies(name,value,host,path,expiry,isSecure,isHttpOnly) VALUES"
                       "('seconds','1','a.example','/'," + n(day) + ",0,0),"
                       "('millis','1','a.example','/'," + n(day * 1000.0) + ",0,0),"
                       "('expiredSeconds','1','a.example','/'," + n(past) + ",0,0),"
                       "('expiredMillis','1','a.example','/'," + n(past * 1000.0) + ",0,0),"
                       "('farSeconds','1','a.example','/',90000000000,0,0),"
                       "('farMillis','1','a.example','/',9000000000000000,0,0),"
                       "('text','1','a.example','/','soon',0,0),"
                       "('null','1','a.example','/',NULL,0,0);");
    auto cookies = QVCookieMigration::cookiesFromProfile(test::profileDir());
    ASSERT_TRUE(cookies);
    // Keyed by name, the comparison below does not depend on row order, and a row that should have
    // been dropped shows up as an extra entry.
    std::map<std::string, double> expiries;
    for (const auto& cookie : *cookies)
        expiries[cookie.name] = cookie.expires;
    EXPECT_EQ(expiries, (std::map<std::string, double>{{"seconds", double(day)},
                                                        {"millis", double(day)},
                                                        {"farSeconds", 90000000000.0},
                                                        {"farMillis", 253402300799.0}}));
}

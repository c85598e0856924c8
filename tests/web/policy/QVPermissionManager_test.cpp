/*
 * Exercises a store of per-host permissions against real files in the test profile. A store loads
 * its property list when constructed and may also merge in rows from a predecessor's SQLite
 * database. Changes notify at once but reach the disk later, through the run loop or
 * savePendingPermissions(). Tests therefore flush first and then read the file directly or open a
 * second store on it to see what persisted. The import cases depend on the order of steps, because
 * the database must exist before the store is constructed.
 */
#include "web/policy/QVPermissionManager.h"

#include "profile/ProfilePersistence.h"
#include "platform/FileUtil.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "support/TestEnvironment.h"
#include "support/XMLText.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace orvane;

namespace {

std::string storeFile()
{
    return Paths::join(test::profileDir(), "permissions.plist");
}

Value readStore()
{
    // When nothing could be read, a default Value is returned, so callers can compare the result
    // without unwrapping an optional.
    auto v = PropertyList::readFile(storeFile());
    return v ? *v : Value();
}

// Creates the database on first use and adds to the same one on later calls, which is how tests
// insert rows between two stores. A failed ASSERT returns from this helper only, and the calling
// test carries on.
void makeLegacyDatabase(const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Paths::join(test::profileDir(), "permissions.sqlite").c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_close(db);
}

struct NotificationCount {
    int count = 0;
    // Declared after the counter because its callback writes to it: members are destroyed in
    // reverse order, so the observer goes away while the counter still exists.
    NotificationObserver observer{QVPermissionsChangedNotification, nullptr, [this](const Notification&) { ++count; }};
};

} // namespace

// A lookup starts at the host itself and moves to parent domains until one has an entry for the
// type. "x.good.example.com" stops at good.example.com and gives 1, although example.com says 2.
// For "popup" the same good.example.com has no entry, so the search goes on to example.com.
TEST(QVPermissionManager, LooksUpTheNearestParentDomain)
{
    QVPermissionManager store(storeFile());
    store.setPolicy(QVPermissionDeny, "example.com", "cookie");
    store.setPolicy(QVPermissionAllow, "Good.Example.com", "cookie");
    store.setPolicy(QVPermissionAllowForSession, "org", "cookie");
    store.setPolicy(QVPermissionAllow, "example.com", "popup");

    // Hosts match whole labels and ignore case, so "notexample.com" does not inherit from
    // example.com. Types are case-sensitive: "Cookie" finds nothing and gives 0.
    struct Case {
        const char* host;
        const char* type;
        std::int32_t policy;
    } cases[] = {
        {"example.com", "cookie", 2},
        {"a.b.c.example.com", "cookie", 2},
        {"EXAMPLE.COM", "cookie", 2},
        {"good.example.com", "cookie", 1},
        {"x.good.example.com", "cookie", 1},
        {"bad.example.com", "cookie", 2},
        {"notexample.com", "cookie", 0},
        {"com", "cookie", 0},
        {"anything.org", "cookie", 8},
        {"good.example.com", "popup", 1},
        {"good.example.com", "Cookie", 0},
        {"", "cookie", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(store.policyForHost(c.host, c.type), c.policy) << c.host << " " << c.type;

    EXPECT_EQ(store.policyForURI("https://user@www.Example.com:8443/path?q", "cookie"), 2);
    EXPECT_EQ(store.policyForURI("not a url", "cookie"), 0);
    EXPECT_EQ(store.policyForURI("file:///tmp/x", "cookie"), 0);
}

TEST(QVPermissionManager, IgnoresChangesWithoutHostOrType)
{
    QVPermissionManager store(storeFile());
    NotificationCount n;
    store.setPolicy(QVPermissionAllow, "", "cookie");
    store.setPolicy(QVPermissionAllow, "example.com", "");
    // about:blank has no host, so this counts as a change without one.
    store.setPolicyForURI(QVPermissionAllow, "about:blank", "cookie");
    // Removing an entry that does not exist is no change either, so it must neither notify nor
    // schedule a write.
    store.removePermissionForHost("example.com", "cookie");
    EXPECT_EQ(n.count, 0);
    EXPECT_FALSE(store.savePending());
    EXPECT_TRUE(store.permissionsOfType(std::nullopt).empty());
}

TEST(QVPermissionManager, CoalescesChangesIntoOneWrite)
{
    QVPermissionManager store(storeFile());
    NotificationCount n;
    store.setPolicy(QVPermissionAllow, "A.example", "cookie");
    store.setPolicyForURI(QVPermissionDeny, "http://b.example/x", "popup");
    store.setPolicy(QVPermissionDeny, "c.example", "cookie");
    // Notifications are not coalesced: three changes give three, though they share a single write.
    EXPECT_EQ(n.count, 3);
    EXPECT_TRUE(store.savePending());
    RunLoop::runFor(0.5);
    EXPECT_FALSE(FileUtil::fileExists(storeFile())) << "written before the coalescing delay";
    // Together with the half second above, this bounds the delay: the write must come after 0.5
    // seconds and within about 3.5.
    ASSERT_TRUE(RunLoop::runUntil([&] { return !store.savePending(); }, 3));
    EXPECT_EQ(readStore(), Value::dictionary({
                               {"a.example", Value::dictionary({{"cookie", 1}})},
                               {"b.example", Value::dictionary({{"popup", 2}})},
                               {"c.example", Value::dictionary({{"cookie", 2}})},
                           }));

    // A second store reads what the first wrote; removing the last type drops the host.
    QVPermissionManager reread(storeFile());
    EXPECT_EQ(reread.policyForHost("a.example", "cookie"), 1);
    // Setting the unknown policy acts as a removal. b.example held only "popup", so its whole
    // entry disappears from the file.
    reread.setPolicy(QVPermissionUnknown, "b.example", "popup");
    ASSERT_TRUE(reread.savePendingPermissions());
    EXPECT_FALSE(readStore().has("b.example"));
    // Only a.example and c.example have a "cookie" entry.
    EXPECT_EQ(reread.permissionsOfType(std::string("cookie")).size(), 2u);
}

// A backup or set-aside copy would still hold a decision the user has since changed. The store
// therefore distinguishes writes that replace or remove a decision from those that only add or
// repeat one.
TEST(QVPermissionManager, ChangedDecisionsLeaveNoRecoveryCopies)
{
    QVPermissionManager store(storeFile());
    store.setPolicy(QVPermissionAllow, "example.com", "cookie");
    ASSERT_TRUE(store.savePendingPermissions());
    // The same value again: written with a backup of the previous file.
    store.setPolicy(QVPermissionAllow, "example.com", "cookie");
    ASSERT_TRUE(store.savePendingPermissions());
    EXPECT_TRUE(FileUtil::fileExists(storeFile() + ".bak"));
    // Planted by hand to stand for a damaged file set aside earlier, so the next write has both
    // kinds of recovery copy to delete.
    test::writeFile(storeFile() + ".corrupt-0000", "old bytes");

    // A changed decision: no backup, and every recovery copy is gone.
    store.setPolicy(QVPermissionDeny, "example.com", "cookie");
    // Deny replaces the stored allow, so the .bak file with the old answer has to go as well.
    ASSERT_TRUE(store.savePendingPermissions());
    EXPECT_FALSE(FileUtil::fileExists(storeFile() + ".bak"));
    EXPECT_FALSE(FileUtil::fileExists(storeFile() + ".corrupt-0000"));

    // The next plain change keeps a backup again.
    store.setPolicy(QVPermissionDeny, "other.com", "cookie");
    // other.com had no decision before, so nothing is overruled and the ordinary backup is made.
    ASSERT_TRUE(store.savePendingPermissions());
    EXPECT_TRUE(FileUtil::fileExists(storeFile() + ".bak"));

    // Removing everything also writes without backup.
    store.removeAllPermissions();
    ASSERT_TRUE(store.savePendingPermissions());
    EXPECT_FALSE(FileUtil::fileExists(storeFile() + ".bak"));
    // The emptied store is written as an empty dictionary; the file itself is not deleted.
    EXPECT_EQ(readStore(), Value(Dictionary{}));
}

TEST(QVPermissionManager, RetriesAFailedWriteEveryFiveSeconds)
{
    // The store's folder is a plain file at first, so writing fails.
    std::string folder = Paths::join(test::homeDir(), "blocked");
    test::writeFile(folder, "not a folder");
    QVPermissionManager store(Paths::join(folder, "permissions.plist"));
    store.setPolicy(QVPermissionAllow, "example.com", "popup");
    // A failed write keeps the change pending instead of dropping it, which is what lets the timer
    // try again.
    EXPECT_FALSE(store.savePendingPermissions());
    EXPECT_TRUE(store.savePending());

    // The obstacle is removed only after the failure, so from here on a retry can succeed, and the
    // test never calls save itself.
    FileUtil::removeFile(folder);
    FileUtil::createDirectories(folder);
    RunLoop::runFor(3.0);
    EXPECT_TRUE(store.savePending()) << "retried before five seconds";
    // Three seconds have passed, so four more reach to seven and leave two seconds of slack beyond
    // the five-second retry.
    ASSERT_TRUE(RunLoop::runUntil([&] { return !store.savePending(); }, 4.0));
    EXPECT_TRUE(FileUtil::fileExists(Paths::join(folder, "permissions.plist")));
    // ProfilePersistence is used through static calls and its state is not tied to this store, so
    // it is reset to keep the failed write from affecting later tests.
    ProfilePersistence::resetForTesting();
}

// Only the shape is checked: a dictionary of hosts, each a dictionary of types to numbers. The
// values 7 and 1.5 pass although these tests know no such policies, while the string "1" fails, as
// does a number where a host's dictionary belongs.
TEST(QVPermissionManager, ValidatorAcceptsOnlyHostsOfTypedNumbers)
{
    EXPECT_TRUE(QVPermissionManager::IsValidPermissions(Value(Dictionary{})));
    EXPECT_TRUE(QVPermissionManager::IsValidPermissions(Value::dictionary({{"a.com", Value::dictionary({{"cookie", 7}, {"popup", 1.5}})}})));
    EXPECT_FALSE(QVPermissionManager::IsValidPermissions(Value::array({})));
    EXPECT_FALSE(QVPermissionManager::IsValidPermissions(Value::dictionary({{"a.com", Value::dictionary({{"cookie", "1"}})}})));
    EXPECT_FALSE(QVPermissionManager::IsValidPermissions(Value::dictionary({{"a.com", 1}})));
}

TEST(QVPermissionManager, UnreadableFileStartsEmptyWithoutImportAndIsPreservedOnWrite)
{
    // This parses as a property list, but its root is an array, which the validator refuses.
    test::writeFile(storeFile(), "<plist><array/></plist>");
    makeLegacyDatabase("CREATE TABLE moz_hosts(host TEXT, type TEXT, permission INTEGER);"
                       "INSERT INTO moz_hosts VALUES('legacy.com','cookie',1);");
    QVPermissionManager store(storeFile());
    // The legacy.com row is left out too: a store file that exists but cannot be used does not
    // count as a first start.
    EXPECT_TRUE(store.permissionsOfType(std::nullopt).empty());
    store.setPolicy(QVPermissionAllow, "new.com", "cookie");
    ASSERT_TRUE(store.savePendingPermissions());
    bool preserved = false;
    // Only the prefix is compared, because the rest of the set-aside file's name is not fixed
    // here.
    for (const auto& name : FileUtil::listDirectory(test::profileDir()))
        preserved |= name.rfind("permissions.plist.corrupt-", 0) == 0;
    EXPECT_TRUE(preserved);
    ProfilePersistence::resetForTesting();
}

TEST(QVPermissionManager, ImportsThePredecessorsPermissionsOnce)
{
    // Of these nine rows four hosts survive. An empty or NULL host, an empty type and a permission
    // of 0 are skipped, and of the two twice.com rows the later one wins, giving 2.
    makeLegacyDatabase("CREATE TABLE moz_hosts(id INTEGER PRIMARY KEY, host TEXT, type TEXT, permission INTEGER);"
                       "INSERT INTO moz_hosts(host,type,permission) VALUES"
                       "('Ads.Example.com','cookie',2),('session.org','cookie',8),('popups.net','popup',1),"
                       "('', 'cookie', 1),(NULL,'cookie',1),('notype.com','',1),('zero.com','cookie',0),"
                       "('twice.com','cookie',1),('twice.com','cookie',2);");
    std::string legacy = Paths::join(test::profileDir(), "permissions.sqlite");
    std::string before;
    // The bytes are kept so that the import can be shown to leave the predecessor's file exactly
    // as it was.
    ASSERT_TRUE(FileUtil::readFile(legacy, before));
    {
        QVPermissionManager store(storeFile());
        EXPECT_EQ(store.policyForHost("ads.example.com", "cookie"), 2);
        EXPECT_EQ(store.policyForHost("session.org", "cookie"), 8);
        EXPECT_EQ(store.policyForHost("popups.net", "popup"), 1);
        EXPECT_EQ(store.policyForHost("twice.com", "cookie"), 2);
        EXPECT_EQ(store.permissionsOfType(std::nullopt).size(), 4u);
    }
    // Written at once; the predecessor's file is untouched.
    EXPECT_EQ(readStore().get("session.org").get("cookie"), Value(8));
    std::string after;
    ASSERT_TRUE(FileUtil::readFile(legacy, after));
    EXPECT_EQ(before, after);
    // The three entries are the database, the new property list and the import marker. A leftover
    // journal or temporary file would raise the count.
    EXPECT_EQ(FileUtil::listDirectory(test::profileDir()).size(), 3u);
    EXPECT_TRUE(FileUtil::fileExists(Paths::join(test::profileDir(), ".orvane-permissions-imported")));

    // Once imported, nothing is imported again.
    makeLegacyDatabase("INSERT INTO moz_hosts(host,type,permission) VALUES('late.com','cookie',1);");
    // The marker file makes this second store skip the database, so the late row stays unseen.
    QVPermissionManager again(storeFile());
    EXPECT_EQ(again.policyForHost("late.com", "cookie"), 0);
}

TEST(QVPermissionManager, ImportsNothingWhenReadingFailsPartWay)
{
    // The third row makes stepping fail after two good rows.
    makeLegacyDatabase("CREATE TABLE raw(host TEXT, type TEXT, permission INTEGER);"
                       "INSERT INTO raw VALUES('a.com','cookie',1),('b.com','cookie',2),('c.com','cookie',-1);"
                       "CREATE VIEW moz_hosts AS SELECT host, type,"
                       " CASE WHEN permission < 0 THEN abs(-9223372036854775807 - 1) ELSE permission END AS permission FROM raw;");
    {
        // The two good rows must not be kept: a partial import would look complete. SQLite's abs()
        // raises an overflow error for the smallest 64-bit integer, so the query starts normally
        // and breaks only at the third row.
        QVPermissionManager store(storeFile());
        EXPECT_TRUE(store.permissionsOfType(std::nullopt).empty());
    }
    EXPECT_FALSE(FileUtil::fileExists(storeFile()));

    // A damaged file is no database at all: nothing either, and no file written.
    test::writeFile(Paths::join(test::profileDir(), "permissions.sqlite"), std::string(4096, 'x'));
    // SQLite reads the file header lazily, so opening these bytes can succeed and the error
    // appears only at the first query. The store has to handle that later failure as well.
    QVPermissionManager store(storeFile());
    EXPECT_TRUE(store.permissionsOfType(std::nullopt).empty());
    EXPECT_FALSE(FileUtil::fileExists(storeFile()));
}

TEST(QVPermissionManager, ImportsTheOriginKeyedPermissionsOfCurrentPredecessors)
{
    // Current versions keep origins in moz_perms and leave moz_hosts empty; an
    // earlier start has already written an empty "permissions.plist" and one
    // decision of the user's own, which stays.
    auto ms = [](double secondsFromNow) {
        // Expiry times are in milliseconds, so the seconds are multiplied by 1000 before the cast
        // to a 64-bit integer. An offset of 86400 lies one day ahead and -60 one minute in the
        // past.
        return std::to_string(static_cast<long long>((Date::now().secondsSince1970 + secondsFromNow) * 1000));
    };
    // Origins are reduced to lower-case hosts: the scheme, port 8080 and the "^userContextId=2"
    // suffix are dropped. An expireType of 2 is checked against expireTime, so later.org stays and
    // expired.org goes; a type of 1 is left out altogether.
    makeLegacyDatabase("CREATE TABLE moz_hosts(id INTEGER PRIMARY KEY, host TEXT, type TEXT, permission INTEGER,"
                       " expireType INTEGER, expireTime INTEGER);"
                       "CREATE TABLE moz_perms(id INTEGER PRIMARY KEY, origin TEXT, type TEXT, permission INTEGER,"
                       " expireType INTEGER, expireTime INTEGER, modificationTime INTEGER);"
                       "INSERT INTO moz_perms(origin,type,permission,expireType,expireTime) VALUES"
                       "('https://Ads.Example.com','cookie',2,0,0),"
                       "('http://popups.net:8080','popup',1,0,0),"
                       "('https://later.org^userContextId=2','cookie',8,2," + ms(86400) + "),"
                       "('https://expired.org','cookie',1,2," + ms(-60) + "),"
                       "('https://thisrun.org','cookie',1,1,0),"
                       "('file:///home/user/page.html','cookie',1,0,0),"
                       "('not an origin','cookie',1,0,0),"
                       "('https://mine.com','cookie',2,0,0);");
    // A valid store file without the import marker does not prevent the import. The rows are
    // merged into it, and the 1 already stored for mine.com beats the predecessor's 2.
    ASSERT_TRUE(PropertyList::writeFile(Value::dictionary({{"mine.com", Value::dictionary({{"cookie", 1}})}}), storeFile()));
    {
        QVPermissionManager store(storeFile());
        EXPECT_EQ(store.policyForHost("ads.example.com", "cookie"), 2);
        EXPECT_EQ(store.policyForHost("popups.net", "popup"), 1);
        EXPECT_EQ(store.policyForHost("later.org", "cookie"), 8);
        EXPECT_EQ(store.policyForHost("mine.com", "cookie"), 1);
        // The four hosts are ads.example.com, popups.net, later.org and the user's own mine.com.
        EXPECT_EQ(store.permissionsOfType(std::nullopt).size(), 4u) << "expired, session-only and hostless rows stay out";
    }
    EXPECT_EQ(readStore().get("later.org").get("cookie"), Value(8));

    // Done once: a row added later is not imported.
    makeLegacyDatabase("INSERT INTO moz_perms(origin,type,permission,expireType,expireTime) VALUES('https://late.com','cookie',1,0,0);");
    QVPermissionManager again(storeFile());
    EXPECT_EQ(again.policyForHost("late.com", "cookie"), 0);
}

TEST(QVPermissionManager, AnImportThatCouldNotRunIsTriedAgain)
{
    // No table yet (the predecessor was mid-way through creating its file).
    makeLegacyDatabase("CREATE TABLE other(x);");
    {
        QVPermissionManager store(storeFile());
        // The user's own decision creates the store file even though the import could not run, so
        // the next start finds a file but no marker.
        store.setPolicy(QVPermissionAllow, "mine.com", "popup");
        ASSERT_TRUE(store.savePendingPermissions());
    }
    EXPECT_FALSE(FileUtil::fileExists(Paths::join(test::profileDir(), ".orvane-permissions-imported")));
    makeLegacyDatabase("CREATE TABLE moz_perms(origin TEXT, type TEXT, permission INTEGER, expireType INTEGER, expireTime INTEGER);"
                       "INSERT INTO moz_perms VALUES('https://a.com','cookie',2,0,0);");
    // The import now runs beside an existing store file, which shows that the marker, not the
    // file, decides whether it is done. The earlier decision for mine.com survives the merge.
    QVPermissionManager store(storeFile());
    EXPECT_EQ(store.policyForHost("a.com", "cookie"), 2);
    EXPECT_EQ(store.policyForHost("mine.com", "popup"), 1);
    EXPECT_TRUE(FileUtil::fileExists(Paths::join(test::profileDir(), ".orvane-permissions-imported")));
}

TEST(QVPermissionManager, ImportReadsRowsStillInTheWriteAheadLog)
{
    // The predecessor still runs: its newest rows are in "permissions.sqlite-wal".
    sqlite3* db = nullptr;
    // This connection stays open until the store has been read. Closing the last connection would
    // move the log into the main file and delete it, and the case would no longer be tested.
    ASSERT_EQ(sqlite3_open(Paths::join(test::profileDir(), "permissions.sqlite").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                           "CREATE TABLE moz_hosts(host TEXT, type TEXT, permission INTEGER);"
                           "INSERT INTO moz_hosts VALUES('logged.com','popup',2);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Confirms the setup: with automatic checkpoints off, the row is still in the log. Without
    // this check the test could pass by reading the main file.
    ASSERT_TRUE(FileUtil::fileExists(Paths::join(test::profileDir(), "permissions.sqlite-wal")));
    {
        QVPermissionManager store(storeFile());
        EXPECT_EQ(store.policyForHost("logged.com", "popup"), 2);
    }
    sqlite3_close(db);
}

TEST(QVPermissionManager, ImportSkipsHostsThatAreNotUTF8)
{
    // A lead byte at the end, an overlong form and a stray continuation byte.
    makeLegacyDatabase("CREATE TABLE moz_hosts(host TEXT, type TEXT, permission INTEGER);"
                       "INSERT INTO moz_hosts VALUES(CAST(x'6162c3' AS TEXT),'cookie',1),(CAST(x'c0af2e636f6d' AS TEXT),'cookie',1),"
                       "(CAST(x'80' AS TEXT),'cookie',1),('good.com',CAST(x'ff' AS TEXT),1),('ok.com','cookie',2);"
                       "CREATE TABLE moz_perms(origin TEXT, type TEXT, permission INTEGER, expireType INTEGER, expireTime INTEGER);"
                       "INSERT INTO moz_perms VALUES(CAST(x'68747470733a2f2f61e2' AS TEXT),'cookie',1,0,0);");
    // CAST from a blob keeps the bytes unchanged, so the malformed text really reaches the import.
    // Bad rows are skipped one at a time, unlike a read error, which discards the whole import.
    // The same goes for the type of good.com and for the origin in moz_perms.
    QVPermissionManager store(storeFile());
    auto all = store.permissionsOfType(std::nullopt);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(store.policyForHost("ok.com", "cookie"), 2);
}

TEST(QVPermissionManager, TypesWithCharactersXMLCannotHoldReadBackAfterARestart)
{
    // Clears errors recorded earlier, so the errorAtPath() check further down speaks only for this
    // file.
    ProfilePersistence::resetForTesting();
    const auto characters = test::charactersXMLCannotHold();
    {
        QVPermissionManager store(storeFile());
        // Each character gets a host of its own, so types that become equal after replacement
        // cannot overwrite one another.
        for (std::size_t i = 0; i < characters.size(); ++i)
            store.setPolicy(QVPermissionDeny, "h" + std::to_string(i) + ".example", "t" + characters[i] + "t");
        ASSERT_TRUE(store.savePendingPermissions());
    }
    QVPermissionManager reread(storeFile());
    EXPECT_FALSE(ProfilePersistence::errorAtPath(storeFile()));
    // The forbidden character comes back as the replacement character, so the lookup uses that
    // spelling. The decision survives, though its type name has changed.
    for (std::size_t i = 0; i < characters.size(); ++i)
        EXPECT_EQ(reread.policyForHost("h" + std::to_string(i) + ".example", "t" + test::kReplacementCharacter + "t"),
                  QVPermissionDeny)
            << i;
}

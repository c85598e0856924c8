/*
 * Checks how a predecessor's profile folder is taken over into a new one, and how prefs.js is then
 * parsed and imported into the user defaults. The fixture builds a source and a destination folder
 * side by side under the user data directory. Tests call the migration directly or create the
 * shared PreferenceManager, which migrates and imports as it starts. That instance is shared
 * state, so it must be reset before a test can simulate another start. Results are judged by what
 * is on disk: the destination's contents, leftover staging folders and an unchanged source.
 */
#include "profile/PreferenceManager.h"

#include "platform/FileUtil.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>

using namespace orvane;

namespace {

// Scoped SQLite connection. Where a Db goes out of scope matters to these tests: closing the last
// connection to a write-ahead-log database folds the log into the main file, while one kept open
// leaves the log in place.
struct Db {
    sqlite3* db = nullptr;
    explicit Db(const std::string& path)
    {
        EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    }
    ~Db() { sqlite3_close(db); }
    void exec(const std::string& sql)
    {
        // SQLite sets msg only on an error, and sqlite3_free accepts null, so the one call below
        // serves both outcomes.
        char* msg = nullptr;
        int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg);
        EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (msg ? msg : "");
        sqlite3_free(msg);
    }
    long long scalar(const std::string& sql)
    {
        // A failed prepare leaves st null, which sqlite3_finalize ignores. Both a bad statement
        // and an empty result give -1, a value no count(*) can return.
        sqlite3_stmt* st = nullptr;
        long long v = -1;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            v = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return v;
    }
};

int modeOf(const std::string& path)
{
    // Keeps only the permission bits, so a regular file with mode 0100600 gives 0600. A failed
    // stat gives -1, which no masked mode can equal.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

std::vector<std::string> sortedNames(const std::string& dir)
{
    // Sorting lets callers compare against a literal list whatever order the directory is listed
    // in.
    auto v = FileUtil::listDirectory(dir);
    std::sort(v.begin(), v.end());
    return v;
}

class ProfileMigrationTest : public ::testing::Test {
protected:
    // The shared instance is dropped both before and after each test, so a profile path chosen in
    // one test does not reach the next.
    void SetUp() override
    {
        PreferenceManager::resetSharedInstanceForTesting();
        parent = Paths::userDataDir();
        source = parent + "/Pellor";
        dest = parent + "/Orvane";
    }
    void TearDown() override { PreferenceManager::resetSharedInstanceForTesting(); }

    // Staging folders are looked for in the parent, beside the destination and not inside it. An
    // rfind from position 0 that returns 0 is a starts-with test.
    std::vector<std::string> stagingFolders()
    {
        std::vector<std::string> out;
        for (const auto& n : FileUtil::listDirectory(parent))
            if (n.rfind(".pellor-import-", 0) == 0)
                out.push_back(n);
        return out;
    }
    bool migrate(Error* error = nullptr) { return PreferenceManager::preparePellorProfileAtPath(source, dest, error); }

    std::string parent, source, dest;
    const std::string bookmarks = *PropertyList::toXML(Value::dictionary({{"Title", "Root"}}));
};

TEST_F(ProfileMigrationTest, TakesOverAProfileWithLiveWalDatabases)
{
    // Three files that the takeover recognises and one that it must leave out.
    test::writeFile(source + "/prefs.js", "user_pref(\"browser.tabs.loadInBackground\", true);\n");
    test::writeFile(source + "/Bookmarks.plist", bookmarks); // the older capitalised name
    test::writeFile(source + "/user_ad_blocking.css", "a[href*=ads] { display: none }\n");
    test::writeFile(source + "/unrelated.txt", "not taken");

    // The predecessor still has its history open, with rows only in the write-ahead log.
    Db places(source + "/places.sqlite");
    // With automatic checkpoints off, committed rows stay in the log. The connection also has to
    // stay open until the end of the test, since closing it would move the rows into the main file
    // and a plain file copy would then pass.
    places.exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                "CREATE TABLE moz_places(id INTEGER PRIMARY KEY, url TEXT);");
    places.exec("BEGIN");
    for (int i = 0; i < 200; ++i)
        places.exec("INSERT INTO moz_places(url) VALUES('https://example.org/" + std::to_string(i) + "')");
    places.exec("COMMIT");
    ASSERT_TRUE(FileUtil::fileExists(source + "/places.sqlite-wal"));
    {
        // This connection closes before the migration, so the takeover meets both an open database
        // and a closed one.
        Db cookies(source + "/cookies.sqlite");
        cookies.exec("CREATE TABLE moz_cookies(name TEXT); INSERT INTO moz_cookies VALUES('session');");
    }

    Error error;
    ASSERT_TRUE(migrate(&error)) << error.description();
    // The exact list proves several things at once: the bookmarks file gets its lower-case name,
    // unrelated.txt is left out, and no -wal or -shm file comes along.
    EXPECT_EQ(sortedNames(dest), (std::vector<std::string>{".orvane-pellor-migrated", "bookmarks.plist",
                                                           "cookies.sqlite", "places.sqlite", "prefs.js",
                                                           "user_ad_blocking.css"}));
    EXPECT_EQ(test::readFile(dest + "/.orvane-pellor-migrated"), "Prepared Pellor profile\n");
    EXPECT_EQ(test::readFile(dest + "/bookmarks.plist"), bookmarks);
    for (const char* name : {"bookmarks.plist", "cookies.sqlite", "places.sqlite", "prefs.js", "user_ad_blocking.css"})
        EXPECT_EQ(modeOf(dest + "/" + name), 0600) << name;
    EXPECT_TRUE(stagingFolders().empty());

    // Opened only after the listing was compared, because SQLite may create side files next to a
    // database it reads.
    Db copy(dest + "/places.sqlite");
    EXPECT_EQ(copy.scalar("SELECT count(*) FROM moz_places"), 200) << "the log's rows are in the single file";
    Db cookieCopy(dest + "/cookies.sqlite");
    EXPECT_EQ(cookieCopy.scalar("SELECT count(*) FROM moz_cookies"), 1);
    EXPECT_TRUE(FileUtil::fileExists(source + "/places.sqlite-wal")) << "the source is never changed";
    EXPECT_EQ(places.scalar("SELECT count(*) FROM moz_places"), 200);
}

TEST_F(ProfileMigrationTest, NothingToDo)
{
    // No predecessor at all, or one without prefs.js: success, nothing made.
    EXPECT_TRUE(migrate());
    EXPECT_FALSE(FileUtil::fileExists(dest));
    test::writeFile(source + "/bookmarks.plist", bookmarks);
    EXPECT_TRUE(migrate());
    EXPECT_FALSE(FileUtil::fileExists(dest));

    // An existing destination is never touched, whatever the predecessor holds.
    test::writeFile(source + "/prefs.js", "");
    // The predecessor now has a prefs.js, so the existing folder alone holds the takeover back.
    // The listing shows that neither files nor a marker were added to it.
    test::writeFile(dest + "/mine.txt", "x");
    EXPECT_TRUE(migrate());
    EXPECT_EQ(sortedNames(dest), std::vector<std::string>{"mine.txt"});
}

TEST_F(ProfileMigrationTest, DefaultProfileIsMadeOnceWhenThePredecessorHasNoPrefs)
{
    // Without this variable the manager uses the default location, which equals dest.
    // CustomProfileNeverMigrates leaves the variable alone and gets the test profile folder
    // instead.
    unsetenv("ORVANE_PROFILE_DIR");
    test::writeFile(source + "/bookmarks.plist", bookmarks);
    EXPECT_EQ(PreferenceManager::sharedInstance().profilePath(), dest);
    EXPECT_TRUE(FileUtil::isDirectory(dest));
    EXPECT_TRUE(FileUtil::listDirectory(dest).empty());

    // A later start finds the folder and does not try again.
    PreferenceManager::resetSharedInstanceForTesting();
    // From here the source would qualify for a takeover, so an empty folder after the restart is
    // due only to the destination already existing.
    test::writeFile(source + "/prefs.js", "");
    EXPECT_EQ(PreferenceManager::sharedInstance().profilePath(), dest);
    EXPECT_TRUE(FileUtil::listDirectory(dest).empty());
}

TEST_F(ProfileMigrationTest, CustomProfileNeverMigrates)
{
    // The source qualifies for a takeover, so a missing dest can only come from the custom profile
    // path.
    test::writeFile(source + "/prefs.js", "");
    EXPECT_EQ(PreferenceManager::sharedInstance().profilePath(), test::profileDir());
    EXPECT_FALSE(FileUtil::fileExists(dest));
}

TEST_F(ProfileMigrationTest, FailuresLeaveNothingBehind)
{
    // One way to spoil the source and the error expected from it. A negative code or an empty
    // message means that field is not compared.
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::string domain;
        long code;
        std::string message;
    };
    auto corruptDatabase = [this] {
        std::string path = source + "/permissions.sqlite";
        {
            // The inner scope closes the database before its bytes are read back, so the file is
            // complete by then.
            Db db(path);
            db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT); CREATE INDEX tv ON t(v);");
            // 3000 rows of 200 characters give at least 600,000 bytes, well over the 245,760 that
            // the size check below asks for.
            db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<3000) "
                    "INSERT INTO t(v) SELECT printf('%0200d', i) FROM n;");
        }
        std::string bytes = test::readFile(path);
        // Keeps the fills in bounds: the last one ends at 55 * 4096 + 400 = 225,680. A failed
        // ASSERT leaves only this lambda, which is why it returns nothing.
        ASSERT_GT(bytes.size(), 4096u * 60);
        // Damages 392 bytes in each of three later pages, the first from offset 20 * 4096 + 8 =
        // 81,928. The start of the file stays intact, so it still looks like a database and the
        // damage shows only when those pages are read.
        for (size_t page : {20, 40, 55})
            std::fill(bytes.begin() + page * 4096 + 8, bytes.begin() + page * 4096 + 400, '\x7f');
        test::writeFile(path, bytes);
    };
    std::vector<Case> cases = {
        {"prefs.js not UTF-8", [this] { test::writeFile(source + "/prefs.js", "user_pref(\"a.b\", \"\xff\xfe\");"); },
         PreferenceManager::kPellorMigrationErrorDomain, PreferenceManager::kPellorMigrationErrorNotUTF8,
         "Pellor prefs.js is not UTF-8"},
        {"corrupt property list", [this] { test::writeFile(source + "/WebSearchEngines.plist", "<plist><dict>"); },
         PropertyList::kErrorDomain, -1, ""},
        {"corrupt database", corruptDatabase, PreferenceManager::kPellorMigrationErrorDomain, SQLITE_CORRUPT,
         "Could not snapshot Pellor database: permissions.sqlite"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The source is rebuilt for each case so damage does not add up. The destination needs no
        // cleaning, but it must stay absent: an existing one would make the next migrate() succeed
        // without doing anything.
        FileUtil::removeTree(source);
        test::writeFile(source + "/prefs.js", "user_pref(\"a.b\", 1);\n");
        test::writeFile(source + "/bookmarks.plist", bookmarks);
        c.prepare();
        Error error;
        EXPECT_FALSE(migrate(&error));
        EXPECT_EQ(error.domain, c.domain);
        if (c.code >= 0)
            EXPECT_EQ(error.code, c.code);
        if (!c.message.empty())
            EXPECT_EQ(error.message, c.message);
        EXPECT_FALSE(FileUtil::fileExists(dest));
        EXPECT_TRUE(stagingFolders().empty());
        EXPECT_EQ(test::readFile(source + "/bookmarks.plist"), bookmarks);
    }

    // At start-up the failure is logged and the profile starts empty, for good.
    unsetenv("ORVANE_PROFILE_DIR");
    // The source still holds the corrupt database of the last case, so this start fails to migrate
    // too, yet it makes the empty folder that stops later attempts.
    EXPECT_EQ(PreferenceManager::sharedInstance().profilePath(), dest);
    EXPECT_TRUE(FileUtil::listDirectory(dest).empty());
}

TEST_F(ProfileMigrationTest, DatabaseWrittenDuringTheCopyIsRefused)
{
    test::writeFile(source + "/prefs.js", "");
    const std::string path = source + "/places.sqlite";
    {
        Db db(path);
        db.exec("PRAGMA journal_mode=WAL; CREATE TABLE t(v BLOB);");
        // 1500 blobs of 4000 bytes make about 6 MB, enough work for the copy to overlap with the
        // writer below.
        db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<1500) "
                "INSERT INTO t SELECT randomblob(4000) FROM n;");
    }
    // The predecessor keeps writing small rows while the copy runs; its log stays
    // small (regular checkpoints) and the writer stops after a bounded number of rows.
    std::atomic<bool> stop{false};
    std::atomic<int> writes{0};
    std::thread writer([&] {
        Db db(path);
        for (int i = 0; i < 20000 && !stop; ++i) {
            // Removes the previous extra row and adds a new one, so the table stays near 1501 rows
            // while its content keeps changing. The result is ignored, so writes counts rounds and
            // not successful commits.
            sqlite3_exec(db.db, "DELETE FROM t WHERE rowid > 1500; INSERT INTO t VALUES(randomblob(64))", nullptr,
                         nullptr, nullptr);
            ++writes;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // Waits until the writer is well under way, so the migration does not start on a quiet
    // database.
    while (writes < 5)
        std::this_thread::yield();
    Error error;
    bool ok = migrate(&error);
    // Stop has to be set before the join, or the join would wait for all 20,000 rounds, at least
    // four seconds of sleeping. The join comes before the checks because the thread uses this
    // function's locals by reference.
    stop = true;
    writer.join();
    EXPECT_FALSE(ok);
    EXPECT_EQ(error.domain, PreferenceManager::kPellorMigrationErrorDomain) << error.description();
    EXPECT_EQ(error.code, PreferenceManager::kPellorMigrationErrorChanged);
    EXPECT_EQ(error.message, "Pellor database changed during migration");
    EXPECT_FALSE(FileUtil::fileExists(dest));
    EXPECT_TRUE(stagingFolders().empty());
}

TEST_F(ProfileMigrationTest, InterruptedTakeoverStartsAgain)
{
    // A crash between staging and the final move leaves a staging folder and no profile.
    test::writeFile(parent + "/.pellor-import-0A1B2C3D-0000-0000-0000-000000000000/prefs.js", "half");
    test::writeFile(source + "/prefs.js", "user_pref(\"pellor.x.y\", 3);\n");
    ASSERT_TRUE(migrate());
    // The abandoned folder and the one used by this run must both be gone, and the content below
    // comes from the source, not from the half-written file.
    EXPECT_TRUE(stagingFolders().empty());
    EXPECT_EQ(test::readFile(dest + "/prefs.js"), "user_pref(\"pellor.x.y\", 3);\n");
    EXPECT_TRUE(FileUtil::fileExists(dest + "/.orvane-pellor-migrated"));
}

// ---- prefs.js ----

TEST(PrefsJsReader, AcceptsOnlyWellFormedLiteralLines)
{
    const std::string text =
        "# Mozilla User Preferences\n"
        "   user_pref(\"browser.a\", true);\n"                 // leading blanks: accepted
        "user_pref (\"browser.b\", true);\n"                    // blank before '(': skipped
        "user_pref(\"browser.c\", \"say \\\"hi\\\" \\u00e9\");\n" // escapes decoded
        "user_pref(\"browser.d\", 1.5);\n"                     // not an integer: skipped
        "user_pref(\"browser.e\", -42); // trailing comment\n"
        "user_pref(\"browser.f\", \"x);y\");\n"                // a string holding ");"
        "user_pref(\"browser.g\", false)\n"                    // no ';'
        "user_pref(\"profile\", \"/tmp/evil\");\n"             // plain defaults key: refused
        "user_pref(\"url\", \"https://evil.example/\");\n"
        "user_pref(\"browser.h\", eval(\"1\"));\n"             // never evaluated
        "user_pref(\"browser.i\", 99999999999999999999999);\n"  // out of range
        "user_pref(\"browser.j\", \"unterminated);\n"
        "user_pref(\"\", 1);\n"
        "user_pref(\"browser.k\", \"bad \\x escape\");\n"
        "user_pref(\"has space.x\", 1);\n"
        "user_pref(\"browser.l\",\t\"tab\"\t)\t;\r\n"
        "x user_pref(\"browser.m\", 1);\n"
        "user_pref(\"browser.n\", \"two\nlines\");\n";
    auto prefs = PrefsJs::parse(text);
    // Comparing the whole list checks order as well as content. A refused line does not end the
    // parse: browser.l still arrives after the unterminated browser.j, despite its tabs and
    // carriage return.
    std::vector<std::pair<std::string, Value>> expected = {
        {"browser.a", Value(true)},
        {"browser.c", Value("say \"hi\" \xc3\xa9")},
        {"browser.e", Value(-42)},
        {"browser.f", Value("x);y")},
        {"browser.l", Value("tab")},
    };
    EXPECT_EQ(prefs, expected);
}

TEST_F(ProfileMigrationTest, PrefsImportRunsOnceAndKeepsTheUsersValues)
{
    const std::string profile = test::profileDir();
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setObject("browser.kept", Value("user's own"));

    // Without a prefs.js the import stays pending.
    PreferenceManager::sharedInstance();
    // The absent marker is what lets a later start import a prefs.js that appears afterwards.
    EXPECT_FALSE(FileUtil::fileExists(profile + "/.orvane-prefs-imported"));

    test::writeFile(profile + "/prefs.js",
                    "user_pref(\"pellor.enable_ad_blocking\", true);\n"
                    "user_pref(\"browser.kept\", \"from file\");\n"
                    "user_pref(\"browser.tabs.loadInBackground\", true);\n"
                    "user_pref(\"profile\", \"/tmp/elsewhere\");\n");
    // The import runs while the shared instance is being created, so the old one must go before
    // the new file is noticed.
    PreferenceManager::resetSharedInstanceForTesting();
    auto& pm = PreferenceManager::sharedInstance();
    // The predecessor's key is translated: its value arrives under the current name and nothing is
    // stored under the old one.
    EXPECT_TRUE(pm.getBooleanPref(kParunPrefBlockAds));
    EXPECT_TRUE(defaults.persistentObjectForKey("pellor.enable_ad_blocking").isNull());
    EXPECT_EQ(pm.getStringPref("browser.kept"), "user's own");
    EXPECT_TRUE(pm.getBooleanPref(kParunPrefOpenTabsInBackground));
    EXPECT_TRUE(defaults.persistentObjectForKey("profile").isNull());
    EXPECT_EQ(test::readFile(profile + "/.orvane-prefs-imported"), "Imported prefs.js\n");

    // Once imported, a changed file is not read again.
    defaults.removeObject(kParunPrefBlockAds);
    PreferenceManager::resetSharedInstanceForTesting();
    // The file still asks for ad blocking, so a second import would turn this back to true.
    EXPECT_FALSE(PreferenceManager::sharedInstance().getBooleanPref(kParunPrefBlockAds));
}

} // namespace

/*
 * Exercises the history database from outside: a test drives a HistoryStore, then compares what it
 * announced, what it returns and, in some tests, what a second SQLite connection finds in the
 * file. Time comes from a FixedClock, so visit times and expiry cutoffs are exact numbers. Expiry
 * and the import of places.sqlite run while a store is being constructed, so preferences and files
 * have to be in place before that line. Where a store's scope ends matters too, because the next
 * store reads only what reached the disk.
 */
#include "location/HistoryStore.h"

#include "profile/PreferenceManager.h"
#include "profile/ProfilePersistence.h"
#include "location/HistoryTestSupport.h"
#include "platform/DiskActivity.h"
#include "platform/FileUtil.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <set>
#include <sqlite3.h>
#include <sys/stat.h>

using namespace orvane;
using namespace orvane::test;

namespace {

struct Change {
    // Codes seen in these tests: 0 a new row, 1 a changed row, 2 a removed row, 3 the whole
    // history cleared, 4 a reload once a late database opens.
    int type;
    // The row after the change, or before it for a removal; a clear carries no dictionary.
    Value entry;
};

std::vector<Change> changes(const NotificationRecorder& r)
{
    std::vector<Change> out;
    // A missing type becomes -1, so it cannot pass for type 0, a new row.
    for (auto& i : r.items)
        out.push_back({int(i.userInfo.get("type").asInteger(-1)), i.userInfo.get("entry")});
    return out;
}

// Reads the number through a connection of its own, so it shows what the file holds and not what a
// store remembers. It is 0 while the import of places.sqlite is still to be done and 1 afterwards;
// -1 means the query gave no row.
int userVersion(const std::string& path)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr);
    int v = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
    sqlite3_finalize(s);
    sqlite3_close(db);
    return v;
}

// Recorder and clock are built before the test body, so changes announced while a store is being
// constructed are caught. The clock also outlives the stores made in the body, which read it
// through a captured pointer.
class HistoryStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Recorded errors and preferences belong to the process, not to a store, so those of an
        // earlier test would otherwise carry over.
        ProfilePersistence::resetForTesting();
        PreferenceManager::resetSharedInstanceForTesting();
        RunLoop::setMainThread();
    }
    FixedClock clock;
    NotificationRecorder recorder{kHistoryStoreChangedNotification};
};

} // namespace

// Eleven calls give six announcements: two new rows, three changes to a row and one removal. Calls
// that change nothing must stay silent, so the exact count matters as much as the order.
TEST_F(HistoryStoreTest, VisitsTitlesRemovalAndClearAnnounceInOrder)
{
    HistoryStore store(profileDir(), clock.function());
    ASSERT_TRUE(store.isDatabaseReady());
    EXPECT_EQ(store.path(), Paths::join(profileDir(), "history.sqlite"));

    store.addVisitToURL("https://a.example/");
    clock.now += 60;
    store.addVisitToURL("https://a.example/");
    store.setTitle(std::string("A"), "https://a.example/");
    store.setTitle(std::string("A"), "https://a.example/");           // same title: nothing
    store.setTitle(std::string("Nobody"), "https://missing.example/"); // no row: nothing
    store.setTitle(std::nullopt, "https://a.example/");               // no title: ignored
    store.setTitle(std::string(""), "https://a.example/");            // empty title is written
    store.addVisitToURL("");                                          // ignored
    store.removeURL("https://missing.example/");                      // no row: silent
    clock.now += 60;
    store.addVisitToURL("file:///tmp/x.html");
    store.removeURL("https://a.example/");

    auto c = changes(recorder);
    ASSERT_EQ(c.size(), 6u);
    EXPECT_EQ(c[0].type, 0);
    EXPECT_EQ(c[0].entry.get("visitCount").asInteger(), 1);
    EXPECT_EQ(c[0].entry.get("title").asString(), "");
    EXPECT_EQ(c[0].entry.get("firstVisit").asDate(), c[0].entry.get("lastVisit").asDate());
    EXPECT_EQ(c[0].entry.get("firstVisit").asDate().secondsSince1970, 1700000000.0);
    EXPECT_EQ(c[1].type, 1);
    EXPECT_EQ(c[1].entry.get("visitCount").asInteger(), 2);
    EXPECT_EQ(c[1].entry.get("firstVisit").asDate().secondsSince1970, 1700000000.0);
    EXPECT_EQ(c[1].entry.get("lastVisit").asDate().secondsSince1970, 1700000060.0);
    EXPECT_EQ(c[2].type, 1);
    EXPECT_EQ(c[2].entry.get("title").asString(), "A");
    EXPECT_EQ(c[3].type, 1);
    EXPECT_EQ(c[3].entry.get("title").asString(), "");
    EXPECT_EQ(c[4].type, 0);
    EXPECT_EQ(c[4].entry.get("url").asString(), "file:///tmp/x.html");
    EXPECT_EQ(c[5].type, 2);
    EXPECT_EQ(c[5].entry.get("visitCount").asInteger(), 2); // the row as it was
    EXPECT_EQ(store.pendingWriteCount(), 0u);

    recorder.clear();
    store.addVisitToURL("http://b.example/");
    store.removeAllEntries();
    c = changes(recorder);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[1].type, 3);
    EXPECT_FALSE(c[1].entry.isDictionary());
    EXPECT_TRUE(store.allEntries().empty());
}

TEST_F(HistoryStoreTest, AllEntriesNewestFirstAndSurviveReopen)
{
    {
        // There is no explicit flush here; leaving the scope has to commit the four rows before
        // the second store opens the file.
        HistoryStore store(profileDir(), clock.function());
        for (int i = 0; i < 3; ++i) {
            clock.now += 10;
            store.addVisitToURL("https://site" + std::to_string(i) + ".example/");
        }
        // The quote and the semicolon would end a statement built by pasting text, so the address
        // must be stored as a plain value. The clock is not moved, so this visit ties with site2
        // at 1700000030, and the row added later comes first.
        store.addVisitToURL("https://site0.example/'); DROP TABLE pages; --");
    }
    HistoryStore again(profileDir(), clock.function());
    auto all = again.allEntries();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].get("url").asString(), "https://site0.example/'); DROP TABLE pages; --");
    EXPECT_EQ(all[1].get("url").asString(), "https://site2.example/");
    EXPECT_EQ(all[3].get("url").asString(), "https://site0.example/");
    ASSERT_TRUE(again.entryForURL("https://site1.example/"));
    EXPECT_FALSE(again.entryForURL("https://none.example/"));
}

TEST_F(HistoryStoreTest, RecordVisitKeepsOnlyWebAndFilePages)
{
    HistoryStore store(profileDir(), clock.function());
    for (const char* url : {"http://a.example/", "HTTPS://b.example/", "file:///etc/hosts"})
        store.recordVisit(url);
    for (const char* url : {"about:blank", "javascript:alert(1)", "data:text/html,x", "ftp://c.example/", "no scheme"})
        store.recordVisit(url);
    EXPECT_EQ(store.allEntries().size(), 3u);
}

// Two pages, 31 and 29 days old, show where the cutoff lies: a lifetime of 30 days keeps the
// younger one, 1 day keeps neither, and zero or a negative number turns expiry off.
TEST_F(HistoryStoreTest, ExpiryAtOpenFollowsThePreference)
{
    struct Case {
        int days;
        size_t remaining;
    };
    for (Case c : {Case{0, 2}, Case{-3, 2}, Case{30, 1}, Case{1, 0}}) {
        // Expiry deletes rows from the file, so a case needs its own directory. The writing store
        // opens an empty database, where the lifetime left by the previous case has nothing to
        // remove.
        std::string dir = makeTempDir("expiry");
        {
            FixedClock old{1700000000.0 - 31 * 86400.0};
            HistoryStore store(dir, old.function());
            store.addVisitToURL("https://old.example/");
            old.now = 1700000000.0 - 29 * 86400.0;
            store.addVisitToURL("https://recent.example/");
        }
        PreferenceManager::sharedInstance().setPref("browser.history_expire_days", std::int32_t(c.days));
        HistoryStore store(dir, clock.function());
        EXPECT_EQ(store.allEntries().size(), c.remaining) << c.days;
    }
}

TEST_F(HistoryStoreTest, ExpiryCountsWholeDaysOfSecondsAcrossADaylightSavingChange)
{
    // 25 October had 25 hours in Berlin: three days of 86400 seconds before
    // 27 October 10:00 (winter time) is 24 October 11:00 (summer time).
    ScopedTimeZone zone("Europe/Berlin");
    clock.now = localTime(2026, 10, 27, 10, 0);
    struct Visit {
        double time;
        const char* url;
        bool kept;
    };
    // The cutoff is 11:00 on the 24th. The visit at 10:30 is the telling one: stepping back three
    // calendar days would put the cutoff at 10:00 and keep it, while three times 86400 seconds
    // drops it.
    const Visit visits[] = {
        {localTime(2026, 10, 24, 9, 30), "https://day-and-more.example/", false},
        {localTime(2026, 10, 24, 10, 30), "https://same-clock-time.example/", false},
        {localTime(2026, 10, 24, 11, 30), "https://within.example/", true},
    };
    for (const Visit& v : visits) {
        FixedClock at{v.time};
        HistoryStore writer(profileDir(), at.function());
        writer.addVisitToURL(v.url);
    }
    PreferenceManager::sharedInstance().setPref("browser.history_expire_days", std::int32_t(3));
    HistoryStore store(profileDir(), clock.function());
    std::set<std::string> left;
    for (const auto& entry : store.allEntries())
        left.insert(entry.get("url").asString());
    for (const Visit& v : visits)
        EXPECT_EQ(left.count(v.url) == 1, v.kept) << v.url;
}

TEST_F(HistoryStoreTest, FailedWriteStaysQueuedAndIsRetried)
{
    HistoryStore store(profileDir(), clock.function());
    store.addVisitToURL("https://first.example/");
    // Committing now leaves the store without an open write transaction, which would keep the
    // other connection from taking its lock.
    ASSERT_TRUE(store.flushPendingWrites());

    // Another connection holds the write lock beyond the busy timeout.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(store.path().c_str(), &other), SQLITE_OK);
    execSQL(other, "BEGIN EXCLUSIVE");
    recorder.clear();
    // The write waits out the busy timeout, fails and is queued. The title has to wait behind it,
    // because setTitle does nothing for an address without a row and would be lost if it went
    // first.
    store.addVisitToURL("https://second.example/");
    store.setTitle(std::string("Second"), "https://second.example/");
    EXPECT_EQ(store.pendingWriteCount(), 2u);
    EXPECT_TRUE(store.isRetryScheduled());
    EXPECT_FALSE(store.flushPendingWrites());
    // Announcements follow the successful write, so receivers hear nothing of a page that is not
    // in the database yet.
    EXPECT_TRUE(recorder.items.empty());
    auto error = ProfilePersistence::errorAtPath(store.path());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, kHistorySQLiteErrorDomain);
    EXPECT_EQ(error->code, SQLITE_BUSY);

    execSQL(other, "COMMIT");
    sqlite3_close(other);
    // The delayed retry applies both, in order.
    ASSERT_TRUE(RunLoop::runUntil([&] { return store.pendingWriteCount() == 0; }, HistoryStore::kRetryInterval + 3));
    auto c = changes(recorder);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].type, 0);
    EXPECT_EQ(c[1].entry.get("title").asString(), "Second");
    // Success has to clear both traces of the failure, the planned retry and the recorded error.
    EXPECT_FALSE(store.isRetryScheduled());
    EXPECT_FALSE(ProfilePersistence::errorAtPath(store.path()));
}

TEST_F(HistoryStoreTest, ChangesOfOneTurnAreAnnouncedAtOnceAndCommittedTogether)
{
    HistoryStore store(profileDir(), clock.function());
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(store.path().c_str(), &other), SQLITE_OK);
    // Counts through the second connection, which sees committed rows alone. The statement is
    // finalized after one read, since an open one would hold the connection to its old snapshot
    // and hide later commits.
    auto committedRows = [&] {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(other, "SELECT count(*) FROM pages", -1, &s, nullptr);
        int n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
        sqlite3_finalize(s);
        return n;
    };
    {
        sqlite3_stmt* s = nullptr;
        // A write-ahead log lets this connection read while the store keeps a write transaction
        // open. The mode is stored in the file, so the second connection reports it as well.
        sqlite3_prepare_v2(other, "PRAGMA journal_mode", -1, &s, nullptr);
        ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "wal");
        sqlite3_finalize(s);
    }

    recorder.clear();
    for (const char* url : {"https://a.example/", "https://b.example/", "https://c.example/"})
        store.addVisitToURL(url);
    store.setTitle(std::string("B"), "https://b.example/");
    // Announced and readable through the store at once, on disk when the loop turns.
    EXPECT_EQ(changes(recorder).size(), 4u);
    EXPECT_EQ(store.allEntries().size(), 3u);
    EXPECT_EQ(committedRows(), 0);
    ASSERT_TRUE(RunLoop::runUntil([&] { return committedRows() == 3; }, 5));
    EXPECT_EQ(store.pendingWriteCount(), 0u);

    // Flushing (as quitting does) commits at once.
    store.addVisitToURL("https://d.example/");
    EXPECT_TRUE(store.flushPendingWrites());
    EXPECT_EQ(committedRows(), 4);
    sqlite3_close(other);
    // The first store is still open here, so the new one finds the fourth page only because the
    // flush committed it.
    HistoryStore reopened(profileDir(), clock.function());
    EXPECT_EQ(reopened.allEntries().size(), 4u);
}

TEST_F(HistoryStoreTest, UnopenableDatabaseQueuesVisitsAndReloadsWhenItOpens)
{
    // SQLite creates a missing file but not a missing directory, so opening fails until the
    // directory is made.
    std::string dir = Paths::join(makeTempDir("later"), "profile-not-yet-made");
    HistoryStore store(dir, clock.function());
    EXPECT_FALSE(store.isDatabaseReady());
    EXPECT_TRUE(store.isRetryScheduled());
    store.addVisitToURL("https://one.example/");
    clock.now += 1;
    store.addVisitToURL("https://two.example/");
    store.removeAllEntries(); // drops the two
    store.addVisitToURL("https://three.example/");
    // Queued writes do not show up in the entries. Two remain, the clear and the visit after it;
    // the clear has to stay because it must empty whatever the database holds once it opens.
    EXPECT_TRUE(store.allEntries().empty());
    EXPECT_EQ(store.pendingWriteCount(), 2u);
    EXPECT_TRUE(ProfilePersistence::hasErrors());

    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    store.retryPendingWrites();
    auto c = changes(recorder);
    ASSERT_EQ(c.size(), 3u);
    // Receivers are told to reload first, since the database has only now become readable; the
    // queued writes then follow in their order.
    EXPECT_EQ(c[0].type, 4);
    EXPECT_EQ(c[1].type, 3);
    EXPECT_EQ(c[2].type, 0);
    ASSERT_EQ(store.allEntries().size(), 1u);
    EXPECT_FALSE(ProfilePersistence::errorAtPath(store.path()));
}

TEST_F(HistoryStoreTest, WriteQueuedByAReceiverJoinsTheFlush)
{
    HistoryStore store(profileDir(), clock.function());
    // The receiver writes while the visit is still being announced. Its title is announced as type
    // 1, which the condition ignores, so the receiver does not write again in answer to itself.
    NotificationObserver o(kHistoryStoreChangedNotification, &store, [&](const Notification& n) {
        if (n.userInfo.get("type").asInteger() == 0)
            store.setTitle(std::string("from receiver"), n.userInfo.get("entry").get("url").asString());
    });
    store.addVisitToURL("https://x.example/");
    auto all = store.allEntries();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].get("visitCount").asInteger(), 1);
    EXPECT_EQ(all[0].get("title").asString(), "from receiver");
}

// --- Import of the predecessor's history ---

namespace {

// Of these six pages four can be imported: page 4 has a scheme the history does not take over and
// page 5 has no visits. The mixed case of page 2 must survive unchanged.
void fillPlaces(sqlite3* db)
{
    execSQL(db, "INSERT INTO moz_places (id,url,title,visit_count,typed) VALUES "
                "(1,'http://one.example/','One',3,1),"
                "(2,'HTTPS://Two.example/','Two',1,0),"
                "(3,'file:///home/u/page.html','Local',2,0),"
                "(4,'ftp://files.example/','FTP',1,0),"
                "(5,'https://novisit.example/','No visit',0,0),"
                "(6,'https://kept.example/','Imported title',9,1)");
    // Times are microseconds since 1970, so 1600000100000000 is 1600000100 seconds. Page 1's
    // latest visit is inserted in the middle, so its first and last visit have to come from the
    // smallest and largest time, not from row order.
    execSQL(db, "INSERT INTO moz_historyvisits (place_id, visit_date) VALUES "
                "(1, 1600000000000000),(1, 1600000100000000),(1, 1600000050000000),"
                "(2, 1600000200000000),(3, 1600000300000000),(4, 1600000400000000),(6, 1600000500000000)");
}

} // namespace

TEST_F(HistoryStoreTest, ImportsPredecessorHistoryFromALockedOrLoggedDatabase)
{
    PreferenceManager::sharedInstance().setPref("browser.history_expire_days", std::int32_t(0)); // keep 2020's pages
    enum Mode { LockedRollback, UncheckpointedWAL };
    for (Mode mode : {LockedRollback, UncheckpointedWAL}) {
        std::string dir = makeTempDir("import");
        {
            // A page already in our history keeps its row.
            HistoryStore seed(dir, clock.function());
            seed.addVisitToURL("https://kept.example/");
        }
        // Forget that the seed store looked once: the import happens at open.
        sqlite3* ours = nullptr;
        sqlite3_open(Paths::join(dir, "history.sqlite").c_str(), &ours);
        execSQL(ours, "PRAGMA user_version=0");
        sqlite3_close(ours);

        sqlite3* places = makePlacesDatabase(Paths::join(dir, "places.sqlite"));
        if (mode == UncheckpointedWAL) {
            execSQL(places, "PRAGMA journal_mode=WAL");
            // Without this a commit could move the rows into the main file, and the case would no
            // longer show that the import reads the log.
            execSQL(places, "PRAGMA wal_autocheckpoint=0");
            fillPlaces(places); // lives only in the log while this connection stays open
            execSQL(places, "BEGIN EXCLUSIVE");
        } else {
            fillPlaces(places);
            // With a rollback journal an exclusive lock keeps readers out too, so a plain read of
            // this file would end in a busy error.
            execSQL(places, "BEGIN EXCLUSIVE");
            execSQL(places, "UPDATE moz_places SET hidden=1 WHERE id=5"); // holds the exclusive lock
        }

        HistoryStore store(dir, clock.function());
        execSQL(places, "ROLLBACK");
        sqlite3_close(places);

        auto all = store.allEntries();
        std::vector<std::string> urls;
        for (auto& e : all)
            urls.push_back(e.get("url").asString());
        // Newest first: the kept page was visited at 1700000000, the others at 1600000300,
        // 1600000200 and 1600000100.
        EXPECT_EQ(urls, (std::vector<std::string>{"https://kept.example/", "file:///home/u/page.html",
                                                  "HTTPS://Two.example/", "http://one.example/"}))
            << "mode " << mode;
        auto one = store.entryForURL("http://one.example/");
        ASSERT_TRUE(one);
        EXPECT_EQ(one->get("title").asString(), "One");
        EXPECT_EQ(one->get("visitCount").asInteger(), 3);
        EXPECT_DOUBLE_EQ(one->get("firstVisit").asDate().secondsSince1970, 1600000000.0);
        EXPECT_DOUBLE_EQ(one->get("lastVisit").asDate().secondsSince1970, 1600000100.0);
        // The row already present wins: neither the imported title nor the count of 9 replaces it.
        auto kept = store.entryForURL("https://kept.example/");
        EXPECT_EQ(kept->get("title").asString(), "");
        EXPECT_EQ(kept->get("visitCount").asInteger(), 1);
        EXPECT_EQ(userVersion(store.path()), 1);
        // The original is untouched: no copy of our work lands beside it.
        EXPECT_FALSE(FileUtil::fileExists(Paths::join(dir, "places.sqlite-journal")));
    }
}

TEST_F(HistoryStoreTest, FailedImportIsRetriedAtTheNextOpenAndDoneOnlyOnce)
{
    PreferenceManager::sharedInstance().setPref("browser.history_expire_days", std::int32_t(0));
    std::string places = Paths::join(profileDir(), "places.sqlite");
    writeFile(places, "this is not a database at all, just text that is long enough to look like one");
    {
        // An unreadable places file must not stop the history itself: the store is ready, and the
        // version stays 0, which leaves the import to the next open.
        HistoryStore store(profileDir(), clock.function());
        EXPECT_TRUE(store.isDatabaseReady());
        EXPECT_TRUE(store.allEntries().empty());
        EXPECT_EQ(userVersion(store.path()), 0);
    }
    FileUtil::removeFile(places);
    sqlite3* db = makePlacesDatabase(places);
    fillPlaces(db);
    sqlite3_close(db);
    {
        HistoryStore store(profileDir(), clock.function());
        EXPECT_EQ(store.allEntries().size(), 4u);
        // With the history emptied, a row in the next store could come only from a second import.
        store.removeAllEntries();
    }
    HistoryStore store(profileDir(), clock.function());
    EXPECT_TRUE(store.allEntries().empty()); // imported once only
}

// The window's thread only appends to the log: no flush on commits, not even of
// a new log's header; a full log is copied into the database by a checkpoint on
// another thread, which flushes, and the copy survives a reopen.
TEST_F(HistoryStoreTest, CommitsFlushNothingOnTheMainThreadAndCheckpointsRunElsewhere)
{
    DiskActivity::installDatabaseCounting(); // for databases opened from here on
    const DiskActivity::Counts before = DiskActivity::counts();
    const std::string wal = profileDir() + "/history.sqlite-wal";
    {
        HistoryStore store(profileDir(), clock.function());
        const std::string longTitle(2000, 't');
        // Enough pages for a checkpoint, in batches of one turn each.
        for (int batch = 0; batch < 40; ++batch) {
            for (int i = 0; i < 50; ++i) {
                const std::string url = "https://p" + std::to_string(batch * 50 + i) + ".example/";
                store.addVisitToURL(url);
                store.setTitle(longTitle, url);
            }
            ASSERT_TRUE(store.flushPendingWrites());
        }
        // The 40 commits above must not add a flush on this thread. The check after it, that
        // writes were counted, shows the counter was at work; an idle counter would pass this one
        // too.
        EXPECT_EQ(DiskActivity::counts().mainThreadSyncs, before.mainThreadSyncs)
            << DiskActivity::summary();
        EXPECT_GT(DiskActivity::counts().mainThreadWrites, before.mainThreadWrites);
        // The checkpoint runs on another thread and may finish later, so the test waits up to 10
        // seconds for its flush.
        EXPECT_TRUE(RunLoop::runUntil([&] { return DiskActivity::counts().otherThreadSyncs > before.otherThreadSyncs; }, 10))
            << "no checkpoint flushed the log";
        EXPECT_EQ(store.allEntries().size(), 2000u);
    }
    HistoryStore reopened(profileDir(), clock.function());
    EXPECT_EQ(reopened.allEntries().size(), 2000u);
}

/*
 * Compares snapshots of the disk counters taken before and after known operations. Atomic file
 * writes come first, on the main thread and then on another, followed by a SQLite database. The
 * counters are compared by their differences, since earlier work in the same process may already
 * have raised them. Marking the main thread and installing the database counting come before
 * everything that is measured.
 */
#include "platform/DiskActivity.h"

#include "platform/FileUtil.h"
#include "platform/RunLoop.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <thread>

using namespace orvane;

// Every flush and written file is counted with the thread it ran on: files
// replaced through FileUtil, flushed or not, and the pages and flushes of
// SQLite databases opened after the counting is installed.
TEST(DiskActivity, WritesAndFlushesAreCountedWithTheirThread)
{
    RunLoop::setMainThread();
    DiskActivity::installDatabaseCounting();
    const std::string dir = test::makeTempDir("disk-activity");
    const std::string synced = dir + "/synced", unsynced = dir + "/unsynced";

    DiskActivity::Counts c0 = DiskActivity::counts();
    ASSERT_TRUE(FileUtil::writeFileAtomically(synced, "a"));
    ASSERT_TRUE(FileUtil::writeFileAtomically(unsynced, "b", nullptr, 0644, FileUtil::Durability::Unsynced));
    DiskActivity::Counts c1 = DiskActivity::counts();
    EXPECT_EQ(c1.mainThreadWrites - c0.mainThreadWrites, 2u);
    EXPECT_EQ(c1.mainThreadSyncs - c0.mainThreadSyncs, 1u);
    // Older entries may precede these, so only the tail is checked: the write of synced, its
    // flush, then the write of unsynced, which has no flush after it.
    auto log = DiskActivity::mainThreadLog();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[log.size() - 3].path, synced);
    EXPECT_TRUE(log[log.size() - 2].sync);
    EXPECT_EQ(log.back().path, unsynced);
    EXPECT_FALSE(log.back().sync);

    std::thread([&] { FileUtil::writeFileAtomically(synced, "c"); }).join();
    DiskActivity::Counts c2 = DiskActivity::counts();
    EXPECT_EQ(c2.mainThreadWrites, c1.mainThreadWrites);
    EXPECT_EQ(c2.otherThreadWrites - c1.otherThreadWrites, 1u);
    EXPECT_EQ(c2.otherThreadSyncs - c1.otherThreadSyncs, 1u);
    EXPECT_EQ(DiskActivity::mainThreadLog().size(), log.size()) << "other threads stay out of the log";

    // A database in rollback mode flushes at each commit.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir + "/counted.sqlite").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA synchronous=FULL; CREATE TABLE t (x); INSERT INTO t VALUES (1)", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    DiskActivity::Counts c3 = DiskActivity::counts();
    // Only growth is checked, because how many pages and flushes a commit takes is up to SQLite.
    EXPECT_GT(c3.mainThreadWrites, c2.mainThreadWrites);
    EXPECT_GT(c3.mainThreadSyncs, c2.mainThreadSyncs);
    // Reading the row back shows that the database still works with the counting in place.
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT x FROM t", -1, &s, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(s, 0), 1);
    sqlite3_finalize(s);
    sqlite3_close(db);
    EXPECT_NE(DiskActivity::summary().find("sync:" + dir + "/counted.sqlite"), std::string::npos)
        << DiskActivity::summary();
}

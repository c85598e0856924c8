// The real program on a fresh profile and on a large one (10,000 bookmarks,
// history pages): until the first page is painted its window's thread flushes
// nothing to disk but the clean-end record, and writes no file but that record
// and the history database (which it makes on a fresh profile and to whose log
// it appends each turn's changes, without a flush). The visit to a bookmarked
// page is saved off that thread, kept by a quit that follows at once, and an
// unchanged bookmarks file is left alone at quit. The program reports its own
// count of disk writes and flushes (with their threads) through its test hooks.

#include "app/OrvaneProcess.h"
#include "BenchProfile.h"
#include "profile/ProfilePersistence.h"
#include "bookmarks/BookmarkManager.h"
#include "platform/Paths.h"
#include "support/LoopbackServer.h"
#include "support/TestEnvironment.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <sstream>

using namespace orvane;
using namespace orvane::test;

namespace {

constexpr const char* kActivityLine = "orvane-test: disk activity at first page: ";

struct Activity {
    long writes = -1, syncs = -1;
    std::vector<std::string> syncedPaths, writtenPaths;
};

// "writes=W syncs=S other-writes=.. other-syncs=.. sync:PATH write:PATH ..."
std::optional<Activity> activityAtFirstPage(const OrvaneProcess& orvane)
{
    for (const std::string& line : orvane.lines) {
        if (line.rfind(kActivityLine, 0) != 0)
            continue;
        Activity a;
        std::istringstream in(line.substr(std::string(kActivityLine).size()));
        std::string word;
        while (in >> word) {
            if (word.rfind("writes=", 0) == 0)
                a.writes = std::stol(word.substr(7));
            else if (word.rfind("syncs=", 0) == 0)
                a.syncs = std::stol(word.substr(6));
            else if (word.rfind("sync:", 0) == 0)
                a.syncedPaths.push_back(word.substr(5));
            else if (word.rfind("write:", 0) == 0)
                a.writtenPaths.push_back(word.substr(6));
        }
        return a;
    }
    return std::nullopt;
}

struct FileIdentity {
    ino_t inode = 0;
    struct timespec modified {};
    bool operator==(const FileIdentity& o) const
    {
        return inode == o.inode && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

FileIdentity identity(const std::string& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return {st.st_ino, st.st_mtim};
}

// At the first painted page: one flush on the window's thread, of the clean-end
// record; besides it only the history database was written (made on a fresh
// profile, and the visit's batch appended to its log), without a flush.
void expectOnlyTheCleanEndRecordFlushed(const OrvaneProcess& orvane)
{
    ASSERT_TRUE(RunLoop::runUntil([&] { return activityAtFirstPage(orvane).has_value(); }, 30)) << orvane.output();
    const Activity a = *activityAtFirstPage(orvane);
    EXPECT_EQ(a.syncs, 1) << orvane.output();
    ASSERT_EQ(a.syncedPaths.size(), 1u) << orvane.output();
    EXPECT_EQ(FileUtil::basename(a.syncedPaths[0]), "org.orvane.Orvane.plist") << "the clean-end record";
    for (const std::string& path : a.writtenPaths)
        EXPECT_TRUE(FileUtil::basename(path) == "org.orvane.Orvane.plist" ||
                    FileUtil::basename(path).rfind("history.sqlite", 0) == 0)
            << path << " written on the window's thread";
}

TEST(OrvaneDiskWork, AFreshProfileFlushesOnlyTheCleanEndRecordBeforeTheFirstPaint)
{
    ASSERT_TRUE(FileUtil::fileExists(programPath()));
    LoopbackServer server;
    server.handle("/start", {200, {}, "<title>Start</title><body>Start page</body>"});
    SessionBus bus;
    OrvaneProcess orvane(bus, {server.url("/start")});
    ASSERT_TRUE(orvane.waitForLine("url_load 1 " + server.url("/start"), 60));
    expectOnlyTheCleanEndRecordFlushed(orvane);
    ASSERT_TRUE(bus.activate("quit"));
    EXPECT_EQ(orvane.waitForExit(), 0) << orvane.output();
}

TEST(OrvaneDiskWork, BeforeTheFirstPaintOnlyTheCleanEndRecordIsFlushedAndVisitsAreSavedElsewhere)
{
    ASSERT_TRUE(FileUtil::fileExists(programPath())) << "build the orvane target first: " << programPath();
    LoopbackServer server;
    server.handle("/start", {200, {}, "<title>Start</title><body style='background:#336699'>Start page</body>"});
    const std::string start = server.url("/start");

    // 10,000 bookmarks and 20,000 history pages; the start page is bookmarked too.
    const std::string profile = profileDir();
    ASSERT_TRUE(bench::writeHistory(profile, 20000, double(std::time(nullptr))));
    Value tree = bench::storedBookmarkTree(10000);
    Value& menu = tree.mutableDictionary()["Children"].mutableArray()[0];
    menu.mutableDictionary()["Children"].push(Value::dictionary({{"Title", Value("Start")}, {"URL", Value(start)}}));
    const std::string bookmarks = profile + "/bookmarks.plist";
    ASSERT_TRUE(ProfilePersistence::writePropertyList(tree, bookmarks, false,
                                                      BookmarkManager::validateBookmarksPropertyList));
    ASSERT_EQ(storedVisitCount(start), 0);
    SessionBus bus;
    // The second start restores the first one's tab beside the start page.
    const std::vector<std::pair<std::string, std::string>> env{{"ORVANE_TEST_ALERT_ANSWERS", "QuitConfirmation=1000"}};

    // The first start: the counters at the first painted page, then a quit at once.
    {
        OrvaneProcess orvane(bus, {start}, env);
        ASSERT_TRUE(orvane.waitForLine("url_load 1 " + start, 60));
        expectOnlyTheCleanEndRecordFlushed(orvane);

        ASSERT_TRUE(bus.activate("quit"));
        EXPECT_EQ(orvane.waitForExit(), 0) << orvane.output();
        EXPECT_TRUE(orvane.hasLine("terminated normally=1"));
    }
    // The visit waiting to be saved was written at quit.
    EXPECT_EQ(storedVisitCount(start), 1);

    // The next start: the visit is saved within a few seconds without a quit (what
    // a crash would leave), and the quit then leaves the unchanged file alone.
    {
        OrvaneProcess orvane(bus, {start}, env);
        ASSERT_TRUE(orvane.waitForLine("url_load 1 " + start, 60));
        // Both tabs (the restored one and the start page) show the page: wait for both visits.
        RunLoop::runUntil([&] { return std::count(orvane.lines.begin(), orvane.lines.end(),
                                                  "orvane-test: url_load 1 " + start) >= 2; }, 30);
        EXPECT_TRUE(RunLoop::runUntil([&] { return storedVisitCount(start) >= 2; },
                                      BookmarkManager::visitSaveDelay() + 20))
            << "the visit was not saved while the program ran";
        const FileIdentity saved = identity(bookmarks);
        ASSERT_TRUE(bus.activate("quit"));
        EXPECT_EQ(orvane.waitForExit(), 0) << orvane.output();
        EXPECT_TRUE(identity(bookmarks) == saved) << "bookmarks.plist was rewritten at quit without a change";
    }
}

} // namespace

// The real program on a profile of 30,000 bookmarks (the benchmarks' profile
// maker's), whose bookmark file is read on a thread of its own for a while after
// the window opens: a bookmarked page given at start that finishes loading before
// the tree is there still counts as a visit, saved by a quit that follows at once
// and, without a quit, by the timed save of visits.

#include "app/OrvaneProcess.h"
#include "BenchProfile.h"
#include "profile/ProfilePersistence.h"
#include "bookmarks/BookmarkManager.h"
#include "support/LoopbackServer.h"
#include "support/TestEnvironment.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

using namespace orvane;
using namespace orvane::test;

namespace {

std::size_t linesOf(const OrvaneProcess& orvane, const std::string& line)
{
    return std::size_t(std::count(orvane.lines.begin(), orvane.lines.end(), "orvane-test: " + line));
}

TEST(OrvaneBookmarkVisits, PagesLoadedWhileTheBookmarksLoadCountAsVisitsAndAreSaved)
{
    ASSERT_TRUE(FileUtil::fileExists(programPath())) << "build the orvane target first: " << programPath();
    LoopbackServer server;
    server.handle("/start", {200, {}, "<title>Start</title><body>Start page</body>"});
    const std::string start = server.url("/start");

    // The profile maker's 30,000 bookmarks and, at the end of the menu, the start page.
    const std::string bookmarks = profileDir() + "/bookmarks.plist";
    Value tree = bench::storedBookmarkTree(30000);
    Value& menu = tree.mutableDictionary()["Children"].mutableArray()[0];
    menu.mutableDictionary()["Children"].push(Value::dictionary({{"Title", Value("Start")}, {"URL", Value(start)}}));
    ASSERT_TRUE(ProfilePersistence::writePropertyList(tree, bookmarks, false,
                                                      BookmarkManager::validateBookmarksPropertyList));
    // Its desktop-search folder counts as current, as after an earlier run: the
    // program does not write 30,000 cache files meanwhile.
    const std::string stamp = homeDir() + "/.cache/Orvane/Metadata/Orvane/.LastSyncTimestamp";
    writeFile(stamp, "");
    struct stat written {};
    ASSERT_EQ(::stat(bookmarks.c_str(), &written), 0);
    const struct timespec times[2] = {written.st_mtim, written.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, stamp.c_str(), times, 0), 0);
    ASSERT_EQ(storedVisitCount(start), 0);

    SessionBus bus;
    // The second start restores the first one's tab beside the page given at start.
    const std::vector<std::pair<std::string, std::string>> env{{"ORVANE_TEST_ALERT_ANSWERS", "QuitConfirmation=1000"}};

    // The page given at start, then a quit at once: the visit is saved by the quit.
    {
        OrvaneProcess orvane(bus, {start}, env);
        ASSERT_TRUE(orvane.waitForLine("url_load 1 " + start, 60));
        const bool beforeTheTree = !orvane.hasLine("bookmarks loaded");
        ASSERT_TRUE(bus.activate("quit"));
        EXPECT_EQ(orvane.waitForExit(), 0) << orvane.output();
        EXPECT_TRUE(orvane.hasLine("terminated normally=1")) << orvane.output();
        EXPECT_EQ(storedVisitCount(start), 1) << "the visit, made " << (beforeTheTree ? "before" : "after")
                                              << " the bookmarks were there, was not saved at quit";
    }

    // The next start: both tabs (the restored one and the page given at start)
    // show the page; both visits are saved by the timed save, without a quit.
    {
        OrvaneProcess orvane(bus, {start}, env);
        ASSERT_TRUE(RunLoop::runUntil([&] { return linesOf(orvane, "url_load 1 " + start) >= 2; }, 60))
            << orvane.output();
        EXPECT_TRUE(RunLoop::runUntil([&] { return storedVisitCount(start) == 3; },
                                      BookmarkManager::visitSaveDelay() + 60))
            << "visits saved while the program ran: " << storedVisitCount(start) - 1 << " of 2\n" << orvane.output();
        ASSERT_TRUE(bus.activate("quit"));
        EXPECT_EQ(orvane.waitForExit(), 0) << orvane.output();
    }
    EXPECT_EQ(storedVisitCount(start), 3);
}

} // namespace

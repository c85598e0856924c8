// The real program on a profile of 30,000 bookmarks (the benchmarks' profile
// maker's), with a page given at start: a quit while the bookmark file is still
// being read on its thread ends the process normally, never by a signal, run
// after run (no thread of the program still runs when its static objects go).

#include "app/OrvaneProcess.h"
#include "BenchProfile.h"
#include "support/LoopbackServer.h"
#include "support/TestEnvironment.h"

#include <algorithm>

using namespace orvane;
using namespace orvane::test;

namespace {

// The position of the first output line "orvane-test: <line>", or -1.
std::ptrdiff_t positionOf(const OrvaneProcess& orvane, const std::string& line)
{
    auto it = std::find(orvane.lines.begin(), orvane.lines.end(), "orvane-test: " + line);
    return it == orvane.lines.end() ? -1 : it - orvane.lines.begin();
}

TEST(OrvaneQuitWhileLoading, AQuitWhileTheBookmarksLoadEndsTheProcessNormally)
{
    ASSERT_TRUE(FileUtil::fileExists(programPath())) << "build the orvane target first: " << programPath();
    LoopbackServer server;
    // The page given at start is still loading at the quit.
    HttpResponse held{200, {}, "<title>Start</title><body>Start page</body>"};
    held.delaySeconds = 120;
    server.handle("/start", held);
    const std::string start = server.url("/start");
    ASSERT_TRUE(bench::writeBookmarks(profileDir(), 30000));
    SessionBus bus;

    constexpr int kRuns = 20;
    int quitWhileLoading = 0;
    for (int run = 1; run <= kRuns && !HasFailure(); ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        // Each run starts alike: one window with the page, no restored tabs.
        OrvaneProcess orvane(bus, {"-orvane.remember_window_state", "NO", start});
        ASSERT_TRUE(orvane.waitForLine("initialized", 60));
        ASSERT_TRUE(bus.activate("quit"));
        const int status = orvane.waitForExit(60);
        EXPECT_NE(status, -2) << "ended by a signal\n" << orvane.output();
        EXPECT_EQ(status, 0) << orvane.output();
        const std::ptrdiff_t terminated = positionOf(orvane, "terminated normally=1");
        EXPECT_GE(terminated, 0) << orvane.output();
        const std::ptrdiff_t loaded = positionOf(orvane, "bookmarks loaded");
        if (terminated >= 0 && (loaded < 0 || loaded > terminated))
            ++quitWhileLoading;
    }
    // Every quit came while the bookmark file was still being read.
    EXPECT_EQ(quitWhileLoading, kRuns);
}

} // namespace

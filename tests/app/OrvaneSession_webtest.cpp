// How the real program ends, under Xvfb with a fresh profile: its last window
// closed by the window manager, a quit while an alert is open. Each end keeps the
// session and records a normal end, so that the next start restores the tabs
// without the crash question.

#include "app/OrvaneProcess.h"
#include "support/LoopbackServer.h"
#include "support/X11Windows.h"

using namespace orvane;
using namespace orvane::test;

namespace {

const std::vector<std::string> kRemember{"-orvane.remember_window_state", "YES"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// A prepared answer to the crash question, so that a wrong one shows in the
// output instead of waiting for a click.
const std::vector<std::pair<std::string, std::string>> kAnswerCrashQuestion{
    {"ORVANE_TEST_ALERT_ANSWERS", "RestoreAfterCrashTitle=1000"}};

TEST(OrvaneSession, ClosingTheLastWindowKeepsItsTabsForTheNextStart)
{
    ASSERT_TRUE(FileUtil::fileExists(programPath()));
    test::LoopbackServer server;
    server.handle("/first", {200, {}, "<title>First</title>"});
    server.handle("/second", {200, {}, "<title>Second</title>"});
    const std::string first = server.url("/first"), second = server.url("/second");
    SessionBus bus;
    ASSERT_FALSE(bus.address.empty());
    // Two tabs would bring the close warning, which is not what this is about.
    const auto args = with(kRemember, {"-orvane.warn_when_closing", "NO"});
    {
        OrvaneProcess orvane(bus, with(args, {first}));
        ASSERT_TRUE(orvane.waitForLine("url_load 1 " + first));
        ASSERT_TRUE(bus.activate("open-url", g_variant_new_string(second.c_str())));
        ASSERT_TRUE(orvane.waitForLine("url_load 1 " + second));
        ASSERT_TRUE(RunLoop::runUntil([&] { return shownWindowsOfProcess(orvane.pid()) == 1; }, 10))
            << "one window with two tabs";

        // The window manager's close button.
        EXPECT_EQ(closeWindowsOfProcess(orvane.pid()), 1u);
        EXPECT_EQ(orvane.waitForExit(), 0) << orvane.output();
        EXPECT_TRUE(orvane.hasLine("terminated normally=1")) << orvane.output();
    }
    EXPECT_EQ(sessionTabs(), (std::vector<std::string>{first, second}));

    OrvaneProcess orvane(bus, args, kAnswerCrashQuestion);
    ASSERT_TRUE(orvane.waitForLine("session restored"));
    EXPECT_TRUE(orvane.waitForLine("url_load 1 " + first));
    EXPECT_TRUE(orvane.waitForLine("url_load 1 " + second));
    EXPECT_FALSE(orvane.hasLine("alert RestoreAfterCrashTitle answered 1000"));
    ASSERT_TRUE(bus.activate("quit"));
    EXPECT_EQ(orvane.waitForExit(), 0);
}

// A quit while an alert waits for its answer: the alert goes, the profile is saved, the process ends.
TEST(OrvaneSession, QuittingWhileAProfileAlertIsOpenEndsTheProcess)
{
    ASSERT_TRUE(FileUtil::fileExists(programPath()));
    SessionBus bus;
    ASSERT_FALSE(bus.address.empty());
    {
        // A damaged bookmark file with a good backup: the program tells the user
        // once start-up has finished, and the alert stays until answered.
        test::writeFile(profileDir() + "/bookmarks.plist", "not a property list");
        test::writeFile(profileDir() + "/bookmarks.plist.bak",
                        test::readFile(std::string(ORVANE_SOURCE_DIR) + "/resources/bookmarks/bookmarks.plist"));
        OrvaneProcess orvane(bus, {}, kAnswerCrashQuestion);
        ASSERT_TRUE(orvane.waitForLine("alert ProfileRecoveredTitle"));
        ASSERT_TRUE(bus.activate("quit"));
        EXPECT_EQ(orvane.waitForExit(), 0) << orvane.output();
        EXPECT_TRUE(orvane.hasLine("terminated normally=1")) << orvane.output();
    }
}

} // namespace

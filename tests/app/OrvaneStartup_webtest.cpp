// Start-up of the real program as other starts meet it: a plain start and a
// start with an address arriving while the running program asks whether to
// restore the session after a crash wait for the answer, the add-on warning
// comes again after a run that ended while it showed, and an empty argument on
// the command line opens nothing.

#include "app/OrvaneProcess.h"
#include "support/LoopbackServer.h"
#include "support/PrivateDisplay.h"
#include "support/TestEnvironment.h"

#include <csignal>

using namespace orvane;
using namespace orvane::test;

namespace {

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

std::size_t countLines(const OrvaneProcess& orvane, const std::string& line)
{
    return std::size_t(std::count(orvane.lines.begin(), orvane.lines.end(), "orvane-test: " + line));
}

TEST(OrvaneStartup, SecondStartsDuringTheCrashQuestionWaitForItsAnswer)
{
    ASSERT_TRUE(FileUtil::fileExists(programPath()));
    LoopbackServer server;
    for (const char* page : {"/restored", "/first", "/second"})
        server.handle(page, {200, {}, std::string("<title>") + (page + 1) + "</title>"});
    const std::string restored = server.url("/restored"), first = server.url("/first"), second = server.url("/second");
    SessionBus bus;
    ASSERT_FALSE(bus.address.empty());
    const std::vector<std::string> remember{"-orvane.remember_window_state", "YES"};

    // A session of one tab, and a run that ends by a kill.
    {
        OrvaneProcess orvane(bus, with(remember, {restored}));
        ASSERT_TRUE(orvane.waitForLine("url_load 1 " + restored));
        ASSERT_TRUE(bus.activate("quit"));
        EXPECT_EQ(orvane.waitForExit(), 0) << orvane.output();
    }
    {
        OrvaneProcess orvane(bus, remember);
        ASSERT_TRUE(orvane.waitForLine("session restored"));
        ASSERT_TRUE(orvane.waitForLine("url_load 1 " + restored));
        orvane.kill();
    }
    ASSERT_EQ(cleanEndFlag(), false);
    // An add-on known to cause trouble, and its once-per-version warning due.
    ASSERT_TRUE(FileUtil::createDirectories(profileDir() + "/PreferencePanes/ZunoTools.prefPane"));

    PrivateDisplay display;
    ASSERT_TRUE(display.ok()) << "Xvfb and openbox must be installed (scripts/lib/packages)";
    OrvaneProcess orvane(bus, with(remember, {"-orvane.last_addon_check_version", "none", first}),
                         {{"DISPLAY", display.name()},
                          {"ORVANE_TEST_ALERT_ANSWERS",
                           "ProblematicAddOnWarningTitle=1000,DefaultBrowserTitle=1001,QuitConfirmation=1000"}});
    ASSERT_TRUE(orvane.waitForLine("alert RestoreAfterCrashTitle"));

    // While the question shows, a plain start and a start with another address
    // hand over to the running program, which takes them and does nothing yet.
    OrvaneProcess plain(bus, {});
    EXPECT_EQ(plain.waitForExit(), 0);
    ASSERT_TRUE(orvane.waitForLine("request activate"));
    OrvaneProcess withAddress(bus, {second});
    EXPECT_EQ(withAddress.waitForExit(), 0);
    ASSERT_TRUE(orvane.waitForLine("request open " + second));
    for (const char* line : {"browser window opened", "alert ProblematicAddOnWarningTitle answered 1000",
                             "default browser check scheduled", "launched", "session restored"})
        EXPECT_FALSE(orvane.hasLine(line)) << "while the question shows: " << line << "\n" << orvane.output();
    EXPECT_FALSE(orvane.hasText("url_load")) << orvane.output();

    // Return restores; then the first address, the launch steps and the waiting
    // requests follow, in that order.
    ASSERT_TRUE(display.activateWindowOfProcess(orvane.pid(), ""));
    ASSERT_EQ(display.xdotool({"key", "Return"}), 0);
    ASSERT_TRUE(orvane.waitForLine("session restored"));
    ASSERT_TRUE(orvane.waitForLine("url_load 1 " + first));
    ASSERT_TRUE(orvane.waitForLine("url_load 1 " + second));
    ASSERT_TRUE(orvane.waitForLine("launched"));
    EXPECT_TRUE(orvane.hasLine("alert ProblematicAddOnWarningTitle answered 1000"));
    EXPECT_TRUE(orvane.hasLine("default browser check scheduled"));
    EXPECT_EQ(countLines(orvane, "browser window opened"), 1u) << "the restored window takes both addresses\n"
                                                                << orvane.output();
    ASSERT_TRUE(bus.activate("quit"));
    EXPECT_EQ(orvane.waitForExit(), 0) << orvane.output();
    EXPECT_EQ(sessionTabs(), (std::vector<std::string>{restored, first, second}));
}

// A run that ends while the add-on warning shows, killed or quit by a
// termination signal, leaves the warning due: the next start shows it again.
// Seen through once, it does not come back.
TEST(OrvaneStartup, TheAddOnWarningComesAgainAfterARunThatEndedWhileItShowed)
{
    ASSERT_TRUE(FileUtil::fileExists(programPath()));
    SessionBus bus;
    ASSERT_FALSE(bus.address.empty());
    ASSERT_TRUE(FileUtil::createDirectories(profileDir() + "/PreferencePanes/ZunoTools.prefPane"));
    for (int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal == SIGKILL ? "killed" : "terminated");
        OrvaneProcess orvane(bus, {});
        ASSERT_TRUE(orvane.waitForLine("alert ProblematicAddOnWarningTitle"));
        orvane.sendSignal(signal);
        EXPECT_NE(orvane.waitForExit(), -1);
    }
    const std::vector<std::pair<std::string, std::string>> answer{
        {"ORVANE_TEST_ALERT_ANSWERS", "ProblematicAddOnWarningTitle=1000"}};
    for (bool warns : {true, false}) {
        SCOPED_TRACE(warns ? "after the ended runs" : "once seen through");
        OrvaneProcess orvane(bus, {}, answer);
        ASSERT_TRUE(orvane.waitForLine("launched"));
        EXPECT_EQ(orvane.hasLine("alert ProblematicAddOnWarningTitle answered 1000"), warns) << orvane.output();
        ASSERT_TRUE(bus.activate("quit"));
        EXPECT_EQ(orvane.waitForExit(), 0) << orvane.output();
    }
}

TEST(OrvaneStartup, AnEmptyArgumentOpensNothing)
{
    ASSERT_TRUE(FileUtil::fileExists(programPath()));
    LoopbackServer server;
    server.handle("/home", {200, {}, "<title>Home</title>"});
    const std::string home = server.url("/home");
    SessionBus bus;
    ASSERT_FALSE(bus.address.empty());

    // The first start: the home page, no file address of the current folder.
    OrvaneProcess orvane(bus, {"-orvane.remember_window_state", "YES", "-browser.startup.homepage", home, ""});
    ASSERT_TRUE(orvane.waitForLine("url_load 1 " + home));
    ASSERT_TRUE(orvane.waitForLine("launched"));
    // Another start with an empty argument is a plain start.
    OrvaneProcess again(bus, {""});
    EXPECT_EQ(again.waitForExit(), 0);
    EXPECT_TRUE(RunLoop::runUntil([&] { return countLines(orvane, "request activate") == 2; }, 30)) << orvane.output();
    EXPECT_FALSE(orvane.hasText("request open")) << orvane.output();
    EXPECT_EQ(countLines(orvane, "browser window opened"), 1u);
    ASSERT_TRUE(bus.activate("quit"));
    EXPECT_EQ(orvane.waitForExit(), 0) << orvane.output();
    EXPECT_EQ(sessionTabs(), std::vector<std::string>{home});
}

} // namespace

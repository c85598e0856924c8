// Window and tab scripting against the running program: `gdbus call` on its
// private session bus lists the windows front to back, their tabs and current
// tabs, selects a tab, reads and sets a tab's address (the page loads), closes
// a tab and the last tab of a window, and is refused a tab of another window
// as current tab, which changes nothing. The real windows' titles show the
// current tabs. A caller running as another user is refused.

#include "app/GdbusCall.h"
#include "app/OrvaneProcess.h"
#include "support/LoopbackServer.h"
#include "support/X11Windows.h"

#include <unistd.h>

using namespace orvane;
using namespace orvane::test;

namespace {

const std::string kApp = "/org/orvane/Orvane";
const std::string kWindows = kApp + "/Windows";
const std::string W = "org.orvane.Orvane.BrowserWindow.";
const std::string T = "org.orvane.Orvane.BrowserTab.";
const std::string kError = "org.orvane.Orvane.Windows.Error.";

std::string quoted(const std::string& s) { return "('" + s + "',)"; }
std::string pathReply(const std::string& path) { return "(objectpath '" + path + "',)"; }

TEST(WindowScripting, ListSelectLoadAndCloseTabsOfRealWindowsWithGdbus)
{
    ASSERT_TRUE(FileUtil::fileExists(programPath()));
    LoopbackServer server;
    for (const char* page : {"One", "Two", "Three", "Four", "Home"})
        server.handle(std::string("/") + page, {200, {}, std::string("<title>") + page + "</title><body>" + page + "</body>"});
    const std::string one = server.url("/One"), two = server.url("/Two"), three = server.url("/Three"),
                      four = server.url("/Four"), home = server.url("/Home");
    SessionBus bus;
    OrvaneProcess orvane(bus, {"-orvane.warn_when_closing", "NO", "-browser.startup.homepage", home, one},
                         {{"ORVANE_TEST_ALERT_ANSWERS", "QuitConfirmation=1000"}});
    ASSERT_TRUE(orvane.waitForLine("url_load 1 " + one));
    ASSERT_TRUE(bus.activate("open-url", g_variant_new_string(two.c_str())));
    ASSERT_TRUE(orvane.waitForLine("url_load 1 " + two));
    auto titles = [&] { return shownWindowTitlesOfProcess(orvane.pid()); };
    auto windows = [&] { return objectPaths(gdbus(bus, kWindows, "org.orvane.Orvane.BrowserWindows.List").out); };
    auto tabs = [&](const std::string& window) { return objectPaths(gdbus(bus, window, W + "Tabs").out); };
    auto current = [&](const std::string& window) { return gdbus(bus, window, W + "CurrentTab").out; };
    // A failed call answers its error, which then shows in the comparison.
    auto url = [&](const std::string& tab) {
        auto r = gdbus(bus, tab, T + "GetURL");
        return r.ok ? r.out : r.err;
    };

    // One window, its two tabs in order, the new one in front.
    ASSERT_EQ(windows().size(), 1u);
    const std::string first = windows()[0];
    auto firstTabs = tabs(first);
    ASSERT_EQ(firstTabs.size(), 2u);
    const std::string tabOne = firstTabs[0], tabTwo = firstTabs[1];
    EXPECT_EQ(url(tabOne), quoted(one));
    EXPECT_EQ(url(tabTwo), quoted(two));
    EXPECT_EQ(current(first), pathReply(tabTwo));
    EXPECT_EQ(gdbus(bus, tabTwo, T + "Specifier").out, "('tabs', uint32 1, objectpath '" + first + "')");
    ASSERT_TRUE(RunLoop::runUntil([&] { return titles() == std::vector<std::string>{"Two"}; }, 30))
        << ::testing::PrintToString(titles());

    // Selecting the other tab brings its page to the window.
    auto selected = gdbus(bus, first, W + "SetCurrentTab", {tabOne});
    EXPECT_TRUE(selected.ok) << selected.err;
    EXPECT_EQ(current(first), pathReply(tabOne));
    EXPECT_TRUE(RunLoop::runUntil([&] { return titles() == std::vector<std::string>{"One"}; }, 30))
        << ::testing::PrintToString(titles());

    // A second window comes in front of the first.
    ASSERT_TRUE(bus.activate("new-window"));
    ASSERT_TRUE(orvane.waitForLine("url_load 1 " + home));
    ASSERT_TRUE(RunLoop::runUntil([&] { return windows().size() == 2; }, 30));
    const std::string second = windows()[0];
    EXPECT_EQ(windows()[1], first);
    EXPECT_EQ(gdbus(bus, second, W + "Specifier").out, "('allBrowserWindows', uint32 0, objectpath '" + kApp + "')");
    EXPECT_EQ(gdbus(bus, first, W + "Specifier").out, "('allBrowserWindows', uint32 1, objectpath '" + kApp + "')");
    ASSERT_EQ(tabs(second).size(), 1u);
    const std::string homeTab = tabs(second)[0];
    EXPECT_EQ(current(second), pathReply(homeTab));
    ASSERT_TRUE(RunLoop::runUntil([&] { return titles() == std::vector<std::string>{"Home", "One"}; }, 30))
        << ::testing::PrintToString(titles());

    // A tab of the other window is refused, either way round, and nothing changes.
    const std::pair<std::string, std::string> foreign[] = {{second, tabTwo}, {first, homeTab}};
    for (const auto& [window, tab] : foreign) {
        auto refused = gdbus(bus, window, W + "SetCurrentTab", {tab});
        EXPECT_FALSE(refused.ok) << window << " " << tab;
        EXPECT_NE(refused.err.find(kError + "WrongType"), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("The tab to select must be in the same window."), std::string::npos) << refused.err;
    }
    EXPECT_EQ(current(first), pathReply(tabOne));
    EXPECT_EQ(current(second), pathReply(homeTab));
    EXPECT_EQ(tabs(first), firstTabs);
    EXPECT_EQ(tabs(second), std::vector<std::string>{homeTab});
    EXPECT_EQ(windows(), (std::vector<std::string>{second, first}));
    EXPECT_EQ(titles(), (std::vector<std::string>{"Home", "One"}));

    // A new address for a tab in the background, and for the current tab: the pages load.
    EXPECT_TRUE(gdbus(bus, tabTwo, T + "SetURL", {three}).ok);
    ASSERT_TRUE(orvane.waitForLine("url_load 1 " + three));
    EXPECT_EQ(url(tabTwo), quoted(three));
    EXPECT_TRUE(gdbus(bus, tabOne, T + "SetURL", {four}).ok);
    ASSERT_TRUE(orvane.waitForLine("url_load 1 " + four));
    EXPECT_EQ(url(tabOne), quoted(four));
    EXPECT_TRUE(RunLoop::runUntil([&] { return titles() == std::vector<std::string>{"Four", "Home"}; }, 30))
        << ::testing::PrintToString(titles());
    // A script address is refused; the tab keeps its page.
    auto script = gdbus(bus, tabOne, T + "SetURL", {"javascript:document.title='Script'"});
    EXPECT_FALSE(script.ok);
    EXPECT_NE(script.err.find(kError + "WrongType"), std::string::npos) << script.err;
    EXPECT_NE(script.err.find("Can't set URL of tab to a 'javascript:' URI."), std::string::npos) << script.err;
    EXPECT_EQ(url(tabOne), quoted(four));

    // Closing the current tab leaves the other one in front; its path names nothing then.
    EXPECT_TRUE(gdbus(bus, tabOne, T + "Close").ok);
    ASSERT_TRUE(RunLoop::runUntil([&] { return tabs(first) == std::vector<std::string>{tabTwo}; }, 30));
    EXPECT_EQ(current(first), pathReply(tabTwo));
    EXPECT_TRUE(RunLoop::runUntil([&] { return titles() == std::vector<std::string>{"Home", "Three"}; }, 30))
        << ::testing::PrintToString(titles());
    auto gone = gdbus(bus, tabOne, T + "GetURL");
    EXPECT_FALSE(gone.ok);
    EXPECT_NE(gone.err.find(kError + "NoSuchObject"), std::string::npos) << gone.err;
    // Closing a window's last tab closes the window.
    EXPECT_TRUE(gdbus(bus, homeTab, T + "Close").ok);
    ASSERT_TRUE(RunLoop::runUntil([&] { return windows() == std::vector<std::string>{first}; }, 30));
    EXPECT_TRUE(RunLoop::runUntil([&] { return titles() == std::vector<std::string>{"Three"}; }, 30))
        << ::testing::PrintToString(titles());
    auto closed = gdbus(bus, second, W + "Tabs");
    EXPECT_FALSE(closed.ok);
    EXPECT_NE(closed.err.find(kError + "NoSuchObject"), std::string::npos) << closed.err;

    ASSERT_TRUE(bus.activate("quit"));
    EXPECT_EQ(orvane.waitForExit(), 0) << orvane.output();
}

TEST(WindowScripting, CallersOfAnotherUserAreRefused)
{
    if (getuid() != 0)
        GTEST_SKIP() << "running a caller as another user needs root";
    ASSERT_TRUE(FileUtil::fileExists(programPath()));
    // A bus that lets every user connect, so that the program's own check is what refuses.
    gchar* made = g_dir_make_tmp("orvane-bus-XXXXXX", nullptr);
    ASSERT_TRUE(made);
    const std::string dir = made;
    g_free(made);
    const std::string config = dir + "/bus.conf";
    ASSERT_TRUE(g_file_set_contents(config.c_str(), R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow receive_sender="*"/>
    <allow own="*"/>
  </policy>
</busconfig>
)", -1, nullptr));
    LoopbackServer server;
    server.handle("/One", {200, {}, "<title>One</title>"});
    SessionBus bus(config);
    ASSERT_FALSE(bus.address.empty());
    OrvaneProcess orvane(bus, {server.url("/One")}, {{"ORVANE_TEST_ALERT_ANSWERS", "QuitConfirmation=1000"}});
    ASSERT_TRUE(orvane.waitForLine("url_load 1 " + server.url("/One")));
    const std::string list = "org.orvane.Orvane.BrowserWindows.List";
    auto own = gdbus(bus, kWindows, list);
    ASSERT_TRUE(own.ok) << own.err;
    const std::string window = objectPaths(own.out).at(0);
    const std::string tab = objectPaths(gdbus(bus, window, W + "Tabs").out).at(0);

    const std::vector<std::string> nobody{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    const std::pair<std::string, std::string> calls[] = {
        {kWindows, list}, {window, W + "Tabs"}, {tab, T + "GetURL"}, {tab, T + "Close"}};
    for (const auto& [path, method] : calls) {
        auto refused = gdbus(bus, path, method, {}, nobody);
        EXPECT_FALSE(refused.ok) << method;
        EXPECT_NE(refused.err.find("org.freedesktop.DBus.Error.AccessDenied"), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("Windows are served to their own user only."), std::string::npos) << refused.err;
    }
    // The tab is still there.
    EXPECT_EQ(gdbus(bus, window, W + "Tabs").out, "([objectpath '" + tab + "'],)");

    ASSERT_TRUE(bus.activate("quit"));
    EXPECT_EQ(orvane.waitForExit(), 0) << orvane.output();
    FileUtil::removeTree(dir);
}

} // namespace

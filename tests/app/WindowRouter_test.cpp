/*
 * Checks how addresses, bookmarks, files and service text are turned into window operations. The
 * fake window system names its windows w1, w2 and so on in order of creation and writes what the
 * router does to them into one list, which the tests compare. Outcomes turn on the state of the
 * front window and its tab, on the preferences, and on the behaviour or target window the caller
 * passes in. Decisions that need no window, such as the window class and the bookmark plan, are
 * checked through static functions with tables.
 */
#include "app/WindowRouter.h"

#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "app/AppTestWindows.h"
#include "support/TestEnvironment.h"

#include <glib.h>
#include <gtest/gtest.h>

using namespace orvane;
using orvane::test::FakeWindow;
using orvane::test::FakeWindowSystem;
using Calls = std::vector<std::string>;

namespace {

// The preference manager is a shared instance, so it is reset before and after a test; a value
// left by one test would otherwise change how the next one opens addresses.
struct WindowRouterTest : testing::Test {
    void SetUp() override { PreferenceManager::resetSharedInstanceForTesting(); }
    void TearDown() override { PreferenceManager::resetSharedInstanceForTesting(); }
    PreferenceManager& prefs() { return PreferenceManager::sharedInstance(); }

    FakeWindowSystem sys;
    bool removing = false;
    WindowRouter router{[this] { return removing; }};
};

TEST(WindowClasses, TabsAndWindows)
{
    struct Case {
        std::size_t windows, tabs;
        int cls;
    };
    // One window is class 1 up to one tab and class 3 above that. With several windows the tab
    // count is compared with the window count: 5 windows and 5 tabs give 2, while 2 windows and 3
    // tabs give 4.
    const Case cases[] = {{0, 0, 0}, {1, 0, 1}, {1, 1, 1}, {1, 2, 3}, {1, 7, 3},
                          {2, 2, 2}, {5, 5, 2}, {2, 3, 4}, {3, 9, 4}};
    for (const Case& c : cases)
        EXPECT_EQ(WindowRouter::tabsAndWindows(c.windows, c.tabs), c.cls) << c.windows << " windows, " << c.tabs << " tabs";
}

TEST_F(WindowRouterTest, BrowserWindowsAreShownFullBrowserWindowsOfTheExactClass)
{
    FakeWindow& a = sys.add({"http://a/", "http://b/"});
    FakeWindow& popup = sys.add();
    popup.fullChrome = false;
    FakeWindow& sub = sys.add();
    sub.exact = false;
    FakeWindow& hiddenWindow = sys.add();
    hiddenWindow.visible = false;
    // A miniaturized window counts although it is not visible. With the two tabs of a and the one
    // here, that makes 2 windows and 3 tabs, class 4.
    FakeWindow& mini = sys.add({"http://c/"});
    mini.visible = false;
    mini.miniaturized = true;

    EXPECT_EQ(router.browserWindows(), (std::vector<AppBrowserWindow*>{&a, &mini}));
    EXPECT_EQ(router.totalTabCount(), 3u);
    EXPECT_EQ(router.tabsAndWindows(), 4);
    EXPECT_EQ(router.allBrowserWindows().size(), 5u) << "scripting sees every browser window";

    sys.hidden = true; // a hidden application counts its hidden windows too
    EXPECT_EQ(router.browserWindows().size(), 3u);

    sys.main = &sub;
    EXPECT_EQ(router.mainWindowBrowserController(), nullptr) << "a subclass's window is not a browser window";
}

TEST_F(WindowRouterTest, ShowURLReusesATabThatShowsTheAddress)
{
    FakeWindow& front = sys.add({"http://front/"});
    FakeWindow& back = sys.add({"http://x/", "http://wanted/"});
    // The surrounding blanks and the newline are trimmed before comparing. The match is the second
    // tab of a window that is not in front, so that tab is selected by index 1, its window raised
    // and the page reloaded.
    router.showURL("  http://wanted/\n");
    EXPECT_EQ(sys.calls, (Calls{"w2 select 1", "w2 front", "w2 reload"}));
    (void)front;
    (void)back;
}

TEST_F(WindowRouterTest, ShowURLFollowsTheFrontTabAndThePreference)
{
    struct Case {
        const char* name;
        std::vector<std::string> frontTabs;
        bool busy;
        int pref;
        Calls expected;
    };
    // The preference values tried are 1 for the current tab, 2 for a new window and 3 for a new
    // tab; a value outside these, here 9, acts like 3.
    const Case cases[] = {
        // An empty idle tab takes the address whatever the preference says.
        {"empty tab, new window pref", {"about:blank"}, false, 2, {"w1 loadURL http://new/ focus", "w1 front"}},
        // An empty tab that is busy loading does not.
        {"busy empty tab, new tab pref", {"about:blank"}, true, 3, {"w1 newTab http://new/", "w1 front"}},
        {"used tab, reuse pref", {"http://old/"}, false, 1, {"w1 loadURL http://new/ focus", "w1 front"}},
        {"used tab, new window pref", {"http://old/"}, false, 2,
         {"w2 created", "w1 openNewWindow http://new/", "w2 front"}},
        {"used tab, unknown pref", {"http://old/"}, false, 9, {"w1 newTab http://new/", "w1 front"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window system for each case starts the numbering at w1 again. It is built after
        // the fixture's own one and receives the calls while it exists, although r is not told
        // about it.
        FakeWindowSystem local;
        WindowRouter r;
        FakeWindow& w = local.add(c.frontTabs);
        w.busy = c.busy;
        prefs().setPref(kParunPrefExternalLoadBehavior, std::int32_t(c.pref));
        r.showURL("http://new/");
        EXPECT_EQ(local.calls, c.expected);
    }
}

TEST_F(WindowRouterTest, ShowURLOpensAWindowWhenOnlyAPopupIsOpenAndDropsUnsafeAddresses)
{
    FakeWindow& popup = sys.add({"http://popup/"});
    popup.fullChrome = false;
    router.showURL("http://new/");
    EXPECT_EQ(sys.calls, (Calls{"w2 created", "w2 loadURL http://new/ focus", "w2 show"}));

    sys.calls.clear();
    for (const char* unsafe : {"javascript:alert(1)", "data:text/html,<b>x</b>", "", "   ", "http://a/\x01"})
        router.showURL(unsafe);
    EXPECT_TRUE(sys.calls.empty());
}

TEST_F(WindowRouterTest, NoWindowOpensWhileWebsiteDataIsRemoved)
{
    removing = true;
    EXPECT_EQ(router.openBrowserWindowWithURL(std::string("http://a/"), std::nullopt, nullptr, false), nullptr);
    EXPECT_EQ(router.openBrowserWindowWithURLs({"http://a/"}, nullptr, false), nullptr);
    router.newWindow();
    EXPECT_TRUE(sys.calls.empty());
}

TEST_F(WindowRouterTest, NewWindowsLoadTheirAddressOrStayBlank)
{
    FakeWindow& front = sys.add({"http://front/"});
    // Passing front puts the new window behind it instead of showing it, and the last argument
    // permits popups. For about:blank the window gets disableLoadPage in place of a load.
    router.openBrowserWindowWithURL(std::string("http://a/"), std::string("http://ref/"), &front, true);
    router.openBrowserWindowWithURL(std::string("about:blank"), std::nullopt, nullptr, false);
    router.openBrowserWindowWithURLs({"http://x/", "http://y/"}, nullptr, false);
    EXPECT_EQ(sys.calls, (Calls{"w2 created", "w2 loadURL http://a/ focus popups", "w2 orderBehind w1",
                                "w3 created", "w3 disableLoadPage", "w3 show", "w4 created", "w4 show",
                                "w4 openURLArray 1 http://x/ http://y/"}));
}

// Behaviour 1 opens a tab if middleClickTab is set and a new window otherwise; 2 stays with the
// current tab and asks for no window even when there is none; 3 asks for a new window; 4 asks for
// a tab; 0 and an unknown value such as 7 use the current tab. For 0, 1 and 4, having no window
// turns newWindow on.
TEST_F(WindowRouterTest, BookmarkOpenPlanFollowsTheBehaviourTable)
{
    struct Case {
        int behavior;
        bool middleClickTab, toggle, haveWindow;
        bool newWindow, behind, current, background;
    };
    // loadInBackground is on throughout: the toggle turns it off.
    const Case cases[] = {
        {1, true, false, true, false, false, false, true},
        {1, true, true, true, false, false, false, false},
        {1, true, false, false, true, false, false, true},
        {1, false, false, true, true, false, true, false},
        {1, false, true, true, true, true, true, false},
        {2, false, false, true, false, false, true, false},
        {2, false, false, false, false, false, true, false},
        {3, false, false, true, true, false, true, false},
        {3, false, true, true, true, true, true, false},
        {4, false, false, true, false, false, false, true},
        {4, false, false, false, true, false, false, true},
        {0, false, false, true, false, false, true, false},
        {0, false, false, false, true, false, true, false},
        {7, false, false, true, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "behaviour " << c.behavior << " middle " << c.middleClickTab << " toggle "
                                        << c.toggle << " window " << c.haveWindow);
        // For tabs the toggle inverts loadInBackground, passed as true here: behaviour 1 with
        // middleClickTab gives background true without the toggle and false with it. In the rows
        // that open a new window, the plan goes behind the given window just when the toggle is
        // set.
        auto p = WindowRouter::planBookmarkOpen(c.behavior, c.middleClickTab, true, c.toggle, c.haveWindow);
        EXPECT_EQ(p.newWindow, c.newWindow);
        EXPECT_EQ(p.behindGivenWindow, c.behind);
        EXPECT_EQ(p.currentTab, c.current);
        EXPECT_EQ(p.background, c.background);
    }
}

TEST_F(WindowRouterTest, BookmarksAndFoldersOpenByBehaviour)
{
    FakeWindow& w = sys.add({"http://current/"});
    prefs().setPref(kParunPrefOpenTabsInBackground, false);
    prefs().setPref(kParunPrefOpenTabsForMiddleClick, true);

    // The last field marks a folder as a tab group: group replaces the window's tabs, while the
    // plain folder opens its addresses through openURLArray.
    BookmarkOpenItem bookmark{BookmarkOpenItem::Kind::Bookmark, "http://bm/", {}, false};
    BookmarkOpenItem group{BookmarkOpenItem::Kind::Folder, "", {"http://1/", "http://2/", "http://3/"}, true};
    BookmarkOpenItem folder{BookmarkOpenItem::Kind::Folder, "", {"http://1/"}, false};
    BookmarkOpenItem other;

    // A null window falls back on the open one, w1. In the second call the background preference
    // is off and the toggle is on, so the tab opens in the background.
    router.loadBookmark(bookmark, nullptr, kOpenBehaviorCurrentTab, false);
    router.loadBookmark(bookmark, &w, kOpenBehaviorNewTab, true);
    router.loadBookmark(group, nullptr, kOpenBehaviorCurrentTab, false);
    router.loadBookmark(folder, &w, kOpenBehaviorCommandClick, false);
    router.loadBookmark(other, &w, kOpenBehaviorCurrentTab, false);
    EXPECT_EQ(sys.calls, (Calls{"w1 loadURL http://bm/ focus popups", "w1 newTab http://bm/ background popups",
                                "w1 replaceTabs closeExtra http://1/ http://2/ http://3/ popups",
                                "w1 openURLArray 0 http://1/ popups"}));

    sys.calls.clear();
    router.loadBookmark(folder, &w, kOpenBehaviorNewWindow, true);
    EXPECT_EQ(sys.calls, (Calls{"w2 created", "w2 orderBehind w1", "w2 openURLArray 1 http://1/ popups"}));

    // Without any window: behaviour 2 opens nothing, 0 opens a window.
    FakeWindowSystem empty;
    WindowRouter r;
    r.loadBookmark(bookmark, nullptr, kOpenBehaviorCurrentTabOnly, false);
    EXPECT_TRUE(empty.calls.empty());
    r.loadBookmark(bookmark, nullptr, kOpenBehaviorCurrentTab, false);
    EXPECT_EQ(empty.calls, (Calls{"w1 created", "w1 loadURL http://bm/ focus popups", "w1 show"}));
}

TEST_F(WindowRouterTest, StartAddressIsUsedOnceByTheFirstNewWindow)
{
    router.setStartURL(std::string("http://start/"));
    router.newWindow();
    router.newWindow();
    // Entry 0 is the creation of w1, so the load is entry 1. The second window no longer finds the
    // start address and ends with the focus in its address bar.
    EXPECT_EQ(sys.calls[1], "w1 loadURL http://start/ focus");
    EXPECT_EQ(sys.calls.back(), "w2 focusURLBar") << "the home page is blank by default";
    EXPECT_FALSE(router.startURL());
}

TEST_F(WindowRouterTest, ReopenPresentsTheFrontWindowDeminiaturizingOnlyWhenEveryWindowIsMiniaturized)
{
    router.reopen(false);
    EXPECT_TRUE(sys.calls.empty()) << "refused before start-up finished";
    router.reopen(true);
    EXPECT_EQ(sys.calls.front(), "w1 created");

    sys.calls.clear();
    // This is the window the previous call created. While b is not miniaturized, it is brought to
    // the front without deminiaturizing; once both are, the deminiaturize step comes first.
    FakeWindow& a = *sys.order[0];
    FakeWindow& b = sys.add();
    a.miniaturized = true;
    router.reopen(true);
    EXPECT_EQ(sys.calls, (Calls{"w1 front"}));
    sys.calls.clear();
    b.miniaturized = true;
    sys.modal = true;
    router.reopen(true);
    EXPECT_TRUE(sys.calls.empty()) << "nothing while a modal window is up";
    sys.modal = false;
    router.reopen(true);
    EXPECT_EQ(sys.calls, (Calls{"w1 deminiaturize", "w1 front"}));
}

TEST_F(WindowRouterTest, ServiceTextResolvesKeywordsOrOpensTheText)
{
    sys.add({"http://front/"});
    // Stands in for keyword lookup: several addresses, one address, or nothing when the text is no
    // keyword. Several open in a new window even though one is already open; a single one goes to
    // an existing window.
    auto resolve = [](const std::string& text) -> std::optional<std::vector<std::string>> {
        if (text == "news")
            return std::vector<std::string>{"http://1/", "http://2/", "http://3/"};
        if (text == "one")
            return std::vector<std::string>{"http://one/"};
        return std::nullopt;
    };
    EXPECT_FALSE(router.openServiceText(std::nullopt, resolve));
    EXPECT_TRUE(router.openServiceText(std::string("news"), resolve));
    EXPECT_EQ(sys.calls, (Calls{"w2 created", "w2 show", "w2 openURLArray 1 http://1/ http://2/ http://3/"}));
    sys.calls.clear();
    router.openServiceText(std::string("one"), resolve);
    // Text that is no keyword is itself taken as the address, with the inner blank and the newline
    // removed, so "exa mple" becomes "example". The tab of w2 is in use by now, hence a new tab.
    router.openServiceText(std::string("http://exa mple.org/\n"), resolve);
    // The new window's tab is still empty: the first address goes there.
    EXPECT_EQ(sys.calls, (Calls{"w2 loadURL http://one/ focus", "w2 front", "w2 newTab http://example.org/", "w2 front"}));
}

TEST(OpenURLCommand, AcceptsListedSchemesAndSafeAddressesOnly)
{
    struct Case {
        std::string text;
        std::optional<std::string> address;
    };
    const std::string home = g_get_home_dir();
    // Accepted text comes back unchanged, apart from a leading ~, which becomes the home
    // directory. The case of the scheme does not matter, text without a scheme passes, and a file
    // need not exist.
    const Case cases[] = {
        {"http://example.org/", "http://example.org/"},
        {"HTTPS://example.org/", "HTTPS://example.org/"},
        {"example.org/path", "example.org/path"},
        {"about:blank", "about:blank"},
        {"mailto:someone@example.org", std::nullopt},
        {"example.org:8080", std::nullopt}, // the part before ":" counts as the scheme
        {"javascript:alert(1)", std::nullopt},
        {"data:text/html,hi", std::nullopt}, // accepted by the list, refused as an outside address
        {"~/page.html", home + "/page.html"},
        {"file:///nonexistent/dir/page.html", "file:///nonexistent/dir/page.html"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowRouter::addressForOpenURLCommand(c.text), c.address) << c.text;
}

TEST_F(WindowRouterTest, OpenedLinkFilesShowTheirAddress)
{
    sys.add({"http://front/"});
    const std::string link = test::writeFile(test::makeTempDir() + "/Example.url",
                                             "[InternetShortcut]\r\nURL=http://linked.example/\r\n");
    EXPECT_TRUE(router.openFile(link));
    EXPECT_EQ(sys.calls, (Calls{"w1 newTab http://linked.example/", "w1 front"}));
    EXPECT_FALSE(router.openFile("relative\nname")) << "a path that makes no file address";
}

TEST_F(WindowRouterTest, OpenPanelOffersPagesAndLinkFilesAndOpensTheChosenFiles)
{
    // The extension after the last dot decides, whatever its case. So page.html.part fails on
    // "part", "html" has no extension, and ".html" is a name with nothing before the dot. A
    // directory passes without an extension.
    for (const char* name : {"page.html", "PAGE.HTM", "notes.txt", "pic.Jpeg", "drawing.svgz", "Site.webloc", "x.url"})
        EXPECT_TRUE(WindowRouter::isOpenableFileName(name, false)) << name;
    for (const char* name : {"archive.zip", "html", ".html", "script.sh", "page.html.part"})
        EXPECT_FALSE(WindowRouter::isOpenableFileName(name, false)) << name;
    EXPECT_TRUE(WindowRouter::isOpenableFileName("Folder", true));

    const std::string dir = test::makeTempDir("chosen");
    const std::string page = test::writeFile(dir + "/page.html", "<p>hi</p>");
    const std::string link = test::writeFile(dir + "/Example.url", "[InternetShortcut]\r\nURL=http://linked.example/\r\n");
    const std::string pageURL = "file://" + page, linkURL = "file://" + link;
    Calls recent;
    auto note = [&](const std::string& u) { recent.push_back(u); };

    FakeWindow& w = sys.add({"http://a/", "http://b/"});
    // The entry that is no file address is dropped, leaving two. The link file is loaded by the
    // address inside it but noted as recent under its own file address.
    router.openPanelDidEnd({pageURL, "http://not-a-file/", linkURL}, &w, note);
    EXPECT_EQ(sys.calls, (Calls{"w1 openURLArray 2 " + pageURL + " http://linked.example/ popups"}));
    EXPECT_EQ(recent, (Calls{pageURL, linkURL}));

    sys.calls.clear();
    router.openPanelDidEnd({pageURL}, nullptr, note);
    EXPECT_EQ(sys.calls, (Calls{"w2 created", "w2 show", "w2 openURLArray 1 " + pageURL + " popups"}));
    sys.calls.clear();
    router.openPanelDidEnd({"http://not-a-file/"}, &w, note);
    EXPECT_TRUE(sys.calls.empty());
}

} // namespace

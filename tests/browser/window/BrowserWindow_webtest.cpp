// Browser windows end to end: a real window with its tab list, address field and
// WebKit pages served over loopback HTTP.
#include "bookmarks/BookmarkManager.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "browser/window/ui/BrowserWindow.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "browser/addressfield/ui/AutoCompleteTextField.h"
#include "browser/tabstrip/ui/TabButtonView.h"
#include "browser/tabstrip/ui/BrowserTabBarView.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "support/Screenshot.h"
#include "support/LoopbackServer.h"
#include "support/RealPointer.h"
#include "support/RefusingPort.h"
#include "support/TestEnvironment.h"
#include "support/WebTestUtil.h"
#include "web/downloads/ProgressDlgController.h"
#include "web/view/ui/QVBrowserView.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

using namespace orvane;
using namespace orvane::test;

namespace {

struct BrowserWindows : ::testing::Test {
    LoopbackServer server;

    void SetUp() override
    {
        ensureGtk();
        std::string base = std::string(g_get_home_dir()) + "/web-session";
        QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
        server.handle("/one", HttpResponse{200, {}, "<title>One</title><body style='background:#cfe'>"
                                                    "<h1>Page one</h1><a id=l href='/two'>to two</a></body>"});
        server.handle("/two", HttpResponse{200, {}, "<title>Two</title><body><h1>Page two</h1></body>"});
        server.handle("/favicon.ico", HttpResponse{404, {}, ""});
    }

    void TearDown() override
    {
        for (auto* c : BrowserWindowController::allControllers())
            c->close();
        RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
        RunLoop::runFor(0.1);
        BookmarkManager::destroySharedManagerForTesting();
    }

    static BrowserWindowController* openWindow()
    {
        auto* c = BrowserWindowController::create();
        c->showWindow();
        return c;
    }

    static bool waitForLoad(BrowserWrapper* tab, const std::string& url, double seconds = 15)
    {
        // A load asked for is pending until it completes.
        return RunLoop::runUntil([&] { return tab && !tab->pendingURI() && tab->currentURI() == url && !tab->isBusy(); }, seconds);
    }

    // Types into the window's address field and confirms with Return.
    static void typeAddress(BrowserWindowController* c, const std::string& text)
    {
        GtkWidget* entry = c->locationField()->widget();
        gtk_widget_grab_focus(entry);
        gtk_editable_set_text(GTK_EDITABLE(entry), text.c_str());
    }
    static void pressReturn(BrowserWindowController* c) { g_signal_emit_by_name(c->locationField()->widget(), "activate"); }

    static void setBool(const char* key, bool v) { PreferenceManager::sharedInstance().setPref(key, v); }
};

} // namespace

TEST_F(BrowserWindows, TypedAddressLoadsInTheCurrentTab)
{
    auto* c = openWindow();
    ASSERT_EQ(c->tabBrowser().numberOfTabViewItems(), 1u);
    BrowserWrapper* front = c->browserWrapper();
    ASSERT_TRUE(front);
    // The first tab shows a blank page with the address field focused.
    EXPECT_TRUE(c->locationField()->hasFocus());

    std::string url = server.url("/one");
    typeAddress(c, "  " + url + "\t");
    EXPECT_TRUE(c->locationField()->userHasTyped());
    pressReturn(c);
    ASSERT_TRUE(waitForLoad(front, url)) << front->currentURI();
    ASSERT_TRUE(RunLoop::runUntil([&] { return front->pageTitle() == "One"; }, 10)) << front->pageTitle();

    EXPECT_EQ(c->tabBrowser().numberOfTabViewItems(), 1u);
    EXPECT_EQ(c->browserWrapper(), front);
    EXPECT_EQ(c->locationField()->text(), url);
    EXPECT_FALSE(c->locationField()->userHasTyped());
    EXPECT_STREQ(gtk_window_get_title(c->window()), "One");
    EXPECT_EQ(c->tabBrowser().selectedTabViewItem()->label(), "One");
    EXPECT_FALSE(c->isLoadingActive());
    EXPECT_FALSE(gtk_widget_get_visible(c->progressIndicator()));
    EXPECT_EQ(server.requestCount("/one"), 1u);
    // One tab: no strip.
    EXPECT_FALSE(c->tabStrip()->isVisible());

    // Empty text opens nothing.
    typeAddress(c, "   ");
    pressReturn(c);
    RunLoop::runFor(0.2);
    EXPECT_EQ(front->currentURI(), url);
}

TEST_F(BrowserWindows, CommandReturnOpensANewTabByTheBackgroundRule)
{
    setBool(kParunPrefOpenTabsForMiddleClick, true);
    setBool(kParunPrefOpenTabsInBackground, false);
    auto* c = openWindow();
    BrowserWrapper* first = c->browserWrapper();
    std::string one = server.url("/one"), two = server.url("/two");

    // Command-Return: a foreground tab; the field goes back to the front tab's address.
    typeAddress(c, one);
    ASSERT_TRUE(c->browserWindow()->performKeyEquivalent(GDK_KEY_Return, GDK_CONTROL_MASK));
    ASSERT_EQ(c->tabBrowser().numberOfTabViewItems(), 2u);
    BrowserWrapper* second = BrowserWindowController::wrapperOf(c->tabBrowser().tabViewItemAtIndex(1));
    EXPECT_EQ(c->browserWrapper(), second);
    ASSERT_TRUE(waitForLoad(second, one));
    EXPECT_TRUE(c->tabStrip()->isVisible());
    EXPECT_EQ(first->currentURI(), "about:blank");

    // Command-Shift-Return: in the background; the front tab stays.
    typeAddress(c, two);
    ASSERT_TRUE(c->browserWindow()->performKeyEquivalent(GDK_KEY_Return, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
    ASSERT_EQ(c->tabBrowser().numberOfTabViewItems(), 3u);
    BrowserWrapper* third = BrowserWindowController::wrapperOf(c->tabBrowser().tabViewItemAtIndex(2));
    EXPECT_EQ(c->browserWrapper(), second);
    ASSERT_TRUE(waitForLoad(third, two));
    EXPECT_EQ(c->locationField()->text(), one);
    // The background tab's title reached its tab but not the window.
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().tabViewItemAtIndex(2)->label() == "Two"; }, 10));
    EXPECT_STREQ(gtk_window_get_title(c->window()), "One");

    // With tabs in the background by default, Shift brings the tab to the front.
    setBool(kParunPrefOpenTabsInBackground, true);
    typeAddress(c, two);
    ASSERT_TRUE(c->browserWindow()->performKeyEquivalent(GDK_KEY_Return, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
    ASSERT_EQ(c->tabBrowser().numberOfTabViewItems(), 4u);
    EXPECT_EQ(c->tabBrowser().indexOfTabViewItem(c->tabBrowser().selectedTabViewItem()), 3u);

    // Return without Command is the field's own: it loads in the current tab.
    EXPECT_FALSE(c->browserWindow()->performKeyEquivalent(GDK_KEY_Return, GdkModifierType(0)));
}

TEST_F(BrowserWindows, CommandReturnOpensANewWindowWhenTabsAreOff)
{
    setBool(kParunPrefOpenTabsForMiddleClick, false);
    auto* c = openWindow();
    std::string one = server.url("/one");
    typeAddress(c, one);
    ASSERT_TRUE(c->browserWindow()->performKeyEquivalent(GDK_KEY_Return, GDK_CONTROL_MASK));
    auto all = BrowserWindowController::allControllers();
    ASSERT_EQ(all.size(), 2u);
    BrowserWindowController* other = all[0] == c ? all[1] : all[0];
    ASSERT_TRUE(other->browserWrapper());
    ASSERT_TRUE(waitForLoad(other->browserWrapper(), one));
    EXPECT_EQ(other->tabBrowser().numberOfTabViewItems(), 1u);
    EXPECT_EQ(c->tabBrowser().numberOfTabViewItems(), 1u);
    EXPECT_EQ(c->browserWrapper()->currentURI(), "about:blank");
}

TEST_F(BrowserWindows, MiddleClickOnALinkOpensANewTabAndRefusedSchemesOpenNothing)
{
    setBool(kParunPrefOpenTabsForMiddleClick, true);
    setBool(kParunPrefOpenTabsInBackground, true);
    auto* c = openWindow();
    BrowserWrapper* first = c->browserWrapper();
    std::string one = server.url("/one");
    c->loadURL(one);
    ASSERT_TRUE(waitForLoad(first, one));

    // The page script reports the user's middle click; the link opens in a background tab.
    WebKitWebView* web = first->browserView()->webView();
    std::string error;
    auto centre = runJavaScript(web, "(function(){var r=document.getElementById('l').getBoundingClientRect();"
                                     "return [Math.round(r.x+r.width/2), Math.round(r.y+r.height/2)];})()", 10, &error);
    ASSERT_TRUE(centre) << error;
    double x = 0, y = 0;
    ASSERT_EQ(std::sscanf(centre->c_str(), "[%lf,%lf]", &x, &y), 2) << *centre;
    ASSERT_TRUE(RealPointer::click(GTK_WIDGET(web), x, y, 2));
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().numberOfTabViewItems() == 2; }, 10));
    BrowserWrapper* opened = BrowserWindowController::wrapperOf(c->tabBrowser().tabViewItemAtIndex(1));
    EXPECT_EQ(c->browserWrapper(), first);
    ASSERT_TRUE(waitForLoad(opened, server.url("/two")));
    // The page was the referrer.
    auto requests = server.requestsFor("/two");
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().header("Referer").value_or(""), one);

    // Script and data links never open elsewhere; the click still counts as handled.
    EXPECT_TRUE(c->handleLinkClickToURL("javascript:alert(1)", 0, 2));
    EXPECT_TRUE(c->handleLinkClickToURL("data:text/html,x", 0x100000, 0));
    EXPECT_TRUE(c->handleLinkClickToURL("file:///etc/passwd", 0, 2));
    EXPECT_EQ(c->tabBrowser().numberOfTabViewItems(), 2u);
    // A plain click is the page's own.
    EXPECT_FALSE(c->handleLinkClickToURL(server.url("/two"), 0, 0));

    // Command-click with tabs in front sets the jump-back tab; closing the new tab returns to the opener.
    setBool(kParunPrefOpenTabsInBackground, false);
    setBool(kParunPrefEnableTabJumpback, true);
    c->tabBrowser().selectTabViewItemAtIndex(1);
    ASSERT_TRUE(c->handleLinkClickToURL(server.url("/one"), 0x100000, 0));
    ASSERT_EQ(c->tabBrowser().numberOfTabViewItems(), 3u);
    EXPECT_EQ(c->tabBrowser().indexOfTabViewItem(c->tabBrowser().selectedTabViewItem()), 2u);
    EXPECT_EQ(c->tabBrowser().jumpbackTab(), c->tabBrowser().tabViewItemAtIndex(1));
    c->closeCurrentTab();
    EXPECT_EQ(c->tabBrowser().indexOfTabViewItem(c->tabBrowser().selectedTabViewItem()), 1u);
}

TEST_F(BrowserWindows, OpeningListsAndCyclingTabs)
{
    auto* c = openWindow();
    std::vector<std::string> urls = {server.url("/one"), server.url("/two"), server.url("/one?3")};
    c->openURLArray(urls, kTabOpenPolicyReuseFromFirst, false);
    ASSERT_EQ(c->tabBrowser().numberOfTabViewItems(), 3u);
    EXPECT_EQ(c->tabBrowser().selectedTabViewItem(), c->tabBrowser().tabViewItemAtIndex(0));
    for (std::size_t i = 0; i < urls.size(); ++i)
        EXPECT_TRUE(waitForLoad(BrowserWindowController::wrapperOf(c->tabBrowser().tabViewItemAtIndex(i)), urls[i])) << i;

    c->previousTab();
    EXPECT_EQ(c->tabBrowser().selectedTabViewItem(), c->tabBrowser().tabViewItemAtIndex(2));
    // The window follows the front tab.
    EXPECT_EQ(c->locationField()->text(), urls[2]);
    c->nextTab();
    EXPECT_EQ(c->tabBrowser().selectedTabViewItem(), c->tabBrowser().tabViewItemAtIndex(0));
    EXPECT_EQ(c->locationField()->text(), urls[0]);

    // The selected tab's holder is the only one with the window as delegate.
    for (auto* item : c->tabBrowser().tabViewItems()) {
        auto* w = BrowserWindowController::wrapperOf(item);
        EXPECT_EQ(w->delegate() != nullptr, item == c->tabBrowser().selectedTabViewItem());
    }

    // Replacing tabs closes the extra ones.
    c->openURLArrayReplacingTabs({server.url("/two")}, true, false);
    EXPECT_EQ(c->tabBrowser().numberOfTabViewItems(), 1u);
    EXPECT_FALSE(c->tabStrip()->isVisible());
}

TEST_F(BrowserWindows, RestoredTabsBehindTheFrontOneLoadWhenFirstShown)
{
    auto* c = openWindow();
    const std::vector<std::string> urls = {server.url("/one"), server.url("/two"), server.url("/one?3")};
    auto tab = [&](std::size_t i) { return BrowserWindowController::wrapperOf(c->tabBrowser().tabViewItemAtIndex(i)); };
    c->restoreTabs(urls, 1);
    ASSERT_EQ(c->tabBrowser().numberOfTabViewItems(), 3u);
    EXPECT_EQ(c->tabBrowser().selectedTabViewItem(), c->tabBrowser().tabViewItemAtIndex(1));
    ASSERT_TRUE(waitForLoad(tab(1), urls[1]));
    EXPECT_EQ(c->locationField()->text(), urls[1]);

    // The tabs behind were not loaded with it, yet keep their addresses: the
    // session keeper saves them and their buttons name them.
    EXPECT_EQ(server.requestCount("/one"), 0u);
    for (std::size_t i : {0u, 2u}) {
        EXPECT_TRUE(tab(i)->hasDeferredLoad()) << i;
        EXPECT_EQ(tab(i)->currentURI(), urls[i]) << i;
        EXPECT_FALSE(tab(i)->isEmpty()) << i;
        EXPECT_FALSE(tab(i)->tab()->label().empty()) << i;
    }
    auto saved = c->tabs();
    ASSERT_EQ(saved.size(), 3u);
    for (std::size_t i = 0; i < saved.size(); ++i)
        EXPECT_EQ(saved[i].currentURI, urls[i]) << i;

    // Coming to the front loads a tab, and the window shows its address.
    c->tabBrowser().selectTabViewItemAtIndex(2);
    ASSERT_TRUE(waitForLoad(tab(2), urls[2]));
    EXPECT_FALSE(tab(2)->hasDeferredLoad());
    EXPECT_EQ(c->locationField()->text(), urls[2]);
    auto requests = server.requestsFor("/one");
    ASSERT_EQ(requests.size(), 1u) << "only the tab brought to the front loads";
    EXPECT_EQ(requests[0].query, "3");
    EXPECT_TRUE(tab(0)->hasDeferredLoad());

    // Reloading a tab that was never shown loads its address.
    tab(0)->reload(0);
    ASSERT_TRUE(waitForLoad(tab(0), urls[0]));
    EXPECT_EQ(server.requestCount("/one"), 2u);
}

// A load that turns into a download is over: the tab has no pending address
// any more and is not busy, and what the session keeper reads of it is what it
// shows (a new tab stays empty; a tab with a page keeps its page).
TEST_F(BrowserWindows, ALoadThatBecameADownloadLeavesNoPendingAddress)
{
    const std::string folder = makeTempDir("downloads");
    PreferenceManager& prefs = PreferenceManager::sharedInstance();
    prefs.setDownloadDirectoryPath(folder);
    prefs.setPref(kParunPrefDownloadToDefaultLocation, true);
    prefs.setPref(kParunPrefAutoOpenDownloads, false);
    prefs.setPref(kParunPrefDownloadCleanupPolicy, std::int32_t(kRemoveDownloadsManually));
    HttpResponse file{200, {{"Content-Disposition", "attachment; filename=report.bin"}}, std::string(16 * 1024, 'x')};
    file.contentType = "application/octet-stream";
    server.handle("/report.bin", file);
    file.headers = {{"Content-Disposition", "attachment; filename=report2.bin"}};
    server.handle("/report2.bin", file);
    const std::string page = server.url("/one"), download = server.url("/report.bin");

    auto* c = openWindow();
    c->loadURL(page);
    ASSERT_TRUE(waitForLoad(c->browserWrapper(), page));
    // A new tab for the download's address, as typed into it.
    c->openNewTabWithURL(download, std::nullopt, false, false, false);
    ASSERT_EQ(c->tabBrowser().numberOfTabViewItems(), 2u);
    BrowserWrapper* tab = c->browserWrapper();
    ASSERT_TRUE(RunLoop::runUntil([&] { return readFile(folder + "/report.bin").size() == 16 * 1024; }, 20));
    EXPECT_TRUE(RunLoop::runUntil([&] { return !tab->pendingURI() && !tab->isBusy(); }, 5))
        << "pending " << tab->pendingURI().value_or("nil") << ", busy " << tab->isBusy();
    // It shows nothing, as before the load: no address, also in the address field.
    EXPECT_EQ(tab->currentURI(), "");
    EXPECT_EQ(c->locationField()->text(), "");
    EXPECT_FALSE(c->isLoadingActive());
    auto saved = c->tabs();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].currentURI, page);
    EXPECT_EQ(saved[1].pendingURI, "");
    EXPECT_EQ(saved[1].currentURI, "");

    // The same in the tab of a page: it keeps showing its page.
    BrowserWrapper* first = BrowserWindowController::wrapperOf(c->tabBrowser().tabViewItemAtIndex(0));
    c->tabBrowser().selectTabViewItemAtIndex(0);
    c->loadURL(server.url("/report2.bin"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return readFile(folder + "/report2.bin").size() == 16 * 1024; }, 20));
    EXPECT_TRUE(RunLoop::runUntil([&] { return !first->pendingURI() && !first->isBusy(); }, 5))
        << "pending " << first->pendingURI().value_or("nil") << ", busy " << first->isBusy();
    EXPECT_EQ(first->currentURI(), page);
    EXPECT_EQ(c->tabs()[0].pendingURI, "");
    EXPECT_EQ(c->locationField()->text(), page);
    ProgressDlgController::resetForTesting();
}

TEST_F(BrowserWindows, ClosingTabsAndTheWindowReleasesEveryController)
{
    auto* c = openWindow();
    c->openNewTabWithURL(server.url("/one"), std::nullopt, false, false, false);
    c->openNewTabWithURL(server.url("/two"), std::nullopt, true, false, false);
    ASSERT_EQ(c->tabBrowser().numberOfTabViewItems(), 3u);
    ASSERT_TRUE(waitForLoad(BrowserWindowController::wrapperOf(c->tabBrowser().tabViewItemAtIndex(2)), server.url("/two")));

    int closedTabs = 0;
    NotificationObserver closed(kBrowserInstanceClosedNotification, nullptr, [&](const Notification&) { ++closedTabs; });
    // The close box of a tab closes it after the click.
    auto* button = dynamic_cast<TabButtonView*>(c->tabBrowser().tabViewItemAtIndex(2)->buttonView());
    ASSERT_TRUE(button);
    g_signal_emit_by_name(button->closeButton(), "clicked");
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().numberOfTabViewItems() == 2; }, 5));
    EXPECT_EQ(closedTabs, 1);

    // A page asking to close its window in a window of several tabs closes only its tab.
    c->closeBrowserWindow(c->browserWrapper());
    EXPECT_EQ(c->tabBrowser().numberOfTabViewItems(), 1u);
    EXPECT_EQ(closedTabs, 2);

    auto* other = c->openNewWindowWithURL(server.url("/one"), std::nullopt, false, false);
    ASSERT_TRUE(waitForLoad(other->browserWrapper(), server.url("/one")));
    EXPECT_TRUE(BrowserWindowController::isLive(other));

    // The last tab's request closes the window at once; both controllers go.
    c->closeBrowserWindow(c->browserWrapper());
    other->performClose();
    ASSERT_TRUE(RunLoop::runUntil([&] { return !BrowserWindowController::isLive(c) && !BrowserWindowController::isLive(other); }, 5));
    EXPECT_EQ(closedTabs, 4);
    EXPECT_TRUE(BrowserWindowController::allControllers().empty());
}

TEST_F(BrowserWindows, ScreenshotOfAWindowWithTwoTabs)
{
    auto* c = openWindow();
    gtk_window_set_default_size(c->window(), 800, 600);
    c->loadURL(server.url("/one"));
    c->openNewTabWithURL(server.url("/two"), std::nullopt, true, false, false);
    ASSERT_TRUE(waitForLoad(c->browserWrapper(), server.url("/one")));
    ASSERT_TRUE(waitForLoad(BrowserWindowController::wrapperOf(c->tabBrowser().tabViewItemAtIndex(1)), server.url("/two")));
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().tabViewItemAtIndex(0)->label() == "One" &&
                                               c->tabBrowser().tabViewItemAtIndex(1)->label() == "Two"; }, 10));
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(c->window())); }, 10));

    // Two painted frames after the page came.
    ASSERT_TRUE(test::waitForPaintedFrames(GTK_WIDGET(c->window()), 10, 0.5));

    int w = gtk_widget_get_width(GTK_WIDGET(c->window())), h = gtk_widget_get_height(GTK_WIDGET(c->window()));
    ASSERT_GT(w, 0);
    // The window's content: bars, tab strip and page.
    GdkPaintable* paintable = gtk_widget_paintable_new(gtk_window_get_child(c->window()));
    w = gtk_widget_get_width(gtk_window_get_child(c->window()));
    h = gtk_widget_get_height(gtk_window_get_child(c->window()));
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, w, h);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    ASSERT_TRUE(node);
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, float(w), float(h));
    GdkTexture* texture = gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(c->window())), node, &bounds);
    std::filesystem::path dir = test::screenshotDir();
    std::filesystem::create_directories(dir);
    std::string path = (dir / "browser-window-two-tabs.png").string();
    EXPECT_TRUE(gdk_texture_save_to_png(texture, path.c_str()));
    EXPECT_GT(std::filesystem::file_size(path), 1000u);
    std::cout << "screenshot: " << path << "\n";
    g_object_unref(texture);
    gsk_render_node_unref(node);
    g_object_unref(paintable);
    EXPECT_TRUE(c->tabStrip()->isVisible());
}

// Two tabs whose loads of one bookmarked address end in the same turn of the
// main loop (WebKit reports two pages that finish together so) are two visits.
TEST_F(BrowserWindows, LoadsOfOneAddressEndingInOneTurnAreEachAVisit)
{
    const std::string url = server.url("/one");
    const std::string file = profileDir() + "/bookmarks.plist";
    const Value menu = Value::dictionary(
        {{"Title", Value("menu")},
         {"Children", Value(Array{Value::dictionary({{"Title", Value("One")}, {"URL", Value(url)}})})}});
    const Value bar = Value::dictionary({{"Title", Value("bar")}, {"Children", Value(Array{})}, {"FolderType", Value(4)}});
    ASSERT_TRUE(PropertyList::writeFile(
        Value::dictionary({{"Title", Value("Root")}, {"Children", Value(Array{menu, bar})}, {"FolderType", Value(2)}}), file));
    BookmarkManager::destroySharedManagerForTesting();
    BookmarkManager& bookmarks = BookmarkManager::sharedBookmarkManager();
    bookmarks.setPathToBookmarkFile(file);
    bookmarks.loadBookmarksLoadingSynchronously(true);
    ASSERT_EQ(bookmarks.bookmarkMenuFolder()->allChildBookmarks().size(), 1u);
    const BookmarkPtr page = bookmarks.bookmarkMenuFolder()->allChildBookmarks()[0];

    auto* c = openWindow();
    c->openURLArray({url, url}, kTabOpenPolicyReuseFromFirst, false);
    ASSERT_EQ(c->tabBrowser().numberOfTabViewItems(), 2u);
    auto tab = [&](std::size_t i) { return BrowserWindowController::wrapperOf(c->tabBrowser().tabViewItemAtIndex(i)); };
    for (std::size_t i : {0u, 1u})
        ASSERT_TRUE(waitForLoad(tab(i), url)) << i;
    auto& queue = NotificationQueue::defaultQueue();
    ASSERT_TRUE(RunLoop::runUntil([&] { return queue.pendingCount() == 0; }, 5));
    const std::uint32_t visits = page->visitCount();
    EXPECT_EQ(visits, 2u);

    tab(0)->onLoadingCompleted(true);
    tab(1)->onLoadingCompleted(true);
    ASSERT_TRUE(RunLoop::runUntil([&] { return queue.pendingCount() == 0; }, 5));
    EXPECT_EQ(page->visitCount(), visits + 2) << "each load counts";
}

// What a finished load announces to the rest of the program ("url_load", read by
// the bookmarks for their visits): a load that failed, of a real address, is
// announced once as failed, under the address that failed (not the error page's),
// also when Back goes to it again; a page the server answered with an error
// status is still a page; a blank page is never announced.
TEST_F(BrowserWindows, AFailedLoadIsAnnouncedAsFailedAndABlankPageNotAtAll)
{
    struct Announced {
        std::string url;
        bool success;
    };
    std::vector<Announced> announced;
    NotificationObserver loads(kURLLoadNotification, nullptr, [&](const Notification& n) {
        const Value& success = n.userInfo.get(kURLLoadSuccessKey);
        announced.push_back({n.object ? *static_cast<const std::string*>(n.object) : "(none)",
                             success.isBool() && success.asBool()});
    });
    RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    server.handle("/missing", HttpResponse{404, {}, "<title>Missing</title><p>no such page</p>"});
    auto* c = openWindow();
    BrowserWrapper* tab = c->browserWrapper();
    auto& queue = NotificationQueue::defaultQueue();

    const std::string page = server.url("/one"), refused = refusing.url("/gone"), missing = server.url("/missing");
    struct Step {
        std::string url;
        bool back; // Back to the address, else a load of it
        std::vector<Announced> expected;
    } const steps[] = {
        {page, false, {{page, true}}},
        {refused, false, {{refused, false}}},
        {"about:blank", false, {}},
        {missing, false, {{missing, true}}},
        {refused, false, {{refused, false}}},
        {page, false, {{page, true}}},
        {refused, true, {{refused, false}}},
        {"about:blank", false, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.url + (step.back ? " (back)" : ""));
        announced.clear();
        LoadWatcher watcher(tab->browserView()->webView());
        if (step.back)
            tab->browserView()->goBack(); // as History › Back does
        else
            c->loadURL(step.url);
        ASSERT_TRUE(waitForLoad(tab, step.url)) << tab->currentURI();
        // A failed load shows its error page: that page's load must have ended
        // too (WebKit reports both as finished), so that an announcement of its
        // own would be seen here.
        if (step.url == refused) {
            ASSERT_TRUE(watcher.waitForFinished(2));
            EXPECT_TRUE(tab->isPageLoadErrorOverlayShowing()) << tab->documentURI();
        }
        // Announcements are posted once the main loop is idle.
        ASSERT_TRUE(RunLoop::runUntil([&] { return queue.pendingCount() == 0; }, 5));
        EXPECT_EQ(announced.size(), step.expected.size());
        for (std::size_t i = 0; i < std::min(announced.size(), step.expected.size()); ++i) {
            EXPECT_EQ(announced[i].url, step.expected[i].url) << i;
            EXPECT_EQ(announced[i].success, step.expected[i].success) << i;
        }
    }
}

// With "browser.link.open_newwindow" at 3 a window a page opens, by a link with
// a target or by a script, is a new tab of the page's own window: in front when
// the page's tab is in front (unless diverted tabs open in the background), and
// behind when the page's own tab is behind.
TEST_F(BrowserWindows, WindowsAPageOpensAreTabsOfItsWindowBehindABackgroundOpener)
{
    auto& prefs = PreferenceManager::sharedInstance();
    prefs.setPref(kParunPrefSingleWindowModeTargetBehavior, 3);
    prefs.setPref(kParunPrefSingleWindowModeRestriction, 0);
    // The scripts' windows are not blocked: what is judged is where they open.
    prefs.setPref(kParunPrefBlockPopups, false);
    server.handle("/opener", HttpResponse{200, {}, "<title>Opener</title><a id=l href='/two' target=_blank>new window</a>"});
    const std::string opener = server.url("/opener"), opened = server.url("/two");
    struct Case {
        const char* script;
        bool openerInFront;
        bool divertedInBackground;
        bool opensInFront;
    } const cases[] = {
        {"document.getElementById('l').click()", true, false, true},
        {"window.open('/two')", true, false, true},
        {"document.getElementById('l').click()", true, true, false},
        {"document.getElementById('l').click()", false, false, false},
        {"window.open('/two')", false, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.script) + (k.openerInFront ? ", opener in front" : ", opener behind") +
                     (k.divertedInBackground ? ", diverted tabs in the background" : ""));
        prefs.setPref(kParunPrefSingleWindowModeTabsOpenInBackground, k.divertedInBackground);
        auto* c = openWindow();
        BrowserWrapper* openerTab = c->browserWrapper();
        c->loadURL(opener);
        ASSERT_TRUE(waitForLoad(openerTab, opener));
        if (!k.openerInFront) {
            c->openNewTabWithURL(server.url("/one"), std::nullopt, false, false, false);
            ASSERT_TRUE(waitForLoad(c->browserWrapper(), server.url("/one")));
        }
        BrowserWrapper* front = c->browserWrapper();
        ASSERT_EQ(front == openerTab, k.openerInFront);
        const std::size_t before = c->tabBrowser().numberOfTabViewItems();

        std::string error;
        ASSERT_TRUE(runJavaScript(openerTab->browserView()->webView(), std::string(k.script) + "; 0", 10, &error)) << error;
        ASSERT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().numberOfTabViewItems() == before + 1; }, 10));
        BrowserWrapper* made = BrowserWindowController::wrapperOf(c->tabBrowser().tabViewItemAtIndex(before));
        ASSERT_TRUE(waitForLoad(made, opened)) << made->currentURI();
        EXPECT_EQ(BrowserWindowController::allControllers().size(), 1u) << "no window of its own";
        EXPECT_EQ(c->browserWrapper(), k.opensInFront ? made : front);
        EXPECT_EQ(c->tabBrowser().selectedTabViewItem(), (k.opensInFront ? made : front)->tab());
        EXPECT_EQ(openerTab->currentURI(), opener);

        c->close();
        ASSERT_TRUE(RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5));
    }
}

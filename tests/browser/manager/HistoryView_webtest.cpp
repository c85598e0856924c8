// Visited pages in the History menu on screen and in the history view of a
// real window: opening, searching and deleting from the view, and Clear
// History emptying menu, view and database.
#include "app/ApplicationMenus.h"
#include "app/ui/ApplicationMenusController.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "browser/manager/ui/HistoryOutlineViewDelegate.h"
#include "location/HistoryDataSource.h"
#include "location/HistoryMenu.h"
#include "location/HistoryStore.h"
#include "location/HistoryTree.h"
#include "platform/Localization.h"
#include "platform/Pasteboard.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "support/LoopbackServer.h"
#include "support/Screenshot.h"
#include "support/TestEnvironment.h"
#include "support/WebTestUtil.h"
#include "toolkit/MenuExtras.h"
#include "toolkit/PasteboardExtras.h"
#include "toolkit/ui/ExtendedListViewWidget.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

struct HistoryView : ::testing::Test {
    LoopbackServer server;

    void SetUp() override
    {
        ensureGtk();
        std::string base = std::string(g_get_home_dir()) + "/web-session";
        QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
        server.handle("/one", HttpResponse{200, {}, "<title>First page</title><body>one</body>"});
        server.handle("/two", HttpResponse{200, {}, "<title>Second page</title><body>two</body>"});
        server.handle("/three", HttpResponse{200, {}, "<title>Third page</title><body>three</body>"});
        server.handle("/favicon.ico", HttpResponse{404, {}, ""});
        PreferenceManager::sharedInstance().setPref(kOrvanePrefEnhancedMode, false);
        PreferenceManager::sharedInstance().setPref("browser.history_expire_days", std::int32_t(9));
    }

    void TearDown() override
    {
        for (auto* c : BrowserWindowController::allControllers()) {
            RunLoop::runUntil([&] { auto* w = c->browserWrapper(); return !w || (!w->pendingURI() && !w->isBusy()); }, 10);
            RunLoop::runFor(0.2);
            c->close();
        }
        RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
        RunLoop::runFor(0.1);
    }

    static bool waitForLoad(BrowserWrapper* tab, const std::string& url)
    {
        return RunLoop::runUntil([&] { return tab && !tab->pendingURI() && tab->currentURI() == url && !tab->isBusy(); }, 15);
    }
    void visit(BrowserWindowController* c, const std::string& path)
    {
        c->loadURL(server.url(path));
        ASSERT_TRUE(waitForLoad(c->browserWrapper(), server.url(path)));
        ASSERT_TRUE(HistoryStore::sharedHistoryStore().flushPendingWrites());
    }
    static std::vector<std::string> storedURLs()
    {
        std::vector<std::string> out;
        for (const Value& e : HistoryStore::sharedHistoryStore().allEntries())
            out.push_back(e.get(kHistoryEntryURLKey).asString());
        return out;
    }
    // The addresses of the page rows, in row order.
    static std::vector<std::string> pageRows(HistoryOutlineViewDelegate& d)
    {
        std::vector<std::string> out;
        ExtendedListViewWidget& v = d.outlineView();
        for (long r = 0; r < v.numberOfRows(); ++r)
            if (HistoryItemRef item = d.itemAtRow(r); item && item->isSiteItem())
                out.push_back(item->url());
        return out;
    }
    static long rowOf(HistoryOutlineViewDelegate& d, const std::string& url)
    {
        for (long r = 0; r < d.outlineView().numberOfRows(); ++r)
            if (HistoryItemRef item = d.itemAtRow(r); item && item->url() == url)
                return r;
        return -1;
    }
    // The page entries of the History menu's generated part.
    static std::vector<std::string> menuPages(Menu& menu)
    {
        std::vector<std::string> out;
        for (const auto& item : menu.items())
            if (!item->isAlternate() && item->action() == "openHistoryItem:" && item->representedValue().isString())
                out.push_back(item->representedValue().asString());
        return out;
    }
};

} // namespace

TEST_F(HistoryView, MenuAndViewFollowVisitsAndClearHistoryEmptiesThemAll)
{
    auto* c = BrowserWindowController::create();
    c->showWindow();
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(c->window())); }, 5));
    MenuExtras::setUpMenuTrackingWatch(); // as the application does at start-up
    auto& controller = ApplicationMenusController::install(nullptr);
    controller.attachToWindow(*c);
    TopLevelHistoryMenu& historyMenu = controller.menus().historyMenu();
    historyMenu.appLaunchFinished(true);

    visit(c, "/one");
    visit(c, "/two");
    const std::string one = server.url("/one"), two = server.url("/two"), three = server.url("/three");

    // The History menu, opened on screen from the window's menu button, lists
    // today's pages newest first.
    MenuBridge* bridge = controller.bridgeForWindow(c->window());
    ASSERT_TRUE(bridge);
    GtkWidget* button = controller.menuButtonForWindow(c->window());
    g_signal_emit_by_name(button, "clicked");
    ASSERT_TRUE(RunLoop::runUntil([&] { return bridge->isOpen(); }, 5));
    EXPECT_EQ(menuPages(historyMenu), (std::vector<std::string>{two, one}));
    MenuItem* clear = historyMenu.itemWithTitle(localizedString("ClearHistoryMenuItem"));
    ASSERT_TRUE(clear);
    EXPECT_TRUE(clear->isEnabled());
    // The History menu itself on screen, for the record. The window's menu is
    // closed first: two menus open at once each take the pointer, and the one
    // mapped last closes the other.
    ASSERT_TRUE(RunLoop::runUntil([&] { return bridge->popover() && gtk_widget_get_mapped(bridge->popover()); }, 5));
    bridge->cancelTracking(bridge->menu(), false);
    ASSERT_TRUE(RunLoop::runUntil([&] { return !bridge->isOpen() && !gtk_widget_get_mapped(bridge->popover()); }, 5));
    {
        MenuBridge historyOnly(historyMenu);
        historyOnly.popup(button);
        ASSERT_TRUE(RunLoop::runUntil([&] { return historyOnly.isOpen() && gtk_widget_get_mapped(historyOnly.popover()); }, 5));
        ASSERT_TRUE(waitForPaintedFrames(historyOnly.popover(), 5));
        EXPECT_FALSE(saveScreenshot(historyOnly.popover(), "history-menu.png").empty());
        historyOnly.cancelTracking(historyMenu, false);
    }
    // Choosing the older page through its action loads it in the window.
    MenuItem* entry = nullptr;
    for (const auto& item : historyMenu.items())
        if (!item->isAlternate() && item->representedValue().isString() && item->representedValue().asString() == one)
            entry = item.get();
    ASSERT_TRUE(entry);
    g_action_group_activate_action(bridge->actionGroup(), MenuBridge::actionName(*entry).c_str(), nullptr);
    EXPECT_TRUE(waitForLoad(c->browserWrapper(), one));
    bridge->cancelTracking(controller.menus().mainMenu(), false);
    RunLoop::runUntil([&] { return !bridge->isOpen(); }, 5);

    // The history view in a window of its own.
    UserDefaults::standard().setObject("History View", Value());
    HistoryTree tree(HistoryDataSource::sharedHistoryDataSource());
    int resets = 0;
    auto delegate = std::make_unique<HistoryOutlineViewDelegate>(tree, [&] { ++resets; });
    delegate->setBrowserWindowController(c);
    GtkWidget* host = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(host), 760, 420);
    gtk_window_set_child(GTK_WINDOW(host), delegate->hostView());
    gtk_window_present(GTK_WINDOW(host));
    delegate->historyViewMadeVisible(true);
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(host); }, 5));
    // Today's folder, expanded by a double click on it.
    ASSERT_GE(delegate->outlineView().numberOfRows(), 1);
    EXPECT_EQ(delegate->itemAtRow(0)->identifier(), "age_in_days:0");
    delegate->outlineView().selectRowExclusively(0);
    delegate->openHistoryItem();
    EXPECT_EQ(pageRows(*delegate), (std::vector<std::string>{one, two}));
    EXPECT_TRUE(delegate->hasExpandedState(*delegate->itemAtRow(0)));

    // Searching narrows the rows; clearing shows the folders again.
    delegate->searchFor("Second", 1);
    EXPECT_EQ(pageRows(*delegate), (std::vector<std::string>{two}));
    delegate->clearSearchResults();
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(pageRows(*delegate), (std::vector<std::string>{one, two}));

    // A new visit shows up in the open view and in the menu.
    visit(c, "/three");
    EXPECT_TRUE(RunLoop::runUntil([&] { return rowOf(*delegate, three) >= 0; }, 5));
    EXPECT_EQ(delegate->textForColumn("url", *delegate->itemAtRow(0)), "3");
    EXPECT_EQ(delegate->outlineView().numberOfRows(), 4);
    historyMenu.menuWillBeDisplayed();
    EXPECT_EQ(menuPages(historyMenu), (std::vector<std::string>{three, one, two}));
    ASSERT_TRUE(waitForPaintedFrames(host, 5));
    EXPECT_FALSE(saveScreenshot(host, "history-view.png").empty());

    // Opening a page from the view loads it in the window's tab.
    delegate->outlineView().selectRowExclusively(rowOf(*delegate, two));
    delegate->openHistoryItem();
    EXPECT_TRUE(waitForLoad(c->browserWrapper(), two));
    ASSERT_TRUE(HistoryStore::sharedHistoryStore().flushPendingWrites());

    // Copying puts the address on the pasteboard.
    delegate->outlineView().selectRowExclusively(rowOf(*delegate, three));
    auto pb = Pasteboard::pasteboardWithUniqueName();
    delegate->copyHistoryURLs(delegate->selectedItems(), *pb);
    std::vector<std::string> urls, titles;
    PasteboardLinks::getURLs(*pb, urls, titles);
    EXPECT_EQ(urls, std::vector<std::string>{three});

    // Deleting removes the page from the view and from the database.
    delegate->deleteHistoryItems();
    ASSERT_TRUE(HistoryStore::sharedHistoryStore().flushPendingWrites());
    EXPECT_EQ(rowOf(*delegate, three), -1);
    auto stored = storedURLs();
    EXPECT_EQ(std::count(stored.begin(), stored.end(), three), 0);
    EXPECT_EQ(stored.size(), 2u);

    // Clear History: menu, view and database are empty.
    HistoryDataSource::sharedHistoryDataSource().removeAllItems();
    ASSERT_TRUE(HistoryStore::sharedHistoryStore().flushPendingWrites());
    EXPECT_TRUE(storedURLs().empty());
    EXPECT_TRUE(RunLoop::runUntil([&] { return pageRows(*delegate).empty(); }, 5));
    historyMenu.menuWillBeDisplayed();
    EXPECT_TRUE(menuPages(historyMenu).empty());
    EXPECT_FALSE(controller.menus().validateMenuItem(*historyMenu.itemWithTitle(localizedString("ClearHistoryMenuItem"))));

    gtk_window_destroy(GTK_WINDOW(host));
    delegate.reset();
}

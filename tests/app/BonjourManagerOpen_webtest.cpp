// Opening a local-network server from the bookmark manager before its service
// has been resolved, with the real Avahi daemon of a private network namespace
// (tests/support/with-avahi): the open waits for the resolution and then
// happens where it was asked for (a new tab, a new window), once.
#include "app/NetworkServices.h"
#include "bookmarks/BookmarkManager.h"
#include "bookmarks/KindaSmartFolderManager.h"
#include "bookmarks/RendezvousBookmark.h"
#include "browser/core/BrowserTabView.h"
#include "browser/manager/ui/BookmarkViewController.h"
#include "browser/window/ui/BrowserWindowCommands.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"
#include "support/AvahiPublisher.h"
#include "support/LoopbackServer.h"
#include "support/WebTestUtil.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <gtest/gtest.h>

#include <gio/gio.h>

using namespace orvane;
using namespace orvane::test;

namespace {

// The bookmarks' view of service discovery, as the application registers it.
struct Source final : NetworkServiceSource {
    std::vector<std::int32_t> serviceEnumerator() const override
    {
        std::vector<std::int32_t> numbers;
        for (std::int64_t n : NetworkServices::sharedNetworkServices().serviceNumbers())
            numbers.push_back(std::int32_t(n));
        return numbers;
    }
    std::string serviceName(std::int32_t service) const override
    {
        return NetworkServices::sharedNetworkServices().serviceName(service).value_or("");
    }
    std::string serviceProtocol(std::int32_t service) const override
    {
        return NetworkServices::sharedNetworkServices().serviceProtocol(service).value_or("");
    }
    void attemptResolveService(std::int32_t service, const void* client) override
    {
        // Counted before the request is passed on, so the test can tell an open that waited for a
        // resolution from one that used a known address.
        ++resolutionsAsked;
        NetworkServices::sharedNetworkServices().attemptResolveService(service, client);
    }
    mutable int resolutionsAsked = 0;
};

// Gives the first outline row whose item has this title, or -1 when there is none. Callers look
// the row up anew each time, since rows can move as services are discovered.
long rowTitled(BookmarkViewController& manager, const std::string& title)
{
    for (long r = 0; r < manager.outlineRowCount(); ++r)
        if (auto item = manager.itemAtOutlineRow(r); item && item->title() == title)
            return r;
    return -1;
}

} // namespace

TEST(BonjourManagerOpen, AnUnresolvedServerOpensOnceItsServiceResolves)
{
    if (const char* why = g_getenv("ORVANE_AVAHI_UNAVAILABLE"))
        GTEST_SKIP() << "no private Avahi daemon: " << why;
    const char* hostName = g_getenv("ORVANE_AVAHI_HOST");
    if (!hostName)
        GTEST_SKIP() << "runs only inside tests/support/with-avahi (a private network namespace)";
    const std::string host = std::string(hostName) + ".";

    ensureGtk();
    std::string base = std::string(g_get_home_dir()) + "/web-session";
    QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
    LoopbackServer server;
    server.handle("/hello", HttpResponse{200, {}, "<title>Bonjour Hello</title><body>hello</body>"});
    server.handle("/favicon.ico", HttpResponse{404, {}, ""});
    server.handle("/other", HttpResponse{200, {}, "<title>Other Hello</title><body>other</body>"});
    server.handle("/here", HttpResponse{200, {}, "<title>Here Hello</title><body>here</body>"});

    // Static, because the provider hands out its address and the shared bookmark manager is not
    // tied to this scope. The provider is set before the shared manager is discarded and made
    // anew, so the new one starts with this source.
    static Source source;
    KindaSmartFolderManager::setNetworkServicesProvider([] { return &source; });
    BookmarkManager::destroySharedManagerForTesting();
    auto& m = BookmarkManager::sharedBookmarkManager();
    m.loadBookmarksLoadingSynchronously(true);
    ASSERT_TRUE(m.bookmarksLoaded());
    NetworkServices::sharedNetworkServices().startServices();

    // The three services share one port and differ by name and TXT path, so the page that loads
    // shows which service was opened. Each way of opening gets a service of its own, since an
    // entry once resolved no longer waits.
    AvahiPublisher web("Manager Web", server.port(), "path=/hello");
    AvahiPublisher otherPublisher("Other Web", server.port(), "path=/other");
    AvahiPublisher herePublisher("Here Web", server.port(), "path=/here");
    const std::string title = "Manager Web" + localizedString("_http._tcp.");
    const std::string otherTitle = "Other Web" + localizedString("_http._tcp.");
    const std::string hereTitle = "Here Web" + localizedString("_http._tcp.");
    const std::string url = "http://" + host + ":" + std::to_string(server.port()) + "/hello";
    const std::string otherURL = "http://" + host + ":" + std::to_string(server.port()) + "/other";
    const std::string hereURL = "http://" + host + ":" + std::to_string(server.port()) + "/here";

    auto* c = BrowserWindowController::create();
    c->showWindow();
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(c->window())); }, 5));
    c->loadURL("about:bookmarks");
    BookmarkViewController* manager = c->commands()->bookmarkViewControllerForCurrentTab();
    ASSERT_TRUE(manager);
    ASSERT_TRUE(RunLoop::runUntil([&] {
        return manager->isLoaded() && gtk_widget_get_mapped(manager->bookmarksEditingView());
    }, 15));
    manager->selectContainerFolder(m.rendezvousFolder());
    // Services are discovered one by one while the run loop runs, so the test holds until all
    // three rows are there before it looks up the first.
    ASSERT_TRUE(RunLoop::runUntil([&] { return rowTitled(*manager, title) >= 0 && rowTitled(*manager, otherTitle) >= 0 &&
               rowTitled(*manager, hereTitle) >= 0;
    }, 20));
    auto entry = std::dynamic_pointer_cast<RendezvousBookmark>(manager->itemAtOutlineRow(rowTitled(*manager, title)));
    ASSERT_TRUE(entry);
    // Discovery alone gives a name but no address. The test needs this starting state: with the
    // entry already resolved, the open would happen at once and the waiting would go untested.
    EXPECT_FALSE(entry->resolved());
    EXPECT_EQ(entry->url(), "");
    BrowserTabView& tabs = c->tabBrowser();

    // Open in New Tab: nothing opens before the resolution, then a new tab shows the server.
    manager->selectItems({entry});
    MenuItem openInNewTab;
    openInNewTab.setAction("openBookmarkInNewTab:");
    ASSERT_TRUE(manager->validateMenuItem(openInNewTab));
    manager->performAction("openBookmarkInNewTab:", openInNewTab);
    // pendingServiceOpen tells how a waiting open will happen: 2 here for a new tab, 3 below for a
    // new window, 1 for the manager's own tab, and 0 when nothing waits. These checks come before
    // the test runs the loop again, while the open is still waiting.
    EXPECT_EQ(manager->pendingServiceOpen(), 2);
    EXPECT_EQ(source.resolutionsAsked, 1);
    EXPECT_EQ(tabs.numberOfTabViewItems(), 1u) << "no tab for an address not known yet";
    ASSERT_TRUE(RunLoop::runUntil([&] { return tabs.numberOfTabViewItems() == 2; }, 35))
        << "the resolution did not open a tab";
    EXPECT_TRUE(entry->resolved());
    EXPECT_EQ(entry->url(), url);
    EXPECT_EQ(manager->pendingServiceOpen(), 0);
    EXPECT_TRUE(RunLoop::runUntil([&] { return !server.requestsFor("/hello").empty(); }, 15));
    // A second open could come a little later, so the tabs are counted again after extra loop
    // time; a count taken as soon as the first tab appeared would miss a duplicate.
    RunLoop::runFor(0.5);
    EXPECT_EQ(tabs.numberOfTabViewItems(), 2u) << "opened once";

    // Open in New Window on the other, unresolved entry: a new window shows it once it resolves.
    auto other = std::dynamic_pointer_cast<RendezvousBookmark>(manager->itemAtOutlineRow(rowTitled(*manager, otherTitle)));
    ASSERT_TRUE(other);
    // Resolving the first service left this one alone, so this open has to wait as well, and the
    // number of resolutions asked for goes from 1 to 2.
    EXPECT_FALSE(other->resolved());
    manager->selectItems({other});
    MenuItem openInNewWindow;
    openInNewWindow.setAction("openBookmarkInNewWindow:");
    ASSERT_TRUE(manager->validateMenuItem(openInNewWindow));
    manager->performAction("openBookmarkInNewWindow:", openInNewWindow);
    EXPECT_EQ(manager->pendingServiceOpen(), 3);
    EXPECT_EQ(source.resolutionsAsked, 2);
    EXPECT_EQ(BrowserWindowController::allControllers().size(), 1u);
    BrowserWindowController* opened = nullptr;
    ASSERT_TRUE(RunLoop::runUntil([&] {
        for (auto* w : BrowserWindowController::allControllers())
            if (w != c)
                opened = w;
        return opened != nullptr;
    }, 35)) << "the resolution did not open a window";
    EXPECT_TRUE(RunLoop::runUntil([&] {
        auto* tab = opened->browserWrapper();
        // Address and title are both awaited: the address can be set while the page is still
        // loading, and the title shows that the server's document arrived.
        return tab && tab->currentURI() == otherURL && tab->pageTitle() == "Other Hello";
    }, 15)) << opened->browserWrapper()->currentURI();
    EXPECT_EQ(BrowserWindowController::allControllers().size(), 2u);
    EXPECT_EQ(tabs.numberOfTabViewItems(), 2u);

    // Opening a resolved entry does not wait: no new resolution is asked for.
    manager->selectItems({entry});
    manager->performAction("openBookmarkInNewTab:", openInNewTab);
    // The entry kept the address from its first open, so nothing is left pending, the resolution
    // count stays at 2 and only the tab count moves, from 2 to 3.
    EXPECT_EQ(manager->pendingServiceOpen(), 0);
    EXPECT_EQ(source.resolutionsAsked, 2);
    EXPECT_TRUE(RunLoop::runUntil([&] { return tabs.numberOfTabViewItems() == 3; }, 5));

    // A double click (the outline's double action) on an unresolved entry opens it in the
    // manager's own tab once it resolves: the page replaces the manager there.
    tabs.selectTabViewItemAtIndex(0);
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(manager->bookmarksEditingView()); }, 10));
    auto here = std::dynamic_pointer_cast<RendezvousBookmark>(manager->itemAtOutlineRow(rowTitled(*manager, hereTitle)));
    ASSERT_TRUE(here);
    EXPECT_FALSE(here->resolved());
    manager->selectItems({here});
    manager->openBookmark(nullptr, 0);
    EXPECT_EQ(manager->pendingServiceOpen(), 1);
    EXPECT_EQ(source.resolutionsAsked, 3);
    EXPECT_TRUE(RunLoop::runUntil([&] {
        auto* tab = c->browserWrapper();
        return tab && tab->currentURI() == hereURL && tab->pageTitle() == "Here Hello";
    }, 35)) << c->browserWrapper()->currentURI();
    // Still three tabs: the page took the manager's place instead of adding a tab.
    EXPECT_EQ(tabs.numberOfTabViewItems(), 3u);

    for (auto* w : BrowserWindowController::allControllers())
        if (w != c)
            w->close();
    c->close();
    // The windows go first, since they show the shared manager's bookmarks; then the manager, the
    // services its entries came from, and last the provider. The final short run lets work still
    // queued on the loop finish inside this test.
    RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
    BookmarkManager::destroySharedManagerForTesting();
    NetworkServices::shutdownNetworkServices();
    KindaSmartFolderManager::setNetworkServicesProvider(nullptr);
    RunLoop::runFor(0.1);
}

// The toolbar of a real browser window: back, forward, reload, stop and home
// act on the front tab and follow its state; the search field searches with
// the current engine; the chosen items survive a new window; the window's
// commands validate by its tabs.
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "browser/toolbar/BrowserToolbarModel.h"
#include "browser/toolbar/ui/BrowserToolbar.h"
#include "browser/search/ui/WebSearchField.h"
#include "browser/window/ui/BrowserWindowCommands.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "location/SearchEngineManager.h"
#include "platform/RunLoop.h"
#include "support/LoopbackServer.h"
#include "support/TestEnvironment.h"
#include "support/WebTestUtil.h"
#include "web/view/ui/QVBrowserView.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;
namespace I = ToolbarItemIdentifiers;

namespace {

// The test framework builds a fresh fixture for every test, so handlers and request counts on the
// server start anew each time; preferences and search engines sit in shared singletons and are set
// by the tests that need them.
struct ToolbarWindow : ::testing::Test {
    LoopbackServer server;

    void SetUp() override
    {
        ensureGtk();
        std::string base = std::string(g_get_home_dir()) + "/web-session";
        QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
        server.handle("/one", HttpResponse{200, {}, "<title>One</title><body>one</body>"});
        server.handle("/two", HttpResponse{200, {}, "<title>Two</title><body>two</body>"});
        server.handle("/home", HttpResponse{200, {}, "<title>Home</title><body>home</body>"});
        server.handle("/search", HttpResponse{200, {}, "<title>Results</title><body>results</body>"});
        server.handle("/favicon.ico", HttpResponse{404, {}, ""});
        // The classic toolbar unless a test says otherwise.
        PreferenceManager::sharedInstance().setPref(kOrvanePrefEnhancedMode, false);
    }

    // Windows close only once their pages have settled.
    static void settleAndClose(BrowserWindowController* c)
    {
        // A window without a front tab counts as settled. The result is ignored, so a page that
        // never finishes delays the close by at most 10 seconds.
        RunLoop::runUntil([&] {
            auto* w = c->browserWrapper();
            return !w || (!w->pendingURI() && !w->isBusy());
        }, 10);
        RunLoop::runFor(0.2);
        c->close();
    }

    void TearDown() override
    {
        // Windows are still open here when a test ends normally or stops early at a failed ASSERT;
        // closing them keeps them out of the next test.
        for (auto* c : BrowserWindowController::allControllers())
            settleAndClose(c);
        RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
        RunLoop::runFor(0.1);
    }

    static BrowserWindowController* openWindow()
    {
        auto* c = BrowserWindowController::create();
        c->showWindow();
        // Mapping needs turns of the main loop, and tests check whether widgets inside the window
        // are mapped. A timeout isn't reported: the controller is returned either way.
        RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(c->window())); }, 5);
        return c;
    }
    static bool waitForLoad(BrowserWrapper* tab, const std::string& url, double seconds = 15)
    {
        // The address alone isn't enough: it must be current, with nothing pending and the tab
        // idle. A null tab simply runs into the timeout and gives false.
        return RunLoop::runUntil([&] { return tab && !tab->pendingURI() && tab->currentURI() == url && !tab->isBusy(); }, seconds);
    }
    static BrowserToolbar& toolbar(BrowserWindowController* c) { return *c->commands()->toolbar(); }
    // Validates first, so the answer reflects the tab's state now. An item missing from the
    // toolbar also gives false, so a false result alone doesn't prove that the item is there and
    // disabled.
    static bool sensitive(BrowserWindowController* c, const char* id)
    {
        toolbar(c).validateVisibleItems();
        GtkWidget* w = toolbar(c).itemWidget(id);
        return w && gtk_widget_get_sensitive(w);
    }
    // Emits the signal directly, without a pointer and without looking at sensitivity. The item
    // must be in the toolbar.
    static void click(BrowserWindowController* c, const char* id)
    {
        g_signal_emit_by_name(toolbar(c).itemWidget(id), "clicked");
    }
};

} // namespace

TEST_F(ToolbarWindow, NavigationItemsActOnTheFrontTab)
{
    PreferenceManager::sharedInstance().setPref(kParunPrefHomepageURL, server.url("/home"));
    auto* c = openWindow();
    ASSERT_TRUE(toolbar(c).itemWidget(I::kBack));
    c->loadURL(server.url("/one"));
    ASSERT_TRUE(waitForLoad(c->browserWrapper(), server.url("/one")));
    // The first page loaded has nothing behind it: the window's starting page is no place to go
    // back to.
    EXPECT_FALSE(sensitive(c, I::kBack));
    c->loadURL(server.url("/two"));
    ASSERT_TRUE(waitForLoad(c->browserWrapper(), server.url("/two")));
    // The tab has visited /one then /two and stands on the last, so there is one step back and
    // none forward.
    EXPECT_TRUE(sensitive(c, I::kBack));
    EXPECT_FALSE(sensitive(c, I::kForward));
    EXPECT_TRUE(sensitive(c, I::kReload));
    EXPECT_FALSE(sensitive(c, I::kStop));

    click(c, I::kBack);
    ASSERT_TRUE(waitForLoad(c->browserWrapper(), server.url("/one")));
    // Polled, because the forward state may arrive a little after the load has ended.
    EXPECT_TRUE(RunLoop::runUntil([&] { return sensitive(c, I::kForward); }, 5));
    click(c, I::kForward);
    ASSERT_TRUE(waitForLoad(c->browserWrapper(), server.url("/two")));

    // A reload keeps the address, so waitForLoad could succeed at once on the old page. Only a
    // request beyond this count proves that the page was fetched again.
    std::size_t before = server.requestCount("/two");
    click(c, I::kReload);
    ASSERT_TRUE(RunLoop::runUntil([&] { return server.requestCount("/two") > before; }, 10));
    ASSERT_TRUE(waitForLoad(c->browserWrapper(), server.url("/two")));

    click(c, I::kHome);
    ASSERT_TRUE(waitForLoad(c->browserWrapper(), server.url("/home")));

    // A second tab in front: the items follow that tab.
    c->openNewTabWithURL(server.url("/one"), std::nullopt, false, false, false);
    ASSERT_TRUE(waitForLoad(c->browserWrapper(), server.url("/one")));
    // The first tab has history by now, so a disabled Back can only come from the new tab, whose
    // first page this is.
    EXPECT_FALSE(sensitive(c, I::kBack));
    EXPECT_TRUE(c->commands()->validateActionBySelector("nextTab:"));
    // Whether the window gets focus depends on the display the test runs on, so the expected value
    // is computed from its state.
    EXPECT_TRUE(c->commands()->validateActionBySelector("closeCurrentTab:") ==
                (gtk_window_is_active(c->window()) || BrowserWindowController::mainWindowBrowserController() == c));
}

TEST_F(ToolbarWindow, SearchFieldSearchesWithTheCurrentEngine)
{
    auto& engines = SearchEngineManager::sharedSearchEngineManager();
    // The typed terms take the place of %s.
    engines.addSearchEngineWithName("Loopback", server.url("/search") + "?q=%s");
    engines.setPreferredSearchEngine("Loopback");
    auto* c = openWindow();
    GtkWidget* search = toolbar(c).searchField();
    ASSERT_TRUE(search);
    EXPECT_TRUE(gtk_widget_get_mapped(search));
    GtkWidget* entry = toolbar(c).webSearchField()->entry();
    gtk_editable_set_text(GTK_EDITABLE(entry), "tool bar");
    g_signal_emit_by_name(entry, "activate");
    // The terms follow the address, so only its beginning is compared.
    ASSERT_TRUE(RunLoop::runUntil([&] {
        auto* w = c->browserWrapper();
        return w && w->currentURI().rfind(server.url("/search"), 0) == 0 && !w->isBusy();
    }, 15)) << c->browserWrapper()->currentURI() << " / " << c->currentSearchURL();
    // Looks for the first word only, as the space in "tool bar" may be encoded in more than one
    // way.
    EXPECT_NE(c->browserWrapper()->currentURI().find("tool"), std::string::npos);
}

TEST_F(ToolbarWindow, ChosenItemsSurviveANewWindowAndTheModeSwitch)
{
    auto* c = openWindow();
    EXPECT_EQ(toolbar(c).visibleItemIdentifiers(), BrowserToolbarModel::defaultItemIdentifiers(false));
    ASSERT_TRUE(toolbar(c).configuration().insertItem(I::kPrint, 0));
    toolbar(c).reloadItems();
    auto chosen = toolbar(c).configuration().itemIdentifiers();
    // The first window must be gone before the next opens, so that the items can't come from a
    // live toolbar.
    settleAndClose(c);
    RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);

    auto* again = openWindow();
    EXPECT_EQ(toolbar(again).visibleItemIdentifiers(), chosen);
    // The enhanced mode shows its own toolbar, and the classic one comes back after.
    PreferenceManager::sharedInstance().setPref(kOrvanePrefEnhancedMode, true);
    // The main loop doesn't run between the preference change and these checks: an open toolbar
    // has to switch modes at once.
    EXPECT_TRUE(toolbar(again).enhanced());
    EXPECT_EQ(toolbar(again).visibleItemIdentifiers().front(), I::kNavigation);
    EXPECT_FALSE(gtk_widget_get_mapped(toolbar(again).searchField()));
    PreferenceManager::sharedInstance().setPref(kOrvanePrefEnhancedMode, false);
    // Print is still in front, so the enhanced toolbar's items didn't replace the classic choice.
    EXPECT_EQ(toolbar(again).visibleItemIdentifiers(), chosen);
}

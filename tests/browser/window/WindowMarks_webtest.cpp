// What a browser window shows after loads: a failed load's mark goes when the
// next page commits, in the tab and in the address field; an empty window shows
// no busy tab; and a window whose chrome hides the toolbar never saves the
// toolbar's configuration.
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "browser/toolbar/BrowserToolbarModel.h"
#include "browser/core/BrowserWindowRules.h"
#include "browser/toolbar/ui/BrowserToolbar.h"
#include "browser/window/ui/BrowserWindowCommands.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "browser/addressfield/ui/AutoCompleteTextField.h"
#include "browser/tabstrip/ui/TabButtonView.h"
#include "browser/core/BrowserTabView.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "support/LoopbackServer.h"
#include "support/RefusingPort.h"
#include "support/WebTestUtil.h"
#include "web/core/ChromeMask.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

struct WindowMarks : ::testing::Test {
    LoopbackServer server;

    void SetUp() override
    {
        ensureGtk();
        std::string base = std::string(g_get_home_dir()) + "/web-session";
        QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
        server.handle("/ok", HttpResponse{200, {{"Content-Type", "text/html; charset=utf-8"}}, "<title>Fine</title>fine"});
        server.handle("/favicon.ico", HttpResponse{404, {}, ""});
        PreferenceManager::sharedInstance().setPref(kOrvanePrefEnhancedMode, false);
    }

    void TearDown() override
    {
        for (auto* c : BrowserWindowController::allControllers())
            c->close();
        RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
        RunLoop::runFor(0.1);
    }

    static bool settled(BrowserWrapper* tab) { return tab && !tab->pendingURI() && !tab->isBusy(); }
};

const char* const kErrorMark = "error_page_site_icon";

} // namespace

TEST_F(WindowMarks, AFailedLoadsMarkGoesWhenTheNextPageCommits)
{
    auto* c = BrowserWindowController::create();
    c->showWindow();
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(c->window())); }, 5));
    BrowserWrapper* tab = c->browserWrapper();
    ASSERT_TRUE(tab);
    // An address that refuses connections: the load fails and the tab and field show the mark.
    RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    const std::string gone = refusing.url("/gone");
    for (int attempt = 0; attempt < 2; ++attempt) {
        c->loadURL(gone);
        ASSERT_TRUE(RunLoop::runUntil([&] { return tab->siteIcon() == kErrorMark && settled(tab); }, 15))
            << "icon " << tab->siteIcon();
        EXPECT_EQ(c->locationField()->pageProxyIcon(), kErrorMark);
        EXPECT_EQ(tab->tab()->tabIcon(), kErrorMark);

        // A page that loads (first a new address, then the same one once more).
        c->loadURL(server.url("/ok"));
        ASSERT_TRUE(RunLoop::runUntil([&] { return settled(tab) && tab->currentURI() == server.url("/ok"); }, 15));
        EXPECT_NE(tab->siteIcon(), kErrorMark);
        EXPECT_NE(c->locationField()->pageProxyIcon(), kErrorMark);
        EXPECT_NE(tab->tab()->tabIcon(), kErrorMark);
        tab->reload(0);
        ASSERT_TRUE(RunLoop::runUntil([&] { return settled(tab); }, 15));
        EXPECT_NE(tab->siteIcon(), kErrorMark);
    }
}

TEST_F(WindowMarks, OnlyWindowsThatShowTheirToolbarSaveIt)
{
    const std::string key = ToolbarConfiguration::defaultsKey(BrowserToolbarModel::toolbarIdentifier(false));
    UserDefaults::standard().removeObject(key);

    for (ChromeMask mask : {kChromeMaskSourceWindow, kChromeMaskResizable | kChromeMaskStatusBar}) {
        auto* c = BrowserWindowController::create();
        c->setChromeMask(mask);
        c->showWindow();
        ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(c->window())); }, 5));
        BrowserToolbar* toolbar = c->commands()->toolbar();
        ASSERT_TRUE(toolbar);
        EXPECT_FALSE(toolbar->autosavesConfiguration()) << mask;
        ToolbarConfiguration& config = toolbar->configuration();
        auto items = config.itemIdentifiers();
        ASSERT_GT(items.size(), 1u);
        config.removeItemAtIndex(0);
        EXPECT_FALSE(UserDefaults::standard().hasKey(key)) << "saved from a window of mask " << mask;
        // After a change of browsing mode too.
        PreferenceManager::sharedInstance().setPref(kOrvanePrefEnhancedMode, true);
        RunLoop::runFor(0.1);
        EXPECT_FALSE(c->commands()->toolbar()->autosavesConfiguration());
        PreferenceManager::sharedInstance().setPref(kOrvanePrefEnhancedMode, false);
        c->close();
        RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
    }

    // A full window saves its toolbar.
    auto* c = BrowserWindowController::create();
    c->showWindow();
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(c->window())); }, 5));
    EXPECT_TRUE(c->commands()->toolbar()->autosavesConfiguration());
    c->commands()->toolbar()->configuration().removeItemAtIndex(0);
    EXPECT_TRUE(UserDefaults::standard().hasKey(key));
}

TEST_F(WindowMarks, AnEmptyWindowShowsNothingBusy)
{
    // The classic toolbar has the throbber among its items.
    const std::string key = ToolbarConfiguration::defaultsKey(BrowserToolbarModel::toolbarIdentifier(false));
    UserDefaults::standard().setObject(key, Value::dictionary({{"TB Item Identifiers",
        Value(Array{Value(ToolbarItemIdentifiers::kNavigation), Value(ToolbarItemIdentifiers::kThrobber)})}}));
    for (int startPage : {0, 1}) {
        // A new window and a new tab with the empty page, and with a home page that loads.
        PreferenceManager::sharedInstance().setPref(kParunPrefNewTabStartPage, startPage);
        PreferenceManager::sharedInstance().setPref(kParunPrefHomepageURL, server.url("/ok"));
        auto* c = BrowserWindowController::create();
        c->showWindow();
        ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(c->window())); }, 5));
        c->newTab();
        for (std::size_t i = 0; i < c->tabBrowser().numberOfTabViewItems(); ++i) {
            BrowserTabViewItem* item = c->tabBrowser().tabViewItemAtIndex(i);
            auto* button = dynamic_cast<TabButtonView*>(item->buttonView());
            ASSERT_TRUE(button);
            EXPECT_TRUE(RunLoop::runUntil([&] { return !button->isLoading(); }, 10))
                << "tab " << i << " still busy, start page " << startPage;
        }
        EXPECT_TRUE(RunLoop::runUntil([&] { return !c->commands()->toolbar()->isLoading(); }, 10)) << startPage;
        // The throbber shows its idle image, not a frame of the turning spinner.
        EXPECT_EQ(c->commands()->toolbar()->itemImageName(ToolbarItemIdentifiers::kThrobber), "throbber-00") << startPage;
        EXPECT_TRUE(RunLoop::runUntil([&] { return settled(c->browserWrapper()); }, 10)) << startPage;
        c->close();
        RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
    }
}

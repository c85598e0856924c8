// Opening blocked popups the user allowed: the window asks its front tab's web view
// to open each one without the popup policy, with the features' chrome, only for
// addresses a popup may have, and remembers the site when asked to.
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "platform/RunLoop.h"
#include "support/LoopbackServer.h"
#include "support/TestEnvironment.h"
#include "support/WebTestUtil.h"
#include "web/core/ChromeMask.h"
#include "web/policy/QVPermission.h"
#include "web/policy/QVPermissionManager.h"
#include "web/policy/QVPopupFeatures.h"
#include "web/view/ui/QVBrowserView.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

// Drives a real browser window against a loopback server and checks what becomes of popups,
// through the window, its tabs and the stored popup permission. Before each test the window has
// finished loading the opener page and the host has no popup permission. Tests then either hand
// popup entries straight to the window or load a page whose script opens one, and wait on the run
// loop before reading the result. Preferences and permissions live in shared managers, so a test
// that depends on a preference sets it itself.
struct BlockedPopups : ::testing::Test {
    LoopbackServer server;
    BrowserWindowController* window = nullptr;
    std::string page;

    void SetUp() override
    {
        ensureGtk();
        std::string base = std::string(g_get_home_dir()) + "/web-session";
        QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
        server.handle("/page", HttpResponse{200, {}, "<title>Page</title><p>opener</p>"});
        server.handle("/popup", HttpResponse{200, {}, "<title>Popup</title><p>popup</p>"});
        server.handle("/favicon.ico", HttpResponse{404, {}, ""});
        page = server.url("/page");
        // One test grants this permission and another denies it, through the same shared manager,
        // so it is cleared before the page loads. The key is the bare host, without the server's
        // port.
        QVPermissionManager::permissionManager().removePermissionForHost("127.0.0.1", QVPermissionTypePopup);
        window = BrowserWindowController::create();
        window->showWindow();
        window->loadURL(page);
        ASSERT_TRUE(waitForLoad(window->browserWrapper(), page));
    }

    // Loads are left to finish before their windows close. The results are ignored, so a stuck tab
    // costs up to 15 seconds but does not fail the test.
    void TearDown() override
    {
        for (auto* c : BrowserWindowController::allControllers())
            for (auto* item : c->tabBrowser().tabViewItems())
                waitForLoad(BrowserWindowController::wrapperOf(item), std::nullopt);
        for (auto* c : BrowserWindowController::allControllers())
            c->close();
        RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
        RunLoop::runFor(0.1);
    }

    // Without an address, any settled page will do. With one, the tab must also show it, so the
    // previous page, still settled just after a load was asked for, does not count. A null tab
    // gives false once the time is up.
    static bool waitForLoad(BrowserWrapper* tab, const std::optional<std::string>& url)
    {
        return RunLoop::runUntil([&] {
            return tab && !tab->pendingURI() && !tab->isBusy() && (!url || tab->currentURI() == *url);
        }, 15);
    }

    // Builds an entry with the same "url" key that a tab's own blocked popups carry. The features
    // are stored parsed, not as text.
    static Value popup(const std::string& url, const std::string& features)
    {
        Dictionary d;
        d["url"] = Value(url);
        d["features"] = Value(QVPopupFeatures::fromString(features));
        return Value(d);
    }

    static std::int32_t popupPolicy(const std::string& url)
    {
        return QVPermissionManager::permissionManager().policyForURI(url, QVPermissionTypePopup);
    }
};

} // namespace

TEST_F(BlockedPopups, AnAllowedPopupOpensInAWindowWithItsFeaturesChrome)
{
    // With 2 the popup gets a window of its own; the next test sets 3 and gets a tab.
    PreferenceManager::sharedInstance().setPref(kParunPrefSingleWindowModeTargetBehavior, 2);
    std::string target = server.url("/popup");
    // Addresses a popup may not have open nothing, before and after an allowed one.
    Array popups{popup("javascript:alert(1)", ""), popup(target, "width=400,height=300,toolbar=no"),
                 popup("file:///etc/hostname", "")};
    // The last argument asks for the site to be remembered, which the policy check at the end
    // confirms. Of the three entries only the middle one opens, so two windows exist afterwards.
    window->showBlockedPopups(popups, true);

    auto all = BrowserWindowController::allControllers();
    ASSERT_EQ(all.size(), 2u);
    // Picks the window that is not the opener, so the order of the list does not matter.
    BrowserWindowController* opened = all[0] == window ? all[1] : all[0];
    EXPECT_EQ(opened->chromeMask(), 3742u);
    EXPECT_FALSE(opened->hasFullBrowserChrome());
    ASSERT_EQ(opened->tabBrowser().numberOfTabViewItems(), 1u);
    ASSERT_TRUE(waitForLoad(opened->browserWrapper(), target)) << opened->browserWrapper()->currentURI();
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(opened->window())));
    // The opener's page is the referrer; the opener stays as it was.
    ASSERT_TRUE(RunLoop::runUntil([&] { return opened->browserWrapper()->pageTitle() == "Popup"; }, 10))
        << opened->browserWrapper()->pageTitle();
    auto requests = server.requestsFor("/popup");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Referer"), std::optional<std::string>(page));
    EXPECT_EQ(window->tabBrowser().numberOfTabViewItems(), 1u);
    EXPECT_EQ(window->browserWrapper()->currentURI(), page);
    // The site may open popups from now on.
    EXPECT_EQ(popupPolicy(page), QVPermissionAllow);
}

TEST_F(BlockedPopups, WithWindowsDivertedToTabsThePopupOpensInANewTab)
{
    PreferenceManager::sharedInstance().setPref(kParunPrefSingleWindowModeTargetBehavior, 3);
    PreferenceManager::sharedInstance().setPref(kParunPrefSingleWindowModeTabsOpenInBackground, false);
    std::string target = server.url("/popup");
    // Taken before the popup opens, because browserWrapper() follows the front tab and returns the
    // new one afterwards.
    BrowserWrapper* opener = window->browserWrapper();
    window->showBlockedPopups(Array{popup(target, "toolbar=no")}, false);

    EXPECT_EQ(BrowserWindowController::allControllers().size(), 1u);
    ASSERT_EQ(window->tabBrowser().numberOfTabViewItems(), 2u);
    BrowserWrapper* tab = BrowserWindowController::wrapperOf(window->tabBrowser().tabViewItemAtIndex(1));
    EXPECT_EQ(window->browserWrapper(), tab);
    ASSERT_TRUE(waitForLoad(tab, target));
    EXPECT_EQ(opener->currentURI(), page);
    // Opening once does not remember the site.
    EXPECT_NE(popupPolicy(page), QVPermissionAllow);
}

TEST_F(BlockedPopups, ASiteWhosePopupsTheUserDeniedIsNotOfferedThem)
{
    // The page opens a window by itself, without the user's click.
    server.handle("/opener", HttpResponse{200, {}, "<title>Opener</title><script>setTimeout(() => {"
                                                     "window.open('/popup', 'w', 'width=300'); document.title = 'Opened'; }, 50)</script>"});
    std::string opener = server.url("/opener");
    BrowserWrapper* tab = window->browserWrapper();
    EXPECT_FALSE(BrowserWrapper::popupsAreBlacklistedForURL(opener));

    // Set before the load, so the denial is already in force when the page's script runs.
    QVPermissionManager::permissionManager().setPolicy(QVPermissionDeny, "127.0.0.1", QVPermissionTypePopup);
    EXPECT_TRUE(BrowserWrapper::popupsAreBlacklistedForURL(opener));
    window->loadURL(opener);
    ASSERT_TRUE(waitForLoad(tab, opener));
    // The script sets this title after calling window.open, so seeing it proves the attempt was
    // made.
    ASSERT_TRUE(RunLoop::runUntil([&] { return tab->pageTitle() == "Opened"; }, 10));
    // Nothing signals that a popup was not offered, so a late report gets half a second to appear
    // before the list is checked.
    RunLoop::runFor(0.5);
    EXPECT_TRUE(tab->blockedPopups().empty());
    EXPECT_EQ(BrowserWindowController::allControllers().size(), 1u);

    // Without the denial the same popup is blocked and offered.
    QVPermissionManager::permissionManager().removePermissionForHost("127.0.0.1", QVPermissionTypePopup);
    // The tab still shows the opener from the first half. Going by way of another page keeps the
    // next wait for the opener from succeeding on that old load.
    window->loadURL(page);
    ASSERT_TRUE(waitForLoad(tab, page));
    window->loadURL(opener);
    ASSERT_TRUE(waitForLoad(tab, opener));
    ASSERT_TRUE(RunLoop::runUntil([&] { return tab->blockedPopups().size() == 1; }, 10));
    // The script passed the relative "/popup"; the entry holds the full address.
    EXPECT_EQ(tab->blockedPopups()[0].asDictionary().at("url").asString(), server.url("/popup"));
    EXPECT_EQ(BrowserWindowController::allControllers().size(), 1u);
}

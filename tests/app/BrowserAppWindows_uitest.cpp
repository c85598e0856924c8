// The browser windows as the application shell sees them (AppWindows): the window
// list front to back, opening windows and address lists, and closing through the
// shell's interface, over real windows with real tabs.
#include "app/AppWindows.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "app/ui/BrowserWindowAdapter.h"
#include "browser/window/ui/BrowserWindow.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "platform/RunLoop.h"
#include "platform/ui/ModalRunner.h"
#include "support/TestEnvironment.h"
#include "support/WebTestUtil.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

const std::string kBlank = "about:blank";
const std::string kCredits = "about:credits";
const std::string kLicense = "about:license";

struct AppWindowsTest : ::testing::Test {
    AppWindowSystem* system = nullptr;

    void SetUp() override
    {
        ensureGtk();
        std::string base = std::string(g_get_home_dir()) + "/web-session";
        QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
        BrowserWindowAdapterSystem::install();
        system = AppWindows::system();
        ASSERT_TRUE(system);
    }

    void TearDown() override
    {
        // Loads still starting when a window goes are a known hazard: let them settle.
        for (auto* c : BrowserWindowController::allControllers())
            for (std::size_t i = 0; i < c->tabBrowser().numberOfTabViewItems(); ++i)
                waitIdle(BrowserWindowController::wrapperOf(c->tabBrowser().tabViewItemAtIndex(i)));
        for (auto* c : BrowserWindowController::allControllers())
            c->close();
        RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
        RunLoop::runFor(0.1);
    }

    static void waitIdle(BrowserWrapper* tab)
    {
        RunLoop::runUntil([&] { return !tab || (!tab->pendingURI() && !tab->isBusy()); }, 15);
    }

    static bool waitForLoad(BrowserWrapper* tab, const std::string& url)
    {
        return RunLoop::runUntil([&] { return tab && !tab->pendingURI() && !tab->isBusy() && tab->currentURI() == url; }, 15);
    }

    static std::size_t selectedIndex(BrowserWindowController* c)
    {
        return c->tabBrowser().indexOfTabViewItem(c->tabBrowser().selectedTabViewItem());
    }

    static BrowserWindowController* controllerOf(AppBrowserWindow* w) { return BrowserWindowAdapterSystem::controllerOf(w); }

    static BrowserWrapper* tab(AppBrowserWindow* w, std::size_t index)
    {
        return BrowserWindowController::wrapperOf(controllerOf(w)->tabBrowser().tabViewItemAtIndex(index));
    }

    AppBrowserWindow* openWindow()
    {
        AppBrowserWindow* w = system->createBrowserWindow();
        EXPECT_TRUE(w);
        w->showWindow();
        return w;
    }

    std::vector<AppBrowserWindow*> order() { return system->windowsFrontToBack(); }
};

} // namespace

TEST_F(AppWindowsTest, WindowsAreListedFrontToBackAsActivationChanges)
{
    AppBrowserWindow* a = openWindow();
    // A window made but never loaded is not listed yet.
    AppBrowserWindow* unloaded = system->createBrowserWindow();
    ASSERT_TRUE(unloaded);
    EXPECT_EQ(order(), (std::vector<AppBrowserWindow*>{a}));
    // Closing it releases its controller although it never had a window.
    unloaded->performClose();
    ASSERT_TRUE(RunLoop::runUntil([] { return BrowserWindowController::allControllers().size() == 1; }, 5));

    // A new window opened in front comes first at once; one opened in the
    // background goes just behind the window that opened it.
    AppBrowserWindow* b = a->openNewWindowWithURL(kBlank, std::nullopt, false, false);
    ASSERT_TRUE(b);
    EXPECT_EQ(order(), (std::vector<AppBrowserWindow*>{b, a}));
    AppBrowserWindow* c = b->openNewWindowWithURL(kBlank, std::nullopt, true, false);
    ASSERT_TRUE(c);
    EXPECT_EQ(order(), (std::vector<AppBrowserWindow*>{b, c, a}));

    // Bringing a window forward puts it first; so does activation by the window
    // manager (or the user), which arrives later and may repeat.
    auto isActive = [&](AppBrowserWindow* w) { return gtk_window_is_active(controllerOf(w)->window()) != FALSE; };
    a->makeKeyAndOrderFront();
    ASSERT_TRUE(RunLoop::runUntil([&] { return order() == std::vector<AppBrowserWindow*>{a, b, c}; }, 5));
    // Its activation, where the display hands out focus, changes nothing more.
    RunLoop::runUntil([&] { return isActive(a); }, 5);
    ASSERT_EQ(order(), (std::vector<AppBrowserWindow*>{a, b, c}));
    EXPECT_EQ(system->mainWindow(), a);

    gtk_window_present(controllerOf(c)->window());
    const bool focusHandled = RunLoop::runUntil([&] { return isActive(c); }, 10);
    if (focusHandled) {
        EXPECT_EQ(order(), (std::vector<AppBrowserWindow*>{c, a, b}));
        EXPECT_EQ(system->keyWindow(), c);
    } else {
        // No focus handling on this display: activation by hand.
        controllerOf(c)->windowDidBecomeKey();
        EXPECT_EQ(order(), (std::vector<AppBrowserWindow*>{c, a, b}));
    }
    EXPECT_EQ(system->mainWindow(), c);

    // Sending the front window back: the next one comes forward, it goes last.
    controllerOf(c)->browserWindow()->resignKeyAndOrderBack();
    EXPECT_EQ(order(), (std::vector<AppBrowserWindow*>{a, b, c}));
    // Once the display has activated the next window, the order still holds.
    if (focusHandled) {
        EXPECT_TRUE(RunLoop::runUntil([&] { return isActive(a) && !isActive(c); }, 10));
    }
    EXPECT_EQ(order(), (std::vector<AppBrowserWindow*>{a, b, c}));

    // A closed window leaves the list at once, and its handle goes inert.
    b->performClose();
    EXPECT_EQ(order(), (std::vector<AppBrowserWindow*>{a, c}));
    EXPECT_EQ(b->tabCount(), 0u);
    EXPECT_TRUE(b->tabsAllowClose());
    EXPECT_EQ(b->openNewWindowWithURL(kBlank, std::nullopt, false, false), nullptr);
    ASSERT_TRUE(RunLoop::runUntil([&] { return BrowserWindowController::allControllers().size() == 2; }, 5));
}

TEST_F(AppWindowsTest, OpenNewWindowWithURLLoadsIntoTheNewWindow)
{
    AppBrowserWindow* a = openWindow();
    AppBrowserWindow* b = a->openNewWindowWithURL(kCredits, std::nullopt, false, false);
    ASSERT_TRUE(b);
    ASSERT_NE(a, b);
    EXPECT_TRUE(b->isExactBrowserWindowController());
    EXPECT_TRUE(b->hasFullBrowserChrome());
    EXPECT_TRUE(b->isVisible());
    EXPECT_FALSE(b->isMiniaturized());
    ASSERT_EQ(b->tabCount(), 1u);
    ASSERT_TRUE(waitForLoad(tab(b, 0), kCredits)) << tab(b, 0)->currentURI();
    EXPECT_EQ(b->indexOfTabWithURL(kCredits), std::optional<std::size_t>(0));
    EXPECT_EQ(b->indexOfTabWithURL(kLicense), std::nullopt);
    EXPECT_FALSE(b->frontTabIsEmpty());
    EXPECT_FALSE(b->frontTabIsBusy());
    // The opener keeps its own blank tab.
    EXPECT_EQ(a->tabCount(), 1u);
    EXPECT_TRUE(a->frontTabIsEmpty());

    // The same request asks the new window for the address, not the opener's
    // front tab; a blank address leaves the new window blank.
    AppBrowserWindow* blank = b->openNewWindowWithURL(kBlank, std::nullopt, true, false);
    ASSERT_TRUE(blank);
    waitIdle(tab(blank, 0));
    EXPECT_TRUE(blank->frontTabIsEmpty());
    EXPECT_EQ(order().back(), a);
    EXPECT_EQ(order().front(), b); // the background window went behind its opener
    EXPECT_EQ(tab(b, 0)->currentURI(), kCredits);
}

TEST_F(AppWindowsTest, OpenURLArrayThroughTheInterface)
{
    PreferenceManager::sharedInstance().setPref(kParunPrefOpenTabsInBackground, false);
    AppBrowserWindow* w = openWindow();
    BrowserWindowController* c = controllerOf(w);
    waitIdle(tab(w, 0));

    // Append: two new tabs at the end, the first of them selected.
    w->openURLArray({kCredits, kLicense}, kTabOpenPolicyAppend, false);
    ASSERT_EQ(w->tabCount(), 3u);
    EXPECT_EQ(selectedIndex(c), 1u);
    ASSERT_TRUE(waitForLoad(tab(w, 1), kCredits));
    ASSERT_TRUE(waitForLoad(tab(w, 2), kLicense));
    EXPECT_TRUE(tab(w, 0)->isEmpty());
    EXPECT_EQ(w->indexOfTabWithURL(kLicense), std::optional<std::size_t>(2));

    // Reuse from the selected tab: the second and third tabs get the addresses,
    // a third address a new tab.
    w->openURLArray({kLicense, kCredits, kBlank}, kTabOpenPolicyReuseFromSelected, false);
    ASSERT_EQ(w->tabCount(), 4u);
    ASSERT_TRUE(waitForLoad(tab(w, 1), kLicense));
    ASSERT_TRUE(waitForLoad(tab(w, 2), kCredits));
    waitIdle(tab(w, 3));
    EXPECT_TRUE(tab(w, 3)->isEmpty());
    EXPECT_TRUE(tab(w, 0)->isEmpty());
    EXPECT_EQ(selectedIndex(c), 1u);

    // Replacing the tabs: the first tab takes the address, the others close.
    w->selectTabAtIndex(3);
    w->openURLArrayReplacingTabs({kCredits}, true, false);
    ASSERT_EQ(w->tabCount(), 1u);
    ASSERT_TRUE(waitForLoad(tab(w, 0), kCredits));
    EXPECT_EQ(c->browserWrapper(), tab(w, 0));

    // An empty list changes nothing.
    w->openURLArrayReplacingTabs({}, true, false);
    w->openURLArray({}, kTabOpenPolicyAppend, false);
    EXPECT_EQ(w->tabCount(), 1u);

    // With tabs opening in the background, appended tabs leave the selection.
    PreferenceManager::sharedInstance().setPref(kParunPrefOpenTabsInBackground, true);
    w->openURLArray({kLicense}, kTabOpenPolicyAppend, false);
    ASSERT_EQ(w->tabCount(), 2u);
    EXPECT_EQ(selectedIndex(c), 0u);
    ASSERT_TRUE(waitForLoad(tab(w, 1), kLicense));
}

TEST_F(AppWindowsTest, TabsAllowCloseAsksEveryTab)
{
    AppBrowserWindow* w = openWindow();
    w->newTab();
    w->newTab();
    ASSERT_EQ(w->tabCount(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        waitIdle(tab(w, i));
    // Pages here never refuse; asking closes nothing.
    EXPECT_TRUE(w->tabsAllowClose());
    EXPECT_EQ(w->tabCount(), 3u);
    EXPECT_TRUE(w->isVisible());
}

TEST_F(AppWindowsTest, SetWindowClosesQuietlySkipsTheCloseWarning)
{
    PreferenceManager::sharedInstance().setPref(kParunPrefWarnWhenClosingWindows, true);
    AppBrowserWindow* w = openWindow();
    w->newTab();
    ASSERT_EQ(w->tabCount(), 2u);
    waitIdle(tab(w, 0));
    waitIdle(tab(w, 1));

    // The close command asks first; declining keeps the window.
    bool asked = false;
    g_timeout_add(200, +[](gpointer p) -> gboolean {
        if (!ModalRunner::isRunning())
            return G_SOURCE_CONTINUE;
        *static_cast<bool*>(p) = true;
        ModalRunner::stopModalWithCode(0);
        return G_SOURCE_REMOVE;
    }, &asked);
    w->performClose();
    EXPECT_TRUE(asked);
    EXPECT_EQ(order(), (std::vector<AppBrowserWindow*>{w}));
    EXPECT_EQ(w->tabCount(), 2u);

    // Closing quietly: no question, and the window with its controller goes.
    w->setWindowClosesQuietly(true);
    guint guard = g_timeout_add(200, +[](gpointer) -> gboolean {
        ADD_FAILURE() << "the close warning showed";
        ModalRunner::stopModalWithCode(1);
        return G_SOURCE_CONTINUE;
    }, nullptr);
    w->performClose();
    g_source_remove(guard);
    EXPECT_TRUE(order().empty());
    EXPECT_TRUE(RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5));
    EXPECT_TRUE(PreferenceManager::sharedInstance().getBooleanPref(kParunPrefWarnWhenClosingWindows));
}

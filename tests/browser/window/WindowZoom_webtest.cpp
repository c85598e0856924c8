// Zooming a real window to fit its page: a wide page widens the window, a page
// that fits already changes nothing, zooming again gives back the user's size,
// and a blank tab or the bookmarks manager take the screen's frame. Window ›
// Zoom and Zoom All are the commands.
#include "app/ui/ApplicationMenusController.h"
#include "bookmarks/BookmarkManager.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "platform/RunLoop.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "support/LoopbackServer.h"
#include "support/TestEnvironment.h"
#include "support/WebTestUtil.h"
#include "web/view/ui/QVBrowserView.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orvane;
using namespace orvane::test;

namespace {

struct WindowZoom : ::testing::Test {
    LoopbackServer server;
    BrowserWindowController* c = nullptr;

    void SetUp() override
    {
        ensureGtk();
        std::string base = std::string(g_get_home_dir()) + "/web-session";
        QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
        auto page = [](int width, int height) {
            return HttpResponse{200, {{"Content-Type", "text/html"}},
                                "<title>Sized</title><body style='margin:0'><div style='width:" + std::to_string(width) +
                                    "px;height:" + std::to_string(height) + "px;background:#cde'></div></body>"};
        };
        server.handle("/wide", page(1300, 150));
        server.handle("/small", page(200, 100));
        server.handle("/favicon.ico", HttpResponse{404, {}, ""});
        PreferenceManager::sharedInstance().setPref(kParunPrefWarnWhenClosingWindows, false);
        ApplicationMenusController::install(nullptr);
        c = BrowserWindowController::create();
        gtk_window_set_default_size(c->window(), 700, 500);
        c->showWindow();
        ApplicationMenusController::shared()->attachToWindow(*c);
        ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_width(GTK_WIDGET(c->window())) == 700; }, 10));
    }

    void TearDown() override
    {
        for (auto* w : BrowserWindowController::allControllers())
            w->close();
        RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
        BookmarkManager::destroySharedManagerForTesting();
    }

    bool load(const std::string& url)
    {
        c->loadURL(url);
        return RunLoop::runUntil([&] {
            BrowserWrapper* tab = c->browserWrapper();
            return tab && !tab->pendingURI() && !tab->isBusy() && tab->currentURI() == url;
        }, 20);
    }

    std::pair<int, int> size() const
    {
        int w = 0, h = 0;
        gtk_window_get_default_size(c->window(), &w, &h);
        return {w, h};
    }

    // The window shown at this size (the display has applied it).
    bool shownAt(std::pair<int, int> wanted)
    {
        return RunLoop::runUntil([&] {
            return size() == wanted && gtk_widget_get_width(GTK_WIDGET(c->window())) == wanted.first &&
                   gtk_widget_get_height(GTK_WIDGET(c->window())) == wanted.second;
        }, 10);
    }

    void choose(const std::string& action)
    {
        MenuItem* item = ApplicationMenusController::shared()->menus().itemWithAction(action);
        ASSERT_TRUE(item) << action;
        ASSERT_TRUE(item->menu()->performActionForItem(*item)) << action;
    }
};

TEST_F(WindowZoom, AWidePageWidensTheWindowAndZoomingAgainGivesTheUsersSizeBack)
{
    ASSERT_TRUE(load(server.url("/wide")));
    // The page laid out at its own width (what a zoom fits the window to).
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->activeBrowserView()->contentSize().width >= 1300; }, 10));
    GtkWidget* view = c->activeBrowserView()->widget();
    const int viewWidth = gtk_widget_get_width(view);
    ASSERT_GT(viewWidth, 0);
    const std::pair<int, int> user{700, 500};
    choose("performZoom:");
    // The page's width is added to the window's (plus one point while below the screen's width).
    const std::pair<int, int> fitted = size();
    EXPECT_NEAR(fitted.first, 700 + 1300 - viewWidth + 1, 2) << "view " << viewWidth;
    EXPECT_NEAR(fitted.second, 500, 2) << "the page is lower than the window";
    ASSERT_TRUE(shownAt(fitted));
    EXPECT_NEAR(gtk_widget_get_width(c->activeBrowserView()->widget()), 1300, 2);

    // Zoomed: zooming again undoes it, the user's size intact.
    choose("performZoom:");
    ASSERT_TRUE(shownAt(user));

    // A page that fits already: within 10 points of both sizes, nothing changes.
    ASSERT_TRUE(load(server.url("/small")));
    choose("performZoom:");
    RunLoop::runFor(0.2);
    EXPECT_EQ(size(), user);

    // The user's own resize is the size zooming comes back to.
    gtk_window_set_default_size(c->window(), 760, 520);
    ASSERT_TRUE(shownAt({760, 520}));
    ASSERT_TRUE(load(server.url("/wide")));
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->activeBrowserView()->contentSize().width >= 1300; }, 10));
    choose("zoomAll:");
    const std::pair<int, int> zoomed = size();
    EXPECT_GT(zoomed.first, 760 + 400);
    ASSERT_TRUE(shownAt(zoomed));
    choose("zoomAll:");
    EXPECT_TRUE(shownAt({760, 520}));
}

TEST_F(WindowZoom, ABlankTabAndTheBookmarksManagerTakeTheScreensFrame)
{
    std::optional<Rect> screen = c->screenVisibleFrame();
    ASSERT_TRUE(screen);
    const std::pair<int, int> whole{int(screen->width()), int(screen->height())};
    for (const char* address : {"about:blank", "about:bookmarks"}) {
        SCOPED_TRACE(address);
        c->loadURL(address);
        ASSERT_TRUE(RunLoop::runUntil([&] { return c->browserWrapper()->currentURI() == address; }, 20));
        choose("performZoom:");
        EXPECT_EQ(size(), whole);
        choose("performZoom:");
        EXPECT_TRUE(shownAt({700, 500}));
    }
}

} // namespace

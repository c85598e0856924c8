// The bars around a page, driven with real keys and clicks in a real browser
// window: the find bar (Ctrl+F, typing, Return and Shift+Return with wrapping,
// Ctrl+G, Escape), the blocked-popup bar and its commands, and the tab's own keys
// (Escape stops a load, Backspace goes back when the preference says so).
#include "app/ui/ApplicationMenusController.h"
#include "browser/core/BrowserTabView.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "browser/bars/ui/FindBarController.h"
#include "browser/bars/ui/PopupBlockedBar.h"
#include "browser/bars/ui/TransientBar.h"
#include "platform/Menu.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "support/Screenshot.h"
#include "support/LoopbackServer.h"
#include "support/RealInput.h"
#include "support/WebTestUtil.h"
#include "toolkit/ui/QVGradient.h"
#include "web/policy/QVPermission.h"
#include "web/policy/QVPermissionManager.h"
#include "web/view/ui/QVBrowserView.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>

using namespace orvane;
using namespace orvane::test;

namespace {

const char* kHtml = "text/html; charset=utf-8";

struct PageBars : ::testing::Test {
    LoopbackServer server;
    BrowserWindowController* c = nullptr;
    std::vector<std::string> sent;
    NotificationObserver observer;

    void SetUp() override
    {
        ensureGtk();
        ASSERT_TRUE(desktopAvailable()) << "run under tests/support/with-desktop";
        std::string base = std::string(g_get_home_dir()) + "/web-session";
        QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
        server.handle("/favicon.ico", HttpResponse{404, {}, ""});
        server.handle("/find", HttpResponse{200, {{"Content-Type", kHtml}},
            "<title>find</title><body style='font-size:20px'><p id=a>alpha one</p><p>beta</p>"
            "<p id=b>Alpha two</p><p id=c>alpha three</p></body>"});
        server.handle("/plain", HttpResponse{200, {{"Content-Type", kHtml}}, "<title>plain</title><p>plain page</p>"});
        server.handle("/popup", HttpResponse{200, {{"Content-Type", kHtml}}, "<title>popup</title><p>popup</p>"});
        server.handle("/opener", HttpResponse{200, {{"Content-Type", kHtml}},
            "<title>opener</title><p>opens a popup</p><script>window.open('/popup', '', 'width=300,height=200');</script>"});
        PreferenceManager::sharedInstance().setPref(kOrvanePrefEnhancedMode, false);
        PreferenceManager::sharedInstance().setPref(kParunPrefWarnWhenClosingWindows, false);
        QVPermissionManager::permissionManager().removePermissionForHost("127.0.0.1", QVPermissionTypePopup);
        ApplicationMenusController::install(nullptr);
        observer = NotificationObserver(NSMenuWillSendActionNotification, nullptr, [this](const Notification& n) {
            sent.push_back(n.userInfo.get("action").asString());
        });
        c = BrowserWindowController::create();
        gtk_window_set_default_size(c->window(), 900, 600);
        c->showWindow();
        ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(c->window())); }, 5));
        ApplicationMenusController::shared()->attachToWindow(*c);
    }

    void TearDown() override
    {
        observer = NotificationObserver();
        for (auto* w : BrowserWindowController::allControllers())
            w->close();
        RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
        RunLoop::runFor(0.1);
    }

    static bool settled(BrowserWrapper* tab) { return tab && !tab->pendingURI() && !tab->isBusy(); }

    void load(const std::string& path)
    {
        c->loadURL(server.url(path));
        ASSERT_TRUE(RunLoop::runUntil([&] { return settled(c->browserWrapper()) && c->browserWrapper()->currentURI() == server.url(path); }, 15));
    }

    GtkWidget* focused() const { return gtk_root_get_focus(GTK_ROOT(c->window())); }

    static bool inside(GtkWidget* w, GtkWidget* container)
    {
        return w && container && (w == container || gtk_widget_is_ancestor(w, container));
    }

    void focusPage()
    {
        GtkWidget* page = c->activeBrowserView()->widget();
        graphene_rect_t b;
        ASSERT_TRUE(gtk_widget_compute_bounds(page, GTK_WIDGET(c->window()), &b));
        ASSERT_TRUE(clickAt(c->window(), b.origin.x + b.size.width / 2, b.origin.y + b.size.height - 20));
        ASSERT_TRUE(RunLoop::runUntil([&] { return inside(focused(), c->activeBrowserView()->widget()); }, 5));
    }

    void click(GtkWidget* widget)
    {
        graphene_rect_t b;
        ASSERT_TRUE(gtk_widget_compute_bounds(widget, GTK_WIDGET(c->window()), &b));
        ASSERT_TRUE(clickAt(c->window(), b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2));
    }

    // The id of the element holding the page's selection (what the last find selected).
    std::string selectedId()
    {
        auto v = c->activeBrowserView()->evaluateJavaScriptSynchronously(
            "(function(){var s=getSelection();if(!s.rangeCount||s.isCollapsed)return '';"
            "var n=s.anchorNode;while(n&&!n.id)n=n.parentNode;return (n?n.id:'?')+':'+String(s);})()");
        return v && v->isString() ? v->asString() : "";
    }

    void saveScreenshot(const std::string& name)
    {
        ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(c->window()), 10, 0.3));
        GtkWidget* content = gtk_window_get_child(c->window());
        int w = 0, h = 0;
        GdkPaintable* paintable = gtk_widget_paintable_new(content);
        GskRenderNode* node = nullptr;
        RunLoop::runUntil([&] {
            w = gtk_widget_get_width(content);
            h = gtk_widget_get_height(content);
            GtkSnapshot* snapshot = gtk_snapshot_new();
            gdk_paintable_snapshot(paintable, snapshot, w, h);
            node = gtk_snapshot_free_to_node(snapshot);
            return node != nullptr;
        }, 5);
        ASSERT_TRUE(node);
        graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, float(w), float(h));
        GdkTexture* texture = gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(c->window())), node, &bounds);
        std::filesystem::path dir = test::screenshotDir();
        std::filesystem::create_directories(dir);
        std::string path = (dir / name).string();
        EXPECT_TRUE(gdk_texture_save_to_png(texture, path.c_str()));
        std::cout << "screenshot: " << path << "\n";
        g_object_unref(texture);
        gsk_render_node_unref(node);
        g_object_unref(paintable);
    }
};

// A pixel of a rendering, as 0-255 components.
struct Rgb {
    int r, g, b;
};
Rgb pixelAt(GdkTexture* texture, int x, int y)
{
    const int w = gdk_texture_get_width(texture), h = gdk_texture_get_height(texture);
    std::vector<guchar> data(std::size_t(w) * std::size_t(h) * 4);
    gdk_texture_download(texture, data.data(), std::size_t(w) * 4);
    const guchar* p = &data[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4]; // BGRA
    return {p[2], p[1], p[0]};
}
::testing::AssertionResult isGray(Rgb p, double level)
{
    const int v = int(std::lround(level * 255));
    if (std::abs(p.r - v) <= 3 && std::abs(p.g - v) <= 3 && std::abs(p.b - v) <= 3)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << p.r << ", " << p.g << ", " << p.b << ") is not grey " << v;
}

// Every gradient drawn while it lives.
struct DrawnGradients {
    struct Drawn {
        GdkRGBA start, end;
        graphene_rect_t rect;
        double angle;
    };
    std::vector<Drawn> drawn;
    DrawnGradients()
    {
        QVGradient::setDrawObserver([this](const QVGradient& g, const graphene_rect_t& r, double angle) {
            drawn.push_back({g.startingColor(), g.endingColor(), r, angle});
        });
    }
    ~DrawnGradients() { QVGradient::setDrawObserver(nullptr); }
    // A grey gradient from `start` to `end` at `angle` into a rectangle of that size.
    bool contains(double start, double end, double angle, double width, double height) const
    {
        return std::any_of(drawn.begin(), drawn.end(), [&](const Drawn& d) {
            return std::abs(d.start.red - start) < 1e-3 && std::abs(d.end.red - end) < 1e-3 && d.angle == angle &&
                   d.rect.size.width == width && d.rect.size.height == height;
        });
    }
};

TEST_F(PageBars, FindBarOpensHighlightsCountsStepsWithWrapAndCloses)
{
    load("/find");
    ASSERT_TRUE(activateWindow(c->window()));
    focusPage();
    BrowserWrapper* tab = c->browserWrapper();
    FindBarController* find = tab->findBarController();

    sent.clear();
    ASSERT_TRUE(pressKeys("ctrl+f"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return find->isShown() && inside(focused(), find->searchField()); }, 5));
    EXPECT_EQ(sent, std::vector<std::string>{"find:"});
    // Below the page, and the page keeps the rest of the tab.
    EXPECT_EQ(tab->transientBarAt(1), find->findBar());
    graphene_rect_t page, bar;
    ASSERT_TRUE(gtk_widget_compute_bounds(c->activeBrowserView()->widget(), GTK_WIDGET(c->window()), &page));
    ASSERT_TRUE(RunLoop::runUntil([&] {
        return gtk_widget_compute_bounds(find->findBar()->widget(), GTK_WIDGET(c->window()), &bar) && bar.size.height > 0 &&
               gtk_widget_compute_bounds(c->activeBrowserView()->widget(), GTK_WIDGET(c->window()), &page) &&
               bar.origin.y >= page.origin.y + page.size.height - 1;
    }, 5));

    // Typing highlights and counts every match (case-insensitive: "Alpha" counts).
    ASSERT_TRUE(runXdotool({"type", "--delay", "30", "alpha"}));
    auto markCount = [&] {
        auto m = c->activeBrowserView()->evaluateJavaScriptSynchronously("document.querySelectorAll('mark').length");
        return m ? m->asInteger() : -1;
    };
    // (A pause while typing may count the matches of "alph" first: wait for the whole word's.)
    ASSERT_TRUE(RunLoop::runUntil([&] {
        return find->searchText() == "alpha" && find->status().text == "3 matches" && markCount() == 3;
    }, 10)) << find->status().text << ", " << markCount() << " highlighted";
    EXPECT_FALSE(find->searchFailed());
    saveScreenshot("find-bar-with-matches.png");

    // Return steps forwards through the matches in page order, Shift+Return back;
    // "Search wrapped" shows exactly when a step went round the end of the page.
    const std::string order = "abc";
    auto current = [&]() -> int {
        std::string id = selectedId();
        return id.size() > 1 && id[1] == ':' ? int(order.find(id[0])) : -1;
    };
    ASSERT_TRUE(pressKeys("Return"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return current() >= 0; }, 5)) << selectedId();
    int at = current();
    bool sawWrap[2] = {false, false};
    for (int i = 0; i < 6; ++i) {
        bool forwards = i < 3;
        int expected = (at + (forwards ? 1 : 2)) % 3;
        bool wraps = forwards ? expected == 0 : expected == 2;
        ASSERT_TRUE(pressKeys(forwards ? "Return" : "shift+Return"));
        EXPECT_TRUE(RunLoop::runUntil([&] { return current() == expected; }, 5))
            << "step " << i << ": expected " << order[expected] << ", selection " << selectedId();
        EXPECT_TRUE(RunLoop::runUntil([&] { return find->status().text == (wraps ? "Search wrapped" : ""); }, 5))
            << "step " << i << ": status '" << find->status().text << "'";
        sawWrap[forwards ? 0 : 1] = sawWrap[forwards ? 0 : 1] || wraps;
        EXPECT_TRUE(inside(focused(), find->searchField()));
        at = expected;
    }
    EXPECT_TRUE(sawWrap[0] && sawWrap[1]);

    // Ctrl+G is Find Next once a find text exists, Shift+Ctrl+G Find Previous.
    EXPECT_EQ(c->activeBrowserView()->lastFindText(), "alpha");
    sent.clear();
    ASSERT_TRUE(pressKeys("ctrl+g"));
    EXPECT_TRUE(RunLoop::runUntil([&] { return current() == (at + 1) % 3; }, 5)) << selectedId();
    EXPECT_EQ(sent, std::vector<std::string>{"findActions:"});
    ASSERT_TRUE(pressKeys("ctrl+shift+g"));
    EXPECT_TRUE(RunLoop::runUntil([&] { return current() == at; }, 5)) << selectedId();

    // A text that is not on the page takes the failure look.
    ASSERT_TRUE(pressKeys("ctrl+a"));
    ASSERT_TRUE(runXdotool({"type", "--delay", "30", "zebra"}));
    ASSERT_TRUE(pressKeys("Return"));
    EXPECT_TRUE(RunLoop::runUntil([&] { return find->searchFailed() && find->status().text == "Not found"; }, 5))
        << find->status().text;
    EXPECT_TRUE(gtk_widget_has_css_class(find->searchField(), "failed"));

    // Escape closes the bar, gives the keyboard back to the page and clears the highlights.
    ASSERT_TRUE(pressKeys("Escape"));
    EXPECT_TRUE(RunLoop::runUntil([&] { return !find->isShown(); }, 5));
    EXPECT_EQ(tab->transientBarAt(1), nullptr);
    EXPECT_TRUE(RunLoop::runUntil([&] { return inside(focused(), c->activeBrowserView()->widget()); }, 5));
    EXPECT_TRUE(RunLoop::runUntil([&] {
        auto m = c->activeBrowserView()->evaluateJavaScriptSynchronously("document.querySelectorAll('mark').length");
        return m && m->asInteger() == 0;
    }, 5));

    // Showing the bar again fills in the text last searched for.
    ASSERT_TRUE(pressKeys("ctrl+f"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return find->isShown(); }, 5));
    EXPECT_EQ(find->searchText(), "zebra");
    EXPECT_EQ(find->status().text, "");
}

// The bars' backgrounds are gradients: the find bar's light one from the top
// down under its top line, only while its window is the active one, and the
// blocked-popup bar's dark one in two halves (the top one rounded up).
TEST_F(PageBars, BarsPaintTheirBackgroundGradients)
{
    DrawnGradients gradients;
    load("/opener");
    BrowserWrapper* tab = c->browserWrapper();
    ASSERT_TRUE(RunLoop::runUntil([&] { return tab->blockedPopupBar() && tab->transientBarAt(0) == tab->blockedPopupBar(); }, 10));
    ASSERT_TRUE(activateWindow(c->window()));
    focusPage();
    ASSERT_TRUE(pressKeys("ctrl+f"));
    FindBarController* find = tab->findBarController();
    ASSERT_TRUE(RunLoop::runUntil([&] { return find->isShown(); }, 5));
    GtkWidget* content = gtk_window_get_child(c->window());
    graphene_rect_t fb{}, pb{};
    ASSERT_TRUE(RunLoop::runUntil([&] {
        return gtk_widget_compute_bounds(find->findBar()->widget(), content, &fb) && fb.size.height > 1 &&
               gtk_widget_compute_bounds(tab->blockedPopupBar()->widget(), content, &pb) && pb.size.height > 1;
    }, 5));
    const float popupTop = std::ceil(pb.size.height / 2);
    ASSERT_TRUE(RunLoop::runUntil([&] {
        return gradients.contains(0.9137254901960784, 0.8117647058823529, 270, fb.size.width, fb.size.height - 1) &&
               gradients.contains(0.364706, 0.298039, 270, pb.size.width, popupTop) &&
               gradients.contains(0.207843, 0.290196, 270, pb.size.width, pb.size.height - popupTop);
    }, 5)) << gradients.drawn.size() << " gradients drawn";

    // What the window shows, in a column of the bars' left padding.
    GdkTexture* shot = renderWidget(content);
    ASSERT_TRUE(shot);
    const int fx = int(fb.origin.x) + 2, fy = int(fb.origin.y), fh = int(fb.size.height);
    EXPECT_TRUE(isGray(pixelAt(shot, fx, fy), 160 / 255.0)) << "the line along the top";
    EXPECT_TRUE(isGray(pixelAt(shot, fx, fy + 1), 0.9137254901960784)) << "the start colour under it";
    EXPECT_TRUE(isGray(pixelAt(shot, fx, fy + fh - 1), 0.8117647058823529)) << "the end colour at the bottom";
    const int px = int(pb.origin.x) + 2, py = int(pb.origin.y), top = int(popupTop), ph = int(pb.size.height);
    EXPECT_TRUE(isGray(pixelAt(shot, px, py), 0.364706));
    EXPECT_TRUE(isGray(pixelAt(shot, px, py + top - 1), 0.298039));
    EXPECT_TRUE(isGray(pixelAt(shot, px, py + top), 0.207843));
    EXPECT_TRUE(isGray(pixelAt(shot, px, py + ph - 1), 0.290196));
    g_object_unref(shot);

    // Another window in front: the find bar has no gradient of its own then.
    GtkWidget* other = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(other), 200, 100);
    ASSERT_TRUE(activateWindow(GTK_WINDOW(other)));
    ASSERT_TRUE(RunLoop::runUntil([&] { return !gtk_window_is_active(c->window()); }, 5));
    ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(c->window()), 5));
    shot = renderWidget(content);
    ASSERT_TRUE(shot);
    EXPECT_FALSE(isGray(pixelAt(shot, fx, fy + 1), 0.9137254901960784));
    EXPECT_TRUE(isGray(pixelAt(shot, fx, fy), 160 / 255.0)) << "the line stays";
    g_object_unref(shot);
    gtk_window_destroy(GTK_WINDOW(other));
}

TEST_F(PageBars, ABarTakesItsPlaceOnlyFromAReplaceableBar)
{
    struct FixedBar : TransientBar {
        FixedBar() : TransientBar("find-bar") {}
        bool isReplaceable() const override { return false; }
    };
    load("/plain");
    BrowserWrapper* tab = c->browserWrapper();
    TransientBar plain("find-bar");
    FixedBar fixed;
    EXPECT_FALSE(tab->showTransientBar(nullptr, 0));
    EXPECT_FALSE(tab->showTransientBar(&plain, 2));
    EXPECT_TRUE(tab->showTransientBar(&plain, 0));
    EXPECT_FALSE(tab->showTransientBar(&plain, 0)); // already there
    EXPECT_TRUE(tab->showTransientBar(&fixed, 0));  // replaces the replaceable bar
    EXPECT_EQ(tab->transientBarAt(0), &fixed);
    EXPECT_EQ(gtk_widget_get_parent(plain.widget()), nullptr);
    EXPECT_FALSE(tab->showTransientBar(&plain, 0)); // the fixed bar keeps its place
    EXPECT_TRUE(tab->showTransientBar(&plain, 1));
    // Above the page and below it.
    graphene_rect_t top, page, bottom;
    ASSERT_TRUE(RunLoop::runUntil([&] {
        return gtk_widget_compute_bounds(fixed.widget(), GTK_WIDGET(c->window()), &top) &&
               gtk_widget_compute_bounds(plain.widget(), GTK_WIDGET(c->window()), &bottom) &&
               gtk_widget_compute_bounds(c->activeBrowserView()->widget(), GTK_WIDGET(c->window()), &page) &&
               top.size.height > 0 && bottom.size.height > 0 && top.origin.y + top.size.height <= page.origin.y + 1 &&
               bottom.origin.y >= page.origin.y + page.size.height - 1;
    }, 5)) << top.origin.y + top.size.height << " " << page.origin.y << " " << page.origin.y + page.size.height << " " << bottom.origin.y;
    tab->removeTransientBar(&fixed, true);
    tab->removeTransientBar(&plain, true);
    EXPECT_EQ(tab->transientBarAt(0), nullptr);
    EXPECT_EQ(tab->transientBarAt(1), nullptr);
    // A new page takes every bar away.
    EXPECT_TRUE(tab->showTransientBar(&plain, 1));
    load("/find");
    EXPECT_EQ(tab->transientBarAt(1), nullptr);
}

TEST_F(PageBars, ClosingTheTabWhileAFindWaitsIsSafe)
{
    load("/find");
    c->newTab();
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().numberOfTabViewItems() == 2 && settled(c->browserWrapper()); }, 15));
    load("/find");
    BrowserWrapper* tab = c->browserWrapper();
    BrowserTabViewItem* item = c->tabBrowser().selectedTabViewItem();
    tab->showFindBar();
    FindBarController* find = tab->findBarController();
    ASSERT_TRUE(find->isShown());
    gtk_editable_set_text(GTK_EDITABLE(find->searchField()), "alpha");
    bool closed = false;
    NotificationObserver gone(kBrowserInstanceClosedNotification, tab, [&](const Notification&) { closed = true; });
    // The tab closes while the find waits for the page's answer.
    struct Closer {
        BrowserWindowController* c;
        BrowserTabViewItem* item;
    } closer{c, item};
    g_idle_add_full(G_PRIORITY_HIGH, [](gpointer d) -> gboolean {
        auto* cl = static_cast<Closer*>(d);
        cl->c->closeTab(cl->item);
        return G_SOURCE_REMOVE;
    }, &closer, nullptr);
    find->findNext();
    EXPECT_TRUE(RunLoop::runUntil([&] { return closed && c->tabBrowser().numberOfTabViewItems() == 1; }, 5));
    // The window goes on working.
    load("/plain");
}

TEST_F(PageBars, BlockedPopupShowsTheBarAndItsCommandsAct)
{
    load("/opener");
    BrowserWrapper* tab = c->browserWrapper();
    ASSERT_TRUE(RunLoop::runUntil([&] { return tab->blockedPopupBar() && tab->transientBarAt(0) == tab->blockedPopupBar(); }, 10));
    EXPECT_EQ(tab->blockedPopupBar()->message(), "127.0.0.1 tried to open a pop-up window.");
    ASSERT_TRUE(activateWindow(c->window()));
    saveScreenshot("blocked-popup-bar.png");

    // Close hides it; the popup stays blocked.
    click(tab->blockedPopupBar()->button(3));
    ASSERT_TRUE(RunLoop::runUntil([&] { return tab->transientBarAt(0) == nullptr && !tab->blockedPopupBar(); }, 5));
    EXPECT_EQ(BrowserWindowController::allControllers().size(), 1u);

    // Show opens the recorded popup, in order, and empties the list.
    c->activeBrowserView()->reload(0);
    ASSERT_TRUE(RunLoop::runUntil([&] { return tab->blockedPopupBar() != nullptr; }, 10));
    ASSERT_TRUE(RunLoop::runUntil([&] { return tab->transientBarAt(0) == tab->blockedPopupBar(); }, 5));
    ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(c->window()), 5));
    click(tab->blockedPopupBar()->button(0));
    ASSERT_TRUE(RunLoop::runUntil([&] { return BrowserWindowController::allControllers().size() == 2; }, 10));
    BrowserWindowController* popup = nullptr;
    for (auto* w : BrowserWindowController::allControllers())
        if (w != c)
            popup = w;
    ASSERT_TRUE(popup);
    EXPECT_TRUE(RunLoop::runUntil([&] { return popup->browserWrapper() && popup->browserWrapper()->currentURI() == server.url("/popup"); }, 10));
    EXPECT_EQ(tab->transientBarAt(0), nullptr);
    EXPECT_FALSE(tab->popupsBlocked());
    EXPECT_NE(QVPermissionManager::permissionManager().policyForURI(server.url("/opener"), QVPermissionTypePopup), QVPermissionAllow);
    popup->close();
    ASSERT_TRUE(RunLoop::runUntil([&] { return BrowserWindowController::allControllers().size() == 1; }, 5));

    // Never Show denies the site's popups: the next one brings no bar.
    ASSERT_TRUE(activateWindow(c->window()));
    c->activeBrowserView()->reload(0);
    ASSERT_TRUE(RunLoop::runUntil([&] { return tab->transientBarAt(0) == tab->blockedPopupBar() && tab->blockedPopupBar(); }, 10));
    ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(c->window()), 5));
    click(tab->blockedPopupBar()->button(2));
    ASSERT_TRUE(RunLoop::runUntil([&] { return tab->transientBarAt(0) == nullptr; }, 5));
    EXPECT_EQ(QVPermissionManager::permissionManager().policyForURI(server.url("/opener"), QVPermissionTypePopup), QVPermissionDeny);
    c->activeBrowserView()->reload(0);
    ASSERT_TRUE(RunLoop::runUntil([&] { return settled(tab); }, 10));
    RunLoop::runFor(0.5);
    EXPECT_EQ(tab->transientBarAt(0), nullptr);
    EXPECT_FALSE(tab->popupsBlocked());
    QVPermissionManager::permissionManager().removePermissionForHost("127.0.0.1", QVPermissionTypePopup);
}

// With the program's own defaults a page's new window opens as a tab in front:
// the popup the bar opens becomes the front tab, and the tab whose bar was
// clicked is no longer the window's front tab (it has no delegate any more)
// while its command finishes. Show and Always Allow open the popup without
// ending the program, the bar goes away, and Always Allow records the site.
TEST_F(PageBars, ShowAndAlwaysAllowOnTheBarOpenThePopupAsTheFrontTab)
{
    auto& prefs = PreferenceManager::sharedInstance();
    prefs.setPref(kParunPrefSingleWindowModeTargetBehavior, 3);
    prefs.setPref(kParunPrefSingleWindowModeTabsOpenInBackground, false);
    prefs.setPref(kParunPrefSingleWindowModeRestriction, 0);
    server.handle("/onload", HttpResponse{200, {{"Content-Type", kHtml}},
        "<title>onload</title><body onload=\"window.open('/popup')\"><p>opens a popup once loaded</p></body>"});
    const std::string opener = server.url("/onload"), popupURL = server.url("/popup");
    load("/onload");
    BrowserWrapper* tab = c->browserWrapper();
    BrowserTabViewItem* openerItem = c->tabBrowser().selectedTabViewItem();
    ASSERT_TRUE(activateWindow(c->window()));

    // Clicks a command of the bar of the opener's tab (in front, its page
    // reloaded until the bar shows); answers the tab the popup opened in.
    auto clickCommand = [&](int button) -> BrowserWrapper* {
        EXPECT_TRUE(RunLoop::runUntil([&] {
            return tab->blockedPopupBar() && tab->transientBarAt(0) == tab->blockedPopupBar() && settled(tab);
        }, 10));
        if (!tab->blockedPopupBar())
            return nullptr;
        EXPECT_TRUE(waitForPaintedFrames(GTK_WIDGET(c->window()), 5));
        EXPECT_EQ(c->browserWrapper(), tab);
        EXPECT_EQ(tab->delegate(), static_cast<BrowserUIDelegate*>(c));
        click(tab->blockedPopupBar()->button(button));
        EXPECT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().numberOfTabViewItems() == 2 && c->browserWrapper() != tab; }, 10));
        BrowserWrapper* opened = c->browserWrapper();
        EXPECT_TRUE(RunLoop::runUntil([&] { return opened && settled(opened) && opened->currentURI() == popupURL; }, 10))
            << (opened ? opened->currentURI() : "no tab");
        return opened;
    };

    // Show: the popup is the front tab of the same window; the opener's bar is gone.
    BrowserWrapper* opened = clickCommand(0);
    ASSERT_TRUE(opened);
    EXPECT_EQ(BrowserWindowController::allControllers().size(), 1u);
    EXPECT_EQ(tab->delegate(), nullptr);
    EXPECT_EQ(tab->transientBarAt(0), nullptr);
    EXPECT_FALSE(tab->blockedPopupBar());
    EXPECT_FALSE(tab->popupsBlocked());
    EXPECT_EQ(tab->currentURI(), opener);
    EXPECT_NE(QVPermissionManager::permissionManager().policyForURI(opener, QVPermissionTypePopup), QVPermissionAllow);
    saveScreenshot("blocked-popup-shown-in-front-tab.png");
    c->closeTab(c->tabBrowser().selectedTabViewItem());
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().numberOfTabViewItems() == 1; }, 5));
    ASSERT_EQ(c->tabBrowser().selectedTabViewItem(), openerItem);

    // Always Allow: the same, and the site may open popups from now on.
    c->activeBrowserView()->reload(0);
    opened = clickCommand(1);
    ASSERT_TRUE(opened);
    EXPECT_EQ(tab->transientBarAt(0), nullptr);
    EXPECT_FALSE(tab->blockedPopupBar());
    EXPECT_FALSE(tab->popupsBlocked());
    EXPECT_EQ(QVPermissionManager::permissionManager().policyForURI(opener, QVPermissionTypePopup), QVPermissionAllow);
    c->closeTab(c->tabBrowser().selectedTabViewItem());
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().numberOfTabViewItems() == 1; }, 5));

    // The allowed site's next popup opens by itself, without a bar.
    c->activeBrowserView()->reload(0);
    EXPECT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().numberOfTabViewItems() == 2; }, 10));
    EXPECT_EQ(tab->transientBarAt(0), nullptr);
    EXPECT_FALSE(tab->popupsBlocked());
    QVPermissionManager::permissionManager().removePermissionForHost("127.0.0.1", QVPermissionTypePopup);
}

// A click is no licence for a script's window: with popup blocking on, the
// window a click handler opens is blocked and listed in the bar, unless the site
// may open popups; a link with a target opens its tab unchecked.
TEST_F(PageBars, AClickHandlersPopupIsBlockedWhileALinksTargetOpens)
{
    auto& prefs = PreferenceManager::sharedInstance();
    prefs.setPref(kParunPrefBlockPopups, true);
    prefs.setPref(kParunPrefSingleWindowModeTargetBehavior, 3);
    prefs.setPref(kParunPrefSingleWindowModeTabsOpenInBackground, false);
    prefs.setPref(kParunPrefSingleWindowModeRestriction, 0);
    server.handle("/clicks", HttpResponse{200, {{"Content-Type", kHtml}},
        "<title>clicks</title><body style='font-size:24px'>"
        "<button id=script style='padding:20px' onclick=\"window.open('/popup', '', 'width=300,height=200')\">script</button>"
        "<p><a id=link href='/plain' target=_blank style='padding:20px'>link</a></p></body>"});
    load("/clicks");
    BrowserWrapper* tab = c->browserWrapper();
    BrowserTabViewItem* openerItem = c->tabBrowser().selectedTabViewItem();
    ASSERT_TRUE(activateWindow(c->window()));
    // A real click on an element of the opener's page, wherever the bars put it.
    auto clickElement = [&](const std::string& id) {
        ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(c->window()), 5));
        auto v = tab->browserView()->evaluateJavaScriptSynchronously(
            "(function(){var r=document.getElementById('" + id + "').getBoundingClientRect();return [r.x+r.width/2,r.y+r.height/2];})()");
        ASSERT_TRUE(v && v->isArray() && v->asArray().size() == 2);
        graphene_rect_t b;
        ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(tab->browserView()->webView()), GTK_WIDGET(c->window()), &b));
        ASSERT_TRUE(clickAt(c->window(), b.origin.x + v->asArray()[0].asReal(), b.origin.y + v->asArray()[1].asReal()));
    };

    // The click handler's window is blocked and listed in the bar.
    clickElement("script");
    ASSERT_TRUE(RunLoop::runUntil([&] { return tab->blockedPopupBar() && tab->transientBarAt(0) == tab->blockedPopupBar(); }, 10));
    ASSERT_EQ(tab->blockedPopups().size(), 1u);
    EXPECT_EQ(tab->blockedPopups()[0].asDictionary().at("url").asString(), server.url("/popup"));
    EXPECT_EQ(c->tabBrowser().numberOfTabViewItems(), 1u);
    EXPECT_EQ(BrowserWindowController::allControllers().size(), 1u);
    EXPECT_TRUE(server.requestsFor("/popup").empty());

    // The link with a target opens its tab.
    clickElement("link");
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().numberOfTabViewItems() == 2 && c->browserWrapper() != tab; }, 10));
    BrowserWrapper* opened = c->browserWrapper();
    EXPECT_TRUE(RunLoop::runUntil([&] { return settled(opened) && opened->currentURI() == server.url("/plain"); }, 10))
        << opened->currentURI();
    EXPECT_EQ(tab->blockedPopups().size(), 1u);
    c->closeTab(c->tabBrowser().selectedTabViewItem());
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().numberOfTabViewItems() == 1; }, 5));
    ASSERT_EQ(c->tabBrowser().selectedTabViewItem(), openerItem);

    // With the site's popup permission the click handler's window opens.
    QVPermissionManager::permissionManager().setPolicy(QVPermissionAllow, "127.0.0.1", QVPermissionTypePopup);
    clickElement("script");
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().numberOfTabViewItems() == 2 && c->browserWrapper() != tab; }, 10));
    opened = c->browserWrapper();
    EXPECT_TRUE(RunLoop::runUntil([&] { return settled(opened) && opened->currentURI() == server.url("/popup"); }, 10))
        << opened->currentURI();
    EXPECT_EQ(tab->blockedPopups().size(), 1u);
    QVPermissionManager::permissionManager().removePermissionForHost("127.0.0.1", QVPermissionTypePopup);
}

TEST_F(PageBars, TabKeysStopTheLoadAndGoBackAndForwardOutsideTextFields)
{
    load("/plain");
    load("/find");
    ASSERT_TRUE(activateWindow(c->window()));
    focusPage();
    BrowserWrapper* tab = c->browserWrapper();

    // Backspace does nothing while the preference says so, goes back when it says
    // "back", and Shift+Backspace goes forward again.
    PreferenceManager::sharedInstance().setPref(kParunPrefBackspaceAction, kBackspaceActionNone);
    ASSERT_TRUE(pressKeys("BackSpace"));
    RunLoop::runFor(0.5);
    EXPECT_EQ(tab->currentURI(), server.url("/find"));
    PreferenceManager::sharedInstance().setPref(kParunPrefBackspaceAction, kBackspaceActionBack);
    ASSERT_TRUE(pressKeys("BackSpace"));
    EXPECT_TRUE(RunLoop::runUntil([&] { return settled(tab) && tab->currentURI() == server.url("/plain"); }, 10));
    ASSERT_TRUE(pressKeys("shift+BackSpace"));
    EXPECT_TRUE(RunLoop::runUntil([&] { return settled(tab) && tab->currentURI() == server.url("/find"); }, 10));
    PreferenceManager::sharedInstance().setPref(kParunPrefBackspaceAction, kBackspaceActionNone);

    // Ctrl+Left and Ctrl+Right go back and forward, except in a text field of the page.
    // (A key that met the page still busy with the last step is pressed once more.)
    auto pressUntilAt = [&](const char* keys, const std::string& url) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_TRUE(RunLoop::runUntil([&] { return settled(tab) && inside(focused(), c->activeBrowserView()->widget()); }, 5));
            EXPECT_TRUE(pressKeys(keys));
            if (RunLoop::runUntil([&] { return settled(tab) && tab->currentURI() == url; }, 5))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(pressUntilAt("ctrl+Left", server.url("/plain")));
    EXPECT_TRUE(pressUntilAt("ctrl+Right", server.url("/find")));
    server.handle("/field", HttpResponse{200, {{"Content-Type", kHtml}}, "<title>field</title><input id=t value='two words'>"});
    load("/field");
    c->activeBrowserView()->evaluateJavaScriptSynchronously("var t = document.getElementById('t'); t.focus(); t.setSelectionRange(9, 9); 0");
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->activeBrowserView()->isTextFieldFocused(); }, 5));
    for (const char* keys : {"ctrl+Left", "BackSpace", "Escape"})
        ASSERT_TRUE(pressKeys(keys));
    RunLoop::runFor(0.5);
    EXPECT_EQ(tab->currentURI(), server.url("/field"));
    auto text = c->activeBrowserView()->evaluateJavaScriptSynchronously("document.getElementById('t').value");
    ASSERT_TRUE(text && text->isString());
    EXPECT_EQ(text->asString(), "twowords"); // Backspace deleted in the field, after the caret moved a word left
    load("/find");
    focusPage();

    HttpResponse slow{200, {{"Content-Type", kHtml}}, "<title>slow</title>slow"};
    slow.delaySeconds = 8;
    server.handle("/slow", slow);
    focusPage();
    c->loadURL(server.url("/slow"), std::nullopt, false, false);
    ASSERT_TRUE(RunLoop::runUntil([&] { return tab->isBusy(); }, 5));
    ASSERT_TRUE(inside(focused(), c->activeBrowserView()->widget()));
    sent.clear();
    ASSERT_TRUE(pressKeys("Escape"));
    EXPECT_TRUE(RunLoop::runUntil([&] { return !tab->isBusy(); }, 3));
    EXPECT_TRUE(sent.empty()) << sent.front();
}

} // namespace

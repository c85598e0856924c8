// Site icons far larger than the 16 points a row or button gives them (64 by 64
// and 256 by 256 pictures from a loopback server) in a real window: every place
// that shows a page's icon draws it within 16 by 16 points, whole: the tab
// buttons, the address field, the bookmark bar's buttons, the completion list,
// the manager's bookmark and history rows, and the vertical tab sidebar. (The
// menus built from bookmarks show their titles only: GTK's popover menus show
// an item's icon only in place of its label.)
#include "app/ui/MainController.h"
#include "bookmarks/BookmarkManager.h"
#include "browser/addressfield/AutoCompleteDataSource.h"
#include "browser/addressfield/ui/AutoCompleteTextField.h"
#include "browser/bookmarkbar/ui/BookmarkToolbar.h"
#include "browser/core/BrowserTabView.h"
#include "browser/manager/ui/BookmarkViewController.h"
#include "browser/manager/ui/HistoryOutlineViewDelegate.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "browser/tabstrip/ui/BrowserContainerView.h"
#include "browser/tabstrip/ui/TabButtonView.h"
#include "browser/tabstrip/ui/VerticalTabSidebar.h"
#include "browser/window/ui/BrowserWindowCommands.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "location/HistoryStore.h"
#include "location/SiteIconTestSupport.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "support/LoopbackServer.h"
#include "support/RealInput.h"
#include "support/Screenshot.h"
#include "support/WebTestUtil.h"
#include "toolkit/ui/ExtendedListViewWidget.h"
#include "toolkit/ui/RQAttachedWindow.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

using namespace orvane;
using namespace orvane::test;

namespace {

// Colours no part of the interface uses: any pixel of one belongs to an icon.
constexpr guint32 kMagenta = 0xC820C8FF; // the 64 by 64 icon
constexpr guint32 kTeal = 0x14B4B4FF;    // the 256 by 256 icon

struct Box {
    int x0, y0, x1, y1; // inclusive
    int width() const { return x1 - x0 + 1; }
    int height() const { return y1 - y0 + 1; }
};

// The boxes around each group of touching pixels of the colour (within a small
// tolerance for filtering) in the widget, as its window (or popover) draws it;
// groups of a few pixels are left out. Boxes are in the widget's coordinates.
// (The whole window is rendered: rendering a widget inside it alone would leave
// the window unpainted afterwards.)
std::vector<Box> iconBoxes(GtkWidget* widget, guint32 rgba)
{
    std::vector<Box> boxes;
    GtkWidget* native = GTK_WIDGET(gtk_widget_get_native(widget));
    graphene_rect_t bounds{};
    if (!native || !gtk_widget_compute_bounds(widget, native, &bounds))
        return boxes;
    GdkTexture* texture = renderWidget(native);
    if (!texture)
        return boxes;
    const int tw = gdk_texture_get_width(texture), th = gdk_texture_get_height(texture);
    std::vector<guchar> data(std::size_t(tw) * th * 4);
    gdk_texture_download(texture, data.data(), std::size_t(tw) * 4); // B G R A, opaque here
    g_object_unref(texture);
    const int ox = int(std::lround(bounds.origin.x)), oy = int(std::lround(bounds.origin.y));
    const int w = std::min(int(std::lround(bounds.size.width)), tw - ox);
    const int h = std::min(int(std::lround(bounds.size.height)), th - oy);
    if (ox < 0 || oy < 0 || w <= 0 || h <= 0)
        return boxes;
    const int r = int(rgba >> 24), g = int((rgba >> 16) & 0xff), b = int((rgba >> 8) & 0xff);
    std::vector<char> match(std::size_t(w) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const guchar* p = &data[(std::size_t(oy + y) * tw + ox + x) * 4];
            match[std::size_t(y) * w + x] = std::abs(p[2] - r) <= 24 && std::abs(p[1] - g) <= 24 && std::abs(p[0] - b) <= 24;
        }
    std::vector<int> stack;
    for (int start = 0; start < w * h; ++start) {
        if (!match[start])
            continue;
        Box box{start % w, start / w, start % w, start / w};
        int count = 0;
        match[start] = 0;
        stack.push_back(start);
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            ++count;
            const int x = i % w, y = i / w;
            box = Box{std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x), std::max(box.y1, y)};
            for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                const int nx = x + dx, ny = y + dy;
                if (nx >= 0 && ny >= 0 && nx < w && ny < h && match[ny * w + nx]) {
                    match[ny * w + nx] = 0;
                    stack.push_back(ny * w + nx);
                }
            }
        }
        if (count >= 16)
            boxes.push_back(box);
    }
    return boxes;
}

std::string describe(const std::vector<Box>& boxes)
{
    std::string s;
    for (const Box& b : boxes)
        s += " " + std::to_string(b.width()) + "x" + std::to_string(b.height()) + "@" + std::to_string(b.x0) + "," +
             std::to_string(b.y0);
    return s.empty() ? " none" : s;
}

// Each icon of the colour in the widget: at least one, none larger than 16 by
// 16 points, each nearly the whole 16 on both sides (the edges may be blended
// with what is behind them).
void expectIconsFit(GtkWidget* widget, guint32 colour, const std::string& place)
{
    SCOPED_TRACE(place);
    ASSERT_TRUE(widget);
    std::vector<Box> boxes = iconBoxes(widget, colour);
    EXPECT_FALSE(boxes.empty()) << "no icon shown";
    for (const Box& b : boxes) {
        EXPECT_LE(b.width(), 16) << describe(boxes);
        EXPECT_LE(b.height(), 16) << describe(boxes);
        EXPECT_GE(b.width(), 13) << describe(boxes);
        EXPECT_GE(b.height(), 13) << describe(boxes);
        // Whole: not cut at the widget's edges.
        EXPECT_GT(b.x0, 0) << describe(boxes);
        EXPECT_GT(b.y0, 0) << describe(boxes);
        EXPECT_LT(b.x1, gtk_widget_get_width(widget) - 1) << describe(boxes);
        EXPECT_LT(b.y1, gtk_widget_get_height(widget) - 1) << describe(boxes);
    }
}

struct SiteIconSizes : ::testing::Test {
    LoopbackServer server;
    std::string sixtyFour, twoFiftySix;

    void SetUp() override
    {
        ensureGtk();
        ASSERT_TRUE(desktopAvailable()) << "run under tests/support/with-desktop";
        std::string base = std::string(g_get_home_dir()) + "/web-session";
        QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
        MainController::registerSiteIconServices();
        server.handle("/i64.png", HttpResponse{200, {}, pngOf(64, 64, kMagenta), "image/png"});
        server.handle("/i256.png", HttpResponse{200, {}, pngOf(256, 256, kTeal), "image/png"});
        server.handle("/favicon.ico", HttpResponse{404, {}, ""});
        for (auto [path, title, icon] : {std::tuple{"/sixty-four", "Sixty-four", "/i64.png"},
                                         std::tuple{"/two-fifty-six", "Two hundred fifty-six", "/i256.png"}})
            server.handle(path, HttpResponse{200, {{"Content-Type", "text/html; charset=utf-8"}},
                                             std::string("<html><head><title>") + title + "</title><link rel='icon' href='" +
                                                 icon + "'></head><body>" + title + "</body></html>"});
        sixtyFour = server.url("/sixty-four");
        twoFiftySix = server.url("/two-fifty-six");
        auto& prefs = PreferenceManager::sharedInstance();
        prefs.setPref(kOrvanePrefEnhancedMode, false);
        prefs.setPref(kOrvanePrefVerticalTabs, false);
        prefs.setPref(kParunPrefWarnWhenClosingWindows, false);
        BookmarkManager::destroySharedManagerForTesting();
        auto& m = BookmarkManager::sharedBookmarkManager();
        m.loadBookmarksLoadingSynchronously(true);
        ASSERT_TRUE(m.bookmarksLoaded());
        BookmarkFolderPtr bar = m.toolbarFolder();
        while (bar->count())
            bar->deleteChild(bar->objectAtIndex(0));
    }

    void TearDown() override
    {
        for (auto* c : BrowserWindowController::allControllers())
            c->close();
        RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
        RunLoop::runFor(0.1);
        BookmarkManager::destroySharedManagerForTesting();
    }

    static guint32 colourOf(const std::string& reference) { return firstPixel(SiteIconImage::forReference(reference)); }

    // A window with a tab for each page, both pages' icons fetched.
    BrowserWindowController* openWindowWithBothPages()
    {
        auto* c = BrowserWindowController::create();
        gtk_window_set_default_size(c->window(), 1000, 650);
        c->showWindow();
        EXPECT_TRUE(activateWindow(c->window()));
        c->loadURL(sixtyFour);
        c->openNewTabWithURL(twoFiftySix, std::nullopt, false, false, false);
        auto iconOf = [c](std::size_t i) {
            BrowserTabViewItem* item = c->tabBrowser().tabViewItemAtIndex(i);
            return item ? colourOf(item->tabIcon()) : 0u;
        };
        EXPECT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().numberOfTabViewItems() == 2 && iconOf(0) == kMagenta &&
                                                   iconOf(1) == kTeal; }, 20));
        EXPECT_TRUE(RunLoop::runUntil([&] {
            BrowserWrapper* w = c->browserWrapper();
            return w && !w->isBusy() && !w->pendingURI() && w->currentURI() == twoFiftySix;
        }, 15));
        return c;
    }
};

} // namespace

TEST_F(SiteIconSizes, LargeIconsShowWithinSixteenPointsEverywhere)
{
    BrowserWindowController* c = openWindowWithBothPages();
    ASSERT_FALSE(HasFailure());

    // The tab buttons and the address field (the front tab's icon).
    auto tabButton = [c](std::size_t i) {
        return dynamic_cast<TabButtonView*>(c->tabBrowser().tabViewItemAtIndex(i)->buttonView());
    };
    ASSERT_TRUE(tabButton(0) && tabButton(1));
    expectIconsFit(tabButton(0)->widget(), kMagenta, "tab button, 64 by 64");
    expectIconsFit(tabButton(1)->widget(), kTeal, "tab button, 256 by 256");
    expectIconsFit(c->locationField()->widget(), kTeal, "address field");

    // Bookmarks of both pages on the bar; they take the icons now cached.
    auto& m = BookmarkManager::sharedBookmarkManager();
    BookmarkFolderPtr bar = m.toolbarFolder();
    BookmarkPtr one = Bookmark::bookmarkWithTitle("Sixty-four", sixtyFour);
    BookmarkPtr two = Bookmark::bookmarkWithTitle("Two hundred fifty-six", twoFiftySix);
    bar->appendChild(one);
    bar->appendChild(two);
    BookmarkToolbar& toolbar = *c->bookmarkBar();
    ASSERT_TRUE(RunLoop::runUntil([&] {
        return toolbar.buttons().size() == 2 && colourOf(one->icon()) == kMagenta && colourOf(two->icon()) == kTeal &&
               gtk_widget_get_width(toolbar.buttons()[1]->widget()) > 0;
    }, 10));
    ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(c->window()), 10));
    saveScreenshot(GTK_WIDGET(c->window()), "site-icons-window.png");
    expectIconsFit(toolbar.buttons()[0]->widget(), kMagenta, "bookmark bar button, 64 by 64");
    expectIconsFit(toolbar.buttons()[1]->widget(), kTeal, "bookmark bar button, 256 by 256");
    expectIconsFit(toolbar.widget(), kMagenta, "bookmark bar");
    expectIconsFit(toolbar.widget(), kTeal, "bookmark bar");

    // The completion list for the typed host: both pages' rows.
    ASSERT_TRUE(RunLoop::runUntil([] { return AutoCompleteDataSource::sharedDataSource().isReady(); }, 20));
    ASSERT_TRUE(RunLoop::runUntil([] {
        auto* h = AutoCompleteDataSource::sharedDataSource().historyTrieUpdater();
        return h && h->pendingChanges() == 0;
    }, 10));
    AutoCompleteTextField* field = c->locationField();
    c->focusURLBar();
    ASSERT_TRUE(RunLoop::runUntil([&] { return field->hasFocus(); }, 5));
    ASSERT_TRUE(runXdotool({"type", "--delay", "60", "127.0.0.1"}));
    ASSERT_TRUE(RunLoop::runUntil([&] {
        return field->isOpen() && AutoCompleteDataSource::sharedDataSource().results().size() >= 2 &&
               gtk_widget_get_mapped(field->popupWindow()->popover());
    }, 10));
    GtkWidget* rows = gtk_popover_get_child(GTK_POPOVER(field->popupWindow()->popover()));
    ASSERT_TRUE(waitForPaintedFrames(field->popupWindow()->popover(), 5));
    saveScreenshot(field->popupWindow()->popover(), "site-icons-completion-list.png");
    expectIconsFit(rows, kMagenta, "completion list");
    expectIconsFit(rows, kTeal, "completion list");
    ASSERT_TRUE(pressKeys("Escape"));

    // The manager in a new tab: the bar's bookmarks, then the history.
    c->openNewTabWithURL("about:bookmarks", std::nullopt, false, false, false);
    BookmarkViewController* manager = nullptr;
    ASSERT_TRUE(RunLoop::runUntil([&] {
        manager = c->commands()->bookmarkViewControllerForCurrentTab();
        return manager && manager->isLoaded() && gtk_widget_get_mapped(manager->bookmarksEditingView());
    }, 10));
    manager->selectContainerFolder(bar);
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(manager->activeHostView()); }, 5));
    ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(c->window()), 10));
    saveScreenshot(GTK_WIDGET(c->window()), "site-icons-manager-bookmarks.png");
    expectIconsFit(manager->activeHostView(), kMagenta, "manager bookmark rows");
    expectIconsFit(manager->activeHostView(), kTeal, "manager bookmark rows");

    ASSERT_TRUE(HistoryStore::sharedHistoryStore().flushPendingWrites());
    UserDefaults::standard().setObject("History View", Value());
    manager->selectContainerFolder(m.historyFolder());
    HistoryOutlineViewDelegate* history = nullptr;
    ASSERT_TRUE(RunLoop::runUntil([&] {
        history = manager->historyOutlineViewDelegate();
        return manager->historyShown() && history && history->outlineView().numberOfRows() >= 1 &&
               gtk_widget_get_mapped(manager->historyHostView());
    }, 10));
    // Today's folder, opened.
    ASSERT_EQ(history->itemAtRow(0)->identifier(), "age_in_days:0");
    history->outlineView().selectRowExclusively(0);
    history->openHistoryItem();
    ASSERT_TRUE(RunLoop::runUntil([&] { return history->outlineView().numberOfRows() >= 3; }, 5));
    ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(c->window()), 10));
    saveScreenshot(GTK_WIDGET(c->window()), "site-icons-manager-history.png");
    expectIconsFit(manager->historyHostView(), kMagenta, "manager history rows");
    expectIconsFit(manager->historyHostView(), kTeal, "manager history rows");

    // A window with its tabs in the vertical sidebar.
    auto& prefs = PreferenceManager::sharedInstance();
    prefs.setPref(kOrvanePrefEnhancedMode, true);
    prefs.setPref(kOrvanePrefVerticalTabs, true);
    c->close();
    c = openWindowWithBothPages();
    ASSERT_FALSE(HasFailure());
    VerticalTabSidebar* sidebar = c->containerView()->verticalTabs();
    ASSERT_TRUE(sidebar);
    ASSERT_TRUE(RunLoop::runUntil([&] {
        return gtk_widget_get_mapped(sidebar->widget()) && sidebar->rows().size() == 2 &&
               gtk_widget_get_width(sidebar->rows().back()->widget()) > 0 && !c->containerView()->isAnimating();
    }, 10));
    ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(c->window()), 10));
    saveScreenshot(GTK_WIDGET(c->window()), "site-icons-vertical-tabs.png");
    expectIconsFit(sidebar->rows()[0]->widget(), kMagenta, "vertical tab, 64 by 64");
    expectIconsFit(sidebar->rows()[1]->widget(), kTeal, "vertical tab, 256 by 256");
}



// The vertical tab sidebar of a real window driven with real pointer and key
// events: a click selects a row, the row's close button and Delete close tabs,
// dragging a row reorders the tabs, and a collapsed rail expands over the page
// while the pointer rests on it. The tab overview is chosen from the same way:
// a click on a thumbnail, or Space after Tab walked the ring.
#include "browser/tabstrip/VerticalTabSidebarModel.h"
#include "browser/tabstrip/ui/BrowserContainerView.h"
#include "browser/window/ui/BrowserContentView.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "browser/overview/ui/TabThumbnailGridView.h"
#include "browser/tabstrip/ui/VerticalTabSidebar.h"
#include "platform/Pasteboard.h"
#include "platform/RunLoop.h"
#include "platform/ui/PasteboardBridge.h"
#include "support/LoopbackServer.h"
#include "toolkit/PasteboardExtras.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "support/RealInput.h"
#include "support/RealPointer.h"
#include "support/WebTestUtil.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <gtest/gtest.h>
// After the test framework, whose names the X headers' macros would take.
#include <gdk/x11/gdkx.h>
#undef None
#undef Bool
#undef Status

using namespace orvane;
using namespace orvane::test;

namespace {

// Each test runs against real windows with vertical tabs switched on. SetUp() prepares GTK, the
// web directories and the preferences, openWindow() returns once the rows can be aimed at, and
// TearDown() closes what the test opened.
struct VerticalTabs : ::testing::Test {
    void SetUp() override
    {
        ensureGtk();
        // Skipping in SetUp() keeps the test body from running, though GoogleTest still calls
        // TearDown(), which then has to cope with there being no windows.
        if (!desktopAvailable())
            GTEST_SKIP() << "needs the private desktop of with-desktop";
        std::string base = std::string(g_get_home_dir()) + "/web-session";
        // Chosen before the test creates its window, so that the window starts with these
        // directories for its data and cache.
        QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
        auto& prefs = PreferenceManager::sharedInstance();
        prefs.setPref(kOrvanePrefEnhancedMode, true);
        prefs.setPref(kOrvanePrefVerticalTabs, true);
    }

    void TearDown() override
    {
        for (auto* c : BrowserWindowController::allControllers())
            c->close();
        // Runs the loop until the controllers have left the list, for at most 5 seconds, so that
        // one test's windows do not remain under the pointer of the next.
        RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
        RunLoop::runFor(0.1);
    }

    // A window with `tabs` tabs labelled "Tab 0"... (none loaded) and its sidebar shown.
    BrowserWindowController* openWindow(int tabs)
    {
        auto* c = BrowserWindowController::create();
        // Comes before the window is shown and before further tabs are opened, so that none of
        // them starts loading a page and replaces the labels set below.
        c->disableLoadPage();
        gtk_window_set_default_size(c->window(), 900, 500);
        c->showWindow();
        // Key events from xdotool go to the window with the focus, so the tests that press keys
        // depend on this activation.
        EXPECT_TRUE(activateWindow(c->window()));
        // Starts at 1 because a new window already has one tab.
        for (int i = 1; i < tabs; ++i)
            c->openNewTab(true);
        for (int i = 0; i < tabs; ++i)
            c->tabBrowser().tabViewItemAtIndex(std::size_t(i))->setLabel("Tab " + std::to_string(i));
        VerticalTabSidebar* sidebar = c->containerView()->verticalTabs();
        // ASSERT_TRUE cannot be used in a function that returns a value. The test goes on after a
        // failure here, hence the second look at the pointer inside the wait below.
        EXPECT_TRUE(sidebar);
        // Pointer positions are worked out from the widgets' places, so this waits until there is
        // a row for each tab, the last one has been given a width and no animation is moving them.
        EXPECT_TRUE(RunLoop::runUntil([&] {
            return sidebar && gtk_widget_get_mapped(sidebar->widget()) && sidebar->rows().size() == std::size_t(tabs) &&
                   gtk_widget_get_width(sidebar->rows().back()->widget()) > 0 && !c->containerView()->isAnimating();
        }, 10));
        return c;
    }

    // The tabs' labels in their current order. As openWindow() numbers them from 0, the list shows
    // at once which tab was closed or moved.
    static std::vector<std::string> labels(BrowserWindowController* c)
    {
        std::vector<std::string> r;
        for (auto* item : c->tabBrowser().tabViewItems())
            r.push_back(item->label());
        return r;
    }
};

void moveWindowTo(GtkWindow* w, int x, int y)
{
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(w));
    // Addresses the window by its X id, so the surface has to be an X11 one. With --sync xdotool
    // returns after the move has happened, and the loop then runs briefly to let GTK take in the
    // new position.
    runXdotool({"windowmove", "--sync", std::to_string(gdk_x11_surface_get_xid(surface)), std::to_string(x), std::to_string(y)});
    RunLoop::runFor(0.2);
}

// A small window whose label drags a link away, as another program's would.
struct LinkSource {
    GtkWidget* window = nullptr;
    GtkWidget* label = nullptr;
    // Read by the prepare handler when a drag starts, so dragTo() sets it before pressing the
    // button.
    std::string url;
    // Set by the drag-end handler and cleared at the start of dragTo(), so that an earlier drag
    // cannot satisfy the wait for the present one.
    bool dragEnded = false;

    LinkSource()
    {
        window = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window), 200, 80);
        label = gtk_label_new("drag me");
        gtk_widget_set_size_request(label, 200, 80);
        gtk_window_set_child(GTK_WINDOW(window), label);
        GtkDragSource* source = gtk_drag_source_new();
        gtk_drag_source_set_actions(source, GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_LINK));
        // Runs once GTK recognises a drag. The lambda captures nothing, since it must become a
        // plain C function pointer; the object arrives as user data instead, so it has to stay at
        // the same address while the window lives.
        g_signal_connect(source, "prepare", G_CALLBACK(+[](GtkDragSource*, double, double, gpointer self) -> GdkContentProvider* {
            auto* s = static_cast<LinkSource*>(self);
            auto pb = Pasteboard::pasteboardWithUniqueName();
            PasteboardLinks::declareURLPasteboardWithAdditionalTypes(*pb, {}, nullptr);
            PasteboardLinks::setDataForURL(*pb, s->url, std::string("A link"));
            // The item is taken from the temporary pasteboard before that is released, and the
            // content provider is then made from the item alone.
            auto item = PasteboardLinks::firstItemForWriting(*pb);
            pb->releaseGlobally();
            return PasteboardBridge::newContentProviderForItems({item});
        }), this);
        g_signal_connect(source, "drag-end", G_CALLBACK(+[](GtkDragSource*, GdkDrag*, gboolean, gpointer self) {
            static_cast<LinkSource*>(self)->dragEnded = true;
        }), this);
        // The label takes ownership of the drag source here, so there is no unref to match its
        // creation.
        gtk_widget_add_controller(label, GTK_EVENT_CONTROLLER(source));
        gtk_window_present(GTK_WINDOW(window));
    }
    ~LinkSource() { gtk_window_destroy(GTK_WINDOW(window)); }

    // Gives false if the pointer cannot be placed or pressed, or if no drag-end arrives within 10
    // seconds. True means only that the drag ended, not that the target took the link, so callers
    // check the effect themselves.
    bool dragTo(const std::string& link, GtkWidget* target, double x, double y)
    {
        url = link;
        dragEnded = false;
        if (!RealPointer::moveToInPlace(label, 100, 40) || !RealPointer::press(1))
            return false;
        // GTK starts a drag only after the pointer has moved some distance with the button down.
        // These four steps carry it 32 pixels, from 100 to 132, still inside the label.
        for (int i = 1; i <= 4; ++i)
            RealPointer::moveToInPlace(label, 100 + i * 8, 40);
        // Enters the target over four positions, from x - 3 to x, so that it receives motion as
        // well as the entry and the last event is exactly on the requested point.
        for (int i = 0; i < 4; ++i)
            RealPointer::moveToInPlace(target, x - 3 + i, y);
        // Lets both windows handle the motion before the button goes up; the drop then meets a
        // target that already knows where the pointer is.
        RunLoop::runFor(0.2);
        RealPointer::release(1);
        return RunLoop::runUntil([&] { return dragEnded; }, 10);
    }
};

} // namespace

TEST_F(VerticalTabs, DroppedLinksLoadOnARowAndOpenNewTabsBelowTheRows)
{
    LoopbackServer server;
    server.handle("/dropped", HttpResponse{200, {}, "<title>Dropped</title><body>dropped</body>"});
    server.handle("/favicon.ico", HttpResponse{404, {}, ""});
    auto* c = openWindow(3);
    moveWindowTo(c->window(), 300, 300);
    LinkSource source;
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(source.window); }, 5));
    // The source window is 200 by 80 at the top left corner and the browser starts at 300, 300, so
    // neither covers the other's drag points.
    moveWindowTo(GTK_WINDOW(source.window), 0, 0);
    std::string url = server.url("/dropped");
    VerticalTabSidebar* sidebar = c->containerView()->verticalTabs();

    // On a row: loads in its tab.
    ASSERT_TRUE(source.dragTo(url, sidebar->rows()[1]->widget(), 90, 18));
    auto* wrapper = BrowserWindowController::wrapperOf(c->tabBrowser().tabViewItemAtIndex(1));
    // Either address will do, because the load may still be pending or already committed when the
    // wait looks.
    EXPECT_TRUE(RunLoop::runUntil([&] { return wrapper->currentURI() == url || wrapper->pendingURI() == url; }, 10)) << wrapper->currentURI();
    EXPECT_EQ(c->tabBrowser().numberOfTabViewItems(), 3u);

    // Below the rows: a new tab.
    ASSERT_TRUE(source.dragTo(url, sidebar->list(), 90, 36 * 3 + 40));
    // Three rows of 36 end at 108, so the drop at 148 fell 40 below the last one, on the list
    // itself.
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().numberOfTabViewItems() == 4; }, 10));
    auto* added = BrowserWindowController::wrapperOf(c->tabBrowser().tabViewItemAtIndex(3));
    EXPECT_TRUE(RunLoop::runUntil([&] { return added->currentURI() == url || added->pendingURI() == url; }, 10));
}

TEST_F(VerticalTabs, ClicksSelectRowsAndCloseTabs)
{
    auto* c = openWindow(4);
    VerticalTabSidebar* sidebar = c->containerView()->verticalTabs();
    // Tabs opened by openWindow() leave the first one selected. The click on row 2 is therefore a
    // real change of selection.
    ASSERT_EQ(c->tabBrowser().selectedTabViewItem(), c->tabBrowser().tabViewItemAtIndex(0));

    // A click on a row selects its tab.
    ASSERT_TRUE(RealPointer::click(sidebar->rows()[2]->widget(), 100, 18, 1));
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().selectedTabViewItem() == c->tabBrowser().tabViewItemAtIndex(2); }, 5));

    // The pointer over a row shows its close button; a click on it closes that tab.
    VerticalTabCell* row = sidebar->rows()[1];
    ASSERT_TRUE(RealPointer::moveTo(row->widget(), 100, 18));
    // The button is mapped only while its row is hovered, so its bounds can be asked for only
    // after this wait.
    ASSERT_TRUE(RunLoop::runUntil([&] { return row->isHovered() && gtk_widget_get_mapped(row->closeButton()); }, 5));
    graphene_rect_t close;
    ASSERT_TRUE(gtk_widget_compute_bounds(row->closeButton(), row->widget(), &close));
    // The same distance from the right edge as in the model's row layout, where a row of 220 has
    // its close button at 182.
    EXPECT_EQ(close.origin.x, gtk_widget_get_width(row->widget()) - 38);
    // The bounds are relative to the row, and 8 is half of the 16-pixel button, so the click lands
    // in its middle.
    ASSERT_TRUE(RealPointer::click(row->widget(), close.origin.x + 8, close.origin.y + 8, 1));
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().numberOfTabViewItems() == 3; }, 5));
    EXPECT_EQ(labels(c), (std::vector<std::string>{"Tab 0", "Tab 2", "Tab 3"}));

    // Delete in the list closes the selected tab.
    ASSERT_TRUE(RealPointer::click(sidebar->rows()[2]->widget(), 100, 18, 1));
    // Row 2 is now "Tab 3", as the rows moved up when "Tab 1" closed. This wait makes sure that
    // Delete applies to that tab and not to the one selected before.
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().selectedTabViewItem() == c->tabBrowser().tabViewItemAtIndex(2); }, 5));
    EXPECT_TRUE(runXdotool({"key", "Delete"}));
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().numberOfTabViewItems() == 2; }, 5));
    EXPECT_EQ(labels(c), (std::vector<std::string>{"Tab 0", "Tab 2"}));
}

TEST_F(VerticalTabs, DraggingARowReordersTheTabs)
{
    auto* c = openWindow(5);
    VerticalTabSidebar* sidebar = c->containerView()->verticalTabs();
    // Row 1 dragged into the gap above row 4 lands at index 3.
    ASSERT_TRUE(RealPointer::moveTo(sidebar->rows()[1]->widget(), 90, 18));
    ASSERT_TRUE(RealPointer::press(1));
    // Small steps imitate a hand's movement. The last is 78, as 84 would exceed 82, which puts the
    // pointer at 96 from the top of row 1 and so already over row 3.
    for (int dy = 6; dy <= 36 * 2 + 10; dy += 6)
        RealPointer::moveToInPlace(sidebar->rows()[1]->widget(), 90, 18 + dy);
    RunLoop::runFor(0.2);
    EXPECT_TRUE(sidebar->model().isDragging());
    // The gap above row 4: the lower half of row 3.
    RealPointer::moveToInPlace(sidebar->rows()[3]->widget(), 90, 30);
    RunLoop::runFor(0.2);
    RealPointer::release(1);
    ASSERT_TRUE(RunLoop::runUntil([&] { return !sidebar->model().isDragging(); }, 5));
    EXPECT_EQ(labels(c), (std::vector<std::string>{"Tab 0", "Tab 2", "Tab 3", "Tab 1", "Tab 4"}));
    // The order above comes from the tabs; this checks that the row widgets were brought into line
    // with it.
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(sidebar->rows()[3]->titleLabel())), "Tab 1");
}

TEST_F(VerticalTabs, ACollapsedRailExpandsOverThePageWhileHovered)
{
    auto& prefs = PreferenceManager::sharedInstance();
    // Both preferences are set before the window is made, so the sidebar is collapsed from its
    // first layout.
    prefs.setPref(kOrvanePrefVerticalTabsCollapsed, true);
    prefs.setPref(kOrvanePrefVerticalTabsHover, true);
    auto* c = openWindow(3);
    BrowserContainerView* container = c->containerView();
    VerticalTabSidebar* sidebar = container->verticalTabs();
    ASSERT_TRUE(sidebar->isCollapsed());
    EXPECT_EQ(container->placeholderWidth(), 56);

    // Parks the pointer over the page first. It may have been left anywhere, and the rail expands
    // on the pointer entering it.
    ASSERT_TRUE(RealPointer::moveTo(c->tabContentWidget(), 400, 200));
    RunLoop::runFor(0.1);
    ASSERT_TRUE(RealPointer::moveTo(sidebar->widget(), 28, 150));
    ASSERT_TRUE(RunLoop::runUntil([&] { return sidebar->model().isHoverExpanded(); }, 5));
    // Asks for the width as well as the end of the animation, because just after the state changes
    // the animation may not have begun.
    ASSERT_TRUE(RunLoop::runUntil([&] { return !container->isAnimating() && gtk_widget_get_width(sidebar->widget()) == 220; }, 5));
    // The page did not move.
    EXPECT_EQ(container->placeholderWidth(), 56);
    EXPECT_TRUE(gtk_widget_get_visible(sidebar->rows()[0]->titleLabel()));

    // Leaving collapses it again.
    ASSERT_TRUE(RealPointer::moveTo(c->tabContentWidget(), 700, 300));
    ASSERT_TRUE(RunLoop::runUntil([&] { return !sidebar->model().isHoverExpanded(); }, 5));
    ASSERT_TRUE(RunLoop::runUntil([&] { return !container->isAnimating() && gtk_widget_get_width(sidebar->widget()) == 56; }, 5));
}

TEST_F(VerticalTabs, OverviewChoosesByClickAndBySpace)
{
    // Overrides what SetUp() chose. The window is also built by hand here, since openWindow()
    // waits for sidebar rows.
    PreferenceManager::sharedInstance().setPref(kOrvanePrefVerticalTabs, false);
    auto* c = BrowserWindowController::create();
    c->disableLoadPage();
    gtk_window_set_default_size(c->window(), 900, 500);
    c->showWindow();
    ASSERT_TRUE(activateWindow(c->window()));
    for (int i = 1; i < 4; ++i)
        c->openNewTab(true);
    for (int i = 0; i < 4; ++i)
        c->tabBrowser().tabViewItemAtIndex(std::size_t(i))->setLabel("Tab " + std::to_string(i));

    c->toggleTabThumbnailView();
    TabThumbnailGridView* grid = c->contentView()->tabThumbnailGridView();
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->thumbnails().size(), 4u);
    GtkWidget* third = grid->thumbnails()[2]->widget();
    // The click below aims at half the thumbnail's size, which means nothing until it has been
    // laid out.
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(third) && gtk_widget_get_width(third) > 0; }, 5));
    // A click chooses the tab and closes the overview.
    ASSERT_TRUE(RealPointer::click(third, gtk_widget_get_width(third) / 2.0, gtk_widget_get_height(third) / 2.0, 1));
    ASSERT_TRUE(RunLoop::runUntil([&] { return !c->tabThumbnailViewIsVisible(); }, 5));
    EXPECT_EQ(c->tabBrowser().selectedTabViewItem(), c->tabBrowser().tabViewItemAtIndex(2));

    // Open again: the chosen tab's thumbnail has the focus; Tab moves on, Space chooses,
    // Control-Space does not.
    c->toggleTabThumbnailView();
    // Fetched again, along with its thumbnails, because the overview was closed in between and the
    // earlier pointers may no longer hold.
    grid = c->contentView()->tabThumbnailGridView();
    ASSERT_TRUE(grid);
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(grid->thumbnails()[3]->widget()); }, 5));
    EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(c->window())), grid->thumbnails()[2]->widget());
    EXPECT_TRUE(runXdotool({"key", "Tab"}));
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_root_get_focus(GTK_ROOT(c->window())) == grid->thumbnails()[3]->widget(); }, 5));
    // From the last thumbnail Tab wraps round to the first.
    EXPECT_TRUE(runXdotool({"key", "Tab"}));
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_root_get_focus(GTK_ROOT(c->window())) == grid->thumbnails()[0]->widget(); }, 5));
    EXPECT_TRUE(runXdotool({"key", "ctrl+space"}));
    // That nothing happens cannot be waited for as a condition, so the loop runs for a fixed time
    // before the overview is found still open.
    RunLoop::runFor(0.3);
    EXPECT_TRUE(c->tabThumbnailViewIsVisible());
    EXPECT_TRUE(runXdotool({"key", "space"}));
    ASSERT_TRUE(RunLoop::runUntil([&] { return !c->tabThumbnailViewIsVisible(); }, 5));
    // The focus had moved to the first thumbnail while tab 2 was still selected, so this result
    // can only come from Space choosing the focused one.
    EXPECT_EQ(c->tabBrowser().selectedTabViewItem(), c->tabBrowser().tabViewItemAtIndex(0));
}

// A window's tab interface in real windows with real pages: the vertical tab
// sidebar (rows, selecting, closing, dragging, collapsing, the divider), the
// tab overview (thumbnails from page snapshots, choosing with Space or a
// click) and the content layout's reading-list split.
#include "bookmarks/BookmarkManager.h"
#include "browser/window/ContentLayout.h"
#include "browser/tabstrip/VerticalTabSidebarModel.h"
#include "browser/tabstrip/ui/BrowserContainerView.h"
#include "browser/addressfield/ui/AutoCompleteTextField.h"
#include "browser/window/ui/BrowserContentView.h"
#include "browser/tabstrip/ui/BrowserTabBarView.h"
#include "browser/window/ui/BrowserWindow.h"
#include "browser/window/ui/BrowserWindowCommands.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "browser/overview/ui/TabThumbnailGridView.h"
#include "browser/tabstrip/ui/VerticalTabSidebar.h"
#include "platform/Menu.h"
#include "platform/RunLoop.h"
#include "platform/UndoManager.h"
#include "platform/ui/MenuBridge.h"
#include "platform/UserDefaults.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "support/LoopbackServer.h"
#include "support/Screenshot.h"
#include "support/TestEnvironment.h"
#include "support/WebTestUtil.h"
#include "web/view/ui/QVBrowserView.h"
#include "web/view/ui/QVWebConfiguration.h"
#include "toolkit/ui/QVGradient.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orvane;
using namespace orvane::test;

namespace {

// One background colour for each of the six pages that SetUp serves, indexed by page number. The
// loop there runs to 6, so the table and the loop bound have to change together.
const char* const kColors[] = {"#e33", "#3a3", "#33e", "#ec3", "#3ce", "#c3e"};

// Each test gets its own loopback server with pages /p0 to /p5, opens its windows through
// openWindowWithTabs and works on them in the running main loop. Page i has the title "Page i",
// which is how the tests tell tabs apart by label. TearDown closes every window a test leaves
// behind, including after a failed ASSERT.
struct TabLayout : ::testing::Test {
    LoopbackServer server;

    void SetUp() override
    {
        ensureGtk();
        std::string base = std::string(g_get_home_dir()) + "/web-session";
        // The data and cache directories are chosen here because the pages are loaded later, once
        // a test opens its window.
        QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
        for (int i = 0; i < 6; ++i)
            server.handle("/p" + std::to_string(i),
                          HttpResponse{200, {{"Content-Type", "text/html; charset=utf-8"}},
                                       "<title>Page " + std::to_string(i) + "</title><body style='background:" + kColors[i] +
                                           "'><h1>Page " + std::to_string(i) + "</h1></body>"});
        server.handle("/favicon.ico", HttpResponse{404, {}, ""});
        // Set before every test, not once, because the classic mode test below ends with this
        // preference turned off.
        setBool(kOrvanePrefEnhancedMode, true);
    }

    void TearDown() override
    {
        for (auto* c : BrowserWindowController::allControllers())
            c->close();
        // Closing may need further turns of the main loop, so this pumps it until no controller is
        // left, for at most 5 seconds. The short run after it lets work still queued by the closed
        // windows finish before the next test.
        RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
        RunLoop::runFor(0.1);
    }

    static void setBool(const char* key, bool v) { PreferenceManager::sharedInstance().setPref(key, v); }

    // The index is the tab's current position, so the same index can give another wrapper after a
    // close or a move. Tests that follow one tab keep the wrapper pointer and compare it.
    static BrowserWrapper* tabAt(BrowserWindowController* c, std::size_t i)
    {
        return BrowserWindowController::wrapperOf(c->tabBrowser().tabViewItemAtIndex(i));
    }

    // A shown window of 1000 x 700 with n tabs, each loaded while in front (so
    // that each has a snapshot of its page).
    BrowserWindowController* openWindowWithTabs(std::size_t n)
    {
        auto* c = BrowserWindowController::create();
        c->setFrame(Rect(0, 0, 1000, 700));
        c->showWindow();
        for (std::size_t i = 0; i < n; ++i) {
            // A new window already has its first tab, so only pages from the second on open
            // another. With n = 3 that makes two openNewTab calls. The last tab opened is the one
            // in front on return, and n can be at most 6, the number of pages served.
            if (i > 0)
                c->openNewTab(false);
            BrowserWrapper* tab = c->browserWrapper();
            std::string url = server.url("/p" + std::to_string(i));
            c->loadURL(url);
            // The address alone can match before the page has finished, so the tab must also be
            // idle with no load pending. The title is waited for separately below, since the tab's
            // label can follow the load and later checks compare it.
            EXPECT_TRUE(RunLoop::runUntil([&] { return tab->currentURI() == url && !tab->isBusy() && !tab->pendingURI(); }, 20)) << url;
            std::string title = "Page " + std::to_string(i);
            EXPECT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().selectedTabViewItem()->label() == title; }, 10));
        }
        return c;
    }

    static bool waitForPainted(GtkWidget* w)
    {
        // Mapped with a width above zero means the widget has been shown and given its size, not
        // that a frame has been drawn. Tests therefore still call waitForPaintedFrames before a
        // screenshot. After 10 seconds it gives false, which callers turn into a failure.
        return RunLoop::runUntil([&] { return gtk_widget_get_mapped(w) && gtk_widget_get_width(w) > 0; }, 10);
    }
};

// Stops an animated layout from counting: waits until the container is idle.
bool waitForLayout(BrowserContainerView* container)
{
    // Returns at once if nothing is animating, so it must be called after the change that starts
    // the layout. Measuring the container earlier could catch a width part of the way through.
    return RunLoop::runUntil([&] { return !container->isAnimating(); }, 5);
}

} // namespace

TEST_F(TabLayout, VerticalTabsShowEveryTabAndSelectCloseAndReorder)
{
    auto* c = openWindowWithTabs(4);
    ASSERT_EQ(c->tabBrowser().numberOfTabViewItems(), 4u);
    EXPECT_TRUE(c->tabStrip()->isVisible());

    // Switching to vertical tabs (the preference the tab layout command sets).
    MenuItem vertical;
    // The command takes the layout from the sender's tag: 1 for vertical tabs here, 0 for the
    // strip at the end of the test.
    vertical.setTag(1);
    c->commands()->performCommand("changeTabLayout:", &vertical, false);
    EXPECT_TRUE(PreferenceManager::sharedInstance().getBooleanPref(kOrvanePrefVerticalTabs));
    BrowserContainerView* container = c->containerView();
    ASSERT_TRUE(container->verticalTabs());
    VerticalTabSidebar* sidebar = container->verticalTabs();
    ASSERT_TRUE(waitForPainted(sidebar->widget()));
    EXPECT_FALSE(c->tabStrip()->isVisible());
    auto rows = sidebar->rows();
    ASSERT_EQ(rows.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(rows[i]->titleLabel())), ("Page " + std::to_string(i)).c_str());
    // The selected tab's row is selected; the page sits right of the sidebar.
    EXPECT_EQ(gtk_list_box_row_get_index(gtk_list_box_get_selected_row(GTK_LIST_BOX(sidebar->list()))), 3);
    ASSERT_TRUE(waitForLayout(container));
    EXPECT_EQ(container->placeholderWidth(), 220);
    graphene_rect_t page;
    ASSERT_TRUE(gtk_widget_compute_bounds(c->tabContentWidget(), container->widget(), &page));
    // The bounds are in the container's coordinates. The sidebar takes 220 points and one more
    // lies between it and the page, so the page starts at 221.
    EXPECT_EQ(page.origin.x, 221);
    waitForPaintedFrames(GTK_WIDGET(c->window()), 5, 0.5);
    ASSERT_FALSE(saveScreenshot(c->window(), "vertical-tabs-expanded.png").empty());

    // Choosing a row selects its tab.
    gtk_list_box_select_row(GTK_LIST_BOX(sidebar->list()), gtk_list_box_get_row_at_index(GTK_LIST_BOX(sidebar->list()), 1));
    EXPECT_EQ(c->browserWrapper(), tabAt(c, 1));

    // A row's close button closes its tab.
    BrowserWrapper* doomed = tabAt(c, 2);
    GtkWidget* close = sidebar->rows()[2]->closeButton();
    // Sets the row's hover state directly, as no real pointer is involved; the close button is
    // expected to be visible in a hovered row.
    sidebar->rows()[2]->setHovered(true);
    EXPECT_TRUE(gtk_widget_get_visible(close));
    gtk_widget_activate(close);
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().numberOfTabViewItems() == 3; }, 5));
    // The closed tab's wrapper is used only as an address to compare with and is never
    // dereferenced, since it may be gone by now. Pages 0, 1 and 3 remain.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NE(tabAt(c, i), doomed);
    EXPECT_EQ(sidebar->rows().size(), 3u);

    // Dragging row 0 below the last row moves its tab to the end.
    BrowserWrapper* first = tabAt(c, 0);
    std::int64_t tag = c->tabBrowser().tabViewItemAtIndex(0)->tag();
    // The second argument is an insertion position among the rows as they are before the move, so
    // 3 means below the last of three rows. Taking row 0 out shifts the others up and the tab ends
    // at index 2: pages 0, 1, 3 become 1, 3, 0.
    EXPECT_TRUE(sidebar->acceptRowDrop(tag, 3));
    EXPECT_EQ(tabAt(c, 2), first);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(sidebar->rows()[2]->titleLabel())), "Page 0");

    // A row's menu is the tab menu for its tab; while it is open the sidebar counts it.
    EXPECT_FALSE(sidebar->menuForRow(3));
    // With three rows the valid indices are 0 to 2, so 3 and -1 are the nearest ones outside on
    // either side; both give no menu.
    EXPECT_FALSE(sidebar->menuForRow(-1));
    auto menu = sidebar->menuForRow(1);
    ASSERT_TRUE(menu);
    ASSERT_FALSE(menu->items().empty());
    EXPECT_EQ(menu->items().front()->action(), "closeSendersTab:");
    // The item carries the tag of the row's own tab, so the command acts on that tab whether or
    // not it is the selected one.
    EXPECT_EQ(menu->items().front()->tag(), long(c->tabBrowser().tabViewItemAtIndex(1)->tag()));
    ASSERT_TRUE(sidebar->showMenuForRow(1));
    EXPECT_TRUE(sidebar->model().isContextMenuOpen());
    ASSERT_TRUE(sidebar->rowMenuBridge()->popover());
    gtk_popover_popdown(GTK_POPOVER(sidebar->rowMenuBridge()->popover()));
    EXPECT_TRUE(RunLoop::runUntil([&] { return !sidebar->model().isContextMenuOpen(); }, 5));

    // Delete closes the selected tab.
    BrowserWrapper* selected = c->browserWrapper();
    sidebar->closeSelectedTab();
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().numberOfTabViewItems() == 2; }, 5));
    EXPECT_NE(tabAt(c, 0), selected);
    EXPECT_NE(tabAt(c, 1), selected);

    // Back to the strip: the sidebar goes, the strip comes back.
    MenuItem strip;
    strip.setTag(0);
    c->commands()->performCommand("changeTabLayout:", &strip, false);
    // The sidebar is hidden and not destroyed: its widget is still read here after the switch back
    // to the strip.
    EXPECT_FALSE(gtk_widget_get_visible(sidebar->widget()));
    EXPECT_TRUE(c->tabStrip()->isVisible());
}

TEST_F(TabLayout, SidebarCollapsesToTheRailByButtonCommandAndDivider)
{
    // Both preferences are set before the window exists, so it has to come up with the sidebar
    // already in place at the stored width of 250, without a layout command.
    setBool(kOrvanePrefVerticalTabs, true);
    PreferenceManager::sharedInstance().setPref(kOrvanePrefVerticalTabsWidth, std::int32_t(250));
    auto* c = openWindowWithTabs(3);
    BrowserContainerView* container = c->containerView();
    ASSERT_TRUE(container->verticalTabs());
    VerticalTabSidebar* sidebar = container->verticalTabs();
    ASSERT_TRUE(waitForPainted(sidebar->widget()));
    ASSERT_TRUE(waitForLayout(container));
    EXPECT_EQ(container->placeholderWidth(), 250);

    // The collapse button: an animated collapse to the 56-point rail, saved at once.
    g_signal_emit_by_name(sidebar->collapseButton(), "clicked");
    EXPECT_TRUE(sidebar->isCollapsed());
    EXPECT_TRUE(PreferenceManager::sharedInstance().getBooleanPref(kOrvanePrefVerticalTabsCollapsed));
    // The collapsed state and its preference change at once, but the width only gets there through
    // the animation. Both conditions are needed, as the animation may not have ended when the
    // width first reads 56.
    ASSERT_TRUE(RunLoop::runUntil([&] { return container->placeholderWidth() == 56 && !container->isAnimating(); }, 5));
    EXPECT_FALSE(gtk_widget_get_visible(sidebar->rows()[0]->titleLabel()));
    RunLoop::runFor(0.1);
    waitForPaintedFrames(GTK_WIDGET(c->window()), 5, 0.5);
    ASSERT_FALSE(saveScreenshot(c->window(), "vertical-tabs-collapsed.png").empty());

    // The window's toggle command expands it again.
    EXPECT_TRUE(c->commands()->validateActionBySelector("toggleVerticalTabSidebar:"));
    c->commands()->performCommand("toggleVerticalTabSidebar:", nullptr, false);
    EXPECT_FALSE(sidebar->isCollapsed());
    // The width comes back to 250, so collapsing must leave the stored expanded width untouched.
    ASSERT_TRUE(RunLoop::runUntil([&] { return container->placeholderWidth() == 250 && !container->isAnimating(); }, 5));

    // The divider: below (56 + 160) / 2 it snaps to the rail; further out it sets the width.
    container->beginVerticalTabResize();
    // The snapping limit is (56 + 160) / 2 = 108. A drag to 100 lies below it and gives the
    // 56-point rail; 110 lies above it and expands the sidebar, but is raised to the minimum of
    // 160. The widths are read without waiting, so a drag has to lay out at once.
    container->dragDividerTo(100);
    EXPECT_TRUE(sidebar->isCollapsed());
    EXPECT_EQ(container->placeholderWidth(), 56);
    container->dragDividerTo(110);
    EXPECT_FALSE(sidebar->isCollapsed());
    EXPECT_EQ(container->placeholderWidth(), 160);
    container->dragDividerTo(287.4);
    container->endVerticalTabResize();
    EXPECT_EQ(container->placeholderWidth(), 287.4);
    // The layout keeps the fractional 287.4 while the integer preference stores 287.
    EXPECT_EQ(PreferenceManager::sharedInstance().getIntPref(kOrvanePrefVerticalTabsWidth), 287);
    // The maximum of 320 holds for a drag outside a begin and end pair too.
    container->dragDividerTo(900);
    EXPECT_EQ(container->placeholderWidth(), 320);

    // A second layout while an animated one runs: only the newer one completes.
    std::uint64_t done = container->completedLayouts();
    container->layoutVerticalTabsAnimated(true);
    // The immediate layout replaces the animated one just started. The 0.4 seconds after it give
    // the replaced animation time to report a completion if it were still running, which would
    // raise the count by two.
    container->layoutVerticalTabsAnimated(false);
    RunLoop::runFor(0.4);
    EXPECT_EQ(container->completedLayouts(), done + 1);
}

// The overview's background is its gradient: from 250/255 white at the bottom
// up to 200/255 at the top, behind the thumbnails.
TEST_F(TabLayout, OverviewBackgroundIsItsGradient)
{
    std::vector<std::pair<graphene_rect_t, bool>> drawn; // rectangle, the overview's colours and direction
    // The observer sees every gradient drawn through QVGradient, so each is recorded with a flag
    // for whether it is the overview's. Colour components run from 0 to 1 and are scaled by 255
    // and rounded, which avoids comparing fractions exactly.
    QVGradient::setDrawObserver([&](const QVGradient& g, const graphene_rect_t& r, double angle) {
        drawn.push_back({r, std::lround(g.startingColor().red * 255) == 250 && std::lround(g.endingColor().red * 255) == 200 && angle == 90});
    });
    // The observer refers to the local vector, and a failed ASSERT returns from the test early.
    // The destructor removes the observer on every way out, and it runs before the vector is
    // destroyed because it was declared later.
    struct Reset {
        ~Reset() { QVGradient::setDrawObserver(nullptr); }
    } reset;
    auto* c = openWindowWithTabs(2);
    c->toggleTabThumbnailView();
    TabThumbnailGridView* grid = c->contentView()->tabThumbnailGridView();
    ASSERT_TRUE(grid);
    GtkWidget* view = grid->widget();
    // Only a gradient as large as the whole view counts, so smaller ones, or one drawn before the
    // view had its final size, do not end the wait.
    ASSERT_TRUE(RunLoop::runUntil([&] {
        for (const auto& [r, overview] : drawn)
            if (overview && r.size.width == gtk_widget_get_width(view) && r.size.height == gtk_widget_get_height(view))
                return true;
        return false;
    }, 5)) << drawn.size() << " gradients drawn";
    GdkTexture* shot = renderWidget(view);
    ASSERT_TRUE(shot);
    const int w = gdk_texture_get_width(shot), h = gdk_texture_get_height(shot);
    std::vector<guchar> data(std::size_t(w) * std::size_t(h) * 4);
    gdk_texture_download(shot, data.data(), std::size_t(w) * 4);
    // Rows are w * 4 bytes with no padding. For w = 100 and y = 2 the row starts at 800, adding 4
    // skips the first pixel and adding 1 picks its green byte, index 805. One channel is enough
    // for a grey.
    auto grey = [&](int y) { return int(data[std::size_t(y) * std::size_t(w) * 4 + 4 + 1]); }; // green of (1, y)
    EXPECT_NEAR(grey(0), 200, 2) << "the top";
    EXPECT_NEAR(grey(h - 1), 250, 2) << "the bottom";
    // Half way between 200 and 250 is 225, so a flat fill or a gradient over only part of the
    // height would not pass.
    EXPECT_NEAR(grey(h / 2), 225, 2) << "half way";
    g_object_unref(shot);
}

TEST_F(TabLayout, OverviewShowsASnapshotOfEveryTabAndSpaceChooses)
{
    auto* c = openWindowWithTabs(6);
    for (std::size_t i = 0; i < 6; ++i)
        ASSERT_TRUE(RunLoop::runUntil([&] { return tabAt(c, i)->browserView()->hasSnapshot(); }, 10)) << i;
    // Selects a tab other than the last opened one, so that the focus check below shows the
    // overview following the selection.
    c->tabBrowser().selectTabViewItemAtIndex(1);
    gtk_widget_set_visible(c->statusBar(), FALSE); // a hidden status bar stays hidden

    c->commands()->performToolbarAction("toggleTabThumbnailView:", false);
    ASSERT_TRUE(c->tabThumbnailViewIsVisible());
    EXPECT_FALSE(c->commands()->validateActionBySelector("reload:"));
    EXPECT_FALSE(gtk_editable_get_editable(GTK_EDITABLE(c->locationField()->widget())));
    TabThumbnailGridView* grid = c->contentView()->tabThumbnailGridView();
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->thumbnails().size(), 6u);
    EXPECT_EQ(grid->numberOfColumns(), 3u);
    EXPECT_EQ(grid->numberOfRows(), 2u);
    // Thumbnails can receive their pictures after the overview is already up, so the wait goes on
    // until all six have one.
    ASSERT_TRUE(RunLoop::runUntil([&] {
        for (auto& t : grid->thumbnails())
            if (!t->hasSnapshot())
                return false;
        return true;
    }, 10));
    EXPECT_EQ(grid->thumbnails()[4]->title(), "Page 4");
    // The selected tab's thumbnail has the focus; Tab walks the ring.
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(c->window()));
    EXPECT_EQ(focus, grid->thumbnails()[1]->widget());
    // The false argument walks forwards: from thumbnail 1 to 2, then to 3.
    grid->focusNext(false);
    grid->focusNext(false);
    EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(c->window())), grid->thumbnails()[3]->widget());
    ASSERT_TRUE(waitForPainted(grid->thumbnails()[5]->widget()));
    RunLoop::runFor(0.2);
    waitForPaintedFrames(GTK_WIDGET(c->window()), 5, 0.5);
    ASSERT_FALSE(saveScreenshot(c->window(), "tab-overview-6-tabs.png").empty());

    // Space with Command held does nothing; plain Space chooses.
    auto sendSpace = [&](GtkWidget* w, GdkModifierType state) {
        gboolean handled = FALSE;
        // Emits the key signal straight on the widget's key controllers, so no real key event is
        // needed. GTK hands over a reference to the list and to each item fetched from it, hence
        // the two unrefs. With several key controllers the result is that of the last.
        GListModel* controllers = gtk_widget_observe_controllers(w);
        for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
            auto* ec = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
            if (GTK_IS_EVENT_CONTROLLER_KEY(ec))
                g_signal_emit_by_name(ec, "key-pressed", GDK_KEY_space, 65u, state, &handled);
            g_object_unref(ec);
        }
        g_object_unref(controllers);
        return handled;
    };
    EXPECT_FALSE(sendSpace(grid->thumbnails()[3]->widget(), GDK_CONTROL_MASK));
    // Choosing a thumbnail may close the overview a little later, so this leaves time for a wrong
    // choice to show before checking that it is still open.
    RunLoop::runFor(0.1);
    EXPECT_TRUE(c->tabThumbnailViewIsVisible());
    EXPECT_TRUE(sendSpace(grid->thumbnails()[3]->widget(), GdkModifierType(0)));
    EXPECT_TRUE(RunLoop::runUntil([&] { return !c->tabThumbnailViewIsVisible(); }, 5));
    EXPECT_EQ(c->browserWrapper(), tabAt(c, 3));
    EXPECT_TRUE(gtk_editable_get_editable(GTK_EDITABLE(c->locationField()->widget())));
    EXPECT_FALSE(gtk_widget_get_visible(c->statusBar()));
    EXPECT_TRUE(gtk_widget_get_visible(c->contentView()->tabContainer()));

    // A tab that closed meanwhile: choosing its thumbnail removes it and keeps the overview.
    c->commands()->performToolbarAction("toggleTabThumbnailView:", false);
    // The grid is fetched again after reopening the overview instead of trusting the earlier
    // pointer, which may belong to the view just dismissed.
    grid = c->contentView()->tabThumbnailGridView();
    ASSERT_TRUE(grid);
    c->tabBrowser().tabViewItemAtIndex(5)->closeTab();
    ASSERT_EQ(c->tabBrowser().numberOfTabViewItems(), 5u);
    // The grid still holds six thumbnails although only five tabs are left. Choosing the stale one
    // drops it and selects nothing, while choosing a live one next closes the overview.
    grid->thumbnails()[5]->selectTab();
    EXPECT_TRUE(c->tabThumbnailViewIsVisible());
    EXPECT_EQ(grid->thumbnails().size(), 5u);
    grid->thumbnails()[0]->selectTab();
    EXPECT_FALSE(c->tabThumbnailViewIsVisible());
    EXPECT_EQ(c->browserWrapper(), tabAt(c, 0));
}

TEST_F(TabLayout, ReadingListPaneKeepsItsWidthWithinLimits)
{
    // Stored before the window opens, since it stands for a width left from an earlier session. An
    // unusable stored width falls back to 300, whereas a drag past a limit stops at that limit, as
    // checked further down.
    UserDefaults::standard().setDouble(ContentLayout::kReadingListWidthDefaultsKey, 500);
    auto* c = openWindowWithTabs(1);
    BrowserContentView* content = c->contentView();
    GtkWidget* pane = gtk_label_new("Reading list");
    content->setReadingListView(pane);
    ASSERT_TRUE(content->readingListVisible());
    ASSERT_TRUE(waitForPainted(pane));
    // 500 stored is out of range: 300.
    EXPECT_EQ(content->readingListPreferredWidth(), 300);
    // The preferred width is known at once, but the widget gets it only in a later layout pass, so
    // this one is waited for.
    EXPECT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_width(pane) == 300; }, 5)) << gtk_widget_get_width(pane);
    // A second pane does not replace the first.
    GtkWidget* other = g_object_ref_sink(gtk_label_new("Other"));
    // The content view refuses this pane, so the test holds its own reference, taken with ref_sink
    // above, and releases it below.
    content->setReadingListView(other);
    EXPECT_EQ(content->readingListView(), pane);
    g_object_unref(other);

    // Dragging the divider: the stored width stays within 240...480.
    double W = gtk_widget_get_width(gtk_widget_get_parent(pane));
    // The position is measured from the left edge and the pane is on the right, so W - 600 asks
    // for about 600 points and gets 480. W - 100 asks for about 100 and gets 240.
    content->dragReadingListDividerTo(W - 600);
    EXPECT_EQ(content->readingListPreferredWidth(), 480);
    EXPECT_EQ(UserDefaults::standard().doubleForKey(ContentLayout::kReadingListWidthDefaultsKey), 480);
    content->dragReadingListDividerTo(W - 100);
    EXPECT_EQ(content->readingListPreferredWidth(), 240);
    EXPECT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_width(pane) == 240; }, 5));

    // The overview hides the pane with the tabs and brings both back.
    c->toggleTabThumbnailView();
    EXPECT_FALSE(gtk_widget_get_mapped(pane));
    c->toggleTabThumbnailView();
    EXPECT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(pane); }, 5));

    content->setReadingListView(nullptr);
    EXPECT_FALSE(content->readingListVisible());

    // The window keeps room for 100 points of page below a shown bookmark bar
    // (the window's own bar is taken out for a bar of known height).
    content->setBookmarkBar(nullptr);
    auto minimumHeight = [&] {
        int minimum = 0, natural = 0;
        // The -1 asks for the minimum height with no particular width given, so the result does
        // not depend on the window's current size.
        gtk_widget_measure(content->widget(), GTK_ORIENTATION_VERTICAL, -1, &minimum, &natural, nullptr, nullptr);
        return minimum;
    };
    EXPECT_EQ(minimumHeight(), 100);
    GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_size_request(bar, -1, 30);
    content->setBookmarkBar(bar);
    // 100 points of page plus the bar's requested 30. Hiding the bar brings the minimum back to
    // 100 even though it is still set as the bookmark bar.
    EXPECT_EQ(minimumHeight(), 130);
    gtk_widget_set_visible(bar, FALSE);
    EXPECT_EQ(minimumHeight(), 100);
    content->setBookmarkBar(nullptr);
    // With the bar taken out, the tab container must again sit directly in the content widget.
    EXPECT_EQ(gtk_widget_get_parent(content->tabContainer()), content->widget());
}

namespace {
// The window's gesture recognizer of a type, as GTK holds it on the content.
GtkEventController* gestureOfType(GtkWidget* w, GType type)
{
    // The result is borrowed: the reference from the list is dropped before returning, and the
    // pointer stays valid because the widget keeps its controllers. Callers must not unref it. The
    // loop stops at the first match, and null means there is none.
    GtkEventController* found = nullptr;
    GListModel* controllers = gtk_widget_observe_controllers(w);
    for (guint i = 0; i < g_list_model_get_n_items(controllers) && !found; ++i) {
        auto* ec = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
        if (G_TYPE_CHECK_INSTANCE_TYPE(ec, type))
            found = ec;
        g_object_unref(ec);
    }
    g_object_unref(controllers);
    return found;
}
} // namespace

TEST_F(TabLayout, PinchZoomsInStepsAndSwipesGoBackAndForward)
{
    auto* c = openWindowWithTabs(1);
    BrowserWrapper* tab = c->browserWrapper();
    QVBrowserView* view = tab->browserView();
    std::string second = server.url("/p1");
    // Loads a second page in the same tab, so that its history has an entry to go back to.
    c->loadURL(second);
    ASSERT_TRUE(RunLoop::runUntil([&] { return tab->currentURI() == second && !tab->isBusy(); }, 20));

    GtkEventController* zoom = gestureOfType(c->contentView()->widget(), GTK_TYPE_GESTURE_ZOOM);
    GtkEventController* swipe = gestureOfType(c->contentView()->widget(), GTK_TYPE_GESTURE_SWIPE);
    ASSERT_TRUE(zoom);
    ASSERT_TRUE(swipe);
    EXPECT_TRUE(gtk_gesture_single_get_touch_only(GTK_GESTURE_SINGLE(swipe))) << "mouse drags are no swipes";

    // A pinch to 1.4 times stays within the dead band; 1.6 zooms in once, 2.05 twice.
    double start = view->pageZoom();
    g_signal_emit_by_name(zoom, "begin", nullptr);
    // The scale is the total since the gesture began, not the change since the last signal. The
    // steps expected for 1.4, 1.6, 2.05 and 1.9 are therefore none, one, two and one again.
    g_signal_emit_by_name(zoom, "scale-changed", 1.4);
    EXPECT_DOUBLE_EQ(view->pageZoom(), start);
    g_signal_emit_by_name(zoom, "scale-changed", 1.6);
    double once = view->pageZoom();
    EXPECT_GT(once, start);
    g_signal_emit_by_name(zoom, "scale-changed", 2.05);
    EXPECT_GT(view->pageZoom(), once);
    // Falling back below 1.5 (150 units) after one more step zooms out again.
    g_signal_emit_by_name(zoom, "scale-changed", 1.9);
    // Compared with a tolerance because zooming in and back out need not give exactly the same
    // floating-point value.
    EXPECT_NEAR(view->pageZoom(), once, 1e-9);

    // A swipe to the left goes back; to the right forward.
    ASSERT_TRUE(RunLoop::runUntil([&] { return view->canGoBack(); }, 5));
    // The two numbers are the horizontal and vertical velocity. Here the swipe is slanted, -900
    // across and 100 down, and still counts as one to the left.
    g_signal_emit_by_name(swipe, "swipe", -900.0, 100.0);
    std::string first = server.url("/p0");
    EXPECT_TRUE(RunLoop::runUntil([&] { return tab->currentURI() == first && !tab->isBusy(); }, 20)) << tab->currentURI();
    ASSERT_TRUE(RunLoop::runUntil([&] { return view->canGoForward(); }, 5));
    g_signal_emit_by_name(swipe, "swipe", 900.0, 0.0);
    EXPECT_TRUE(RunLoop::runUntil([&] { return tab->currentURI() == second && !tab->isBusy(); }, 20)) << tab->currentURI();
}

TEST_F(TabLayout, EnhancedChromeBandIsAGradientLightAndDarkAndLeavesNoTraceInClassic)
{
    auto* c = openWindowWithTabs(2);
    GtkWidget* strip = c->tabStrip()->widget();
    ASSERT_TRUE(waitForPainted(strip));
    c->browserWindow()->updateChromeBackground();
    EXPECT_TRUE(gtk_widget_has_css_class(strip, "unified-chrome"));
    EXPECT_FALSE(c->browserWindow()->chromeUsesDarkColors());
    RunLoop::runFor(0.2);
    waitForPaintedFrames(GTK_WIDGET(c->window()), 5, 0.5);
    ASSERT_FALSE(saveScreenshot(c->window(), "enhanced-band-light.png").empty());

    // A dark theme gives the dark colours.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    // The setting reaches the window through GTK's notifications, so the change is waited for.
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->browserWindow()->chromeUsesDarkColors(); }, 5));
    c->browserWindow()->updateChromeBackground();
    RunLoop::runFor(0.2);
    waitForPaintedFrames(GTK_WIDGET(c->window()), 5, 0.5);
    ASSERT_FALSE(saveScreenshot(c->window(), "enhanced-band-dark.png").empty());
    // The setting belongs to the whole process, so it is put back for the tests that follow.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);

    // The classic mode: no band left on the chrome.
    setBool(kOrvanePrefEnhancedMode, false);
    EXPECT_FALSE(gtk_widget_has_css_class(strip, "unified-chrome"));
    // The style provider stays attached to the strip in classic mode, so removing the class is not
    // enough: its style sheet must hold no gradient either. The provider is borrowed from the
    // widget, while the string made from it is freed by GCharPtr.
    auto* provider = GTK_CSS_PROVIDER(g_object_get_data(G_OBJECT(strip), "orvane-chrome-css"));
    ASSERT_TRUE(provider);
    GCharPtr css(gtk_css_provider_to_string(provider));
    EXPECT_EQ(std::string(css.get()).find("gradient"), std::string::npos) << css.get();
}

TEST_F(TabLayout, UndoOutsideTextFieldsUndoesBookmarkEdits)
{
    auto* c = openWindowWithTabs(2);
    BookmarkManager& bookmarks = BookmarkManager::sharedBookmarkManager();
    if (!bookmarks.bookmarksLoaded())
        bookmarks.loadBookmarksLoadingSynchronously(true);
    UndoManager* undo = bookmarks.undoManager();
    ASSERT_TRUE(undo);
    int undone = 0;
    // Grouping by event is turned off so that the explicit begin and end calls form one closed
    // group that can be undone at once. The manager belongs to the shared bookmark manager, so the
    // last line of the test turns it on again.
    undo->setGroupsByEvent(false);
    undo->beginUndoGrouping();
    undo->registerUndo(this, [&] { ++undone; });
    undo->endUndoGrouping();

    // While the address field is edited, it keeps its own undo.
    gtk_widget_grab_focus(c->locationField()->widget());
    EXPECT_EQ(c->windowWillReturnUndoManager(), nullptr);
    // With no undo manager offered the window leaves the key unhandled, so the counter stays at 0
    // and the registered action is still there for the second half of the test.
    EXPECT_FALSE(c->browserWindow()->performKeyEquivalent(GDK_KEY_z, GDK_CONTROL_MASK));
    EXPECT_EQ(undone, 0);

    // Elsewhere (here the tab overview's thumbnails) Command-Z undoes the bookmark edit.
    c->toggleTabThumbnailView();
    ASSERT_TRUE(c->tabThumbnailViewIsVisible());
    EXPECT_EQ(c->windowWillReturnUndoManager(), undo);
    EXPECT_TRUE(c->browserWindow()->performKeyEquivalent(GDK_KEY_z, GDK_CONTROL_MASK));
    EXPECT_EQ(undone, 1);
    undo->setGroupsByEvent(true);
}

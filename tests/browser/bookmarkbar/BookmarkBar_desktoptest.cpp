// The bookmark bar of a real browser window driven with real keys and the real
// pointer: a click opens a bookmark, Control-1 opens the first openable item
// and flashes its button, dragging a button moves it within the bar, into a
// folder and onto the tab strip (a new tab); deleting from its context menu
// can be undone; a narrow window wraps the buttons into a second row.

#include "bookmarks/BookmarkManager.h"
#include "browser/bookmarkbar/ui/BookmarkToolbar.h"
#include "browser/tabstrip/ui/BrowserTabBarView.h"
#include "browser/window/ui/BrowserWindowCommands.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"
#include "platform/ui/MenuBridge.h"
#include "support/LoopbackServer.h"
#include "support/RealInput.h"
#include "support/RealPointer.h"
#include "support/Screenshot.h"
#include "support/ViewToolTipProbe.h"
#include "support/WebTestUtil.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <gtest/gtest.h>

#include <functional>

using namespace orvane;
using namespace orvane::test;

namespace {

struct BookmarkBars : ::testing::Test {
    LoopbackServer server;
    BookmarkFolderPtr bar, folder, group;
    BookmarkPtr one, two;

    void SetUp() override
    {
        ASSERT_TRUE(desktopAvailable());
        std::string base = std::string(g_get_home_dir()) + "/web-session";
        QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
        server.handle("/one", HttpResponse{200, {}, "<title>One</title><body>one</body>"});
        server.handle("/two", HttpResponse{200, {}, "<title>Two</title><body>two</body>"});
        server.handle("/favicon.ico", HttpResponse{404, {}, ""});
        BookmarkManager::destroySharedManagerForTesting();
        auto& m = BookmarkManager::sharedBookmarkManager();
        m.loadBookmarksLoadingSynchronously(true);
        ASSERT_TRUE(m.bookmarksLoaded());
        m.undoManager()->setGroupsByEvent(false);
        bar = m.toolbarFolder();
        while (bar->count())
            bar->deleteChild(bar->objectAtIndex(0));
        one = Bookmark::bookmarkWithTitle("One", server.url("/one"));
        two = Bookmark::bookmarkWithTitle("Two", server.url("/two"));
        folder = BookmarkFolder::bookmarkFolderWithTitle("Folder");
        group = BookmarkFolder::bookmarkFolderWithTitle("Group");
        group->setIsGroup(true);
        group->appendChild(Bookmark::bookmarkWithTitle("G1", server.url("/one")));
        for (const BookmarkItemPtr& i : BookmarkItemList{one, two, folder, Bookmark::separator(), group})
            bar->appendChild(i);
    }
    void TearDown() override
    {
        for (auto* c : BrowserWindowController::allControllers())
            c->close();
        RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
        BookmarkManager::destroySharedManagerForTesting();
    }
    BrowserWindowController* openWindow()
    {
        auto* c = BrowserWindowController::create();
        c->showWindow();
        EXPECT_TRUE(activateWindow(c->window()));
        EXPECT_TRUE(c->bookmarkBar());
        EXPECT_TRUE(waitForPaintedFrames(GTK_WIDGET(c->window()), 10));
        RunLoop::runUntil([&] { return c->bookmarkBar()->buttons().size() == bar->count() &&
                                       gtk_widget_get_width(c->bookmarkBar()->buttons().back()->widget()) > 0; }, 5);
        return c;
    }
    static Rect frameIn(GtkWidget* w, GtkWidget* in)
    {
        graphene_rect_t b{};
        gtk_widget_compute_bounds(w, in, &b);
        return Rect(b.origin.x, b.origin.y, b.size.width, b.size.height);
    }
    std::vector<std::string> barTitles() const
    {
        std::vector<std::string> out;
        for (const auto& c : bar->children())
            out.push_back(c->isSeparator() ? "-" : c->title());
        return out;
    }
    // Presses on a button, moves in small steps to the point of the target and releases.
    // `over` looks at the drag before the release.
    static void drag(GtkWidget* from, GtkWidget* target, double x, double y, const std::function<void()>& over = {})
    {
        RealPointer::moveToInPlace(from, 10, 10);
        RealPointer::press(1);
        for (int i = 1; i <= 4; ++i)
            RealPointer::moveToInPlace(from, 10 + i * 6, 10 + i);
        for (int i = 0; i < 6; ++i)
            RealPointer::moveToInPlace(target, x - 5 + i * 2, y);
        RunLoop::runFor(0.3);
        if (over)
            over();
        RealPointer::release(1);
        RunLoop::runFor(0.5);
    }
};

TEST_F(BookmarkBars, AClickAndControlDigitOpenBookmarks)
{
    auto* c = openWindow();
    BookmarkToolbar& toolbar = *c->bookmarkBar();
    ASSERT_EQ(toolbar.buttons().size(), 5u);
    EXPECT_EQ(toolbar.height(), 29);
    ASSERT_TRUE(saveScreenshot(c->window(), "bookmark-bar.png").size());

    GtkWidget* first = toolbar.buttons()[0]->widget();
    ASSERT_TRUE(RealPointer::click(first, 10, 10, 1));
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->browserWrapper()->currentURI() == server.url("/one"); }, 15));

    // Control-2: the second openable item, Two.
    gtk_widget_grab_focus(c->tabContentWidget());
    ASSERT_TRUE(pressKeys("ctrl+2"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->browserWrapper()->currentURI() == server.url("/two"); }, 15));
    // Control-9 is past the items: nothing opens.
    EXPECT_FALSE(c->commands()->loadBookmarkBarIndex(8, 0));
    // The third openable item is the tab group (button 4, after the folder and the separator).
    EXPECT_TRUE(c->commands()->loadBookmarkBarIndex(2, 0));
    EXPECT_TRUE(toolbar.buttons()[4]->isHighlighted());
    EXPECT_TRUE(RunLoop::runUntil([&] { return !toolbar.buttons()[4]->isHighlighted(); }, 5));
}

TEST_F(BookmarkBars, DraggingButtonsMovesBookmarksAndOpensTabs)
{
    two->setIcon("globe_ico");
    auto* c = openWindow();
    BookmarkToolbar& toolbar = *c->bookmarkBar();
    GtkWidget* barWidget = toolbar.widget();

    // Two before One. The drag shows the button's icon and title.
    Rect oneFrame = frameIn(toolbar.buttons()[0]->widget(), barWidget);
    BookmarkButton* dragged = toolbar.buttons()[1].get();
    ASSERT_EQ(dragged->title(), "Two");
    drag(dragged->widget(), barWidget, oneFrame.minX() + 4, oneFrame.midY(), [&] {
        GRef<GdkTexture> expected = dragged->dragImage();
        ASSERT_TRUE(expected);
        GdkPaintable* shown = RealPointer::shownDragImage(dragged->widget());
        ASSERT_TRUE(shown);
        EXPECT_EQ(gdk_paintable_get_intrinsic_width(shown), gdk_texture_get_width(expected.get()));
        EXPECT_EQ(gdk_paintable_get_intrinsic_height(shown), gdk_texture_get_height(expected.get()));
        // The icon and the title only, not a picture of the whole button.
        EXPECT_GT(gdk_paintable_get_intrinsic_width(shown), 16 + 2);
        EXPECT_LT(gdk_paintable_get_intrinsic_height(shown), gtk_widget_get_height(dragged->widget()));
    });
    ASSERT_TRUE(RunLoop::runUntil([&] { return bar->indexOfObject(two.get()) == 0; }, 5)) << barTitles()[0];
    EXPECT_EQ(barTitles(), (std::vector<std::string>{"Two", "One", "Folder", "-", "Group"}));
    ASSERT_TRUE(RunLoop::runUntil([&] { return toolbar.buttons()[0]->bookmarkItem() == two; }, 5));

    // One onto the folder.
    RunLoop::runFor(0.3);
    Rect folderFrame = frameIn(toolbar.buttons()[2]->widget(), barWidget);
    drag(toolbar.buttons()[1]->widget(), barWidget, folderFrame.midX(), folderFrame.midY());
    ASSERT_TRUE(RunLoop::runUntil([&] { return one->parent() == folder.get(); }, 5));
    EXPECT_EQ(barTitles(), (std::vector<std::string>{"Two", "Folder", "-", "Group"}));

    // Two onto the tab strip: a new tab with its page.
    RunLoop::runFor(0.3);
    c->openNewTabWithURL("about:blank", std::nullopt, true, false, false);
    std::size_t tabs = c->tabBrowser().numberOfTabViewItems();
    GtkWidget* strip = c->tabStrip()->widget();
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(strip) && gtk_widget_get_height(strip) > 0; }, 5));
    RunLoop::runFor(0.3);
    drag(toolbar.buttons()[0]->widget(), strip, gtk_widget_get_width(strip) - 40, gtk_widget_get_height(strip) / 2.0);
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().numberOfTabViewItems() == tabs + 1; }, 10));
    BrowserWrapper* opened = BrowserWindowController::wrapperOf(c->tabBrowser().tabViewItemAtIndex(tabs));
    ASSERT_TRUE(opened);
    EXPECT_TRUE(RunLoop::runUntil([&] { return opened->currentURI() == server.url("/two"); }, 15));
    // The bar still holds Two: a drag to the tabs copies nothing away.
    EXPECT_EQ(bar->indexOfObject(two.get()), 0);
}

TEST_F(BookmarkBars, DeleteFromTheContextMenuUndoAndWrapping)
{
    auto* c = openWindow();
    BookmarkToolbar& toolbar = *c->bookmarkBar();
    // The context menu of a button with the real pointer; Delete, then undo.
    GtkWidget* first = toolbar.buttons()[0]->widget();
    ASSERT_TRUE(RealPointer::click(first, 10, 10, 3));
    ASSERT_TRUE(RunLoop::runUntil([&] { return toolbar.buttons()[0]->shownMenu() != nullptr; }, 5));
    Menu* menu = toolbar.buttons()[0]->shownMenu();
    MenuItem* del = menu->itemWithTitle(localizedString("Delete"));
    ASSERT_TRUE(del);
    menu->performActionForItem(*del);
    ASSERT_TRUE(RunLoop::runUntil([&] { return bar->indexOfObject(one.get()) < 0; }, 5));
    EXPECT_EQ(toolbar.buttons().size(), 4u);
    BookmarkManager::sharedBookmarkManager().undoManager()->undo();
    EXPECT_EQ(bar->indexOfObject(one.get()), 0);
    ASSERT_TRUE(RunLoop::runUntil([&] { return toolbar.buttons().size() == 5u; }, 5));

    // A window too narrow for one row: the bar grows by a row of 24 points.
    for (int i = 0; i < 12; ++i)
        bar->appendChild(Bookmark::bookmarkWithTitle("Extra bookmark " + std::to_string(i), server.url("/one")));
    ASSERT_TRUE(RunLoop::runUntil([&] { return toolbar.height() > 29; }, 5));
    EXPECT_EQ(int(toolbar.height() - 29) % 24, 0);
    RunLoop::runFor(0.2);
    ASSERT_TRUE(saveScreenshot(c->window(), "bookmark-bar-wrapped.png").size());
}

TEST_F(BookmarkBars, NoTooltipOverAButtonsContextMenu)
{
    auto* c = openWindow();
    BookmarkButton* button = c->bookmarkBar()->buttons()[0].get();
    GtkWidget* first = button->widget();
    ToolTipQueries queries(first);
    // Resting on the button: its tooltip (title and address).
    ASSERT_TRUE(RealPointer::moveToInPlace(first, 8, 10));
    ASSERT_TRUE(RealPointer::moveToInPlace(first, 10, 10));
    ASSERT_TRUE(RunLoop::runUntil([&] { return shownViewToolTip().has_value(); }, 5));
    EXPECT_NE(shownViewToolTip()->find("One"), std::string::npos) << *shownViewToolTip();

    // Its menu open below it, the pointer moving on the button: asked, and no
    // tooltip shows (it would cover the menu's first items).
    ASSERT_TRUE(RealPointer::click(first, 10, 10, 3));
    ASSERT_TRUE(RunLoop::runUntil([&] { return button->menuBridge() && button->menuBridge()->isOpen() &&
                                               gtk_widget_get_mapped(button->menuBridge()->popover()); }, 5));
    int before = queries.count();
    for (int x : {12, 16, 20})
        ASSERT_TRUE(RealPointer::moveToInPlace(first, x, 10));
    ASSERT_TRUE(RunLoop::runUntil([&] { return queries.count() > before; }, 5)) << "no tooltip query with the menu open";
    // GTK shows a tooltip half a second after the pointer rests: 2 seconds without one is the proof.
    EXPECT_FALSE(RunLoop::runUntil([&] { return shownViewToolTip().has_value(); }, 2))
        << "tooltip over the menu: " << shownViewToolTip().value_or("");
    ASSERT_TRUE(pressKeys("Escape"));
}

} // namespace

// Dragging in the bookmark manager of a real browser window with the real
// pointer: rows reorder within a collection, go into a folder, onto a
// collection of the collections list, onto the tab strip (a new tab) and onto
// the bookmark bar; links and addresses as text dragged in from another window
// become bookmarks;
// refused drops (a folder into itself, onto a smart collection, between the
// fixed collections) change nothing; Ctrl makes a drag copy; each drop is
// undone in one step. While a drag moves, the outline marks the gap a drop
// goes into with a line and the collections list the collection it goes
// onto. History rows go to the bookmark bar and the tab strip as links, and
// each outline's drags offer what its delegate answers.

#include "bookmarks/BookmarkManager.h"
#include "browser/bookmarkbar/ui/BookmarkToolbar.h"
#include "browser/manager/ui/BookmarkViewController.h"
#include "browser/manager/ui/HistoryOutlineViewDelegate.h"
#include "browser/tabstrip/ui/BrowserTabBarView.h"
#include "browser/window/ui/BrowserWindowCommands.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "location/HistoryStore.h"
#include "location/HistoryTree.h"
#include "platform/RunLoop.h"
#include "support/LoopbackServer.h"
#include "support/RealInput.h"
#include "support/RealPointer.h"
#include "support/Screenshot.h"
#include "support/WebTestUtil.h"
#include "toolkit/ui/DragOperations.h"
#include "toolkit/ui/ExtendedListViewWidget.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>
#include <gdk/x11/gdkx.h> // after gtest: Xlib defines None

using namespace orvane;
using namespace orvane::test;

namespace {

struct ManagerDrags : ::testing::Test {
    LoopbackServer server;
    BookmarkFolderPtr menu, news;
    BookmarkPtr daily, weekly, search, extra;
    BrowserWindowController* window = nullptr;
    BookmarkViewController* manager = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(desktopAvailable());
        std::string base = std::string(g_get_home_dir()) + "/web-session";
        QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
        server.handle("/search", HttpResponse{200, {}, "<title>Search</title><body>search</body>"});
        server.handle("/favicon.ico", HttpResponse{404, {}, ""});
        BookmarkManager::destroySharedManagerForTesting();
        auto& m = BookmarkManager::sharedBookmarkManager();
        m.loadBookmarksLoadingSynchronously(true);
        ASSERT_TRUE(m.bookmarksLoaded());
        m.undoManager()->setGroupsByEvent(false);
        menu = m.bookmarkMenuFolder();
        while (menu->count())
            menu->deleteChild(menu->objectAtIndex(0));
        auto bar = m.toolbarFolder();
        while (bar->count())
            bar->deleteChild(bar->objectAtIndex(0));
        bar->appendChild(Bookmark::bookmarkWithTitle("OnTheBar", "http://bar.example/"));
        news = BookmarkFolder::bookmarkFolderWithTitle("News");
        daily = Bookmark::bookmarkWithTitle("Daily", "http://daily.example/");
        weekly = Bookmark::bookmarkWithTitle("Weekly", "http://weekly.example/");
        search = Bookmark::bookmarkWithTitle("Search", server.url("/search"));
        extra = Bookmark::bookmarkWithTitle("Extra", "http://extra.example/");
        news->appendChild(daily);
        news->appendChild(weekly);
        for (const BookmarkItemPtr& i : BookmarkItemList{news, search, extra})
            menu->appendChild(i);
        m.undoManager()->removeAllActions();

        window = BrowserWindowController::create();
        window->showWindow();
        ASSERT_TRUE(activateWindow(window->window()));
        ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(window->window()), 10));
        // The window in the top left corner, whole on the screen.
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window->window()));
        ASSERT_TRUE(runXdotool({"windowmove", std::to_string(gdk_x11_surface_get_xid(surface)), "0", "0"}));
        window->loadURL("about:bookmarks");
        manager = window->commands()->bookmarkViewControllerForCurrentTab();
        ASSERT_TRUE(manager);
        ASSERT_TRUE(RunLoop::runUntil([&] {
            return manager->isLoaded() && gtk_widget_get_mapped(manager->bookmarksEditingView());
        }, 15));
        manager->selectContainerFolder(menu);
        ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(window->window()), 10));
        ASSERT_TRUE(RunLoop::runUntil([&] { return rowFrame(outline(), 2).height() > 0; }, 5));
    }
    void TearDown() override
    {
        for (auto* c : BrowserWindowController::allControllers())
            c->close();
        RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
        RunLoop::runFor(0.1);
        BookmarkManager::destroySharedManagerForTesting();
    }

    ExtendedListViewWidget& outline() const { return *manager->bookmarksOutline(); }
    ExtendedListViewWidget& collections() const { return *manager->containersList(); }
    static GtkWidget* viewOf(ExtendedListViewWidget& list) { return GTK_WIDGET(list.columnView()); }
    static Rect rowFrame(ExtendedListViewWidget& list, long row)
    {
        return list.frameOfCell(0, row).value_or(Rect());
    }
    long rowOf(const BookmarkItemPtr& item) const
    {
        for (long r = 0; r < manager->outlineRowCount(); ++r)
            if (manager->itemAtOutlineRow(r) == item)
                return r;
        return -1;
    }
    long collectionRow(const BookmarkFolderPtr& collection) const
    {
        return BookmarkManager::sharedBookmarkManager().indexOfContainer(collection.get());
    }
    static std::vector<std::string> titles(const BookmarkFolderPtr& folder)
    {
        std::vector<std::string> out;
        for (const auto& c : folder->children())
            out.push_back(c->title());
        return out;
    }
    // Presses at a point of one widget, moves in small steps to a point of
    // another (or the same) and releases there.
    static void drag(GtkWidget* from, double fx, double fy, GtkWidget* to, double tx, double ty)
    {
        RealPointer::moveToInPlace(from, fx, fy);
        RunLoop::runFor(0.1);
        RealPointer::press(1);
        for (int i = 1; i <= 4; ++i)
            RealPointer::moveToInPlace(from, fx + i * 4, fy + i * 3);
        for (int i = 0; i < 6; ++i)
            RealPointer::moveToInPlace(to, tx - 5 + i, ty);
        RunLoop::runFor(0.3);
        RealPointer::release(1);
        RunLoop::runFor(0.5);
    }
    // Drags an outline row (by its title cell) to a fraction of the height of another row.
    void dragRow(const BookmarkItemPtr& item, ExtendedListViewWidget& to, long row, double fraction)
    {
        Rect from = rowFrame(outline(), rowOf(item));
        Rect target = rowFrame(to, row);
        drag(viewOf(outline()), from.minX() + 30, from.midY(), viewOf(to), target.minX() + 40,
             target.minY() + target.height() * fraction);
    }
    UndoManager& undo() const { return *BookmarkManager::sharedBookmarkManager().undoManager(); }

    // What the drags of a widget's drag source offered the desktop, what they
    // carried for the program's own targets, and the action they ended with.
    struct DragsSeen {
        std::vector<GdkDragAction> offered;
        std::vector<std::optional<unsigned>> localMasks;
        std::vector<GdkDragAction> done;
    };
    static void watchDrags(GtkWidget* widget, DragsSeen& seen)
    {
        GListModel* controllers = gtk_widget_observe_controllers(widget);
        GtkDragSource* source = nullptr;
        for (guint i = 0; i < g_list_model_get_n_items(controllers) && !source; ++i) {
            GObject* c = G_OBJECT(g_list_model_get_item(controllers, i));
            if (GTK_IS_DRAG_SOURCE(c))
                source = GTK_DRAG_SOURCE(c);
            g_object_unref(c);
        }
        g_object_unref(controllers);
        ASSERT_TRUE(source);
        g_signal_connect(source, "drag-begin", G_CALLBACK(+[](GtkDragSource*, GdkDrag* drag, gpointer data) {
            auto* seen = static_cast<DragsSeen*>(data);
            seen->offered.push_back(gdk_drag_get_actions(drag));
            seen->localMasks.push_back(DragOperations::localOperationMask(drag));
        }), &seen);
        g_signal_connect(source, "drag-end", G_CALLBACK(+[](GtkDragSource*, GdkDrag* drag, gboolean, gpointer data) {
            static_cast<DragsSeen*>(data)->done.push_back(gdk_drag_get_selected_action(drag));
        }), &seen);
    }
};

TEST_F(ManagerDrags, RowsReorderAndGoIntoAFolderRefusedDropsChangeNothing)
{
    // Extra above News, in the upper half of the News row.
    dragRow(extra, outline(), rowOf(news), 0.2);
    ASSERT_TRUE(RunLoop::runUntil([&] { return menu->indexOfObject(extra.get()) == 0; }, 5)) << titles(menu)[0];
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"Extra", "News", "Search"}));
    // The outline shows the new order and selects the moved row.
    ASSERT_TRUE(RunLoop::runUntil([&] { return manager->itemAtOutlineRow(0) == extra; }, 5));
    EXPECT_EQ(manager->selectedBookmarkItem(), extra);
    undo().undo();
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"News", "Search", "Extra"}));
    EXPECT_FALSE(undo().canUndo());

    // Search between Daily and Weekly of the opened folder.
    outline().expandRow(rowOf(news), false);
    ASSERT_TRUE(RunLoop::runUntil([&] { return rowOf(weekly) > 0 && rowFrame(outline(), rowOf(weekly)).height() > 0; }, 5));
    dragRow(search, outline(), rowOf(weekly), 0.25);
    ASSERT_TRUE(RunLoop::runUntil([&] { return search->parent() == news.get(); }, 5));
    EXPECT_EQ(titles(news), (std::vector<std::string>{"Daily", "Search", "Weekly"}));
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"News", "Extra"}));
    undo().undo();
    EXPECT_EQ(titles(news), (std::vector<std::string>{"Daily", "Weekly"}));
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"News", "Search", "Extra"}));
    undo().removeAllActions();

    // A closed folder held under a drag opens; dropped between its children,
    // the row goes in.
    outline().collapseRow(rowOf(news), false);
    ASSERT_TRUE(RunLoop::runUntil([&] { return rowOf(weekly) < 0; }, 5));
    ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(window->window()), 5));
    Rect from = rowFrame(outline(), rowOf(extra));
    RealPointer::moveToInPlace(viewOf(outline()), from.minX() + 30, from.midY());
    RunLoop::runFor(0.1);
    RealPointer::press(1);
    for (int i = 1; i <= 4; ++i)
        RealPointer::moveToInPlace(viewOf(outline()), from.minX() + 30 + i * 4, from.midY() - i * 3);
    Rect folderRow = rowFrame(outline(), rowOf(news));
    for (int i = 0; i < 4; ++i)
        RealPointer::moveToInPlace(viewOf(outline()), folderRow.minX() + 40 + i, folderRow.midY());
    EXPECT_TRUE(RunLoop::runUntil([&] { return rowOf(weekly) > 0; }, 5));
    RunLoop::runFor(0.2);
    Rect weeklyRow = rowFrame(outline(), rowOf(weekly));
    for (int i = 0; i < 4; ++i)
        RealPointer::moveToInPlace(viewOf(outline()), weeklyRow.minX() + 40 + i, weeklyRow.minY() + weeklyRow.height() * 0.25);
    RunLoop::runFor(0.3);
    saveScreenshot(window->window(), "bookmark-manager-drag.png");
    RealPointer::release(1);
    ASSERT_TRUE(RunLoop::runUntil([&] { return extra->parent() == news.get(); }, 5));
    EXPECT_EQ(titles(news), (std::vector<std::string>{"Daily", "Extra", "Weekly"}));
    undo().undo();
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"News", "Search", "Extra"}));
    undo().removeAllActions();
    outline().expandRow(rowOf(news), false);

    // The folder into itself (between its own children): refused, nothing changes.
    ASSERT_TRUE(RunLoop::runUntil([&] { return rowOf(weekly) > 0 && rowFrame(outline(), rowOf(weekly)).height() > 0; }, 5));
    dragRow(news, outline(), rowOf(weekly), 0.25);
    RunLoop::runFor(0.5);
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"News", "Search", "Extra"}));
    EXPECT_EQ(titles(news), (std::vector<std::string>{"Daily", "Weekly"}));
    EXPECT_FALSE(undo().canUndo());
}

TEST_F(ManagerDrags, TheOutlineMarksTheGapADropGoesIntoAndTheCollectionsListTheCollection)
{
    auto& m = BookmarkManager::sharedBookmarkManager();
    auto bar = m.toolbarFolder();
    ASSERT_EQ(rowOf(news), 0);
    ASSERT_EQ(rowOf(search), 1);
    ASSERT_EQ(rowOf(extra), 2);
    // GTK's mark of a whole list while a drag is over it stays off.
    auto wholeListMarked = [](ExtendedListViewWidget& list) {
        return bool(gtk_widget_get_state_flags(viewOf(list)) & GTK_STATE_FLAG_DROP_ACTIVE);
    };
    // Whether the list, as rendered now, shows the selection's accent colour
    // at a point of its column view.
    auto accentAt = [](ExtendedListViewWidget& list, double x, double y) {
        GdkTexture* shot = renderWidget(list.widget());
        if (!shot)
            return false;
        graphene_point_t in = GRAPHENE_POINT_INIT(float(x), float(y)), at;
        EXPECT_TRUE(gtk_widget_compute_point(viewOf(list), list.widget(), &in, &at));
        const int w = gdk_texture_get_width(shot), h = gdk_texture_get_height(shot);
        std::vector<guchar> data(std::size_t(w) * std::size_t(h) * 4);
        gdk_texture_download(shot, data.data(), std::size_t(w) * 4); // B G R A
        g_object_unref(shot);
        const int px = std::clamp(int(at.x), 0, w - 1), py = std::clamp(int(at.y), 0, h - 1);
        const guchar* p = &data[(std::size_t(py) * std::size_t(w) + std::size_t(px)) * 4];
        return p[0] > 170 && p[2] < 130 && p[0] - p[2] > 80;
    };
    auto hover = [](ExtendedListViewWidget& list, const Rect& row, double fraction) {
        for (int i = 0; i < 3; ++i)
            RealPointer::moveToInPlace(viewOf(list), row.minX() + 40 + i, row.minY() + row.height() * fraction);
    };
    auto indicatorIs = [](ExtendedListViewWidget& list, const ListDropIndicator& mark) {
        return RunLoop::runUntil([&] { return list.dropIndicator() == mark && list.dropIndicatorFrame(); }, 5);
    };

    // Extra is picked up (and let go of, should the test end early)...
    const Rect newsRow = rowFrame(outline(), 0), searchRow = rowFrame(outline(), 1), extraRow = rowFrame(outline(), 2);
    RealPointer::moveToInPlace(viewOf(outline()), extraRow.minX() + 30, extraRow.midY());
    RunLoop::runFor(0.1);
    struct Held {
        bool down = RealPointer::press(1);
        void release() { down = down && !RealPointer::release(1); }
        ~Held() { release(); }
    } button;
    for (int i = 1; i <= 4; ++i)
        RealPointer::moveToInPlace(viewOf(outline()), extraRow.minX() + 30 + i * 4, extraRow.midY() - i * 3);

    // ...held over the upper part of Search, then its lower part: a line in
    // the gap between News and Search, then between Search and Extra, where
    // the top level's titles begin, across the list.
    struct GapCase {
        double fraction;
        long gap;
        Rect above, below;
    } gaps[] = {{0.25, 1, newsRow, searchRow}, {0.75, 2, searchRow, extraRow}};
    for (const auto& c : gaps) {
        hover(outline(), searchRow, c.fraction);
        ASSERT_TRUE(indicatorIs(outline(), ListDropIndicator::gap(c.gap, 0))) << c.gap;
        const Rect line = *outline().dropIndicatorFrame();
        EXPECT_GE(line.midY(), c.above.maxY() - 1) << c.gap;
        EXPECT_LE(line.midY(), c.below.minY() + 1) << c.gap;
        EXPECT_LE(line.height(), 3) << c.gap;
        EXPECT_NEAR(line.minX(), searchRow.minX(), 1) << c.gap;
        EXPECT_GT(line.width(), gtk_widget_get_width(viewOf(outline())) / 2) << c.gap;
        EXPECT_TRUE(accentAt(outline(), line.midX(), line.midY())) << c.gap;
        EXPECT_FALSE(wholeListMarked(outline())) << c.gap;
    }
    saveScreenshot(window->window(), "bookmark-manager-insertion-line.png");

    // Over the middle of the closed folder News: no drop onto it, the line
    // under it, and the row itself unmarked.
    hover(outline(), newsRow, 0.6);
    ASSERT_TRUE(indicatorIs(outline(), ListDropIndicator::gap(1, 0))) << outline().dropIndicator().row;
    Rect line = *outline().dropIndicatorFrame();
    EXPECT_GE(line.midY(), newsRow.maxY() - 1);
    EXPECT_LE(line.midY(), searchRow.minY() + 1);
    EXPECT_FALSE(accentAt(outline(), newsRow.minX() + 60, newsRow.midY()));
    EXPECT_FALSE(wholeListMarked(outline()));
    // Held there, the folder opens: the drop now goes first into it, and the
    // line, still under the row, begins where its items' titles do.
    ASSERT_TRUE(RunLoop::runUntil([&] { return rowOf(daily) == 1 && rowFrame(outline(), 1).height() > 0; }, 5));
    ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(window->window()), 3));
    hover(outline(), rowFrame(outline(), 0), 0.6);
    ASSERT_TRUE(indicatorIs(outline(), ListDropIndicator::gap(1, 1))) << outline().dropIndicator().row;
    line = *outline().dropIndicatorFrame();
    const Rect dailyRow = rowFrame(outline(), 1);
    EXPECT_NEAR(line.minX(), dailyRow.minX(), 1);
    EXPECT_GT(line.minX(), newsRow.minX() + 4);
    EXPECT_GE(line.midY(), rowFrame(outline(), 0).maxY() - 1);
    EXPECT_LE(line.midY(), dailyRow.minY() + 1);

    // Over the collections list: the outline's line is gone; the collection
    // the drop goes onto is highlighted, not the list.
    const Rect barRow = rowFrame(collections(), collectionRow(bar));
    hover(collections(), barRow, 0.5);
    ASSERT_TRUE(indicatorIs(collections(), ListDropIndicator::onto(collectionRow(bar))));
    EXPECT_TRUE(RunLoop::runUntil([&] { return !outline().dropIndicatorFrame(); }, 5));
    EXPECT_EQ(outline().dropIndicator(), ListDropIndicator{});
    const Rect onto = *collections().dropIndicatorFrame();
    EXPECT_LE(onto.minY(), barRow.minY());
    EXPECT_GE(onto.maxY(), barRow.maxY());
    EXPECT_LE(onto.height(), barRow.height() * 2);
    EXPECT_TRUE(accentAt(collections(), onto.minX() + 1, onto.midY()));
    EXPECT_FALSE(wholeListMarked(collections()));
    saveScreenshot(window->window(), "bookmark-manager-collection-highlight.png");
    // Between the collections, where a bookmark may not go: nothing is marked.
    hover(collections(), barRow, 0.9);
    EXPECT_TRUE(RunLoop::runUntil([&] { return !collections().dropIndicatorFrame(); }, 5));
    EXPECT_EQ(collections().dropIndicator(), ListDropIndicator{});

    // Dropped onto the collection: the mark goes with the drop.
    hover(collections(), barRow, 0.5);
    ASSERT_TRUE(indicatorIs(collections(), ListDropIndicator::onto(collectionRow(bar))));
    button.release();
    ASSERT_TRUE(RunLoop::runUntil([&] { return extra->parent() == bar.get(); }, 5));
    EXPECT_FALSE(collections().dropIndicatorFrame());
    EXPECT_FALSE(outline().dropIndicatorFrame());
    undo().undo();
    ASSERT_TRUE(RunLoop::runUntil([&] { return rowOf(extra) > 0 && rowFrame(outline(), rowOf(extra)).height() > 0; }, 5));
    ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(window->window()), 5));

    // A drop in the outline takes its line away too.
    dragRow(extra, outline(), rowOf(search), 0.25);
    ASSERT_TRUE(RunLoop::runUntil([&] { return menu->indexOfObject(extra.get()) == 1; }, 5));
    EXPECT_FALSE(outline().dropIndicatorFrame());
    EXPECT_FALSE(wholeListMarked(outline()));
}

TEST_F(ManagerDrags, RowsGoToCollectionsAndRefusedCollectionsChangeNothing)
{
    auto& m = BookmarkManager::sharedBookmarkManager();
    auto bar = m.toolbarFolder();
    // Onto the Bookmark Bar collection: appended there.
    dragRow(extra, collections(), collectionRow(bar), 0.5);
    ASSERT_TRUE(RunLoop::runUntil([&] { return extra->parent() == bar.get(); }, 5));
    EXPECT_EQ(titles(bar), (std::vector<std::string>{"OnTheBar", "Extra"}));
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"News", "Search"}));
    // The outline still shows the Bookmark Menu, without the row.
    EXPECT_EQ(manager->activeCollection(), menu);
    ASSERT_TRUE(RunLoop::runUntil([&] { return manager->outlineRowCount() == 2; }, 5));
    undo().undo();
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"News", "Search", "Extra"}));
    EXPECT_EQ(titles(bar), std::vector<std::string>{"OnTheBar"});
    ASSERT_TRUE(RunLoop::runUntil([&] { return manager->outlineRowCount() == 3; }, 5));
    // With Ctrl held the drag copies: the row stays, the collection gets a copy.
    ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(window->window()), 5));
    ASSERT_TRUE(runXdotool({"keydown", "ctrl"}));
    dragRow(extra, collections(), collectionRow(bar), 0.5);
    ASSERT_TRUE(runXdotool({"keyup", "ctrl"}));
    ASSERT_TRUE(RunLoop::runUntil([&] { return bar->count() == 2; }, 5));
    EXPECT_EQ(titles(bar), (std::vector<std::string>{"OnTheBar", "Extra"}));
    EXPECT_NE(bar->objectAtIndex(1), extra);
    EXPECT_EQ(extra->parent(), menu.get());
    undo().undo();
    EXPECT_EQ(titles(bar), std::vector<std::string>{"OnTheBar"});
    undo().removeAllActions();

    // Two selected rows go together, in their order.
    ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(window->window()), 5));
    GtkSelectionModel* selection = gtk_column_view_get_model(outline().columnView());
    gtk_selection_model_select_item(selection, guint(rowOf(search)), TRUE);
    gtk_selection_model_select_item(selection, guint(rowOf(extra)), FALSE);
    dragRow(extra, collections(), collectionRow(bar), 0.5);
    ASSERT_TRUE(RunLoop::runUntil([&] { return bar->count() == 3; }, 5)) << bar->count();
    EXPECT_EQ(titles(bar), (std::vector<std::string>{"OnTheBar", "Search", "Extra"}));
    undo().undo();
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"News", "Search", "Extra"}));
    undo().removeAllActions();
    ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(window->window()), 5));

    // Onto the Top Ten and the History (smart collections), and a bookmark
    // between the fixed collections: refused.
    for (long row : {collectionRow(m.top10Folder()), collectionRow(m.historyFolder())}) {
        ASSERT_GE(row, 0);
        dragRow(search, collections(), row, 0.5);
    }
    dragRow(search, collections(), 0, 0.95);
    RunLoop::runFor(0.5);
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"News", "Search", "Extra"}));
    EXPECT_EQ(search->parent(), menu.get());
    EXPECT_FALSE(undo().canUndo());
    EXPECT_FALSE(manager->historyShown());

    // A folder between the last collections becomes a collection of its own.
    long rows = collections().numberOfRows();
    dragRow(news, collections(), rows - 1, 0.95);
    ASSERT_TRUE(RunLoop::runUntil([&] { return news->parent() == m.bookmarkRoot().get(); }, 5));
    EXPECT_EQ(m.bookmarkRoot()->indexOfObject(news.get()), long(rows));
    ASSERT_TRUE(RunLoop::runUntil([&] { return collections().numberOfRows() == rows + 1; }, 5));
    undo().undo();
    EXPECT_EQ(news->parent(), menu.get());
    ASSERT_TRUE(RunLoop::runUntil([&] { return collections().numberOfRows() == rows; }, 5));

    // User collections are dragged within the list; the fixed ones stay put.
    auto first = m.bookmarkRoot()->addBookmarkFolder("First", m.bookmarkRoot()->count(), false);
    auto second = m.bookmarkRoot()->addBookmarkFolder("Second", m.bookmarkRoot()->count(), false);
    manager->selectContainerFolder(menu);
    ASSERT_TRUE(RunLoop::runUntil([&] { return collections().numberOfRows() == rows + 2 &&
                                               rowFrame(collections(), rows + 1).height() > 0; }, 5));
    ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(window->window()), 5));
    auto dragCollection = [&](long fromRow, long toRow, double fraction) {
        Rect a = rowFrame(collections(), fromRow), b = rowFrame(collections(), toRow);
        drag(viewOf(collections()), a.minX() + 30, a.midY(), viewOf(collections()), b.minX() + 40,
             b.minY() + b.height() * fraction);
    };
    dragCollection(collectionRow(second), collectionRow(first), 0.1);
    ASSERT_TRUE(RunLoop::runUntil([&] { return collectionRow(second) == rows; }, 5));
    EXPECT_EQ(collectionRow(first), rows + 1);
    undo().undo();
    EXPECT_EQ(collectionRow(first), rows);
    undo().removeAllActions();
    ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(window->window()), 5));
    const long barRow = collectionRow(bar);
    dragCollection(barRow, rows + 1, 0.95);
    RunLoop::runFor(0.5);
    EXPECT_EQ(collectionRow(bar), barRow);
    EXPECT_FALSE(undo().canUndo());
}

TEST_F(ManagerDrags, LinksFromAnotherWindowAndRowsToTheTabStripAndTheBar)
{
    // Another window gives a link (text/uri-list), an address as text, and
    // text that is no address, as a page or another program would.
    GtkWidget* source = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(source), "Link source");
    gtk_window_set_default_size(GTK_WINDOW(source), 160, 90);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_window_set_child(GTK_WINDOW(source), box);
    auto giving = [box](const char* title, const char* mime, const char* data) {
        GtkWidget* label = gtk_label_new(title);
        gtk_box_append(GTK_BOX(box), label);
        GtkDragSource* give = gtk_drag_source_new();
        gtk_drag_source_set_actions(give, GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_LINK));
        g_object_set_data(G_OBJECT(give), "mime", const_cast<char*>(mime));
        g_object_set_data(G_OBJECT(give), "data", const_cast<char*>(data));
        g_signal_connect(give, "prepare", G_CALLBACK(+[](GtkDragSource* s, double, double, gpointer) -> GdkContentProvider* {
            const char* d = static_cast<const char*>(g_object_get_data(G_OBJECT(s), "data"));
            GBytes* bytes = g_bytes_new_static(d, strlen(d));
            GdkContentProvider* p = gdk_content_provider_new_for_bytes(
                static_cast<const char*>(g_object_get_data(G_OBJECT(s), "mime")), bytes);
            g_bytes_unref(bytes);
            return p;
        }), nullptr);
        gtk_widget_add_controller(label, GTK_EVENT_CONTROLLER(give));
        return label;
    };
    GtkWidget* label = giving("Dropped link", "text/uri-list", "http://dropped.example/\r\n");
    GtkWidget* addressText = giving("Address text", "text/plain;charset=utf-8", "http://text.example/");
    GtkWidget* words = giving("Just words", "text/plain;charset=utf-8", "just some words");
    gtk_window_present(GTK_WINDOW(source));
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(source); }, 5));
    ASSERT_TRUE(waitForPaintedFrames(source, 10));
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(source));
    ASSERT_TRUE(runXdotool({"windowmove", std::to_string(gdk_x11_surface_get_xid(surface)), "1080", "900"}));
    ASSERT_TRUE(runXdotool({"windowraise", std::to_string(gdk_x11_surface_get_xid(surface))}));
    RunLoop::runFor(0.3);
    auto& m = BookmarkManager::sharedBookmarkManager();

    // Below the outline's last row: a new bookmark at the end of the collection.
    Rect last = rowFrame(outline(), manager->outlineRowCount() - 1);
    drag(label, 20, 10, viewOf(outline()), last.minX() + 40, last.maxY() + 30);
    ASSERT_TRUE(RunLoop::runUntil([&] { return menu->count() == 4; }, 5)) << titles(menu).size();
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"News", "Search", "Extra", "http://dropped.example/"}));
    EXPECT_EQ(static_cast<Bookmark&>(*menu->objectAtIndex(3)).url(), "http://dropped.example/");
    undo().undo();
    EXPECT_EQ(menu->count(), 3u);

    // Onto a collection row: appended to that collection; between collection rows: refused.
    auto user = m.bookmarkRoot()->addBookmarkFolder("Mine", m.bookmarkRoot()->count(), false);
    ASSERT_TRUE(RunLoop::runUntil([&] { return collections().numberOfRows() == long(m.bookmarkRoot()->count()) &&
                                               rowFrame(collections(), collectionRow(user)).height() > 0; }, 5));
    manager->selectContainerFolder(menu);
    RunLoop::runFor(0.2);
    Rect mine = rowFrame(collections(), collectionRow(user));
    drag(label, 20, 10, viewOf(collections()), mine.minX() + 40, mine.midY());
    ASSERT_TRUE(RunLoop::runUntil([&] { return user->count() == 1; }, 5));
    EXPECT_EQ(user->objectAtIndex(0)->title(), "http://dropped.example/");
    drag(label, 20, 10, viewOf(collections()), mine.minX() + 40, mine.maxY() - 1);
    RunLoop::runFor(0.5);
    EXPECT_EQ(user->count(), 1u);
    EXPECT_EQ(m.bookmarkRoot()->count(), std::size_t(collectionRow(user) + 1));
    // An address given as text becomes a bookmark; text that is no address is refused.
    drag(addressText, 20, 8, viewOf(collections()), mine.minX() + 40, mine.midY());
    ASSERT_TRUE(RunLoop::runUntil([&] { return user->count() == 2; }, 5));
    EXPECT_EQ(user->objectAtIndex(1)->title(), "http://text.example/");
    drag(words, 20, 8, viewOf(collections()), mine.minX() + 40, mine.midY());
    RunLoop::runFor(0.5);
    EXPECT_EQ(user->count(), 2u);
    gtk_window_destroy(GTK_WINDOW(source));

    // A row onto the tab strip: a new tab with its page; the bookmark stays.
    window->openNewTabWithURL("about:blank", std::nullopt, true, false, false);
    std::size_t tabs = window->tabBrowser().numberOfTabViewItems();
    GtkWidget* strip = window->tabStrip()->widget();
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(strip) && gtk_widget_get_height(strip) > 0; }, 5));
    RunLoop::runFor(0.3);
    Rect from = rowFrame(outline(), rowOf(search));
    drag(viewOf(outline()), from.minX() + 30, from.midY(), strip, gtk_widget_get_width(strip) - 40,
         gtk_widget_get_height(strip) / 2.0);
    ASSERT_TRUE(RunLoop::runUntil([&] { return window->tabBrowser().numberOfTabViewItems() == tabs + 1; }, 10));
    BrowserWrapper* opened = BrowserWindowController::wrapperOf(window->tabBrowser().tabViewItemAtIndex(tabs));
    ASSERT_TRUE(opened);
    EXPECT_TRUE(RunLoop::runUntil([&] { return opened->currentURI() == server.url("/search"); }, 15));
    EXPECT_EQ(search->parent(), menu.get());

    // A row onto the bookmark bar, after its button: moved there.
    window->tabBrowser().selectTabViewItemAtIndex(0);
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(viewOf(outline())) &&
                                               rowFrame(outline(), rowOf(extra)).height() > 0; }, 5));
    ASSERT_TRUE(window->bookmarkBar());
    BookmarkToolbar& bar = *window->bookmarkBar();
    ASSERT_TRUE(RunLoop::runUntil([&] { return !bar.buttons().empty() && gtk_widget_get_width(bar.buttons()[0]->widget()) > 0; }, 5));
    from = rowFrame(outline(), rowOf(extra));
    graphene_rect_t button{};
    ASSERT_TRUE(gtk_widget_compute_bounds(bar.buttons()[0]->widget(), bar.widget(), &button));
    drag(viewOf(outline()), from.minX() + 30, from.midY(), bar.widget(), button.origin.x + button.size.width + 30,
         button.origin.y + button.size.height / 2);
    ASSERT_TRUE(RunLoop::runUntil([&] { return extra->parent() == m.toolbarFolder().get(); }, 5));
    EXPECT_EQ(titles(m.toolbarFolder()), (std::vector<std::string>{"OnTheBar", "Extra"}));
    ASSERT_TRUE(RunLoop::runUntil([&] { return bar.buttons().size() == 2; }, 5));
}

TEST_F(ManagerDrags, HistoryRowsGoToTheBarAndTheTabStripAndOutlinesOfferTheirDelegatesOperations)
{
    auto& m = BookmarkManager::sharedBookmarkManager();
    const std::string page = server.url("/search");
    auto& store = HistoryStore::sharedHistoryStore();
    store.addVisitToURL(page);
    store.setTitle(std::string("Searched\tonce"), page);
    ASSERT_TRUE(store.flushPendingWrites());
    ASSERT_TRUE(window->bookmarkBar());
    BookmarkToolbar& bar = *window->bookmarkBar();
    ASSERT_TRUE(RunLoop::runUntil([&] { return !bar.buttons().empty() && gtk_widget_get_width(bar.buttons()[0]->widget()) > 0; }, 5));
    graphene_rect_t button{};
    ASSERT_TRUE(gtk_widget_compute_bounds(bar.buttons()[0]->widget(), bar.widget(), &button));
    const double afterButtonX = button.origin.x + button.size.width + 30, buttonY = button.origin.y + button.size.height / 2;

    // A bookmark row: the desktop is offered copy, link and move (39: Copy,
    // Link, Generic, Delete), the program's targets 21 (Copy, Generic, Move);
    // the bar moves it.
    DragsSeen bookmarkDrags;
    watchDrags(viewOf(outline()), bookmarkDrags);
    Rect from = rowFrame(outline(), rowOf(extra));
    drag(viewOf(outline()), from.minX() + 30, from.midY(), bar.widget(), afterButtonX, buttonY);
    ASSERT_TRUE(RunLoop::runUntil([&] { return extra->parent() == m.toolbarFolder().get(); }, 5));
    ASSERT_TRUE(RunLoop::runUntil([&] { return bookmarkDrags.done.size() == 1; }, 5));
    EXPECT_EQ(bookmarkDrags.offered, std::vector<GdkDragAction>{GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_LINK | GDK_ACTION_MOVE)});
    EXPECT_EQ(bookmarkDrags.localMasks, std::vector<std::optional<unsigned>>{21u});
    EXPECT_EQ(bookmarkDrags.done, std::vector<GdkDragAction>{GDK_ACTION_MOVE});
    undo().undo();
    ASSERT_TRUE(RunLoop::runUntil([&] { return bar.buttons().size() == 1; }, 5));

    // The history outline.
    manager->selectContainerFolder(m.historyFolder());
    ASSERT_TRUE(manager->historyShown());
    HistoryOutlineViewDelegate& history = *manager->historyOutlineViewDelegate();
    history.setGrouping(kHistoryViewFlat);
    auto pageRow = [&] {
        for (long r = 0; r < history.outlineView().numberOfRows(); ++r)
            if (HistoryItemRef item = history.itemAtRow(r); item && item->url() == page)
                return r;
        return -1L;
    };
    GtkWidget* historyView = history.outlineWidget();
    ASSERT_TRUE(RunLoop::runUntil([&] { return pageRow() >= 0 && history.outlineView().frameOfCell(0, pageRow()).has_value(); }, 10));
    ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(window->window()), 5));
    DragsSeen historyDrags;
    watchDrags(historyView, historyDrags);

    // A page onto the bar after its button: a new bookmark of the page, its
    // title without control characters. The desktop is offered copy, link
    // and move (7: Copy, Link, Generic); the bar keeps to Generic alone (4)
    // and takes the drop as a move, where another program's link is copied.
    Rect pageCell = *history.outlineView().frameOfCell(0, pageRow());
    drag(historyView, pageCell.minX() + 30, pageCell.midY(), bar.widget(), afterButtonX, buttonY);
    ASSERT_TRUE(RunLoop::runUntil([&] { return m.toolbarFolder()->count() == 2; }, 5)) << m.toolbarFolder()->count();
    auto added = std::dynamic_pointer_cast<Bookmark>(m.toolbarFolder()->objectAtIndex(1));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->url(), page);
    EXPECT_EQ(added->title(), "Searched once");
    ASSERT_TRUE(RunLoop::runUntil([&] { return bar.buttons().size() == 2; }, 5));
    ASSERT_TRUE(RunLoop::runUntil([&] { return historyDrags.done.size() == 1; }, 5));
    EXPECT_EQ(historyDrags.offered, std::vector<GdkDragAction>{GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_LINK | GDK_ACTION_MOVE)});
    EXPECT_EQ(historyDrags.localMasks, std::vector<std::optional<unsigned>>{4u});
    EXPECT_EQ(historyDrags.done, std::vector<GdkDragAction>{GDK_ACTION_MOVE});
    // The history keeps the page.
    EXPECT_GE(pageRow(), 0);

    // A page onto the tab strip: a new tab with the page, again as a move.
    window->openNewTabWithURL("about:blank", std::nullopt, true, false, false);
    const std::size_t tabs = window->tabBrowser().numberOfTabViewItems();
    GtkWidget* strip = window->tabStrip()->widget();
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(strip) && gtk_widget_get_height(strip) > 0; }, 5));
    ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(window->window()), 5));
    pageCell = *history.outlineView().frameOfCell(0, pageRow());
    drag(historyView, pageCell.minX() + 30, pageCell.midY(), strip, gtk_widget_get_width(strip) - 40,
         gtk_widget_get_height(strip) / 2.0);
    ASSERT_TRUE(RunLoop::runUntil([&] { return window->tabBrowser().numberOfTabViewItems() == tabs + 1; }, 10));
    BrowserWrapper* opened = BrowserWindowController::wrapperOf(window->tabBrowser().tabViewItemAtIndex(tabs));
    ASSERT_TRUE(opened);
    EXPECT_TRUE(RunLoop::runUntil([&] { return opened->currentURI() == page; }, 15));
    ASSERT_TRUE(RunLoop::runUntil([&] { return historyDrags.done.size() == 2; }, 5));
    EXPECT_EQ(historyDrags.localMasks.back(), std::optional<unsigned>(4u));
    EXPECT_EQ(historyDrags.done.back(), GDK_ACTION_MOVE);
}

} // namespace

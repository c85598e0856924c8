// An import through the application as it runs: File › Import Bookmarks… opens
// the import dialog, which offers the bookmark file of another browser found in
// the home folder; a real click on Import reads it, and a new window shows the
// bookmark manager with the imported collection selected and scrolled to, the
// window and its tab titled "Bookmarks" ("History" while History shows). The
// dialog keeps its title and, opened again, shows all of its import view;
// Escape cancels it.
#include "app/ApplicationMenus.h"
#include "app/ui/ApplicationMenusController.h"
#include "app/ui/BrowserWindowAdapter.h"
#include "app/ui/MainController.h"
#include "bookmarks/BookmarkFolder.h"
#include "bookmarks/BookmarkManager.h"
#include "bookmarks/ui/BookmarkImportDlgController.h"
#include "browser/core/BrowserTabView.h"
#include "browser/manager/ui/BookmarkViewController.h"
#include "browser/window/ui/BrowserWindowCommands.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "platform/FileUtil.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "support/RealInput.h"
#include "support/TestEnvironment.h"
#include "support/WebTestUtil.h"
#include "toolkit/ui/ExtendedListViewWidget.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace orvane;
using namespace orvane::test;

namespace {

std::string titleOf(GtkWindow* window)
{
    const char* title = gtk_window_get_title(window);
    return title ? title : "";
}

// Whether the widget lies wholly inside the window, or inside the scrolled
// window around it when it has one: what a person sees of it.
bool whollyShown(GtkWidget* widget, GtkWidget* within)
{
    graphene_rect_t b{};
    if (!widget || !gtk_widget_get_mapped(widget) || !gtk_widget_compute_bounds(widget, within, &b))
        return false;
    return b.origin.x >= 0 && b.origin.y >= 0 && b.origin.x + b.size.width <= gtk_widget_get_width(within) + 0.5 &&
           b.origin.y + b.size.height <= gtk_widget_get_height(within) + 0.5;
}

bool clickMiddle(GtkWidget* widget, GtkWindow* window)
{
    graphene_rect_t b{};
    if (!gtk_widget_compute_bounds(widget, GTK_WIDGET(window), &b))
        return false;
    return clickAt(window, b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2);
}

} // namespace

TEST(BookmarkImportWindow, AnImportShowsItsCollectionInANewWindowTitledBookmarks)
{
    ensureGtk();
    ASSERT_TRUE(desktopAvailable()) << "run under tests/support/with-desktop";
    std::string base = std::string(g_get_home_dir()) + "/web-session";
    QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
    PreferenceManager::sharedInstance().setPref(kOrvanePrefEnhancedMode, false);

    // Another browser's bookmark file where the dialog looks for it: a real
    // export of an old-style profile (no places database beside it).
    writeFile(Paths::homeDir() + "/.mozilla/firefox/test.default/bookmarks.html",
              readFile(std::string(ORVANE_TEST_DATA_DIR) + "/bookmarks/firefox-esr-export.html"));

    // Enough collections of the user's own that the imported one, added last,
    // lies far below the end of the collections list as the window shows it.
    auto& m = BookmarkManager::sharedBookmarkManager();
    m.loadBookmarksLoadingSynchronously(true);
    ASSERT_TRUE(m.bookmarksLoaded());
    for (int i = 0; i < 60; ++i)
        m.bookmarkRoot()->appendChild(BookmarkFolder::bookmarkFolderWithTitle("Collection " + std::to_string(i)));

    // The application as the program starts it: its windows, menus and the
    // bookmark step of its start-up, which says what follows an import.
    MainController& app = MainController::sharedInstance();
    BrowserWindowAdapterSystem::install();
    auto& menus = ApplicationMenusController::install(nullptr);
    app.startBookmarkLoad();
    BrowserWindowController* first = app.openBrowserWindowWithURL(std::nullopt, std::nullopt, nullptr, false);
    ASSERT_TRUE(first);
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(first->window())); }, 10));
    menus.attachToWindow(*first);
    ASSERT_TRUE(activateWindow(first->window()));

    // File › Import Bookmarks…: the dialog, titled, the file found listed first.
    MenuItem* item = menus.menus().itemWithAction("importBookmarks:");
    ASSERT_TRUE(item);
    ASSERT_TRUE(item->menu()->performActionForItem(*item));
    auto& dialog = BookmarkImportDlgController::sharedController();
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(dialog.window())); }, 10));
    EXPECT_EQ(titleOf(dialog.window()), "Import Bookmarks");
    ASSERT_EQ(dialog.listTitles().front(), "Mozilla Firefox 2");
    ASSERT_TRUE(activateWindow(dialog.window()));
    ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(dialog.window()), 5));
    ASSERT_TRUE(whollyShown(dialog.importButton(), GTK_WIDGET(dialog.window())));

    // A click on Import: the file comes in as a new collection, the last one.
    const std::size_t before = m.bookmarkRoot()->count();
    ASSERT_TRUE(clickMiddle(dialog.importButton(), dialog.window()));
    ASSERT_TRUE(RunLoop::runUntil([&] {
        return !dialog.isImporting() && !dialog.isVisible() && BrowserWindowController::allControllers().size() == 2;
    }, 30));
    ASSERT_EQ(m.bookmarkRoot()->count(), before + 1);
    auto imported = std::static_pointer_cast<BookmarkFolder>(m.bookmarkRoot()->objectAtIndex(before));
    EXPECT_EQ(imported->title(), "Imported Mozilla Firefox 2 Bookmarks");

    // The new window shows the manager with that collection selected and in view.
    auto controllers = BrowserWindowController::allControllers();
    BrowserWindowController* shown = controllers[0] == first ? controllers[1] : controllers[0];
    BookmarkViewController* manager = shown->commands()->bookmarkViewControllerForCurrentTab();
    ASSERT_TRUE(manager);
    EXPECT_TRUE(RunLoop::runUntil([&] {
        return manager->isLoaded() && gtk_widget_get_mapped(manager->bookmarksEditingView()) &&
               manager->selectedContainerFolder() == imported;
    }, 15)) << (manager->selectedContainerFolder() ? manager->selectedContainerFolder()->title() : "no collection");
    EXPECT_TRUE(manager->activeCollection() == imported)
        << (manager->activeCollection() ? manager->activeCollection()->title() : "no collection");
    ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(shown->window()), 5));
    ExtendedListViewWidget* collections = manager->containersList();
    GtkWidget* list = GTK_WIDGET(collections->columnView());
    EXPECT_TRUE(RunLoop::runUntil([&] {
        std::optional<Rect> frame = collections->frameOfCell(0, long(before));
        return frame && frame->minY() >= 0 && frame->maxY() <= gtk_widget_get_height(list) + 0.5;
    }, 5)) << "the imported collection's row is out of view: "
           << (collections->frameOfCell(0, long(before)) ? std::to_string(collections->frameOfCell(0, long(before))->minY())
                                                            : std::string("not shown"))
           << " in " << gtk_widget_get_height(list);

    // Titled as the manager, in the window and its tab; History gives "History".
    BrowserTabViewItem* tab = shown->tabBrowser().tabViewItemAtIndex(0);
    EXPECT_TRUE(RunLoop::runUntil([&] { return titleOf(shown->window()) == "Bookmarks"; }, 5)) << titleOf(shown->window());
    EXPECT_EQ(tab->label(), "Bookmarks");
    manager->selectContainerFolder(m.historyFolder());
    EXPECT_EQ(titleOf(shown->window()), "History");
    EXPECT_EQ(tab->label(), "History");
    manager->selectContainerFolder(imported);
    EXPECT_EQ(titleOf(shown->window()), "Bookmarks");
    // A page loaded in its place takes the title back, even one without a title of its own.
    shown->loadURL("data:text/html,plain");
    EXPECT_TRUE(RunLoop::runUntil([&] { return titleOf(shown->window()) == "data:text/html,plain"; }, 10))
        << titleOf(shown->window());
    EXPECT_TRUE(RunLoop::runUntil([&] { return tab->label() == "data:text/html,plain"; }, 10)) << tab->label();
    // The first window, on its blank page, keeps its own title.
    EXPECT_EQ(titleOf(first->window()), "Untitled");

    // The dialog opened again: titled, and all of its import view shows.
    ASSERT_TRUE(item->menu()->performActionForItem(*item));
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(dialog.window())); }, 10));
    ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(dialog.window()), 5));
    EXPECT_EQ(titleOf(dialog.window()), "Import Bookmarks");
    EXPECT_TRUE(whollyShown(dialog.importButton(), GTK_WIDGET(dialog.window())))
        << "the dialog is " << gtk_widget_get_width(GTK_WIDGET(dialog.window())) << " x "
        << gtk_widget_get_height(GTK_WIDGET(dialog.window()));
    // Escape is its Cancel: the dialog goes, and nothing is imported.
    const auto collectionCount = BookmarkManager::sharedBookmarkManager().bookmarkRoot()->count();
    ASSERT_TRUE(activateWindow(dialog.window()));
    ASSERT_TRUE(pressKeys("Escape"));
    EXPECT_TRUE(RunLoop::runUntil([&] { return !gtk_widget_get_mapped(GTK_WIDGET(dialog.window())); }, 5))
        << "Escape left the import dialog open";
    EXPECT_EQ(BookmarkManager::sharedBookmarkManager().bookmarkRoot()->count(), collectionCount);
    gtk_widget_set_visible(GTK_WIDGET(dialog.window()), FALSE);

    for (auto* c : BrowserWindowController::allControllers())
        c->close();
    RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
}

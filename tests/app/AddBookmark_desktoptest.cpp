// Bookmarking a page in a real window with real keys: Control-D opens the
// add-bookmark sheet on the window, the title typed and the folder chosen make
// the bookmark, which shows on the bookmark bar and in the manager, the next
// sheet preselects that folder, deleting it in the manager can be undone, and
// it is there again after the bookmarks are read back from disk.

#include "app/ApplicationMenus.h"
#include "app/ui/ApplicationMenusController.h"
#include "bookmarks/AddBookmarkSheet.h"
#include "bookmarks/BookmarkManager.h"
#include "bookmarks/ui/AddBookmarkDialogController.h"
#include "bookmarks/ui/BookmarkInfoController.h"
#include "browser/bookmarkbar/ui/BookmarkToolbar.h"
#include "browser/manager/ui/BookmarkViewController.h"
#include "browser/window/ui/BrowserWindowCommands.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "platform/RunLoop.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "support/LoopbackServer.h"
#include "support/RealInput.h"
#include "support/Screenshot.h"
#include "support/WebTestUtil.h"
#include "toolkit/ui/ExtendedListViewWidget.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

bool waitForLoad(BrowserWrapper* tab, const std::string& url)
{
    return RunLoop::runUntil([&] { return tab && !tab->pendingURI() && tab->currentURI() == url && !tab->isBusy(); }, 15);
}

BookmarkPtr findInFolder(const BookmarkFolderPtr& folder, const std::string& url)
{
    for (const auto& c : folder->children())
        if (!c->isFolder() && static_cast<Bookmark&>(*c).url() == url)
            return std::static_pointer_cast<Bookmark>(c);
    return nullptr;
}

} // namespace

TEST(AddBookmark, ControlDAddsThePageToTheChosenFolderAndItSurvives)
{
    ASSERT_TRUE(desktopAvailable());
    std::string base = std::string(g_get_home_dir()) + "/web-session";
    QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
    LoopbackServer server;
    server.handle("/news", HttpResponse{200, {}, "<title>Morning\nNews</title><body>news</body>"});
    server.handle("/favicon.ico", HttpResponse{404, {}, ""});
    PreferenceManager::sharedInstance().setPref(kOrvanePrefEnhancedMode, false);
    BookmarkManager::destroySharedManagerForTesting();
    auto& m = BookmarkManager::sharedBookmarkManager();
    m.loadBookmarksLoadingSynchronously(true);
    ASSERT_TRUE(m.bookmarksLoaded());

    auto* c = BrowserWindowController::create();
    c->showWindow();
    auto& menus = ApplicationMenusController::install(nullptr);
    menus.attachToWindow(*c);
    ASSERT_TRUE(activateWindow(c->window()));
    c->loadURL(server.url("/news"));
    ASSERT_TRUE(waitForLoad(c->browserWrapper(), server.url("/news")));
    RunLoop::runUntil([&] { return c->browserWrapper()->pageTitle() == "Morning\nNews"; }, 5);
    gtk_widget_grab_focus(c->tabContentWidget());

    // Control-D: the sheet, proposing the title with its line feed made a space.
    ASSERT_TRUE(pressKeys("ctrl+d"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return AddBookmarkDialogController::sheetOnWindow(c->window()) != nullptr; }, 5));
    AddBookmarkDialogController* sheet = AddBookmarkDialogController::sheetOnWindow(c->window());
    EXPECT_EQ(std::string(gtk_editable_get_text(GTK_EDITABLE(sheet->titleField()))), "Morning News");
    // One page: no tab group; the window's commands wait while the sheet shows.
    EXPECT_FALSE(gtk_widget_get_sensitive(sheet->tabGroupCheckbox()));
    EXPECT_TRUE(c->commands()->shouldSuppressWindowActions());
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(sheet->window())); }, 5));
    ASSERT_TRUE(activateWindow(sheet->window()));
    ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(sheet->window()), 5));
    EXPECT_FALSE(saveScreenshot(sheet->window(), "add-bookmark-sheet.png").empty());

    // The Bookmark Bar as the folder, a title typed over the proposal, Return.
    sheet->selectFolder(m.toolbarFolder());
    gtk_widget_grab_focus(sheet->titleField());
    gtk_editable_select_region(GTK_EDITABLE(sheet->titleField()), 0, -1);
    ASSERT_TRUE(runXdotool({"type", "--delay", "40", "Daily paper"}));
    ASSERT_TRUE(RunLoop::runUntil([&] {
        return std::string(gtk_editable_get_text(GTK_EDITABLE(sheet->titleField()))) == "Daily paper";
    }, 5));
    ASSERT_TRUE(pressKeys("Return"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return findInFolder(m.toolbarFolder(), server.url("/news")) != nullptr; }, 5));
    ASSERT_TRUE(RunLoop::runUntil([&] { return AddBookmarkDialogController::sheetOnWindow(c->window()) == nullptr; }, 5));
    BookmarkPtr added = findInFolder(m.toolbarFolder(), server.url("/news"));
    EXPECT_EQ(added->title(), "Daily paper");
    EXPECT_EQ(added->visitCount(), 1u);
    EXPECT_TRUE(added->lastVisit().has_value());

    // On the bar…
    ASSERT_TRUE(c->bookmarkBar());
    EXPECT_TRUE(RunLoop::runUntil([&] { return c->bookmarkBar()->buttonForItem(added.get()) != nullptr; }, 5));
    // …and in the manager, where deleting it can be undone.
    c->commands()->revealBookmark(added);
    BookmarkViewController* manager = c->commands()->bookmarkViewControllerForCurrentTab();
    ASSERT_TRUE(RunLoop::runUntil([&] { return manager->isLoaded() && manager->selectedBookmarkItem() == added; }, 15));
    EXPECT_EQ(manager->activeCollection(), m.toolbarFolder());

    // Get Info with the manager in front: the info panel, edited with real keys.
    c->commands()->performCommand("getInfo:", nullptr);
    BookmarkInfoController* panel = BookmarkInfoController::existingSharedBookmarkInfoController();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(RunLoop::runUntil([&] { return panel->isVisible(); }, 5));
    EXPECT_EQ(panel->bookmark(), added);
    ASSERT_TRUE(activateWindow(panel->window()));
    gtk_widget_grab_focus(panel->nameField());
    gtk_editable_select_region(GTK_EDITABLE(panel->nameField()), 0, -1);
    ASSERT_TRUE(runXdotool({"type", "--delay", "40", "Paper"}));
    ASSERT_TRUE(pressKeys("Return"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return added->title() == "Paper"; }, 5));
    gtk_widget_grab_focus(panel->shortcutField());
    ASSERT_TRUE(runXdotool({"type", "--delay", "40", "dp x"}));
    ASSERT_TRUE(pressKeys("Return"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return added->shortcut() == "dpx"; }, 5)) << added->shortcut();
    EXPECT_TRUE(RunLoop::runUntil([&] { return c->bookmarkBar()->buttonForItem(added.get())->title() == "Paper"; }, 5));

    // Deleting the bookmark in the manager closes the panel.
    ASSERT_TRUE(activateWindow(c->window()));
    gtk_widget_grab_focus(GTK_WIDGET(manager->bookmarksOutline()->columnView()));
    ASSERT_TRUE(pressKeys("Delete"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return !findInFolder(m.toolbarFolder(), server.url("/news")); }, 5));
    EXPECT_TRUE(RunLoop::runUntil([&] { return c->bookmarkBar()->buttonForItem(added.get()) == nullptr; }, 5));
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(panel->bookmark(), nullptr);
    m.undoManager()->undo();
    EXPECT_TRUE(findInFolder(m.toolbarFolder(), server.url("/news")));
    EXPECT_TRUE(RunLoop::runUntil([&] { return c->bookmarkBar()->buttonForItem(added.get()) != nullptr; }, 5));

    // The next sheet preselects the folder confirmed last.
    c->commands()->performCommand("addBookmarkFolder:", nullptr);
    ASSERT_TRUE(RunLoop::runUntil([&] { return AddBookmarkDialogController::current() != nullptr; }, 5));
    EXPECT_EQ(AddBookmarkDialogController::current()->selectedFolder(), m.toolbarFolder());
    AddBookmarkDialogController::current()->cancelAddBookmark();
    RunLoop::runFor(0.1);

    // Read back from disk.
    ASSERT_TRUE(m.saveBookmarks());
    c->close();
    RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
    BookmarkManager::destroySharedManagerForTesting();
    auto& again = BookmarkManager::sharedBookmarkManager();
    again.loadBookmarksLoadingSynchronously(true);
    BookmarkPtr reread = findInFolder(again.toolbarFolder(), server.url("/news"));
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->title(), "Paper");
    EXPECT_EQ(reread->shortcut(), "dpx");
    EXPECT_EQ(AddBookmarkSheet::lastSelectedFolder(), again.toolbarFolder());
    BookmarkManager::destroySharedManagerForTesting();
}

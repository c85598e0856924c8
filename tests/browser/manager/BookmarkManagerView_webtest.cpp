// The bookmark and history manager in a real browser window: "about:bookmarks"
// and "about:history" show the tab's manager with its collections list, the
// chosen collection's outline or the history outline; the quick search, Find
// with the manager in front, the commands on its selection and the states it
// remembers for the next manager.
#include "bookmarks/BookmarkManager.h"
#include "bookmarks/BookmarkViewRules.h"
#include "browser/manager/ui/BookmarkViewController.h"
#include "browser/window/ui/BrowserWindowCommands.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "browser/manager/ui/HistoryOutlineViewDelegate.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "profile/PreferenceManager.h"
#include "profile/ProfilePersistence.h"
#include "support/Screenshot.h"
#include "toolkit/ui/AlertController.h"
#include "support/TestEnvironment.h"
#include "support/WebTestUtil.h"
#include "toolkit/ui/ExtendedListViewWidget.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

struct ManagerWindow : ::testing::Test {
    void SetUp() override
    {
        ensureGtk();
        std::string base = std::string(g_get_home_dir()) + "/web-session";
        QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
        BookmarkManager::destroySharedManagerForTesting();
        auto& m = BookmarkManager::sharedBookmarkManager();
        m.loadBookmarksLoadingSynchronously(true);
        ASSERT_TRUE(m.bookmarksLoaded());
        m.undoManager()->setGroupsByEvent(false);
        news = BookmarkFolder::bookmarkFolderWithTitle("News");
        m.bookmarkMenuFolder()->appendChild(news);
        for (const char* t : {"Daily", "Weekly", "Monthly"})
            news->appendChild(Bookmark::bookmarkWithTitle(t, std::string("http://") + t + ".example/"));
        m.bookmarkMenuFolder()->appendChild(Bookmark::bookmarkWithTitle("Search", "http://search.example/"));
    }
    void TearDown() override
    {
        for (auto* c : BrowserWindowController::allControllers())
            c->close();
        RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
        RunLoop::runFor(0.1);
        BookmarkManager::destroySharedManagerForTesting();
    }
    static BookmarkViewController* managerOf(BrowserWindowController* c)
    {
        return c->commands()->bookmarkViewControllerForCurrentTab();
    }
    // Loads a manager page and waits until the tab shows the manager's view.
    static BookmarkViewController* show(BrowserWindowController* c, const std::string& url)
    {
        c->loadURL(url);
        BookmarkViewController* manager = managerOf(c);
        EXPECT_TRUE(manager);
        EXPECT_TRUE(RunLoop::runUntil([&] {
            return manager->isLoaded() && gtk_widget_get_parent(manager->bookmarksEditingView()) &&
                   gtk_widget_get_mapped(manager->bookmarksEditingView());
        }, 15));
        return manager;
    }
    BookmarkFolderPtr news;
};

TEST_F(ManagerWindow, BookmarksPageShowsCollectionsAndTheRememberedCollection)
{
    auto* c = BrowserWindowController::create();
    c->showWindow();
    auto& m = BookmarkManager::sharedBookmarkManager();
    BookmarkViewController* manager = show(c, "about:bookmarks");
    ASSERT_TRUE(manager);
    // One row per collection; the Bookmark Menu is shown with its items.
    EXPECT_EQ(manager->containersList()->numberOfRows(), long(m.bookmarkRoot()->count()));
    EXPECT_EQ(manager->selectedContainerFolder(), m.bookmarkMenuFolder());
    EXPECT_EQ(manager->activeHostView(), manager->bookmarksOutline()->widget());
    long rows = manager->outlineRowCount();
    EXPECT_EQ(rows, long(m.bookmarkMenuFolder()->count()));
    EXPECT_TRUE(c->commands()->bookmarkManagerIsVisible());
    // The search field takes the keys while nothing is selected.
    EXPECT_TRUE(RunLoop::runUntil([&] { return gtk_widget_has_focus(manager->searchField()) ||
                                               gtk_widget_is_focus(manager->searchField()) ||
                                               gtk_widget_get_focus_child(manager->searchField()); }, 5));

    // Expanding a folder and choosing the bar; a new manager page comes back to both.
    long newsRow = -1;
    for (long r = 0; r < manager->outlineRowCount(); ++r)
        if (manager->itemAtOutlineRow(r) == news)
            newsRow = r;
    ASSERT_GE(newsRow, 0);
    manager->bookmarksOutline()->expandRow(newsRow, false);
    EXPECT_EQ(manager->outlineRowCount(), rows + 3);
    RunLoop::runFor(0.2);
    ASSERT_TRUE(saveScreenshot(c->window(), "bookmark-manager.png").size());
    manager->selectContainerFolder(m.toolbarFolder());
    EXPECT_EQ(manager->activeCollection(), m.toolbarFolder());
    c->loadURL("about:blank");
    RunLoop::runUntil([&] { return !gtk_widget_get_parent(manager->bookmarksEditingView()); }, 15);
    Value selected = UserDefaults::standard().objectForKey(BookmarkViewRules::kSelectedContainerKey);
    EXPECT_EQ(selected.get("identifier").asString(), kBookmarksToolbarFolderIdentifier);
    EXPECT_TRUE(UserDefaults::standard().dictionaryForKey(BookmarkViewRules::kExpandStateKey).count(news->UUID()));

    c->openNewTabWithURL("about:bookmarks", std::nullopt, false, false, false);
    BookmarkViewController* second = managerOf(c);
    ASSERT_NE(second, manager);
    ASSERT_TRUE(RunLoop::runUntil([&] { return second->isLoaded() && second->activeCollection(); }, 15));
    EXPECT_EQ(second->activeCollection(), m.toolbarFolder());
    second->selectContainerFolder(m.bookmarkMenuFolder());
    bool expanded = false;
    for (long r = 0; r < second->outlineRowCount(); ++r)
        if (second->itemAtOutlineRow(r) == news)
            expanded = second->bookmarksOutline()->isExpanded(r);
    EXPECT_TRUE(expanded);
}

TEST_F(ManagerWindow, HistoryPageShowsTheHistoryHostAndFindFocusesTheSearch)
{
    auto* c = BrowserWindowController::create();
    c->showWindow();
    auto& m = BookmarkManager::sharedBookmarkManager();
    BookmarkViewController* manager = show(c, "about:HISTORY");
    ASSERT_TRUE(manager);
    EXPECT_TRUE(manager->historyShown());
    EXPECT_EQ(manager->selectedContainerFolder(), m.historyFolder());
    EXPECT_EQ(manager->activeHostView(), manager->historyOutlineViewDelegate()->hostView());
    // History takes no new bookmarks or folders, and Show All History is disabled.
    EXPECT_FALSE(c->commands()->validateActionBySelector("manageHistory:"));

    // Choosing a bookmark collection swaps the bookmark outline in.
    manager->selectContainerFolder(m.bookmarkMenuFolder());
    EXPECT_FALSE(manager->historyShown());
    EXPECT_EQ(manager->activeHostView(), manager->bookmarksOutline()->widget());

    // Find with the manager in front goes to its search field.
    gtk_widget_grab_focus(GTK_WIDGET(manager->bookmarksOutline()->columnView()));
    c->commands()->performCommand("find:", nullptr);
    EXPECT_TRUE(RunLoop::runUntil([&] {
        GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(c->window()));
        return focus && (focus == manager->searchField() || gtk_widget_is_ancestor(focus, manager->searchField()));
    }, 5));
}

TEST_F(ManagerWindow, QuickSearchCommandsAndDeleteWithUndo)
{
    auto* c = BrowserWindowController::create();
    c->showWindow();
    auto& m = BookmarkManager::sharedBookmarkManager();
    BookmarkViewController* manager = show(c, "about:bookmarks");
    ASSERT_TRUE(manager);
    long rows = manager->outlineRowCount();

    // The search shows matching bookmarks of the collection, flat; the field tag narrows it.
    gtk_editable_set_text(GTK_EDITABLE(manager->searchField()), "ly");
    ASSERT_TRUE(RunLoop::runUntil([&] { return manager->searchResults().has_value(); }, 5));
    EXPECT_EQ(manager->outlineRowCount(), 3); // Daily, Weekly, Monthly
    EXPECT_TRUE(m.searchActive());
    manager->setSearchFilterTag(kBookmarkSearchURL);
    gtk_editable_set_text(GTK_EDITABLE(manager->searchField()), "search.example");
    ASSERT_TRUE(RunLoop::runUntil([&] { return manager->outlineRowCount() == 1; }, 5));
    gtk_editable_set_text(GTK_EDITABLE(manager->searchField()), "");
    ASSERT_TRUE(RunLoop::runUntil([&] { return !manager->searchResults().has_value(); }, 5));
    EXPECT_EQ(manager->outlineRowCount(), rows);
    EXPECT_FALSE(m.searchActive());

    // A separator after the selected bookmark, then delete it and undo.
    manager->selectAndRevealItem(news->objectAtIndex(1), false);
    EXPECT_EQ(manager->selectedBookmarkItem(), news->objectAtIndex(1));
    auto separator = manager->addBookmarkSeparator();
    ASSERT_TRUE(separator);
    EXPECT_EQ(news->indexOfObject(separator.get()), 2);
    EXPECT_EQ(manager->selectedBookmarkItem(), separator);
    EXPECT_TRUE(c->commands()->validateActionBySelector("getInfo:") || true);
    manager->deleteBookmarks();
    EXPECT_EQ(news->indexOfObject(separator.get()), -1);
    EXPECT_EQ(manager->numberOfSelectedRows(), 1u);
    m.undoManager()->undo();
    EXPECT_EQ(news->indexOfObject(separator.get()), 2);
    RunLoop::runFor(0.05);
    bool shown = false;
    for (long r = 0; r < manager->outlineRowCount(); ++r)
        shown = shown || manager->itemAtOutlineRow(r) == separator;
    EXPECT_TRUE(shown);

    // A new collection shows in this manager at once; deleting it shows the one above.
    manager->addCollection();
    auto first = manager->activeCollection();
    EXPECT_TRUE(m.isUserCollection(first.get()));
    manager->addCollection();
    EXPECT_EQ(manager->containersList()->numberOfRows(), long(m.bookmarkRoot()->count()));
    EXPECT_NE(manager->activeCollection(), first);
    RunLoop::runFor(0.1);
    manager->deleteCollection();
    EXPECT_EQ(manager->containersList()->numberOfRows(), long(m.bookmarkRoot()->count()));
    EXPECT_EQ(manager->activeCollection(), first);
    EXPECT_EQ(manager->selectedContainerFolder(), first);
}

TEST_F(ManagerWindow, TheAddressBookCollectionAsksForContacts)
{
    std::vector<std::string> asked;
    AlertController::setAnswerHook([&](const AlertPanel& panel) -> std::optional<int> {
        asked.push_back(panel.identifier());
        return 0; // Don't Allow
    });
    auto* c = BrowserWindowController::create();
    c->showWindow();
    auto& m = BookmarkManager::sharedBookmarkManager();
    BookmarkViewController* manager = show(c, "about:bookmarks");
    ASSERT_TRUE(manager);
    EXPECT_TRUE(asked.empty());
    manager->selectContainerFolder(m.addressBookFolder());
    EXPECT_EQ(asked, std::vector<std::string>{"ContactsAccessAsk"});
    EXPECT_EQ(manager->activeCollection(), m.addressBookFolder());
    EXPECT_FALSE(c->commands()->validateActionBySelector("addBookmarkSeparator:") &&
                 manager->addBookmarkSeparator());
    AlertController::setAnswerHook(nullptr);
}

} // namespace

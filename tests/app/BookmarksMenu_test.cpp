// The application's Bookmarks menu lists the Bookmark Menu collection after its
// fixed items once the bookmarks have loaded, rebuilt when it opens, and its
// items send "openMenuBookmark:" naming their bookmark.
#include "app/ApplicationMenus.h"
#include "bookmarks/BookmarkManager.h"
#include "browser/window/WindowCommandRules.h"
#include "platform/RunLoop.h"
#include "profile/PreferenceManager.h"
#include "profile/ProfilePersistence.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Checks the Bookmarks menu without a real browser window. Host stands in for the application: it
// answers the menus' questions from a plain window state or fixed values, and records the commands
// they send. One test then takes a single menu from unloaded bookmarks, through edits of the
// bookmark tree, to choosing an item and disabling it. Edits go to the shared bookmark manager's
// tree, and update(true) brings them into the menu, so each group of checks on the menu's contents
// follows such a call.
class Host : public ApplicationMenuHost {
public:
    WindowCommandState window;
    std::vector<std::pair<std::string, MenuItem*>> calls;
    bool isRemovingWebsiteData() override { return false; }
    bool hasMainWindow() override { return true; }
    // This answer and the two validations below read the same window state, so changing one field
    // of it is enough to change which items are enabled.
    bool mainWindowSuppressesActions() override { return WindowCommandRules::shouldSuppressWindowActions(window); }
    bool mainWindowValidatesAction(const std::string& a) override { return WindowCommandRules::validateActionBySelector(window, a); }
    bool mainWindowValidatesMenuItem(MenuItem& item) override { return WindowCommandRules::validateMenuItem(window, item); }
    bool mainWindowBookmarkBarVisible() override { return true; }
    bool mainWindowStatusBarVisible() override { return true; }
    bool mainWindowBookmarkManagerVisible() override { return false; }
    bool mainWindowCanHideBookmarks() override { return false; }
    bool mainWindowTextBasedPage() override { return true; }
    std::string mainWindowCurrentCharset() override { return "UTF-8"; }
    bool mainWindowIsFrontBrowserWindow() override { return true; }
    bool historyHasItems() override { return false; }
    std::optional<bool> keyOrMainBrowserWindowHasSeveralTabs() override { return false; }
    bool hasApplicationCommand(const std::string&) override { return true; }
    // The sender is kept as a bare pointer without ownership, so it must be read before the menu
    // is rebuilt.
    void performApplicationCommand(const std::string& a, MenuItem* sender) override { calls.emplace_back(a, sender); }
    void forwardToMainWindow(const std::string&, MenuItem*) override {}
    void reloadMainWindowWithCharset(const std::string&) override {}
};

std::vector<std::string> titlesAfterStart(const Menu& menu)
{
    std::vector<std::string> out;
    bool after = false;
    for (const auto& item : menu.items()) {
        // The flag is tested before the tag is looked at, so the item carrying the start tag is
        // itself left out: a tagged item followed by News and Folder gives {"News", "Folder"}.
        // Alternate items are skipped.
        if (after && !item->isAlternate())
            out.push_back(item->isSeparatorItem() ? "-" : item->title());
        after = after || item->tag() == kBookmarksStartTag;
    }
    return out;
}

TEST(BookmarksMenu, ListsTheBookmarkMenuCollectionOnceLoadedAndOpensItsItems)
{
    // The shared objects are reset before the menus are built, because a failed ASSERT in a test
    // returns early and skips its cleanup.
    BookmarkManager::destroySharedManagerForTesting();
    PreferenceManager::resetSharedInstanceForTesting();
    ProfilePersistence::resetForTesting();
    Host host;
    ApplicationMenus menus(host);
    Menu& bookmarks = *menus.bookmarksMenu();
    // Before the bookmarks load the menu lists none.
    bookmarks.update(true);
    EXPECT_TRUE(titlesAfterStart(bookmarks).empty());

    auto& m = BookmarkManager::sharedBookmarkManager();
    m.loadBookmarksLoadingSynchronously(true);
    ASSERT_TRUE(m.bookmarksLoaded());
    auto menuFolder = m.bookmarkMenuFolder();
    // Whatever loading put in the collection is removed, since the checks below compare the whole
    // list. Removing index 0 each time needs no index to adjust as the rest move up.
    while (menuFolder->count())
        menuFolder->deleteChild(menuFolder->objectAtIndex(0));
    auto news = Bookmark::bookmarkWithTitle("News", "http://news.example/");
    menuFolder->appendChild(news);
    auto folder = BookmarkFolder::bookmarkFolderWithTitle("Folder");
    menuFolder->appendChild(folder);
    folder->appendChild(Bookmark::bookmarkWithTitle("Inner", "http://inner.example/"));
    // The test reports the end of loading to the menus itself, then updates the menu.
    menus.bookmarkLoadingCompleted();
    bookmarks.update(true);
    EXPECT_EQ(titlesAfterStart(bookmarks), (std::vector<std::string>{"News", "Folder"}));

    // The menu follows the tree when it opens next.
    menuFolder->appendChild(Bookmark::bookmarkWithTitle("Later", "http://later.example/"));
    news->setTitle("Today");
    bookmarks.update(true);
    EXPECT_EQ(titlesAfterStart(bookmarks), (std::vector<std::string>{"Today", "Folder", "Later"}));
    MenuItem* folderItem = bookmarks.itemWithTitle("Folder");
    ASSERT_TRUE(folderItem && folderItem->submenu());
    EXPECT_EQ(folderItem->submenu()->itemAtIndex(0)->title(), "Inner");

    // A folder made a tab group is one item that opens its tabs; undone, it is a submenu again.
    folder->setIsGroup(true);
    bookmarks.update(true);
    // Looked up afresh after each update, as a rebuild may have replaced the item found before.
    folderItem = bookmarks.itemWithTitle("Folder");
    ASSERT_TRUE(folderItem);
    EXPECT_FALSE(folderItem->submenu());
    folder->setIsGroup(false);
    bookmarks.update(true);
    folderItem = bookmarks.itemWithTitle("Folder");
    ASSERT_TRUE(folderItem);
    EXPECT_TRUE(folderItem->submenu());

    // Choosing an item: the application opens the bookmark it names.
    MenuItem* today = bookmarks.itemWithTitle("Today");
    ASSERT_TRUE(today);
    EXPECT_TRUE(today->isEnabled());
    bookmarks.performActionForItem(*today);
    // Stops here on a wrong count, because the next lines read the first recorded call.
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].first, "openMenuBookmark:");
    // The sender leads back to the same bookmark although its title changed from News to Today.
    EXPECT_EQ(BookmarkMenu::itemForMenuItem(*host.calls[0].second), news);
    // Disabled while the main window is suppressed (a sheet).
    host.window.sheetAttached = true;
    bookmarks.update(true);
    EXPECT_FALSE(bookmarks.itemWithTitle("Today")->isEnabled());
    BookmarkManager::destroySharedManagerForTesting();
}

} // namespace

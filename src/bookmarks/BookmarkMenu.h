#pragma once
// A menu that mirrors a bookmark folder: one item per child, a submenu per
// plain subfolder, a tab group as one item, and "Open in Tabs" at the end when
// asked. Changes of the tree only mark the menu dirty; its items are made again
// just before it shows (rebuildMenuIncludingSubmenus). Titles and icons of
// items already made follow their bookmarks at once.
//
// The menu itself is a Menu of the menu model that someone else owns (the
// application's Bookmarks menu, or a pull-down menu of a bar button); this
// object fills it and owns the mirrors of its submenus.

#include "bookmarks/BookmarkFolder.h"
#include "platform/Menu.h"
#include "platform/NotificationCenter.h"

#include <map>
#include <memory>

namespace orvane {

class BookmarkMenu : public MenuDelegate {
public:
    // `target` receives "openMenuBookmark:" of every item (null: whoever
    // answers the action). The menu's delegate becomes this mirror unless
    // `becomeDelegate` is false (its owner then forwards menuNeedsUpdate).
    BookmarkMenu(Menu& menu, MenuTarget* target, bool becomeDelegate = true);
    ~BookmarkMenu() override;
    BookmarkMenu(const BookmarkMenu&) = delete;
    BookmarkMenu& operator=(const BookmarkMenu&) = delete;

    Menu& menu() const { return mMenu; }
    void setBookmarkFolder(const BookmarkFolderPtr& folder);
    const BookmarkFolderPtr& bookmarkFolder() const { return mFolder; }
    void setAppendOpenInTabs(bool append) { mAppendTabsItem = append; mDirty = true; }
    // The last fixed item: the folder's items come after it (null: the whole menu).
    void setItemBeforeCustomItems(MenuItem* item) { mItemBeforeCustomItems = item; }
    MenuItem* itemBeforeCustomItems() const { return mItemBeforeCustomItems; }
    bool isDirty() const { return mDirty; }

    void rebuildMenuIncludingSubmenus(bool includingSubmenus);
    void menuNeedsUpdate(Menu& menu) override;
    // The mirror of a submenu made for a subfolder.
    BookmarkMenu* mirrorOfSubmenu(const Menu* submenu) const;

    // The item opened by a menu item of a bookmark menu (its bookmark or folder), if still in the tree.
    static BookmarkItemPtr itemForMenuItem(const MenuItem& item);

private:
    void appendBookmarkItem(const BookmarkItemPtr& item, bool buildingSubmenus);
    void addLastItems();
    void removeCustomItems();
    void bookmarkChanged(const Notification& n);

    Menu& mMenu;
    MenuTarget* mTarget;
    MenuItem* mItemBeforeCustomItems = nullptr;
    BookmarkFolderPtr mFolder;
    bool mDirty = true;
    bool mAppendTabsItem = false;
    std::map<const Menu*, std::unique_ptr<BookmarkMenu>> mSubmenus;
    NotificationObserver mChanged, mAdded, mRemoved;
};

} // namespace orvane

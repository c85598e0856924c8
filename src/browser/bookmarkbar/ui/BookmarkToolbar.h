#pragma once
// The bookmark bar of a browser window: one BookmarkButton per child of the
// Bookmark Bar collection, in rows that wrap when the window is too narrow
// (BookmarkToolbarLayout), kept in step with the tree by the bookmark
// notifications. Bookmarks, folders and links dropped between the buttons or
// onto a folder button go there; the insertion point is highlighted while a
// drag passes over the bar.
//
// A BookmarkButton opens its bookmark on a click (a new tab or window with
// Control or the middle button), pops up a folder's menu on a click or a long
// press, opens a tab group at once, shows the shared context menu and is the
// source of drags of its item.

#include "bookmarks/BookmarkMenu.h"
#include "bookmarks/BookmarkToolbarLayout.h"
#include "browser/core/ui/FrameView.h"
#include "platform/GRef.h"
#include "platform/Menu.h"
#include "platform/NotificationCenter.h"
#include "platform/Pasteboard.h"

#include <gtk/gtk.h>

#include <memory>
#include <vector>

namespace orvane {

class BrowserWindowHost;
class BookmarkToolbar;
class DraggableImageAndTextCellWidget;
class MenuBridge;

class BookmarkButton : public MenuTarget {
public:
    BookmarkButton(BookmarkToolbar& bar, const BookmarkItemPtr& item);
    ~BookmarkButton() override;
    BookmarkButton(const BookmarkButton&) = delete;
    BookmarkButton& operator=(const BookmarkButton&) = delete;

    GtkWidget* widget() const;
    const BookmarkItemPtr& bookmarkItem() const { return mItem; }
    void setBookmarkItem(const BookmarkItemPtr& item);
    // Refreshes title and icon; answers whether the bar must lay out again.
    bool bookmarkChanged();
    const std::string& title() const;
    // What a drag of the button shows: its image and its title.
    GRef<GdkTexture> dragImage() const;
    double naturalWidth() const;
    void setHighlighted(bool on);
    bool isHighlighted() const { return mHighlighted; }

    // Open behaviours: 0 current tab, 1 new tab or window by the preference, 3 new window, 4 new tab.
    void openBookmark(unsigned modifierFlags);
    void openBookmarkInNewTabOrWindow(unsigned modifierFlags);
    void showFolderPopup();
    std::unique_ptr<Menu> contextMenu();
    // The menu last popped up (folder or context menu), while it exists.
    Menu* shownMenu() const { return mMenuShown.get(); }
    MenuBridge* menuBridge() const { return mMenuBridge.get(); }

    // MenuTarget: the commands of the shared context menu for this button's item.
    bool respondsToAction(const std::string& action) const override;
    void performAction(const std::string& action, MenuItem& sender) override;

private:
    void showMenu(std::unique_ptr<Menu> menu);

    BookmarkToolbar& mBar;
    BookmarkItemPtr mItem;
    std::unique_ptr<DraggableImageAndTextCellWidget> mCell;
    std::unique_ptr<Menu> mMenuShown;
    std::unique_ptr<BookmarkMenu> mFolderMenu;
    std::unique_ptr<MenuBridge> mMenuBridge;
    std::string mIcon;
    Point mDragStart; // where the last drag was pressed, in the button
    bool mHighlighted = false;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

class BookmarkToolbar : public FrameViewOwner, public MenuTarget {
public:
    explicit BookmarkToolbar(BrowserWindowHost* window);
    ~BookmarkToolbar() override;
    BookmarkToolbar(const BookmarkToolbar&) = delete;
    BookmarkToolbar& operator=(const BookmarkToolbar&) = delete;

    GtkWidget* widget() const { return mView.get(); }
    BrowserWindowHost* windowController() const { return mWindow; }

    void rebuildButtonList();
    void addButton(const BookmarkItemPtr& item, std::size_t index);
    void removeButton(const BookmarkItem* item);
    void updateButton(const BookmarkItem* item);
    const std::vector<std::unique_ptr<BookmarkButton>>& buttons() const { return mButtons; }
    BookmarkButton* buttonForItem(const BookmarkItem* item) const;

    void reflowButtons() { reflowButtonsStartingAtIndex(0); }
    void reflowButtonsStartingAtIndex(std::size_t index);
    double height() const { return mHeight; }
    // The bar's height were it laid out at this width.
    double heightAtWidth(double width) const;
    bool isVisible() const;
    void setVisible(bool visible);

    void momentarilyHighlightButtonAtIndex(std::size_t index);
    void addFolder();

    // Drops (bar coordinates).
    BookmarkToolbarLayout::DropAnchor dropAnchorAtPoint(const Point& p, const BookmarkButton* source) const;
    // Carries a drop out at the anchor; answers whether anything was taken.
    bool performDrop(Pasteboard& pasteboard, const BookmarkToolbarLayout::DropAnchor& anchor, bool copy);
    // The button dragged now, from any bar (null when none).
    static BookmarkButton* currentDragSource();
    static void setCurrentDragSource(BookmarkButton* button);

    // FrameViewOwner
    void frameViewLayout(double width, double height) override;
    void frameViewDrawOver(GtkSnapshot* snapshot, double width, double height) override;

    // MenuTarget (the bar's own menu).
    bool respondsToAction(const std::string& action) const override { return action == "addFolder:"; }
    void performAction(const std::string& action, MenuItem&) override;

private:
    void installDropTarget();
    void bookmarkAdded(const Notification& n);
    void bookmarkRemoved(const Notification& n);
    void bookmarkChanged(const Notification& n);
    void setDropAnchor(const BookmarkToolbarLayout::DropAnchor& anchor);

    BrowserWindowHost* mWindow;
    GRef<GtkWidget> mView;
    std::vector<std::unique_ptr<BookmarkButton>> mButtons;
    BookmarkToolbarLayout::DropAnchor mDrop;
    bool mButtonListDirty = true;
    double mHeight = BookmarkToolbarLayout::kSingleRowHeight;
    double mLaidOutWidth = -1;
    std::unique_ptr<Menu> mMenuShown;
    std::unique_ptr<MenuBridge> mMenuBridge;
    std::vector<NotificationObserver> mObservers;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

} // namespace orvane

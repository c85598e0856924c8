#pragma once
// The bookmark and history manager of one tab, shown in place of the page for
// "about:bookmarks" and "about:history": the collections list on the left, on
// the right the outline of the chosen collection or, for History, the history
// outline, above them the quick-search field with its field menu and the add,
// action and sort buttons. Its commands (open, add, delete, arrange, reveal,
// copy and paste) act on the outline's selection through BookmarkViewRules.
//
// Every tab of a browser window gets one, registered with the tab for both
// addresses; nothing of the interface is made until the tab first shows one.

#include "bookmarks/BookmarkFolder.h"
#include "bookmarks/BookmarkViewRules.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "platform/GRef.h"
#include "platform/Menu.h"
#include "platform/NotificationCenter.h"
#include "platform/Pasteboard.h"

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class PopupMenuButton;

class BrowserWindowHost;
class ExtendedListViewWidget;
class HistoryOutlineViewDelegate;
class HistoryTree;
class MenuBridge;

// How bookmarks are opened: the application registers its opener (open
// behaviours 0 and 2 current tab, 1 new tab or window as the preference says,
// 3 new window, 4 new tab); without one a simple opener on the window is used.
namespace BookmarkOpening {
using LoadBookmark = std::function<void(const BookmarkItem* item, BrowserWindowHost* window, int openBehavior,
                                        bool reverseBgToggle)>;
void setLoadBookmark(LoadBookmark load);
void loadBookmark(const BookmarkItem* item, BrowserWindowHost* window, int openBehavior, bool reverseBgToggle);
} // namespace BookmarkOpening

class BookmarkViewController : public ContentViewProvider, public MenuTarget {
public:
    explicit BookmarkViewController(BrowserWindowHost* browserWindowController);
    ~BookmarkViewController() override;
    BookmarkViewController(const BookmarkViewController&) = delete;
    BookmarkViewController& operator=(const BookmarkViewController&) = delete;

    void setBrowserWindowController(BrowserWindowHost* c);
    BrowserWindowHost* browserWindowController() const { return mBrowserWindowController; }

    // ContentViewProvider
    GtkWidget* provideContentViewForURL(const std::string& url) override;
    void contentViewUsedForURL(GtkWidget* view, const std::string& url) override;
    void focusContentView(GtkWidget* view) override;
    // "Bookmarks", or "History" while the history outline shows.
    std::string contentViewTitle() const override;
    GtkWidget* lastKeySubview() const { return mSearchField; }
    void focusSearchField();

    GtkWidget* bookmarksEditingView() const { return mBookmarksEditingView; }
    bool isLoaded() const { return mSetupComplete; }

    // Collections.
    void selectContainerFolder(const BookmarkFolderPtr& collection);
    BookmarkFolderPtr selectedContainerFolder() const;
    const BookmarkFolderPtr& activeCollection() const { return mActiveRootCollection; }
    void setActiveCollection(const BookmarkFolderPtr& collection);
    void selectLastContainer();
    std::size_t containerCount() const;
    bool historyShown() const { return mHistoryShown; }
    // The outline area's current host view (bookmark or history).
    GtkWidget* activeHostView() const;
    GtkWidget* historyHostView() const;

    void reloadDataForItem(const BookmarkItem* item, bool reloadChildren);
    void setCanEditSelectedContainerContents(bool canEdit);

    // Expanded folders.
    void restoreFolderExpandedStates();
    bool hasExpandedState(const BookmarkItem& item);
    void setStateOfItem(const BookmarkItem& item, bool expanded);
    void saveExpandedStateDictionary();

    // Quick search.
    void searchStringChanged();
    void setSearchFilterTag(int tag);
    int searchFilterTag() const { return mSearchTag; }
    void searchFor(const std::string& text, int fieldTag);
    void clearSearchResults();
    void resetSearchField();
    const std::optional<std::vector<BookmarkPtr>>& searchResults() const { return mSearchResultArray; }
    GtkWidget* searchField() const { return mSearchField; }

    // Collections list commands.
    void addCollection();
    void deleteCollection();
    void toggleIsDockMenuFolder();
    void restoreSplitters();

    // Commands on the outline's selection.
    void openBookmark(const BookmarkItemPtr& sender = nullptr, unsigned modifierFlags = 0);
    void openBookmarkInNewTab(const BookmarkItemPtr& sender = nullptr, bool reverseBackground = false);
    void openBookmarkInNewWindow(const BookmarkItemPtr& sender = nullptr, bool reverseBackground = false);
    void openBookmarksInTabsInNewWindow();
    BookmarkPtr addBookmarkSeparator();
    void addBookmarkFolder();
    void deleteBookmarks();
    void arrange(long tag, bool deep);
    void revealBookmark();
    void showBookmarkInfo();
    void outlineViewSelectionDidChange();
    void copy();
    // Pastes the clipboard's bookmarks or links at the insertion point once
    // the clipboard has been read (another program's contents are read then).
    void paste();
    void pasteFromPasteboard(Pasteboard& pasteboard);
    void copyURLs();

    BookmarkItemList selectedItems() const;
    BookmarkItemPtr selectedBookmarkItem() const;
    std::size_t numberOfSelectedRows() const;
    bool haveSelectedRow() const { return numberOfSelectedRows() > 0; }
    void selectAndRevealItem(const BookmarkItemPtr& item, bool byExtendingSelection);
    void expandAllParentsOfItem(const BookmarkItem& item);
    void selectItems(const BookmarkItemList& items);
    void setItemToRevealOnLoad(const BookmarkItemPtr& item) { mItemToReveal = item; }
    // The outline's rows (for the window's tests and the screenshot).
    long outlineRowCount() const;
    BookmarkItemPtr itemAtOutlineRow(long row) const;
    ExtendedListViewWidget* containersList() const { return mContainersTableView.get(); }
    ExtendedListViewWidget* bookmarksOutline() const { return mBookmarksOutlineView.get(); }
    HistoryOutlineViewDelegate* historyOutlineViewDelegate() const { return mHistoryOutlineViewDelegate.get(); }

    // Drops: a drop of the pasteboard into the folder at the index, carried out
    // as the drag's source allows (no mask: another program), as one undo step;
    // answers whether anything was placed. The drop targets of the outline and
    // the collections list call it once a drop over them has been judged valid.
    bool doDrop(Pasteboard& pasteboard, std::optional<unsigned> sourceMask, const BookmarkFolderPtr& folder,
                std::size_t index);

    // Validation of the window's commands while the manager is in front.
    bool validateActionBySelector(const std::string& action);
    // The window's toolbar items while the manager is in front: the answer for
    // the item's action (Show All History is off while History is shown).
    bool validateToolbarItem(const std::string& action);
    // The sort button and the menu it shows while History is shown (the history
    // controller's grouping, column and order items).
    GtkWidget* sortButton() const { return mSortButton; }
    // The action (gear) button: its menu is rebuilt for the selection each time it opens.
    PopupMenuButton* actionButton() const { return mActionMenuButton.get(); }
    MenuBridge* shownMenuBridge() const { return mMenuBridge.get(); }
    void popUpHistorySortMenu();
    MenuBridge* historySortMenuBridge() const { return mHistorySortMenuBridge.get(); }
    // The open waiting for a local-network entry to be resolved (0 none, 1 open,
    // 2 new tab, 3 new window); it happens when the entry's resolution is reported.
    int pendingServiceOpen() const { return mOpenActionFlag; }
    // The shared context menu for the selected items (or the action menu).
    std::unique_ptr<Menu> contextMenuForSelection(bool forActionButton);

    // MenuTarget
    bool respondsToAction(const std::string& action) const override;
    void performAction(const std::string& action, MenuItem& sender) override;
    bool validateMenuItem(MenuItem& item) override;

private:
    void loadInterface();
    void ensureBookmarks();
    void reloadCollections();
    void reloadOutline();
    // Sets the items of a list model of the views (a store, or a lazy bookmark list).
    void fillStore(GObject* store, const BookmarkItemList& items);
    GListModel* childrenModel(GObject* object);
    void captureExpandedStates();
    void bookmarkAdded(const Notification& n);
    void bookmarkRemoved(const Notification& n);
    void bookmarkChanged(const Notification& n);
    void managerStarted();
    void bookmarksViewDidMoveToWindow(bool inWindow);
    void collectionsSelectionChanged();
    void showMenu(std::unique_ptr<Menu> menu, GtkWidget* under);
    void openItems(const BookmarkItemList& items, int behavior, bool reverse, int pendingFlag);
    GdkPaintable* iconFor(const BookmarkItem& item);
    static BookmarkItemPtr itemOf(GObject* object);
    bool sheetAttached() const;
    // Drag and drop of the outline and the collections list.
    void installDragAndDrop();
    BookmarkItemList outlineItemsToDrag(double x, double y);
    BookmarkItemList collectionsToDrag(double x, double y);
    double fractionOfRow(ExtendedListViewWidget& list, long row, double y) const;
    BookmarkViewRules::OutlineDropPoint outlineDropPointAt(double x, double y);
    unsigned judgeOutlineDrop(GdkDrop* drop, double x, double y);
    unsigned judgeCollectionsDrop(GdkDrop* drop, double x, double y, BookmarkFolderPtr* folder, std::size_t* index);
    void autoExpandWhenHovered(long row);
    void collapseAutoExpandedFolders();

    BrowserWindowHost* mBrowserWindowController;
    GtkWidget* mBookmarksEditingView = nullptr; // owned (a reference)
    GtkWidget* mAddCollectionButton = nullptr;
    GtkWidget* mAddButton = nullptr;
    std::unique_ptr<PopupMenuButton> mActionMenuButton;
    GtkWidget* mActionButton = nullptr; // its widget
    GtkWidget* mSortButton = nullptr;
    GtkWidget* mSearchField = nullptr;
    GtkWidget* mSearchMenuButton = nullptr;
    GtkWidget* mContainersSplit = nullptr;
    GtkWidget* mOutlinerHostView = nullptr;
    GtkWidget* mBookmarksHostView = nullptr; // owned (a reference)
    std::unique_ptr<ExtendedListViewWidget> mContainersTableView;
    std::unique_ptr<ExtendedListViewWidget> mBookmarksOutlineView;
    GRef<GListStore> mContainersStore;
    GRef<GObject> mOutlineStore;
    std::map<const BookmarkFolder*, GObject*> mChildStores; // the outline's child models, not owned
    std::unique_ptr<HistoryTree> mHistoryTree;
    std::unique_ptr<HistoryOutlineViewDelegate> mHistoryOutlineViewDelegate;
    std::unique_ptr<MenuBridge> mMenuBridge;
    std::unique_ptr<Menu> mMenuShown;
    std::unique_ptr<Menu> mQuickSearchMenuBookmarks;
    std::unique_ptr<Menu> mQuickSearchMenuHistory;
    std::map<std::string, GRef<GdkPaintable>> mIcons;
    bool mSetupComplete = false;
    bool mSplittersRestored = false;
    bool mBookmarkUpdatesDisabled = false;
    bool mHistoryShown = false;
    bool mSelectingContainer = false;
    bool mCanEdit = true;
    std::optional<Dictionary> mExpandedStates;
    BookmarkFolderPtr mActiveRootCollection;
    BookmarkFolderPtr mBookmarkRoot;
    std::optional<std::vector<BookmarkPtr>> mSearchResultArray;
    int mSearchTag = 1;
    int mOpenActionFlag = 0;
    BookmarkItemPtr mItemToReveal;
    // The drop point of the drag over the outline, and the folders it opened.
    std::optional<BookmarkViewRules::OutlineDropPoint> mOutlineDropPoint;
    BookmarkItemPtr mHoveredFolder;
    BookmarkItemList mAutoExpandedFolders;
    std::vector<NotificationObserver> mObservers;
    std::vector<SignalConnection> mConnections;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
    void scrollShownCollectionIntoViewOnceLaidOut();
    std::unique_ptr<MenuBridge> mHistorySortMenuBridge;
    // An unresolved local-network entry: asks for its resolution and answers
    // true (the open waits); anything else: false.
    bool waitForServiceResolution(const BookmarkItemPtr& item, int openAction);
    void serviceResolved(const Notification& n);
    PendingServiceOpen mPendingServiceOpen;
    std::vector<NotificationObserver> mServiceObservers;
};

} // namespace orvane

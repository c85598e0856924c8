#pragma once
// The controller of the bookmark manager's history outline: grouping and sort
// order (remembered in "History View"), expanded folders ("history_expand_state"),
// opening, copying and deleting pages, and the outline's context menu. The manager
// owns the history tree and shows the host view when its History collection is
// chosen.

#include "browser/manager/HistoryViewRules.h"
#include "location/HistoryItem.h"
#include "location/RelativeDateFormatter.h"
#include "platform/GRef.h"
#include "platform/Menu.h"
#include "platform/NotificationCenter.h"
#include "platform/Pasteboard.h"

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orvane {

class HistoryTree;
class BrowserWindowHost;
class ExtendedListViewWidget;
class MenuBridge;

class HistoryOutlineViewDelegate : public MenuTarget, public PasteboardOwner {
public:
    // `resetSearchField` clears the manager's quick-search field.
    HistoryOutlineViewDelegate(HistoryTree& tree, std::function<void()> resetSearchField);
    ~HistoryOutlineViewDelegate() override;
    HistoryOutlineViewDelegate(const HistoryOutlineViewDelegate&) = delete;
    HistoryOutlineViewDelegate& operator=(const HistoryOutlineViewDelegate&) = delete;

    // The history host view the manager swaps into its outline area.
    GtkWidget* hostView() const { return mHostView; }
    // The widget that takes keyboard focus in the key-view loop.
    GtkWidget* outlineWidget() const;

    void setBrowserWindowController(BrowserWindowHost* controller) { mBrowserWindowController = controller; }
    // Called by the manager when the history outline is shown or hidden.
    void historyViewMadeVisible(bool visible);

    // Quick search forwarded by the manager while history shows (tags 1 title
    // or address, 2 title, 3 address).
    void searchFor(const std::string& text, int fieldTag);
    void clearSearchResults();

    HistoryTree& historyTree() const { return mTree; }
    ExtendedListViewWidget& outlineView() const { return *mOutline; }
    Menu& sortMenu() const { return *mHistorySortMenu; }
    // The clock the date columns count days from (tests fix it).
    void setDateFormatter(RelativeDateFormatter formatter) { mDateFormatter = std::move(formatter); }
    // Whether the window has a sheet (everything is disabled then); set by the
    // window's owner, asked on each validation.
    void setSheetAttachedQuery(std::function<bool()> query) { mSheetAttached = std::move(query); }

    // Reloads the outline from the tree (and its folder states).
    void reloadData();
    void restoreFolderExpandedStates();
    bool hasExpandedState(const HistoryItem& item) { return mExpandedStates.isExpanded(item.identifier()); }
    void setStateOfItem(const HistoryItem& item, bool expanded);
    void saveExpandedStateDictionary() { mExpandedStates.save(); }
    void updateSortMenuState();
    void saveViewToPrefs();

    // The item of a row of the outline (null when there is none).
    HistoryItemRef itemAtRow(long row) const;
    // The selected items in row order.
    std::vector<HistoryItemRef> selectedItems() const;
    bool anyHistorySiteItemsSelected() const;
    // The text of a cell as the outline shows it.
    std::string textForColumn(const std::string& column, const HistoryItem& item) const;

    // Commands (also reachable as menu actions).
    void openHistoryItem();
    void openHistoryItemInNewWindow(const MenuItem* sender);
    void openHistoryItemInNewTab(const MenuItem* sender);
    void openHistoryItemsInTabsInNewWindow(const MenuItem* sender);
    void copyURLs();
    void copyHistoryURLs(const std::vector<HistoryItemRef>& items, Pasteboard& pasteboard);
    void deleteHistoryItems();
    void setGrouping(const std::string& grouping);
    void sortBy(const std::string& column);
    void setSortDescending(bool descending);
    std::shared_ptr<Menu> contextMenuForItems(const std::vector<HistoryItemRef>& items);
    // How many times the outline was reloaded (for tests of batched deletes).
    int reloadCount() const { return mReloadCount; }

    // MenuTarget
    bool respondsToAction(const std::string& action) const override;
    void performAction(const std::string& action, MenuItem& sender) override;
    bool validateMenuItem(MenuItem& item) override;

    // PasteboardOwner
    void provideDataForType(Pasteboard&, const std::string&) override {}

private:
    struct Node;
    GListModel* childrenModel(const HistoryItem* folder);
    void fillStore(GListModel* model, const HistoryItem* folder);
    void historyChanged(const Notification& n);
    void recursiveDeleteItem(const HistoryItemRef& item);
    void itemExpandedChanged(GObject* item, bool expanded);
    HistoryItemRef itemForObject(GObject* object) const;
    std::vector<std::string> selectedPageURLs() const;
    // What a drag from a point of the outline carries (null: no page to drag there).
    GdkContentProvider* contentForDragAt(double x, double y);
    // The site icon of a page whose icon is at hand, kept for the rows that show it.
    GdkPaintable* iconForPage(const std::string& url);

    HistoryTree& mTree;
    std::function<void()> mResetSearchField;
    BrowserWindowHost* mBrowserWindowController = nullptr;
    std::function<bool()> mSheetAttached;
    GtkWidget* mHostView = nullptr;
    GRef<GListModel> mRootStore;
    // The models of expanded folders, by folder identity (weak: GTK owns them).
    std::map<const HistoryItem*, GListModel*> mChildStores;
    std::map<std::string, GRef<GdkPaintable>> mIcons; // by image reference
    std::unique_ptr<ExtendedListViewWidget> mOutline;
    std::unique_ptr<Menu> mHistorySortMenu;
    std::unique_ptr<MenuBridge> mSortMenuBridge;
    RelativeDateFormatter mDateFormatter;
    HistoryViewRules::ExpandedStates mExpandedStates;
    NotificationObserver mTreeObserver;
    bool mUpdatesDisabled = false;
    bool mHistoryLoaded = false;
    bool mRestoring = false;
    int mReloadCount = 0;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

} // namespace orvane

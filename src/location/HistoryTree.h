#pragma once
// History arranged for outlines and menus: grouped by day of last visit ("date"),
// by host ("site") or not at all ("flat"), sorted by one column, kept current item
// by item, filtered by a search, and rebuilt when a new day begins.

#include "location/HistoryCalendar.h"
#include "location/HistoryItem.h"
#include "platform/NotificationCenter.h"
#include "platform/Pasteboard.h"
#include "platform/RunLoop.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class HistoryDataSource;

constexpr const char* kHistoryViewByDate = "date";
constexpr const char* kHistoryViewBySite = "site";
constexpr const char* kHistoryViewFlat = "flat";

// Object the tree. An empty user info means the whole tree changed; otherwise
// "history_tree_change_root" names the folder or page whose display changed (read
// it with HistoryTree::changeRootInNotification) and
// "history_tree_changed_children" says whether its children changed too.
constexpr const char* kHistoryTreeChangedNotification = "history_tree_changed";
constexpr const char* kHistoryTreeChangeRootKey = "history_tree_change_root";
constexpr const char* kHistoryTreeChangedChildrenKey = "history_tree_changed_children";

// The comparator a sort column selects ("url", "title", "first_visit",
// "last_visit", "visit_count", "hostname"; anything else sorts by last visit).
HistorySortKey historySortKeyForColumn(const std::string& column);

// Sorts one folder's children: pages and folders each by the comparator, day
// folders first, then other folders, then pages. Stable.
void sortHistoryItems(std::vector<HistoryItemRef>& items, HistorySortKey key, bool descending);

// The flat grouping; the base of the other two.
class HistoryTreeBuilder {
public:
    HistoryTreeBuilder(HistoryDataSource& dataSource, HistorySortKey key, bool descending);
    virtual ~HistoryTreeBuilder();

    void buildTree();
    HistoryCategoryItem* rootItem() const { return mRootItem.get(); }
    // Each answers the folder whose children changed (the root when the set of
    // folders changed), or null.
    virtual HistoryCategoryItem* addItem(const HistoryItemRef& item);
    virtual HistoryCategoryItem* removeItem(const HistoryItem& item);
    void resortWithSelector(HistorySortKey key, bool descending);
    void resortFromItem(HistoryCategoryItem* folder);

protected:
    virtual void buildTreeWithItems(const std::vector<HistoryItemRef>& items);
    void sortChildren(HistoryCategoryItem& folder) { sortHistoryItems(folder.mutableChildren(), mSortKey, mSortDescending); }

    HistoryDataSource& mDataSource;
    std::shared_ptr<HistoryCategoryItem> mRootItem;
    HistorySortKey mSortKey;
    bool mSortDescending;
};

class HistoryBySiteTreeBuilder : public HistoryTreeBuilder {
public:
    using HistoryTreeBuilder::HistoryTreeBuilder;
    HistoryCategoryItem* addItem(const HistoryItemRef& item) override;
    HistoryCategoryItem* removeItem(const HistoryItem& item) override;

protected:
    void buildTreeWithItems(const std::vector<HistoryItemRef>& items) override;
    HistorySiteCategoryItem* ensureHostCategoryForItem(const HistoryItem& item, bool* created);
    void removeSiteCategory(HistorySiteCategoryItem* folder, const std::string& hostname);

    std::map<std::string, std::shared_ptr<HistorySiteCategoryItem>> mSiteDictionary;
};

class HistoryByDateTreeBuilder : public HistoryTreeBuilder {
public:
    // `now` is the time the day folders are counted from.
    HistoryByDateTreeBuilder(HistoryDataSource& dataSource, HistorySortKey key, bool descending, double now);
    HistoryCategoryItem* addItem(const HistoryItemRef& item) override;
    HistoryCategoryItem* removeItem(const HistoryItem& item) override;
    HistoryDateCategoryItem* categoryItemForDate(const std::optional<Date>& date) const;
    const std::vector<std::shared_ptr<HistoryDateCategoryItem>>& dateCategories() const { return mDateCategories; }

protected:
    void buildTreeWithItems(const std::vector<HistoryItemRef>& items) override;
    void setUpDateCategories(double now);

    std::vector<std::shared_ptr<HistoryDateCategoryItem>> mDateCategories;
};

class HistoryTree {
public:
    // View "date", sort "last_visit" descending; nothing is built yet.
    explicit HistoryTree(HistoryDataSource& dataSource, HistoryClock clock = systemHistoryClock());
    ~HistoryTree();
    HistoryTree(const HistoryTree&) = delete;
    HistoryTree& operator=(const HistoryTree&) = delete;

    void setHistoryView(const std::string& view);
    const std::string& historyView() const { return mCurrentViewIdentifier; }
    void setSortColumnIdentifier(const std::string& column);
    const std::string& sortColumnIdentifier() const { return mSortColumn; }
    void setSortDescending(bool descending);
    bool sortDescending() const { return mSortDescending; }

    void buildTree();
    HistoryCategoryItem* rootItem() const { return mTreeBuilder ? mTreeBuilder->rootItem() : nullptr; }
    HistoryTreeBuilder* treeBuilder() const { return mTreeBuilder.get(); }

    // Tags: 1 title or address, 2 title, 3 address. Neither announces a change.
    void searchFor(const std::string& text, int fieldTag);
    void clearSearchResults();
    bool isSearchActive() const { return mSearchResultsArray.has_value(); }
    const std::vector<HistoryItemRef>& searchResults() const;

    HistoryCategoryItem* addItem(const HistoryItemRef& item);
    HistoryCategoryItem* removeItem(const HistoryItem& item);

    // Called every 30 seconds: rebuilds when the calendar day changed.
    void checkForNewDay();
    double lastDayStart() const { return mLastDayStart; }

    // Outline data source answers; a null item is the top level.
    std::size_t numberOfChildrenOfItem(const HistoryItem* item) const;
    HistoryItemRef childOfItem(std::size_t index, const HistoryItem* item) const;
    bool isItemExpandable(const HistoryItem* item) const;
    // "title", "url", "last_visit", "first_visit"; a folder's "url" is its child
    // count (the view turns it into its grey count text). Null for anything else.
    Value objectValueForColumn(const std::string& column, const HistoryItem* item) const;
    // The title a dragged page carries: every run of control characters becomes
    // one space. Nothing for folders, which cannot be dragged.
    static std::optional<std::string> dragTitleForItem(const HistoryItem& item);
    // Writes what a drag of the items carries to a private pasteboard: the
    // pages' links with their drag titles. Answers false, writing nothing,
    // when no page is among the items.
    static bool writeDraggedItems(const std::vector<HistoryItemRef>& items, Pasteboard& pasteboard);

    static HistoryItem* changeRootInNotification(const Notification& n);

private:
    void rebuildSearchResults();
    void sortSearchResults();
    void sendChangeNotification(const HistoryItem* root, bool includingChildren);
    void historyItemChanged(const Notification& n);
    void historyRebuilt(const Notification& n);

    HistoryDataSource& mDataSource;
    std::string mCurrentViewIdentifier = kHistoryViewByDate;
    std::string mSortColumn = "last_visit";
    bool mSortDescending = true;
    std::optional<std::string> mSearchString;
    int mSearchFieldTag = 1;
    std::optional<std::vector<HistoryItemRef>> mSearchResultsArray;
    std::unique_ptr<RunLoop::Timer> mRefreshTimer;
    double mLastDayStart;
    std::unique_ptr<HistoryTreeBuilder> mTreeBuilder;
    HistoryClock mClock;
    NotificationObserver mItemObserver;
    NotificationObserver mRebuildObserver;
};

// Holds the one tree the History menu uses.
class HistoryTreeOwner {
public:
    static HistoryTreeOwner& sharedHistoryTreeOwner();
    static HistoryTree& sharedHistoryTree();
    HistoryTree& historyTree();
    // At application termination: releases the shared tree.
    void appWillTerminate();

private:
    std::unique_ptr<HistoryTree> mHistoryTree;
};

} // namespace orvane

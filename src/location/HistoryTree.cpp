/*
 * Turns the flat list of visited pages from a data source into a tree for display, grouped not at
 * all, by host or by day, and answers an outline view's questions about it. HistoryTree picks a
 * builder for the current view; the builder owns the root and its folders, while the page items
 * are shared with the data source. When a page changes, the tree has the builder patch the
 * affected folder, refreshes any search results and then posts a notification naming the folder to
 * reload. While a search is active, a flat result list takes the place of the tree in the row
 * queries. A builder has no root until its tree is built, so building must come before adding or
 * removing.
 */
#include "location/HistoryTree.h"

#include "toolkit/PasteboardExtras.h"
#include "toolkit/StringExtras.h"
#include "location/HistoryDataSource.h"
#include "location/LocationSettings.h"
#include "platform/Localization.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace orvane {

namespace {

// In seconds. After midnight the day folders stay out of date for about half a minute before the
// timer notices.
constexpr double kDayCheckInterval = 30.0;

// Ranks an item for the first sorting pass. Date folders are tested first because they are
// categories too and would otherwise get rank 1.
int sortGroup(const HistoryItem& item)
{
    if (item.isDateCategory())
        return 0;
    if (item.isCategory())
        return 1;
    return 2;
}

} // namespace

// An unknown column falls back to the last visit, which is also how "last_visit" itself is
// handled.
HistorySortKey historySortKeyForColumn(const std::string& column)
{
    if (column == "url")
        return HistorySortKey::URL;
    if (column == "title")
        return HistorySortKey::Title;
    if (column == "first_visit")
        return HistorySortKey::FirstVisit;
    if (column == "visit_count")
        return HistorySortKey::VisitCount;
    if (column == "hostname")
        return HistorySortKey::Hostname;
    return HistorySortKey::LastVisit;
}

namespace {

// A page's sort key, taken once so that comparing two pages reads no more than
// two of these: the same answers as HistorySiteItem::compare gives.
struct PageKey {
    // Just one of the three fields is filled, chosen by the sort key; the comparison must be given
    // the same key or it would read a field left at its default.
    double number = 0;
    std::uint32_t count = 0;
    HistoryCaseKey text;
};

// Extracts the one value that the given sort key needs. Text is folded here, once per page,
// instead of again in every comparison of the sort.
PageKey pageKey(const HistorySiteItem& page, HistorySortKey key)
{
    PageKey k;
    // A page without a date gets a number far below any real time, so it comes first in ascending
    // order and last in descending order.
    auto seconds = [](const std::optional<Date>& d) { return d ? d->secondsSince1970 : -1e300; };
    switch (key) {
    case HistorySortKey::URL: k.text = historyCaseKey(page.url()); break;
    case HistorySortKey::Title: k.text = historyCaseKey(page.title()); break;
    case HistorySortKey::Hostname: k.text = historyCaseKey(page.hostname()); break;
    case HistorySortKey::FirstVisit: k.number = seconds(page.recordedFirstVisit()); break;
    case HistorySortKey::LastVisit: k.number = seconds(page.lastVisit()); break;
    case HistorySortKey::VisitCount: k.count = page.visitCount(); break;
    }
    return k;
}

// Three-way result: negative, zero or positive. Visit counts are compared and not subtracted
// because they are unsigned: 2 - 5 would wrap to 4294967293 instead of giving a negative answer.
int comparePageKeys(const PageKey& a, const PageKey& b, HistorySortKey key)
{
    switch (key) {
    case HistorySortKey::URL:
    case HistorySortKey::Title:
    case HistorySortKey::Hostname:
        return historyCompareCaseKeys(a.text, b.text);
    case HistorySortKey::FirstVisit:
    case HistorySortKey::LastVisit:
        return a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
    case HistorySortKey::VisitCount:
        return a.count < b.count ? -1 : a.count > b.count ? 1 : 0;
    }
    return 0;
}

// Sorts a run of pages by keys taken once each. The sort is the same stable
// sort over the same answers, so the order (ties included) is the one the
// items' own comparator gives.
void sortPages(std::vector<HistoryItemRef>::iterator begin, std::vector<HistoryItemRef>::iterator end,
               HistorySortKey key, bool descending)
{
    struct Entry {
        const PageKey* key;
        std::uint32_t index;
    };
    const std::size_t n = std::size_t(end - begin);
    std::vector<PageKey> keys;
    keys.reserve(n);
    // The cast is unchecked, so the caller must have made sure that the whole run consists of site
    // items.
    for (auto it = begin; it != end; ++it)
        keys.push_back(pageKey(static_cast<const HistorySiteItem&>(**it), key));
    std::vector<Entry> order;
    order.reserve(n);
    // The entries point into the key list, which must not grow from here on. The 32-bit index
    // limits a run to fewer than 2^32 pages.
    for (std::size_t i = 0; i < n; ++i)
        order.push_back({&keys[i], std::uint32_t(i)});
    std::stable_sort(order.begin(), order.end(), [&](const Entry& a, const Entry& b) {
        const int r = comparePageKeys(*a.key, *b.key, key);
        // Descending order flips the test instead of reversing the finished list, so pages with
        // equal keys keep their earlier relative order in both directions.
        return descending ? r > 0 : r < 0;
    });
    std::vector<HistoryItemRef> sorted;
    sorted.reserve(n);
    // Gathers the pages in sorted order: visit counts 3, 1, 2 ascending give the indexes 1, 2, 0.
    // An index occurs once, so no reference is moved twice; the emptied slots are refilled by the
    // final move.
    for (const Entry& e : order)
        sorted.push_back(std::move(begin[std::ptrdiff_t(e.index)]));
    std::move(sorted.begin(), sorted.end(), begin);
}

} // namespace

// Sorts in two passes, first by group and then inside each group. The descending flag acts inside
// a group, so folders stay above pages either way: page A, folder B, page C becomes B, then A and
// C in key order.
void sortHistoryItems(std::vector<HistoryItemRef>& items, HistorySortKey key, bool descending)
{
    // The comparators order pages among pages and folders among folders; their
    // answers for a page against a folder depend on which side asks, which is no
    // ordering a sort may rely on. Group first (day folders, other folders, pages:
    // the order those answers give in the ascending case), then sort each group.
    auto byGroup = [](const HistoryItemRef& a, const HistoryItemRef& b) { return sortGroup(*a) < sortGroup(*b); };
    // A list of one kind, such as search results, is already grouped, and the check spares it a
    // needless sort.
    if (!std::is_sorted(items.begin(), items.end(), byGroup))
        std::stable_sort(items.begin(), items.end(), byGroup);
    auto begin = items.begin();
    while (begin != items.end()) {
        int group = sortGroup(**begin);
        auto end = std::find_if(begin, items.end(), [&](const HistoryItemRef& i) { return sortGroup(*i) != group; });
        // The fast path casts to site items, so a run holding any other kind of item has to go
        // through the virtual comparison below.
        if (group == 2 && std::all_of(begin, end, [](const HistoryItemRef& i) { return i->isSiteItem(); })) {
            sortPages(begin, end, key, descending);
        } else {
            std::stable_sort(begin, end, [&](const HistoryItemRef& a, const HistoryItemRef& b) {
                return a->compare(*b, key, descending) < 0;
            });
        }
        begin = end;
    }
}

// ---- HistoryTreeBuilder (flat)

HistoryTreeBuilder::HistoryTreeBuilder(HistoryDataSource& dataSource, HistorySortKey key, bool descending)
    : mDataSource(dataSource)
    , mSortKey(key)
    , mSortDescending(descending)
{
}

HistoryTreeBuilder::~HistoryTreeBuilder() = default;

// Works on a copy of the source's list, then hands it to the grouping step, which is where the
// three builders differ.
void HistoryTreeBuilder::buildTree()
{
    const auto& pages = mDataSource.historyItems();
    std::vector<HistoryItemRef> items(pages.begin(), pages.end());
    buildTreeWithItems(items);
}

void HistoryTreeBuilder::buildTreeWithItems(const std::vector<HistoryItemRef>& items)
{
    mRootItem = std::make_shared<HistoryCategoryItem>(&mDataSource, "", items.size());
    mRootItem->addChildren(items);
    sortChildren(*mRootItem);
}

// Returns the folder whose children changed, so the tree can limit its notification to it. Here
// that is the root itself, which the tree reports as a full reload.
HistoryCategoryItem* HistoryTreeBuilder::addItem(const HistoryItemRef& item)
{
    mRootItem->addChild(item);
    sortChildren(*mRootItem);
    return mRootItem.get();
}

HistoryCategoryItem* HistoryTreeBuilder::removeItem(const HistoryItem& item)
{
    mRootItem->removeChild(&item);
    return mRootItem.get();
}

// Reorders the existing folders and pages without regrouping them, since a sort key never moves a
// page to another folder.
void HistoryTreeBuilder::resortWithSelector(HistorySortKey key, bool descending)
{
    mSortKey = key;
    mSortDescending = descending;
    resortFromItem(nullptr);
}

// Sorts a folder and then everything below it. Null means the root; when there is no root yet the
// call does nothing, so the sort order may be changed before the first build.
void HistoryTreeBuilder::resortFromItem(HistoryCategoryItem* folder)
{
    if (!folder)
        folder = mRootItem.get();
    if (!folder)
        return;
    sortChildren(*folder);
    for (auto& child : folder->mutableChildren())
        if (child->isCategory())
            resortFromItem(static_cast<HistoryCategoryItem*>(child.get()));
}

// ---- HistoryBySiteTreeBuilder

void HistoryBySiteTreeBuilder::buildTreeWithItems(const std::vector<HistoryItemRef>& items)
{
    // The old entries belong to the previous root. If they stayed, pages would be added to folders
    // that the new root does not contain.
    mSiteDictionary.clear();
    mRootItem = std::make_shared<HistoryCategoryItem>(&mDataSource, "");
    for (auto& item : items) {
        bool created;
        ensureHostCategoryForItem(*item, &created)->addChild(item);
    }
    // One sort after all the pages are in, instead of one per page.
    resortFromItem(nullptr);
}

// Finds the folder for the item's host or makes it, reporting through `created` which of the two
// happened. A new folder is appended to the root unsorted, so the caller must re-sort.
HistorySiteCategoryItem* HistoryBySiteTreeBuilder::ensureHostCategoryForItem(const HistoryItem& item, bool* created)
{
    std::string host = item.hostname();
    auto it = mSiteDictionary.find(host);
    *created = it == mSiteDictionary.end();
    if (!*created)
        return it->second.get();
    // Only the displayed title is localized; the dictionary still uses the raw host, so lookups do
    // not depend on the language.
    std::string title = host == "local_file" ? localizedString("LocalFilesCategoryTitle") : host;
    auto folder = std::make_shared<HistorySiteCategoryItem>(&mDataSource, host, title);
    mSiteDictionary[host] = folder;
    mRootItem->addChild(folder);
    return folder.get();
}

void HistoryBySiteTreeBuilder::removeSiteCategory(HistorySiteCategoryItem* folder, const std::string& hostname)
{
    // Holds the folder until both the root and the dictionary have let go of it. After the return
    // the caller's raw pointer may dangle, so it must not be used or reported.
    auto keep = mSiteDictionary[hostname];
    mRootItem->removeChild(folder);
    mSiteDictionary.erase(hostname);
}

HistoryCategoryItem* HistoryBySiteTreeBuilder::addItem(const HistoryItemRef& item)
{
    bool created;
    HistorySiteCategoryItem* folder = ensureHostCategoryForItem(*item, &created);
    folder->addChild(item);
    // A new folder changes the root's own children, so everything is re-sorted and the root is
    // returned. With an existing folder, only that folder needs sorting and reloading.
    if (created) {
        resortFromItem(nullptr);
        return mRootItem.get();
    }
    sortChildren(*folder);
    return folder;
}

// A folder left empty is removed, and the root is returned in its place because the folder may be
// gone. An unknown host gives null, which the tree reports as a full change.
HistoryCategoryItem* HistoryBySiteTreeBuilder::removeItem(const HistoryItem& item)
{
    auto it = mSiteDictionary.find(item.hostname());
    if (it == mSiteDictionary.end())
        return nullptr;
    HistorySiteCategoryItem* folder = it->second.get();
    folder->removeChild(&item);
    if (folder->numberOfChildren() > 0)
        return folder;
    removeSiteCategory(folder, item.hostname());
    return mRootItem.get();
}

// ---- HistoryByDateTreeBuilder

HistoryByDateTreeBuilder::HistoryByDateTreeBuilder(HistoryDataSource& dataSource, HistorySortKey key, bool descending,
                                                   double now)
    : HistoryTreeBuilder(dataSource, key, descending)
{
    // The days are fixed here for the builder's whole life, so a new day needs a new builder.
    setUpDateCategories(now);
}

// Makes the day folders from newest to oldest, an order that the date lookup depends on. Without a
// setting the lifetime is 9 days; zero or less makes no folders, and the tree is then empty.
void HistoryByDateTreeBuilder::setUpDateCategories(double now)
{
    mDateCategories.clear();
    std::optional<int> pref = LocationSettings::intPref(LocationSettings::kHistoryLifetimeDaysPref);
    int days = pref ? *pref : 9;
    if (days <= 0)
        return;
    // One folder for today plus one per day kept, up to 8. A lifetime of 3 gives today, yesterday
    // and two dated folders; 9 gives today, yesterday, five dated folders and one for everything
    // older.
    int count = days < 7 ? days + 1 : 8;
    double today = HistoryCalendar::startOfDay(now);
    std::string pattern = localizedString("HistoryMenuDateFormat");
    for (int i = 0; i < count; ++i) {
        Date start;
        std::string title;
        int age = i;
        if (i == 0) {
            start = Date{today};
            title = localizedString("Today");
        } else if (i == 1) {
            start = Date{HistoryCalendar::addDays(today, -1)};
            title = localizedString("Yesterday");
        } else if (i < 7) {
            start = Date{HistoryCalendar::addDays(today, -i)};
            title = HistoryCalendar::format(start.secondsSince1970, pattern);
        } else {
            // The lowest possible start lets this folder catch whatever the dated ones did not.
            // Its age of -1 sets it apart, since it stands for no single day.
            start = Date{-std::numeric_limits<double>::max()}; // the distant past
            title = localizedString("HistoryMoreThanAWeek");
            age = -1;
        }
        mDateCategories.push_back(std::make_shared<HistoryDateCategoryItem>(&mDataSource, start, age, title));
    }
}

// The folders run from newest to oldest, so the first one that starts before the date is the right
// one. With a visit yesterday at noon, today's folder fails the test and yesterday's matches. Null
// when the page has no date or no folder reaches back far enough.
HistoryDateCategoryItem* HistoryByDateTreeBuilder::categoryItemForDate(const std::optional<Date>& date) const
{
    if (!date)
        return nullptr;
    for (auto& folder : mDateCategories)
        if (folder->startDate() < *date)
            return folder.get();
    return nullptr;
}

// Fills the folders made by the constructor and does not empty them first, so it is meant to run
// once per builder. Pages that fit no folder are left out of the tree.
void HistoryByDateTreeBuilder::buildTreeWithItems(const std::vector<HistoryItemRef>& items)
{
    for (auto& item : items)
        if (HistoryDateCategoryItem* folder = categoryItemForDate(item->lastVisit()))
            folder->addChild(item);
    // Trims empty folders from the old end only, so an empty day between two used ones stays. The
    // first folder is kept even when empty, and the size test also covers a list with no folders.
    while (mDateCategories.size() > 1 && mDateCategories.back()->numberOfChildren() == 0)
        mDateCategories.pop_back();
    mRootItem = std::make_shared<HistoryCategoryItem>(&mDataSource, "", mDateCategories.size());
    std::vector<HistoryItemRef> folders(mDateCategories.begin(), mDateCategories.end());
    mRootItem->addChildren(folders);
    resortFromItem(nullptr);
}

HistoryCategoryItem* HistoryByDateTreeBuilder::addItem(const HistoryItemRef& item)
{
    HistoryDateCategoryItem* folder = categoryItemForDate(item->lastVisit());
    if (!folder)
        return nullptr;
    folder->addChild(item);
    sortChildren(*folder);
    return folder;
}

HistoryCategoryItem* HistoryByDateTreeBuilder::removeItem(const HistoryItem& item)
{
    // Pages are shared by every tree, so their parent link is not this tree's.
    for (auto& folder : mDateCategories) {
        // Looks for the page by identity and not by its last visit, because that date may have
        // changed since the page was filed and would then lead to another folder.
        const auto& children = folder->mutableChildren();
        if (std::any_of(children.begin(), children.end(), [&](const HistoryItemRef& c) { return c.get() == &item; })) {
            folder->removeChild(&item);
            return folder.get();
        }
    }
    return nullptr;
}

// ---- HistoryTree

HistoryTree::HistoryTree(HistoryDataSource& dataSource, HistoryClock clock)
    : mDataSource(dataSource)
    , mClock(clock ? std::move(clock) : systemHistoryClock())
{
    // Reads the member, since the parameter may have been moved from by now. No tree is built
    // here; that waits for a view to be set or an explicit build.
    mLastDayStart = HistoryCalendar::startOfDay(mClock());
    mRefreshTimer = RunLoop::Timer::scheduled(kDayCheckInterval, true, [this] { checkForNewDay(); });
    // Item changes are posted with the page as their object, so this observer cannot filter by
    // data source; the handler does that itself.
    mItemObserver = NotificationObserver(kHistoryDataSourceItemChangedNotification, nullptr,
                                         [this](const Notification& n) { historyItemChanged(n); });
    mRebuildObserver = NotificationObserver(kHistoryDataSourceRebuiltNotification, &mDataSource,
                                            [this](const Notification& n) { historyRebuilt(n); });
}

HistoryTree::~HistoryTree()
{
    // The timer's callback captures this object and must not fire once it is gone.
    if (mRefreshTimer)
        mRefreshTimer->invalidate();
}

void HistoryTree::setHistoryView(const std::string& view)
{
    if (view == mCurrentViewIdentifier)
        return;
    mCurrentViewIdentifier = view;
    buildTree();
}

void HistoryTree::setSortColumnIdentifier(const std::string& column)
{
    if (column == mSortColumn)
        return;
    // The column is stored even when there is no builder yet; the next build reads it. Search
    // results are sorted separately because they are a list of their own.
    mSortColumn = column;
    if (mTreeBuilder)
        mTreeBuilder->resortWithSelector(historySortKeyForColumn(mSortColumn), mSortDescending);
    sortSearchResults();
    sendChangeNotification(nullptr, true);
}

void HistoryTree::setSortDescending(bool descending)
{
    if (descending == mSortDescending)
        return;
    mSortDescending = descending;
    if (mTreeBuilder)
        mTreeBuilder->resortWithSelector(historySortKeyForColumn(mSortColumn), mSortDescending);
    sortSearchResults();
    sendChangeNotification(nullptr, true);
}

// Loads the data source if needed, replaces the builder and announces a full change. Folder
// pointers that callers kept from the old tree are invalid afterwards.
void HistoryTree::buildTree()
{
    if (!mDataSource.isLoaded())
        mDataSource.loadSynchronously();
    mTreeBuilder.reset();
    HistorySortKey key = historySortKeyForColumn(mSortColumn);
    if (mCurrentViewIdentifier == kHistoryViewFlat)
        mTreeBuilder = std::make_unique<HistoryTreeBuilder>(mDataSource, key, mSortDescending);
    else if (mCurrentViewIdentifier == kHistoryViewBySite)
        mTreeBuilder = std::make_unique<HistoryBySiteTreeBuilder>(mDataSource, key, mSortDescending);
    else
        mTreeBuilder = std::make_unique<HistoryByDateTreeBuilder>(mDataSource, key, mSortDescending, mClock());
    mTreeBuilder->buildTree();
    sendChangeNotification(nullptr, true);
}

HistoryCategoryItem* HistoryTree::addItem(const HistoryItemRef& item)
{
    return mTreeBuilder ? mTreeBuilder->addItem(item) : nullptr;
}

HistoryCategoryItem* HistoryTree::removeItem(const HistoryItem& item)
{
    return mTreeBuilder ? mTreeBuilder->removeItem(item) : nullptr;
}

// Rebuilds when the local day differs in either direction, so a clock set back counts too. "Today"
// and "Yesterday" would otherwise keep naming the wrong days.
void HistoryTree::checkForNewDay()
{
    double today = HistoryCalendar::startOfDay(mClock());
    if (today != mLastDayStart) {
        buildTree();
        mLastDayStart = today;
    }
}

void HistoryTree::historyItemChanged(const Notification& n)
{
    // Before the first build there is nothing to patch; the build will read the current pages
    // itself.
    if (!rootItem() || !n.object)
        return;
    auto* item = const_cast<HistoryItem*>(static_cast<const HistoryItem*>(n.object));
    if (item->dataSource() != &mDataSource)
        return; // a page of another list
    // Keeps the page alive through the whole handler, even if the tree held the last other
    // reference when the page is removed.
    HistoryItemRef ref = item->shared_from_this();
    switch (n.userInfo.get(kHistoryDataSourceChangedUserInfoChangeType).asInteger(-1)) {
    case kHistoryItemAdded: {
        HistoryCategoryItem* folder = mTreeBuilder->addItem(ref);
        if (mSearchResultsArray)
            rebuildSearchResults();
        sendChangeNotification(folder, true);
        break;
    }
    case kHistoryItemRemoved: {
        HistoryCategoryItem* folder = mTreeBuilder->removeItem(*item);
        if (mSearchResultsArray)
            rebuildSearchResults();
        sendChangeNotification(folder, true);
        break;
    }
    case kHistoryItemChanged: {
        // A change is handled as a removal and a re-adding, because a new visit can move the page
        // to another day. If it was alone in its site folder, the folder is dropped and made
        // again; both calls then return the root and one notification is enough.
        HistoryCategoryItem* from = mTreeBuilder->removeItem(*item);
        HistoryCategoryItem* to = mTreeBuilder->addItem(ref);
        if (mSearchResultsArray)
            rebuildSearchResults();
        // Posted after both steps and the search update, so listeners that query the tree at once
        // see its final state.
        sendChangeNotification(from, true);
        if (to != from)
            sendChangeNotification(to, true);
        break;
    }
    case kHistoryItemIconLoaded:
        // An icon affects neither grouping nor order, so just the page's own row is reported,
        // without children.
        sendChangeNotification(item, false);
        break;
    default:
        break;
    }
}

void HistoryTree::historyRebuilt(const Notification&)
{
    if (rootItem())
        buildTree();
}

// Starts a search or replaces the running one. Nothing is posted, so the caller has to reload its
// view; the same holds for clearing the search.
void HistoryTree::searchFor(const std::string& text, int fieldTag)
{
    mSearchString = text;
    mSearchFieldTag = fieldTag;
    if (!mSearchResultsArray) {
        mSearchResultsArray.emplace();
        mSearchResultsArray->reserve(100);
    }
    rebuildSearchResults();
}

void HistoryTree::clearSearchResults()
{
    mSearchResultsArray.reset();
    mSearchString.reset();
}

const std::vector<HistoryItemRef>& HistoryTree::searchResults() const
{
    // Gives the returned reference something lasting to refer to when no search is active.
    static const std::vector<HistoryItemRef> none;
    return mSearchResultsArray ? *mSearchResultsArray : none;
}

// Goes through all the pages again instead of patching the list, as a changed page may start or
// stop matching. The search text is folded once, before the loop.
void HistoryTree::rebuildSearchResults()
{
    if (!mSearchResultsArray)
        return;
    mSearchResultsArray->clear();
    const std::string text = historyFoldedSearchText(mSearchString.value_or(""));
    for (auto& page : mDataSource.historyItems())
        if (page->matchesFoldedString(text, mSearchFieldTag))
            mSearchResultsArray->push_back(page);
    sortSearchResults();
}

void HistoryTree::sortSearchResults()
{
    if (mSearchResultsArray)
        sortHistoryItems(*mSearchResultsArray, historySortKeyForColumn(mSortColumn), mSortDescending);
}

// Posts the change with the item to reload. A null item or the root leaves the keys out, meaning a
// full reload; so does an active search, whose flat list does not contain the tree's folders.
void HistoryTree::sendChangeNotification(const HistoryItem* root, bool includingChildren)
{
    Value info = Value(Dictionary{});
    if (!mSearchResultsArray && root && root != rootItem()) {
        // The address travels as a plain integer and keeps nothing alive, so a listener must use
        // it while handling the notification and not store it.
        info.set(kHistoryTreeChangeRootKey, Value(static_cast<long long>(reinterpret_cast<std::intptr_t>(root))));
        info.set(kHistoryTreeChangedChildrenKey, includingChildren);
    }
    NotificationCenter::defaultCenter().post(kHistoryTreeChangedNotification, this, info);
}

// Counterpart of the posting side: null means that no single item was named and the whole view
// should reload.
HistoryItem* HistoryTree::changeRootInNotification(const Notification& n)
{
    const Value& v = n.userInfo.get(kHistoryTreeChangeRootKey);
    if (!v.isInteger())
        return nullptr;
    return reinterpret_cast<HistoryItem*>(static_cast<std::intptr_t>(v.asInteger()));
}

// A null item stands for the invisible root. During a search the results are the root's children
// and have none of their own.
std::size_t HistoryTree::numberOfChildrenOfItem(const HistoryItem* item) const
{
    if (mSearchResultsArray)
        return item ? 0 : mSearchResultsArray->size();
    if (!item)
        item = rootItem();
    return item ? item->numberOfChildren() : 0;
}

HistoryItemRef HistoryTree::childOfItem(std::size_t index, const HistoryItem* item) const
{
    if (mSearchResultsArray) {
        if (item || index >= mSearchResultsArray->size())
            return nullptr;
        return (*mSearchResultsArray)[index];
    }
    if (!item)
        item = rootItem();
    return item ? item->childAtIndex(index) : nullptr;
}

bool HistoryTree::isItemExpandable(const HistoryItem* item) const
{
    return item && item->isCategory();
}

// Supplies the cell values. A folder shows its title and, in the address column, the number of its
// children; a missing date or an unhandled column gives an empty value.
Value HistoryTree::objectValueForColumn(const std::string& column, const HistoryItem* item) const
{
    if (!item)
        return {};
    if (column == "title")
        return item->title();
    if (item->isCategory()) {
        if (column == "url")
            return Value(static_cast<unsigned long long>(item->numberOfChildren()));
        return {};
    }
    if (column == "url")
        return item->url();
    if (column == "last_visit") {
        auto d = item->lastVisit();
        return d ? Value(*d) : Value();
    }
    if (column == "first_visit") {
        auto d = item->firstVisit();
        return d ? Value(*d) : Value();
    }
    return {};
}

// Also serves as the test for what can be dragged: folders give no title and are skipped by the
// drag code.
std::optional<std::string> HistoryTree::dragTitleForItem(const HistoryItem& item)
{
    if (!item.isSiteItem())
        return std::nullopt;
    std::string out = stringByCollapsingControlCharacterRuns(item.title());
    return out;
}

// Addresses and titles are added in pairs, so equal positions in the two lists belong to the same
// page. When only folders or null references were dragged, it returns false before touching the
// pasteboard.
bool HistoryTree::writeDraggedItems(const std::vector<HistoryItemRef>& items, Pasteboard& pasteboard)
{
    std::vector<std::string> urls, titles;
    for (const HistoryItemRef& item : items)
        if (item)
            if (std::optional<std::string> title = dragTitleForItem(*item)) {
                urls.push_back(item->url());
                titles.push_back(*title);
            }
    if (urls.empty())
        return false;
    PasteboardLinks::declareURLPasteboardWithAdditionalTypes(pasteboard, {}, nullptr);
    PasteboardLinks::setURLs(pasteboard, urls, titles);
    return true;
}

// ---- HistoryTreeOwner

HistoryTreeOwner& HistoryTreeOwner::sharedHistoryTreeOwner()
{
    static HistoryTreeOwner owner;
    return owner;
}

HistoryTree& HistoryTreeOwner::sharedHistoryTree()
{
    return sharedHistoryTreeOwner().historyTree();
}

// Made on first use, so the data source is not needed until somebody asks for the history tree.
HistoryTree& HistoryTreeOwner::historyTree()
{
    if (!mHistoryTree)
        mHistoryTree = std::make_unique<HistoryTree>(HistoryDataSource::sharedHistoryDataSource());
    return *mHistoryTree;
}

// Destroys the tree at quit instead of leaving it to static destruction, which stops its timer
// early. References handed out before are dead after this, and a later request would make a new
// tree.
void HistoryTreeOwner::appWillTerminate()
{
    mHistoryTree.reset();
}

} // namespace orvane

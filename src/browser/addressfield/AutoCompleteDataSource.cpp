/*
 * Keeps two indexes, one of bookmarks and one of visited pages, and answers a typed text by
 * merging the matches of both into one ranked list. They are filled in short slices on the main
 * loop, bookmarks first and then history, so a search during the build sees what is indexed so
 * far. Changes arriving meanwhile wait in a paused updater per index and are replayed once the
 * initial items are in. The tries are given plain pointers; the maps of wrapper items, and the
 * queued changes for removed ones, hold the owners.
 */
#include "browser/addressfield/AutoCompleteDataSource.h"

#include "bookmarks/BookmarkFolder.h"
#include "bookmarks/BookmarkManager.h"
#include "location/SiteIconProvider.h"
#include "platform/RunLoop.h"
#include "toolkit/URLExtras.h"

#include <glib.h>

namespace orvane {

namespace {

// Reads through to the history item at each call, so titles and counts are current, and shares its
// ownership, so it still works after the history list has dropped the page.
class HistoryCompletionItem : public CompletionItem {
public:
    explicit HistoryCompletionItem(std::shared_ptr<HistorySiteItem> item) : mItem(std::move(item)) {}
    std::string title() const override { return mItem->title(); }
    std::string url() const override { return mItem->url(); }
    std::optional<Date> lastVisit() const override { return mItem->lastVisit(); }
    std::uint32_t visitCount() const override { return mItem->visitCount(); }

private:
    std::shared_ptr<HistorySiteItem> mItem;
};

// The counterpart for bookmarks, which also supplies the keyword and marks the row as a bookmark.
class BookmarkCompletionItem : public CompletionItem {
public:
    explicit BookmarkCompletionItem(BookmarkPtr bookmark) : mBookmark(std::move(bookmark)) {}
    std::string title() const override { return mBookmark->title(); }
    std::string url() const override { return mBookmark->url(); }
    std::optional<Date> lastVisit() const override { return mBookmark->lastVisit(); }
    std::uint32_t visitCount() const override { return mBookmark->visitCount(); }
    bool isBookmark() const override { return true; }
    std::string shortcut() const override { return mBookmark->shortcut(); }

private:
    BookmarkPtr mBookmark;
};

// Runs `step` over items until the slice's time is used up, reading the clock
// every few items; answers whether the slice ended early.
template <typename Step> void runSlice(std::size_t count, Step step)
{
    // Nothing is returned: callers see from their own queue whether work is left. The clock is
    // first read after kItemsPerClockCheck items, so even a slow slice makes progress. `count` is
    // fixed on entry, and items added during the slice wait for the next one.
    const double start = CompletionSlices::clock()();
    for (std::size_t i = 0; i < count; ++i) {
        if (!step())
            return;
        if ((i + 1) % CompletionSlices::kItemsPerClockCheck == 0 &&
            CompletionSlices::clock()() - start > CompletionSlices::kSliceSeconds)
            return;
    }
}

AutoCompleteDataSource*& sharedSlot()
{
    static AutoCompleteDataSource* shared = nullptr;
    return shared;
}

} // namespace

std::function<double()>& CompletionSlices::clock()
{
    // Microseconds become seconds, 2500000 giving 2.5. The monotonic clock does not jump when the
    // system time is set. Returning a reference lets the clock be replaced.
    static std::function<double()> clock = [] { return double(g_get_monotonic_time()) / 1e6; };
    return clock;
}

// ---- AsynchronousTrieUpdater ----

AsynchronousTrieUpdater::AsynchronousTrieUpdater(Trie& trie, AutoCompleteScorer& scorer) : mTrie(trie), mScorer(scorer) {}

// The delayed call captures `this`, so it must not outlive the updater.
AsynchronousTrieUpdater::~AsynchronousTrieUpdater() { RunLoop::cancelPreviousPerformRequests(this); }

void AsynchronousTrieUpdater::scheduleSlice(bool first)
{
    // The first slice waits, so changes that follow closely are handled together; the later ones
    // run as idle work.
    if (first)
        RunLoop::performAfterDelay(this, CompletionSlices::kSliceDelay, [this] { processNextChangeChunk(); });
    else
        mIdleSlice.schedule([this] { processNextChangeChunk(); });
}

void AsynchronousTrieUpdater::queueChange(Change change)
{
    // Tested before the push: an empty queue means no slice is due yet, while a filled one already
    // has a slice coming. When paused, nothing is scheduled and setProcessingPaused(false) starts
    // the work.
    if (mChangeQueue.empty() && !mProcessingPaused)
        scheduleSlice(true);
    mChangeQueue.push_back(std::move(change));
}

void AsynchronousTrieUpdater::setProcessingPaused(bool paused)
{
    // Schedules only on the step from paused to running, so a repeated call adds no second slice.
    // Pausing cancels nothing; a slice already due returns by itself.
    if (!paused && mProcessingPaused && !mChangeQueue.empty())
        scheduleSlice(false);
    mProcessingPaused = paused;
}

void AsynchronousTrieUpdater::processNextChangeChunk()
{
    if (mProcessingPaused)
        return;
    // The whole slice is scored against one time, which is cleared afterwards so that later
    // scoring does not use an old one.
    mScorer.cacheCurrentTime();
    runSlice(mChangeQueue.size(), [this] {
        // The change is moved out of the queue before it is applied, and this local copy keeps its
        // item alive until the trie is done with it.
        Change change = std::move(mChangeQueue.front());
        mChangeQueue.pop_front();
        updateTrieWithChange(change);
        return true;
    });
    mScorer.clearTimeCache();
    if (!mChangeQueue.empty())
        scheduleSlice(false);
}

void AsynchronousTrieUpdater::updateTrieWithChange(const Change& change)
{
    if (!change.item)
        return;
    switch (change.type) {
    case kAdd:
        mTrie.addItem(change.item.get());
        break;
    case kRemove:
        mTrie.removeItem(change.item.get());
        break;
    case kChanged:
        // Removing first and adding second indexes the item again under its present text; the
        // other way round it would end up missing.
        mTrie.removeItem(change.item.get());
        mTrie.addItem(change.item.get());
        break;
    default:
        break;
    }
}

// ---- AutoCompleteDataSource ----

AutoCompleteDataSource& AutoCompleteDataSource::sharedDataSource()
{
    // Created without building, so the first access is cheap. The build starts with
    // startBuildingAfterDelay, startBuilding or the first search. The null arguments mean the
    // shared bookmarks and history.
    if (!sharedSlot())
        sharedSlot() = new AutoCompleteDataSource(nullptr, nullptr, false);
    return *sharedSlot();
}

AutoCompleteDataSource* AutoCompleteDataSource::sharedDataSourceDontCreate() { return sharedSlot(); }

BookmarkManager& AutoCompleteDataSource::bookmarks() const
{
    // Looked up at each call, so the shared manager is not created before it is needed.
    return mBookmarks ? *mBookmarks : BookmarkManager::sharedBookmarkManager();
}

HistoryDataSource& AutoCompleteDataSource::history() const
{
    return mHistory ? *mHistory : HistoryDataSource::sharedHistoryDataSource();
}

AutoCompleteDataSource::AutoCompleteDataSource(BookmarkManager* bookmarks, HistoryDataSource* history, bool buildNow)
    : mBookmarks(bookmarks), mHistory(history), mHistoryTrie(mKeywordGenerator, mTrieScorer, 5),
      mBookmarkTrie(mKeywordGenerator, mTrieScorer, 5)
{
    mIconLookup = [](const std::string& url) { return SiteIconProvider::sharedFavoriteIconProvider().favoriteIconForPage(url); };
    // Both observers exist before the history index does; their handlers return while there is no
    // history updater.
    mObservers.emplace_back(kHistoryDataSourceItemChangedNotification, nullptr, [this](const Notification& n) { historyChanged(n); });
    mObservers.emplace_back(kHistoryDataSourceRebuiltNotification, nullptr, [this](const Notification& n) { historyRebuilt(n); });
    if (buildNow)
        startBuilding();
}

void AutoCompleteDataSource::startBuildingAfterDelay(double seconds)
{
    // A request already pending keeps its time: a second call with another delay changes nothing.
    if (mBuildStarted || RunLoop::hasPendingPerform(this, "start"))
        return;
    RunLoop::performAfterDelay(this, seconds, [this] { startBuilding(); }, "start");
}

void AutoCompleteDataSource::startBuilding()
{
    if (mBuildStarted)
        return;
    // A search may get here before the delayed start, which is then no longer needed.
    RunLoop::cancelPreviousPerformRequests(this, "start");
    mBuildStarted = true;
    startBuildingBookmarkTrie();
}

AutoCompleteDataSource::~AutoCompleteDataSource()
{
    RunLoop::cancelPreviousPerformRequests(this);
    mBookmarkSlice.cancel();
    mHistorySlice.cancel();
    // Uses the existing history if none was passed in, so that destruction does not create the
    // shared one just to leave it.
    if (HistoryDataSource* list = mHistory ? mHistory : HistoryDataSource::existingSharedHistoryDataSource())
        list->listenerGone(this);
    // Observers go before the updaters, because their handlers queue changes into them.
    mObservers.clear();
    mBookmarkStartObserver = NotificationObserver();
    mHistoryTrieUpdater.reset();
    mBookmarkTrieUpdater.reset();
    // An instance made separately leaves the shared one in place.
    if (sharedSlot() == this)
        sharedSlot() = nullptr;
}

void AutoCompleteDataSource::delegateGone(AutoCompleteDataSourceDelegate* delegate)
{
    // A delegate that has already been replaced must not cut off its successor.
    if (mDelegate == delegate)
        mDelegate = nullptr;
}

AutoCompleteDataSource::ItemRef AutoCompleteDataSource::itemForHistory(const std::shared_ptr<HistorySiteItem>& item)
{
    // One wrapper per page, found by address, so a removal hands the trie the same pointer that
    // was added. The wrapper owns the page, so its address cannot be reused while the entry
    // exists.
    auto& slot = mHistoryItems[item.get()];
    if (!slot)
        slot = std::make_shared<HistoryCompletionItem>(item);
    return slot;
}

AutoCompleteDataSource::ItemRef AutoCompleteDataSource::itemForBookmark(const BookmarkPtr& bookmark)
{
    auto& slot = mBookmarkItems[bookmark.get()];
    if (!slot)
        slot = std::make_shared<BookmarkCompletionItem>(bookmark);
    return slot;
}

// ---- Building ----

void AutoCompleteDataSource::startBuildingBookmarkTrie()
{
    // Returns with neither a list nor an updater set, which is how initialBookmarkLoadComplete
    // recognises that the build is still to be done.
    if (!bookmarks().bookmarksLoaded()) {
        mBookmarkStartObserver = NotificationObserver(kBookmarkManagerStartedNotification, nullptr,
                                                      [this](const Notification&) { initialBookmarkLoadComplete(); });
        return;
    }
    // Separators and addresses containing "%s", such as one ending in "q=%s", are left out of the
    // initial list.
    std::deque<ItemRef> items;
    if (BookmarkFolderPtr root = bookmarks().bookmarkRoot())
        for (const BookmarkPtr& b : root->allChildBookmarks())
            if (b && !b->isSeparator() && b->url().find("%s") == std::string::npos)
                items.push_back(itemForBookmark(b));
    mBookmarksToLoad = std::move(items);
    // Inserting without sorting avoids ordering the lists for each item; processNextChunkOfItems
    // turns sorting back on when the last one is in.
    mBookmarkTrie.setDeferSorting(true);
    mBookmarkSlice.schedule([this] { processNextBookmarkChunk(); });
    mBookmarkTrieUpdater = std::make_unique<AsynchronousTrieUpdater>(mBookmarkTrie, mTrieScorer);
    // Paused before the observers are added. Copying the list and observing happen in the same
    // call, so a change is either in the copy already or goes into the queue.
    mBookmarkTrieUpdater->setProcessingPaused(true);
    mObservers.emplace_back(kBookmarkItemChangedNotification, nullptr, [this](const Notification& n) { bookmarkChanged(n); });
    mObservers.emplace_back(kBookmarkItemsAddedNotification, nullptr,
                            [this](const Notification& n) { bookmarksAddedOrRemoved(n, true); });
    mObservers.emplace_back(kBookmarkItemsRemovedNotification, nullptr,
                            [this](const Notification& n) { bookmarksAddedOrRemoved(n, false); });
}

void AutoCompleteDataSource::initialBookmarkLoadComplete()
{
    // Leaving the observer from inside its own delivery: after this turn.
    RunLoop::performAfterDelay(this, 0, [this] { mBookmarkStartObserver = NotificationObserver(); }, "started");
    // Either one being set means that the build has begun, and it must not begin twice.
    if (!mBookmarksToLoad && !mBookmarkTrieUpdater)
        startBuildingBookmarkTrie();
}

template <typename Entry, typename IndexItem>
bool AutoCompleteDataSource::processNextChunkOfItems(std::deque<Entry>& items, Trie& trie, IndexItem indexItem)
{
    mTrieScorer.cacheCurrentTime();
    // Taken before the inserting, so that the sorting below shares the slice's time instead of
    // getting its own.
    const double start = CompletionSlices::clock()();
    runSlice(items.size(), [&] {
        // A null answer skips the entry, which is still popped.
        if (ItemRef item = indexItem(items.front()))
            trie.addItem(item.get());
        items.pop_front();
        return true;
    });
    mTrieScorer.clearTimeCache();
    if (!items.empty())
        return true;
    // All inserted: the lists are sorted once, in the rest of this slice and the next
    // ones; the clock is read after every list, as one may hold most of the items.
    trie.setDeferSorting(false);
    // True asks the caller for another slice. In that slice the queue is empty, so the inserting
    // is passed over and the sorting goes on where it stopped.
    return !trie.sortPendingNodes([&] { return CompletionSlices::clock()() - start > CompletionSlices::kSliceSeconds; });
}

void AutoCompleteDataSource::processNextBookmarkChunk()
{
    if (!mBookmarksToLoad)
        return;
    if (processNextChunkOfItems(*mBookmarksToLoad, mBookmarkTrie, [](const ItemRef& item) { return item; }))
        mBookmarkSlice.schedule([this] { processNextBookmarkChunk(); });
    else
        doneBuildingBookmarkTrie();
}

void AutoCompleteDataSource::doneBuildingBookmarkTrie()
{
    // The empty optional marks the build as finished, which historyLoadingComplete relies on.
    // History starts only now, so the two initial builds do not run side by side.
    mBookmarksToLoad.reset();
    mBookmarkTrieUpdater->setProcessingPaused(false);
    if (history().isLoaded())
        startBuildingHistoryTrie();
    else
        history().loadAsynchronouslyWithListener(this);
}

void AutoCompleteDataSource::historyLoadingComplete()
{
    if (!mBookmarksToLoad && mBookmarkTrieUpdater)
        startBuildingHistoryTrie();
}

void AutoCompleteDataSource::startBuildingHistoryTrie()
{
    const auto& pages = history().historyItems();
    // A copy, because the history can change between slices. While the optional is set, even with
    // an empty list, the history build counts as running.
    mHistoryItemsToLoad.emplace(pages.begin(), pages.end());
    mHistoryTrie.setDeferSorting(true);
    mHistorySlice.schedule([this] { processNextHistoryChunk(); });
    mHistoryTrieUpdater = std::make_unique<AsynchronousTrieUpdater>(mHistoryTrie, mTrieScorer);
    mHistoryTrieUpdater->setProcessingPaused(true);
}

void AutoCompleteDataSource::processNextHistoryChunk()
{
    if (!mHistoryItemsToLoad)
        return;
    // A page the list no longer holds was removed after the build started: its
    // removal is in the paused queue already, and it is not indexed.
    auto indexItem = [this](const std::shared_ptr<HistorySiteItem>& page) -> ItemRef {
        // Compares the object too: a different page under the same identifier means that this one
        // is gone.
        if (!page || history().itemWithIdentifier(page->identifier()) != page)
            return nullptr;
        return itemForHistory(page);
    };
    if (processNextChunkOfItems(*mHistoryItemsToLoad, mHistoryTrie, indexItem))
        mHistorySlice.schedule([this] { processNextHistoryChunk(); });
    else
        doneBuildingHistoryTrie();
}

void AutoCompleteDataSource::doneBuildingHistoryTrie()
{
    mHistoryItemsToLoad.reset();
    mHistoryTrieUpdater->setProcessingPaused(false);
}

// ---- Changes ----

void AutoCompleteDataSource::historyChanged(const Notification& n)
{
    // Before the history build starts there is nothing to update; the copy it makes will include
    // the change.
    if (!mHistoryTrieUpdater || !n.object)
        return;
    // A missing type reads as -1 and is rejected with the other values outside 0 to 2.
    int type = int(n.userInfo.get(kHistoryDataSourceChangedUserInfoChangeType).asInteger(-1));
    if (type < 0 || type > 2)
        return;
    auto* item = const_cast<HistoryItem*>(static_cast<const HistoryItem*>(n.object));
    if (!item->isSiteItem())
        return;
    // The notification carries a plain pointer, but the queued change outlives it and needs an
    // owner. Without one the item is ignored.
    auto owner = item->weak_from_this().lock();
    if (!owner)
        return;
    auto site = std::static_pointer_cast<HistorySiteItem>(owner);
    // Fetched before the map entry is erased, so it is the wrapper the trie knows. A page added
    // and then removed during the build queues both changes with the same wrapper, and the replay
    // cancels out.
    ItemRef ref = itemForHistory(site);
    if (type == AsynchronousTrieUpdater::kRemove) {
        mHistoryItems.erase(site.get());
        // While the index is built its queue waits; a removed page is never offered meanwhile.
        if (mHistoryItemsToLoad)
            mHistoryTrie.removeItem(ref.get());
    }
    mHistoryTrieUpdater->queueChange({ref, type});
}

void AutoCompleteDataSource::historyRebuilt(const Notification&)
{
    if (!mHistoryTrieUpdater && !mHistoryItemsToLoad)
        return; // its build has not started; it copies the list when it does
    // The old slice and queue refer to the replaced list, so they go first. The trie is emptied
    // before the map, which owns the wrappers it was given.
    mHistorySlice.cancel();
    mHistoryTrieUpdater.reset();
    mHistoryItemsToLoad.reset();
    mHistoryTrie.removeAllItems();
    mHistoryItems.clear();
    startBuildingHistoryTrie();
}

void AutoCompleteDataSource::bookmarkChanged(const Notification& n)
{
    if (!mBookmarkTrieUpdater || !n.object)
        return;
    BookmarkItem* item = BookmarkItem::fromNotificationObject(n.object);
    auto* bookmark = dynamic_cast<Bookmark*>(item);
    if (!bookmark || bookmark->isSeparator())
        return;
    // Changes to other fields, such as the description or the last visit alone, do not cause a new
    // indexing.
    constexpr std::uint32_t kIndexedFields = kBookmarkItemTitleChangedMask | kBookmarkItemKeywordChangedMask |
                                             kBookmarkItemURLChangedMask | kBookmarkItemVisitCountChangedMask;
    if (!BookmarkItem::bookmarkChangedNotificationUserInfo(n.userInfo, kIndexedFields))
        return;
    auto owner = bookmark->weak_from_this().lock();
    if (!owner)
        return;
    auto ref = std::static_pointer_cast<Bookmark>(owner);
    mBookmarkTrieUpdater->queueChange({itemForBookmark(ref), AsynchronousTrieUpdater::kChanged});
}

void AutoCompleteDataSource::bookmarksAddedOrRemoved(const Notification& n, bool added)
{
    if (!mBookmarkTrieUpdater || !n.object)
        return;
    const auto* items = static_cast<const BookmarkItemList*>(n.object);
    for (const BookmarkItemPtr& item : *items)
        queueBookmarkChangesOfType(added ? AsynchronousTrieUpdater::kAdd : AsynchronousTrieUpdater::kRemove, item);
}

void AutoCompleteDataSource::queueBookmarkChangesOfType(int type, const BookmarkItemPtr& root)
{
    if (!root)
        return;
    if (root->isFolder()) {
        // A folder is not indexed itself; its bookmarks are queued one by one.
        for (const BookmarkPtr& b : static_cast<BookmarkFolder&>(*root).allChildBookmarks())
            queueBookmarkChangesOfType(type, b);
        return;
    }
    if (root->isSeparator())
        return;
    auto bookmark = std::dynamic_pointer_cast<Bookmark>(root);
    if (!bookmark)
        return;
    // The queued change keeps the wrapper alive until the trie has dropped it. Erasing the map
    // entry first would make a new wrapper, with an address the trie does not know. If the
    // bookmark is added again later, it gets a fresh one.
    ItemRef ref = itemForBookmark(bookmark);
    if (type == AsynchronousTrieUpdater::kRemove)
        mBookmarkItems.erase(bookmark.get());
    mBookmarkTrieUpdater->queueChange({ref, type});
}

// ---- Searching ----

void AutoCompleteDataSource::performSearchWithString(const std::string& text, AutoCompleteDataSourceDelegate* delegate)
{
    mDelegate = delegate;
    // The first search starts the build if nothing has yet, but is itself answered from what is
    // indexed at this moment, possibly nothing.
    startBuilding();
    std::vector<std::string> terms = mKeywordGenerator.searchTermsForString(text);
    TrieSearchEnumerator bookmarks(mBookmarkTrie, terms);
    TrieSearchEnumerator history(mHistoryTrie, terms);
    // Replaced before the delegate is told, since it may read the rows from within that call.
    mResults = mergedResultsFromBookmarks(bookmarks, history);
    if (mDelegate)
        mDelegate->searchResultsAvailable();
}

const AutoCompleteResult* AutoCompleteDataSource::resultForRow(long row) const
{
    if (row < 0 || std::size_t(row) >= mResults.size())
        return nullptr;
    // Points into mResults, so it is valid only until the next search.
    return &mResults[std::size_t(row)];
}

std::vector<AutoCompleteResult> AutoCompleteDataSource::mergedResultsFromBookmarks(TrieSearchEnumerator& bookmarks,
                                                                                  TrieSearchEnumerator& history)
{
    std::vector<AutoCompleteResult> rows;
    mTrieScorer.cacheCurrentTime();
    // Merges like two sorted lists, holding the best remaining item of each side; this relies on
    // both enumerators giving the highest score first.
    const CompletionItem* bookmark = bookmarks.nextResult();
    const CompletionItem* page = history.nextResult();
    double bookmarkScore = bookmark ? mTrieScorer.scoreForItem(*bookmark) : 0;
    double pageScore = page ? mTrieScorer.scoreForItem(*page) : 0;
    std::size_t bookmarkRows = 0, historyRows = 0;
    while (rows.size() < kMaxRows && (bookmark || page)) {
        // A tie goes to the bookmark: 5 against 5 takes it. A side at kMaxRowsPerSide yields while
        // the other has items and room, but may go beyond it when the other side has run out or is
        // full too. When this is false `page` is not null, so it can be read below.
        const bool takeBookmark = bookmark &&
            (!page || historyRows >= kMaxRowsPerSide ||
             (bookmarkRows < kMaxRowsPerSide && bookmarkScore >= pageScore));
        AutoCompleteResult row = autoCompleteResultForItem(takeBookmark ? *bookmark : *page);
        // The side moves on before the duplicate check, so the `continue` below cannot meet the
        // same item again.
        if (takeBookmark) {
            bookmark = bookmarks.nextResult();
            bookmarkScore = bookmark ? mTrieScorer.scoreForItem(*bookmark) : 0;
        } else {
            page = history.nextResult();
            pageScore = page ? mTrieScorer.scoreForItem(*page) : 0;
        }
        if (std::find(rows.begin(), rows.end(), row) != rows.end())
            continue; // the same address from the other side: dropped, not counted
        rows.push_back(std::move(row));
        ++(takeBookmark ? bookmarkRows : historyRows);
    }
    mTrieScorer.clearTimeCache();
    return rows;
}

AutoCompleteResult AutoCompleteDataSource::autoCompleteResultForItem(const CompletionItem& item) const
{
    AutoCompleteResult row;
    const std::string url = item.url();
    std::string title = item.title();
    // An untitled page is shown by its host, or by the whole address when there is no host.
    if (title.empty()) {
        auto host = URLUtils::hostOfURLString(url);
        title = host && !host->empty() ? *host : url;
    }
    row.setTitle(title);
    row.setUrl(url);
    std::optional<std::string> icon = mIconLookup ? mIconLookup(url) : std::nullopt;
    if (icon && !icon->empty())
        row.setIcon(*icon);
    else
        row.setIcon(url.rfind("file://", 0) == 0 ? mGenericFileIcon : mGenericSiteIcon);
    return row;
}

} // namespace orvane

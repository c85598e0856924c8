#pragma once
// The one completion source of every window's address field: an index over the
// bookmarks and one over the visited pages, filled in short slices once the first
// page has painted (bookmarks first) so that the interface never stalls, kept current from the
// bookmark and history notifications through two change queues, and answering
// typed text with at most 10 rows merged from both.

#include "location/AutoCompleteKeywordGenerator.h"
#include "location/HistoryDataSource.h"
#include "location/Trie.h"
#include "bookmarks/Bookmark.h"
#include "platform/IdleSlice.h"
#include "platform/NotificationCenter.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvane {

class BookmarkManager;

// One row of the popup.
class AutoCompleteResult {
public:
    const std::string& icon() const { return mSiteIcon; }
    void setIcon(const std::string& icon) { mSiteIcon = icon; }
    const std::string& url() const { return mSiteURL; }
    void setUrl(const std::string& url) { mSiteURL = url; }
    const std::string& title() const { return mSiteTitle; }
    void setTitle(const std::string& title) { mSiteTitle = title; }
    // Rows are equal when their addresses are.
    bool operator==(const AutoCompleteResult& other) const { return mSiteURL == other.mSiteURL; }

private:
    std::string mSiteIcon; // an icon reference
    std::string mSiteURL;
    std::string mSiteTitle;
};

class AutoCompleteDataSourceDelegate {
public:
    virtual ~AutoCompleteDataSourceDelegate() = default;
    virtual void searchResultsAvailable() = 0;
};

// Work on the main thread in slices of about `kSliceSeconds`, the clock read
// every `kItemsPerClockCheck` items. Building an index runs its slices whenever
// the main loop is idle (input and drawing go first); a change queue waits
// `kSliceDelay` before its first slice, so changes arriving together are taken
// together, and runs the rest of a long queue when idle.
struct CompletionSlices {
    static constexpr double kSliceSeconds = 0.008;
    static constexpr double kSliceDelay = 0.1;
    static constexpr int kItemsPerClockCheck = 10;
    // A monotonic clock in seconds (replaceable for tests).
    static std::function<double()>& clock();
};

// The change queue of one index.
class AsynchronousTrieUpdater {
public:
    enum ChangeType { kAdd = 0, kRemove = 1, kChanged = 2 };
    struct Change {
        std::shared_ptr<const CompletionItem> item;
        int type = kAdd;
    };

    AsynchronousTrieUpdater(Trie& trie, AutoCompleteScorer& scorer);
    ~AsynchronousTrieUpdater(); // cancels its pending slices
    AsynchronousTrieUpdater(const AsynchronousTrieUpdater&) = delete;
    AsynchronousTrieUpdater& operator=(const AsynchronousTrieUpdater&) = delete;

    void queueChange(Change change);
    void setProcessingPaused(bool paused);
    bool processingPaused() const { return mProcessingPaused; }
    std::size_t pendingChanges() const { return mChangeQueue.size(); }
    void processNextChangeChunk();
    void updateTrieWithChange(const Change& change);

private:
    void scheduleSlice(bool first);

    std::deque<Change> mChangeQueue;
    IdleSlice mIdleSlice;
    Trie& mTrie;
    AutoCompleteScorer& mScorer;
    bool mProcessingPaused = false;
};

class AutoCompleteDataSource : public HistoryLoadListener {
public:
    // The instance of the application, over the shared bookmarks and history;
    // the first call creates it and starts building.
    static AutoCompleteDataSource& sharedDataSource();
    static AutoCompleteDataSource* sharedDataSourceDontCreate();
    // Starts building the indexes, once. The application's instance waits for
    // the first painted page (or the first typed text), so the build does not
    // compete with the start.
    void startBuilding();
    // Starts building after `seconds`, unless something starts it before.
    void startBuildingAfterDelay(double seconds);
    bool buildStarted() const { return mBuildStarted; }
    // After the first page is on the screen the build waits this long, so that
    // it does not compete with the page's first paint (which may come a good
    // while after the frame that follows its load on a busy machine).
    static constexpr double kBuildDelayAfterFirstPage = 2.0;

    // Over the given bookmarks and history; null: the shared ones, looked up at
    // each use (tests replace them).
    // `buildNow` false: the indexes are built from the first startBuilding() or search.
    AutoCompleteDataSource(BookmarkManager* bookmarks, HistoryDataSource* history, bool buildNow = true);
    ~AutoCompleteDataSource() override;
    AutoCompleteDataSource(const AutoCompleteDataSource&) = delete;
    AutoCompleteDataSource& operator=(const AutoCompleteDataSource&) = delete;

    // Searches both indexes; the rows are ready, and the delegate told, on return.
    void performSearchWithString(const std::string& text, AutoCompleteDataSourceDelegate* delegate);
    void cancelSearch() { mResults.clear(); }
    void resetSearch() { mResults.clear(); }
    // Forgets the delegate when it goes.
    void delegateGone(AutoCompleteDataSourceDelegate* delegate);
    std::size_t rowCount() const { return mResults.size(); }
    // The row, or null for an index out of range.
    const AutoCompleteResult* resultForRow(long row) const;
    const std::vector<AutoCompleteResult>& results() const { return mResults; }

    void historyLoadingComplete() override;

    // Merges the two enumerations into at most 10 rows: each side wins at most 7
    // on its score, ties go to the bookmark, one row per address.
    std::vector<AutoCompleteResult> mergedResultsFromBookmarks(TrieSearchEnumerator& bookmarks, TrieSearchEnumerator& history);
    AutoCompleteResult autoCompleteResultForItem(const CompletionItem& item) const;

    // The site icon of a page, or nothing (replaceable; the site icon provider by default).
    void setIconLookup(std::function<std::optional<std::string>(const std::string&)> lookup) { mIconLookup = std::move(lookup); }

    // State, for the owner's checks and tests.
    bool isBuildingBookmarks() const { return mBookmarksToLoad.has_value(); }
    bool isBuildingHistory() const { return mHistoryItemsToLoad.has_value(); }
    bool isReady() const { return mHistoryTrieUpdater && !isBuildingHistory() && !isBuildingBookmarks(); }
    Trie& historyTrie() { return mHistoryTrie; }
    Trie& bookmarkTrie() { return mBookmarkTrie; }
    AutoCompleteKeywordGenerator& keywordGenerator() { return mKeywordGenerator; }
    AutoCompleteScorer& scorer() { return mTrieScorer; }
    AsynchronousTrieUpdater* historyTrieUpdater() const { return mHistoryTrieUpdater.get(); }
    AsynchronousTrieUpdater* bookmarkTrieUpdater() const { return mBookmarkTrieUpdater.get(); }

    static constexpr std::size_t kMaxRows = 10;
    static constexpr std::size_t kMaxRowsPerSide = 7;

private:
    using ItemRef = std::shared_ptr<const CompletionItem>;

    void startBuildingBookmarkTrie();
    void initialBookmarkLoadComplete();
    void processNextBookmarkChunk();
    void doneBuildingBookmarkTrie();
    void startBuildingHistoryTrie();
    void processNextHistoryChunk();
    void doneBuildingHistoryTrie();
    // Inserts from the front of the list for one slice (`indexItem` answers the
    // index item of an entry, or null to skip it); answers whether work remains.
    template <typename Entry, typename IndexItem>
    bool processNextChunkOfItems(std::deque<Entry>& items, Trie& trie, IndexItem indexItem);
    void finishSorting(Trie& trie);

    void historyChanged(const Notification& n);
    void historyRebuilt(const Notification& n);
    void bookmarkChanged(const Notification& n);
    void bookmarksAddedOrRemoved(const Notification& n, bool added);
    void queueBookmarkChangesOfType(int type, const BookmarkItemPtr& root);

    ItemRef itemForHistory(const std::shared_ptr<HistorySiteItem>& item);
    ItemRef itemForBookmark(const BookmarkPtr& bookmark);

    BookmarkManager& bookmarks() const;
    HistoryDataSource& history() const;

    BookmarkManager* mBookmarks;
    bool mBuildStarted = false;
    HistoryDataSource* mHistory;
    AutoCompleteDataSourceDelegate* mDelegate = nullptr;
    AutoCompleteScorer mTrieScorer;
    AutoCompleteKeywordGenerator mKeywordGenerator;
    Trie mHistoryTrie;
    Trie mBookmarkTrie;
    std::vector<AutoCompleteResult> mResults;
    // The pages of the list when the history build started; their index items
    // are made as the slices reach them.
    std::optional<std::deque<std::shared_ptr<HistorySiteItem>>> mHistoryItemsToLoad;
    std::optional<std::deque<ItemRef>> mBookmarksToLoad;
    IdleSlice mBookmarkSlice;
    IdleSlice mHistorySlice;
    std::unique_ptr<AsynchronousTrieUpdater> mHistoryTrieUpdater;
    std::unique_ptr<AsynchronousTrieUpdater> mBookmarkTrieUpdater;
    std::string mGenericSiteIcon = "globe_ico";
    std::string mGenericFileIcon = "smallDocument";
    std::function<std::optional<std::string>(const std::string&)> mIconLookup;
    // The index items standing for history pages and bookmarks, by their source.
    std::unordered_map<const void*, ItemRef> mHistoryItems;
    std::unordered_map<const void*, ItemRef> mBookmarkItems;
    std::vector<NotificationObserver> mObservers;
    NotificationObserver mBookmarkStartObserver;
};

} // namespace orvane

#pragma once
// The one in-memory list of visited pages: one HistorySiteItem per history row.
// It follows the store's change notifications and republishes every change per
// item, so trees, menus and the completion source share the item objects.

#include "location/HistoryItem.h"
#include "platform/NotificationCenter.h"

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvane {

class HistoryStore;
struct HistoryRow;

// Object: the page item (as `const HistoryItem*`); user info "change_type".
constexpr const char* kHistoryDataSourceItemChangedNotification = "history_item_changed";
constexpr const char* kHistoryDataSourceChangedUserInfoChangeType = "change_type";
// Object: the list; no user info.
constexpr const char* kHistoryDataSourceRebuiltNotification = "history_rebuilt";
constexpr const char* kHistoryDataSourceClearedNotification = "history_cleared";

enum HistoryItemChangeType { kHistoryItemAdded = 0, kHistoryItemRemoved = 1, kHistoryItemChanged = 2, kHistoryItemIconLoaded = 3 };

// The site icon provider, registered by its owner at start-up.
class HistorySiteIconSource {
public:
    virtual ~HistorySiteIconSource() = default;
    // The icon cached for the page, or null.
    virtual HistorySiteIcon cachedIconForPage(const std::string& url) = 0;
    // Starts a load from cached data only (no network); the provider hands the
    // icon back through HistoryDataSource::siteIconLoaded with `client`.
    virtual void fetchCachedIconForPage(const std::string& url, HistorySiteItem* client) = 0;
};

class HistoryLoadListener {
public:
    virtual ~HistoryLoadListener() = default;
    virtual void historyLoadingComplete() = 0;
};

class HistoryDataSource {
public:
    using ItemRef = std::shared_ptr<HistorySiteItem>;

    // The application's list over the shared store, made unloaded on first use.
    static HistoryDataSource& sharedHistoryDataSource();
    // The shared list when one has been made, else null.
    static HistoryDataSource* existingSharedHistoryDataSource();
    // At application termination: drops the shared list (a later request makes a new one).
    static void releaseSharedHistoryDataSource();

    explicit HistoryDataSource(HistoryStore& store);
    ~HistoryDataSource();
    HistoryDataSource(const HistoryDataSource&) = delete;
    HistoryDataSource& operator=(const HistoryDataSource&) = delete;

    // Reads the whole list now; a load under way is waited for and finished instead.
    void loadSynchronously();
    // Reads the rows on a thread of its own and takes them over on the main loop;
    // the listener (if any) is told on a later turn of the main loop, never from
    // inside this call. Changes the store announces meanwhile are kept.
    void loadAsynchronouslyWithListener(HistoryLoadListener* listener);
    // Forgets a listener that goes before its load is complete.
    void listenerGone(HistoryLoadListener* listener);
    bool isLoaded() const { return mHistoryLoaded; }
    bool isLoading() const { return mPendingLoad != nullptr; }
    bool showSiteIcons() const { return mShowSiteIcons; }
    const std::vector<ItemRef>& historyItems() const { return mHistoryItems; }
    ItemRef itemWithIdentifier(const std::string& identifier) const;

    // Ask the store; the list changes when the store announces the change.
    void removeItem(const HistorySiteItem& item);
    void removeAllItems();

    // The icon provider's answer for a page item of this list; null images are ignored.
    void siteIconLoaded(const HistorySiteItem* item, HistorySiteIcon image);

    static void setSiteIconSource(HistorySiteIconSource* source);
    static HistorySiteIconSource* siteIconSource();

    HistoryStore& store() const { return mStore; }

private:
    struct PendingLoad;
    ItemRef newItemForEntry(const Value& entry);
    void startPendingLoad();
    void cancelPendingLoad();
    // Takes over the rows read by the pending load (waiting for its thread).
    void finishPendingLoad();
    void tellLoadListenersLater();
    void replaceItems(std::vector<ItemRef> items);
    void replaceItems(std::vector<ItemRef> items, std::unordered_map<std::string, ItemRef> index);
    // On the loading thread: the page items of `rows` and their index by address;
    // false when cancelled.
    static bool makeItems(HistoryDataSource* list, std::vector<HistoryRow>& rows, std::vector<ItemRef>& items,
                          std::unordered_map<std::string, ItemRef>& index, const std::atomic<bool>& cancelled);
    void historyStoreChanged(const Notification& n);
    void itemAdded(const Value& entry);
    void itemRemoved(const Value& entry);
    void itemChanged(const ItemRef& item, const Value& entry);
    void removeAllObjects();
    void sendChangeNotification(int type, const HistoryItem* item);
    void sendHistoryRebuildNotification();

    bool mShowSiteIcons;
    std::vector<ItemRef> mHistoryItems;
    std::unordered_map<std::string, ItemRef> mHistoryItemsDictionary;
    bool mHistoryLoaded = false;
    std::shared_ptr<PendingLoad> mPendingLoad;
    // The store's announcements (type, entry) since the pending load started,
    // replayed over its rows.
    std::vector<std::pair<int, Value>> mChangesDuringLoad;
    std::vector<HistoryLoadListener*> mLoadListeners;
    HistoryStore& mStore;
    NotificationObserver mStoreObserver;
};

} // namespace orvane

#include "location/HistoryDataSource.h"

#include "location/HistoryStore.h"
#include "location/LocationSettings.h"
#include "platform/RunLoop.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace orvane {

namespace {

HistorySiteIconSource*& iconSource()
{
    static HistorySiteIconSource* source = nullptr;
    return source;
}

std::unique_ptr<HistoryDataSource>& sharedList()
{
    static std::unique_ptr<HistoryDataSource> list;
    return list;
}

std::optional<Date> dateOf(const Value& v)
{
    if (v.isDate())
        return v.asDate();
    return std::nullopt;
}

constexpr const char* kTellListenersKey = "HistoryLoadListeners";

} // namespace

// A load under way. The thread reads the rows and makes the page items and their
// index from them (the items are not shared with anyone until the main thread
// takes them over). It owns `items`, `index` and `readOK` until it has posted
// its end to the main loop; the main thread reads them only after joining it.
struct HistoryDataSource::PendingLoad {
    std::thread thread;
    std::atomic<bool> cancelled{false};
    std::vector<ItemRef> items;
    std::unordered_map<std::string, ItemRef> index;
    bool readOK = false;
    HistoryDataSource* owner = nullptr; // main thread only; null once the load is dropped
};

HistoryDataSource& HistoryDataSource::sharedHistoryDataSource()
{
    auto& list = sharedList();
    if (!list)
        list = std::make_unique<HistoryDataSource>(HistoryStore::sharedHistoryStore());
    return *list;
}

HistoryDataSource* HistoryDataSource::existingSharedHistoryDataSource()
{
    return sharedList().get();
}

void HistoryDataSource::releaseSharedHistoryDataSource()
{
    // Trees, completion sources and items made over the old list may still point
    // at it while the windows close: it stays alive, only no longer shared.
    static auto* released = new std::vector<std::unique_ptr<HistoryDataSource>>;
    if (sharedList())
        released->push_back(std::move(sharedList()));
}

void HistoryDataSource::setSiteIconSource(HistorySiteIconSource* source)
{
    iconSource() = source;
}

HistorySiteIconSource* HistoryDataSource::siteIconSource()
{
    return iconSource();
}

HistoryDataSource::HistoryDataSource(HistoryStore& store)
    : mShowSiteIcons(LocationSettings::boolPref(LocationSettings::kEnableFaviconsPref, false))
    , mStore(store)
    , mStoreObserver(kHistoryStoreChangedNotification, &store, [this](const Notification& n) { historyStoreChanged(n); })
{
}

HistoryDataSource::~HistoryDataSource()
{
    cancelPendingLoad();
    RunLoop::cancelPreviousPerformRequests(this);
    for (auto& item : mHistoryItems)
        item->setParentItem(nullptr);
}

HistoryDataSource::ItemRef HistoryDataSource::newItemForEntry(const Value& entry)
{
    return std::make_shared<HistorySiteItem>(this, entry.get(kHistoryEntryURLKey).asString(),
                                             entry.get(kHistoryEntryTitleKey).asString(),
                                             dateOf(entry.get(kHistoryEntryFirstVisitKey)),
                                             dateOf(entry.get(kHistoryEntryLastVisitKey)),
                                             std::uint32_t(entry.get(kHistoryEntryVisitCountKey).asInteger()));
}

bool HistoryDataSource::makeItems(HistoryDataSource* list, std::vector<HistoryRow>& rows, std::vector<ItemRef>& items,
                                  std::unordered_map<std::string, ItemRef>& index, const std::atomic<bool>& cancelled)
{
    items.reserve(rows.size());
    index.reserve(rows.size());
    for (HistoryRow& row : rows) {
        if (cancelled.load(std::memory_order_relaxed))
            return false;
        std::string url = row.url;
        auto item = std::make_shared<HistorySiteItem>(list, std::move(url), std::move(row.title), Date{row.firstVisit},
                                                      Date{row.lastVisit}, row.visitCount);
        auto [slot, added] = index.emplace(std::move(row.url), item);
        if (!added)
            slot->second = item; // the last row of an address counts, as in the list's own reads
        items.push_back(std::move(item));
    }
    rows.clear();
    return true;
}

void HistoryDataSource::replaceItems(std::vector<ItemRef> items)
{
    std::unordered_map<std::string, ItemRef> index;
    index.reserve(items.size());
    for (const ItemRef& item : items)
        index[item->identifier()] = item;
    replaceItems(std::move(items), std::move(index));
}

void HistoryDataSource::replaceItems(std::vector<ItemRef> items, std::unordered_map<std::string, ItemRef> index)
{
    bool wasLoaded = mHistoryLoaded;
    mHistoryItems = std::move(items);
    mHistoryItemsDictionary = std::move(index);
    mHistoryLoaded = true;
    if (wasLoaded)
        sendHistoryRebuildNotification();
}

void HistoryDataSource::loadSynchronously()
{
    if (mPendingLoad) {
        finishPendingLoad();
        return;
    }
    auto entries = mStore.allEntries();
    std::vector<ItemRef> items;
    items.reserve(entries.size());
    for (const Value& entry : entries)
        items.push_back(newItemForEntry(entry));
    replaceItems(std::move(items));
}

void HistoryDataSource::loadAsynchronouslyWithListener(HistoryLoadListener* listener)
{
    if (listener && std::find(mLoadListeners.begin(), mLoadListeners.end(), listener) == mLoadListeners.end())
        mLoadListeners.push_back(listener);
    if (mPendingLoad)
        return; // told when the load under way is complete
    if (!mStore.isDatabaseReady()) {
        // Nothing to read (the store retries opening and announces the reload).
        loadSynchronously();
        tellLoadListenersLater();
        return;
    }
    startPendingLoad();
}

void HistoryDataSource::listenerGone(HistoryLoadListener* listener)
{
    mLoadListeners.erase(std::remove(mLoadListeners.begin(), mLoadListeners.end(), listener), mLoadListeners.end());
}

void HistoryDataSource::startPendingLoad()
{
    // Visits still in the store's open batch are committed first, so the thread's
    // snapshot holds everything announced before now; later announcements are
    // kept in mChangesDuringLoad.
    mStore.flushPendingWrites();
    mChangesDuringLoad.clear();
    auto load = std::make_shared<PendingLoad>();
    load->owner = this;
    mPendingLoad = load;
    load->thread = std::thread([load, path = mStore.path(), list = this]() mutable {
        PendingLoad* self = load.get();
        std::vector<HistoryRow> rows;
        self->readOK = HistoryStore::readAllRows(path, rows, &self->cancelled);
        if (self->readOK)
            self->readOK = makeItems(list, rows, self->items, self->index, self->cancelled);
        // The main loop's callback keeps the load alive until it has run.
        g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE,
            +[](gpointer data) -> gboolean {
                auto& held = *static_cast<std::shared_ptr<PendingLoad>*>(data);
                if (held->owner && held->owner->mPendingLoad == held)
                    held->owner->finishPendingLoad();
                return G_SOURCE_REMOVE;
            },
            new std::shared_ptr<PendingLoad>(std::move(load)),
            +[](gpointer data) { delete static_cast<std::shared_ptr<PendingLoad>*>(data); });
    });
}

void HistoryDataSource::cancelPendingLoad()
{
    if (!mPendingLoad)
        return;
    auto load = std::move(mPendingLoad);
    load->cancelled = true;
    load->owner = nullptr;
    if (load->thread.joinable())
        load->thread.join();
    mChangesDuringLoad.clear();
}

void HistoryDataSource::finishPendingLoad()
{
    auto load = std::move(mPendingLoad);
    if (load->thread.joinable())
        load->thread.join();
    load->owner = nullptr;
    auto changes = std::move(mChangesDuringLoad);
    mChangesDuringLoad.clear();
    if (!load->readOK) {
        // The thread could not read the database: the store reads it and reports why.
        loadSynchronously();
        tellLoadListenersLater();
        return;
    }

    std::vector<ItemRef> items = std::move(load->items);
    std::unordered_map<std::string, ItemRef> index = std::move(load->index);
    // What the store announced while the rows were read: an entry carries its whole
    // row, so replaying one the snapshot already holds changes nothing. A page
    // replaced or removed keeps its place until one pass over the list at the end.
    std::unordered_map<const HistorySiteItem*, ItemRef> replaced;
    for (auto& [type, entry] : changes) {
        if (type == HistoryStore::kAllCleared) {
            items.clear();
            index.clear();
            replaced.clear();
            continue;
        }
        const std::string& url = entry.get(kHistoryEntryURLKey).asString();
        auto it = index.find(url);
        if (type == HistoryStore::kEntryRemoved) {
            if (it != index.end()) {
                replaced[it->second.get()] = nullptr;
                index.erase(it);
            }
        } else if (type == HistoryStore::kEntryAdded || type == HistoryStore::kEntryChanged) {
            ItemRef item = newItemForEntry(entry);
            if (it == index.end()) {
                index.emplace(url, item);
                items.push_back(std::move(item));
            } else {
                replaced[it->second.get()] = item;
                it->second = std::move(item);
            }
        }
    }
    if (!replaced.empty()) {
        for (ItemRef& item : items) {
            // A page replaced twice is found through its replacements.
            for (auto r = replaced.find(item.get()); item && r != replaced.end(); r = replaced.find(item.get()))
                item = r->second;
        }
        items.erase(std::remove(items.begin(), items.end(), nullptr), items.end());
    }
    replaceItems(std::move(items), std::move(index));
    tellLoadListenersLater();
}

void HistoryDataSource::tellLoadListenersLater()
{
    RunLoop::performAfterDelay(this, 0, [this] {
        auto listeners = std::move(mLoadListeners);
        mLoadListeners.clear();
        for (HistoryLoadListener* listener : listeners)
            listener->historyLoadingComplete();
    }, kTellListenersKey);
}

HistoryDataSource::ItemRef HistoryDataSource::itemWithIdentifier(const std::string& identifier) const
{
    auto it = mHistoryItemsDictionary.find(identifier);
    return it == mHistoryItemsDictionary.end() ? nullptr : it->second;
}

void HistoryDataSource::removeItem(const HistorySiteItem& item)
{
    mStore.removeURL(item.url());
}

void HistoryDataSource::removeAllItems()
{
    mStore.removeAllEntries();
}

void HistoryDataSource::historyStoreChanged(const Notification& n)
{
    int type = int(n.userInfo.get(kHistoryStoreChangeTypeKey).asInteger(-1));
    const Value& entry = n.userInfo.get(kHistoryStoreEntryKey);
    if (mPendingLoad) {
        if (type == HistoryStore::kReloaded) {
            // The database was opened again: read it again.
            cancelPendingLoad();
            startPendingLoad();
        } else {
            mChangesDuringLoad.emplace_back(type, entry);
        }
        if (!mHistoryLoaded)
            return;
    }
    if (!mHistoryLoaded)
        return;
    switch (type) {
    case HistoryStore::kReloaded:
        loadSynchronously();
        break;
    case HistoryStore::kEntryAdded:
        itemAdded(entry);
        break;
    case HistoryStore::kEntryChanged:
        if (auto item = itemWithIdentifier(entry.get(kHistoryEntryURLKey).asString()))
            itemChanged(item, entry);
        break;
    case HistoryStore::kEntryRemoved:
        itemRemoved(entry);
        break;
    case HistoryStore::kAllCleared:
        removeAllObjects();
        NotificationCenter::defaultCenter().post(kHistoryDataSourceClearedNotification, this);
        sendHistoryRebuildNotification();
        break;
    default:
        break;
    }
}

void HistoryDataSource::itemAdded(const Value& entry)
{
    if (auto existing = itemWithIdentifier(entry.get(kHistoryEntryURLKey).asString())) {
        itemChanged(existing, entry);
        return;
    }
    ItemRef item = newItemForEntry(entry);
    mHistoryItemsDictionary[item->identifier()] = item;
    mHistoryItems.push_back(item);
    sendChangeNotification(kHistoryItemAdded, item.get());
}

void HistoryDataSource::itemRemoved(const Value& entry)
{
    ItemRef item = itemWithIdentifier(entry.get(kHistoryEntryURLKey).asString());
    if (!item)
        return; // `item` keeps the page alive until the notification has been delivered
    mHistoryItemsDictionary.erase(item->identifier());
    auto it = std::find(mHistoryItems.begin(), mHistoryItems.end(), item);
    if (it != mHistoryItems.end())
        mHistoryItems.erase(it);
    sendChangeNotification(kHistoryItemRemoved, item.get());
}

void HistoryDataSource::itemChanged(const ItemRef& item, const Value& entry)
{
    item->setTitle(entry.get(kHistoryEntryTitleKey).asString());
    item->setLastVisitDate(dateOf(entry.get(kHistoryEntryLastVisitKey)));
    item->setVisitCount(std::uint32_t(entry.get(kHistoryEntryVisitCountKey).asInteger()));
    sendChangeNotification(kHistoryItemChanged, item.get());
}

void HistoryDataSource::removeAllObjects()
{
    mHistoryItems.clear();
    mHistoryItemsDictionary.clear();
}

void HistoryDataSource::siteIconLoaded(const HistorySiteItem* object, HistorySiteIcon image)
{
    if (!object || !image)
        return;
    // Only page items of this very list count.
    ItemRef item = itemWithIdentifier(object->identifier());
    if (item.get() != object)
        return;
    item->setSiteIcon(std::move(image));
    sendChangeNotification(kHistoryItemIconLoaded, item.get());
}

void HistoryDataSource::sendChangeNotification(int type, const HistoryItem* item)
{
    NotificationCenter::defaultCenter().post(kHistoryDataSourceItemChangedNotification, item,
                                             Value::dictionary({{kHistoryDataSourceChangedUserInfoChangeType, type}}));
}

void HistoryDataSource::sendHistoryRebuildNotification()
{
    NotificationCenter::defaultCenter().post(kHistoryDataSourceRebuiltNotification, this);
}

} // namespace orvane

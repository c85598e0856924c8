#include "location/HistoryDataSource.h"

#include "location/HistoryStore.h"
#include "location/LocationSettings.h"

#include <algorithm>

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

} // namespace

HistoryDataSource& HistoryDataSource::sharedHistoryDataSource()
{
    auto& list = sharedList();
    if (!list)
        list = std::make_unique<HistoryDataSource>(HistoryStore::sharedHistoryStore());
    return *list;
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

void HistoryDataSource::loadSynchronously()
{
    bool wasLoaded = mHistoryLoaded;
    mHistoryItems.clear();
    mHistoryItemsDictionary.clear();
    auto entries = mStore.allEntries();
    mHistoryItems.reserve(entries.size());
    mHistoryItemsDictionary.reserve(entries.size());
    for (const Value& entry : entries) {
        ItemRef item = newItemForEntry(entry);
        mHistoryItemsDictionary[item->identifier()] = item;
        mHistoryItems.push_back(std::move(item));
    }
    mHistoryLoaded = true;
    if (wasLoaded)
        sendHistoryRebuildNotification();
}

void HistoryDataSource::loadAsynchronouslyWithListener(HistoryLoadListener* listener)
{
    loadSynchronously();
    if (listener)
        listener->historyLoadingComplete();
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
    if (!mHistoryLoaded)
        return;
    int type = int(n.userInfo.get(kHistoryStoreChangeTypeKey).asInteger(-1));
    const Value& entry = n.userInfo.get(kHistoryStoreEntryKey);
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

/*
 * Passes icon requests from history items to the provider and remembers which items await an
 * answer. When a load notification arrives for one of them, its image reference is turned back
 * into an image and given to the list, provided the item is still there.
 */
#include "location/SiteIconHistorySource.h"

#include "location/HistoryItem.h"
#include "location/SiteIconProvider.h"

namespace orvane {

SiteIconHistorySource::SiteIconHistorySource(SiteIconProvider& provider, HistoryDataSource* list)
    : mProvider(provider), mList(list)
{
    mObserver = NotificationObserver(kSiteIconLoadNotification, nullptr, [this](const Notification& n) { iconLoaded(n); });
}

SiteIconHistorySource::~SiteIconHistorySource() = default;

HistorySiteIcon SiteIconHistorySource::cachedIconForPage(const std::string& url)
{
    // The cast only drops const to fit the history type; the image is shared with the provider,
    // not copied.
    return std::const_pointer_cast<SiteIconImage>(mProvider.favoriteIconImageForPage(url));
}

void SiteIconHistorySource::fetchCachedIconForPage(const std::string& url, HistorySiteItem* client)
{
    // Recorded only when the provider returns true. Being a set, it holds an item once however
    // often it asks.
    if (mProvider.fetchFavoriteIconForPage(url, std::nullopt, false, client))
        mPending.insert(client);
}

void SiteIconHistorySource::iconLoaded(const Notification& n)
{
    // Notifications for other clients stop here. Erasing before the image is checked means a load
    // without a picture also ends the wait.
    if (!mPending.erase(n.object))
        return;
    SiteIcon image = SiteIconImage::forReference(n.userInfo.get(kSiteIconLoadImageKey).asString());
    if (!image || n.userInfo.get(kSiteIconLoadImageKey).asString().empty())
        return;
    // The item may have gone since the fetch: find it among the list's items
    // before touching it.
    auto& list = mList ? *mList : HistoryDataSource::sharedHistoryDataSource();
    for (const auto& item : list.historyItems())
        if (item.get() == n.object) {
            list.siteIconLoaded(static_cast<const HistorySiteItem*>(n.object), std::const_pointer_cast<SiteIconImage>(image));
            return;
        }
}

} // namespace orvane

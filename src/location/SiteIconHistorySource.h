#pragma once
// The site icon provider as the history list's icon source: cached icons at once,
// loads from cached data only, answers handed to the list's page items. The icon
// is the provider's SiteIconImage.

#include "location/HistoryDataSource.h"
#include "platform/NotificationCenter.h"

#include <set>

namespace orvane {

class SiteIconProvider;

class SiteIconHistorySource : public HistorySiteIconSource {
public:
    // Answers go to the items of `list` (none: the shared list).
    explicit SiteIconHistorySource(SiteIconProvider& provider, HistoryDataSource* list = nullptr);
    ~SiteIconHistorySource() override;

    HistorySiteIcon cachedIconForPage(const std::string& url) override;
    void fetchCachedIconForPage(const std::string& url, HistorySiteItem* client) override;

private:
    void iconLoaded(const Notification& n);
    SiteIconProvider& mProvider;
    HistoryDataSource* mList;
    std::set<const void*> mPending;
    NotificationObserver mObserver;
};

} // namespace orvane

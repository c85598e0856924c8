#pragma once
// The site icon cache: icon images by icon location (the address of the icon
// file), in memory for the run and on disk in the folder "IconCache", one file
// per icon named by a UUID and listed in "IconCacheIndex.plist" with an expiry
// date. Expired icons go when looked up; at quit a bounded sweep deletes expired
// files that were not looked at during the run. Losing the cache only costs
// fetching the icons again.

#include "profile/ProfileFileWriter.h"
#include "location/SiteIconImage.h"
#include "platform/NotificationCenter.h"
#include "platform/Value.h"

#include <map>
#include <optional>
#include <string>

namespace orvane {

// Posted (coalesced, when the main loop is idle) to write the index; object the cache.
constexpr const char* kSaveSiteIconCacheNotification = "save_site_icon_cache";

class SiteIconCache {
public:
    static constexpr const char* kFolderName = "IconCache";
    static constexpr const char* kIndexFileName = "IconCacheIndex.plist";
    static constexpr int kImageVersion = 2;

    // The one cache, in "IconCache" of the profile's cache folder, made on first use.
    static SiteIconCache& sharedSiteIconCache();
    // The one cache when it has been made, else null.
    static SiteIconCache* sharedSiteIconCacheIfMade();

    // A cache over the "IconCache" folder inside `parentFolder`; none: the profile's
    // cache folder, found on first need.
    explicit SiteIconCache(std::optional<std::string> parentFolder = std::nullopt);
    ~SiteIconCache();
    SiteIconCache(const SiteIconCache&) = delete;
    SiteIconCache& operator=(const SiteIconCache&) = delete;

    SiteIcon siteIconForURL(const std::string& url);
    void setSiteIcon(const SiteIcon& image, const std::string& url, Date expiration, bool memoryOnly);
    void removeImageForURL(const std::string& url) { removeImageForURL(url, std::nullopt); }

    // The application's will-terminate step: deletes expired files of icons not
    // looked at during this run, for at most about two seconds.
    void shutdownNotification();

    // Writes the index now when a save is queued, after the background write under
    // way (tests; the queue starts a background write when idle).
    void flushPendingSave();

    const std::string& cacheDirectory();
    // Whether a name may be the file name of a cached image: a UUID in its
    // canonical 8-4-4-4-12 hexadecimal form and nothing else.
    static bool isCanonicalUUID(const std::string& name);

private:
    std::string imageDataFileWithUUID(const std::string& uuid);
    void setUUID(const std::string& uuid, Date expiration, const std::string& url);
    std::optional<std::string> UUIDForURL(const std::string& url, bool* expired);
    void removeImageForURL(const std::string& url, std::optional<std::string> uuid);
    std::optional<Value> readCacheFile();
    void writeCacheFile(bool inBackground);
    void loadCache();
    void postSaveNotification();
    void saveCacheNotification(const Notification& n);

    Value mURLToEntryMap;
    std::map<std::string, SiteIcon> mURLToImageMap;
    std::string mCacheDirectory;
    bool mSuppressSaveNotification = false;

    std::optional<std::string> mParentFolder;
    NotificationObserver mSaveObserver;
    // Declared last: a write under way finishes before anything else goes.
    std::unique_ptr<ProfileFileWriter> mIndexWriter;
};

} // namespace orvane

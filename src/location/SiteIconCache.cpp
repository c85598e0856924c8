/*
 * Keeps icons by address in two maps: pictures in memory, and index entries holding a file's UUID,
 * expiry date and image version. A lookup consults the index first, then memory, then the icon's
 * file, and a picture read from disk stays in memory afterwards. Storing or removing an icon on
 * disk changes the maps and the icon file at once, while the index file follows later through a
 * queued notification the cache posts to itself. Its handler turns the index into bytes and passes
 * them to a background writer; flushPendingSave writes them in the calling thread instead.
 */
#include "location/SiteIconCache.h"

#include "platform/FileUtil.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "profile/PreferenceManager.h"
#include "toolkit/FileManagerExtras.h"
#include "toolkit/StringExtras.h"

#include <chrono>

namespace orvane {

namespace {
SiteIconCache*& sharedSlot()
{
    // Stays null until sharedSiteIconCache is called, which lets sharedSiteIconCacheIfMade look
    // without creating the cache and its folder.
    static SiteIconCache* cache = nullptr;
    return cache;
}
} // namespace

SiteIconCache& SiteIconCache::sharedSiteIconCache()
{
    if (!sharedSlot())
        sharedSlot() = new SiteIconCache();
    return *sharedSlot();
}

SiteIconCache* SiteIconCache::sharedSiteIconCacheIfMade() { return sharedSlot(); }

SiteIconCache::SiteIconCache(std::optional<std::string> parentFolder) : mParentFolder(std::move(parentFolder))
{
    // Loading can queue a save before the observer below exists. The queue delivers when the main
    // loop is idle, so the observer is in place by then.
    loadCache();
    mSaveObserver = NotificationObserver(kSaveSiteIconCacheNotification, this,
                                         [this](const Notification& n) { saveCacheNotification(n); });
}

SiteIconCache::~SiteIconCache()
{
    // A queued save carries this object's address as its sender, so it has to leave the queue
    // before the object is gone.
    mSaveObserver.reset();
    NotificationQueue::defaultQueue().dequeueMatching(kSaveSiteIconCacheNotification, this);
}

bool SiteIconCache::isCanonicalUUID(const std::string& name)
{
    // 32 hexadecimal digits and 4 hyphens make 36 characters; groups of 8, 4, 4, 4 and 12 put the
    // hyphens at indexes 8, 13, 18 and 23. Both letter cases pass.
    if (name.size() != 36)
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

const std::string& SiteIconCache::cacheDirectory()
{
    // Worked out once and then kept, so a later change of the profile's cache folder does not move
    // a cache already in use.
    if (mCacheDirectory.empty()) {
        std::string parent = mParentFolder ? *mParentFolder : PreferenceManager::sharedInstance().cacheParentDirPath();
        mCacheDirectory = Paths::join(parent, kFolderName);
    }
    return mCacheDirectory;
}

// Gives an empty path for a refused name; callers test for that before they read, write or delete.
std::string SiteIconCache::imageDataFileWithUUID(const std::string& uuid)
{
    // Only canonical UUIDs name files, so a path never leaves the folder.
    if (!isCanonicalUUID(uuid))
        return {};
    return Paths::join(cacheDirectory(), uuid);
}

std::optional<Value> SiteIconCache::readCacheFile()
{
    std::string path = Paths::join(cacheDirectory(), kIndexFileName);
    // A missing index is normal for a new profile and is not logged, unlike one that exists but
    // can't be parsed. Both return nothing, which makes loadCache start afresh.
    if (!FileUtil::fileExists(path))
        return std::nullopt;
    Error error;
    auto index = PropertyList::readFile(path, &error);
    if (!index || !index->isDictionary()) {
        Log::message("The site icon cache index %s is unreadable (%s); the cached icons are dropped", path.c_str(),
                   index ? "not a dictionary" : error.description().c_str());
        return std::nullopt;
    }
    return index;
}

void SiteIconCache::loadCache()
{
    if (auto index = readCacheFile()) {
        // Keep only entries that name a canonical UUID: the name becomes a path
        // that is read and deleted, so anything else is dropped from the index.
        Dictionary kept;
        bool dropped = false;
        for (const auto& [url, entry] : index->asDictionary()) {
            if (entry.isDictionary() && entry.get("uuid").isString() && isCanonicalUUID(entry.get("uuid").asString()))
                kept.emplace(url, entry);
            else
                dropped = true;
        }
        mURLToEntryMap = Value(std::move(kept));
        if (dropped) {
            Log::warning("Dropped damaged entries from the site icon cache index");
            postSaveNotification();
        }
        return;
    }
    // Without an index no icon file can be matched to its address, so the whole folder is emptied
    // rather than leaving files that nothing would ever delete.
    const std::string& dir = cacheDirectory();
    if (FileUtil::fileExists(dir))
        FileUtil::removeTree(dir);
    FileManagerUtils::createDirectoriesInPath(dir);
    mURLToEntryMap = Value(Dictionary{});
    postSaveNotification();
}

std::optional<std::string> SiteIconCache::UUIDForURL(const std::string& url, bool* expired)
{
    // Set before the early return, so an unknown address reports expired together with no UUID.
    // Callers must look at both: only a UUID with expired set means there is an entry to delete.
    if (expired)
        *expired = true;
    const Value& entry = mURLToEntryMap.get(url);
    if (!entry.isDictionary() || !entry.get("exp_date").isDate())
        return std::nullopt;
    const std::string& uuid = entry.get("uuid").asString();
    // An entry is fresh only with the current image version and a date strictly later than now.
    // With kImageVersion at 2, an entry of version 1 is expired whatever its date, and one
    // expiring at this very moment is expired too.
    if (expired)
        *expired = !(entry.get("image_version").isInteger() && entry.get("image_version").asInteger() == kImageVersion &&
                     entry.get("exp_date").asDate() > SiteIconClock::now());
    return uuid;
}

void SiteIconCache::setUUID(const std::string& uuid, Date expiration, const std::string& url)
{
    mURLToEntryMap.set(url, Value::dictionary({{"uuid", uuid}, {"exp_date", expiration}, {"image_version", kImageVersion}}));
    postSaveNotification();
}

SiteIcon SiteIconCache::siteIconForURL(const std::string& url)
{
    bool expired = true;
    auto uuid = UUIDForURL(url, &expired);
    // Checked before the memory map, so a picture already loaded is also dropped once its entry
    // runs out. An icon stored for memory only has no entry, passes this test and is found below.
    if (uuid && expired) {
        removeImageForURL(url, uuid);
        return nullptr;
    }
    auto it = mURLToImageMap.find(url);
    if (it != mURLToImageMap.end())
        return it->second;
    if (!uuid)
        return nullptr;
    std::string bytes;
    std::string path = imageDataFileWithUUID(*uuid);
    SiteIcon image;
    if (!path.empty() && FileUtil::isRegularFile(path) && FileUtil::readFile(path, bytes))
        image = SiteIconImage::unarchive(bytes);
    // The file is missing, not a regular file or not a valid archive. Dropping the entry keeps
    // later lookups from trying the same file again.
    if (!image) {
        removeImageForURL(url, uuid);
        return nullptr;
    }
    mURLToImageMap[url] = image;
    return image;
}

void SiteIconCache::setSiteIcon(const SiteIcon& image, const std::string& url, Date expiration, bool memoryOnly)
{
    if (!image || url.empty())
        return;
    mURLToImageMap[url] = image;
    if (memoryOnly)
        return;
    // An address that already has a UUID keeps it, expired or not, so the new picture overwrites
    // the old file instead of leaving it orphaned.
    auto uuid = UUIDForURL(url, nullptr);
    if (!uuid || !isCanonicalUUID(*uuid))
        uuid = StringUtils::stringWithUUID();
    if (!uuid)
        return;
    // The entry is recorded before the file is written. If the write fails, or the image has no
    // pixels to archive, the picture still serves this run from memory; a later run finds no
    // usable file and siteIconForURL removes the entry.
    setUUID(*uuid, expiration, url);
    auto data = image->archivedData();
    std::string path = imageDataFileWithUUID(*uuid);
    FileManagerUtils::createDirectoriesInPath(cacheDirectory());
    // The icon files and their index are a cache: no flush to disk for them.
    if (!data || path.empty() ||
        !FileUtil::writeFileAtomically(path, *data, nullptr, 0600, FileUtil::Durability::Unsynced))
        Log::message("Failed to archive image for %s to file", url.c_str());
}

void SiteIconCache::removeImageForURL(const std::string& url, std::optional<std::string> uuid)
{
    // The memory copy goes first because a memory-only icon has no UUID and the method returns
    // early for it.
    mURLToImageMap.erase(url);
    if (!uuid)
        uuid = UUIDForURL(url, nullptr);
    if (!uuid)
        return;
    std::string path = imageDataFileWithUUID(*uuid);
    if (!path.empty())
        FileUtil::removeFile(path);
    mURLToEntryMap.erase(url);
    postSaveNotification();
}

void SiteIconCache::postSaveNotification()
{
    if (mSuppressSaveNotification)
        return;
    // Coalescing by name and sender folds a burst of changes into one save: ten icons stored
    // before the loop is idle cost one index write.
    NotificationQueue::defaultQueue().enqueue(Notification{kSaveSiteIconCacheNotification, this, {}},
                                              NotificationQueue::Coalescing::OnNameAndSender);
}

void SiteIconCache::saveCacheNotification(const Notification&) { writeCacheFile(true); }

void SiteIconCache::flushPendingSave()
{
    // The order matters: the queued save is withdrawn as this call replaces it, and the background
    // write must end first, or its older snapshot could land on top of the newer index.
    NotificationQueue::defaultQueue().dequeueMatching(kSaveSiteIconCacheNotification, this);
    if (mIndexWriter)
        mIndexWriter->waitUntilIdle();
    writeCacheFile(false);
}

// The index is made here; in the background only its bytes are written.
void SiteIconCache::writeCacheFile(bool inBackground)
{
    FileManagerUtils::createDirectoriesInPath(cacheDirectory());
    Value index = mURLToEntryMap.isDictionary() ? mURLToEntryMap : Value(Dictionary{});
    auto bytes = PropertyList::toCheckedXML(index);
    const std::string path = Paths::join(cacheDirectory(), kIndexFileName);
    // A cache: written without a flush to disk.
    auto write = [path, bytes = std::move(bytes)]() {
        if (bytes && FileUtil::writeFileAtomically(path, *bytes, nullptr, 0644, FileUtil::Durability::Unsynced))
            return true;
        Log::message("Failed to save site icon cache index");
        return false;
    };
    if (!inBackground) {
        write();
        return;
    }
    if (!mIndexWriter)
        mIndexWriter = std::make_unique<ProfileFileWriter>(nullptr);
    ProfileFileWriter::Snapshot snapshot;
    snapshot.path = path;
    snapshot.write = std::move(write);
    mIndexWriter->submit(std::move(snapshot));
}

void SiteIconCache::shutdownNotification()
{
    if (mCacheDirectory.empty())
        return;
    // Addresses are collected first because removeImageForURL erases from the map being walked
    // here.
    std::vector<std::string> untouched;
    for (const auto& [url, entry] : mURLToEntryMap.asDictionary())
        if (!mURLToImageMap.count(url))
            untouched.push_back(url);
    // Keeps the removals below from queueing index saves during quit. Entries for deleted files
    // may therefore remain in the index on disk; they are expired, so the next run's lookup
    // discards them.
    mSuppressSaveNotification = true;
    auto started = std::chrono::steady_clock::now();
    for (const auto& url : untouched) {
        bool expired = true;
        auto uuid = UUIDForURL(url, &expired);
        if (expired)
            removeImageForURL(url, uuid);
        // Tested after each entry, so at least one is handled and a slow deletion can overrun the
        // two seconds. What is left waits for a later lookup or quit.
        if (std::chrono::steady_clock::now() - started >= std::chrono::seconds(2))
            break;
    }
}

} // namespace orvane

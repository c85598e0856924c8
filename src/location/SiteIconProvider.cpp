/*
 * Answers which icon belongs to a page and fetches it when the cache has none. A page address
 * first becomes an icon location, and that location is the key for the cache, the missing marks
 * and mRequestDict, the table of running loads. A fetch ends at once from the cache or a local
 * file, or later through doneRemoteLoad() and the decoder; loads that end in an answer pass
 * through finishLoad(), which stores the result and queues a notification for each waiting
 * request. Callbacks rely on the main thread, since nothing here is locked.
 */
#include "location/SiteIconProvider.h"

#include "location/SiteIconCache.h"
#include "location/SiteIconMetadataStore.h"
#include "platform/FileUtil.h"
#include "platform/NotificationCenter.h"

#include <gio/gio.h>

#include <cstring>

namespace orvane {

namespace {

std::shared_ptr<SiteIconImageDecoder>& defaultDecoder()
{
    static std::shared_ptr<SiteIconImageDecoder> decoder;
    return decoder;
}

bool hasPrefixIgnoringCase(const std::string& s, const char* prefix)
{
    return g_ascii_strncasecmp(s.c_str(), prefix, std::strlen(prefix)) == 0;
}

// The icon theme's name for the file's icon, from its content type.
SiteIcon fileIcon(const std::string& location)
{
    // Yields null when the file cannot be queried or its icon is not a themed one. The icon and
    // its name list belong to `info`, so the name has to be used before `info` is released.
    GFile* file = g_file_new_for_uri(location.c_str());
    GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_ICON, G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    SiteIcon image;
    if (info) {
        GIcon* icon = g_file_info_get_icon(info);
        if (G_IS_THEMED_ICON(icon)) {
            const gchar* const* names = g_themed_icon_get_names(G_THEMED_ICON(icon));
            if (names && names[0])
                image = SiteIconImage::themed(names[0]);
        }
        g_object_unref(info);
    }
    g_object_unref(file);
    return image;
}

} // namespace

SiteIconProvider& SiteIconProvider::sharedFavoriteIconProvider()
{
    // Allocated once and not deleted, so no destructor runs at exit while the cache or loader may
    // already be gone.
    static SiteIconProvider* provider = new SiteIconProvider(SiteIconCache::sharedSiteIconCache(),
                                                             std::make_unique<SiteIconMetadataStore>(),
                                                             RemoteDataProvider::sharedRemoteDataProvider());
    return *provider;
}

void SiteIconProvider::setDefaultImageDecoder(std::shared_ptr<SiteIconImageDecoder> decoder)
{
    defaultDecoder() = std::move(decoder);
}

SiteIconProvider::SiteIconProvider(SiteIconCache& cache, std::unique_ptr<SiteIconMetadataStore> metadata,
                                   RemoteDataProvider& loader, std::shared_ptr<SiteIconImageDecoder> decoder)
    : mIconsMetadata(std::move(metadata)), mCache(cache), mLoader(loader), mDecoder(std::move(decoder))
{
}

SiteIconProvider::~SiteIconProvider()
{
    // mAlive is the only strong reference, so dropping it makes a decode still under way find its
    // weak pointer expired. forgetListener() does the same job for loads still with the loader.
    mAlive.reset();
    mLoader.forgetListener(this);
}

bool SiteIconProvider::isFileLocation(const std::string& location) { return hasPrefixIgnoringCase(location, "file:"); }

std::string SiteIconProvider::defaultFaviconLocationStringFromURI(const std::string& uri)
{
    if (hasPrefixIgnoringCase(uri, "about:"))
        return uri;
    if (hasPrefixIgnoringCase(uri, "file:")) {
        char* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
        bool exists = path && FileUtil::fileExists(path);
        // `path` is null for a malformed file address; g_free() accepts that, and the page then
        // gets the "about:local_file" location.
        g_free(path);
        return exists ? uri : "about:local_file";
    }
    GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (!parsed)
        return {};
    std::string result;
    const char* scheme = g_uri_get_scheme(parsed);
    const char* host = g_uri_get_host(parsed);
    if ((g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0) && host && *host) {
        // The user name and password stay with the page: they would be sent to the
        // icon's server and kept in the icon stores.
        char* s = g_uri_join(G_URI_FLAGS_ENCODED, scheme, nullptr, host, g_uri_get_port(parsed), "/favicon.ico", nullptr,
                             nullptr);
        if (s)
            result = s;
        g_free(s);
    }
    g_uri_unref(parsed);
    return result;
}

std::optional<std::string> SiteIconProvider::favoriteIconURLFromPageURL(const std::string& pageURI)
{
    // Only an empty page address gives no value. An address without a usable default gives an
    // empty string instead, so callers test for both.
    if (pageURI.empty())
        return std::nullopt;
    if (auto declared = mIconsMetadata->faviconLocationForPageURI(pageURI))
        return declared;
    return defaultFaviconLocationStringFromURI(pageURI);
}

SiteIcon SiteIconProvider::favoriteIconImageForPage(const std::string& pageURI)
{
    auto location = favoriteIconURLFromPageURL(pageURI);
    if (!location || location->empty())
        return nullptr;
    return mCache.siteIconForURL(*location);
}

std::optional<std::string> SiteIconProvider::favoriteIconForPage(const std::string& pageURI)
{
    if (auto image = favoriteIconImageForPage(pageURI))
        return image->reference();
    return std::nullopt;
}

bool SiteIconProvider::fetchFavoriteIconForPage(const std::string& pageURI, const std::optional<std::string>& iconLocation,
                                                bool allowNetwork, const void* client)
{
    // A location passed by the caller wins over a remembered or default one. It is also kept in
    // the request, which later decides whether it is remembered for the page.
    std::string location = iconLocation ? *iconLocation : favoriteIconURLFromPageURL(pageURI).value_or("");
    if (location.empty())
        return false;
    // Registered pages and locations marked missing are refused before a request is recorded, so
    // the client gets false and no notification.
    if (mURIsWithRegisteredIcons.count(pageURI) || inMissedIconsCache(location))
        return false;
    Request request{client, pageURI, iconLocation};
    // A cached icon is not fetched again until it expires: the requester hears of
    // it as of a finished load.
    if (!mRequestDict.count(location)) {
        if (SiteIcon cached = mCache.siteIconForURL(location)) {
            if (iconLocation)
                mIconsMetadata->saveFaviconLocation(location, pageURI, kExpirationSeconds);
            notify(request, location, cached, allowNetwork);
            return true;
        }
    }
    auto pending = mRequestDict.find(location);
    if (pending != mRequestDict.end()) {
        // Joining needs no second load: finishLoad() answers everything in this list when the
        // running one ends.
        pending->second.push_back(std::move(request));
        return true;
    }
    // The entry must exist before the load starts, because doneRemoteLoad() and finishLoad()
    // ignore a location that has none.
    mRequestDict[location].push_back(std::move(request));
    if (isFileLocation(location)) {
        // A file is looked up on the spot. With no error reported, a file without a themed icon is
        // marked missing like a remote one.
        finishLoad(location, fileIcon(location), false, false);
        return true;
    }
    if (!mLoader.loadURI(location, client, this, Value(), allowNetwork)) {
        // Without this, isLoading() would stay true and later requests would join a load that was
        // never started.
        mRequestDict.erase(location);
        return false;
    }
    return true;
}

void SiteIconProvider::doneRemoteLoad(const std::string& uri, const void*, const Value&,
                                      const std::optional<std::string>& data, const Error* error, bool usingNetwork)
{
    if (!mRequestDict.count(uri))
        return;
    auto decoder = mDecoder ? mDecoder : defaultDecoder();
    // An empty answer without an error means the icon is missing. An error, or data with no
    // decoder to read it, counts as a failure instead, which leaves no mark and allows another
    // try.
    if (!data || error || !decoder) {
        finishLoad(uri, nullptr, error != nullptr || (data && !decoder), usingNetwork);
        return;
    }
    // The decoder may answer after this provider is destroyed, so the callback tests `alive`
    // before it touches `this`. A null picture goes on as a missing icon, not as an error.
    std::weak_ptr<bool> alive = mAlive;
    decoder->decode(*data, [this, alive, uri, usingNetwork](SiteIcon image) {
        if (!alive.expired())
            finishLoad(uri, std::move(image), false, usingNetwork);
    });
}

void SiteIconProvider::finishLoad(const std::string& iconLocation, SiteIcon image, bool failedWithError, bool usingNetwork)
{
    auto pending = mRequestDict.find(iconLocation);
    if (pending == mRequestDict.end())
        return;
    // The list is taken out and the entry erased before anyone is told, so the location no longer
    // counts as loading and a new fetch starts its own load.
    std::vector<Request> requests = std::move(pending->second);
    mRequestDict.erase(pending);

    bool success = image != nullptr;
    if (!success && !failedWithError)
        addToMissedIconsCache(iconLocation, unsigned(kExpirationSeconds));
    if (success)
        mCache.setSiteIcon(image, iconLocation, Date{SiteIconClock::now().secondsSince1970 + kExpirationSeconds},
                           isFileLocation(iconLocation));
    for (const auto& r : requests) {
        // Only a location the request named itself is remembered; a default one can be worked out
        // again from the page address.
        if (success && r.iconURI)
            mIconsMetadata->saveFaviconLocation(iconLocation, r.requestURI, kExpirationSeconds);
        notify(r, iconLocation, image, usingNetwork);
    }
}

void SiteIconProvider::notify(const Request& r, const std::string& iconLocation, const SiteIcon& image, bool usingNetwork)
{
    Value info = Value::dictionary({{kSiteIconLoadURIKey, iconLocation},
                                    {kSiteIconLoadUserDataKey, r.requestURI},
                                    {kSiteIconLoadUsedNetworkKey, usingNetwork}});
    if (image)
        info.set(kSiteIconLoadImageKey, image->reference());
    // One notification per requester per idle pass, and it tells the latest answer
    // (an icon the page declares usually ends after its default one).
    auto& queue = NotificationQueue::defaultQueue();
    if (r.requestor)
        queue.dequeueMatching(kSiteIconLoadNotification, r.requestor);
    queue.enqueue(Notification{kSiteIconLoadNotification, r.requestor, info}, NotificationQueue::Coalescing::OnNameAndSender);
}

void SiteIconProvider::registerFaviconImage(const std::string& imageName, const std::string& pageURI)
{
    if (imageName.empty() || pageURI.empty())
        return;
    // Stored under the page address itself, which is where an "about:" page's lookup arrives. The
    // date, 1e12 seconds after 1970, lies more than 31,000 years ahead, so it does not lapse in
    // practice.
    mCache.setSiteIcon(SiteIconImage::named(imageName), pageURI, Date{1e12}, true);
    mURIsWithRegisteredIcons.insert(pageURI);
}

void SiteIconProvider::removeImageForPageURL(const std::string& pageURI)
{
    // The icon is removed by location, so pages that share a host's default icon lose it together.
    // The remembered location and any missing mark stay.
    auto location = favoriteIconURLFromPageURL(pageURI);
    if (location && !location->empty())
        mCache.removeImageForURL(*location);
}

void SiteIconProvider::addToMissedIconsCache(const std::string& iconLocation, unsigned expirationSeconds)
{
    mIconsMetadata->setFaviconForURIIsMissing(iconLocation, expirationSeconds);
}

bool SiteIconProvider::inMissedIconsCache(const std::string& iconLocation) const
{
    return mIconsMetadata->faviconForURIIsMissing(iconLocation);
}

} // namespace orvane

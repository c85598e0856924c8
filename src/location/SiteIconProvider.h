#pragma once
// The one service that turns a page address into a site icon. It finds the page's
// icon location (one the page declared and that was remembered, else the default
// "/favicon.ico" of the page's host), answers cached icons at once from the icon
// cache, and fetches missing ones through the remote data loader, one load per
// icon location however many ask. When a load ends it stores the icon, remembers
// a missing icon for a week, and tells each requester with
// kSiteIconLoadNotification. Built-in icons of internal pages are registered at
// start-up and never fetched.
//
// Images travel as image references (see SiteIconImage.h).

#include "location/RemoteDataProvider.h"
#include "location/SiteIconImage.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvane {

class SiteIconCache;
class SiteIconMetadataStore;

// "siteicon_load_notification": object the requester. Posted when the main loop is
// idle, coalesced per requester, so a requester hears at most once per idle pass.
constexpr const char* kSiteIconLoadNotification = "siteicon_load_notification";
constexpr const char* kSiteIconLoadURIKey = "siteicon_load_uri";             // the icon location
constexpr const char* kSiteIconLoadUserDataKey = "siteicon_load_user_data";  // the page address, or ""
constexpr const char* kSiteIconLoadUsedNetworkKey = "siteicon_network_load"; // whether the network was allowed
constexpr const char* kSiteIconLoadImageKey = "siteicon_load_image";         // image reference; absent on failure

class SiteIconProvider : public RemoteLoadListener {
public:
    // How long fetched icons, missing marks and declared locations count.
    static constexpr double kExpirationSeconds = 604800;

    // The one provider over the shared cache and loader, made on first use.
    static SiteIconProvider& sharedFavoriteIconProvider();
    // The decoder of fetched images; the UI side sets it at start-up.
    static void setDefaultImageDecoder(std::shared_ptr<SiteIconImageDecoder> decoder);

    SiteIconProvider(SiteIconCache& cache, std::unique_ptr<SiteIconMetadataStore> metadata, RemoteDataProvider& loader,
                     std::shared_ptr<SiteIconImageDecoder> decoder = nullptr);
    ~SiteIconProvider() override;
    SiteIconProvider(const SiteIconProvider&) = delete;
    SiteIconProvider& operator=(const SiteIconProvider&) = delete;

    // "about:" pages are their own location; a "file:" page is its own location
    // when the file exists, else "about:local_file"; http and https pages with a
    // host: "/favicon.ico" of the host (scheme, host and port; never the user name
    // or password). Anything else: "".
    static std::string defaultFaviconLocationStringFromURI(const std::string& uri);

    // The page's icon location: a remembered declared one, else the default.
    std::optional<std::string> favoriteIconURLFromPageURL(const std::string& pageURI);
    // The cached icon of a page: its image reference, or nothing.
    std::optional<std::string> favoriteIconForPage(const std::string& pageURI);
    SiteIcon favoriteIconImageForPage(const std::string& pageURI);
    // Starts fetching a page's icon (at `iconLocation` when given); the answer comes
    // as kSiteIconLoadNotification with `client` as object. Answers whether a load
    // started or the request joined a running one.
    bool fetchFavoriteIconForPage(const std::string& pageURI, const std::optional<std::string>& iconLocation,
                                  bool allowNetwork, const void* client);
    // A built-in page's icon, a bundle image name ("about:blank" ...); never fetched.
    void registerFaviconImage(const std::string& imageName, const std::string& pageURI);
    void removeImageForPageURL(const std::string& pageURI);

    void addToMissedIconsCache(const std::string& iconLocation, unsigned expirationSeconds);
    bool inMissedIconsCache(const std::string& iconLocation) const;

    void doneRemoteLoad(const std::string& uri, const void* target, const Value& userData,
                        const std::optional<std::string>& data, const Error* error, bool usingNetwork) override;

    bool isLoading(const std::string& iconLocation) const { return mRequestDict.count(iconLocation) != 0; }
    SiteIconMetadataStore& metadata() { return *mIconsMetadata; }

private:
    struct Request {
        const void* requestor;
        std::string requestURI;
        std::optional<std::string> iconURI;
    };
    void finishLoad(const std::string& iconLocation, SiteIcon image, bool failedWithError, bool usingNetwork);
    void notify(const Request& request, const std::string& iconLocation, const SiteIcon& image, bool usingNetwork);
    static bool isFileLocation(const std::string& location);

    std::unique_ptr<SiteIconMetadataStore> mIconsMetadata;
    std::map<std::string, std::vector<Request>> mRequestDict;
    std::set<std::string> mURIsWithRegisteredIcons;

    SiteIconCache& mCache;
    RemoteDataProvider& mLoader;
    std::shared_ptr<SiteIconImageDecoder> mDecoder;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

} // namespace orvane

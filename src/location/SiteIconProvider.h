#pragma once
// Site icons of pages, as the browser's tabs ask for them. This is the small
// stand-in the tabs use until the icon cache and its loader exist: it knows the
// default icon location of a page and remembers icons registered for built-in
// pages; it fetches nothing. Icons are resource names of images.

#include <optional>
#include <string>

namespace orvane {

// "siteicon_load_notification": object the requester; user info
// "siteicon_load_image", "siteicon_load_uri", "siteicon_load_user_data".
constexpr const char* kSiteIconLoadNotification = "siteicon_load_notification";

class SiteIconProvider {
public:
    virtual ~SiteIconProvider() = default;

    // The one provider; a later implementation replaces it with setSharedProvider.
    static SiteIconProvider& sharedFavoriteIconProvider();
    static void setSharedProvider(SiteIconProvider* provider);

    // "/favicon.ico" of an http or https page's host; "" for other pages.
    static std::string defaultFaviconLocationStringFromURI(const std::string& uri);

    // The cached icon of a page, if any.
    virtual std::optional<std::string> favoriteIconForPage(const std::string& pageURI);
    // Starts fetching a page's icon; the result comes as kSiteIconLoadNotification
    // with `client` as object. Answers whether a fetch started.
    virtual bool fetchFavoriteIconForPage(const std::string& pageURI, const std::optional<std::string>& iconLocation,
                                          bool allowNetwork, const void* client);
    virtual void removeImageForPageURL(const std::string& pageURI);
    // Built-in pages' icons ("about:blank" ...).
    virtual void registerFaviconImage(const std::string& imageName, const std::string& pageURI);
};

} // namespace orvane

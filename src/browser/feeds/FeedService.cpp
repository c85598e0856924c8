/*
 * Rewrites web addresses into the feed scheme, so that the desktop's default handler for that
 * scheme opens them, and wraps the warning preference. An address that can't be rewritten is never
 * launched.
 */
#include "browser/feeds/FeedService.h"

#include "browser/apps/DefaultApplications.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"

#include <gio/gio.h>

namespace orvane::FeedService {

std::optional<std::string> feedReaderURLForFeedURI(const std::string& uri)
{
    GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!parsed)
        return std::nullopt;
    const char* host = g_uri_get_host(parsed);
    std::string scheme = g_uri_get_scheme(parsed) ? g_uri_get_scheme(parsed) : "";
    for (char& c : scheme)
        c = g_ascii_tolower(c);
    // The host belongs to the parsed URI, so it is tested before the URI is released.
    bool hasHost = host && *host;
    g_uri_unref(parsed);
    if (!hasHost)
        return std::nullopt;
    // Cutting four characters removes "http" in any letter case and keeps the colon and the rest;
    // the https form keeps the whole address after the prefix.
    if (scheme == "http")
        return "feed" + uri.substr(4);
    if (scheme == "https")
        return "feed:" + uri;
    return std::nullopt;
}

bool openFeedURI(const std::string& uri)
{
    auto feed = feedReaderURLForFeedURI(uri);
    if (!feed)
        return false;
    return g_app_info_launch_default_for_uri(feed->c_str(), nullptr, nullptr);
}

bool feedAppsExist() { return !DefaultApplications::installedFeedViewerIdentifiers().empty(); }

bool shouldWarnBeforeOpeningFeed()
{
    return PreferenceManager::sharedInstance().getBooleanPref(kParunPrefWarnBeforeOpeningFeeds);
}

void setShouldWarnWhenOpeningFeed(bool warn)
{
    PreferenceManager::sharedInstance().setPref(kParunPrefWarnBeforeOpeningFeeds, warn);
}

} // namespace orvane::FeedService

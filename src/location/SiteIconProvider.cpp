#include "location/SiteIconProvider.h"

#include <glib.h>

#include <map>

namespace orvane {

namespace {
SiteIconProvider* gProvider = nullptr;
std::map<std::string, std::string>& registeredIcons()
{
    static std::map<std::string, std::string> icons;
    return icons;
}
} // namespace

SiteIconProvider& SiteIconProvider::sharedFavoriteIconProvider()
{
    static SiteIconProvider standIn;
    return gProvider ? *gProvider : standIn;
}

void SiteIconProvider::setSharedProvider(SiteIconProvider* provider) { gProvider = provider; }

std::string SiteIconProvider::defaultFaviconLocationStringFromURI(const std::string& uri)
{
    gchar* scheme = nullptr;
    gchar* host = nullptr;
    gint port = -1;
    std::string result;
    if (g_uri_split(uri.c_str(), G_URI_FLAGS_ENCODED, &scheme, nullptr, &host, &port, nullptr, nullptr, nullptr, nullptr) &&
        scheme && host && *host) {
        gchar* lower = g_ascii_strdown(scheme, -1);
        std::string s = lower;
        g_free(lower);
        if (s == "http" || s == "https") {
            result = s + "://" + host;
            if (port > 0)
                result += ":" + std::to_string(port);
            result += "/favicon.ico";
        }
    }
    g_free(scheme);
    g_free(host);
    return result;
}

std::optional<std::string> SiteIconProvider::favoriteIconForPage(const std::string& pageURI)
{
    auto it = registeredIcons().find(pageURI);
    if (it == registeredIcons().end())
        return std::nullopt;
    return it->second;
}

bool SiteIconProvider::fetchFavoriteIconForPage(const std::string&, const std::optional<std::string>&, bool, const void*)
{
    return false;
}

void SiteIconProvider::removeImageForPageURL(const std::string&) {}

void SiteIconProvider::registerFaviconImage(const std::string& imageName, const std::string& pageURI)
{
    registeredIcons()[pageURI] = imageName;
}

} // namespace orvane

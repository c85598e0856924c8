/*
 * Compares a challenge's server with a page address and builds the prompt's texts. The functions
 * keep no state; an address that cannot be parsed matches nothing and gives an empty title.
 */
#include "web/trust/QVHTTPAuthentication.h"

#include "platform/GRef.h"

#include <glib.h>

namespace orvane {

bool QVHTTPAuthentication::protectionSpaceMatchesURL(const ProtectionSpace& space, const std::string& url)
{
    if (space.isProxy)
        return false;
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri)
        return false;
    GCharPtr scheme(g_ascii_strdown(g_uri_get_scheme(uri), -1));
    std::string s = scheme.c_str();
    // The host belongs to the parsed URI, so it is copied before the URI is released.
    std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    int urlPort = g_uri_get_port(uri);
    g_uri_unref(uri);
    if (s != "http" && s != "https")
        return false;
    // GLib reports a missing port as -1. An https address without a port becomes 443 and so
    // matches an https space whose port is 0 or 443, but not 8443.
    if (urlPort <= 0)
        urlPort = s == "https" ? 443 : 80;
    GCharPtr protocol(g_ascii_strdown(space.protocol.c_str(), -1));
    std::string p = protocol.c_str();
    int spacePort = space.port != 0 ? space.port : (p == "https" ? 443 : 80);
    return s == p && urlPort == spacePort && g_ascii_strcasecmp(host.c_str(), space.host.c_str()) == 0;
}

std::string QVHTTPAuthentication::promptText(const ProtectionSpace& space)
{
    if (space.realm.empty())
        return space.host;
    return space.host + " (" + space.realm + ")";
}

std::string QVHTTPAuthentication::promptTitle(const std::string& url)
{
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri)
        return {};
    // User info, path and query are left out, so a password inside the address does not show in
    // the title.
    GUri* reduced = g_uri_build(G_URI_FLAGS_NONE, g_uri_get_scheme(uri), nullptr, g_uri_get_host(uri),
                                g_uri_get_port(uri), "", nullptr, nullptr);
    GCharPtr text(g_uri_to_string(reduced));
    g_uri_unref(reduced);
    g_uri_unref(uri);
    return text.c_str();
}

} // namespace orvane

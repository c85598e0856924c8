/*
 * Turns a search template and a query into an address, and decides whether typed text opens an
 * address, opens a group or becomes a search. The two parts are independent: decideTypedText just
 * names the action, and searchAddressFor builds the address for a search. Neither keeps state;
 * keyword lookup and the test for address-like text come in as functions.
 */
#include "browser/search/SearchTemplate.h"

#include "browser/core/LinkPolicy.h"
#include "toolkit/URLExtras.h"

#include <glib.h>

namespace orvane {

namespace {

void replaceAll(std::string& s, const std::string& from, const std::string& to)
{
    size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        // Skips the inserted text, so a replacement that contains the placeholder is not expanded
        // again and the loop ends. The placeholder itself must not be empty.
        pos += to.size();
    }
}

std::string trimSpacesAndTabs(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

} // namespace

// The search text goes in last, so a "%d" inside it is not taken for the domain placeholder.
void transformFormatString(std::string& format, const std::string& domain, const std::string& search)
{
    replaceAll(format, "%d", domain);
    replaceAll(format, "%s", search);
}

// Gives an empty string both when the address cannot be parsed and when it has no host, as with
// "about:blank".
std::string hostOfAddress(const std::string& address)
{
    gchar* host = nullptr;
    if (!g_uri_split(address.c_str(), GUriFlags(G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED), nullptr, nullptr, &host,
                     nullptr, nullptr, nullptr, nullptr, nullptr))
        return {};
    std::string r = host ? host : "";
    g_free(host);
    return r;
}

std::optional<std::string> searchAddressFor(const std::string& query, const std::string& urlTemplate,
                                            const std::string& frontTabAddress)
{
    if (urlTemplate.empty())
        return std::nullopt;
    std::string format = urlTemplate;
    if (frontTabAddress.rfind("about:", 0) == 0) {
        // An about: page has no host to search within, so the last site restriction is cut out, 8
        // characters with its leading space: "q=%s site:%d" becomes "q=%s".
        size_t pos = format.rfind(" site:%d");
        if (pos != std::string::npos)
            format.erase(pos, 8);
    }
    // Without a query the result is the root of the engine's site. A template without a host gives
    // no address at all.
    if (query.empty()) {
        std::string host = hostOfAddress(format);
        if (host.empty())
            return std::nullopt;
        // The engine's own site, on the engine's port when it names one.
        gchar* scheme = nullptr;
        gint port = -1;
        // This repeats the split that hostOfAddress has just done successfully on the same string,
        // now for the scheme and port. The port stays -1 when none is named.
        g_uri_split(format.c_str(), GUriFlags(G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED), &scheme, nullptr, nullptr,
                    &port, nullptr, nullptr, nullptr, nullptr);
        std::string site = std::string(scheme ? scheme : "https") + "://" + host;
        if (port > 0)
            site += ":" + std::to_string(port);
        g_free(scheme);
        return site + "/";
    }
    transformFormatString(format, hostOfAddress(frontTabAddress), URIUtils::stringByEncodingURLParameter(query));
    return format;
}

// The order of the tests decides: blank text returns at once, then a keyword wins over everything
// else, then the address field may choose a search, and whatever remains is opened as an address.
TypedTextDecision decideTypedText(const std::string& rawText, int destination,
                                  const std::function<std::optional<std::vector<std::string>>(const std::string&)>& resolveKeyword,
                                  bool isWindowAddressField, bool enhancedMode,
                                  const std::function<bool(const std::string&)>& looksLikeAddress)
{
    TypedTextDecision d;
    std::string text = trimSpacesAndTabs(rawText);
    d.text = text;
    if (text.empty())
        return d;
    if (resolveKeyword) {
        // An empty list counts as no match and falls through to the later tests.
        if (auto urls = resolveKeyword(text); urls && !urls->empty()) {
            d.allowPopups = true;
            if (urls->size() > 1) {
                d.kind = TypedTextDecision::Kind::OpenGroup;
                d.addresses = *urls;
                // The group may take over existing tabs unless the user asked for a new window or
                // a new tab.
                d.reuseFromFirst = destination != kDestinationNewWindow && destination != kDestinationNewTab;
                return d;
            }
            d.kind = TypedTextDecision::Kind::OpenAddress;
            d.addresses = *urls;
            return d;
        }
    }
    // All four conditions are needed, so text typed elsewhere, or without enhanced mode or a test
    // function, is opened as it stands.
    if (isWindowAddressField && enhancedMode && looksLikeAddress && !looksLikeAddress(text)) {
        d.kind = TypedTextDecision::Kind::Search;
        return d;
    }
    d.kind = TypedTextDecision::Kind::OpenAddress;
    d.addresses = {text};
    return d;
}

} // namespace orvane

/*
 * Turns typed text into a loadable URL, and URLs back into display and referrer strings.
 * loadableURLForURI tries its readings in a fixed order: internal about page, file path, known
 * scheme, bare host, web search. Its bare-host cases go through URLForAddressWithoutScheme, which
 * chooses http or https with isLocalHost. The one piece of shared state is the scheme set that
 * registerWebKitScheme extends and isSchemeHandledByWebKit reads.
 */
#include "web/core/QVAddressFixup.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <set>

namespace orvane {

namespace {

std::set<std::string>& webKitSchemes()
{
    static std::set<std::string> s{"http", "https", "file", "data", "blob", "about", "javascript", "ws", "wss"};
    return s;
}

bool isLocalHost(std::string host)
{
    while (!host.empty() && host.front() == '[')
        host.erase(0, 1);
    while (!host.empty() && host.back() == ']')
        host.pop_back();
    host = asciiLower(host);
    // The suffix is 10 characters long, so a bare ".localhost" fails and "a.localhost" passes.
    if (host == "localhost" || (host.size() > 10 && host.ends_with(".localhost")))
        return true;
    if (host == "::1")
        return true;
    // An IPv4 address whose first byte is 127.
    int a, b, c, d;
    char tail;
    if (std::sscanf(host.c_str(), "%d.%d.%d.%d%c", &a, &b, &c, &d, &tail) == 4)
        return a == 127 && b >= 0 && b < 256 && c >= 0 && c < 256 && d >= 0 && d < 256;
    return false;
}

} // namespace

std::optional<QVURL> QVAddressFixup::URLForAddressWithoutScheme(const std::string& text)
{
    std::string encoded = QVURL::percentEncode(trimWhitespace(text), QVURL::Allowed::FragmentAndBrackets);
    // Parsed as https first because the host must be split from port and path before it can be
    // judged; "localhost:3000/a" is then parsed again as http.
    auto url = QVURL::parse("https://" + encoded);
    if (!url)
        return std::nullopt;
    if (isLocalHost(url->host()))
        return QVURL::parse("http://" + encoded);
    return url;
}

std::optional<QVURL> QVAddressFixup::loadableURLForURI(const std::string& input, bool keywordEnabled, const std::string& homeDir)
{
    std::string text = trimWhitespace(input);
    if (text.empty())
        return std::nullopt;
    std::string lower = asciiLower(text);

    // "about:config" becomes "x-orvane-about:config"; "about:blank" is left out and goes on to the
    // scheme test below.
    if (lower.starts_with("about:") && !lower.starts_with("about:blank"))
        return QVURL::parse(std::string(kQVInternalAboutScheme) + ":" + text.substr(6));

    auto candidate = QVURL::parse(text);
    if (!candidate)
        candidate = QVURL::parse(QVURL::percentEncode(text, QVURL::Allowed::Fragment));

    if (text[0] == '/' || text[0] == '~') {
        std::string path = text;
        // Only the user's own home is expanded: "~/a.html" with home "/home/u" gives
        // "/home/u/a.html", while "~bob/a" keeps its tilde.
        if (path == "~" || path.starts_with("~/"))
            path = homeDir + path.substr(1);
        return QVURL::fileURLWithPath(path);
    }

    if (candidate && !candidate->scheme().empty()) {
        std::string scheme = candidate->lowerScheme();
        static const char* known[] = {"about", "javascript", "data", "mailto", "tel", "sms", "news", "blob", "file", "view-source", "x-orvane-about"};
        bool listed = std::find_if(std::begin(known), std::end(known), [&](const char* k) { return scheme == k; }) != std::end(known);
        // A name before a colon is not always a scheme. The dot test keeps "example.com:8080" out,
        // and "localhost:8080" is neither listed nor followed by "://", so both reach the host
        // rules.
        if (scheme.find('.') == std::string::npos && (lower.starts_with(scheme + "://") || listed))
            return candidate;
    }

    bool hasSpace = text.find_first_of(" \t\n\r") != std::string::npos;
    if (!hasSpace && (text.find('.') != std::string::npos || lower.starts_with("localhost")))
        return URLForAddressWithoutScheme(text);
    // A bracketed IPv6 address such as "[::1]:8080" may hold no dot, so the test above misses it.
    if (!hasSpace && text[0] == '[')
        return URLForAddressWithoutScheme(text);
    if (keywordEnabled)
        return QVURL::parse(std::string(kSearchPrefix) + QVURL::percentEncode(text, QVURL::Allowed::QueryValue));
    return URLForAddressWithoutScheme(text);
}

std::string QVAddressFixup::displayURIForURL(const std::optional<std::string>& absoluteString)
{
    if (!absoluteString)
        return {};
    static const std::string prefix = std::string(kQVInternalAboutScheme) + ":";
    // Undoes the about rewrite of loadableURLForURI; the prefix matches in any case and the rest
    // is kept as written.
    if (startsWithNoCase(*absoluteString, prefix))
        return "about:" + absoluteString->substr(prefix.size());
    return *absoluteString;
}

bool QVAddressFixup::isSchemeHandledByWebKit(const std::string& lowerScheme)
{
    return webKitSchemes().count(lowerScheme) > 0;
}

void QVAddressFixup::registerWebKitScheme(const std::string& lowerScheme)
{
    webKitSchemes().insert(asciiLower(lowerScheme));
}

bool QVAddressFixup::isInternalScheme(const std::string& lowerScheme)
{
    return lowerScheme == kQVInternalAboutScheme || lowerScheme == kQVViewSourceScheme;
}

std::optional<std::string> QVAddressFixup::refererForLoad(const std::optional<std::string>& referrer)
{
    if (!referrer || referrer->empty())
        return std::nullopt;
    auto url = QVURL::parse(*referrer);
    if (!url || !url->lowerScheme().starts_with("http"))
        return std::nullopt;
    return url->strippedOfCredentialsAndFragment();
}

} // namespace orvane

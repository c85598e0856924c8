/*
 * Answers yes-or-no questions about navigations, responses and failed loads from plain strings and
 * flags. The functions share no state; the one thing changed is the caller's pending internal
 * load, which isAllowedInternalNavigation clears on a match.
 */
#include "web/core/QVNavigationPolicy.h"

#include "web/core/QVAddressFixup.h"
#include "web/core/QVURL.h"

#include <glib.h>

#include <string_view>

namespace orvane {

bool QVNavigationPolicy::isAllowedInternalNavigation(const Action& action, std::optional<std::string>& browserInternalLoad)
{
    if (browserInternalLoad && *browserInternalLoad == action.url) {
        // Cleared on the match, so a second navigation to the same address has to pass the tests
        // below.
        browserInternalLoad.reset();
        return true;
    }
    if (!action.targetIsMainFrame)
        return false;
    if (action.type == kBackForward || action.type == kReload)
        return true;
    // A source address that does not parse counts as not internal.
    auto source = QVURL::parse(action.sourceFrameURL);
    return source && QVAddressFixup::isInternalScheme(source->lowerScheme());
}

bool QVNavigationPolicy::isCertificateExceptionLink(const std::string& url)
{
    auto u = QVURL::parse(url);
    return u && u->lowerScheme() == kQVInternalAboutScheme && asciiLower(u->path()) == "certexception";
}

std::optional<std::string> QVNavigationPolicy::certificateExceptionToken(const std::string& url)
{
    // Only the query is looked at; the caller tests the link with isCertificateExceptionLink.
    auto u = QVURL::parse(url);
    if (!u || !u->query())
        return std::nullopt;
    std::optional<std::string> token;
    const std::string& q = *u->query();
    size_t start = 0;
    // With "a=1&token=x%20y", the first item ends at 3, the second starts at 4 and gives "x y". An
    // item "token" without '=' gives an empty string, as does a value that cannot be decoded.
    while (start <= q.size()) {
        size_t end = q.find('&', start);
        if (end == std::string::npos)
            end = q.size();
        std::string item = q.substr(start, end - start);
        size_t eq = item.find('=');
        std::string name = item.substr(0, eq);
        if (QVURL::percentDecode(name).value_or("") == "token")
            token = eq == std::string::npos ? std::string() : QVURL::percentDecode(item.substr(eq + 1)).value_or("");
        start = end + 1;
    }
    return token;
}

bool QVNavigationPolicy::isAttachment(const std::optional<std::string>& contentDisposition)
{
    if (!contentDisposition)
        return false;
    return asciiLower(trimWhitespace(*contentDisposition)).starts_with("attachment");
}

bool QVNavigationPolicy::isMoveWithinDocument(const std::string& shown, const std::string& to)
{
    std::size_t hash = to.find('#');
    if (hash == std::string::npos || shown.empty())
        return false;
    // From "page#a" to "page#b" both sides are "page", so it is a move. A target without '#' was
    // refused above, even when the page is the same.
    std::string_view page = std::string_view(shown).substr(0, shown.find('#'));
    return page == std::string_view(to).substr(0, hash);
}

bool QVNavigationPolicy::isInterruptedByNetworkStack(std::string_view errorDomain, int code)
{
    constexpr int kGIOCancelled = 19;     // G_IO_ERROR_CANCELLED
    constexpr int kWebKitInternal = 300; // WebKit's internal error
    return (errorDomain == "g-io-error-quark" && code == kGIOCancelled) ||
           (errorDomain == "WebKitErrorDomain" && code == kWebKitInternal);
}

} // namespace orvane

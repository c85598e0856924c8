/*
 * Holds what a tab knows about its page as plain data, with no widgets or web view, and answers
 * questions about addresses from their text alone. Status texts sit in four slots of which the
 * lowest filled one is shown; running resources form a set whose emptying marks the end of a load.
 * Popups, feeds, search plug-ins and login origins pile up in lists that a new page clears
 * together, while statuses and resources are cleared by calls of their own. The address functions
 * keep no state.
 */
#include "browser/tab/TabPageState.h"

#include "platform/Localization.h"

#include <algorithm>
#include <glib.h>

namespace orvane {

namespace {

std::string lower(std::string s)
{
    for (char& c : s)
        c = g_ascii_tolower(c);
    return s;
}

std::string schemeOf(const std::string& url)
{
    // GLib answers null for text without a valid scheme; that becomes an empty string, which
    // matches none of the schemes compared below.
    gchar* s = g_uri_parse_scheme(url.c_str());
    std::string r = s ? lower(s) : std::string();
    g_free(s);
    return r;
}

bool hasPrefixIgnoringCase(const std::string& s, const std::string& prefix)
{
    return s.size() >= prefix.size() && g_ascii_strncasecmp(s.c_str(), prefix.c_str(), prefix.size()) == 0;
}

std::string unescaped(const std::string& s)
{
    // Null comes back for a malformed escape, and the text is then kept as it was: "a%20b" becomes
    // "a b", but "a%zz" stays "a%zz".
    gchar* u = g_uri_unescape_string(s.c_str(), nullptr);
    std::string r = u ? u : s;
    g_free(u);
    return r;
}

} // namespace

std::string TabPageState::statusString() const
{
    // A slot counts as filled when it holds a string, even an empty one; std::nullopt is what
    // frees it for the slots behind.
    for (const auto& slot : m_status)
        if (slot)
            return *slot;
    return {};
}

void TabPageState::setStatus(int slot, std::optional<std::string> text)
{
    if (slot < 0 || slot > 3)
        return;
    m_status[size_t(slot)] = std::move(text);
}

int TabPageState::slotForStatusType(int type)
{
    if (type == 1)
        return kStatusType1;
    if (type == 2)
        return kStatusType2;
    return kStatusLink;
}

bool TabPageState::resourceCompleted(const std::string& identifier)
{
    // An identifier that is not in the set answers false, so a late report from an earlier load is
    // not taken for the end of this one.
    if (!m_loadingResources.erase(identifier))
        return false;
    return m_loadingResources.empty();
}

std::optional<double> TabPageState::progressPercent(double current, double maximum)
{
    if (maximum <= 0)
        return std::nullopt;
    // The result is not clamped: 50 of 200 gives 25, and 300 of 200 gives 150.
    return current / maximum * 100.0;
}

void TabPageState::addBlockedPopup(const std::string& url, const Value& features)
{
    // Features that are not a dictionary are stored as an empty one, so readers of the list can
    // look up keys without testing the type.
    m_blockedPopups.push_back(Value::dictionary({{"url", url}, {"features", features.isDictionary() ? features : Value(Dictionary{})}}));
}

void TabPageState::addFeed(const std::string& uri, const std::string& title)
{
    m_feeds.push_back(Value::dictionary({{"feeduri", uri}, {"feedtitle", title}}));
}

void TabPageState::addSearchPlugin(const std::string& url, const std::string& mimeType, const std::string& name)
{
    m_searchPlugins.push_back(Value::dictionary({{"SearchPluginURL", url}, {"SearchPluginMIMEType", mimeType}, {"SearchPluginName", name}}));
}

bool TabPageState::addLoginOrigin(const std::string& origin)
{
    if (std::find(m_loginOrigins.begin(), m_loginOrigins.end(), origin) != m_loginOrigins.end())
        return false;
    m_loginOrigins.push_back(origin);
    return true;
}

void TabPageState::clearPageLists()
{
    m_blockedPopups.clear();
    m_feeds.clear();
    m_searchPlugins.clear();
    m_loginOrigins.clear();
}

namespace TabAddress {

bool isHistoryURL(const std::string& url)
{
    std::string s = schemeOf(url);
    return s == "http" || s == "https" || s == "file";
}

bool isEmpty(const std::string& currentURI) { return currentURI == "about:blank"; }

bool isInternalURI(const std::string& currentURI)
{
    return currentURI.rfind("about:", 0) == 0 || currentURI.rfind("view-source:", 0) == 0;
}

bool isBookmarkable(const std::string& currentURI)
{
    if (isEmpty(currentURI))
        return false;
    std::string s = schemeOf(currentURI);
    // An address without a scheme yields "" here and so counts as bookmarkable.
    return s != "javascript" && s != "data";
}

bool canReload(const std::string& currentURI)
{
    if (isEmpty(currentURI))
        return false;
    std::string l = lower(currentURI);
    // The whole address is compared, in lower case: "About:Config" is refused, while the same
    // address with anything after it can be reloaded.
    return l != "about:bookmarks" && l != "about:history" && l != "about:config";
}

bool isPageLoadErrorOverlayShowing(const std::string& documentURI)
{
    return documentURI.rfind("about:neterror", 0) == 0 || documentURI.rfind("about:certerror", 0) == 0;
}

std::string displayTitle(const std::string& address, const std::string& pageTitle)
{
    static const std::string kViewSource = "view-source:";
    // Tested before the page title, so a source view is named after its address even when the page
    // reports a title.
    if (address.rfind(kViewSource, 0) == 0) {
        std::string format = localizedString("SourceOf");
        std::string rest = unescaped(address.substr(kViewSource.size()));
        size_t at = format.find("%@");
        if (at != std::string::npos)
            return format.replace(at, 2, rest);
        return format + " " + rest;
    }
    if (!pageTitle.empty())
        return pageTitle;
    if (address == "about:blank")
        return localizedString("UntitledPageTitle");
    if (address.rfind("file://", 0) == 0) {
        std::string path = address.substr(7);
        size_t q = path.find_first_of("?#");
        if (q != std::string::npos)
            path = path.substr(0, q);
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        size_t slash = path.rfind('/');
        return unescaped(slash == std::string::npos ? path : path.substr(slash + 1));
    }
    return address;
}

std::optional<std::string> scriptAddressRefusal(const std::string& address)
{
    if (!hasPrefixIgnoringCase(address, "javascript:") && !hasPrefixIgnoringCase(address, "data:"))
        return std::nullopt;
    // The prefix test guarantees a colon, and lower case makes "JavaScript:" read as 'javascript:'
    // in the message.
    std::string scheme = lower(address.substr(0, address.find(':')));
    return "Can't set URL of tab to a '" + scheme + ":' URI.";
}

} // namespace TabAddress

} // namespace orvane

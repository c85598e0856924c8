/*
 * Decides where links and address lists open, working only on strings, flags and counts and
 * keeping no state. Scheme checks compare the lower-cased text before the first colon, and
 * decideLinkClick consults IsLinkOpenableFromPage before it allows a new tab or window.
 * planURLArrayOpen only describes which tabs to use; the caller has to carry out the plan.
 */
#include "browser/core/LinkPolicy.h"

#include <glib.h>

namespace orvane {

namespace {

std::string lower(const std::string& s)
{
    std::string r = s;
    for (char& c : r)
        c = g_ascii_tolower(c);
    return r;
}

// The scheme of an address as written (before the first ":"), lower-cased; empty
// when the text has no valid scheme.
std::string schemeOf(const std::string& url)
{
    size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0)
        return {};
    for (size_t i = 0; i < colon; ++i) {
        char c = url[i];
        // Digits and "+", "-", "." are accepted only after the first character. A host with a port
        // therefore reads as a scheme too: "localhost:8080" gives "localhost".
        bool ok = g_ascii_isalpha(c) || (i > 0 && (g_ascii_isdigit(c) || c == '+' || c == '-' || c == '.'));
        if (!ok)
            return {};
    }
    return lower(url.substr(0, colon));
}

// Leading and trailing whitespace and control characters do not hide a scheme.
std::string stripped(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 0x20)
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20)
        --e;
    return s.substr(b, e - b);
}

} // namespace

bool shouldLoadInBackground(int destination, bool loadTabsInBackgroundPref, bool shiftHeld)
{
    bool answer = destination == kDestinationNewTab ? loadTabsInBackgroundPref : false;
    // Shift also affects destinations other than a new tab: their answer starts as false, so
    // holding Shift makes it true.
    return shiftHeld ? !answer : answer;
}

bool IsLinkOpenableFromPage(const std::string& linkURLIn, const std::string& pageURLIn)
{
    std::string linkURL = stripped(linkURLIn);
    std::string link = schemeOf(linkURL);
    std::string page = schemeOf(stripped(pageURLIn));

    // These refusals come before the page's own scheme is considered, so even an "about" page
    // cannot open such links.
    if (link == "javascript" || link == "data")
        return false;
    if (link == "file" && page != "file")
        return false;

    // A link is plain unless it shows page source or an internal page; "about:blank" counts as
    // plain, and so does text without a scheme. Links that are not plain open only from the page
    // schemes tested below.
    bool plain = true;
    if (link == "view-source" || link == "x-orvane-about")
        plain = false;
    else if (link == "about" && lower(linkURL) != "about:blank")
        plain = false;

    if (page == "about" || page == "x-orvane-about")
        return true;
    if (plain)
        return true;
    return page == "view-source";
}

bool isSafeDroppedURL(const std::string& url)
{
    // Web engines drop tabs and line breaks anywhere in an address before they
    // read its scheme: so does this check (with every other control character).
    std::string s;
    for (char c : url)
        if (static_cast<unsigned char>(c) > 0x20)
            s += c;
    if (s.empty())
        return false;
    std::string scheme = schemeOf(s);
    // Text without a valid scheme yields an empty string here and is accepted.
    return scheme != "javascript" && scheme != "data" && scheme != "vbscript";
}

TabOpenPlan planURLArrayOpen(std::size_t addressCount, std::size_t tabCount, std::optional<std::size_t> selected,
                             int policy, bool background)
{
    TabOpenPlan plan;
    if (addressCount == 0)
        return plan;
    // With no selection, s starts at tabCount, so the reuse-from-selected policy appends every
    // address.
    std::size_t s = selected.value_or(tabCount);
    for (std::size_t j = 0; j < addressCount; ++j) {
        if (policy == kTabOpenPolicyReuseFromFirst && j < tabCount) {
            plan.targets.emplace_back(j);
        } else if (policy == kTabOpenPolicyReuseFromSelected && s < tabCount) {
            // Once s reaches tabCount the rest are appended: three addresses over four tabs with
            // tab 2 selected give 2, 3 and a new tab, and tab 2 is selected afterwards.
            plan.targets.emplace_back(s);
            ++s;
        } else {
            plan.targets.emplace_back(std::nullopt);
        }
    }
    // Only appended tabs can stay in the background; both reuse policies bring the first address's
    // tab to the front. Calling front() is valid because an empty list returned earlier.
    bool keepSelection = policy == kTabOpenPolicyAppend && background;
    if (!keepSelection) {
        const auto& first = plan.targets.front();
        // A new tab for the first address is the first one appended.
        plan.selectIndex = first ? *first : tabCount;
    }
    return plan;
}

LinkClickAction decideLinkClick(const std::string& linkURL, const std::string& pageURL, unsigned modifierFlags,
                                int buttonNumber, bool openTabsForMiddleClickPref)
{
    bool middle = buttonNumber == 2;
    bool command = modifierFlags & kCommandKeyMask;
    // Option matters only without Command or the middle button, and saving skips the scheme check
    // that opening goes through.
    if (!middle && !command)
        return (modifierFlags & kAlternateKeyMask) ? LinkClickAction::Save : LinkClickAction::NotHandled;
    if (!IsLinkOpenableFromPage(linkURL, pageURL))
        return LinkClickAction::Swallow;
    return openTabsForMiddleClickPref ? LinkClickAction::OpenNewTab : LinkClickAction::OpenNewWindow;
}

} // namespace orvane

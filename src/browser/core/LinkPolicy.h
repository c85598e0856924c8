#pragma once
// How a browser window decides where addresses open: destinations, the
// background rule, lists of addresses over existing tabs, and which links a
// page may open in another tab or window.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// Where an address opens; any value other than 0 and 1 means the current tab.
enum BrowserOpenDestination : int {
    kDestinationNewWindow = 0,
    kDestinationNewTab = 1,
    kDestinationCurrentTab = 2,
};

// How a list of addresses is spread over the window's tabs: the policies
// kTabOpenPolicyAppend (0, every address gets a new tab at the end),
// kTabOpenPolicyReuseFromFirst (1, into the existing tabs from the first one) and
// kTabOpenPolicyReuseFromSelected (2, from the selected tab onward), shared with
// the application shell.
using TabOpenPolicy = int;
inline constexpr TabOpenPolicy kTabOpenPolicyAppend = 0;
inline constexpr TabOpenPolicy kTabOpenPolicyReuseFromFirst = 1;
inline constexpr TabOpenPolicy kTabOpenPolicyReuseFromSelected = 2;

// Modifier bits as the window's events carry them.
constexpr unsigned kShiftKeyMask = 0x20000;
constexpr unsigned kControlKeyMask = 0x40000;
constexpr unsigned kAlternateKeyMask = 0x80000;
constexpr unsigned kCommandKeyMask = 0x100000;

// The background rule: for a new tab the answer starts as the
// "browser.tabs.loadInBackground" preference, otherwise as no; Shift inverts it.
// The Shift state is the sender's key-equivalent mask when the sender is a
// menu item, else the current event's.
bool shouldLoadInBackground(int destination, bool loadTabsInBackgroundPref, bool shiftHeld);

// Whether a page may open a link in another tab or window (links clicked with
// Command or the middle button, links dropped on tabs).
bool IsLinkOpenableFromPage(const std::string& linkURL, const std::string& pageURL);

// Whether a link dropped on the window may open: never script ("javascript:")
// or inline data ("data:") addresses, whatever case or leading blanks hide them.
bool isSafeDroppedURL(const std::string& url);

// The plan for loading a list of addresses into a window's tabs.
struct TabOpenPlan {
    // For each address in order: the index of an existing tab, or nothing for a
    // new tab appended at the end.
    std::vector<std::optional<std::size_t>> targets;
    // The tab to select afterwards (an index into the tab list as it will be),
    // or nothing when the selection stays.
    std::optional<std::size_t> selectIndex;
};

// tabCount: tabs before anything opens; selected: index of the selected tab (or
// nothing); background: the background rule's answer for a new tab with no sender.
TabOpenPlan planURLArrayOpen(std::size_t addressCount, std::size_t tabCount, std::optional<std::size_t> selected,
                             int policy, bool background);

// What a link click with modifiers does.
enum class LinkClickAction {
    NotHandled,   // the page follows the link itself
    Save,         // Option-click: download the link
    Swallow,      // refused by the scheme check: handled, nothing opens
    OpenNewTab,
    OpenNewWindow,
};

// modifierFlags with the low 16 bits cleared; buttonNumber 2 is the middle button.
LinkClickAction decideLinkClick(const std::string& linkURL, const std::string& pageURL, unsigned modifierFlags,
                                int buttonNumber, bool openTabsForMiddleClickPref);

} // namespace orvane

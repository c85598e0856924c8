#pragma once
// The state a tab keeps about the page it shows: status texts by priority,
// blocked popups, feeds, search plug-ins, login origins, loading resources,
// progress and security, and the rules that read addresses.

#include "platform/Value.h"

#include <array>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvane {

class TabPageState {
public:
    // Status slots, highest priority first.
    enum StatusSlot { kStatusLink = 0, kStatusLoading = 1, kStatusType1 = 2, kStatusType2 = 3 };

    // The text of the lowest-numbered filled slot, else "".
    std::string statusString() const;
    void setStatus(int slot, std::optional<std::string> text);
    void clearAllStatus() { m_status.fill(std::nullopt); }
    // The container's status request: type 1 fills slot 2, type 2 slot 3, others slot 0.
    static int slotForStatusType(int type);

    // Resources reported as loading; answers true when the set became empty.
    void resourceStarted(const std::string& identifier) { m_loadingResources.insert(identifier); }
    bool resourceCompleted(const std::string& identifier);
    void clearResources() { m_loadingResources.clear(); }

    // Progress in percent from a current and maximum count; nothing for a maximum <= 0.
    static std::optional<double> progressPercent(double current, double maximum);

    // Lists of the current page.
    void addBlockedPopup(const std::string& url, const Value& features);
    void addFeed(const std::string& uri, const std::string& title);
    void addSearchPlugin(const std::string& url, const std::string& mimeType, const std::string& name);
    // Answers false when the origin was already listed.
    bool addLoginOrigin(const std::string& origin);
    // A new page forgets them all.
    void clearPageLists();
    void clearBlockedPopups() { m_blockedPopups.clear(); }

    const Array& blockedPopups() const { return m_blockedPopups; }
    const Array& feedList() const { return m_feeds; }
    const Array& detectedSearchPlugins() const { return m_searchPlugins; }
    const std::vector<std::string>& loginOrigins() const { return m_loginOrigins; }
    bool popupsBlocked() const { return !m_blockedPopups.empty(); }
    bool feedsDetected() const { return !m_feeds.empty(); }

private:
    std::array<std::optional<std::string>, 4> m_status;
    std::set<std::string> m_loadingResources;
    Array m_blockedPopups, m_feeds, m_searchPlugins;
    std::vector<std::string> m_loginOrigins;
};

// Address rules of a tab.
namespace TabAddress {
// http, https or file (lower-cased scheme): pages recorded in history.
bool isHistoryURL(const std::string& url);
bool isEmpty(const std::string& currentURI);            // "about:blank"
bool isInternalURI(const std::string& currentURI);      // "about:" or "view-source:"
bool isBookmarkable(const std::string& currentURI);     // not empty, not javascript: or data:
bool canReload(const std::string& currentURI);          // not empty, not the manager or config pages
bool isPageLoadErrorOverlayShowing(const std::string& documentURI);
// The title shown for a page: "SourceOf" for source views, the page title, "UntitledPageTitle"
// for about:blank, a file's name, else the address.
std::string displayTitle(const std::string& address, const std::string& pageTitle);
// The "Can't set URL of tab" refusal of a script: the message, or nothing when allowed.
std::optional<std::string> scriptAddressRefusal(const std::string& address);
} // namespace TabAddress

} // namespace orvane

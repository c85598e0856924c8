#pragma once
// The page events a browser view sends to its listeners (the tab holder first).
// Every operation has an empty default so a listener overrides only what it follows;
// the order below is the documented order of the events.

#include "platform/Geometry.h"
#include "platform/Value.h"

#include <cstdint>
#include <string>

namespace orvane {

class QVContextMenuInfo;

class QVBrowserListener {
public:
    virtual ~QVBrowserListener() = default;

    virtual void onLoadingStarted() {}                                    // 1
    virtual void onLoadingCompleted(bool succeeded) {}                    // 2
    virtual void onResourceLoadingStarted(const void* resource) {}        // 3 (never sent)
    virtual void onResourceLoadingCompleted(const void* resource) {}      // 4 (never sent)
    virtual void onProgressChange(std::int64_t progress, std::int64_t outOf) {}   // 5 (never sent)
    virtual void onProgressChange64(std::int64_t progress, std::int64_t outOf) {} // 6
    virtual void onLocationChange(const std::string& url, bool isNewPage, std::int32_t requestStatus) {} // 7
    virtual void onStatusChange(const std::string& status) {}             // 8 (never sent)
    virtual void onSecurityStateChange(std::int32_t state) {}             // 9
    virtual void onShowContextMenu(const QVContextMenuInfo& info) {}      // 10
    virtual void onShowTooltip(Point where, const std::string& withText) {} // 11 (never sent)
    virtual void onHideTooltip() {}                                       // 12 (never sent)
    virtual void onPopupBlocked(const std::string& url, const std::string& fromPage, const Value& features) {} // 13
    virtual void onFoundShortcutIcon(const std::string& url) {}           // 14
    virtual void onFeedDetected(const std::string& url, const std::string& feedTitle) {} // 15
    virtual void onSearchPluginDetected(const std::string& url, const std::string& mimeType,
                                        const std::string& displayName) {} // 16
    virtual void onLoginFormFoundAtOrigin(const std::string& origin) {}   // 17
    virtual void onLoginFieldActivatedAtOrigin(const std::string& origin) {} // 18
    virtual void onLoginSubmittedAtOrigin(const std::string& origin, const std::string& username,
                                          const std::string& password) {} // 19
};

} // namespace orvane

#pragma once
// What a tab's holder tells its window while it is the front tab, and what it
// asks of the window that made it. Images travel as resource names.

#include "platform/Value.h"

#include <cstdint>
#include <string>

namespace orvane {

class QVBrowserView;

class BrowserUIDelegate {
public:
    virtual ~BrowserUIDelegate() = default;
    virtual void loadingStarted() = 0;
    virtual void loadingDone(bool activateContent) = 0;
    virtual void setLoadingProgress(float percent) = 0;
    virtual void updateWindowTitle(const std::string& title) = 0;
    virtual void updateStatus(const std::string& status) = 0;
    virtual void updateLocationFields(const std::string& url, bool ignoreTyping) = 0;
    virtual void updateSiteIcons(const std::string& iconName) = 0;
    virtual void showPopupBlocked(bool blocked) = 0;
    virtual void showSecurityState(std::int32_t state) = 0;
    virtual void showFeedDetected(bool detected) = 0;
    virtual void showSearchPluginDetected(bool detected) = 0;
    virtual void showBlockedPopups(const Array& popups, bool whitelistingSource) = 0;
    virtual void blacklistPopupsFromURL(const std::string& url) = 0;
    virtual bool userChangedLocationField() = 0;
    virtual void contentViewChangedTo(void* view, const std::string& url) = 0;
    // keyval and modifier flags of a key event a page wants to take.
    virtual bool shouldDivertKeyEquivalentToMenu(unsigned keyval, unsigned modifierFlags) = 0;
};

class BrowserUICreationDelegate {
public:
    virtual ~BrowserUICreationDelegate() = default;
    // A new tab for a window a page asked for; answers its web view.
    virtual QVBrowserView* createNewTabBrowser(bool inBackground) = 0;
};

} // namespace orvane

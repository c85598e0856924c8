#pragma once
// What the session keeper needs of the browser windows, their tabs and the
// download manager window, and what the windows tell it. The browser-window
// layer implements SessionWindowSource (BrowserWindowController::sessionWindowSource);
// the application shell hands it to its session keeper at start-up and registers
// a SessionStateObserver with the windows. Without them the session sees no
// windows and the windows report to no one.

#include "browser/core/LinkPolicy.h"
#include "platform/Geometry.h"

#include <optional>
#include <string>
#include <vector>

namespace orvane {

// One tab as its holder reports it.
struct SessionTabState {
    bool isEmpty = false;      // the tab shows "about:blank"
    std::string pendingURI;    // the address it is still loading, or empty
    std::string currentURI;    // the address it shows now
};

// One browser window (its controller and window together).
class SessionBrowserWindow {
public:
    virtual ~SessionBrowserWindow() = default;

    // The tab list in tab order and the selected tab (nothing when none).
    virtual std::vector<SessionTabState> tabs() const = 0;
    virtual std::optional<std::size_t> selectedTabIndex() const = 0;
    virtual bool isMiniaturized() const = 0;
    virtual bool toolbarIsVisible() const = 0;
    virtual bool bookmarkBarIsVisible() const = 0;
    virtual bool statusBarIsVisible() const = 0;
    virtual Rect frame() const = 0;
    // The visible area of the screen the window is on, if known.
    virtual std::optional<Rect> screenVisibleFrame() const = 0;

    virtual void setToolbarVisible(bool visible) = 0;
    virtual void setBookmarkBarIsVisible(bool visible) = 0;
    virtual void setStatusBarIsVisible(bool visible) = 0;
    virtual void setFrame(const Rect& frame) = 0;
    virtual void showWindow() = 0;
    // Loads the addresses into tabs; tabOpenPolicy as the window controller
    // defines it (1: the n-th address into the existing n-th tab, else a new tab).
    virtual void openURLArray(const std::vector<std::string>& urls, int tabOpenPolicy, bool allowPopups) = 0;
    virtual void selectTabViewItemAtIndex(std::size_t index) = 0;
    // Restores the window's tabs: the addresses into tabs as openURLArray does
    // with policy 1, the tab at `selected` in front. A window may leave the other
    // tabs unloaded until they first come to the front.
    virtual void restoreTabs(const std::vector<std::string>& urls, std::size_t selected)
    {
        openURLArray(urls, kTabOpenPolicyReuseFromFirst, false);
        selectTabViewItemAtIndex(selected);
    }
    virtual void miniaturize() = 0;
};

struct SessionDownloadWindowState {
    bool miniaturized = false;
    bool key = false;
    bool visible = false;
};

class SessionWindowSource {
public:
    virtual ~SessionWindowSource() = default;

    // The browser windows whose controller is exactly the browser window
    // controller class, front-most first.
    virtual std::vector<SessionBrowserWindow*> browserWindowsFrontToBack() = 0;
    // True when the window object of a window notification belongs to a browser
    // window (its controller is the browser window controller or a subclass).
    virtual bool isBrowserWindow(const void* window) = 0;
    // A new browser window made from the interface file "BrowserWindow", not yet
    // shown; null when it cannot be made.
    virtual SessionBrowserWindow* createBrowserWindow() = 0;
    // The visible areas of all attached screens, and of the main screen.
    virtual std::vector<Rect> screenVisibleFrames() = 0;
    virtual std::optional<Rect> mainScreenVisibleFrame() = 0;

    // The existing download manager window's state (all false when there is none).
    virtual SessionDownloadWindowState downloadWindowState() = 0;
    // Makes the shared download manager (creating it) and shows its window,
    // miniaturised when asked.
    virtual void showDownloadWindow(bool miniaturized) = 0;
    virtual void makeDownloadWindowKeyAndFront() = 0;
};

// Told by the browser windows whenever something the session keeps changed
// (tabs, their addresses, the selection, bars, frames).
class SessionStateObserver {
public:
    virtual ~SessionStateObserver() = default;
    virtual void windowStateChanged() = 0;
};

} // namespace orvane

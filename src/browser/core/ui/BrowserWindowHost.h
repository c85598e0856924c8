#pragma once
// The browser window as the features shown in it see it: what a tab, the page
// context menu, the bookmark bar, the bookmark manager and the tab overview ask
// of the window that holds them. The window's controller implements it and
// registers how a window's host is found and how a new window is made, so that
// no feature includes the window's own headers.

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class BookmarkItem;
class BrowserTabView;
class BrowserWrapper;
class Menu;
class MenuItem;
class QVContextMenuInfo;

class BrowserWindowHost {
public:
    // The host of the browser window `window`, or null (also when no window
    // kind has registered itself).
    static BrowserWindowHost* forWindow(GtkWindow* window);
    // A new browser window with the given chrome for a page's own window, its
    // window made but not shown, loading nothing and not saved in the session;
    // null when no window kind has registered itself.
    static BrowserWindowHost* newWindowForPage(std::uint32_t chromeMask);
    // How the window kind finds a window's host and makes a page's window.
    static void registerWindows(std::function<BrowserWindowHost*(GtkWindow*)> lookup,
                                std::function<BrowserWindowHost*(std::uint32_t)> pageWindowFactory);
    // Whether an address opened in a new tab or window (LinkPolicy's
    // destinations) loads in the background: the preference, reversed by Shift
    // on the menu item that asked, or else on the keyboard.
    static bool shouldLoadInBackgroundForDestination(int destination, const MenuItem* sender = nullptr);

    virtual ~BrowserWindowHost() = default;

    // The window and its tabs.
    virtual GtkWindow* window() = 0;
    virtual bool isWindowLoaded() const = 0;
    virtual BrowserTabView& tabBrowser() = 0;
    // The front tab's holder, or null.
    virtual BrowserWrapper* browserWrapper() const = 0;
    virtual void updateWindowTitle(const std::string& title) = 0;
    virtual void performClose() = 0;
    virtual void toggleTabThumbnailView() = 0;

    // Opening addresses.
    virtual void loadURL(const std::string& url, const std::optional<std::string>& referrer, bool focusContent,
                         bool allowPopups) = 0;
    virtual BrowserWindowHost* openNewWindowWithURL(const std::string& url, const std::optional<std::string>& referrer,
                                                    bool loadInBackground, bool allowPopups) = 0;
    virtual void openNewTabWithURL(const std::string& url, const std::optional<std::string>& referrer,
                                   bool loadInBackground, bool allowPopups, bool setJumpback) = 0;
    virtual void openURLArray(const std::vector<std::string>& urls, int tabOpenPolicy, bool allowPopups) = 0;
    virtual void openURLArrayReplacingTabs(const std::vector<std::string>& urls, bool closeExtraTabs,
                                           bool allowPopups) = 0;

    // What a tab asks of its window.
    virtual void closeBrowserWindow(BrowserWrapper* wrapper) = 0;
    virtual void sendBrowserWindowToBack(BrowserWrapper* wrapper) = 0;
    virtual void willShowPromptForBrowser(BrowserWrapper* wrapper) = 0;
    virtual void didDismissPromptForBrowser(BrowserWrapper* wrapper) = 0;
    virtual bool handleLinkClickToURL(const std::string& url, std::uint64_t modifierFlags,
                                      std::int64_t buttonNumber) = 0;
    // The page context menu, which belongs to the window: a tab's page asked for
    // it with `info`; then WebKit asks for the menu to show.
    virtual void showContextMenuForTab(const QVContextMenuInfo& info, BrowserWrapper& tab) = 0;
    virtual Menu* contextMenuForTab(BrowserWrapper& tab) = 0;

    // The window's commands (menu actions such as "savePage:").
    virtual bool validateWindowAction(const std::string& action) = 0;
    virtual bool shouldSuppressWindowActions() = 0;
    virtual void performWindowCommand(const std::string& action, MenuItem* sender, bool shiftHeld) = 0;
    virtual void revealBookmark(const std::shared_ptr<BookmarkItem>& item) = 0;
};

} // namespace orvane

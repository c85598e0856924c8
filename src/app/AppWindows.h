#pragma once
// What the application shell needs of the browser windows: one interface over a
// browser window with its controller, and one over the application's windows.
// The window layer implements both and registers them with AppWindows::setSystem
// at start-up; without one the shell sees no windows.

#include "browser/core/LinkPolicy.h" // tab open policies of openURLArray

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class AppBrowserWindow {
public:
    virtual ~AppBrowserWindow() = default;

    // Kind and state of the window.
    virtual bool isExactBrowserWindowController() const = 0; // not a subclass of the controller
    virtual bool hasFullBrowserChrome() const = 0;
    virtual bool isVisible() const = 0;
    virtual bool isMiniaturized() const = 0;
    virtual bool shouldSuppressWindowActions() const = 0;

    // Tabs.
    virtual std::size_t tabCount() const = 0;
    virtual std::optional<std::size_t> indexOfTabWithURL(const std::string& url) const = 0;
    virtual void selectTabAtIndex(std::size_t index) = 0;
    virtual bool frontTabIsEmpty() const = 0;
    virtual bool frontTabIsBusy() const = 0;
    virtual void setFrontTabBrowserActive() = 0;
    // Every tab agrees to close (the first refusal answers false).
    virtual bool tabsAllowClose() = 0;

    // Window operations.
    virtual void showWindow() = 0;
    virtual void orderBehind(AppBrowserWindow& other) = 0;
    virtual void makeKeyAndOrderFront() = 0;
    virtual void deminiaturize() = 0;
    virtual void performClose() = 0;
    virtual void setWindowClosesQuietly(bool quietly) = 0;
    virtual void autosaveWindowFrame() = 0;
    virtual void disableLoadPage() = 0;

    // Loads and commands of the controller.
    virtual void loadURL(const std::string& url, const std::optional<std::string>& referrer, bool focusContent,
                         bool allowPopups) = 0;
    virtual AppBrowserWindow* openNewWindowWithURL(const std::string& url, const std::optional<std::string>& referrer,
                                                   bool loadInBackground, bool allowPopups) = 0;
    virtual void openNewTabWithURL(const std::string& url, const std::optional<std::string>& referrer,
                                   bool loadInBackground, bool allowPopups, bool setJumpback) = 0;
    virtual void openURLArray(const std::vector<std::string>& urls, int tabOpenPolicy, bool allowPopups) = 0;
    virtual void openURLArrayReplacingTabs(const std::vector<std::string>& urls, bool closeExtraTabs,
                                           bool allowPopups) = 0;
    virtual void reload() = 0;
    virtual void newTab() = 0;
    virtual void home() = 0;
    virtual void focusURLBar() = 0;
    virtual void performAppropriateLocationAction() = 0;
    virtual void performAppropriateSearchAction() = 0;
};

class AppWindowSystem {
public:
    virtual ~AppWindowSystem() = default;
    // Every window whose controller is a browser window controller or a
    // subclass, front to back, shown or not.
    virtual std::vector<AppBrowserWindow*> windowsFrontToBack() = 0;
    virtual bool applicationIsHidden() = 0;
    // The main and key windows when they belong to browser window controllers.
    virtual AppBrowserWindow* mainWindow() = 0;
    virtual AppBrowserWindow* keyWindow() = 0;
    // A new browser window made from the "BrowserWindow" layout, not yet shown;
    // null when it cannot be made.
    virtual AppBrowserWindow* createBrowserWindow() = 0;
    // Whether a modal window or alert is up.
    virtual bool isModalSessionRunning() = 0;
};

namespace AppWindows {
void setSystem(AppWindowSystem* system);
AppWindowSystem* system();
} // namespace AppWindows

} // namespace orvane

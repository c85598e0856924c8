#pragma once
// The application menus on screen and their link to the windows: the menu
// model (app/ApplicationMenus) with the application's and the main browser
// window's answers, shown through a menu button at the end of every browser
// window's toolbar (the desktop here has no global menu bar), with the key
// equivalents as shortcuts of each browser window. The close-item keys follow
// the key window and its tab count.
//
// The application installs it once at start-up (install(application)); every
// browser window added to the application afterwards gets its button and
// shortcuts.

#include "app/ApplicationMenus.h"
#include "location/HistoryMenu.h"
#include "platform/GRef.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/MenuBridge.h"

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>

namespace orvane {

class BrowserWindowController;

class ApplicationMenusController : public ApplicationMenuHost, public HistoryMenuHost {
public:
    // Made once; `application` may be null (tests attach windows themselves).
    static ApplicationMenusController& install(GtkApplication* application);
    static ApplicationMenusController* shared();

    ApplicationMenus& menus() { return *m_menus; }
    // Gives a browser window its menu button and shortcuts (once per window).
    void attachToWindow(BrowserWindowController& controller);
    MenuBridge* bridgeForWindow(GtkWindow* window) const;
    GtkWidget* menuButtonForWindow(GtkWindow* window) const;
    // A key press in a browser window, before the page (capture) or after it:
    // answers whether the menus took it.
    bool handleKeyPress(GtkWindow* window, const std::string& key, unsigned modifierFlags, bool beforePage);
    // A GDK key value's name as the menus compare keys.
    static std::string keyName(unsigned keyval);
    // The desktop's standard about window (made once, then brought forward).
    GtkWindow* showAboutWindow(GtkWindow* parent);
    GtkWindow* aboutWindow() const { return m_aboutWindow; }
    // Follows the preferences the menus show (once the preference store exists).
    void observePreferences();

    // ApplicationMenuHost
    bool isRemovingWebsiteData() override;
    bool hasMainWindow() override { return mainWindow() != nullptr; }
    bool mainWindowSuppressesActions() override;
    bool mainWindowValidatesAction(const std::string& action) override;
    bool mainWindowValidatesMenuItem(MenuItem& item) override;
    bool mainWindowBookmarkBarVisible() override;
    bool mainWindowStatusBarVisible() override;
    bool mainWindowBookmarkManagerVisible() override;
    bool mainWindowCanHideBookmarks() override { return mainWindowBookmarkManagerVisible(); }
    bool mainWindowTextBasedPage() override;
    std::string mainWindowCurrentCharset() override;
    bool mainWindowIsFrontBrowserWindow() override;
    bool historyHasItems() override;
    std::optional<bool> keyOrMainBrowserWindowHasSeveralTabs() override;
    bool hasApplicationCommand(const std::string& action) override;
    void performApplicationCommand(const std::string& action, MenuItem* sender) override;
    // Window › Certificates: the desktop's certificate manager, when one is installed.
    static void showCertificateManager();
    void forwardToMainWindow(const std::string& action, MenuItem* sender) override;
    void reloadMainWindowWithCharset(const std::string& charset) override;
    // HistoryMenuHost
    void openBrowserWindowWithURL(const std::string& url) override;
    void loadURLInMainWindow(const std::string& url) override;
    void openURLFromMainWindow(const std::string& url, int destination, const MenuItem& sender) override;

private:
    explicit ApplicationMenusController(GtkApplication* application);
    BrowserWindowController* mainWindow();
    BrowserWindowController* frontWindowOrNew();
    void windowAdded(GtkWindow* window);
    void windowGone(GtkWindow* window);
    void closeAllWindows();
    // The application's commands, by action.
    void registerCommands();

    struct Attached {
        std::unique_ptr<MenuBridge> bridge;
        GtkWidget* button = nullptr; // owned by the toolbar
        SignalConnection active;
        SignalConnection destroyed;
    };

    GtkApplication* m_application;
    std::unique_ptr<ApplicationMenus> m_menus;
    std::map<GtkWindow*, Attached> m_windows;
    std::map<std::string, std::function<void(MenuItem*)>> m_commands;
    std::vector<NotificationObserver> m_observers;
    std::vector<SignalConnection> m_connections;
    GtkWindow* m_aboutWindow = nullptr; // weak
    bool m_observingPreferences = false;
};

} // namespace orvane

#pragma once
// The application delegate: runs the process as the GtkApplication
// "org.orvane.Orvane" (one instance per user session over D-Bus; a second start
// hands its addresses and files to the first), owns the ordered start-up, the
// quit sequence with the saving of the profile, the queue of profile problems,
// the removal of website data, and opens windows and addresses for requests
// from outside the program.
//
// Requests over D-Bus besides open/activate (application actions on
// /org/orvane/Orvane): "quit", "new-window", and "open-url" (a string) which
// waits for start-up to finish.

#include "app/AppArguments.h"
#include "app/QuitSequence.h"
#include "app/StartupSequence.h"
#include "app/WindowRouter.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/Value.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class BookmarkItem;
class BrowserWindowController;
class ServersMenuController;

class MainController : public QuitHost, public StartupHost {
public:
    static constexpr const char* kApplicationID = "org.orvane.Orvane";

    static MainController& sharedInstance();
    static MainController* sharedInstanceDontCreate();

    // Runs the application loop and answers the exit status.
    int run(const std::string& programName, const LaunchArguments& arguments);
    GtkApplication* application() const { return m_application; }

    // Start-up (the order is StartupSequence's).
    void ensureInitializationCompleted();
    bool isInitialized() const { return m_startup.isInitialized(); }
    void setInitialized(bool initialized);
    void applicationDidFinishLaunching();

    // StartupHost
    void ensureCoreServicesInitted() override;
    void setUpMenuTrackingWatch() override;
    void observeWindowLayering() override {}   // the application menus follow window layering
    void observeBookmarkNotifications() override;
    void startBookmarkLoad() override;
    void registerBuiltInSiteIcons() override;
    // The site icon services every window uses: the image decoder, the menus'
    // icons, the icon sources of history and bookmarks, and the built-in icons of
    // internal pages (part of registerBuiltInSiteIcons; tests call it alone).
    static void registerSiteIconServices();
    void observeCertificateRequests() override {} // the certificate command belongs to the menus
    void setUpStartpage() override;
    void setOffline(bool offline) override { m_offline = offline; }
    void setUpRendezvous() override;
    void setUpTextZoom() override {}         // the View menu
    void observePreferences() override;      // the View and reading-list menus
    void updateReadingListMenu() override {} // the reading-list menu
    void readCharsets() override;
    void runSessionDecision() override;
    void didInitialize() override;
    void setUpHelpMenu() override {}        // no help-menu registration on the desktop
    void checkForProblemAddOns() override;
    void prelaunchHelperApps() override {}  // no feed-handler applications ship with the program
    bool hasFrontmostBrowserWindow() override;
    bool hasStartURL() override { return m_router.startURL().has_value(); }
    void newWindow() override { m_router.newWindow(); }
    void scheduleDefaultBrowserCheck(double seconds) override;
    void performSoon(std::function<void()> work) override;

    // Quitting.
    int applicationShouldTerminate();
    // The quit command: asks, and ends the application when the answer is yes.
    void terminate();
    // The download window's late answer to a kTerminateLater reply.
    void replyToApplicationShouldTerminate(bool shouldTerminate);
    // The end of the desktop session or a termination signal: saves as a quit
    // does and records a normal end, asks nothing, and ends the application.
    void terminateWithoutAsking(const std::string& reason);
    bool saveProfileDataForTermination(bool forTermination) override;
    void applicationWillTerminate();
    void profileProblem(const Notification& notification);
    void showProfileProblem();
    void removeWebsiteDataOfTypes(WebKitWebsiteDataTypes types);
    void resetBrowser();
    void emptyCache();
    std::size_t totalTabCount() const { return m_router.totalTabCount(); }
    int tabsAndWindows() const { return m_router.tabsAndWindows(); }
    bool isRemovingWebsiteData() override { return m_removingWebsiteData; }

    // Windows and addresses.
    WindowRouter& router() { return m_router; }
    BrowserWindowController* frontmostBrowserWindow();
    BrowserWindowController* mainWindowBrowserController();
    BrowserWindowController* openBrowserWindowWithURL(const std::optional<std::string>& url,
                                                      const std::optional<std::string>& referrer,
                                                      BrowserWindowController* behind, bool allowPopups);
    BrowserWindowController* openBrowserWindowWithURLs(const std::vector<std::string>& urls,
                                                       BrowserWindowController* behind, bool allowPopups);
    void showURL(const std::string& url) { m_router.showURL(url); }
    void loadApplicationPage(const std::string& url) { m_router.loadApplicationPage(url); }
    void loadBookmark(const BookmarkItem* item, BrowserWindowController* bwc, int openBehavior, bool reverseBgToggle);
    // An opened file (application:openFile:): false when it gives no address.
    bool openFile(const std::string& path);
    // The open-address request; runs once start-up has finished.
    void openURLCommand(const std::string& text);
    void reopen();
    void newTab() { m_router.newTab(); }
    void goHome() { m_router.goHome(); }
    void openLocation() { m_router.openLocation(); }
    void doSearch() { m_router.doSearch(); }
    // The Open File command: an open panel for pages, images, text and link files.
    void openFile();

    // QuitHost
    void activateApplication() override;
    Confirmation confirmQuit(const std::string& title, const std::string& text) override;
    int runUnsavedProfileAlert() override;

    MainController(const MainController&) = delete;
    MainController& operator=(const MainController&) = delete;

private:
    MainController();
    ~MainController();

    static void onStartup(GApplication* app, gpointer self);
    static void onActivate(GApplication* app, gpointer self);
    static void onOpen(GApplication* app, GFile** files, gint count, const gchar* hint, gpointer self);
    static void onWindowRemoved(GtkApplication* app, GtkWindow* window, gpointer self);
    static void onQueryEnd(GtkApplication* app, gpointer self);
    void installActions();
    void registerProfileStores();
    void openGFile(GFile* file);
    void urlLoaded(const Notification& notification);
    void takeScreenshotOfNewFrame();
    void firstPageShown();
    bool askRestoreAfterCrash();

    GtkApplication* m_application = nullptr;
    WindowRouter m_router;
    QuitSequence m_quit;
    StartupSequence m_startup;
    std::vector<NotificationObserver> m_observers;
    std::unique_ptr<ServersMenuController> m_serversMenu;
    std::deque<Value> m_profileProblems;
    std::vector<std::string> m_pendingOpenURLs;
    Value m_charsets;
    bool m_showingProfileProblem = false;
    bool m_removingWebsiteData = false;
    bool m_initializedSignalled = false;
    bool m_offline = false;
    bool m_coreServicesInitted = false;
    bool m_terminating = false;
    // Test hook: the front window is shot after each of its frames (at most
    // twice a second) from the first page's load on.
    std::unique_ptr<RunLoop::Timer> m_screenshotTimer;
    std::optional<std::pair<const void*, gint64>> m_lastShotFrame;
    bool m_firstPageLoaded = false;
};

} // namespace orvane

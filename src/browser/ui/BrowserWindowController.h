#pragma once
// The controller of one browser window: makes the window and its tab list, opens
// addresses in tabs and windows, follows the front tab's page state, turns text
// typed into the address field into loads and searches, and releases itself
// when its window has closed.
//
// Ownership: whoever makes a controller does not own it; it lives until its
// window closes and then deletes itself (on the next idle turn).

#include "browser/BrowserTabView.h"
#include "browser/BrowserUIDelegate.h"
#include "browser/LinkPolicy.h"
#include "browser/SessionWindowSource.h"
#include "platform/GRef.h"
#include "platform/NotificationCenter.h"
#include "web/ui/QVReadingListController.h"

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// Posted with the controller as object when its window and everything in it
// (toolbar, tab bar, first tab) are made, before the window is first shown:
// what joins the window from elsewhere (the menu button) joins it then, so the
// window's first frame is complete.
constexpr const char* kBrowserWindowDidLoadNotification = "OrvaneBrowserWindowDidLoad";

class BrowserWindow;
class BrowserWrapper;
class QVBrowserView;
class BrowserTabBarView;
class Menu;
class AutoCompleteTextField;
class BrowserWindowCommands;
class BrowserContentView;

class BrowserWindowController : public BrowserUIDelegate,
                                public BrowserUICreationDelegate,
                                public BrowserTabViewDelegate,
                                public SessionBrowserWindow,
                                public QVReadingListHost {
public:
    // The browser windows as the session keeper sees them.
    static SessionWindowSource& sessionWindowSource();
    // Who hears of every change a session keeps (null: no one).
    static void setSessionObserver(SessionStateObserver* observer);

    // A new controller for a window made from the "BrowserWindow" layout. The
    // window is made and set up on the first call of window() (or showWindow()).
    static BrowserWindowController* create();

    // Every live controller, front window first.
    static std::vector<BrowserWindowController*> allControllers();
    // The browser windows with full chrome that are shown, front to back.
    static std::vector<BrowserWindowController*> browserWindowControllers();
    static BrowserWindowController* controllerForWindow(GtkWindow* window);
    // The front browser window's controller, or null.
    static BrowserWindowController* mainWindowBrowserController();

    // Before the window is loaded.
    void setChromeMask(std::uint32_t mask) { mChromeMask = mask; }
    std::uint32_t chromeMask() const { return mChromeMask; }
    void disableAutosave() { mShouldAutosave = false; }
    void disableLoadPage() { mSuppressInitialPageLoad = true; }
    bool hasFullBrowserChrome() const override;

    GtkWindow* window();
    BrowserWindow* browserWindow() { window(); return mWindow.get(); }
    bool isWindowLoaded() const { return mWindow != nullptr; }
    void showWindow() override;
    // Shows the window in front of the others and makes it the key window.
    void makeKeyAndOrderFront();
    // The window order (front to back) of every live controller follows activation
    // and the requests to show, order behind and send back.
    void moveToFrontOfWindowOrder();
    void moveToBackOfWindowOrder();
    // Shows the window without taking the focus from the current front window.
    void orderWindowBehind(BrowserWindowController* other);
    bool isClosing() const { return mClosingWindow; }
    bool windowClosesQuietly() const { return mWindowClosesQuietly; }
    void setWindowClosesQuietly(bool q) { mWindowClosesQuietly = q; }

    // The tab list and the front tab.
    BrowserTabView& tabBrowser() { return *mTabBrowser; }
    BrowserWrapper* browserWrapper() const { return mBrowserView; }
    QVBrowserView* activeBrowserView() const override;
    // The reading list: its pane beside the tabs, and the sidebar's host operations.
    void toggleReadingList();
    void addPageToReadingList();
    void readingListPrefChanged();
    void readingListOpenLiveURL(const std::string& url) override;
    bool readingListIsVisible() const;
    QVReadingListController* readingListController() const { return mReadingList.get(); }
    BrowserTabViewItem* tabForBrowser(const BrowserWrapper* wrapper) const;
    static BrowserWrapper* wrapperOf(BrowserTabViewItem* item);
    BrowserTabBarView* tabStrip() const { return mTabStrip.get(); }
    // A new copy of the tab menu (Close Tab, Close Other Tabs, Move Tab to New
    // Window, Reload Tab) for a tab button.
    std::unique_ptr<Menu> newTabMenu();
    // The window title as the page gave it (the window shows it cut to fit).
    const std::string& fullWindowTitle() const { return mFullTitle; }
    AutoCompleteTextField* locationField() const { return mURLBar.get(); }
    // The window commands, their validation and the toolbar.
    BrowserWindowCommands* commands() const { return mCommands.get(); }
    GtkWidget* statusLabel() const { return mStatus; }
    GtkWidget* progressIndicator() const { return mProgress; }
    GtkWidget* statusBar() const { return mStatusBar; }
    GtkWidget* tabContentWidget() const { return mContentStack; }
    // The window's content below the toolbar: bookmark bar, tabs (split with the reading list), status bar.
    BrowserContentView* contentView() const { return mContentView.get(); }
    bool statusBarIsVisible() const override;
    void setStatusBarIsVisible(bool visible) override;

    // The window as the session keeper sees it.
    std::vector<SessionTabState> tabs() const override;
    std::optional<std::size_t> selectedTabIndex() const override;
    bool isMiniaturized() const override;
    bool toolbarIsVisible() const override;
    bool bookmarkBarIsVisible() const override { return false; }
    Rect frame() const override;
    std::optional<Rect> screenVisibleFrame() const override;
    void setToolbarVisible(bool visible) override;
    void setBookmarkBarIsVisible(bool) override {}
    void setFrame(const Rect& frame) override;
    void selectTabViewItemAtIndex(std::size_t index) override;
    void miniaturize() override;

    // Opening addresses.
    static bool shouldLoadInBackgroundForDestination(int destination, const MenuItem* sender = nullptr);
    void loadURL(const std::string& url, const std::optional<std::string>& referrer, bool focusContent, bool allowPopups);
    void loadURL(const std::string& url) { loadURL(url, std::nullopt, true, false); }
    BrowserWindowController* openNewWindowWithURL(const std::string& url, const std::optional<std::string>& referrer,
                                                  bool loadInBackground, bool allowPopups);
    BrowserWindowController* openNewWindow(bool loadInBackground);
    void openNewTabWithURL(const std::string& url, const std::optional<std::string>& referrer, bool loadInBackground,
                           bool allowPopups, bool setJumpback);
    BrowserTabViewItem* openNewTab(bool loadInBackground);
    QVBrowserView* createNewTabBrowser(bool inBackground) override;
    void openURLArray(const std::vector<std::string>& urls, int tabOpenPolicy, bool allowPopups) override;
    void openURLArrayReplacingTabs(const std::vector<std::string>& urls, bool closeExtraTabs, bool allowPopups);
    std::unique_ptr<BrowserTabViewItem> createNewTabItem();
    void createNewTab(bool loadPage);

    // Tab commands.
    void newTab() { createNewTab(true); }
    void closeCurrentTab();
    void closeTab(BrowserTabViewItem* item);
    void closeSendersTab(const MenuItem* sender);
    void closeOtherTabs(const MenuItem* sender);
    void reloadSendersTab(const MenuItem* sender);
    void moveTabToNewWindow(const MenuItem* sender);
    void previousTab();
    void nextTab();
    void stopAllPendingLoads();

    // BrowserTabViewDelegate
    void tabViewWillSelectTabViewItem(BrowserTabView&, BrowserTabViewItem*) override;
    void tabViewDidSelectTabViewItem(BrowserTabView&, BrowserTabViewItem*) override;
    void tabViewDidChangeNumberOfTabViewItems(BrowserTabView&) override;
    void relayoutTabContainer() override;
    void windowStateChanged() override;
    void tabViewOpenURLArray(const std::vector<std::string>& urls, int tabOpenPolicy) override;
    void tabViewAddTabForURL(const std::string& url, bool inBackground) override;
    void tabViewLoadURLInTab(BrowserTabViewItem& item, const std::string& url) override;
    bool tabViewLoadsNewTabsInBackground() override;

    // Requests of a tab's page.
    void closeBrowserWindow(BrowserWrapper* wrapper);
    void sendBrowserWindowToBack(BrowserWrapper* wrapper);
    void willShowPromptForBrowser(BrowserWrapper* wrapper);
    void didDismissPromptForBrowser(BrowserWrapper* wrapper);
    bool handleLinkClickToURL(const std::string& url, std::uint64_t modifierFlags, std::int64_t buttonNumber);
    // Saving a link (Option-click); the download road belongs to the window commands.
    void saveURL(const std::string& url);

    // Address and search entry.
    void focusURLBar();
    void performAppropriateLocationAction() { focusURLBar(); }
    void goToLocationFromToolbarURLField();
    void goToLocationFromToolbarURLField(AutoCompleteTextField* field, int destination, bool inBackground);
    void performSearchString(const std::string& query, const std::string& urlTemplate, int destination, bool inBackground);
    bool handleCommandReturn(bool shiftHeld);
    // The template of the search field's current engine (the preferred engine until the search field exists).
    std::string currentSearchURL() const;

    // BrowserUIDelegate (the front tab's page state).
    void loadingStarted() override;
    void loadingDone(bool activateContent) override;
    void setLoadingProgress(float percent) override;
    void updateWindowTitle(const std::string& title) override;
    void updateStatus(const std::string& status) override;
    void updateLocationFields(const std::string& url, bool ignoreTyping) override;
    void updateSiteIcons(const std::string& iconName) override;
    void showPopupBlocked(bool) override {}
    void showSecurityState(std::int32_t state) override;
    void showFeedDetected(bool detected) override;
    void showSearchPluginDetected(bool detected) override;
    void showBlockedPopups(const Array& popups, bool whitelistingSource) override;
    void blacklistPopupsFromURL(const std::string& url) override;
    bool userChangedLocationField() override;
    void contentViewChangedTo(void*, const std::string&) override {}
    bool shouldDivertKeyEquivalentToMenu(unsigned keyval, unsigned modifierFlags) override;
    void updateFromFrontmostTab();
    void setLoadingActive(bool active);
    bool isLoadingActive() const { return mToolbarLoading; }
    std::int32_t lockState() const { return mLockState; }
    // The feed icon's menu: built from the front tab's feeds just before it shows.
    void buildFeedsDetectedListMenu();
    // A feed item: hands its address to the feed reader, or asks first.
    void openFeedInExternalApp(MenuItem& item);

    // Window focus and closing.
    void windowDidBecomeKey();
    void windowDidResignKey();
    void focusChangedFrom(GtkWidget* oldFocus, GtkWidget* newFocus);
    bool windowShouldClose();
    // Closes the window without the close checks.
    void close();
    // The close command: asks first, then closes.
    void performClose();

    // Layout of the window's content for its current size.
    void layoutContent();

    // Answers whether a controller at this address is still alive.
    static bool isLive(const BrowserWindowController* controller);

    // The state of the window's layout saved for the next window.
    void autosaveWindowFrame();

private:
    BrowserWindowController();
    ~BrowserWindowController() override;
    void windowDidLoad();
    void buildWindow();
    void browsingModePrefChanged(const Notification* n);
    void tabBarVisiblePrefChanged(const Notification& n);
    void tabLayoutPrefChanged(const Notification& n);
    void windowWillClose();
    void releaseSoon();
    bool isResponderInActiveWebView(GtkWidget* widget) const;
    void setParunActive(bool active);
    bool isKeyWindow() const;
    void applyWindowTitle();
    void loadIntoTab(BrowserTabViewItem* item, const std::string& url, const std::optional<std::string>& referrer,
                     bool focus, bool allowPopups);

    std::unique_ptr<BrowserWindow> mWindow;
    std::unique_ptr<BrowserTabView> mTabBrowser;
    std::unique_ptr<BrowserTabBarView> mTabStrip;
    std::unique_ptr<AutoCompleteTextField> mURLBar;
    std::unique_ptr<BrowserWindowCommands> mCommands;
    std::unique_ptr<BrowserContentView> mContentView;
    std::unique_ptr<QVReadingListController> mReadingList;
    GtkWidget* mToolbar = nullptr;
    GtkWidget* mContentStack = nullptr;
    GtkWidget* mTabContainer = nullptr;
    GtkWidget* mStatusBar = nullptr;
    GtkWidget* mStatus = nullptr;
    GtkWidget* mProgress = nullptr;
    BrowserWrapper* mBrowserView = nullptr;
    BrowserWrapper* mLastBrowserView = nullptr;
    bool mInitialized = false;
    std::optional<std::string> mPendingURL;
    std::optional<std::string> mPendingReferrer;
    bool mPendingActivate = false;
    bool mPendingAllowPopups = false;
    bool mEnhancedMode = false;
    bool mToolbarLoading = false;
    bool mClosingWindow = false;
    bool mShouldAutosave = true;
    bool mSuppressInitialPageLoad = false;
    bool mWindowClosesQuietly = false;
    bool mReleased = false;
    std::uint32_t mChromeMask = 0;
    std::int32_t mLockState = 0;
    double mPreferredSearchBarWidth = 192;
    std::string mFullTitle;
    guint mProgressPulse = 0;
    std::vector<NotificationObserver> mObservers;
    std::unique_ptr<MenuCallbackTarget> mFeedMenuTarget;
    std::vector<SignalConnection> mConnections;
};

} // namespace orvane

#pragma once
// The controller of one browser window: makes the window and its tab list, opens
// addresses in tabs and windows, follows the front tab's page state, turns text
// typed into the address field into loads and searches, and releases itself
// when its window has closed.
//
// Ownership: whoever makes a controller does not own it; it lives until its
// window closes and then deletes itself (on the next idle turn).

#include "browser/core/BrowserTabView.h"
#include "browser/core/BrowserUIDelegate.h"
#include "browser/core/LinkPolicy.h"
#include "browser/core/SessionWindowSource.h"
#include "browser/core/ui/BrowserWindowHost.h"
#include "browser/window/WindowGeometry.h"
#include "platform/GRef.h"
#include "platform/NotificationCenter.h"
#include "web/readinglist/ui/QVReadingListController.h"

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
class PageContextMenuController;
class BookmarkToolbar;
class WebSearchField;
class MenuCallbackTarget;
class BrowserContainerView;
class UndoManager;

class BrowserWindowController : public BrowserWindowHost,
                                public BrowserUIDelegate,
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

    GtkWindow* window() override;
    BrowserWindow* browserWindow() { window(); return mWindow.get(); }
    bool isWindowLoaded() const override { return mWindow != nullptr; }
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
    BrowserTabView& tabBrowser() override { return *mTabBrowser; }
    BrowserWrapper* browserWrapper() const override { return mBrowserView; }
    QVBrowserView* activeBrowserView() const override;
    // The reading list: its pane beside the tabs, and the sidebar's host operations.
    void toggleReadingList();
    void addPageToReadingList();
    void readingListPrefChanged();
    void readingListOpenLiveURL(const std::string& url) override;
    // The bookmarks' undo manager, whatever has the focus: the one the window's
    // Undo and Redo use outside the address field.
    UndoManager* readingListUndoManager() const override;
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
    // The page context menu of the window's tabs.
    PageContextMenuController& pageContextMenu();
    // The window's content below the toolbar: bookmark bar, tabs (split with the reading list), status bar.
    BrowserContentView* contentView() const { return mContentView.get(); }
    // The bookmark bar (null in windows without one).
    BookmarkToolbar* bookmarkBar() const { return mBookmarkBar.get(); }
    bool statusBarIsVisible() const override;
    void setStatusBarIsVisible(bool visible) override;

    // The window as the session keeper sees it.
    std::vector<SessionTabState> tabs() const override;
    std::optional<std::size_t> selectedTabIndex() const override;
    bool isMiniaturized() const override;
    bool toolbarIsVisible() const override;
    bool bookmarkBarIsVisible() const override;
    Rect frame() const override;
    std::optional<Rect> screenVisibleFrame() const override;
    void setToolbarVisible(bool visible) override;
    void setBookmarkBarIsVisible(bool visible) override;
    void setFrame(const Rect& frame) override;
    void selectTabViewItemAtIndex(std::size_t index) override;
    void miniaturize() override;
    // Sizes the window to fit the front page (the zoom button of other
    // desktops); Shift takes the default frame. Zooming again gives the window
    // back the size the user gave it.
    void zoom(bool shiftHeld);

    // Opening addresses.
    void loadURL(const std::string& url, const std::optional<std::string>& referrer, bool focusContent,
                 bool allowPopups) override;
    void loadURL(const std::string& url) { loadURL(url, std::nullopt, true, false); }
    BrowserWindowController* openNewWindowWithURL(const std::string& url, const std::optional<std::string>& referrer,
                                                  bool loadInBackground, bool allowPopups) override;
    BrowserWindowController* openNewWindow(bool loadInBackground);
    void openNewTabWithURL(const std::string& url, const std::optional<std::string>& referrer, bool loadInBackground,
                           bool allowPopups, bool setJumpback) override;
    BrowserTabViewItem* openNewTab(bool loadInBackground);
    QVBrowserView* createNewTabBrowser(bool inBackground) override;
    void openURLArray(const std::vector<std::string>& urls, int tabOpenPolicy, bool allowPopups) override;
    void openURLArrayReplacingTabs(const std::vector<std::string>& urls, bool closeExtraTabs, bool allowPopups) override;
    // Only the tab brought to the front loads now; the others when first shown.
    void restoreTabs(const std::vector<std::string>& urls, std::size_t selected) override;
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
    void closeBrowserWindow(BrowserWrapper* wrapper) override;
    void sendBrowserWindowToBack(BrowserWrapper* wrapper) override;
    void willShowPromptForBrowser(BrowserWrapper* wrapper) override;
    void didDismissPromptForBrowser(BrowserWrapper* wrapper) override;
    bool handleLinkClickToURL(const std::string& url, std::uint64_t modifierFlags, std::int64_t buttonNumber) override;
    void showContextMenuForTab(const QVContextMenuInfo& info, BrowserWrapper& tab) override;
    Menu* contextMenuForTab(BrowserWrapper& tab) override;
    // The window commands, for the features inside the window.
    bool validateWindowAction(const std::string& action) override;
    bool shouldSuppressWindowActions() override;
    void performWindowCommand(const std::string& action, MenuItem* sender, bool shiftHeld) override;
    void revealBookmark(const std::shared_ptr<BookmarkItem>& item) override;
    // Saving a link (Option-click); the download road belongs to the window commands.
    void saveURL(const std::string& url);

    // Address and search entry.
    void focusURLBar();
    // Focuses the address field, or opens the address sheet when the window
    // shows no toolbar.
    void performAppropriateLocationAction();
    void beginLocationSheet();
    void endLocationSheet();
    void cancelLocationSheet();
    GtkWindow* locationSheet() const { return mLocationSheetWindow; }
    AutoCompleteTextField* locationSheetField() const { return mLocationSheetField.get(); }

    // The search field (the toolbar's; null before the window is made), the
    // search command and the search sheet of windows without the field.
    WebSearchField* searchField() const;
    void focusSearchBar();
    void performAppropriateSearchAction();
    void beginSearchSheet();
    void endSearchSheet();
    void cancelSearchSheet();
    GtkWindow* searchSheet() const { return mSearchSheetWindow; }
    WebSearchField* searchSheetField() const { return mSearchSheetField.get(); }
    // Return in a search field (an empty field searches the engine's site).
    void searchFieldTriggered(WebSearchField& field);
    void performSearch(WebSearchField& field, int destination, bool inBackground);
    // Searches the page's selected text in a new tab or window.
    void searchForSelection();
    // The installed engines in the search fields; a field that showed the
    // preferred engine follows a new preferred one.
    void populateEnginesIntoAllSearchFields();
    void populateEnginesIntoSearchField(WebSearchField* field);
    void installedSearchEnginesDidChange();
    // Whether an offered plug-in is listed (not when an engine came from it).
    bool shouldListDetectedSearchPlugin(const Value& plugin) const;
    // Installs an offered plug-in and makes it the fields' engine; reports a failure.
    bool installSearchPlugin(const Value& plugin);
    void manageSearchEngines();
    void findSearchEngines();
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
    // Shows the preferences window on the pane of the feed settings.
    void openFeedPrefPane();

    // Window focus and closing.
    void windowDidBecomeKey();
    void windowDidResignKey();
    void focusChangedFrom(GtkWidget* oldFocus, GtkWidget* newFocus);
    bool windowShouldClose();
    // Closes the window without the close checks.
    void close();
    // The close command: asks first, then closes.
    void performClose() override;

    // The undo manager of the window's undo and redo: the address field's own
    // (null) while it is being edited, else the bookmarks' (bookmark edits undo
    // from any browser window).
    UndoManager* windowWillReturnUndoManager();

    // Layout of the window's content for its current size.
    void layoutContent();

    // Tab layout: the tab strip or the vertical sidebar (tag 1), the sidebar's
    // collapse, and the tab overview.
    void changeTabLayout(long tag);
    void toggleVerticalTabSidebar();
    bool verticalTabsAreCollapsed() const;
    void toggleTabThumbnailView() override;
    bool tabThumbnailViewIsVisible() const;
    BrowserContainerView* containerView() const { return mContainer.get(); }

    // Trackpad gestures: swipes go back, forward, a page up or down; pinches zoom
    // the page one step at a time.
    void swipeGestureDetectedWithDirection(WindowGeometry::SwipeDirection direction);
    void zoomGestureStarted();
    void zoomGestureContinuedWithDelta(double delta);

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
    void installGestures(GtkWidget* target);
    void releaseSoon();
    bool isResponderInActiveWebView(GtkWidget* widget) const;
    void setParunActive(bool active);
    bool isKeyWindow() const;
    void applyWindowTitle();
    void refreshPageInfo();
    // openURLArray; with `onlyLoading`, the other tabs get their addresses
    // without loading them and the front tab is left to the caller.
    void openURLArrayLoading(const std::vector<std::string>& urls, int tabOpenPolicy, bool allowPopups,
                             std::optional<std::size_t> onlyLoading);
    void loadIntoTab(BrowserTabViewItem* item, const std::string& url, const std::optional<std::string>& referrer,
                     bool focus, bool allowPopups);

    std::unique_ptr<BrowserWindow> mWindow;
    std::unique_ptr<BrowserTabView> mTabBrowser;
    std::unique_ptr<BrowserTabBarView> mTabStrip;
    std::unique_ptr<AutoCompleteTextField> mURLBar;
    std::unique_ptr<BrowserWindowCommands> mCommands;
    std::unique_ptr<BrowserContentView> mContentView;
    std::unique_ptr<PageContextMenuController> mPageContextMenu;
    std::unique_ptr<BookmarkToolbar> mBookmarkBar;
    std::unique_ptr<BrowserContainerView> mContainer;
    WindowGeometry::MagnifyGesture mMagnifyGesture;
    double mLastGestureScale = 1;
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
    // The last size the user gave the window, and the size a zoom is setting.
    Size mLastFrameSize;
    std::optional<Size> mZoomTarget;
    void windowDidResize();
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
    // Search fields and sheets.
    void setUpSearchFields();
    std::string mLastKnownPreferredSearchEngine;
    std::unique_ptr<MenuCallbackTarget> mSearchCommands;
    std::unique_ptr<WebSearchField> mSearchSheetField;
    GtkWindow* mSearchSheetWindow = nullptr;
    std::unique_ptr<AutoCompleteTextField> mLocationSheetField;
    GtkWindow* mLocationSheetWindow = nullptr;
    std::unique_ptr<MenuCallbackTarget> mFeedMenuTarget;
    std::vector<SignalConnection> mConnections;
};

} // namespace orvane

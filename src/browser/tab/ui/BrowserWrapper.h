#pragma once
// The holder of one tab's content: owns the tab's browser view, keeps the state
// of the page shown in it, turns page events into tab state, answers the view's
// requests, and forwards every change to its window while it is the front tab.

#include "browser/core/BrowserTabView.h"
#include "browser/core/BrowserUIDelegate.h"
#include "browser/bars/ui/TransientBar.h"
#include "browser/tab/TabPageState.h"
#include "platform/GRef.h"
#include "platform/NotificationCenter.h"
#include "web/core/QVBrowserContainer.h"
#include "web/core/QVBrowserListener.h"

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace orvane {

class QVBrowserView;
class BrowserWindowHost;
class FindBarController;
class PopupBlockedBar;
class ToolTip;

// "BrowserInstanceClosed": object the BrowserWrapper, posted just before its web view goes.
constexpr const char* kBrowserInstanceClosedNotification = "BrowserInstanceClosed";
// "url_load": object a const std::string* (the address), user info {"url_bool": success}.
constexpr const char* kURLLoadNotification = "url_load";
constexpr const char* kURLLoadSuccessKey = "url_bool";
// Load flags the tab adds.
constexpr std::uint32_t kLoadFlagsBypassCache = 0x40;
constexpr std::uint32_t kLoadFlagsAllowKeywordFixup = 0x2000;

// A native view shown in place of the page for a registered address.
class ContentViewProvider {
public:
    virtual ~ContentViewProvider() = default;
    virtual GtkWidget* provideContentViewForURL(const std::string& url) = 0;
    virtual void contentViewUsedForURL(GtkWidget*, const std::string&) {}
    // Gives the keyboard focus to the view while it stands in for the page.
    virtual void focusContentView(GtkWidget* view)
    {
        if (!gtk_widget_child_focus(view, GTK_DIR_TAB_FORWARD))
            gtk_widget_grab_focus(view);
    }
    // The title the tab, and its window while the tab is in front, carry while
    // the view stands in for the page; empty: the page's own title.
    virtual std::string contentViewTitle() const { return {}; }
    // Set by the tab the provider is registered with: the provider calls
    // contentViewTitleChanged() when what contentViewTitle() answers changes.
    void setContentViewTitleObserver(std::function<void(ContentViewProvider*)> observer)
    {
        mTitleObserver = std::move(observer);
    }

protected:
    void contentViewTitleChanged()
    {
        if (mTitleObserver)
            mTitleObserver(this);
    }

private:
    std::function<void(ContentViewProvider*)> mTitleObserver;
};

class BrowserWrapper : public BrowserTabContent,
                       public QVBrowserListener,
                       public QVBrowserContainer,
                       public TransientBarHost {
public:
    BrowserWrapper(BrowserTabViewItem* tab, GtkWindow* window);
    ~BrowserWrapper() override;
    BrowserWrapper(const BrowserWrapper&) = delete;
    BrowserWrapper& operator=(const BrowserWrapper&) = delete;

    GtkWidget* widget() const { return mWidget.get(); }
    void setTab(BrowserTabViewItem* tab) { mTabItem = tab; }
    BrowserTabViewItem* tab() const { return mTabItem; }
    void setDelegate(BrowserUIDelegate* delegate) { mDelegate = delegate; }
    BrowserUIDelegate* delegate() const { return mDelegate; }
    void setUICreationDelegate(BrowserUICreationDelegate* d) { mCreateDelegate = d; }
    QVBrowserView* browserView() const { return mBrowserView.get(); }
    GtkWindow* window() const { return mWindow; }

    // State.
    const std::optional<std::string>& pendingURI() const { return mPendingURI; }
    std::string currentURI() const override;
    std::string documentURI() const;
    const std::string& pageTitle() const { return mDisplayTitle; }
    const std::string& title() const { return mDisplayTitle; }
    const std::string& siteIcon() const { return mSiteIconImage; }
    std::string statusString() const { return mState.statusString(); }
    float loadingProgress() const { return float(mProgress); }
    bool isBusy() const { return mIsBusy; }
    std::int32_t securityState() const { return mSecureState; }
    bool popupsBlocked() const { return mState.popupsBlocked(); }
    bool feedsDetected() const { return mState.feedsDetected(); }
    const Array& feedList() const { return mState.feedList(); }
    const Array& detectedSearchPlugins() const { return mState.detectedSearchPlugins(); }
    const Array& blockedPopups() const { return mState.blockedPopups(); }
    // Whether the user denied popups to the site of `url` (blocked ones are then not offered).
    static bool popupsAreBlacklistedForURL(const std::string& url);
    const std::vector<std::string>& loginOrigins() const { return mState.loginOrigins(); }
    bool isEmpty() const { return TabAddress::isEmpty(currentURI()); }
    bool isInternalURI() const { return TabAddress::isInternalURI(currentURI()); }
    bool isBookmarkable() const override { return TabAddress::isBookmarkable(currentURI()); }
    bool canReload() const { return TabAddress::canReload(currentURI()); }
    bool isPageLoadErrorOverlayShowing() const { return TabAddress::isPageLoadErrorOverlayShowing(documentURI()); }
    bool isBlockedErrorOverlayShowing() const { return false; }
    std::string pageSource();
    std::string pageText();
    std::string selectionSource();
    std::string selectionText();
    std::string currentCharset() const;
    static bool isHistoryURL(const std::string& url) { return TabAddress::isHistoryURL(url); }

    // Operations.
    void loadURI(const std::string& url, const std::optional<std::string>& referrer, std::uint32_t flags,
                 bool focusContent, bool allowPopups);
    void reload(std::uint32_t flags);
    void reloadWithNewCharset(const std::string& charset);
    void setBrowserActive(bool active);
    void setPendingActive(bool active) { mActivateOnLoad = active; }
    // A tab of a restored session that is not in front: it shows `url` as its
    // address and title but loads it only when it first comes to the front (or
    // is reloaded), so that a large session starts without a page per tab.
    void deferLoad(const std::string& url);
    bool hasDeferredLoad() const { return mDeferredURI.has_value(); }
    void didBecomeActiveBrowser() { startDeferredLoad(); }
    void willResignActiveBrowser();
    bool browserShouldClose() override;
    void browserClosed() override;
    bool isClosed() const { return mClosed; }
    // Expires when the tab goes.
    std::weak_ptr<bool> aliveToken() const { return mAlive; }

    void registerContentViewProvider(ContentViewProvider* provider, const std::string& url);
    void unregisterContentViewProviderForURL(const std::string& url);
    ContentViewProvider* contentViewProviderForURL(const std::string& url) const;
    // Keeps a provider for the tab's life (the tab's bookmark manager).
    void adoptContentViewProvider(std::unique_ptr<ContentViewProvider> provider)
    {
        mOwnedContentViewProviders.push_back(std::move(provider));
    }

    // A script sets the tab's address; answers the refusal message for dangerous addresses.
    std::optional<std::string> setCurrentURIFromScript(const std::string& url);
    // A script closes the tab (the window when it is the last one).
    void closeFromScript();

    // QVBrowserListener
    void onLoadingStarted() override;
    void onLoadingCompleted(bool succeeded) override;
    void onResourceLoadingStarted(const void* resource) override;
    void onResourceLoadingCompleted(const void* resource) override;
    void onProgressChange(std::int64_t progress, std::int64_t outOf) override { onProgressChange64(progress, outOf); }
    void onProgressChange64(std::int64_t progress, std::int64_t outOf) override;
    void onLocationChange(const std::string& url, bool isNewPage, std::int32_t requestStatus) override;
    void onStatusChange(const std::string& status) override;
    void onSecurityStateChange(std::int32_t state) override;
    void onShowContextMenu(const QVContextMenuInfo& info) override;
    void onShowTooltip(Point where, const std::string& text) override;
    void onHideTooltip() override;
    void onPopupBlocked(const std::string& url, const std::string& fromPage, const Value& features) override;
    void onFoundShortcutIcon(const std::string& url) override;
    void onFeedDetected(const std::string& url, const std::string& feedTitle) override;
    void onSearchPluginDetected(const std::string& url, const std::string& mimeType, const std::string& displayName) override;
    void onLoginFormFoundAtOrigin(const std::string& origin) override;
    void onLoginFieldActivatedAtOrigin(const std::string& origin) override;
    void onLoginSubmittedAtOrigin(const std::string& origin, const std::string& username, const std::string& password) override;

    // QVBrowserContainer
    void setStatus(const std::optional<std::string>& status, std::int32_t ofType) override;
    std::string title() override { return mDisplayTitle; }
    void setTitle(const std::string& title) override;
    void sizeBrowserTo(Size size) override;
    QVBrowserView* createBrowserWindow(ChromeMask mask) override;
    QVBrowserView* reuseExistingBrowserWindow(ChromeMask mask) override;
    bool shouldReuseExistingWindow() override;
    std::int32_t respectWindowOpenCallsWithSizeAndPosition() override;
    Menu* contextMenu() override;
    void* nativeWindow() override;
    void closeBrowserWindow() override;
    void sendBrowserWindowToBack() override;
    void willShowPrompt() override;
    void didDismissPrompt() override;
    void tabOutOfBrowser(bool forward) override;
    bool handleLinkClickToURL(const std::string& url, std::uint64_t modifierFlags, std::int64_t buttonNumber) override;

    // Bars above (position 0) and below (position 1) the page. Showing answers
    // false for a bad position, for the bar already there and in place of a bar
    // that is not replaceable.
    bool showTransientBar(TransientBar* bar, int position) override;
    void removeTransientBar(TransientBar* bar, bool display) override;
    TransientBar* transientBarAt(int position) const { return position == 0 ? mTopTransientBar : position == 1 ? mBottomTransientBar : nullptr; }

    // The find bar.
    void showFindBar();
    FindBarController* findBarController() const { return mFindBarController.get(); }

    // The page tooltip window (shown by onShowTooltip while the window is the active one).
    ToolTip* toolTip() const { return mToolTip.get(); }

    // The blocked-popup bar and its commands.
    void addBlockedPopupViewAndDisplay();
    void removeBlockedPopupViewAndDisplay();
    PopupBlockedBar* blockedPopupBar() const { return mBlockedPopupBar.get(); }
    void showPopups() { showPopupsWhitelistingSource(false); }
    void unblockPopups() { showPopupsWhitelistingSource(true); }
    void blacklistPopups();
    void hideBlockedPopupView() { removeBlockedPopupViewAndDisplay(); }
    void showPopupsWhitelistingSource(bool whitelist);

    // Saved logins. The keyring answers later: the completions run on the main
    // loop, never after the tab went.
    using FillCompletion = std::function<void(bool filled)>;
    void fillSavedLoginAtOrigin(const std::string& origin, bool anyForm, FillCompletion completion = {});
    // Fills every origin at which the page reported a login form (the Fill Form command).
    void fillSavedLogin(FillCompletion completion);

    // Keys the page did not take, while no text field of the page has the focus:
    // Escape stops the load, Ctrl+Left and Ctrl+Right go back and forward, and
    // Backspace and Shift+Backspace do so when "browser.backspace_action" says so.
    bool handleKeyFromPage(unsigned keyval, unsigned modifiers);
    void handleDelete(unsigned modifiers);

    // The tab's site icon for an image (resource name or nothing), icon location and request status.
    void updateSiteIconImage(const std::optional<std::string>& image, const std::optional<std::string>& uri, std::int32_t status);

private:
    BrowserWindowHost* windowController() const;
    void updateStatusString(int slot, const std::optional<std::string>& text);
    void imageLoadedNotification(const Notification& n);
    void checkForCustomViewOnLoad(const std::string& url);
    // The title of the view standing in for the page, empty while the page shows.
    std::string shownContentViewTitle() const;
    void showDisplayTitle(const std::string& title, bool inTab);
    static void queueURLLoad(const std::string& url, bool success);

    void askToSaveLogin(const std::string& origin, const std::string& username, const std::string& password, int state);

    GtkWindow* mWindow = nullptr;
    BrowserTabViewItem* mTabItem = nullptr;
    GtkWidget* mTopSlot = nullptr;    // holds the bar above the page
    GtkWidget* mBottomSlot = nullptr; // holds the bar below the page
    TransientBar* mTopTransientBar = nullptr;
    TransientBar* mBottomTransientBar = nullptr;
    std::unique_ptr<FindBarController> mFindBarController;
    std::unique_ptr<PopupBlockedBar> mBlockedPopupBar;
    std::unique_ptr<ToolTip> mToolTip;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
    GRef<GtkWidget> mWidget;
    std::unique_ptr<QVBrowserView> mBrowserView;
    TabPageState mState;
    std::string mSiteIconImage;
    std::optional<std::string> mSiteIconURI;
    // The icon the current page declares, once it told it (empty before).
    std::string mDeclaredIconLocation;
    // The load status the shown icon stands for: a failed load's mark is never
    // kept for the next page.
    std::int32_t mSiteIconStatus = 0;
    std::optional<std::string> mPendingURI;
    std::optional<std::string> mDeferredURI; // see deferLoad
    void startDeferredLoad();
    std::int32_t mSecureState = 0;
    std::string mDisplayTitle;
    double mProgress = 0;
    BrowserUIDelegate* mDelegate = nullptr;
    BrowserUICreationDelegate* mCreateDelegate = nullptr;
    std::map<std::string, ContentViewProvider*> mContentViewProviders;
    GtkWidget* mShownContent = nullptr;
    ContentViewProvider* mShownProvider = nullptr; // of mShownContent while it stands in for the page
    bool mIsBusy = false;
    bool mActivateOnLoad = false;
    bool mPendingActivation = false;
    bool mClosed = false;
    NotificationObserver mIconObserver;
    // Last, so that they go before the tab's widgets.
    std::vector<std::unique_ptr<ContentViewProvider>> mOwnedContentViewProviders;
};

} // namespace orvane

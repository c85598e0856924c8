/*
 * Ties one web view to the tab and the window that show it. A load goes out through loadURI, at
 * once or from a deferred address, and the view reports back through the event methods, which
 * update the page state, the tab item and, while one is set, the window's delegate. A location
 * change resets what belonged to the old page and may swap in another view for the page. Answers
 * that arrive later are checked against a shared life flag, because the tab can be gone by then.
 * browserClosed ends the web view before the destructor releases the object.
 */
#include "browser/tab/ui/BrowserWrapper.h"

#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "browser/core/BrowserWindowRules.h"
#include "browser/core/ui/BrowserWindowHost.h"
#include "browser/bars/ui/FindBarController.h"
#include "browser/bars/ui/PopupBlockedBar.h"
#include "browser/bars/ui/TransientBar.h"
#include "profile/AppStrings.h"
#include "toolkit/ui/AlertController.h"
#include "toolkit/ui/ToolTip.h"
#include "web/logins/LoginManager.h"
#include "web/core/QVURL.h"
#include "location/HistoryStore.h"
#include "location/SiteIconProvider.h"
#include "location/XMLSearchPluginParser.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "web/policy/QVPermission.h"
#include "web/policy/QVPermissionManager.h"
#include "web/view/ui/QVBrowserView.h"

#include <glib.h>

#include <cstring>
#include <deque>

namespace orvane {

namespace {

std::string lower(const std::string& s)
{
    gchar* l = g_ascii_strdown(s.c_str(), gssize(s.size()));
    std::string r = l;
    g_free(l);
    return r;
}

bool startsWithIgnoringCase(const std::string& s, const char* prefix)
{
    // The comparison stops at the prefix's length; a shorter text ends first and so does not
    // match.
    return g_ascii_strncasecmp(s.c_str(), prefix, strlen(prefix)) == 0;
}

bool boolPref(const char* key) { return PreferenceManager::sharedInstance().getBooleanPref(key); }
std::int32_t intPref(const char* key) { return PreferenceManager::sharedInstance().getIntPref(key); }

// Queued "url_load" notifications carry a pointer to their address, a string
// of each load's own: the queue coalesces on that object, and two loads of one
// address in one turn are two visits. The strings live here until no
// notification can be pending any more.
std::deque<std::string>& queuedLoadAddresses()
{
    // A deque leaves its elements where they are when it grows at the end, so pointers handed out
    // earlier stay valid; a vector could move them.
    static std::deque<std::string> addresses;
    return addresses;
}

} // namespace

BrowserWrapper::BrowserWrapper(BrowserTabViewItem* tab, GtkWindow* window) : mWindow(window), mTabItem(tab)
{
    // A new widget has a floating reference; sinking it gives this object one of its own, so the
    // box does not depend on having a parent.
    mWidget = adoptGRef(GTK_WIDGET(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0))));
    gtk_widget_set_hexpand(mWidget.get(), TRUE);
    gtk_widget_set_vexpand(mWidget.get(), TRUE);

    mBrowserView = std::make_unique<QVBrowserView>(window);
    GtkWidget* content = mBrowserView->widget();
    gtk_widget_set_hexpand(content, TRUE);
    gtk_widget_set_vexpand(content, TRUE);
    // The bar above the page, the page, the bar below it: the keyboard order follows.
    mTopSlot = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    mBottomSlot = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_append(GTK_BOX(mWidget.get()), mTopSlot);
    gtk_box_append(GTK_BOX(mWidget.get()), content);
    gtk_box_append(GTK_BOX(mWidget.get()), mBottomSlot);
    // Keys the page did not take come back up through the tab. Backspace and the
    // arrows are taken before the page sees them (outside its text fields): WebKit
    // would otherwise go back on Backspace whatever the preference says, and
    // scroll on Ctrl with an arrow.
    for (GtkPropagationPhase phase : {GTK_PHASE_CAPTURE, GTK_PHASE_BUBBLE}) {
        // Two controllers share one handler, and the data set on each tells it which phase it runs
        // in. FALSE is stored as a null pointer, so the bubble controller reads back as "not
        // capture".
        GtkEventController* keys = gtk_event_controller_key_new();
        gtk_event_controller_set_propagation_phase(keys, phase);
        g_object_set_data(G_OBJECT(keys), "orvane-capture", GINT_TO_POINTER(phase == GTK_PHASE_CAPTURE));
        g_signal_connect(keys, "key-pressed", G_CALLBACK(+[](GtkEventControllerKey* controller, guint keyval, guint,
                                                             GdkModifierType state, gpointer self) -> gboolean {
            bool capture = g_object_get_data(G_OBJECT(controller), "orvane-capture") != nullptr;
            bool first = keyval == GDK_KEY_BackSpace || keyval == GDK_KEY_Left || keyval == GDK_KEY_Right;
            // Each key is handled in one phase: Backspace, Left and Right on the way down, the
            // others, such as Escape, on the way up. Without this test a key turned down in the
            // first phase would be tried again in the second. FALSE lets the key travel on.
            if (capture != first)
                return FALSE;
            return static_cast<BrowserWrapper*>(self)->handleKeyFromPage(keyval, state);
        }), this);
        gtk_widget_add_controller(mWidget.get(), keys);
    }
    // Whatever sits between the two bar slots is recorded here; checkForCustomViewOnLoad compares
    // with it to see whether a swap is needed. It has to be set before page events can arrive.
    mShownContent = content;
    mBrowserView->setContainer(this);
    mBrowserView->addListener(this);

    mToolTip = std::make_unique<ToolTip>();
    mFindBarController = std::make_unique<FindBarController>(*this, mBrowserView.get());
    mDisplayTitle = localizedString("UntitledPageTitle");
    mIconObserver = NotificationObserver(kSiteIconLoadNotification, this,
                                         [this](const Notification& n) { imageLoadedNotification(n); });
}

BrowserWrapper::~BrowserWrapper()
{
    *mAlive = false;
    // The find bar controller was given a pointer to the web view, so it goes before the view
    // does.
    mToolTip.reset();
    mFindBarController.reset();
    mBlockedPopupBar.reset();
    // The slots hold plain pointers and do not own their bars; they must not be used once the bars
    // are released.
    mTopTransientBar = mBottomTransientBar = nullptr;
    mIconObserver.reset();
    NotificationCenter::defaultCenter().removeObserver(this);
    // Drops delayed calls made in this object's name, such as the login question, which captures
    // the object without checking that it still lives.
    RunLoop::cancelPreviousPerformRequests(this);
    if (mBrowserView) {
        // The view lets go of its listener and container first, so that tearing it down does not
        // call back into an object that is half destroyed. After browserClosed the web browser is
        // already gone and is not destroyed a second time.
        mBrowserView->removeListener(this);
        mBrowserView->setContainer(nullptr);
        if (!mClosed)
            mBrowserView->destroyWebBrowser();
    }
    mBrowserView.reset();
    if (mWidget) {
        // A stack keeps its own reference to a child. Left there, the box would outlive this
        // object while its key controllers still carry the pointer to it.
        if (GtkWidget* parent = gtk_widget_get_parent(mWidget.get()))
            if (GTK_IS_STACK(parent))
                gtk_stack_remove(GTK_STACK(parent), mWidget.get());
    }
}

BrowserWindowHost* BrowserWrapper::windowController() const
{
    // The window the widget is in now wins over the stored one, which serves while the widget is
    // in no window.
    GtkWindow* w = mWindow;
    if (mWidget)
        if (auto* root = gtk_widget_get_root(mWidget.get()); root && GTK_IS_WINDOW(root))
            w = GTK_WINDOW(root);
    return BrowserWindowHost::forWindow(w);
}

// ---- State ----

std::string BrowserWrapper::currentURI() const
{
    // A deferred address counts as the current one although nothing was loaded, so the callers
    // that ask for the tab's address, such as reload, see the one it is going to show.
    if (mDeferredURI)
        return *mDeferredURI;
    return mBrowserView ? mBrowserView->currentURI() : std::string();
}
// Unlike currentURI this ignores a deferred address and asks the view for the location of the
// document it really holds. The two can differ, as when an error page stands in for the address
// that failed.
std::string BrowserWrapper::documentURI() const { return mBrowserView ? mBrowserView->pageLocation() : std::string(); }
std::string BrowserWrapper::pageSource() { return mBrowserView ? mBrowserView->pageTextForSelection(false, "text/html") : ""; }
std::string BrowserWrapper::pageText() { return mBrowserView ? mBrowserView->pageTextForSelection(false, "text/plain") : ""; }
std::string BrowserWrapper::selectionSource() { return mBrowserView ? mBrowserView->pageTextForSelection(true, "text/html") : ""; }
std::string BrowserWrapper::selectionText() { return mBrowserView ? mBrowserView->pageTextForSelection(true, "text/plain") : ""; }
std::string BrowserWrapper::currentCharset() const { return mBrowserView ? mBrowserView->currentCharset() : ""; }

// ---- Operations ----

void BrowserWrapper::loadURI(const std::string& url, const std::optional<std::string>& referrer, std::uint32_t flags,
                             bool focusContent, bool allowPopups)
{
    // A closed tab ignores loads. Otherwise the address and the focus wish are stored before the
    // view is called, since its events may read them; onLoadingCompleted clears both.
    if (mClosed || !mBrowserView)
        return;
    // Any real load ends the deferral, or currentURI would go on answering with the old deferred
    // address.
    mDeferredURI.reset();
    // A javascript: address runs in the page already shown, so the location field keeps that
    // page's address.
    if (!startsWithIgnoringCase(url, "javascript:") && mDelegate)
        mDelegate->updateLocationFields(url, true);
    mPendingURI = url;
    mActivateOnLoad = focusContent;
    if (boolPref(kParunPrefEnableURLFixup))
        flags |= kLoadFlagsAllowKeywordFixup;
    mBrowserView->loadURI(url, referrer, flags, allowPopups);
}

void BrowserWrapper::deferLoad(const std::string& url)
{
    if (mClosed || !mBrowserView || url.empty())
        return;
    mDeferredURI = url;
    if (mTabItem)
        mTabItem->setLabel(TabAddress::displayTitle(url, ""));
    mDisplayTitle = TabAddress::displayTitle(url, "");
}

void BrowserWrapper::startDeferredLoad()
{
    if (!mDeferredURI)
        return;
    // A copy is needed: loadURI takes a reference and resets the deferred address itself, which
    // would destroy the string it is about to load.
    const std::string url = *mDeferredURI;
    mDeferredURI.reset();
    loadURI(url, std::nullopt, 0, false, false);
}

void BrowserWrapper::reload(std::uint32_t flags)
{
    // For a deferred tab a reload is its first load, and the flags are not passed on.
    if (mDeferredURI) {
        startDeferredLoad();
        return;
    }
    if (!mBrowserView)
        return;
    // A reload past the cache also has the icon provider remove this page's icon. It comes before
    // the reload, while currentURI still names the page the icon belongs to.
    if (flags & kLoadFlagsBypassCache)
        SiteIconProvider::sharedFavoriteIconProvider().removeImageForPageURL(currentURI());
    mBrowserView->reload(flags);
}

void BrowserWrapper::reloadWithNewCharset(const std::string& charset)
{
    if (mBrowserView)
        mBrowserView->reloadWithNewCharset(charset);
}

void BrowserWrapper::setBrowserActive(bool active)
{
    if (!mBrowserView)
        return;
    // While another view stands in for the page, that view takes the focus: the
    // hidden page must not take the keys.
    if (mShownProvider && mShownContent && mShownContent != mBrowserView->widget()) {
        if (!active || !gtk_widget_get_root(mShownContent))
            return;
        GtkWidget* focus = gtk_root_get_focus(gtk_widget_get_root(mShownContent));
        if (!focus || !gtk_widget_is_ancestor(focus, mShownContent))
            mShownProvider->focusContentView(mShownContent);
        return;
    }
    // When the view cannot be activated yet, the wish is kept and onLocationChange tries once
    // more.
    if (!mBrowserView->setActive(active) && active)
        mPendingActivation = true;
}

void BrowserWrapper::willResignActiveBrowser()
{
    onHideTooltip();
    if (mBrowserView)
        mBrowserView->setActive(false);
}

bool BrowserWrapper::browserShouldClose() { return !mBrowserView || mBrowserView->shouldUnload(); }

void BrowserWrapper::browserClosed()
{
    // A second call does nothing, so the notification is posted once and the web browser is
    // destroyed once.
    if (mClosed)
        return;
    // Posted before anything is taken apart, so observers still find the view and the delegates in
    // place.
    NotificationCenter::defaultCenter().post(kBrowserInstanceClosedNotification, this);
    // Set before the view is destroyed: a load asked for during the teardown is turned down by
    // loadURI, and the destructor knows that the web browser is gone. The view object itself stays
    // until then.
    mClosed = true;
    if (mBrowserView) {
        mBrowserView->removeListener(this);
        mBrowserView->destroyWebBrowser();
    }
    mIconObserver.reset();
    mDelegate = nullptr;
    mCreateDelegate = nullptr;
    mWindow = nullptr;
}

void BrowserWrapper::registerContentViewProvider(ContentViewProvider* provider, const std::string& url)
{
    // Addresses are stored in lower case, so lookups ignore case, and registering an address again
    // replaces its provider. The map does not own providers: one must be unregistered before it is
    // destroyed.
    mContentViewProviders[lower(url)] = provider;
    // The provider may outlive this tab, so its observer holds a weak reference to the life flag
    // and checks it before touching the object.
    std::weak_ptr<bool> alive = mAlive;
    provider->setContentViewTitleObserver([this, alive](ContentViewProvider* changed) {
        auto live = alive.lock();
        // Just the provider whose view is showing may rename the tab, and an empty title leaves
        // the present one.
        if (live && *live && changed == mShownProvider)
            if (std::string title = shownContentViewTitle(); !title.empty())
                showDisplayTitle(title, true);
    });
}

void BrowserWrapper::unregisterContentViewProviderForURL(const std::string& url)
{
    auto it = mContentViewProviders.find(lower(url));
    if (it == mContentViewProviders.end())
        return;
    // The view stays where it is until the next location change, but the provider is no longer
    // asked for its title or to take the focus.
    if (it->second == mShownProvider)
        mShownProvider = nullptr;
    mContentViewProviders.erase(it);
}

ContentViewProvider* BrowserWrapper::contentViewProviderForURL(const std::string& url) const
{
    auto it = mContentViewProviders.find(lower(url));
    return it == mContentViewProviders.end() ? nullptr : it->second;
}

std::optional<std::string> BrowserWrapper::setCurrentURIFromScript(const std::string& url)
{
    // A refused address is answered with the message for the script and nothing is loaded. An
    // accepted one loads with the page to be focused and popups not allowed.
    if (auto refusal = TabAddress::scriptAddressRefusal(url))
        return refusal;
    loadURI(url, std::nullopt, 0, true, false);
    return std::nullopt;
}

void BrowserWrapper::closeFromScript()
{
    auto* bwc = windowController();
    // The last tab takes its window with it; with two or more tabs, or with no window host, just
    // this tab is closed.
    if (bwc && bwc->tabBrowser().numberOfTabViewItems() < 2)
        bwc->performClose();
    else if (mTabItem)
        mTabItem->closeTab();
}

// ---- Status ----

void BrowserWrapper::updateStatusString(int slot, const std::optional<std::string>& text)
{
    // The delegate gets the winning text, not the one just set. With a link's address in slot 0,
    // setting "TabLoading" in slot 1 still sends the link's address; the loading text appears once
    // slot 0 is emptied.
    mState.setStatus(slot, text);
    if (mDelegate)
        mDelegate->updateStatus(mState.statusString());
}

// ---- Page events ----

void BrowserWrapper::onLoadingStarted()
{
    // The slots are emptied before the loading text goes in; the other way round it would be wiped
    // at once.
    mState.clearAllStatus();
    mProgress = 0;
    mIsBusy = true;
    // Each message checks for the delegate it goes to (none while the tab is not in front).
    if (mDelegate)
        mDelegate->loadingStarted();
    if (mDelegate)
        mDelegate->setLoadingProgress(0);
    // Resources of the load before are forgotten, so their late completions find no entry and
    // cannot clear the new loading text.
    mState.clearResources();
    updateStatusString(TabPageState::kStatusLoading, localizedString("TabLoading"));
    if (mTabItem) {
        mTabItem->startLoadAnimation();
        mTabItem->setLabel(localizedString("TabLoading"));
    }
}

void BrowserWrapper::onLoadingCompleted(bool succeeded)
{
    // The focus wish goes to the delegate before it is reset below; a later load that does not ask
    // for the focus then does not get it.
    if (mDelegate)
        mDelegate->loadingDone(mActivateOnLoad);
    mActivateOnLoad = false;
    mIsBusy = false;
    mPendingURI.reset();
    updateStatusString(TabPageState::kStatusLoading, std::nullopt);
    std::string uri = currentURI();
    if (mTabItem) {
        mTabItem->stopLoadAnimation();
        std::string standIn = shownContentViewTitle();
        mTabItem->setLabel(!standIn.empty() ? standIn
                                            : TabAddress::displayTitle(uri, mBrowserView ? mBrowserView->pageTitle() : ""));
    }
    // Blank tabs are not announced as loads.
    if (!uri.empty() && uri != "about:blank")
        queueURLLoad(uri, succeeded);
}

void BrowserWrapper::queueURLLoad(const std::string& url, bool success)
{
    auto& queue = NotificationQueue::defaultQueue();
    // Nothing queued any more: every address kept for earlier notifications is free.
    if (queue.pendingCount() == 0)
        queuedLoadAddresses().clear();
    // The notification points at the copy in the deque. The caller's string may be gone by the
    // time the queue delivers.
    const std::string* object = &queuedLoadAddresses().emplace_back(url);
    queue.enqueue(Notification{kURLLoadNotification, object, Value::dictionary({{kURLLoadSuccessKey, Value(success)}})});
}

void BrowserWrapper::onResourceLoadingStarted(const void* resource)
{
    // The pointer serves as a key and is never followed, so it does not matter whether the
    // resource still exists.
    mState.resourceStarted(std::to_string(reinterpret_cast<std::uintptr_t>(resource)));
}

void BrowserWrapper::onResourceLoadingCompleted(const void* resource)
{
    // The loading text goes as soon as the last known resource ends, which can be before
    // onLoadingCompleted clears it again.
    if (mState.resourceCompleted(std::to_string(reinterpret_cast<std::uintptr_t>(resource))))
        updateStatusString(TabPageState::kStatusLoading, std::nullopt);
}

void BrowserWrapper::onProgressChange64(std::int64_t progress, std::int64_t outOf)
{
    auto percent = TabPageState::progressPercent(double(progress), double(outOf));
    // With an unknown total (zero or less) the last known progress stays.
    if (!percent)
        return;
    mProgress = *percent;
    if (mDelegate)
        mDelegate->setLoadingProgress(float(mProgress));
}

void BrowserWrapper::onLocationChange(const std::string& url, bool isNewPage, std::int32_t requestStatus)
{
    // The second try for an activation that failed in setBrowserActive. It is made just when the
    // focus is already in the page, so the page does not take it from, say, the address field, and
    // the wish is dropped either way.
    if (mPendingActivation) {
        if (mBrowserView && mWindow) {
            GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(mWindow));
            if (focus && (focus == mBrowserView->widget() || gtk_widget_is_ancestor(focus, mBrowserView->widget())))
                mBrowserView->setActive(true);
        }
        mPendingActivation = false;
    }
    // Bars, lists, icon and history belong to one page. A change of address within the same page
    // leaves them alone and updates the location fields and the content view.
    if (isNewPage) {
        // These calls do nothing for an empty slot. The blocked popup bar is taken off the tab but
        // not destroyed; addBlockedPopupViewAndDisplay uses it again with a new message.
        removeTransientBar(mTopTransientBar, false);
        removeTransientBar(mBottomTransientBar, true);
        mState.clearPageLists();
        if (mDelegate)
            mDelegate->showPopupBlocked(false);
        if (mDelegate)
            mDelegate->showFeedDetected(false);
        if (mDelegate)
            mDelegate->showSearchPluginDetected(false);
        // Has to be cleared before the new icon is fetched: a location left from the old page
        // would make imageLoadedNotification turn down the new page's default icon.
        mDeclaredIconLocation.clear();
        std::string defaultLocation = SiteIconProvider::defaultFaviconLocationStringFromURI(url);
        // A failed request gets a picture chosen by its status, is not asked for an icon and is
        // not added to the history.
        if (requestStatus != 0) {
            updateSiteIconImage(std::nullopt, url.rfind("about:", 0) == 0 ? url : std::string(), requestStatus);
        } else {
            if (!defaultLocation.empty()) {
                // When the icon showing already comes from the new page's default location, it
                // stays and nothing is fetched.
                if (defaultLocation != mSiteIconURI.value_or("")) {
                    auto& provider = SiteIconProvider::sharedFavoriteIconProvider();
                    auto image = provider.favoriteIconForPage(url);
                    // An icon the provider already has shows at once. Without one the address is
                    // left unset, so that the icon arriving later from that address counts as a
                    // change and is not skipped.
                    updateSiteIconImage(image, image ? std::optional<std::string>(defaultLocation) : std::nullopt, 0);
                    if (boolPref(kParunPrefEnableFavicons))
                        provider.fetchFavoriteIconForPage(url, std::nullopt, true, this);
                }
            } else {
                // No icon location of its own (data:, blob: and the like): the generic
                // icon, whatever icon the address declared on an earlier visit.
                updateSiteIconImage(std::nullopt, std::string(), 0);
            }
            if (isHistoryURL(url))
                HistoryStore::sharedHistoryStore().addVisitToURL(url);
        }
    }
    if (mDelegate)
        mDelegate->updateLocationFields(url, false);
    checkForCustomViewOnLoad(url);
}

void BrowserWrapper::onStatusChange(const std::string& status) { updateStatusString(TabPageState::kStatusLoading, status); }

void BrowserWrapper::onSecurityStateChange(std::int32_t state)
{
    // Stored even without a delegate, so the state of a tab in the background is not lost.
    mSecureState = state;
    if (mDelegate)
        mDelegate->showSecurityState(state);
}

void BrowserWrapper::onShowContextMenu(const QVContextMenuInfo& info)
{
    // The page context menu belongs to the window.
    if (auto* bwc = windowController())
        bwc->showContextMenuForTab(info, *this);
}

void BrowserWrapper::onShowTooltip(Point where, const std::string& text)
{
    // Only in the window the user works in; the point is in the page's coordinates.
    if (!mToolTip || !mBrowserView || !mBrowserView->widget())
        return;
    GtkRoot* root = gtk_widget_get_root(mBrowserView->widget());
    if (!root || !GTK_IS_WINDOW(root) || !gtk_window_is_active(GTK_WINDOW(root)))
        return;
    graphene_point_t in{float(where.x), float(where.y)}, out;
    // The tip needs window coordinates: with the page starting 120 below the window's top, the
    // point (10, 20) becomes (10, 140).
    if (!gtk_widget_compute_point(mBrowserView->widget(), GTK_WIDGET(root), &in, &out))
        return;
    mToolTip->showToolTipAtPoint(out.x, out.y, text, GTK_WINDOW(root));
}

void BrowserWrapper::onHideTooltip()
{
    if (mToolTip)
        mToolTip->closeToolTip();
}

bool BrowserWrapper::popupsAreBlacklistedForURL(const std::string& url)
{
    // Just an explicit denial counts; with any other policy the blocked popup is still offered in
    // the bar.
    return QVPermissionManager::permissionManager().policyForURI(url, QVPermissionTypePopup) == QVPermissionDeny;
}

void BrowserWrapper::onPopupBlocked(const std::string& url, const std::string&, const Value& features)
{
    // The user said no to this site's popups: nothing to offer.
    if (popupsAreBlacklistedForURL(currentURI()))
        return;
    mState.addBlockedPopup(url, features.isNull() ? Value::dictionary({}) : features);
    // Comes after the popup is recorded, because the bar is not shown while the list is empty.
    addBlockedPopupViewAndDisplay();
    if (mDelegate)
        mDelegate->showPopupBlocked(true);
}

void BrowserWrapper::onFoundShortcutIcon(const std::string& url)
{
    // Remembered even when icons are switched off or this one is already showing:
    // imageLoadedNotification needs it to keep a late default icon from replacing the declared
    // one.
    if (!url.empty())
        mDeclaredIconLocation = url;
    if (!boolPref(kParunPrefEnableFavicons) || url.empty() || url == mSiteIconURI.value_or(""))
        return;
    SiteIconProvider::sharedFavoriteIconProvider().fetchFavoriteIconForPage(currentURI(), url, true, this);
}

void BrowserWrapper::onFeedDetected(const std::string& url, const std::string& feedTitle)
{
    mState.addFeed(url, feedTitle);
    if (mDelegate)
        mDelegate->showFeedDetected(true);
}

void BrowserWrapper::onSearchPluginDetected(const std::string& url, const std::string& mimeType, const std::string& displayName)
{
    // Plug-ins of a type the parser cannot read are dropped here, so they are neither listed nor
    // indicated.
    if (!XMLSearchPluginParser::canParsePluginMIMEType(mimeType))
        return;
    mState.addSearchPlugin(url, mimeType, displayName);
    if (mDelegate)
        mDelegate->showSearchPluginDetected(true);
}

void BrowserWrapper::onLoginFormFoundAtOrigin(const std::string& origin) { mState.addLoginOrigin(origin); }

void BrowserWrapper::onLoginFieldActivatedAtOrigin(const std::string& origin)
{
    // The preference governs this automatic filling; fillSavedLogin does not ask it.
    if (boolPref(kParunPrefUseKeychain))
        fillSavedLoginAtOrigin(origin, false);
}

void BrowserWrapper::fillSavedLoginAtOrigin(const std::string& origin, bool anyForm, FillCompletion completion)
{
    // Names and password are fetched one after the other, and either answer may come after the tab
    // is gone. The life flag is checked in both steps before any member is used. The completion
    // then is not called; in the other cases it gets true or false.
    std::weak_ptr<bool> alive = mAlive;
    auto& logins = LoginManager::sharedLoginManager();
    logins.usernamesForOrigin(origin, [this, alive, origin, anyForm, completion](const std::vector<std::string>& names) {
        if (alive.expired())
            return;
        if (names.empty()) {
            if (completion)
                completion(false);
            return;
        }
        // With several saved names for an origin, the first one in the list is filled.
        std::string user = names.front();
        LoginManager::sharedLoginManager().passwordForUsername(user, origin,
            [this, alive, origin, user, anyForm, completion](const std::optional<std::string>& password) {
                if (alive.expired())
                    return;
                if (!password || !mBrowserView) {
                    if (completion)
                        completion(false);
                    return;
                }
                mBrowserView->fillLoginAtOrigin(origin, user, *password, anyForm);
                if (completion)
                    completion(true);
            });
    });
}

void BrowserWrapper::fillSavedLogin(FillCompletion completion)
{
    std::vector<std::string> origins = loginOrigins();
    if (origins.empty()) {
        if (completion)
            completion(false);
        return;
    }
    struct Tally {
        std::size_t pending;
        bool any = false;
        FillCompletion completion;
    };
    // The answers are gathered into one. For three origins answering false, true, false, pending
    // goes 3, 2, 1, 0 and the completion runs once, with true. The count is complete before the
    // first request, so an answer that comes back at once cannot bring it to zero early.
    auto tally = std::make_shared<Tally>(Tally{origins.size(), false, std::move(completion)});
    for (const std::string& origin : origins)
        fillSavedLoginAtOrigin(origin, true, [tally](bool filled) {
            tally->any = tally->any || filled;
            if (--tally->pending == 0 && tally->completion)
                tally->completion(tally->any);
        });
}

void BrowserWrapper::onLoginSubmittedAtOrigin(const std::string& origin, const std::string& username, const std::string& password)
{
    // Nothing is asked when saving is switched off, when the origin has no host to name in the
    // question, or when the user has denied the origin.
    if (!boolPref(kParunPrefUseKeychain) || !LoginManager::hostForOrigin(origin))
        return;
    auto& logins = LoginManager::sharedLoginManager();
    if (logins.isOriginDenied(origin))
        return;
    std::weak_ptr<bool> alive = mAlive;
    logins.savedStateForUsername(username, password, origin, [this, alive, origin, username, password](int state) {
        // State 1 needs no question. State 2 leads to the question about updating, any other to
        // the one about saving.
        if (alive.expired() || state == 1)
            return;
        // The question runs its own loop: ask it from the main loop, not inside the keyring's answer.
        RunLoop::performAfterDelay(this, 0, [this, origin, username, password, state] {
            // No life check is needed here: the request is made in this object's name, and the
            // destructor cancels it.
            askToSaveLogin(origin, username, password, state);
        }, "login-question");
    });
}

void BrowserWrapper::askToSaveLogin(const std::string& origin, const std::string& username, const std::string& password, int state)
{
    GtkWindow* window = static_cast<GtkWindow*>(nativeWindow());
    auto host = LoginManager::hostForOrigin(origin);
    // Checked again because time has passed since the form was sent: the tab may have been closed
    // or its window hidden.
    if (mClosed || !window || !host || !gtk_widget_get_visible(GTK_WIDGET(window)))
        return;
    bool update = state == 2;
    std::string title = AppStrings::format(update ? "UpdatePasswordTitle" : "SavePasswordTitle", {username, *host});
    std::string message = localizedString(update ? "UpdatePasswordMessage" : "SavePasswordMessage");
    std::weak_ptr<bool> alive = mAlive;
    int answer;
    {
        AlertController::Identifier id(update ? "UpdatePasswordQuestion" : "SavePasswordQuestion");
        answer = AlertController::sharedController().confirmEx(
            window, title, message, localizedString(update ? "UpdatePasswordButton" : "SavePasswordButton"),
            localizedString("SavePasswordNotNowButton"),
            update ? AlertController::Title() : AlertController::Title(localizedString("SavePasswordNeverButton")));
    }
    // The question ran its own loop, in which the tab may have gone, so no member is used from
    // here on. Answer 1 saves. Answer -1 denies the origin, but not for an update, whose question
    // has no "never" button. Other answers store nothing, so the question can come up again.
    auto& logins = LoginManager::sharedLoginManager();
    if (answer == 1)
        logins.saveUsername(username, password, origin, [](bool) {});
    else if (answer == -1 && !update)
        logins.denyOrigin(origin);
    (void)alive;
}

// ---- Bars above and below the page ----

bool BrowserWrapper::showTransientBar(TransientBar* bar, int position)
{
    if (!bar || (position != 0 && position != 1))
        return false;
    // A reference to the member itself, so that the assignment below fills the right slot.
    TransientBar*& slot = position == 0 ? mTopTransientBar : mBottomTransientBar;
    // A bar that is already there, or one that may not be replaced, stays, and the caller learns
    // with false that nothing changed.
    if (slot == bar || (slot && !slot->isReplaceable()))
        return false;
    if (slot)
        removeTransientBar(slot, false);
    GtkWidget* box = position == 0 ? mTopSlot : mBottomSlot;
    // A widget can have one parent, so the bar leaves its old box first. The slot does not take
    // ownership: the bar's owner has to keep it alive until it is removed.
    if (GtkWidget* parent = gtk_widget_get_parent(bar->widget()))
        gtk_box_remove(GTK_BOX(parent), bar->widget());
    gtk_box_append(GTK_BOX(box), bar->widget());
    slot = bar;
    gtk_widget_queue_resize(mWidget.get());
    return true;
}

void BrowserWrapper::removeTransientBar(TransientBar* bar, bool display)
{
    // A bar that is in neither slot is ignored, so removing one that was already replaced does not
    // disturb its successor.
    if (!bar || (bar != mTopTransientBar && bar != mBottomTransientBar))
        return;
    // The focus goes back to the page when it was in the bar.
    if (bar->containsFocus() && mBrowserView && mBrowserView->webView())
        gtk_widget_grab_focus(GTK_WIDGET(mBrowserView->webView()));
    // Done after the focus has moved; a bar taken out of the window first could no longer tell
    // that it had it.
    if (GtkWidget* parent = gtk_widget_get_parent(bar->widget()))
        gtk_box_remove(GTK_BOX(parent), bar->widget());
    (bar == mTopTransientBar ? mTopTransientBar : mBottomTransientBar) = nullptr;
    if (display && mWidget)
        gtk_widget_queue_resize(mWidget.get());
}

void BrowserWrapper::showFindBar()
{
    if (mFindBarController)
        mFindBarController->showFindBar();
}

// ---- Blocked popups ----

void BrowserWrapper::addBlockedPopupViewAndDisplay()
{
    if (!popupsBlocked())
        return;
    auto url = QVURL::parse(currentURI());
    // Addresses without a host, such as local files, are named by a general text.
    std::string host = url && !url->host().empty() ? url->host() : localizedString("GenericHostString");
    std::string message = AppStrings::format("PopupDisplayRequest", {host});
    if (mBlockedPopupBar) {
        // Kept from an earlier page: it names this page's site now.
        mBlockedPopupBar->setMessage(message);
    } else {
        PopupBlockedBar::Commands commands;
        // The commands call back into this object. Some of them remove the bar whose button was
        // pressed, which is why removeBlockedPopupViewAndDisplay delays its release.
        commands.showPopups = [this] { showPopups(); };
        commands.unblockPopups = [this] { unblockPopups(); };
        commands.blacklistPopups = [this] { blacklistPopups(); };
        commands.hideBlockedPopupView = [this] { hideBlockedPopupView(); };
        mBlockedPopupBar = std::make_unique<PopupBlockedBar>(message, std::move(commands));
    }
    // Nothing changes when the bar is already in the slot: a second blocked popup just renews the
    // message.
    showTransientBar(mBlockedPopupBar.get(), 0);
}

void BrowserWrapper::removeBlockedPopupViewAndDisplay()
{
    if (!mBlockedPopupBar)
        return;
    removeTransientBar(mBlockedPopupBar.get(), true);
    // Released once the command that removed it has returned (it may be one of the bar's buttons).
    std::shared_ptr<PopupBlockedBar> gone(mBlockedPopupBar.release());
    // The empty function holds the last reference, and the bar goes when the run loop drops it.
    // The request is made in the bar's name, not this object's, so the destructor's cancelling
    // does not release it early.
    RunLoop::performAfterDelay(gone.get(), 0, [gone] {});
}

void BrowserWrapper::showPopupsWhitelistingSource(bool whitelist)
{
    if (!popupsBlocked()) {
        removeBlockedPopupViewAndDisplay();
        return;
    }
    // A copy, since the list is cleared before the popups are opened.
    Array popups = blockedPopups();
    removeBlockedPopupViewAndDisplay();
    mState.clearBlockedPopups();
    if (!mDelegate)
        return;
    // Opening the popups can make one of them the window's front tab: the window
    // then takes its delegate from this tab. Nothing is sent to a delegate that
    // went meanwhile (the window shows the new front tab's own state).
    std::weak_ptr<bool> alive = mAlive;
    mDelegate->showBlockedPopups(popups, whitelist);
    if (alive.expired())
        return;
    if (mDelegate)
        mDelegate->showPopupBlocked(false);
}

void BrowserWrapper::blacklistPopups()
{
    // The page's address is sent, not the popup's: the denial holds for the site that opens
    // popups, as onPopupBlocked checks it.
    if (mDelegate)
        mDelegate->blacklistPopupsFromURL(currentURI());
    removeBlockedPopupViewAndDisplay();
}

// ---- Keys ----

bool BrowserWrapper::handleKeyFromPage(unsigned keyval, unsigned modifiers)
{
    if (!mBrowserView || !mBrowserView->webView() || !mWindow)
        return false;
    GtkRoot* root = gtk_widget_get_root(mWidget.get());
    GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
    GtkWidget* page = GTK_WIDGET(mBrowserView->webView());
    if (!focus || !(focus == page || gtk_widget_is_ancestor(focus, page)) || mBrowserView->isTextFieldFocused())
        return false;
    // Lock keys are masked out: Ctrl with Left while Caps Lock is on still equals GDK_CONTROL_MASK
    // below.
    unsigned mods = modifiers & (GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK | GDK_META_MASK);
    if (keyval == GDK_KEY_Escape && mods == 0) {
        mBrowserView->stop();
        return true;
    }
    // Taken whatever handleDelete does with it, because WebKit would otherwise go back on its own
    // when the preference says not to.
    if (keyval == GDK_KEY_BackSpace) {
        handleDelete(mods);
        return true;
    }
    // Ctrl with an arrow goes back or forward (a text field of the page keeps it for its caret).
    if ((keyval == GDK_KEY_Left || keyval == GDK_KEY_Right) && mods == GDK_CONTROL_MASK) {
        if (keyval == GDK_KEY_Left)
            mBrowserView->goBack();
        else
            mBrowserView->goForward();
        return true;
    }
    return false;
}

void BrowserWrapper::handleDelete(unsigned modifiers)
{
    if (!mBrowserView || intPref(kParunPrefBackspaceAction) != kBackspaceActionBack)
        return;
    // Shift turns the direction round; Backspace with other modifiers does nothing.
    if (modifiers == 0)
        mBrowserView->goBack();
    else if (modifiers == GDK_SHIFT_MASK)
        mBrowserView->goForward();
}

// ---- Site icons ----

void BrowserWrapper::updateSiteIconImage(const std::optional<std::string>& image, const std::optional<std::string>& uri,
                                         std::int32_t status)
{
    // Unchanged means the same address, no error before or now, and a picture already set. A
    // missing address and an empty one count as equal, so the general icon is not sent again from
    // page to page.
    bool unchanged = mSiteIconURI.value_or("") == uri.value_or("") && status == 0 && mSiteIconStatus == 0 &&
                     !mSiteIconImage.empty();
    if (!unchanged) {
        mSiteIconStatus = status;
        // A given picture wins. Without one, status 2 means a blocked popup, 0 the general globe,
        // and any other value an error.
        std::string name = image ? *image : status == 2 ? "popup_blocked_icon" : status == 0 ? "globe_ico" : "error_page_site_icon";
        mSiteIconImage = name;
        mSiteIconURI = uri;
        if (mDelegate)
            mDelegate->updateSiteIcons(mSiteIconImage);
    }
    if (mTabItem && mTabItem->isPlainTabItem()) {
        // The tab is looked at apart from the window: an icon that did not change is still set on
        // a tab item that has none yet.
        if (unchanged && !mTabItem->tabIcon().empty())
            return;
        // When the icon changes on a blank page, the tab's icon cannot be dragged, as there is no
        // address worth dropping anywhere.
        bool draggable = unchanged || currentURI() != "about:blank";
        mTabItem->setTabIcon(mSiteIconImage, draggable);
    }
}

void BrowserWrapper::imageLoadedNotification(const Notification& n)
{
    if (!n.userInfo.isDictionary())
        return;
    const Value& data = n.userInfo.get("siteicon_load_user_data");
    // The user data is the address of the page the icon was asked for. An answer for another tab,
    // or for a page this tab has left, is dropped here.
    if (!data.isString() || data.asString() != currentURI())
        return;
    const Value& image = n.userInfo.get("siteicon_load_image");
    const Value& uri = n.userInfo.get("siteicon_load_uri");
    // The icon the page declares wins over the site's default one, whichever of
    // the two loads ends last (the default one may be shared with other tabs).
    if (!mDeclaredIconLocation.empty() && uri.isString() && uri.asString() != mDeclaredIconLocation &&
        uri.asString() == SiteIconProvider::defaultFaviconLocationStringFromURI(currentURI()))
        return;
    std::optional<std::string> img = image.isString() ? std::optional<std::string>(image.asString()) : std::nullopt;
    // The address is kept just together with a picture. After a failed load it stays empty, so a
    // later success from the same address counts as a change.
    std::string icon = img && uri.isString() ? uri.asString() : std::string();
    updateSiteIconImage(img, icon, 0);
}

// ---- Content views ----

void BrowserWrapper::checkForCustomViewOnLoad(const std::string& url)
{
    if (!mBrowserView)
        return;
    ContentViewProvider* provider = contentViewProviderForURL(url);
    // A registered provider may still answer null for an address, and the page itself is then
    // shown.
    GtkWidget* provided = provider ? provider->provideContentViewForURL(url) : nullptr;
    GtkWidget* page = mBrowserView->widget();
    GtkWidget* view = provided ? provided : page;
    // Plain moves from page to page end here; their titles arrive through setTitle and
    // onLoadingCompleted.
    if (view == mShownContent)
        return;
    // The page's web view stays in the window, only hidden, while another view
    // stands in for it. Taken out of the window (unrealized inside WebKit's own
    // load callbacks, where this runs) and put back when going back to the
    // page, it made WebKit crash later on work it still had queued for it.
    if (mShownContent != page)
        gtk_box_remove(GTK_BOX(mWidget.get()), mShownContent);
    if (view != page)
        gtk_box_insert_child_after(GTK_BOX(mWidget.get()), view, page);
    gtk_widget_set_visible(page, view == page);
    mShownContent = view;
    mShownProvider = provided ? provider : nullptr;
    // Sent after the swap, so the delegate and then the provider find the view already in the
    // window.
    if (mDelegate)
        mDelegate->contentViewChangedTo(view, url);
    if (provided)
        provider->contentViewUsedForURL(provided, url);
    // The tab and the window take the title of what now shows: the stand-in's
    // own, or, back on the page, the page's (which may have no title to report).
    if (std::string title = shownContentViewTitle(); !title.empty())
        showDisplayTitle(title, true);
    else if (!provided)
        showDisplayTitle(TabAddress::displayTitle(url, mBrowserView->pageTitle()), false);
}

std::string BrowserWrapper::shownContentViewTitle() const
{
    // Empty while the page itself shows or after the provider was unregistered; callers then use
    // the page's title.
    if (!mShownProvider || !mShownContent || !mBrowserView || mShownContent == mBrowserView->widget())
        return {};
    return mShownProvider->contentViewTitle();
}

void BrowserWrapper::showDisplayTitle(const std::string& title, bool inTab)
{
    // Kept even without a delegate. With inTab false the tab's label stays as it is: coming back
    // to the page, it is set when the page reports its title or finishes loading.
    mDisplayTitle = title;
    if (inTab && mTabItem)
        mTabItem->setLabel(mDisplayTitle);
    if (mDelegate)
        mDelegate->updateWindowTitle(mDisplayTitle);
}

// ---- Container requests ----

void BrowserWrapper::setStatus(const std::optional<std::string>& status, std::int32_t ofType)
{
    updateStatusString(TabPageState::slotForStatusType(ofType), status);
}

void BrowserWrapper::setTitle(const std::string& title)
{
    std::string uri = currentURI();
    // While an error page shows, the current address is still the one that failed, and the error's
    // title would be stored in the history under it.
    if (!title.empty() && isHistoryURL(uri) && !isPageLoadErrorOverlayShowing())
        HistoryStore::sharedHistoryStore().setTitle(title, uri);
    // A view standing in for the page keeps its own title.
    std::string standIn = shownContentViewTitle();
    showDisplayTitle(!standIn.empty() ? standIn : TabAddress::displayTitle(uri, title), true);
}

void BrowserWrapper::sizeBrowserTo(Size size)
{
    GtkWindow* w = mWindow;
    if (!w || !mWidget)
        return;
    // Both sizes are those on screen now, so the rule can allow for the parts of the window around
    // the tab. After browserClosed there is no stored window and the request is ignored.
    Size windowSize{double(gtk_widget_get_width(GTK_WIDGET(w))), double(gtk_widget_get_height(GTK_WIDGET(w)))};
    Size own{double(gtk_widget_get_width(mWidget.get())), double(gtk_widget_get_height(mWidget.get()))};
    Size s = BrowserWindowRules::windowSizeForBrowserSize(windowSize, size, own);
    // Windows cannot be placed here: only the size applies.
    gtk_window_set_default_size(w, int(s.width), int(s.height));
}

QVBrowserView* BrowserWrapper::createBrowserWindow(ChromeMask mask)
{
    auto* bwc = BrowserWindowHost::newWindowForPage(mask);
    if (!bwc)
        return nullptr;
    // The page gets the view of the new window's front tab; null says that no window or no tab
    // could be had.
    if (auto* front = bwc->browserWrapper()) {
        front->setPendingActive(true);
        return front->browserView();
    }
    return nullptr;
}

QVBrowserView* BrowserWrapper::reuseExistingBrowserWindow(ChromeMask)
{
    // Value 3 opens a tab, in the background when the preference says so or when this tab is not
    // in front itself, so a page out of sight does not push a new tab forward. Otherwise the
    // page's own view is used again.
    if (intPref(kParunPrefSingleWindowModeTargetBehavior) == 3 && mCreateDelegate) {
        auto* bwc = windowController();
        bool notFront = !bwc || bwc->browserWrapper() != this;
        return mCreateDelegate->createNewTabBrowser(boolPref(kParunPrefSingleWindowModeTabsOpenInBackground) || notFront);
    }
    return mBrowserView.get();
}

bool BrowserWrapper::shouldReuseExistingWindow()
{
    std::int32_t v = intPref(kParunPrefSingleWindowModeTargetBehavior);
    // Must agree with reuseExistingBrowserWindow: 3 leads to a new tab there, 1 to this tab's own
    // view.
    return v == 1 || v == 3;
}

std::int32_t BrowserWrapper::respectWindowOpenCallsWithSizeAndPosition()
{
    return intPref(kParunPrefSingleWindowModeRestriction) == 2;
}

Menu* BrowserWrapper::contextMenu()
{
    auto* bwc = windowController();
    return bwc ? bwc->contextMenuForTab(*this) : nullptr;
}

void* BrowserWrapper::nativeWindow()
{
    // The same choice as in windowController; null is possible once the tab is closed and its
    // widget is out of any window, so callers have to test it.
    if (mWidget)
        if (auto* root = gtk_widget_get_root(mWidget.get()); root && GTK_IS_WINDOW(root))
            return root;
    return mWindow;
}

void BrowserWrapper::closeBrowserWindow()
{
    // The host gets this tab along with the request, as in the calls below, because the page
    // asking need not be the one in front.
    if (auto* bwc = windowController())
        bwc->closeBrowserWindow(this);
}

void BrowserWrapper::sendBrowserWindowToBack()
{
    if (auto* bwc = windowController())
        bwc->sendBrowserWindowToBack(this);
}

void BrowserWrapper::willShowPrompt()
{
    if (auto* bwc = windowController())
        bwc->willShowPromptForBrowser(this);
}

void BrowserWrapper::didDismissPrompt()
{
    if (auto* bwc = windowController())
        bwc->didDismissPromptForBrowser(this);
}

void BrowserWrapper::tabOutOfBrowser(bool forward)
{
    // GTK moves on from the widget that has the focus now, in the order in which the constructor
    // stacked the bars and the page.
    if (auto* w = static_cast<GtkWindow*>(nativeWindow()))
        gtk_widget_child_focus(GTK_WIDGET(w), forward ? GTK_DIR_TAB_FORWARD : GTK_DIR_TAB_BACKWARD);
}

bool BrowserWrapper::handleLinkClickToURL(const std::string& url, std::uint64_t modifierFlags, std::int64_t buttonNumber)
{
    auto* bwc = windowController();
    // Without a window host the answer is false, the same as from a host that did not take the
    // click.
    return bwc && bwc->handleLinkClickToURL(url, modifierFlags, buttonNumber);
}

} // namespace orvane

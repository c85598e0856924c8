/*
 * Joins one tab's page view to the rest of the browser. Loads go down through loadURI to the view;
 * the view's events come back through the on... methods, which update the page state kept here and
 * then tell the delegate, the tab item, the history and the site icons. The delegate and the tab
 * item may be null and are tested before use. Requests that concern the window look up its
 * controller each time. browserClosed cuts these ties, but the view object itself stays until the
 * destructor.
 */
#include "browser/ui/BrowserWrapper.h"

#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "browser/BrowserWindowRules.h"
#include "browser/ui/BrowserWindowController.h"
#include "location/HistoryStore.h"
#include "location/SiteIconProvider.h"
#include "location/XMLSearchPluginParser.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "web/QVPermission.h"
#include "web/QVPermissionManager.h"
#include "web/ui/QVBrowserView.h"

#include <glib.h>

#include <cstring>
#include <set>

namespace orvane {

namespace {

// Changes ASCII letters only and leaves other bytes alone, whatever the locale.
std::string lower(const std::string& s)
{
    gchar* l = g_ascii_strdown(s.c_str(), gssize(s.size()));
    std::string r = l;
    g_free(l);
    return r;
}

bool startsWithIgnoringCase(const std::string& s, const char* prefix)
{
    return g_ascii_strncasecmp(s.c_str(), prefix, strlen(prefix)) == 0;
}

bool boolPref(const char* key) { return PreferenceManager::sharedInstance().getBooleanPref(key); }
std::int32_t intPref(const char* key) { return PreferenceManager::sharedInstance().getIntPref(key); }

// Queued "url_load" notifications carry a pointer to their address. The
// addresses live here until no notification can be pending any more.
std::set<std::string>& queuedLoadAddresses()
{
    // A std::set never moves its elements, so pointers to them stay good while further addresses
    // are added.
    static std::set<std::string> addresses;
    return addresses;
}

} // namespace

BrowserWrapper::BrowserWrapper(BrowserTabViewItem* tab, GtkWindow* window) : mWindow(window), mTabItem(tab)
{
    // Sinking the floating reference and adopting it leaves mWidget holding exactly one.
    mWidget = adoptGRef(GTK_WIDGET(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0))));
    gtk_widget_set_hexpand(mWidget.get(), TRUE);
    gtk_widget_set_vexpand(mWidget.get(), TRUE);

    mBrowserView = std::make_unique<QVBrowserView>(window);
    GtkWidget* content = mBrowserView->widget();
    gtk_widget_set_hexpand(content, TRUE);
    gtk_widget_set_vexpand(content, TRUE);
    gtk_box_append(GTK_BOX(mWidget.get()), content);
    // The box shows one child at a time; this remembers which, so that checkForCustomViewOnLoad
    // can swap it.
    mShownContent = content;
    mBrowserView->setContainer(this);
    mBrowserView->addListener(this);

    mDisplayTitle = localizedString("UntitledPageTitle");
    // The callback captures this, so the observer must be reset before the object goes;
    // browserClosed and the destructor both do so.
    mIconObserver = NotificationObserver(kSiteIconLoadNotification, this,
                                         [this](const Notification& n) { imageLoadedNotification(n); });
}

// Notifications and delayed calls are stopped first, so that none arrives while the members are
// being taken down. The view is then detached from this object before it is destroyed, as it holds
// plain pointers back to it.
BrowserWrapper::~BrowserWrapper()
{
    mIconObserver.reset();
    NotificationCenter::defaultCenter().removeObserver(this);
    RunLoop::cancelPreviousPerformRequests(this);
    if (mBrowserView) {
        mBrowserView->removeListener(this);
        mBrowserView->setContainer(nullptr);
        // After browserClosed the web browser is already destroyed, and this must not happen
        // twice.
        if (!mClosed)
            mBrowserView->destroyWebBrowser();
    }
    mBrowserView.reset();
    if (mWidget) {
        // The stack holds its own reference, so letting go of mWidget alone would leave the page
        // in it.
        if (GtkWidget* parent = gtk_widget_get_parent(mWidget.get()))
            if (GTK_IS_STACK(parent))
                gtk_stack_remove(GTK_STACK(parent), mWidget.get());
    }
}

// The window that the widget is in now comes first; mWindow serves only while the widget has no
// window above it. The result is null when neither gives one, and callers test for that.
BrowserWindowController* BrowserWrapper::windowController() const
{
    GtkWindow* w = mWindow;
    if (mWidget)
        if (auto* root = gtk_widget_get_root(mWidget.get()); root && GTK_IS_WINDOW(root))
            w = GTK_WINDOW(root);
    return w ? BrowserWindowController::controllerForWindow(w) : nullptr;
}

// ---- State ----

std::string BrowserWrapper::currentURI() const { return mBrowserView ? mBrowserView->currentURI() : std::string(); }
std::string BrowserWrapper::documentURI() const { return mBrowserView ? mBrowserView->pageLocation() : std::string(); }
// In these four the flag chooses the selection (true) or the whole page (false), and the type
// chooses source or plain text.
std::string BrowserWrapper::pageSource() { return mBrowserView ? mBrowserView->pageTextForSelection(false, "text/html") : ""; }
std::string BrowserWrapper::pageText() { return mBrowserView ? mBrowserView->pageTextForSelection(false, "text/plain") : ""; }
std::string BrowserWrapper::selectionSource() { return mBrowserView ? mBrowserView->pageTextForSelection(true, "text/html") : ""; }
std::string BrowserWrapper::selectionText() { return mBrowserView ? mBrowserView->pageTextForSelection(true, "text/plain") : ""; }
std::string BrowserWrapper::currentCharset() const { return mBrowserView ? mBrowserView->currentCharset() : ""; }

// ---- Operations ----

void BrowserWrapper::loadURI(const std::string& url, const std::optional<std::string>& referrer, std::uint32_t flags,
                             bool focusContent, bool allowPopups)
{
    // Both are tested because the view still exists after browserClosed.
    if (mClosed || !mBrowserView)
        return;
    // A javascript: address runs in the current page, so the address field keeps that page's
    // address. The true lets the new address replace what the user has typed.
    if (!startsWithIgnoringCase(url, "javascript:") && mDelegate)
        mDelegate->updateLocationFields(url, true);
    mPendingURI = url;
    // Kept until onLoadingCompleted, which passes it to the delegate and clears it, so it counts
    // for one load.
    mActivateOnLoad = focusContent;
    if (boolPref(kParunPrefEnableURLFixup))
        flags |= kLoadFlagsAllowKeywordFixup;
    mBrowserView->loadURI(url, referrer, flags, allowPopups);
}

void BrowserWrapper::reload(std::uint32_t flags)
{
    if (!mBrowserView)
        return;
    // A reload past the cache also drops the stored icon, so the old one is not simply used again.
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
    // When the view cannot become active yet, the wish is remembered and onLocationChange tries
    // again.
    if (!mBrowserView->setActive(active) && active)
        mPendingActivation = true;
}

void BrowserWrapper::willResignActiveBrowser()
{
    onHideTooltip();
    if (mBrowserView)
        mBrowserView->setActive(false);
}

// Without a view nothing can object to closing.
bool BrowserWrapper::browserShouldClose() { return !mBrowserView || mBrowserView->shouldUnload(); }

void BrowserWrapper::browserClosed()
{
    if (mClosed)
        return;
    // Posted before anything is taken down, so observers still find the view and the delegate in
    // place.
    NotificationCenter::defaultCenter().post(kBrowserInstanceClosedNotification, this);
    // Set before the view is destroyed, so a second call made meanwhile returns at once.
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

// The provider is not owned and must be unregistered before it is deleted. The whole address is
// the key, without regard to ASCII case: "about:Foo" finds "about:foo", but "about:foo#x" does
// not. Registering an address again replaces its provider.
void BrowserWrapper::registerContentViewProvider(ContentViewProvider* provider, const std::string& url)
{
    mContentViewProviders[lower(url)] = provider;
}

void BrowserWrapper::unregisterContentViewProviderForURL(const std::string& url) { mContentViewProviders.erase(lower(url)); }

ContentViewProvider* BrowserWrapper::contentViewProviderForURL(const std::string& url) const
{
    auto it = mContentViewProviders.find(lower(url));
    return it == mContentViewProviders.end() ? nullptr : it->second;
}

// A returned text is the reason for refusal, and nothing is loaded then; an empty optional means
// the address went on to loadURI.
std::optional<std::string> BrowserWrapper::setCurrentURIFromScript(const std::string& url)
{
    if (auto refusal = TabAddress::scriptAddressRefusal(url))
        return refusal;
    loadURI(url, std::nullopt, 0, true, false);
    return std::nullopt;
}

void BrowserWrapper::closeFromScript()
{
    auto* bwc = windowController();
    // The last tab takes its window with it, through performClose so that the usual questions are
    // asked. With two or more tabs only this one closes.
    if (bwc && bwc->tabBrowser().numberOfTabViewItems() < 2)
        bwc->performClose();
    else if (mTabItem)
        mTabItem->closeTab();
}

// ---- Status ----

void BrowserWrapper::updateStatusString(int slot, const std::optional<std::string>& text)
{
    // An empty optional clears the slot. The delegate gets the text that mState makes from its
    // slots, which need not be the one just set.
    mState.setStatus(slot, text);
    if (mDelegate)
        mDelegate->updateStatus(mState.statusString());
}

// ---- Page events ----

void BrowserWrapper::onLoadingStarted()
{
    // The old page's texts must go before the loading text is set below, or that would be wiped
    // too.
    mState.clearAllStatus();
    mProgress = 0;
    mIsBusy = true;
    if (mDelegate) {
        mDelegate->loadingStarted();
        mDelegate->setLoadingProgress(0);
    }
    mState.clearResources();
    updateStatusString(TabPageState::kStatusLoading, localizedString("TabLoading"));
    if (mTabItem) {
        mTabItem->startLoadAnimation();
        mTabItem->setLabel(localizedString("TabLoading"));
    }
}

void BrowserWrapper::onLoadingCompleted(bool succeeded)
{
    // Told first, while mActivateOnLoad still holds the wish of the load that has just ended.
    if (mDelegate)
        mDelegate->loadingDone(mActivateOnLoad);
    mActivateOnLoad = false;
    mIsBusy = false;
    mPendingURI.reset();
    updateStatusString(TabPageState::kStatusLoading, std::nullopt);
    std::string uri = currentURI();
    if (mTabItem) {
        mTabItem->stopLoadAnimation();
        mTabItem->setLabel(TabAddress::displayTitle(uri, mBrowserView ? mBrowserView->pageTitle() : ""));
    }
    // Blank pages are not announced as loads.
    if (!uri.empty() && uri != "about:blank")
        queueURLLoad(uri, succeeded);
}

void BrowserWrapper::queueURLLoad(const std::string& url, bool success)
{
    auto& queue = NotificationQueue::defaultQueue();
    // Nothing queued any more: every address kept for earlier notifications is free.
    if (queue.pendingCount() == 0)
        queuedLoadAddresses().clear();
    // insert gives back the existing element for an address already kept, so repeated loads share
    // one pointer. The notification carries that pointer, not a copy, which is why the set may be
    // emptied only when the queue is empty.
    const std::string* object = &*queuedLoadAddresses().insert(url).first;
    queue.enqueue(Notification{kURLLoadNotification, object, Value::dictionary({{kURLLoadSuccessKey, Value(success)}})});
}

void BrowserWrapper::onResourceLoadingStarted(const void* resource)
{
    // The resource's address serves only as a key and is never followed; the completion must come
    // with the same pointer to be matched.
    mState.resourceStarted(std::to_string(reinterpret_cast<std::uintptr_t>(resource)));
}

void BrowserWrapper::onResourceLoadingCompleted(const void* resource)
{
    if (mState.resourceCompleted(std::to_string(reinterpret_cast<std::uintptr_t>(resource))))
        updateStatusString(TabPageState::kStatusLoading, std::nullopt);
}

void BrowserWrapper::onProgressChange64(std::int64_t progress, std::int64_t outOf)
{
    auto percent = TabPageState::progressPercent(double(progress), double(outOf));
    // Without a usable percentage the last progress stays shown.
    if (!percent)
        return;
    mProgress = *percent;
    if (mDelegate)
        mDelegate->setLoadingProgress(float(mProgress));
}

// Runs in a fixed order: overdue activation, then for a new page the reset of lists, icon and
// history, then the address field and the content view. A move within the same page skips the
// middle part, so its feeds, blocked popups and icon stay.
void BrowserWrapper::onLocationChange(const std::string& url, bool isNewPage, std::int32_t requestStatus)
{
    if (mPendingActivation) {
        // The page becomes active only if the focus is already inside it, so a page loading
        // elsewhere cannot take the keyboard. The wish is dropped either way, after this one try.
        if (mBrowserView && mWindow) {
            GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(mWindow));
            if (focus && (focus == mBrowserView->widget() || gtk_widget_is_ancestor(focus, mBrowserView->widget())))
                mBrowserView->setActive(true);
        }
        mPendingActivation = false;
    }
    if (isNewPage) {
        mState.clearPageLists();
        if (mDelegate) {
            mDelegate->showPopupBlocked(false);
            mDelegate->showFeedDetected(false);
            mDelegate->showSearchPluginDetected(false);
        }
        std::string defaultLocation = SiteIconProvider::defaultFaviconLocationStringFromURI(url);
        // A failed page gets an icon by its status and no visit in the history.
        if (requestStatus != 0) {
            updateSiteIconImage(std::nullopt, url.rfind("about:", 0) == 0 ? url : std::string(), requestStatus);
        } else {
            if (!defaultLocation.empty()) {
                // The next page with the same icon location keeps the icon, with no lookup and no
                // fetch.
                if (defaultLocation != mSiteIconURI.value_or("")) {
                    auto& provider = SiteIconProvider::sharedFavoriteIconProvider();
                    auto image = provider.favoriteIconForPage(url);
                    // The location is stored only together with an image. With none at hand
                    // mSiteIconURI stays empty, so the comparison above lets the next page try
                    // again.
                    updateSiteIconImage(image, image ? std::optional<std::string>(defaultLocation) : std::nullopt, 0);
                    if (boolPref(kParunPrefEnableFavicons))
                        provider.fetchFavoriteIconForPage(url, std::nullopt, true, this);
                }
            } else {
                // Addresses without a default icon location come here; for about: pages the page
                // address itself stands as the icon's address.
                updateSiteIconImage(SiteIconProvider::sharedFavoriteIconProvider().favoriteIconForPage(url),
                                    url.rfind("about:", 0) == 0 ? url : std::string(), 0);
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
    mSecureState = state;
    if (mDelegate)
        mDelegate->showSecurityState(state);
}

void BrowserWrapper::onShowContextMenu(const QVContextMenuInfo&)
{
    // The page context menu belongs to the window; until it exists WebKit's own menu shows.
}

void BrowserWrapper::onShowTooltip(Point, const std::string& text)
{
    if (mBrowserView && mBrowserView->widget())
        gtk_widget_set_tooltip_text(mBrowserView->widget(), text.c_str());
}

void BrowserWrapper::onHideTooltip()
{
    if (mBrowserView && mBrowserView->widget())
        gtk_widget_set_tooltip_text(mBrowserView->widget(), nullptr);
}

bool BrowserWrapper::popupsAreBlacklistedForURL(const std::string& url)
{
    // Only an outright denial counts; a site without a decision is still offered its popups.
    return QVPermissionManager::permissionManager().policyForURI(url, QVPermissionTypePopup) == QVPermissionDeny;
}

// The permission is looked up for the page that asked, not for the address of the popup.
void BrowserWrapper::onPopupBlocked(const std::string& url, const std::string&, const Value& features)
{
    // The user said no to this site's popups: nothing to offer.
    if (popupsAreBlacklistedForURL(currentURI()))
        return;
    mState.addBlockedPopup(url, features.isNull() ? Value::dictionary({}) : features);
    if (mDelegate)
        mDelegate->showPopupBlocked(true);
}

void BrowserWrapper::onFoundShortcutIcon(const std::string& url)
{
    // An icon already in use is not fetched again.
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
    // Plugins of a type the parser cannot read are not offered at all.
    if (!XMLSearchPluginParser::canParsePluginMIMEType(mimeType))
        return;
    mState.addSearchPlugin(url, mimeType, displayName);
    if (mDelegate)
        mDelegate->showSearchPluginDetected(true);
}

void BrowserWrapper::onLoginFormFoundAtOrigin(const std::string& origin) { mState.addLoginOrigin(origin); }

void BrowserWrapper::onLoginFieldActivatedAtOrigin(const std::string&)
{
    // Filling saved logins comes with the login bar.
}

void BrowserWrapper::onLoginSubmittedAtOrigin(const std::string&, const std::string&, const std::string&)
{
    // Offering to save a login comes with the login bar.
}

// ---- Site icons ----

void BrowserWrapper::updateSiteIconImage(const std::optional<std::string>& image, const std::optional<std::string>& uri,
                                         std::int32_t status)
{
    // A missing address counts as an empty one. Both the old and the new status must be 0: after
    // an error page with status 1, a good page with the same icon address still replaces the error
    // icon.
    bool unchanged = mSiteIconURI.value_or("") == uri.value_or("") && status == 0 && mSiteIconStatus == 0 &&
                     !mSiteIconImage.empty();
    if (!unchanged) {
        mSiteIconStatus = status;
        // A given image wins whatever the status. Without one, status 2 gives the popup icon, 0
        // the globe and any other value the error icon.
        std::string name = image ? *image : status == 2 ? "popup_blocked_icon" : status == 0 ? "globe_ico" : "error_page_site_icon";
        mSiteIconImage = name;
        mSiteIconURI = uri;
        if (mDelegate)
            mDelegate->updateSiteIcons(mSiteIconImage);
    }
    if (mTabItem && mTabItem->isPlainTabItem()) {
        // An unchanged icon is still set on a tab item that has none yet.
        if (unchanged && !mTabItem->tabIcon().empty())
            return;
        bool draggable = unchanged || currentURI() != "about:blank";
        mTabItem->setTabIcon(mSiteIconImage, draggable);
    }
}

void BrowserWrapper::imageLoadedNotification(const Notification& n)
{
    if (!n.userInfo.isDictionary())
        return;
    const Value& data = n.userInfo.get("siteicon_load_user_data");
    // The user data names the page the icon was fetched for; an answer for a page the tab has
    // since left is dropped.
    if (!data.isString() || data.asString() != currentURI())
        return;
    const Value& image = n.userInfo.get("siteicon_load_image");
    const Value& uri = n.userInfo.get("siteicon_load_uri");
    std::optional<std::string> img = image.isString() ? std::optional<std::string>(image.asString()) : std::nullopt;
    // Without an image the address is emptied as well, so the globe is not recorded under the
    // address of an icon that never came.
    std::string icon = img && uri.isString() ? uri.asString() : std::string();
    updateSiteIconImage(img, icon, 0);
}

// ---- Content views ----

void BrowserWrapper::checkForCustomViewOnLoad(const std::string& url)
{
    if (!mBrowserView)
        return;
    ContentViewProvider* provider = contentViewProviderForURL(url);
    // A provider may decline by returning null, and the page's own view is shown then. That is
    // also how a custom view goes away on the next ordinary address.
    GtkWidget* provided = provider ? provider->provideContentViewForURL(url) : nullptr;
    GtkWidget* view = provided ? provided : mBrowserView->widget();
    if (view == mShownContent)
        return;
    gtk_box_remove(GTK_BOX(mWidget.get()), mShownContent);
    gtk_box_append(GTK_BOX(mWidget.get()), view);
    mShownContent = view;
    if (mDelegate)
        mDelegate->contentViewChangedTo(view, url);
    // The provider hears of it last, when its view is in the box and the delegate knows.
    if (provided)
        provider->contentViewUsedForURL(provided, url);
}

// ---- Container requests ----

void BrowserWrapper::setStatus(const std::optional<std::string>& status, std::int32_t ofType)
{
    updateStatusString(TabPageState::slotForStatusType(ofType), status);
}

void BrowserWrapper::setTitle(const std::string& title)
{
    std::string uri = currentURI();
    // While the error overlay shows, the title is not the page's own and must not replace the one
    // in the history. The history gets the title as given; the tab and the window get the display
    // form.
    if (!title.empty() && isHistoryURL(uri) && !isPageLoadErrorOverlayShowing())
        HistoryStore::sharedHistoryStore().setTitle(title, uri);
    mDisplayTitle = TabAddress::displayTitle(uri, title);
    if (mTabItem)
        mTabItem->setLabel(mDisplayTitle);
    if (mDelegate)
        mDelegate->updateWindowTitle(mDisplayTitle);
}

void BrowserWrapper::sizeBrowserTo(Size size)
{
    GtkWindow* w = mWindow;
    if (!w || !mWidget)
        return;
    // GTK reports 0 for widgets that have not been laid out, so these sizes mean something only
    // once the window has been.
    Size windowSize{double(gtk_widget_get_width(GTK_WIDGET(w))), double(gtk_widget_get_height(GTK_WIDGET(w)))};
    Size own{double(gtk_widget_get_width(mWidget.get())), double(gtk_widget_get_height(mWidget.get()))};
    Size s = BrowserWindowRules::windowSizeForBrowserSize(windowSize, size, own);
    // Windows cannot be placed here: only the size applies.
    gtk_window_set_default_size(w, int(s.width), int(s.height));
}

// The mask and both switches must be set before window(), which builds the window and its first
// tab. The controller is not kept, as it deletes itself when its window closes, and the returned
// view belongs to the new window's tab.
QVBrowserView* BrowserWrapper::createBrowserWindow(ChromeMask mask)
{
    auto* bwc = BrowserWindowController::create();
    bwc->setChromeMask(mask);
    bwc->disableAutosave();
    // The page that asked for the window supplies its content, so the usual first page must not
    // load.
    bwc->disableLoadPage();
    bwc->window();
    if (auto* front = bwc->browserWrapper()) {
        front->setPendingActive(true);
        return front->browserView();
    }
    return nullptr;
}

QVBrowserView* BrowserWrapper::reuseExistingBrowserWindow(ChromeMask)
{
    // Value 3 opens a new tab; otherwise the page's own view is returned and the load takes its
    // place. After browserClosed there is no create delegate, so 3 gives the own view too.
    if (intPref(kParunPrefSingleWindowModeTargetBehavior) == 3 && mCreateDelegate) {
        auto* bwc = windowController();
        // A page that is not in the front tab opens its new tab in the background whatever the
        // preference says, so it cannot push itself forward.
        bool notFront = !bwc || bwc->browserWrapper() != this;
        return mCreateDelegate->createNewTabBrowser(boolPref(kParunPrefSingleWindowModeTabsOpenInBackground) || notFront);
    }
    return mBrowserView.get();
}

bool BrowserWrapper::shouldReuseExistingWindow()
{
    std::int32_t v = intPref(kParunPrefSingleWindowModeTargetBehavior);
    // The two values for which reuseExistingBrowserWindow has an answer: 1 for this view, 3 for a
    // new tab.
    return v == 1 || v == 3;
}

std::int32_t BrowserWrapper::respectWindowOpenCallsWithSizeAndPosition()
{
    // The comparison becomes 1 or 0 in the integer result.
    return intPref(kParunPrefSingleWindowModeRestriction) == 2;
}

Menu* BrowserWrapper::contextMenu() { return nullptr; }

// The pointer is a GtkWindow or null; tabOutOfBrowser casts it back on that promise.
void* BrowserWrapper::nativeWindow()
{
    if (mWidget)
        if (auto* root = gtk_widget_get_root(mWidget.get()); root && GTK_IS_WINDOW(root))
            return root;
    return mWindow;
}

void BrowserWrapper::closeBrowserWindow()
{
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
    // Moves on from the widget that has the focus now, within the whole window, so the focus can
    // leave the page for the controls around it.
    if (auto* w = static_cast<GtkWindow*>(nativeWindow()))
        gtk_widget_child_focus(GTK_WIDGET(w), forward ? GTK_DIR_TAB_FORWARD : GTK_DIR_TAB_BACKWARD);
}

bool BrowserWrapper::handleLinkClickToURL(const std::string& url, std::uint64_t modifierFlags, std::int64_t buttonNumber)
{
    auto* bwc = windowController();
    // Without a controller the click counts as not handled.
    return bwc && bwc->handleLinkClickToURL(url, modifierFlags, buttonNumber);
}

} // namespace orvane

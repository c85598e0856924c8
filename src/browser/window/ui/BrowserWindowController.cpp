/*
 * Runs one browser window: builds its GTK widgets on first use, owns its tabs, address field and
 * bars, and mirrors the front tab's page state into them. window() gates construction:
 * buildWindow() makes the parts, then windowDidLoad() applies saved settings and adds the first
 * tab, while addresses asked for earlier wait in the pending fields. Selecting a tab swaps
 * mBrowserView and its delegate, and the tab's reports then fill title, status, progress and
 * address. Two shared lists track controllers, one by window order and one by lifetime. Closing
 * runs from performClose() through close() to a deletion in an idle callback.
 */
#include "browser/window/ui/BrowserWindowController.h"
#include "browser/contextmenu/ui/PageContextMenuController.h"
#include "browser/pageinfo/ui/PageInfoWindowController.h"
#include "browser/bookmarkbar/ui/BookmarkToolbar.h"
#include "browser/manager/ui/BookmarkViewController.h"
#include "browser/search/ui/WebSearchField.h"
#include "browser/window/ui/BrowserContentView.h"
#include "browser/tabstrip/ui/BrowserContainerView.h"
#include "browser/overview/ui/TabThumbnailGridView.h"
#include "browser/tabstrip/ui/VerticalTabSidebar.h"
#include "browser/toolbar/ui/BrowserToolbar.h"
#include "browser/window/WindowGeometry.h"

#include "browser/window/ui/BrowserWindowCommands.h"
#include "browser/feeds/FeedMenu.h"
#include "browser/feeds/FeedService.h"
#include "browser/core/PreferencesOpener.h"
#include "browser/feeds/ui/FeedServiceController.h"

#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "bookmarks/BookmarkManager.h"
#include "browser/core/BrowserWindowRules.h"
#include "browser/search/SearchTemplate.h"
#include "browser/window/ui/BrowserWindow.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "browser/addressfield/ui/AutoCompleteTextField.h"
#include "browser/tabstrip/TabBarLayout.h"
#include "browser/tabstrip/ui/BrowserTabBarView.h"
#include "browser/tabstrip/ui/TabButtonView.h"
#include "platform/Menu.h"
#include "toolkit/StringExtras.h"
#include "toolkit/ui/TextMeasure.h"
#include "location/SearchEngineManager.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "toolkit/ui/AlertController.h"
#include "toolkit/URLExtras.h"
#include "web/policy/QVPermission.h"
#include "web/policy/QVPermissionManager.h"
#include "web/view/ui/QVBrowserView.h"
#include "browser/window/WindowCommandRules.h"
#include "profile/PreferenceKeys.h"
#include "web/view/ui/QVWebDownload.h"
#include "web/downloads/ProgressDlgController.h"
#include "web/downloads/ui/ProgressDialog.h"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// Every live controller, front window first; closing ones leave it at once.
std::vector<BrowserWindowController*>& windowOrder()
{
    static std::vector<BrowserWindowController*> order;
    return order;
}
// Every controller not yet deleted.
std::vector<const BrowserWindowController*>& liveControllers()
{
    // Holds pointers only for comparison in isLive(). A controller enters in its constructor and
    // leaves at the start of its destructor, so between close() and the idle deletion it is still
    // listed here although windowOrder() has already dropped it.
    static std::vector<const BrowserWindowController*> live;
    return live;
}

bool boolPref(const char* key) { return PreferenceManager::sharedInstance().getBooleanPref(key); }

// The preferences windowDidLoad() subscribes to. The last key is subscribed only in windows that
// follow the tab bar setting, and the handlers sort the changes by name.
const char* const kObservedPrefs[] = {kOrvanePrefVerticalTabs, kOrvanePrefVerticalTabsHover, kOrvanePrefCompactToolbar,
                                      kOrvanePrefReadingListEnabled, kOrvanePrefEnhancedMode, kParunPrefAlwaysShowTabBar};

// Answers an empty string when the notification carries no string under "pref_name", so callers
// can compare the result with a key without a null check.
std::string prefName(const Notification& n)
{
    const Value& v = n.userInfo.get("pref_name");
    return v.isString() ? v.asString() : std::string();
}

// GTK does not count a widget as its own ancestor, so equality is tested separately. A null on
// either side answers false, which lets callers pass a focus widget that may not exist.
bool isInside(GtkWidget* widget, GtkWidget* ancestor)
{
    return widget && ancestor && (widget == ancestor || gtk_widget_is_ancestor(widget, ancestor));
}

// The session keeper's view of the browser windows.
class BrowserSessionWindows : public SessionWindowSource {
public:
    // A controller is in the list from its constructor on, before it has a GtkWindow, so the ones
    // not loaded yet are filtered out. The order is kept: front window first.
    std::vector<SessionBrowserWindow*> browserWindowsFrontToBack() override
    {
        std::vector<SessionBrowserWindow*> r;
        for (auto* c : BrowserWindowController::allControllers())
            if (c->isWindowLoaded())
                r.push_back(c);
        return r;
    }
    // The pointer is only compared with the windows of known controllers and not dereferenced, so
    // any address may be asked about. A window that is closing already answers false, because its
    // controller has left the order.
    bool isBrowserWindow(const void* window) override
    {
        return window && BrowserWindowController::controllerForWindow(static_cast<GtkWindow*>(const_cast<void*>(window)));
    }
    SessionBrowserWindow* createBrowserWindow() override
    {
        auto* c = BrowserWindowController::create();
        // Has to come before window(), which loads the window and makes its first tab in the same
        // call; a later request about the initial page would find that tab already made.
        c->disableLoadPage();
        c->window();
        return c;
    }
    std::vector<Rect> screenVisibleFrames() override
    {
        std::vector<Rect> r;
        GdkDisplay* display = gdk_display_get_default();
        // Without a display the list is empty, and mainScreenVisibleFrame() then answers nullopt,
        // so callers need a fallback size of their own.
        if (!display)
            return r;
        GListModel* monitors = gdk_display_get_monitors(display);
        for (guint i = 0; i < g_list_model_get_n_items(monitors); ++i) {
            // g_list_model_get_item() hands over a reference of its own, which is why each round
            // ends with an unref. The geometry is that of the whole monitor in application pixels;
            // panels are not taken off.
            auto* m = GDK_MONITOR(g_list_model_get_item(monitors, i));
            GdkRectangle g;
            gdk_monitor_get_geometry(m, &g);
            r.emplace_back(g.x, g.y, g.width, g.height);
            g_object_unref(m);
        }
        return r;
    }
    std::optional<Rect> mainScreenVisibleFrame() override
    {
        // GDK 4 names no primary monitor, so the first one in the display's list stands for the
        // main screen.
        auto frames = screenVisibleFrames();
        if (frames.empty())
            return std::nullopt;
        return frames.front();
    }
    SessionDownloadWindowState downloadWindowState() override
    {
        SessionDownloadWindowState state;
        // Only looks for a download window that exists already; asking for the shared controller
        // here could create one just to report its state. With no dialog the default state is
        // returned.
        auto* downloads = ProgressDlgController::existingSharedDownloadController();
        auto* dialog = downloads ? dynamic_cast<ProgressDialog*>(downloads->existingWindow()) : nullptr;
        if (!dialog)
            return state;
        GtkWindow* w = dialog->window();
        state.visible = gtk_widget_get_visible(GTK_WIDGET(w));
        // A hidden window is not reported as key, whatever GTK says of its activation.
        state.key = state.visible && gtk_window_is_active(w);
        // The surface exists only while the window is realized, so a null here is normal, and the
        // minimized state is then left as it was.
        if (GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(w)); surface && GDK_IS_TOPLEVEL(surface))
            state.miniaturized = gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED;
        return state;
    }
    void showDownloadWindow(bool miniaturized) override
    {
        ProgressDlgController& downloads = ProgressDlgController::sharedDownloadController();
        // Shown first, because the window may not exist until then; existingWindow() is asked
        // afterwards, and minimizing applies to the window just shown.
        downloads.showWindow();
        if (auto* dialog = dynamic_cast<ProgressDialog*>(downloads.existingWindow()); dialog && miniaturized)
            gtk_window_minimize(dialog->window());
    }
    void makeDownloadWindowKeyAndFront() override { ProgressDlgController::sharedDownloadController().showWindow(); }
};

// The sender of these notifications is the GtkWindow, whereas kBrowserWindowDidLoadNotification in
// window() is sent with the controller. An observer that filters by sender has to register with
// the matching kind of pointer.
void postWindowNotification(const char* name, GtkWindow* window)
{
    NotificationCenter::defaultCenter().post(name, window);
}

} // namespace

// ---- Registry ----

namespace {
// Gives the setter and the reporter the same static pointer by reference. It starts null, in which
// case reports go nowhere, and nothing here deletes the observer, so whoever sets it has to clear
// it before it dies.
SessionStateObserver*& sessionObserverSlot()
{
    static SessionStateObserver* observer = nullptr;
    return observer;
}

void reportWindowStateChanged()
{
    if (auto* observer = sessionObserverSlot())
        observer->windowStateChanged();
}
} // namespace

// One stateless source serves the session keeper and the controllers themselves, which use it for
// the screen frame when placing, resizing and zooming.
SessionWindowSource& BrowserWindowController::sessionWindowSource()
{
    static BrowserSessionWindows source;
    return source;
}

void BrowserWindowController::setSessionObserver(SessionStateObserver* observer) { sessionObserverSlot() = observer; }

// The caller gets a plain pointer but does not own it: the controller deletes itself through
// close() and releaseSoon(). Nothing visible exists yet; the window is built by the first call of
// window().
BrowserWindowController* BrowserWindowController::create() { return new BrowserWindowController(); }

BrowserWindowController::BrowserWindowController()
{
    // The features inside a window find their window, and make a page's window,
    // through the host interface.
    static const bool registered = [] {
        // Runs once in the process, with the first controller. A window that belongs to no
        // controller, or to one that is closing, finds no host and gives null.
        BrowserWindowHost::registerWindows([](GtkWindow* w) -> BrowserWindowHost* { return controllerForWindow(w); },
                                           [](std::uint32_t mask) -> BrowserWindowHost* {
                                               auto* c = create();
                                               // The mask has to be set before window():
                                               // buildWindow() reads it to decide on the bookmark
                                               // bar, and windowDidLoad() reads it for the status
                                               // bar, the toolbar and the tab bar setting. Setting
                                               // it later would not rebuild them.
                                               c->setChromeMask(mask);
                                               c->disableAutosave();
                                               c->disableLoadPage();
                                               c->window();
                                               return c;
                                           });
        return true;
    }();
    (void)registered;
    windowOrder().push_back(this);
    liveControllers().push_back(this);
}

PageContextMenuController& BrowserWindowController::pageContextMenu()
{
    if (!mPageContextMenu)
        mPageContextMenu = std::make_unique<PageContextMenuController>(*this);
    return *mPageContextMenu;
}

void BrowserWindowController::showContextMenuForTab(const QVContextMenuInfo& info, BrowserWrapper& tab)
{
    pageContextMenu().onShowContextMenu(info, tab);
}

Menu* BrowserWindowController::contextMenuForTab(BrowserWrapper& tab) { return pageContextMenu().contextMenu(tab); }

bool BrowserWindowController::validateWindowAction(const std::string& action)
{
    // mCommands is made in buildWindow(), so before the window is loaded an action counts as
    // invalid, shouldSuppressWindowActions() answers false and performWindowCommand() does
    // nothing.
    return mCommands && mCommands->validateActionBySelector(action);
}

bool BrowserWindowController::shouldSuppressWindowActions()
{
    return mCommands && mCommands->shouldSuppressWindowActions();
}

void BrowserWindowController::performWindowCommand(const std::string& action, MenuItem* sender, bool shiftHeld)
{
    if (mCommands)
        mCommands->performCommand(action, sender, shiftHeld);
}

void BrowserWindowController::revealBookmark(const std::shared_ptr<BookmarkItem>& item)
{
    if (mCommands)
        mCommands->revealBookmark(item);
}

// The order of the teardown matters. The controller leaves both lists first, so lookups and
// delayed callbacks no longer find it; then timers and observers that could call back are stopped;
// then the tabs are cut loose; and only then are the owned parts destroyed.
BrowserWindowController::~BrowserWindowController()
{
    auto& order = windowOrder();
    order.erase(std::remove(order.begin(), order.end(), this), order.end());
    auto& live = liveControllers();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    // The pulse timer holds the progress bar as a plain pointer, so it has to stop before the
    // window's widgets go.
    if (mProgressPulse)
        g_source_remove(mProgressPulse);
    for (GtkWindow* sheet : {mSearchSheetWindow, mLocationSheetWindow})
        if (sheet)
            gtk_window_destroy(sheet);
    mObservers.clear();
    NotificationCenter::defaultCenter().removeObserver(this);
    // The DontCreate form avoids making a preference manager during shutdown only to unsubscribe
    // from it.
    if (auto* prefs = PreferenceManager::sharedInstanceDontCreate())
        prefs->removeObserver(this);
    if (mReadingList) {
        mReadingList->invalidate();
        mReadingList.reset();
    }
    if (mWindow)
        mWindow->detachController();
    if (mTabBrowser) {
        // The delegates are cleared before the pages are told they are closed, so that reports
        // sent during their closing do not reach a controller that is half gone.
        mTabBrowser->setDelegate(nullptr);
        mTabBrowser->setTabBar(nullptr);
        for (auto* item : mTabBrowser->tabViewItems())
            if (auto* w = wrapperOf(item)) {
                w->setDelegate(nullptr);
                w->browserClosed();
            }
    }
    mBrowserView = nullptr;
    // The delayed closures queued with performAfterDelay() hold this controller as a plain pointer
    // and are dropped here; the isLive() tests inside them are the second guard.
    RunLoop::cancelPreviousPerformRequests(this);
    // The container was built on references to the tab view and the strip, so it goes before them.
    // The menus of the tab buttons target mCommands, which therefore outlasts the tab view. The
    // signal connections name the GtkWindow, so they are cleared before mWindow is reset as the
    // last step.
    mBookmarkBar.reset();
    mContentView.reset();
    mContainer.reset();
    mTabBrowser.reset();
    mTabStrip.reset();
    mCommands.reset();
    mURLBar.reset();
    mConnections.clear();
    mWindow.reset();
}

// Returns a copy, so a caller may open or close windows while looping over the result. Controllers
// whose window is not loaded yet are included, which is why callers test isWindowLoaded().
std::vector<BrowserWindowController*> BrowserWindowController::allControllers() { return windowOrder(); }

// Narrows the order to loaded, visible windows with full chrome. windowDidLoad() relies on this
// when it looks for a window to cascade from, and a window still being loaded is normally not
// visible yet.
std::vector<BrowserWindowController*> BrowserWindowController::browserWindowControllers()
{
    std::vector<BrowserWindowController*> r;
    for (auto* c : windowOrder())
        if (c->isWindowLoaded() && c->hasFullBrowserChrome() && gtk_widget_get_visible(GTK_WIDGET(c->mWindow->window())))
            r.push_back(c);
    return r;
}

// Controllers without a window are passed over, and a closing one is not found, because
// windowWillClose() has already taken it out of the order.
BrowserWindowController* BrowserWindowController::controllerForWindow(GtkWindow* window)
{
    for (auto* c : windowOrder())
        if (c->mWindow && c->mWindow->window() == window)
            return c;
    return nullptr;
}

// The front window among those with full chrome: a popup with reduced chrome may be active while
// this still answers the browser window behind it.
BrowserWindowController* BrowserWindowController::mainWindowBrowserController()
{
    auto windows = browserWindowControllers();
    return windows.empty() ? nullptr : windows.front();
}

// Compares the address without dereferencing it, so it can be asked about a controller that may
// have been deleted. It stays true for a closing controller until the idle deletion, which is why
// the delayed closures test mClosingWindow as well.
bool BrowserWindowController::isLive(const BrowserWindowController* controller)
{
    auto& live = liveControllers();
    return std::find(live.begin(), live.end(), controller) != live.end();
}

bool BrowserWindowController::hasFullBrowserChrome() const { return BrowserWindowRules::hasFullBrowserChrome(mChromeMask); }

// ---- Window ----

GtkWindow* BrowserWindowController::window()
{
    // mWindow is set by the first statement of buildWindow(), so calls of window() made during
    // loading, such as the one in createNewTabItem() for the first tab, return the window instead
    // of building it a second time.
    if (!mWindow) {
        buildWindow();
        windowDidLoad();
        NotificationCenter::defaultCenter().post(kBrowserWindowDidLoadNotification, this);
    }
    return mWindow->window();
}

void BrowserWindowController::buildWindow()
{
    // The parts are made in the order of their needs: the strip takes the tab view, the commands
    // take the toolbar box and the address field, and the container takes the tab view, the strip
    // and the stack. No tab is added here; windowDidLoad() does that once everything exists.
    mWindow = std::make_unique<BrowserWindow>(this);
    GtkWindow* w = mWindow->window();
    mTabBrowser = std::make_unique<BrowserTabView>();
    mTabBrowser->setDelegate(this);
    mTabStrip = std::make_unique<BrowserTabBarView>(*mTabBrowser);
    // Passed as a function because the answer can change while the window lives. The null test
    // covers calls made when mWindow is gone.
    mTabStrip->setUnifiedChromeTest([this] { return mWindow && mWindow->usesUnifiedChromeGradient(); });
    mTabBrowser->setTabBar(mTabStrip.get());

    GtkWidget* root = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // The toolbar's place: the address field until the full toolbar exists.
    mToolbar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_widget_add_css_class(mToolbar, "toolbar");
    gtk_widget_set_margin_start(mToolbar, 6);
    gtk_widget_set_margin_end(mToolbar, 6);
    gtk_widget_set_margin_top(mToolbar, 4);
    gtk_widget_set_margin_bottom(mToolbar, 4);
    mURLBar = std::make_unique<AutoCompleteTextField>();
    mURLBar->setAction([this] { goToLocationFromToolbarURLField(); });
    // The text a revert puts back: the front page's address in its display form, or nothing when
    // there is no front tab or the tab is empty.
    mURLBar->setRevertTextSource([this] {
        BrowserWrapper* front = browserWrapper();
        return front && !front->isEmpty() ? BrowserWindowRules::addressFieldText(front->currentURI()) : std::string();
    });
    // The first handler tells whether a blocked-page or load-error overlay covers the front tab,
    // so that the address shown does not stand for a loaded page; the second saves the address
    // through the front tab's view.
    mURLBar->setDownloadHandlers(
        [this] {
            BrowserWrapper* front = browserWrapper();
            return front && (front->isBlockedErrorOverlayShowing() || front->isPageLoadErrorOverlayShowing());
        },
        [this](const std::string& url) { saveURL(url); });
    gtk_box_append(GTK_BOX(mToolbar), mURLBar->container());
    // Has to exist before the first tab is made, because newTabMenu() gives its items
    // mCommands.get() as their target, and windowDidLoad() uses its toolbar without a null test.
    mCommands = std::make_unique<BrowserWindowCommands>(*this);
    mCommands->installToolbar(mToolbar, mURLBar->container());
    setUpSearchFields();
    gtk_box_append(GTK_BOX(root), mToolbar);

    mContentStack = gtk_stack_new();
    gtk_widget_set_hexpand(mContentStack, TRUE);
    gtk_widget_set_vexpand(mContentStack, TRUE);
    BrowserContainerView::Callbacks containerCallbacks;
    containerCallbacks.chromeGeometryChanged = [this] {
        if (mWindow)
            mWindow->updateChromeBackground();
    };
    containerCallbacks.isBusy = [](BrowserTabViewItem* item) {
        BrowserWrapper* w = wrapperOf(item);
        return w && w->isBusy();
    };
    containerCallbacks.newTab = [this] { newTab(); };
    containerCallbacks.closeWindow = [this] {
        // Through the window's normal close path, after the key or click is handled.
        BrowserWindowController* self = this;
        RunLoop::performAfterDelay(this, 0, [self] {
            // The window may have been closed or deleted between the request and this call.
            // isLive() has to be tested first, since reading mClosingWindow already dereferences
            // the pointer.
            if (isLive(self) && !self->mClosingWindow)
                self->performClose();
        });
    };
    containerCallbacks.toolbar = [this] { return mToolbar; };
    containerCallbacks.tabMenu = [this] { return newTabMenu(); };
    mContainer = std::make_unique<BrowserContainerView>(*mTabBrowser, *mTabStrip, mContentStack, std::move(containerCallbacks));
    mTabContainer = mContainer->widget();
    mContentView = std::make_unique<BrowserContentView>();
    mContentView->setTabContainer(mTabContainer);
    mContentView->setOverviewFactory([this] { return std::make_unique<TabThumbnailGridView>(*this); });
    // The gestures sit on the whole content view, so they work over the page and over whatever
    // else the view shows, such as the status bar.
    installGestures(mContentView->widget());
    gtk_box_append(GTK_BOX(root), mContentView->widget());

    mStatusBar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 9);
    gtk_widget_add_css_class(mStatusBar, "status-bar");
    gtk_widget_set_margin_start(mStatusBar, 6);
    gtk_widget_set_margin_end(mStatusBar, 6);
    mStatus = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(mStatus), 0);
    gtk_label_set_ellipsize(GTK_LABEL(mStatus), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_single_line_mode(GTK_LABEL(mStatus), TRUE);
    gtk_widget_set_hexpand(mStatus, TRUE);
    mProgress = gtk_progress_bar_new();
    gtk_widget_set_size_request(mProgress, 120, -1);
    gtk_widget_set_valign(mProgress, GTK_ALIGN_CENTER);
    // Hidden until setLoadingActive(true) shows it, so an idle window has only the text in its
    // status bar.
    gtk_widget_set_visible(mProgress, FALSE);
    gtk_box_append(GTK_BOX(mStatusBar), mStatus);
    gtk_box_append(GTK_BOX(mStatusBar), mProgress);
    mContentView->setStatusBar(mStatusBar);

    // The bookmark bar, in windows whose chrome has it.
    if (mChromeMask == 0 || (mChromeMask & BrowserWindowRules::kChromeMaskBookmarkBar)) {
        // A mask of 0 gets the bar, and so does a mask with the bookmark bar bit. Other windows
        // leave mBookmarkBar null; bookmarkBarIsVisible() then answers false and
        // setBookmarkBarIsVisible() does nothing.
        mBookmarkBar = std::make_unique<BookmarkToolbar>(this);
        mContentView->setBookmarkBar(mBookmarkBar->widget());
        mBookmarkBar->setVisible(!BrowserWindowRules::bookmarkBarHidden(
            mChromeMask, UserDefaults::standard().integerForKey(BrowserWindowRules::kHidePersonalToolbarKey)));
    }

    gtk_window_set_child(w, root);
    mWindow->setChromeWidgets({mToolbar, mTabStrip->widget()});

    // In GTK 4 the default size follows the user's resizing, so its notify signals stand in for a
    // resize event. A drag of the corner changes both properties and runs windowDidResize() twice.
    // Only the width signal refits the title, since the height has no effect on it.
    mConnections.emplace_back(w, g_signal_connect(w, "notify::default-width", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
        auto* c = static_cast<BrowserWindowController*>(self);
        c->applyWindowTitle();
        c->windowDidResize();
        postWindowNotification("NSWindowDidResizeNotification", c->mWindow->window());
    }), this));
    mConnections.emplace_back(w, g_signal_connect(w, "notify::default-height", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
        auto* c = static_cast<BrowserWindowController*>(self);
        c->windowDidResize();
        postWindowNotification("NSWindowDidResizeNotification", c->mWindow->window());
    }), this));
}

// Runs once, from window(), after buildWindow(). The saved settings come first, then mInitialized
// is set, then preferences are observed and applied, and the first tab is made last, when the
// toolbar, the mode and the bars it depends on are settled.
void BrowserWindowController::windowDidLoad()
{
    auto& defaults = UserDefaults::standard();
    // Search field width (the field joins the toolbar later; the width is kept).
    Value storedWidth = defaults.objectForKey(BrowserWindowRules::kSearchBarWidthKey);
    // A missing setting is passed as nullopt, so that it can be told apart from a stored width of
    // 0.
    mPreferredSearchBarWidth = BrowserWindowRules::preferredSearchBarWidth(
        storedWidth.isNull() ? std::nullopt : std::optional<double>(defaults.doubleForKey(BrowserWindowRules::kSearchBarWidthKey)));
    mCommands->toolbar()->setPreferredSearchBarWidth(mPreferredSearchBarWidth);
    mCommands->toolbar()->setSearchBarHidden(defaults.boolForKey(BrowserWindowRules::kSearchBarHiddenKey));

    // Bars of this window's chrome.
    bool statusHidden = BrowserWindowRules::initialStatusBarHidden(mChromeMask, defaults.boolForKey(BrowserWindowRules::kHideStatusBarKey));
    // Only the widget's visibility is set here, not setStatusBarIsVisible(), which would also grow
    // or shrink the window.
    gtk_widget_set_visible(mStatusBar, !statusHidden);
    if (!BrowserWindowRules::showsToolbar(mChromeMask))
        gtk_widget_set_visible(mToolbar, FALSE);

    // Frame: the saved one by name, else the default frame. Only the size applies.
    std::string saved = defaults.stringForKey(std::string("Window Frame ") + BrowserWindowRules::kWindowFrameAutosaveName);
    Rect frame;
    if (!saved.empty()) {
        frame = rectFromString(saved);
    } else {
        // A size to work from when no monitor can be read, so that the default frame is still
        // computed.
        Rect visible(0, 0, 1024, 768);
        if (auto main = sessionWindowSource().mainScreenVisibleFrame())
            visible = *main;
        frame = BrowserWindowRules::defaultWindowFrame(visible);
    }
    // Placed by cascading from the front browser window; GTK applies the size only.
    if (auto visible = sessionWindowSource().mainScreenVisibleFrame(); visible && !visible->isEmpty()) {
        // The first other window with full chrome is the reference, and the list runs front to
        // back, so this is the front one. With none, the placement gets nullopt.
        std::optional<Rect> reference;
        for (auto* c : browserWindowControllers())
            if (c != this) {
                reference = c->frame();
                break;
            }
        frame = WindowGeometry::positionWindow(frame, reference, *visible);
    }
    // Both sides have to reach 100: a saved frame of 800 by 90 sets no size at all and leaves GTK
    // to choose. Fractions are cut off, so 900.7 becomes 900.
    if (frame.width() >= 100 && frame.height() >= 100)
        gtk_window_set_default_size(mWindow->window(), int(frame.width()), int(frame.height()));

    // Until this is set, loadURL() only stores the address. It has to come before the load of the
    // pending address below, which would otherwise be stored again instead of loaded.
    mInitialized = true;

    // Preferences.
    auto& prefs = PreferenceManager::sharedInstance();
    for (const char* key : kObservedPrefs)
        if (key != kParunPrefAlwaysShowTabBar || BrowserWindowRules::followsTabBarSetting(mChromeMask))
            prefs.addObserver(this, key);
    // One observer runs the four handlers in turn for any observed preference. Three of them look
    // at the name of the changed key; readingListPrefChanged() instead reads the current setting,
    // so it does no harm when another key changed.
    mObservers.emplace_back(kPrefChangedNotification, this, [this](const Notification& n) {
        tabLayoutPrefChanged(n);
        readingListPrefChanged();
        browsingModePrefChanged(&n);
        tabBarVisiblePrefChanged(n);
    });
    // Null means there was no change to look at: the whole current mode is applied, with no test
    // of the key.
    browsingModePrefChanged(nullptr);
    if (BrowserWindowRules::followsTabBarSetting(mChromeMask))
        mTabBrowser->setBarAlwaysVisible(boolPref(kParunPrefAlwaysShowTabBar));

    // The first tab.
    createNewTab(!mPendingURL && !mSuppressInitialPageLoad);
    // The pending address loads into the first tab, which was just made without a start page for
    // this purpose. When the initial load is suppressed, the pending address is dropped by the
    // resets that follow.
    if (mPendingURL && !mSuppressInitialPageLoad)
        loadURL(*mPendingURL, mPendingReferrer, mPendingActivate, mPendingAllowPopups);
    mPendingURL.reset();
    mPendingReferrer.reset();

    // Registered for this window's own tab view and address field icons as senders, so a double
    // click or a feed menu in another window is not answered here.
    mObservers.emplace_back(kTabBarBackgroundDoubleClickedNotification, mTabBrowser.get(), [this](const Notification&) { newTab(); });
    mObservers.emplace_back(kWillShowFeedMenuNotification, mURLBar->iconStrip(),
                            [this](const Notification&) { buildFeedsDetectedListMenu(); });
}

// A controller that is no longer in the order is not put back. GTK can still report activation for
// a window being closed, and inserting it again would leave a pointer to a controller about to be
// deleted.
void BrowserWindowController::moveToFrontOfWindowOrder()
{
    auto& order = windowOrder();
    auto it = std::find(order.begin(), order.end(), this);
    if (it == order.end())
        return; // closing
    order.erase(it);
    order.insert(order.begin(), this);
}

// Changes only the list, not the stacking on the screen. With the order A, B, C, sending A to the
// back gives B, C, A. A closing window is left out, as in moveToFrontOfWindowOrder().
void BrowserWindowController::moveToBackOfWindowOrder()
{
    auto& order = windowOrder();
    auto it = std::find(order.begin(), order.end(), this);
    if (it == order.end())
        return;
    order.erase(it);
    order.push_back(this);
}

void BrowserWindowController::showWindow()
{
    // Loads the window when this is its first use, so create() followed by showWindow() is enough
    // to get a working window on the screen.
    GtkWindow* w = window();
    // The window manager tells the stacking only through activation, which comes
    // later (or never, without one): the order follows the request at once.
    moveToFrontOfWindowOrder();
    gtk_window_present(w);
}

void BrowserWindowController::makeKeyAndOrderFront() { showWindow(); }

void BrowserWindowController::orderWindowBehind(BrowserWindowController* other)
{
    GtkWindow* w = window();
    // Windows cannot be restacked here: show it, then give the front back.
    mWindow->setSuppressMakeKeyFront(true);
    gtk_widget_set_visible(GTK_WIDGET(w), TRUE);
    mWindow->setSuppressMakeKeyFront(false);
    if (other && other->isWindowLoaded()) {
        // Presenting is the only way to keep it above: it is the front window now.
        other->moveToFrontOfWindowOrder();
        gtk_window_present(other->window());
    }
    // It joins the order just behind the other window.
    auto& order = windowOrder();
    // The window is taken out before the other one is looked up, because the erase would
    // invalidate that position. With the order A, B, this and A as the other window, the result is
    // A, this, B. When the other window is null or not in the list, this one goes to the end.
    order.erase(std::remove(order.begin(), order.end(), this), order.end());
    auto it = std::find(order.begin(), order.end(), other);
    order.insert(it == order.end() ? order.end() : it + 1, this);
}

bool BrowserWindowController::isKeyWindow() const { return mWindow && gtk_window_is_active(mWindow->window()); }

bool BrowserWindowController::statusBarIsVisible() const { return mStatusBar && gtk_widget_get_visible(mStatusBar); }

// Loads the window if necessary and does nothing when the bar is already in the wanted state, so
// repeated calls do not keep growing or shrinking the window.
void BrowserWindowController::setStatusBarIsVisible(bool visible)
{
    window();
    if (visible == statusBarIsVisible())
        return;
    // The window grows or shrinks by the bar's height (its bottom edge moves).
    int h = 0, natural = 0;
    gtk_widget_measure(mStatusBar, GTK_ORIENTATION_VERTICAL, -1, &h, &natural, nullptr, nullptr);
    h = std::max(h, natural);
    gtk_widget_set_visible(mStatusBar, visible);
    Rect current = frame();
    // Without a monitor to ask, the limit is the current frame made taller by the bar, which
    // leaves room for the growth.
    Rect visibleFrame = screenVisibleFrame().value_or(Rect(0, 0, current.width(), current.height() + h));
    Rect f = WindowGeometry::frameForStatusBar(current, h, visible, visibleFrame);
    if (f.width() > 0 && f.height() > 0)
        gtk_window_set_default_size(mWindow->window(), int(f.width()), int(f.height()));
}

// ---- Gestures ----

void BrowserWindowController::swipeGestureDetectedWithDirection(WindowGeometry::SwipeDirection direction)
{
    switch (direction) {
    case WindowGeometry::SwipeDirection::Back:
        // Back and forward go through the window commands, the same path the menus and the toolbar
        // take; the page swipes act on the front view directly and do nothing without one.
        mCommands->performCommand("back:", nullptr, false);
        break;
    case WindowGeometry::SwipeDirection::Forward:
        mCommands->performCommand("forward:", nullptr, false);
        break;
    case WindowGeometry::SwipeDirection::PageUp:
        if (auto* view = activeBrowserView())
            view->pageUp();
        break;
    case WindowGeometry::SwipeDirection::PageDown:
        if (auto* view = activeBrowserView())
            view->pageDown();
        break;
    }
}

// Both values start afresh with each pinch. GTK counts the scale of a gesture from 1, so a scale
// left from the last pinch, say 1.5, would turn the first event of the next one into a large
// shrink.
void BrowserWindowController::zoomGestureStarted()
{
    mMagnifyGesture.begin();
    mLastGestureScale = 1;
}

void BrowserWindowController::zoomGestureContinuedWithDelta(double delta)
{
    // Whether the page can still grow or shrink is asked for each event and handed to the gesture
    // along with the delta. Only the sign of the result counts, so one event changes the size by
    // one step at most.
    bool bigger = mCommands->validateActionBySelector("makePageBigger:");
    bool smaller = mCommands->validateActionBySelector("makePageSmaller:");
    int step = mMagnifyGesture.magnify(delta, bigger, smaller);
    if (step > 0)
        mCommands->performCommand("makePageBigger:", nullptr, false);
    else if (step < 0)
        mCommands->performCommand("makePageSmaller:", nullptr, false);
}

void BrowserWindowController::installGestures(GtkWidget* target)
{
    // Pinches: GTK's scale (1 at the start) in the window's magnification units.
    GtkGesture* zoom = gtk_gesture_zoom_new();
    g_signal_connect_swapped(zoom, "begin", G_CALLBACK(+[](BrowserWindowController* c) { c->zoomGestureStarted(); }), this);
    g_signal_connect(zoom, "scale-changed", G_CALLBACK(+[](GtkGestureZoom*, double scale, gpointer self) {
        auto* c = static_cast<BrowserWindowController*>(self);
        // GTK reports the scale since the start of the gesture, while the window works with
        // changes. For scales of 1.2 and then 1.3, the second call gets the difference between 1.2
        // and 1.3, which is why the last scale is kept after each event.
        double delta = WindowGeometry::magnificationFromScaleChange(c->mLastGestureScale, scale);
        c->mLastGestureScale = scale;
        c->zoomGestureContinuedWithDelta(delta);
    }), this);
    // In the capture phase the gesture sees the touches on their way down, before the web view
    // inside the target can claim them.
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(zoom), GTK_PHASE_CAPTURE);
    gtk_widget_add_controller(target, GTK_EVENT_CONTROLLER(zoom));
    // Swipes of fingers (never of the mouse).
    GtkGesture* swipe = gtk_gesture_swipe_new();
    gtk_gesture_single_set_touch_only(GTK_GESTURE_SINGLE(swipe), TRUE);
    g_signal_connect(swipe, "swipe", G_CALLBACK(+[](GtkGestureSwipe*, double vx, double vy, gpointer self) {
        auto* c = static_cast<BrowserWindowController*>(self);
        // The velocities are turned into deltas first, and a swipe that matches no direction gives
        // no value and is ignored.
        if (auto d = WindowGeometry::swipeDirection(WindowGeometry::swipeDeltaFromVelocity(vx), WindowGeometry::swipeDeltaFromVelocity(vy)))
            c->swipeGestureDetectedWithDirection(*d);
    }), this);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(swipe), GTK_PHASE_CAPTURE);
    gtk_widget_add_controller(target, GTK_EVENT_CONTROLLER(swipe));
}

void BrowserWindowController::layoutContent()
{
    if (mContentView)
        mContentView->layout();
}

UndoManager* BrowserWindowController::windowWillReturnUndoManager()
{
    // The focus of a GTK entry sits on the text widget inside it, so the test is for the address
    // field or anything within it. Null is answered there, which keeps the undo of bookmark
    // changes away from typing; elsewhere the windows share the bookmark manager's undo manager.
    GtkWidget* focus = mWindow ? gtk_root_get_focus(GTK_ROOT(mWindow->window())) : nullptr;
    if (mURLBar && isInside(focus, mURLBar->widget()))
        return nullptr;
    return BookmarkManager::sharedBookmarkManager().undoManager();
}

// ---- Tab layout ----

void BrowserWindowController::changeTabLayout(long tag)
{
    // Only writes the preference, with tag 1 for vertical tabs and any other tag for the other
    // layout. The change comes back through tabLayoutPrefChanged(), in the other open windows as
    // well as in this one. Outside the enhanced mode nothing is written.
    if (!PreferenceManager::sharedInstance().enhancedModeEnabled())
        return;
    PreferenceManager::sharedInstance().setPref(kOrvanePrefVerticalTabs, tag == 1);
}

void BrowserWindowController::toggleVerticalTabSidebar()
{
    // Needs vertical tabs in use and a visible tab bar, and is refused while window actions are
    // suppressed, so a shortcut cannot get past the state that disables the command.
    if (!mTabBrowser->usesVerticalTabs() || !mTabBrowser->isVisible() || (mCommands && mCommands->shouldSuppressWindowActions()))
        return;
    mContainer->toggleVerticalTabs();
}

bool BrowserWindowController::verticalTabsAreCollapsed() const { return mContainer && mContainer->verticalTabsAreCollapsed(); }

bool BrowserWindowController::tabThumbnailViewIsVisible() const
{
    return mContentView && mContentView->tabThumbnailGridViewIsVisible();
}

void BrowserWindowController::toggleTabThumbnailView()
{
    if (!mContentView)
        return;
    mContentView->toggleTabThumbnailGridView();
    bool showing = mContentView->tabThumbnailGridViewIsVisible();
    // While the overview shows, the address and search fields cannot be edited; they are unlocked
    // when it closes. The state is read back after the toggle instead of assumed, since the
    // content view decides what is shown.
    gtk_editable_set_editable(GTK_EDITABLE(mURLBar->widget()), !showing);
    if (mCommands && mCommands->toolbar())
        if (GtkWidget* search = mCommands->toolbar()->searchField(); search && GTK_IS_EDITABLE(search))
            gtk_editable_set_editable(GTK_EDITABLE(search), !showing);
    if (mCommands && mCommands->toolbar())
        mCommands->toolbar()->validateVisibleItems();
    if (showing)
        return;
    // Back to the page: the focus goes where the overview had taken it from.
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(mWindow->window()));
    // A focus on a widget that is still on the screen is left alone. Only a missing or unmapped
    // one, as after the overview's widgets have gone, is moved to the page.
    if (!focus || !gtk_widget_get_mapped(focus)) {
        if (auto* view = activeBrowserView(); view && view->webView())
            gtk_widget_grab_focus(GTK_WIDGET(view->webView()));
    }
}

void BrowserWindowController::autosaveWindowFrame()
{
    // Called on closing, and also by openNewWindow() before the new window is made, so that the
    // new one reads this window's present size. Windows with autosaving turned off return here and
    // leave the user's saved size and search settings as they are.
    if (!mShouldAutosave || !mWindow)
        return;
    int w = 0, h = 0;
    gtk_window_get_default_size(mWindow->window(), &w, &h);
    if (w > 0 && h > 0)
        UserDefaults::standard().setString(std::string("Window Frame ") + BrowserWindowRules::kWindowFrameAutosaveName,
                                           stringFromRect(Rect(0, 0, w, h)));
    // Without a toolbar the width last known is written back unchanged, while the hidden setting
    // is not touched.
    if (mCommands && mCommands->toolbar()) {
        mPreferredSearchBarWidth = mCommands->toolbar()->preferredSearchBarWidth();
        UserDefaults::standard().setBool(BrowserWindowRules::kSearchBarHiddenKey, mCommands->toolbar()->searchBarHidden());
    }
    UserDefaults::standard().setDouble(BrowserWindowRules::kSearchBarWidthKey, mPreferredSearchBarWidth);
}

// ---- Preferences ----

void BrowserWindowController::browsingModePrefChanged(const Notification* n)
{
    // The compact toolbar changes only the layout of the tabs. After this block the name test
    // below returns, so the rest of the mode is not applied again.
    if (n && prefName(*n) == kOrvanePrefCompactToolbar && mTabStrip) {
        mTabStrip->tabStructureChanged();
        mContainer->layoutVerticalTabsAnimated(false);
    }
    if (n && prefName(*n) != kOrvanePrefEnhancedMode)
        return;
    if (mTabStrip)
        mTabStrip->tabStructureChanged();
    bool enhanced = PreferenceManager::sharedInstance().enhancedModeEnabled();
    // Kept for goToLocationFromToolbarURLField(), where the mode is one of the inputs that decide
    // what typed text means.
    mEnhancedMode = enhanced;
    // The reading list is a pane of the enhanced mode only.
    if (!enhanced && readingListIsVisible()) {
        // The focus leaves the pane before the pane is removed; otherwise it could be left on a
        // widget that is no longer in the window.
        focusURLBar();
        mContentView->setReadingListView(nullptr);
    }
    std::string label = localizedString(enhanced ? "Search or enter address" : "Address");
    mURLBar->setPlaceholder(enhanced ? label : std::string());
    gtk_widget_set_tooltip_text(mURLBar->widget(), label.c_str());
    if (mCommands)
        mCommands->browsingModeChanged(enhanced);
    // Vertical tabs exist only in the enhanced mode.
    mTabBrowser->showOrHideTabsAsAppropriate();
    mContainer->layoutVerticalTabsAnimated(false);
    mWindow->updateChromeBackground();
}

void BrowserWindowController::tabBarVisiblePrefChanged(const Notification& n)
{
    if (prefName(n) == kParunPrefAlwaysShowTabBar)
        mTabBrowser->setBarAlwaysVisible(boolPref(kParunPrefAlwaysShowTabBar));
}

void BrowserWindowController::tabLayoutPrefChanged(const Notification& n)
{
    std::string key = prefName(n);
    if (key != kOrvanePrefVerticalTabs && key != kOrvanePrefVerticalTabsHover)
        return;
    mTabBrowser->showOrHideTabsAsAppropriate();
    // Both preferences go through the same full update: whether the bar shows, then the tabs, then
    // the sidebar without animation, since the change does not come from a user opening or closing
    // it.
    mTabBrowser->tabsDidChange();
    mContainer->layoutVerticalTabsAnimated(false);
}

// ---- Tabs ----

QVBrowserView* BrowserWindowController::activeBrowserView() const { return mBrowserView ? mBrowserView->browserView() : nullptr; }

// Answers null for a null item and for a tab whose view is not a BrowserWrapper, so callers test
// the result once and need not test the item.
BrowserWrapper* BrowserWindowController::wrapperOf(BrowserTabViewItem* item)
{
    return item ? dynamic_cast<BrowserWrapper*>(item->view()) : nullptr;
}

// Compares pointers only and does not dereference the argument. didDismissPromptForBrowser()
// depends on this, because the tab it remembers may have been closed in the meantime.
BrowserTabViewItem* BrowserWindowController::tabForBrowser(const BrowserWrapper* wrapper) const
{
    for (auto* item : mTabBrowser->tabViewItems())
        if (item->view() == wrapper)
            return item;
    return nullptr;
}

void BrowserWindowController::loadIntoTab(BrowserTabViewItem* item, const std::string& url,
                                          const std::optional<std::string>& referrer, bool focus, bool allowPopups)
{
    if (auto* w = wrapperOf(item))
        w->loadURI(url, referrer, 0, focus, allowPopups);
}

void BrowserWindowController::loadURL(const std::string& url, const std::optional<std::string>& referrer, bool focusContent,
                                      bool allowPopups)
{
    if (!mInitialized) {
        // Only one address waits: a second call before loading replaces the first, together with
        // its referrer and flags. windowDidLoad() picks it up.
        mPendingURL = url;
        mPendingReferrer = referrer;
        mPendingActivate = focusContent;
        mPendingAllowPopups = allowPopups;
        return;
    }
    if (mBrowserView)
        mBrowserView->loadURI(url, referrer, 0, focusContent, allowPopups);
}

BrowserWindowController* BrowserWindowController::openNewWindow(bool loadInBackground)
{
    // Saved first, because the new window reads the saved frame while it loads and thus takes this
    // window's current size.
    autosaveWindowFrame();
    auto* c = create();
    c->window();
    if (loadInBackground)
        c->orderWindowBehind(this);
    else
        c->showWindow();
    return c;
}

BrowserWindowController* BrowserWindowController::openNewWindowWithURL(const std::string& url,
                                                                       const std::optional<std::string>& referrer,
                                                                       bool loadInBackground, bool allowPopups)
{
    auto* c = openNewWindow(loadInBackground);
    // A blank page does not get the focus, so that the user can type an address at once.
    // openNewTabWithURL() and createNewTab() follow the same rule.
    c->loadURL(url, referrer, !URIUtils::isBlankURL(url), allowPopups);
    return c;
}

BrowserTabViewItem* BrowserWindowController::openNewTab(bool loadInBackground)
{
    auto item = createNewTabItem();
    item->setLabel(localizedString("TabLoading"));
    // The tab view takes over the item, so the reference it returns is used from here on; the
    // local pointer is empty after the move.
    BrowserTabViewItem& ref = mTabBrowser->addTabViewItem(std::move(item));
    if (!loadInBackground)
        mTabBrowser->selectTabViewItem(&ref);
    return &ref;
}

QVBrowserView* BrowserWindowController::createNewTabBrowser(bool inBackground)
{
    // Read before the new tab is opened, since opening in the foreground changes the selection. It
    // is the tab to jump back to, and is set only when the new tab really took the front.
    BrowserTabViewItem* previous = mTabBrowser->selectedTabViewItem();
    BrowserTabViewItem* item = openNewTab(inBackground);
    if (!inBackground)
        mTabBrowser->setJumpbackTab(previous);
    auto* w = wrapperOf(item);
    return w ? w->browserView() : nullptr;
}

void BrowserWindowController::openNewTabWithURL(const std::string& url, const std::optional<std::string>& referrer,
                                                bool loadInBackground, bool allowPopups, bool setJumpback)
{
    BrowserTabViewItem* previous = mTabBrowser->selectedTabViewItem();
    BrowserTabViewItem* item = openNewTab(loadInBackground);
    if (!loadInBackground && setJumpback)
        mTabBrowser->setJumpbackTab(previous);
    loadIntoTab(item, url, referrer, !URIUtils::isBlankURL(url), allowPopups);
}

void BrowserWindowController::openURLArray(const std::vector<std::string>& urls, int tabOpenPolicy, bool allowPopups)
{
    openURLArrayLoading(urls, tabOpenPolicy, allowPopups, std::nullopt);
}

// Brings back a window's tabs but loads only the selected one; the others keep their address
// through deferLoad(). The index is cut to the last tab: with three addresses, 7 becomes 2. The
// empty case has to return first, because size() - 1 would wrap around.
void BrowserWindowController::restoreTabs(const std::vector<std::string>& urls, std::size_t selected)
{
    if (urls.empty())
        return;
    selected = std::min(selected, urls.size() - 1);
    openURLArrayLoading(urls, kTabOpenPolicyReuseFromFirst, false, selected);
    selectTabViewItemAtIndex(selected);
}

void BrowserWindowController::openURLArrayLoading(const std::vector<std::string>& urls, int tabOpenPolicy, bool allowPopups,
                                                  std::optional<std::size_t> onlyLoading)
{
    if (urls.empty())
        return;
    std::size_t n = mTabBrowser->numberOfTabViewItems();
    std::size_t s = mTabBrowser->indexOfTabViewItem(mTabBrowser->selectedTabViewItem());
    bool background = shouldLoadInBackgroundForDestination(kDestinationNewTab);
    // The plan is made from the tab count and selection before any tab is added, since its targets
    // are indexes into the present tabs. A target means that the tab is reused; no target means a
    // new tab is added for that address.
    TabOpenPlan plan = planURLArrayOpen(urls.size(), n, s == kTabNotFound ? std::nullopt : std::optional<std::size_t>(s),
                                        tabOpenPolicy, background);
    for (std::size_t j = 0; j < urls.size(); ++j) {
        BrowserTabViewItem* item = nullptr;
        if (plan.targets[j]) {
            item = mTabBrowser->tabViewItemAtIndex(*plan.targets[j]);
        } else {
            auto made = createNewTabItem();
            made->setLabel(localizedString("UntitledPageTitle"));
            item = &mTabBrowser->addTabViewItem(std::move(made));
        }
        if (onlyLoading && j != *onlyLoading) {
            if (auto* w = wrapperOf(item))
                w->deferLoad(urls[j]);
            continue;
        }
        // In a restore the one tab being loaded takes the focus; otherwise only the first address
        // does, so that the later tabs do not pull the focus away from it.
        loadIntoTab(item, urls[j], std::nullopt, onlyLoading ? true : j == 0, allowPopups);
    }
    if (plan.selectIndex && !onlyLoading) // a restore chooses its front tab itself
        mTabBrowser->selectTabViewItemAtIndex(*plan.selectIndex);
}

void BrowserWindowController::openURLArrayReplacingTabs(const std::vector<std::string>& urls, bool closeExtraTabs, bool allowPopups)
{
    if (urls.empty())
        return;
    // With two addresses and five tabs, the addresses are opened from the first tab on, and then
    // the tab at index 2 is closed again and again until no tab has that index.
    openURLArray(urls, kTabOpenPolicyReuseFromFirst, allowPopups);
    if (closeExtraTabs)
        while (auto* extra = mTabBrowser->tabViewItemAtIndex(urls.size())) {
            // A tab can stay open, for instance because its page objects. The count then does not
            // drop, and without this test the loop would ask the same tab without end.
            std::size_t before = mTabBrowser->numberOfTabViewItems();
            extra->closeTab();
            if (mTabBrowser->numberOfTabViewItems() == before)
                break; // the tab refused
        }
}

std::unique_ptr<BrowserTabViewItem> BrowserWindowController::createNewTabItem()
{
    // Makes sure the tab view, the stack and the commands exist. During windowDidLoad() this just
    // returns the window being loaded.
    window();
    auto item = BrowserTabView::makeNewTabItem();
    auto wrapper = std::make_unique<BrowserWrapper>(item.get(), mWindow->window());
    wrapper->setUICreationDelegate(this);
    // The tab's bookmark and history manager.
    auto manager = std::make_unique<BookmarkViewController>(this);
    // One manager serves both addresses. The plain pointers are registered first and the ownership
    // moves to the wrapper last, because get() would answer null after the move.
    wrapper->registerContentViewProvider(manager.get(), "about:bookmarks");
    wrapper->registerContentViewProvider(manager.get(), "about:history");
    wrapper->adoptContentViewProvider(std::move(manager));
    // The page's widget joins the stack here, before the tab is selected;
    // tabViewDidSelectTabViewItem() shows it only if the stack is its parent.
    gtk_stack_add_child(GTK_STACK(mContentStack), wrapper->widget());
    item->setView(std::move(wrapper));
    auto button = std::make_unique<TabButtonView>(item.get(), [this](BrowserTabViewItem* i) {
        // Closing from the button runs after the click's handling.
        std::int64_t tag = i->tag();
        BrowserWindowController* self = this;
        RunLoop::performAfterDelay(this, 0, [self, tag] {
            if (isLive(self) && !self->mClosingWindow)
                if (auto* item = self->mTabBrowser->itemWithTag(tag))
                    self->closeTab(item);
        });
    });
    button->setMenu(newTabMenu());
    item->setButtonView(std::move(button));
    return item;
}

// Adds a tab and selects it. With loadPage false the tab stays empty, as needed for a pending
// address or a window whose contents the caller supplies. Otherwise a preference value of 1 opens
// the home page and any other value a blank page.
void BrowserWindowController::createNewTab(bool loadPage)
{
    auto item = createNewTabItem();
    bool wantHome = loadPage && PreferenceManager::sharedInstance().getIntPref(kParunPrefNewTabStartPage) == 1;
    item->setLabel(localizedString(wantHome ? "TabLoading" : "UntitledPageTitle"));
    BrowserTabViewItem& ref = mTabBrowser->addTabViewItem(std::move(item));
    BrowserTabViewItem* last = mTabBrowser->tabViewItemAtIndex(mTabBrowser->numberOfTabViewItems() - 1);
    if (!loadPage) {
        mTabBrowser->selectTabViewItem(last);
        return;
    }
    std::string url = wantHome ? PreferenceManager::sharedInstance().homePageUsingStartPage(false) : "about:blank";
    // With the toolbar hidden there is no address field to type in, so the page gets the focus
    // even when it is blank.
    bool fieldShown = toolbarIsVisible();
    if (!fieldShown) {
        loadIntoTab(&ref, url, std::nullopt, true, false);
        mTabBrowser->selectTabViewItem(last);
        return;
    }
    bool blank = URIUtils::isBlankURL(url);
    loadIntoTab(&ref, url, std::nullopt, !blank, false);
    mTabBrowser->selectTabViewItem(last);
    // Comes after the selection, because selecting the tab can itself make the page active and
    // would take the focus away from the field again.
    if (blank)
        focusURLBar();
}

void BrowserWindowController::closeCurrentTab()
{
    // The last tab is not closed this way: with one tab the call does nothing, and the window
    // stays open.
    if (mTabBrowser->numberOfTabViewItems() > 1)
        closeTab(mTabBrowser->selectedTabViewItem());
}

void BrowserWindowController::closeTab(BrowserTabViewItem* item)
{
    if (item)
        item->closeTab();
}

void BrowserWindowController::closeSendersTab(const MenuItem* sender)
{
    if (!sender)
        return;
    // The sender's tag names the tab, which need not be the front one. If that tab has been closed
    // while the menu was open, the lookup fails and nothing happens.
    if (auto* item = mTabBrowser->itemWithTag(sender->tag()))
        closeTab(item);
}

std::unique_ptr<Menu> BrowserWindowController::newTabMenu()
{
    auto menu = std::make_unique<Menu>("TabMenu");
    for (auto [title, action] : {std::pair{"Close Tab", "closeSendersTab:"}, {"Close Other Tabs", "closeOtherTabs:"},
                                 {"Move Tab to New Window", "moveTabToNewWindow:"}, {"Reload Tab", "reloadSendersTab:"}}) {
        MenuItem& item = menu->addItem(localizedString(title), action);
        // The items target the commands object instead of this controller, so mCommands has to
        // exist before the first tab is made and has to outlive the tab buttons that hold these
        // menus.
        item.setTarget(mCommands.get());
    }
    return menu;
}

void BrowserWindowController::reloadSendersTab(const MenuItem* sender)
{
    if (!sender)
        return;
    if (auto* w = wrapperOf(mTabBrowser->itemWithTag(sender->tag())))
        w->reload(0);
}

void BrowserWindowController::closeOtherTabs(const MenuItem* sender)
{
    // The sender's tab has to exist still. Without this test a stale tag would match no tab, and
    // the loop below would close them all.
    if (!sender || !mTabBrowser->itemWithTag(sender->tag()))
        return;
    // The loop runs over its own copy of the list, last tab first, so that closing does not
    // disturb the iteration and the indexes of the tabs still to be visited do not shift.
    auto items = mTabBrowser->tabViewItems();
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if ((*it)->tag() != sender->tag())
            closeTab(*it);
}

void BrowserWindowController::moveTabToNewWindow(const MenuItem* sender)
{
    if (!sender)
        return;
    auto* item = mTabBrowser->itemWithTag(sender->tag());
    auto* w = wrapperOf(item);
    if (!w)
        return;
    // The address is read while the tab exists, and the new window loads it afresh without a
    // referrer; the page itself is not carried over. The old tab is closed only after the new
    // window has been opened.
    std::string url = w->currentURI();
    openNewWindowWithURL(url, std::nullopt, shouldLoadInBackgroundForDestination(kDestinationNewWindow), false);
    closeTab(item);
}

void BrowserWindowController::previousTab()
{
    // Posted before the selection is changed, so observers can still act on the old front tab, and
    // even when there is no tab to move to.
    NotificationCenter::defaultCenter().post(kTabWillChangeNotification, nullptr);
    std::size_t n = mTabBrowser->numberOfTabViewItems();
    std::size_t s = mTabBrowser->indexOfTabViewItem(mTabBrowser->selectedTabViewItem());
    if (n)
        mTabBrowser->selectTabViewItemAtIndex(BrowserWindowRules::previousTabIndex(s, n));
}

void BrowserWindowController::nextTab()
{
    NotificationCenter::defaultCenter().post(kTabWillChangeNotification, nullptr);
    std::size_t n = mTabBrowser->numberOfTabViewItems();
    std::size_t s = mTabBrowser->indexOfTabViewItem(mTabBrowser->selectedTabViewItem());
    // With no tab selected, the count is passed in place of the index, because kTabNotFound is a
    // marker and not a position to calculate with.
    if (n)
        mTabBrowser->selectTabViewItemAtIndex(BrowserWindowRules::nextTabIndex(s == kTabNotFound ? n : s, n));
}

void BrowserWindowController::stopAllPendingLoads()
{
    for (auto* item : mTabBrowser->tabViewItems())
        if (auto* w = wrapperOf(item); w && w->browserView())
            w->browserView()->stop();
}

// ---- Tab view delegate ----

void BrowserWindowController::tabViewWillSelectTabViewItem(BrowserTabView& tabView, BrowserTabViewItem* item)
{
    // This controller answers only for its own tab view. The old tab hears of the change before
    // the new one does.
    if (&tabView != mTabBrowser.get())
        return;
    if (auto* selected = tabView.selectedTabViewItem())
        selected->willDeselect();
    if (item)
        item->willSelect();
}

// Makes the chosen tab the window's front tab: the old wrapper is released, its successor shown
// and connected, and then the window's fields are filled from it. After this, reports from the old
// tab no longer arrive, since a wrapper has this window as its delegate only while it is in front.
void BrowserWindowController::tabViewDidSelectTabViewItem(BrowserTabView& tabView, BrowserTabViewItem* item)
{
    if (&tabView != mTabBrowser.get())
        return;
    windowStateChanged();
    // A wrapper that is already closed is not told that it resigns, but still loses its delegate.
    if (mBrowserView && !mBrowserView->isClosed()) {
        mBrowserView->willResignActiveBrowser();
        mBrowserView->setDelegate(nullptr);
    } else if (mBrowserView) {
        mBrowserView->setDelegate(nullptr);
    }
    mBrowserView = wrapperOf(item);
    // GTK complains when asked to show a child that is not in the stack, so the parent is checked
    // first.
    if (mBrowserView && mBrowserView->widget() && gtk_widget_get_parent(mBrowserView->widget()) == mContentStack)
        gtk_stack_set_visible_child(GTK_STACK(mContentStack), mBrowserView->widget());
    mTabBrowser->selectedTabChanged();
    if (!mBrowserView)
        return;
    // Set before the wrapper becomes active, so that what it reports while doing so reaches this
    // window.
    mBrowserView->setDelegate(this);
    mBrowserView->didBecomeActiveBrowser();
    updateFromFrontmostTab();
    // Text the user has typed into the address field keeps the focus there, and a window in the
    // background does not activate its page.
    if (!userChangedLocationField() && isKeyWindow())
        mBrowserView->setBrowserActive(true);
}

void BrowserWindowController::tabViewDidChangeNumberOfTabViewItems(BrowserTabView& tabView)
{
    if (&tabView != mTabBrowser.get())
        return;
    mTabBrowser->numberOfTabsChanged();
    // With no tab left there will be no selection to replace mBrowserView, so it is cleared here;
    // otherwise it would point to the wrapper of a closed tab.
    if (mTabBrowser->numberOfTabViewItems() == 0)
        mBrowserView = nullptr;
}

void BrowserWindowController::relayoutTabContainer()
{
    if (mContainer)
        mContainer->layoutVerticalTabsAnimated(false);
}

void BrowserWindowController::tabViewOpenURLArray(const std::vector<std::string>& urls, int tabOpenPolicy)
{
    openURLArray(urls, tabOpenPolicy, false);
}

void BrowserWindowController::tabViewAddTabForURL(const std::string& url, bool inBackground)
{
    openNewTabWithURL(url, std::nullopt, inBackground, false, false);
}

void BrowserWindowController::tabViewLoadURLInTab(BrowserTabViewItem& item, const std::string& url)
{
    loadIntoTab(&item, url, std::nullopt, true, false);
}

bool BrowserWindowController::tabViewLoadsNewTabsInBackground() { return shouldLoadInBackgroundForDestination(kDestinationNewTab); }

void BrowserWindowController::windowStateChanged()
{
    // A closing window is silent while its tabs go one by one, so the session keeper does not
    // record it half emptied. windowWillClose() sends one report itself when the window has left
    // the order.
    if (mClosingWindow)
        return;
    reportWindowStateChanged();
}

// ---- Requests of a tab's page ----

void BrowserWindowController::closeBrowserWindow(BrowserWrapper* wrapper)
{
    // A page that closes its only tab closes the window, through close() and therefore without the
    // question of windowShouldClose(). The controller is deleted later from an idle callback, so
    // the call after this branch still has a live object.
    if (mTabBrowser->numberOfTabViewItems() < 2) {
        if (!mClosingWindow)
            close();
    } else {
        closeTab(tabForBrowser(wrapper));
    }
    windowStateChanged();
}

void BrowserWindowController::sendBrowserWindowToBack(BrowserWrapper*)
{
    if (mWindow)
        mWindow->resignKeyAndOrderBack();
}

// Brings the asking tab to the front so that the user sees which page the prompt belongs to, and
// remembers the tab it replaced. If the asking tab is in front already nothing is remembered, and
// didDismissPromptForBrowser() then changes no selection.
void BrowserWindowController::willShowPromptForBrowser(BrowserWrapper* wrapper)
{
    if (wrapper == mBrowserView)
        return;
    mLastBrowserView = mBrowserView;
    if (auto* item = tabForBrowser(wrapper))
        mTabBrowser->selectTabViewItem(item);
}

void BrowserWindowController::didDismissPromptForBrowser(BrowserWrapper*)
{
    if (mLastBrowserView)
        if (auto* item = tabForBrowser(mLastBrowserView))
            mTabBrowser->selectTabViewItem(item);
    mLastBrowserView = nullptr;
}

// The answer says whether the click has been dealt with here: false leaves the link to the page,
// true means the page must not follow it. Swallow answers true without opening anything. An empty
// focused address is passed on as no referrer at all.
bool BrowserWindowController::handleLinkClickToURL(const std::string& url, std::uint64_t modifierFlags, std::int64_t buttonNumber)
{
    std::string referrer = activeBrowserView() ? activeBrowserView()->focusedURLString() : std::string();
    auto action = decideLinkClick(url, referrer, unsigned(modifierFlags), int(buttonNumber), boolPref(kParunPrefOpenTabsForMiddleClick));
    // The background rule reads Shift from the click itself.
    bool shift = modifierFlags & kShiftKeyMask;
    bool pref = boolPref(kParunPrefOpenTabsInBackground);
    std::optional<std::string> ref = referrer.empty() ? std::nullopt : std::optional<std::string>(referrer);
    switch (action) {
    case LinkClickAction::NotHandled:
        return false;
    case LinkClickAction::Save:
        saveURL(url);
        return true;
    case LinkClickAction::Swallow:
        return true;
    case LinkClickAction::OpenNewTab:
        // The tab opens without leave for popups and with the current tab set as the one to jump
        // back to when it opens in the foreground.
        openNewTabWithURL(url, ref, shouldLoadInBackground(kDestinationNewTab, pref, shift), false, true);
        return true;
    case LinkClickAction::OpenNewWindow:
        openNewWindowWithURL(url, ref, shouldLoadInBackground(kDestinationNewWindow, pref, shift), false);
        return true;
    }
    return false;
}

void BrowserWindowController::saveURL(const std::string& url)
{
    if (auto* view = activeBrowserView(); view && view->webView())
        view->saveURL(url);
}

// ---- Address and search entry ----

void BrowserWindowController::focusURLBar()
{
    // The page gives up the focus first, even when the toolbar is hidden and the field cannot take
    // it; only a visible field gets its text selected.
    if (mBrowserView)
        mBrowserView->setBrowserActive(false);
    if (gtk_widget_get_visible(mToolbar))
        mURLBar->selectAll();
}

void BrowserWindowController::goToLocationFromToolbarURLField()
{
    goToLocationFromToolbarURLField(mURLBar.get(), kDestinationCurrentTab, false);
}

void BrowserWindowController::goToLocationFromToolbarURLField(AutoCompleteTextField* field, int destination, bool inBackground)
{
    if (!field)
        return;
    auto resolve = [](const std::string& text) -> std::optional<std::vector<std::string>> {
        return BookmarkManager::sharedBookmarkManager().resolveBookmarksShortcut(text);
    };
    auto looksLikeAddress = [](const std::string& text) { return URLUtils::looksLikeBrowserAddress(text); };
    // The shortcut lookup and the address test are passed in as functions, so the decision itself
    // does not depend on the bookmark manager. It is also told whether the text comes from the
    // toolbar's own field or from another one.
    TypedTextDecision d = decideTypedText(field->text(), destination, resolve, field == mURLBar.get(), mEnhancedMode, looksLikeAddress);
    // With nothing to do, the toolbar field takes the focus back so that the user can go on
    // typing. The search in progress is cancelled only once there is something to open.
    if (d.kind == TypedTextDecision::Kind::Nothing) {
        if (field == mURLBar.get())
            gtk_widget_grab_focus(field->widget());
        return;
    }
    field->cancelSearch();
    switch (d.kind) {
    // A bookmark group opens as tabs in this window whatever destination was asked for; the
    // decision only chooses between reusing tabs from the first on and adding new ones at the end.
    case TypedTextDecision::Kind::OpenGroup:
        openURLArray(d.addresses, d.reuseFromFirst ? kTabOpenPolicyReuseFromFirst : kTabOpenPolicyAppend, true);
        return;
    case TypedTextDecision::Kind::Search:
        performSearchString(d.text, currentSearchURL(), destination, inBackground);
        return;
    case TypedTextDecision::Kind::OpenAddress: {
        const std::string& url = d.addresses.front();
        if (destination == kDestinationNewWindow)
            openNewWindowWithURL(url, std::nullopt, inBackground, d.allowPopups);
        else if (destination == kDestinationNewTab)
            openNewTabWithURL(url, std::nullopt, inBackground, d.allowPopups, false);
        else
            loadURL(url, std::nullopt, true, d.allowPopups);
        return;
    }
    case TypedTextDecision::Kind::Nothing:
        return;
    }
}

// The engine chosen in the search field comes first, then the installed engine whose name equals
// the preferred one. If neither has an address the result is empty, and it is left to
// searchAddressFor() to decide what follows.
std::string BrowserWindowController::currentSearchURL() const
{
    if (WebSearchField* field = searchField(); field && !field->currentSearchURL().empty())
        return field->currentSearchURL();
    auto& engines = SearchEngineManager::sharedSearchEngineManager();
    const std::string& preferred = engines.preferredSearchEngine();
    for (const Value& e : engines.installedSearchEngines())
        if (e.get(kWebSearchEngineNameKey).isString() && e.get(kWebSearchEngineNameKey).asString() == preferred &&
            e.get(kWebSearchEngineURLKey).isString())
            return e.get(kWebSearchEngineURLKey).asString();
    return {};
}

void BrowserWindowController::performSearchString(const std::string& query, const std::string& urlTemplate, int destination,
                                                  bool inBackground)
{
    // The front page's address goes into the search as well, since the search address may depend
    // on the page. No address as the result means that nothing is opened.
    std::string front = mBrowserView ? mBrowserView->currentURI() : std::string();
    auto address = searchAddressFor(query, urlTemplate, front);
    if (!address)
        return;
    if (destination == kDestinationNewWindow)
        openNewWindowWithURL(*address, std::nullopt, inBackground, false);
    else if (destination == kDestinationNewTab)
        openNewTabWithURL(*address, std::nullopt, inBackground, false, false);
    else
        loadURL(*address);
}

bool BrowserWindowController::handleCommandReturn(bool shiftHeld)
{
    // Shift turns the background rule round. With tabs and background loading both on, plain
    // Command-Return opens a tab behind and Shift opens it in front. With tabs off a new window is
    // opened, in front, and Shift puts it behind this one.
    bool tabs = boolPref(kParunPrefOpenTabsForMiddleClick);
    bool background = tabs ? boolPref(kParunPrefOpenTabsInBackground) : false;
    if (shiftHeld)
        background = !background;
    if (mURLBar && mURLBar->hasFocus()) {
        goToLocationFromToolbarURLField(mURLBar.get(), tabs ? kDestinationNewTab : kDestinationNewWindow, background);
        // Opening the address may have ended this window, so its fields are touched only if it is
        // still there. The typed address went to another tab or window, and the field therefore
        // returns to the front page's own address, past the guard that protects typed text.
        if (isLive(this) && !mClosingWindow) {
            mURLBar->revertText();
            if (mBrowserView)
                updateLocationFields(mBrowserView->currentURI(), true);
        }
        return true;
    }
    // Either field may be null: the toolbar may have no search field, and the sheet's field exists
    // only when the sheet has been made.
    for (WebSearchField* field : {searchField(), mSearchSheetField.get()}) {
        if (field && field->hasFocus()) {
            performSearch(*field, tabs ? kDestinationNewTab : kDestinationNewWindow, background);
            return true;
        }
    }
    return false;
}

// ---- Front-tab page state ----

void BrowserWindowController::loadingStarted() { setLoadingActive(true); }

void BrowserWindowController::loadingDone(bool activateContent)
{
    GtkWidget* focus = mWindow ? gtk_root_get_focus(GTK_ROOT(mWindow->window())) : nullptr;
    // The page (or the view standing in for it) takes the focus, unless the user
    // is typing in the front window's address field.
    if ((activateContent || !focus) && mBrowserView && (!isKeyWindow() || !userChangedLocationField()))
        mBrowserView->setBrowserActive(true);
    windowStateChanged();
    setLoadingActive(false);
    refreshPageInfo();
}

void BrowserWindowController::refreshPageInfo()
{
    // The page information window follows the main window's front page while it is open.
    if (auto* info = PageInfoWindowController::visiblePageInfoWindowController())
        if (mainWindowBrowserController() == this)
            info->updateFromBrowserView(activeBrowserView());
}

void BrowserWindowController::setLoadingProgress(float percent)
{
    // A positive percentage ends the pulsing and sets the bar: 45 gives 0.45, and anything above
    // 100 is cut to 1. Zero or less while loading means that the amount is unknown, and the bar
    // pulses ten times a second, with one timer at most.
    if (percent > 0) {
        if (mProgressPulse) {
            g_source_remove(mProgressPulse);
            mProgressPulse = 0;
        }
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(mProgress), std::min(percent, 100.0f) / 100.0);
    } else if (mToolbarLoading && !mProgressPulse) {
        // The timer repeats until it is removed: by real progress, by the end of loading in
        // setLoadingActive(), or by the destructor.
        mProgressPulse = g_timeout_add(100, +[](gpointer p) -> gboolean {
            gtk_progress_bar_pulse(GTK_PROGRESS_BAR(p));
            return G_SOURCE_CONTINUE;
        }, mProgress);
    }
}

void BrowserWindowController::setLoadingActive(bool active)
{
    mToolbarLoading = active;
    if (mCommands)
        mCommands->loadingStateChanged(active);
    if (!mProgress)
        return;
    if (!active && mProgressPulse) {
        g_source_remove(mProgressPulse);
        mProgressPulse = 0;
    }
    // The fraction goes back to 0 both when loading starts and when it stops, so a new load does
    // not begin with the bar of the last one. Progress has to be set after this call, not before.
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(mProgress), 0);
    gtk_widget_set_visible(mProgress, active);
}

void BrowserWindowController::updateWindowTitle(const std::string& title)
{
    // The full title is kept apart from the shown one. When the window is widened,
    // applyWindowTitle() cuts it anew from the full text; cutting the shown title again could not
    // bring lost letters back.
    mFullTitle = title;
    applyWindowTitle();
    refreshPageInfo();
}

void BrowserWindowController::applyWindowTitle()
{
    if (!mWindow)
        return;
    // The title is cut in the middle to what the title bar can show: the
    // window's width less 16 points (the window manager draws the buttons
    // beside it, outside the width the window knows of).
    int width = 0, height = 0;
    gtk_window_get_default_size(mWindow->window(), &width, &height);
    // The default size is not positive while none has been set, so the allocated width is used
    // instead. Before the first layout both may be 0, and the title is then shown uncut.
    if (width <= 0)
        width = gtk_widget_get_width(GTK_WIDGET(mWindow->window()));
    std::string shown = mFullTitle;
    if (width > 0) {
        double available = TabBarLayout::windowTitleWidth(width, std::nullopt, std::nullopt);
        StringUtils::truncateToWidth(shown, available, 1, TextMeasure::measureForWidget(GTK_WIDGET(mWindow->window())));
    }
    // GTK answers null until a title has been set. The title is written only when it differs, so a
    // resize that does not change the cut text leaves the window manager alone.
    const char* current = gtk_window_get_title(mWindow->window());
    if (!current || shown != current)
        gtk_window_set_title(mWindow->window(), shown.c_str());
}

void BrowserWindowController::updateStatus(const std::string& status)
{
    if (mStatus && status != gtk_label_get_text(GTK_LABEL(mStatus)))
        gtk_label_set_text(GTK_LABEL(mStatus), status.c_str());
}

void BrowserWindowController::updateLocationFields(const std::string& url, bool ignoreTyping)
{
    // Text the user is typing is not overwritten by page changes, unless the caller says so, as
    // handleCommandReturn() does after using the text.
    if (!ignoreTyping && userChangedLocationField())
        return;
    mURLBar->setURI(BrowserWindowRules::addressFieldText(url));
    // Dragging gets the real address and the page's title, not the display form that was put into
    // the field.
    mURLBar->setPageForDragging(url, mBrowserView ? mBrowserView->pageTitle() : std::string());
}

void BrowserWindowController::updateSiteIcons(const std::string& iconName)
{
    mURLBar->setPageProxyIcon(iconName.empty() ? "globe_ico" : iconName);
}

void BrowserWindowController::showSecurityState(std::int32_t state)
{
    mLockState = state;
    mURLBar->setSecureState(state);
    refreshPageInfo();
}

void BrowserWindowController::showFeedDetected(bool detected) { mURLBar->displayFeedIcon(detected); }

void BrowserWindowController::buildFeedsDetectedListMenu()
{
    // The target is made once and kept by the window, because the menus are rebuilt each time and
    // their items point to it; it has to live longer than any of those menus.
    if (!mFeedMenuTarget) {
        mFeedMenuTarget = std::make_unique<MenuCallbackTarget>(
            [this](const std::string& action, MenuItem& item) {
                if (action == FeedMenu::kOpenFeedAction)
                    openFeedInExternalApp(item);
                else if (action == FeedMenu::kOpenFeedPrefPaneAction)
                    openFeedPrefPane();
            },
            // The preferences window belongs to the application, which lends
            // its opener; a window without one cannot open it.
            [](MenuItem& item) {
                return item.action() != FeedMenu::kOpenFeedPrefPaneAction || PreferencesOpener::available();
            },
            std::vector<std::string>{FeedMenu::kOpenFeedAction, FeedMenu::kOpenFeedPrefPaneAction});
    }
    static const Array kNoFeeds;
    std::shared_ptr<Menu> menu = FeedMenu::buildFeedsDetectedListMenu(mBrowserView ? mBrowserView->feedList() : kNoFeeds);
    for (const auto& item : menu->items())
        if (!item->isSeparatorItem())
            item->setTarget(mFeedMenuTarget.get());
    mURLBar->setFeedIconContextMenu(std::move(menu));
}

void BrowserWindowController::openFeedInExternalApp(MenuItem& item)
{
    if (!item.representedValue().isString())
        return;
    const std::string uri = item.representedValue().asString();
    // The rules decide between asking first and opening at once, from the warning setting and from
    // whether a feed reader exists. When asked first, the dialog takes over with the address and
    // nothing is opened here.
    if (FeedMenu::openingForFeed(FeedService::shouldWarnBeforeOpeningFeed(), FeedService::feedAppsExist()) ==
        FeedMenu::Opening::AskFirst) {
        FeedServiceController::sharedFeedServiceController().showFeedWillOpenDialog(window(), uri);
        return;
    }
    if (!FeedService::openFeedURI(uri))
        Log::browser("no feed reader opened %s", uri.c_str());
}

void BrowserWindowController::openFeedPrefPane() { PreferencesOpener::open(PreferencesOpener::kFeedPaneIdentifier); }

void BrowserWindowController::showBlockedPopups(const Array& popups, bool whitelistingSource)
{
    if (!mBrowserView)
        return;
    // The permission is stored before the blocked popups are opened, so that the site is already
    // allowed when they are. Without the flag they open this once and the site's policy is
    // unchanged.
    if (whitelistingSource)
        QVPermissionManager::permissionManager().setPolicyForURI(QVPermissionAllow, mBrowserView->currentURI(), QVPermissionTypePopup);
    // The front tab's view opens each one; keep it while popups open windows and tabs.
    QVBrowserView* view = mBrowserView->browserView();
    for (const Value& popup : popups) {
        // Entries that are not dictionaries, or whose address is not a string, are skipped without
        // ending the loop.
        if (!view || !popup.isDictionary())
            continue;
        const Value& url = popup.get("url");
        if (url.isString())
            view->openPopupWithURL(url.asString(), popup.get("features").asDictionary());
    }
}

void BrowserWindowController::blacklistPopupsFromURL(const std::string& url)
{
    QVPermissionManager::permissionManager().setPolicyForURI(QVPermissionDeny, url, QVPermissionTypePopup);
}

bool BrowserWindowController::userChangedLocationField() { return mURLBar && mURLBar->userHasTyped(); }

bool BrowserWindowController::shouldDivertKeyEquivalentToMenu(unsigned keyval, unsigned modifierFlags)
{
    return BrowserWindowCommands::isMenuShortcut(keyval, modifierFlags);
}

// Fills the window's fields from the new front tab, whose earlier reports did not come here.
// setLoadingActive() has to come before setLoadingProgress(): it resets the bar to 0 and sets the
// flag that decides whether an unknown progress pulses.
void BrowserWindowController::updateFromFrontmostTab()
{
    if (!mBrowserView)
        return;
    updateWindowTitle(mBrowserView->pageTitle());
    setLoadingActive(mBrowserView->isBusy());
    setLoadingProgress(mBrowserView->loadingProgress());
    showSecurityState(mBrowserView->securityState());
    updateSiteIcons(mBrowserView->siteIcon());
    updateStatus(mBrowserView->statusString());
    updateLocationFields(mBrowserView->currentURI(), false);
    showFeedDetected(mBrowserView->feedsDetected());
    showSearchPluginDetected(!mBrowserView->detectedSearchPlugins().empty());
}

// ---- Key and focus ----

bool BrowserWindowController::isResponderInActiveWebView(GtkWidget* widget) const
{
    QVBrowserView* view = activeBrowserView();
    return view && isInside(widget, view->widget());
}

void BrowserWindowController::setParunActive(bool active)
{
    GtkWidget* focus = mWindow ? gtk_root_get_focus(GTK_ROOT(mWindow->window())) : nullptr;
    // Only a page that has the focus follows the window's activation. If the focus is in the
    // address field or elsewhere, activating the window leaves it there.
    if (mBrowserView && isResponderInActiveWebView(focus))
        mBrowserView->setBrowserActive(active);
}

void BrowserWindowController::windowDidBecomeKey()
{
    // The order is updated before the others are told, so an observer that asks for the front
    // window gets this one, and refreshPageInfo() finds it as the main window.
    moveToFrontOfWindowOrder();
    postWindowNotification("NSWindowDidBecomeMainNotification", mWindow->window());
    setParunActive(true);
    refreshPageInfo();
}

void BrowserWindowController::windowDidResignKey() { setParunActive(false); }

void BrowserWindowController::focusChangedFrom(GtkWidget* oldFocus, GtkWidget* newFocus)
{
    bool wasIn = isResponderInActiveWebView(oldFocus);
    bool isIn = isResponderInActiveWebView(newFocus);
    // Acts only when the focus crosses the edge of the page's view, not when it moves within the
    // page or between other widgets. In a window that is not key nothing is done; setParunActive()
    // catches up when the window is activated.
    if (wasIn != isIn && isKeyWindow() && mBrowserView)
        mBrowserView->setBrowserActive(isIn);
}

// ---- Closing ----

namespace {

// Asks whether to close a window with several tabs; answers the button (1 close,
// 0 keep) and writes the check box back.
int confirmClose(GtkWindow* parent, std::size_t tabCount, bool& dontAskAgain)
{
    // The count goes in place of the first "%d", or of "%@" if the text has no "%d". With three
    // tabs the text then says 3; a text with neither is used as it is.
    std::string text = localizedString("CloseWindowWithMultipleTabsExplFormat");
    if (auto pos = text.find("%d"); pos != std::string::npos)
        text.replace(pos, 2, std::to_string(tabCount));
    else if (auto pos2 = text.find("%@"); pos2 != std::string::npos)
        text.replace(pos2, 2, std::to_string(tabCount));
    AlertController::Identifier question("CloseWindowWithMultipleTabsMsg");
    dontAskAgain = false;
    return AlertController::sharedController().confirmCheckEx(
        parent, localizedString("CloseWindowWithMultipleTabsMsg"), text, localizedString("CloseWindowWithMultipleTabsButton"),
        localizedString("DontCloseButtonText"), std::nullopt, localizedString("DontShowWarningAgainCheckboxLabel"),
        &dontAskAgain);
}

} // namespace

bool BrowserWindowController::windowShouldClose()
{
    // Closing quietly skips both the question and the tabs' own say.
    if (mWindowClosesQuietly)
        return true;
    std::size_t count = mTabBrowser->numberOfTabViewItems();
    if (BrowserWindowRules::shouldWarnBeforeClosing(boolPref(kParunPrefWarnWhenClosingWindows), count, false)) {
        bool dontAsk = false;
        int answer = confirmClose(mWindow->window(), count, dontAsk);
        // The check box counts whatever button was pressed: keeping the window and ticking the box
        // still turns the warning off for later.
        if (dontAsk)
            PreferenceManager::sharedInstance().setPref(kParunPrefWarnWhenClosingWindows, false);
        if (answer != 1)
            return false;
    }
    // After the user has agreed, the tab view has the last word and can still keep the window
    // open.
    return mTabBrowser->windowShouldClose();
}

// The polite way to close: it asks first and then calls close(). close() itself asks nobody, so
// callers that go straight to it skip the warning.
void BrowserWindowController::performClose()
{
    if (mClosingWindow)
        return;
    if (!mWindow || windowShouldClose())
        close();
}

void BrowserWindowController::close()
{
    if (mClosingWindow)
        return;
    if (!mWindow) {
        // Made but never loaded: nothing to show or save, only the controller to end.
        mClosingWindow = true;
        auto& order = windowOrder();
        order.erase(std::remove(order.begin(), order.end(), this), order.end());
        releaseSoon();
        return;
    }
    // Posted while the window is still complete, so that observers can read its state. The
    // teardown follows, then the window is hidden, and the deletion waits for the main loop
    // because callers on the stack may still use this controller.
    postWindowNotification("NSWindowWillCloseNotification", mWindow->window());
    windowWillClose();
    gtk_widget_set_visible(GTK_WIDGET(mWindow->window()), FALSE);
    releaseSoon();
}

void BrowserWindowController::windowWillClose()
{
    // Set first, so that windowStateChanged() stays silent while the tabs close. For the same
    // reason the final report goes through reportWindowStateChanged() directly.
    mClosingWindow = true;
    if (mReadingList)
        mReadingList->invalidate();
    // The size and the toolbar settings are saved before the tabs are closed and while the window
    // is still shown.
    autosaveWindowFrame();
    if (auto* prefs = PreferenceManager::sharedInstanceDontCreate())
        prefs->removeObserver(this);
    mTabBrowser->windowClosed();
    mObservers.clear();
    NotificationCenter::defaultCenter().removeObserver(this);
    auto& order = windowOrder();
    order.erase(std::remove(order.begin(), order.end(), this), order.end());
    // The session no longer lists this window.
    reportWindowStateChanged();
}

void BrowserWindowController::releaseSoon()
{
    if (mReleased)
        return;
    // Guards against a second deletion should the release be asked for twice. The idle callback
    // runs once and removes itself.
    mReleased = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, +[](gpointer p) -> gboolean {
        delete static_cast<BrowserWindowController*>(p);
        return G_SOURCE_REMOVE;
    }, this, nullptr);
}

// ---- The session keeper's view ----

std::vector<SessionTabState> BrowserWindowController::tabs() const
{
    std::vector<SessionTabState> r;
    if (!mTabBrowser)
        return r;
    // Each tab gives its empty flag, the address still waiting to be loaded, empty when there is
    // none, and the current address, so a deferred tab can be recorded although its page has not
    // been loaded.
    for (auto* item : mTabBrowser->tabViewItems())
        if (auto* w = wrapperOf(item))
            r.push_back(SessionTabState{w->isEmpty(), w->pendingURI().value_or(""), w->currentURI()});
    return r;
}

std::optional<std::size_t> BrowserWindowController::selectedTabIndex() const
{
    if (!mTabBrowser)
        return std::nullopt;
    std::size_t i = mTabBrowser->indexOfTabViewItem(mTabBrowser->selectedTabViewItem());
    // The marker for no selection becomes nullopt, so that it cannot be stored as if it were a
    // real position.
    return i == kTabNotFound ? std::nullopt : std::optional<std::size_t>(i);
}

bool BrowserWindowController::isMiniaturized() const
{
    if (!mWindow)
        return false;
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(mWindow->window()));
    return surface && GDK_IS_TOPLEVEL(surface) && (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED);
}

bool BrowserWindowController::toolbarIsVisible() const { return mToolbar && gtk_widget_get_visible(mToolbar); }
void BrowserWindowController::setToolbarVisible(bool visible)
{
    window();
    gtk_widget_set_visible(mToolbar, visible);
}

Rect BrowserWindowController::frame() const
{
    if (!mWindow)
        return {};
    int w = 0, h = 0;
    gtk_window_get_default_size(mWindow->window(), &w, &h);
    // Until a default size has been set, GTK has no positive value for it, so the allocated size
    // is taken. Before the first layout that can be 0 as well, which is why callers test the sides
    // before using them.
    if (w <= 0 || h <= 0) {
        w = gtk_widget_get_width(GTK_WIDGET(mWindow->window()));
        h = gtk_widget_get_height(GTK_WIDGET(mWindow->window()));
    }
    // Windows do not know where they are here: origin 0.
    return Rect(0, 0, w, h);
}

std::optional<Rect> BrowserWindowController::screenVisibleFrame() const
{
    return sessionWindowSource().mainScreenVisibleFrame();
}

void BrowserWindowController::setFrame(const Rect& frame)
{
    window();
    // An empty frame is ignored. The origin is not used: only the size can be applied.
    if (frame.width() > 0 && frame.height() > 0)
        gtk_window_set_default_size(mWindow->window(), int(frame.width()), int(frame.height()));
}

void BrowserWindowController::windowDidResize()
{
    int w = 0, h = 0;
    gtk_window_get_default_size(mWindow->window(), &w, &h);
    // A zoom's own resize leaves the user's size alone. Its width and height
    // may be told apart or together, and more than once: only a size of the
    // user's own ends it.
    if (mZoomTarget && (w == int(mZoomTarget->width) || h == int(mZoomTarget->height)))
        return;
    mZoomTarget.reset();
    // A maximized size is not the user's choice of size and is not recorded, so a later zoom goes
    // back to the size before it.
    if (w > 0 && h > 0 && !gtk_window_is_maximized(mWindow->window()))
        mLastFrameSize = Size{double(w), double(h)};
}

// Switches between the size that suits the page and the user's last own size. The screen gives the
// largest frame, the page and the bookmark bar the wanted one, and zoomedSize() picks the result,
// or none when there is nothing to change.
void BrowserWindowController::zoom(bool shiftHeld)
{
    GtkWindow* w = window();
    if (!w || mClosingWindow || gtk_window_is_maximized(w) || gtk_window_is_fullscreen(w))
        return;
    int width = 0, height = 0;
    gtk_window_get_default_size(w, &width, &height);
    if (width <= 0 || height <= 0) {
        width = gtk_widget_get_width(GTK_WIDGET(w));
        height = gtk_widget_get_height(GTK_WIDGET(w));
    }
    const Size current{double(width), double(height)};
    const Rect screen = screenVisibleFrame().value_or(Rect(0, 0, width, height));
    WindowGeometry::ZoomInput in;
    in.windowFrame = Rect(0, 0, width, height); // GTK windows do not know their place
    in.defaultFrame = Rect(0, 0, screen.width(), screen.height());
    int minimumWidth = 0;
    gtk_widget_measure(GTK_WIDGET(w), GTK_ORIENTATION_HORIZONTAL, -1, &minimumWidth, nullptr, nullptr, nullptr);
    in.minimumWidth = minimumWidth;
    in.shiftHeld = shiftHeld;
    BrowserWrapper* front = browserWrapper();
    const std::string address = front ? front->currentURI() : std::string();
    // A blank page or the bookmark manager has no page size worth fitting, so the content and view
    // sizes are left unset for them.
    in.blankOrManager = address.empty() || address == "about:blank" || (mCommands && mCommands->bookmarkManagerIsVisible());
    if (!in.blankOrManager && activeBrowserView()) {
        in.contentSize = activeBrowserView()->contentSize();
        GtkWidget* view = activeBrowserView()->widget();
        in.webViewSize = Size{double(gtk_widget_get_width(view)), double(gtk_widget_get_height(view))};
    }
    // Overlay scroll bars take no room of the page.
    in.scrollerWidth = 0;
    Rect target = WindowGeometry::standardFrame(in);
    // The bookmark bar's height can depend on the window's width, and the width is known only
    // after a first calculation. The frame is therefore worked out a second time with the bar's
    // height now and at the new width, unless the first result already fills the whole screen
    // frame.
    if (mBookmarkBar && mBookmarkBar->isVisible() && target != in.defaultFrame) {
        in.bookmarkBarHeightNow = mBookmarkBar->height();
        in.bookmarkBarHeightAtNewWidth = mBookmarkBar->heightAtWidth(target.width());
        target = WindowGeometry::standardFrame(in);
    }
    // Until the user's size has been recorded, the current size stands in for it.
    const Size last = mLastFrameSize.width > 0 ? mLastFrameSize : current;
    std::optional<Size> size = WindowGeometry::zoomedSize(current, last, target.size, in.defaultFrame.size);
    if (!size)
        return;
    // Has to be set before the resize, because GTK sends the notify signals during the call and
    // windowDidResize() would otherwise record the zoomed size as the user's own. Rounding makes
    // 899.6 into 900, where the plain cast would give 899.
    mZoomTarget = Size{std::round(size->width), std::round(size->height)};
    if (int(mZoomTarget->width) == width && int(mZoomTarget->height) == height)
        return;
    gtk_window_set_default_size(w, int(mZoomTarget->width), int(mZoomTarget->height));
}

void BrowserWindowController::selectTabViewItemAtIndex(std::size_t index) { mTabBrowser->selectTabViewItemAtIndex(index); }

void BrowserWindowController::miniaturize()
{
    if (mWindow)
        gtk_window_minimize(mWindow->window());
}

// ---- The reading list ----

bool BrowserWindowController::readingListIsVisible() const
{
    // The content view's pane has to be this window's own list; a list that was made but is put
    // away does not count as visible.
    return mReadingList && mContentView && mContentView->readingListView() &&
           mContentView->readingListView() == mReadingList->view();
}

void BrowserWindowController::toggleReadingList()
{
    // The command is validated again here, because this can be reached without a menu having done
    // so, as from addPageToReadingList().
    if (!mCommands || !WindowCommandRules::validateMenuItem(mCommands->commandState(), "toggleReadingList:", 0, {}).enabled)
        return;
    if (readingListIsVisible()) {
        focusURLBar();
        mContentView->setReadingListView(nullptr);
        return;
    }
    // Made the first time it is shown and then kept, so hiding and showing it again does not
    // rebuild it. If the shared store cannot be opened, the user is told and mReadingList stays
    // null, so the next try starts afresh.
    if (!mReadingList) {
        Error error;
        QVReadingListStore* store = QVReadingListController::sharedStore(&error);
        if (!store) {
            AlertController::sharedController().alert(nullptr, error.message.empty() ? "The reading list could not be opened." : error.message, "");
            return;
        }
        mReadingList = std::make_unique<QVReadingListController>(store);
        mReadingList->setHost(this);
    }
    if (mContentView)
        mContentView->setReadingListView(mReadingList->view());
}

void BrowserWindowController::addPageToReadingList()
{
    auto* prefs = PreferenceManager::sharedInstanceDontCreate();
    if (!prefs || !prefs->readingListEnabled() || !prefs->getBooleanPref(kOrvanePrefEnhancedMode))
        return;
    // Showing the list can fail, because the command is disabled or the store does not open. The
    // visibility is therefore tested a second time before the page is saved, which also makes sure
    // that mReadingList is not null.
    if (!readingListIsVisible())
        toggleReadingList();
    if (readingListIsVisible())
        mReadingList->saveCurrentPage();
}

void BrowserWindowController::readingListPrefChanged()
{
    auto* prefs = PreferenceManager::sharedInstanceDontCreate();
    // Does nothing while the reading list is enabled. Once it is not, the focus leaves the pane,
    // the view is taken out of the window, and only then is the controller that owns it
    // invalidated and destroyed.
    if (prefs && prefs->readingListEnabled())
        return;
    if (readingListIsVisible())
        focusURLBar();
    if (mContentView)
        mContentView->setReadingListView(nullptr);
    if (mReadingList) {
        mReadingList->invalidate();
        mReadingList.reset();
    }
}

UndoManager* BrowserWindowController::readingListUndoManager() const
{
    // The same undo manager that the window hands out for bookmarks, but without creating the
    // bookmark manager only to ask for it; null is a possible answer.
    BookmarkManager* bookmarks = BookmarkManager::sharedBookmarkManagerDontCreate();
    return bookmarks ? bookmarks->undoManager() : nullptr;
}

void BrowserWindowController::readingListOpenLiveURL(const std::string& url)
{
    auto* prefs = PreferenceManager::sharedInstanceDontCreate();
    if (!prefs || !prefs->readingListEnabled())
        return;
    // Opens in the foreground with the current tab as the one to jump back to, and then raises the
    // window.
    openNewTabWithURL(url, std::nullopt, false, false, true);
    if (mWindow)
        gtk_window_present(mWindow->window());
}

} // namespace orvane

namespace orvane {

bool BrowserWindowController::bookmarkBarIsVisible() const { return mBookmarkBar && mBookmarkBar->isVisible(); }

void BrowserWindowController::setBookmarkBarIsVisible(bool visible)
{
    // Setting the state it already has does nothing, and a window whose chrome has no bookmark bar
    // ignores the call.
    if (mBookmarkBar && mBookmarkBar->isVisible() != visible)
        mBookmarkBar->setVisible(visible);
}

} // namespace orvane

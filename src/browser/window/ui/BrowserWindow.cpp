/*
 * Wraps one GTK top-level window and connects it to its controller, which may be detached before
 * the window goes, so the methods that need it check for null. GTK signals come in through
 * handlers set up in the constructor and go on to the controller as focus, activation and close
 * events. Key presses are seen here before the focused widget and are either used up or passed on.
 * The chrome band is made of one CSS gradient slice per widget, renewed after size changes. The
 * remaining methods answer scripts about windows and tabs.
 */
#include "browser/window/ui/BrowserWindow.h"

#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "browser/core/BrowserWindowRules.h"
#include "browser/core/LinkPolicy.h"
#include "browser/core/ui/EventModifiers.h"
#include "browser/window/ui/BrowserWindowCommands.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "browser/window/ui/WindowScriptingService.h"
#include "toolkit/ui/ViewExtras.h"
#include "browser/window/WindowScripting.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "platform/RunLoop.h"
#include "platform/UndoManager.h"
#include "web/view/ui/QVBrowserView.h"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// Expects a white level from 0 to 1 and does not clamp it: 0.5 gives 127.5, rounded to
// rgb(128,128,128).
std::string cssGray(double white)
{
    int v = int(std::lround(white * 255));
    return "rgb(" + std::to_string(v) + "," + std::to_string(v) + "," + std::to_string(v) + ")";
}

} // namespace

BrowserWindow::BrowserWindow(BrowserWindowController* controller) : mController(controller)
{
    // Counts up for the whole process and never goes back, so the first window is 1 and a closed
    // window's number is not given out again.
    static std::uint64_t lastScriptingNumber = 0;
    mScriptingNumber = ++lastScriptingNumber;
    GApplication* app = g_application_get_default();
    // With a GTK application running the window belongs to it; otherwise a plain window is made.
    GtkWidget* w = app && GTK_IS_APPLICATION(app) ? gtk_application_window_new(GTK_APPLICATION(app)) : gtk_window_new();
    mWindow = GTK_WINDOW(w);
    gtk_widget_add_css_class(w, "browser-window");

    GtkEventController* keys = gtk_event_controller_key_new();
    // In the capture phase the window gets a key before the focused widget does. Answering true
    // ends the key's way there.
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                                                         gpointer self) -> gboolean {
        return static_cast<BrowserWindow*>(self)->performKeyEquivalent(keyval, state);
    }), this);
    gtk_widget_add_controller(w, keys);

    mConnections.emplace_back(w, g_signal_connect(w, "notify::focus-widget", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
        auto* bw = static_cast<BrowserWindow*>(self);
        GtkWidget* now = gtk_root_get_focus(GTK_ROOT(bw->mWindow));
        // mLastFocus is a weak pointer, set to null by GObject when its widget dies, so the old
        // focus is either alive or null. The registration is tied to the widget as well as to the
        // member's address: it must come off the old widget before the member changes, or that
        // widget's death would later clear the newer value.
        GtkWidget* old = bw->mLastFocus;
        if (bw->mLastFocus)
            g_object_remove_weak_pointer(G_OBJECT(bw->mLastFocus), reinterpret_cast<gpointer*>(&bw->mLastFocus));
        bw->mLastFocus = now;
        if (now)
            g_object_add_weak_pointer(G_OBJECT(now), reinterpret_cast<gpointer*>(&bw->mLastFocus));
        if (old != now && bw->mController)
            bw->mController->focusChangedFrom(old, now);
    }), this));
    mConnections.emplace_back(w, g_signal_connect(w, "notify::is-active", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
        auto* bw = static_cast<BrowserWindow*>(self);
        if (!bw->mController)
            return;
        if (gtk_window_is_active(bw->mWindow))
            bw->mController->windowDidBecomeKey();
        else
            bw->mController->windowDidResignKey();
    }), this));
    // The band follows every size change.
    for (const char* property : {"notify::default-width", "notify::default-height", "notify::maximized", "notify::fullscreened"})
        mConnections.emplace_back(w, g_signal_connect_swapped(w, property, G_CALLBACK(+[](BrowserWindow* bw) {
            // A delay of 0 moves the work out of the property notification to a later turn of the
            // run loop. The closure holds a bare pointer to the window, which is why the
            // destructor cancels what is still waiting.
            RunLoop::performAfterDelay(bw, 0, [bw] { bw->updateChromeBackground(); }, "chrome");
        }), this));
    mConnections.emplace_back(w, g_signal_connect(w, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer self) -> gboolean {
        auto* bw = static_cast<BrowserWindow*>(self);
        if (bw->mController)
            bw->mController->performClose();
        return TRUE; // the controller closes the window itself
    }), this));
    // Announced last, when the window and its handlers exist.
    WindowScriptingService::windowOpened(mScriptingNumber);
}

BrowserWindow::~BrowserWindow()
{
    // Scripts lose the window first, while it is still whole; the delayed calls and handlers
    // follow, as each of them points at this object.
    WindowScriptingService::windowClosed(mScriptingNumber);
    RunLoop::cancelPreviousPerformRequests(this);
    mConnections.clear();
    // The registration points into this object, and GObject would otherwise write to freed memory
    // when the focused widget dies later.
    if (mLastFocus)
        g_object_remove_weak_pointer(G_OBJECT(mLastFocus), reinterpret_cast<gpointer*>(&mLastFocus));
    if (mWindow) {
        g_signal_handlers_disconnect_by_data(mWindow, this);
        // Web views may keep the window's surface alive a little longer: take the
        // window's own handlers off it before the window goes.
        ViewExtras::forgetSurfaceOf(mWindow);
        gtk_widget_unrealize(GTK_WIDGET(mWindow));
        gtk_window_destroy(mWindow);
    }
}

void BrowserWindow::detachController() { mController = nullptr; }

// The namespace prefix reaches the free function; without it the method would call itself.
unsigned BrowserWindow::modifierFlagsFromGdk(GdkModifierType state) { return orvane::modifierFlagsFromGdk(state); }

unsigned BrowserWindow::currentModifierFlags() { return orvane::currentModifierFlags(); }

// True uses the key up, false lets it travel on to the focused widget. Undo and redo are settled
// first, and what is left goes to the routing rules.
bool BrowserWindow::performKeyEquivalent(guint keyval, GdkModifierType state)
{
    if (!mController)
        return false;
    unsigned flags = modifierFlagsFromGdk(state);
    EventModifierScope scope(flags);
    // The character ignoring modifiers is the key's lower-case, unshifted form.
    guint lowerKey = gdk_keyval_to_lower(keyval);
    // Lowering changes letters only: Shift+A gives 'A' as the key and 'a' as the plain form, while
    // an exclamation mark is the same in both.
    char32_t key = gdk_keyval_to_unicode(keyval);
    char32_t plain = gdk_keyval_to_unicode(lowerKey);
    // The Return and Enter keys all become a carriage return, so the routing rules see one
    // character for them.
    if (keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter || keyval == GDK_KEY_ISO_Enter)
        key = plain = U'\r';
    if (keyval == GDK_KEY_plus || keyval == GDK_KEY_KP_Add)
        plain = U'+';
    if (keyval == GDK_KEY_Escape && flags == 0) {
        // Escape in the page stops loading; in a field it stays the field's.
        if (mController->locationField() && gtk_root_get_focus(GTK_ROOT(mWindow)) &&
            !mController->browserWrapper())
            return false;
    }
    // Undo and redo: text fields and pages keep their own; elsewhere the window's
    // undo manager (the bookmarks') answers.
    if (lowerKey == GDK_KEY_z && (flags & kCommandKeyMask) && !(flags & (kAlternateKeyMask | kControlKeyMask))) {
        GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(mWindow));
        bool ownUndo = false;
        // The focus may sit deep inside a page or a compound field, so its ancestors are tested as
        // well. When one of them has its own undo, the key falls through to the routing below
        // instead of being taken here.
        for (GtkWidget* w = focus; w && !ownUndo; w = gtk_widget_get_parent(w))
            ownUndo = GTK_IS_EDITABLE(w) || GTK_IS_TEXT_VIEW(w) ||
                      (mController->activeBrowserView() && w == mController->activeBrowserView()->widget());
        if (!ownUndo)
            if (UndoManager* undo = mController->windowWillReturnUndoManager()) {
                bool redo = flags & kShiftKeyMask;
                // With nothing to undo or redo the bell sounds, and the key still counts as used.
                if (redo ? undo->canRedo() : undo->canUndo()) {
                    if (redo)
                        undo->redo();
                    else
                        undo->undo();
                } else {
                    gtk_widget_error_bell(GTK_WIDGET(mWindow));
                }
                return true;
            }
    }
    // Read at every key press, so a changed preference takes effect with the next one.
    bool fullZoom = PreferenceManager::sharedInstance().getBooleanPref(kParunPrefFullContentZoom);
    auto route = BrowserWindowRules::routeKeyEquivalent(plain, key, flags, fullZoom);
    switch (route.action) {
    case BrowserWindowRules::KeyEquivalent::Zoom: {
        QVBrowserView* view = mController->activeBrowserView();
        // Without a page the zoom key is used up silently; at the largest size it is used up with
        // a bell.
        if (!view)
            return true;
        if (route.zoomPage ? view->canMakePageBigger() : view->canMakeTextBigger()) {
            if (route.zoomPage)
                view->makePageBigger();
            else
                view->makeTextBigger();
        } else {
            gtk_widget_error_bell(GTK_WIDGET(mWindow));
        }
        return true;
    }
    case BrowserWindowRules::KeyEquivalent::CommandReturn:
        return mController->handleCommandReturn(route.shift);
    // The sign is tested first because a negative index would become a huge unsigned one.
    case BrowserWindowRules::KeyEquivalent::BookmarkBarIndex:
        // The index-th openable item of the bookmark bar; the key goes on when there is none.
        return route.bookmarkIndex >= 0 && mController->commands() &&
               mController->commands()->loadBookmarkBarIndex(unsigned(route.bookmarkIndex), 0);
    case BrowserWindowRules::KeyEquivalent::AddBookmark:
        // Add Bookmark is the Bookmarks menu's.
        return false;
    case BrowserWindowRules::KeyEquivalent::PassOn:
        break;
    }
    return false;
}

bool BrowserWindow::usesUnifiedChromeGradient() const { return PreferenceManager::sharedInstance().enhancedModeEnabled(); }

// A slice depends on where its widget lies in the window, so all the chrome widgets are done again
// together.
void BrowserWindow::updateChromeBackground()
{
    for (GtkWidget* w : mChromeWidgets)
        drawUnifiedChromeBackgroundInView(w);
}

bool BrowserWindow::chromeUsesDarkColors() { return isDarkAppearance(nullptr); }

// Judged from the text colour the theme gives the view, or the window when the view is null, so it
// follows a change of theme without a setting of its own.
bool BrowserWindow::isDarkAppearance(GtkWidget* view)
{
    GdkRGBA text{0, 0, 0, 1};
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_style_context_get_color(gtk_widget_get_style_context(view ? view : GTK_WIDGET(mWindow)), &text);
    G_GNUC_END_IGNORE_DEPRECATIONS
    return BrowserWindowRules::isDarkAppearance(text.red, text.green, text.blue);
}

// Paints nothing itself: it gives the view a style provider holding its slice, and answers whether
// the view now shows the band. Calling it again updates the same provider.
bool BrowserWindow::drawUnifiedChromeBackgroundInView(GtkWidget* view)
{
    if (!view)
        return false;
    // The provider and the last CSS text are kept as data on the widget and go away with it. On
    // the first call there is no provider yet.
    GtkCssProvider* provider = GTK_CSS_PROVIDER(g_object_get_data(G_OBJECT(view), "orvane-chrome-css"));
    if (!usesUnifiedChromeGradient()) {
        // The classic mode keeps no trace of the band.
        gtk_widget_remove_css_class(view, "unified-chrome");
        // The provider stays attached but empty. Forgetting the stored text matters: otherwise a
        // return to the gradient with equal CSS would look unchanged and not be loaded.
        if (provider) {
            gtk_css_provider_load_from_data(provider, "", 0);
            g_object_set_data(G_OBJECT(view), "orvane-chrome-css-text", nullptr);
        }
        return false;
    }
    // The band runs from the top of the tab view to the window's top; every view in
    // it shows its own slice of one gradient, placed by its position in the window.
    graphene_point_t zero{0, 0};
    graphene_point_t origin{0, 0};
    // The conversion fails when the two widgets share no ancestor; the view then counts as lying
    // at the window's origin.
    if (!gtk_widget_compute_point(view, GTK_WIDGET(mWindow), &zero, &origin))
        origin = zero;
    GtkWidget* tabs = mController ? mController->tabContentWidget() : nullptr;
    graphene_point_t tabsTop{0, 0};
    double bandBottom = 0;
    // With a toolbar at 0 to 40 and a bookmark bar at 40 to 68, the tabs start at 68, and both
    // bars take their slices from a band 68 high. While the tabs are not mapped, the view's own
    // bottom edge ends the band.
    if (tabs && gtk_widget_get_mapped(tabs) && gtk_widget_compute_point(tabs, GTK_WIDGET(mWindow), &zero, &tabsTop))
        bandBottom = tabsTop.y;
    else
        bandBottom = origin.y + gtk_widget_get_height(view);
    auto slice = BrowserWindowRules::chromeSlice(isDarkAppearance(view), bandBottom, origin.y, gtk_widget_get_height(view));
    // The selector matches everything, but a provider added to one widget's style context styles
    // that widget alone, not its children.
    std::string css = "* { background-color: " + cssGray(slice.bottomWhite) + "; background-image: linear-gradient(to bottom, " +
                      cssGray(slice.topWhite) + ", " + cssGray(slice.bottomWhite) + "); border-color: transparent; box-shadow: none; }";
    if (!provider) {
        provider = gtk_css_provider_new();
        gtk_style_context_add_provider(gtk_widget_get_style_context(view), GTK_STYLE_PROVIDER(provider),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        // Hands the reference from creation to the widget, which releases it when it is destroyed.
        g_object_set_data_full(G_OBJECT(view), "orvane-chrome-css", provider, g_object_unref);
    }
    const char* current = static_cast<const char*>(g_object_get_data(G_OBJECT(view), "orvane-chrome-css-text"));
    // Loading CSS makes GTK work the style out again, so it is done only when the text differs;
    // during a resize many calls end with the same slice.
    if (!current || css != current) {
        gtk_css_provider_load_from_data(provider, css.c_str(), gssize(css.size()));
        g_object_set_data_full(G_OBJECT(view), "orvane-chrome-css-text", g_strdup(css.c_str()), g_free);
    }
    gtk_widget_add_css_class(view, "unified-chrome");
    return true;
}

void BrowserWindow::resignKeyAndOrderBack()
{
    auto windows = BrowserWindowController::browserWindowControllers();
    // A lone window has none to hand the focus to and keeps its place.
    if (windows.size() < 2)
        return;
    if (gtk_window_is_active(mWindow) || windows.front() == mController) {
        // The first other controller in the list comes forward. This happens only when the present
        // window is active or heads the list; otherwise just the order changes.
        for (auto* c : windows)
            if (c != mController) {
                c->makeKeyAndOrderFront();
                break;
            }
    }
    // Windows cannot be restacked here beyond presenting another one; in the
    // window order this one goes behind every other.
    if (mController)
        mController->moveToBackOfWindowOrder();
}

void BrowserWindow::cancel()
{
    if (mController && mController->activeBrowserView())
        mController->activeBrowserView()->stop();
}

// Empty without a controller or a current tab.
std::string BrowserWindow::getURL() const
{
    return mController && mController->browserWrapper() ? mController->browserWrapper()->currentURI() : std::string();
}

// Controllers whose window is not loaded are left out. objectIndex() counts in this list, so its
// order is also the numbering of the windows.
std::vector<BrowserWindow*> BrowserWindow::allBrowserWindows()
{
    std::vector<BrowserWindow*> all;
    for (auto* c : BrowserWindowController::allControllers())
        if (c->isWindowLoaded())
            all.push_back(c->browserWindow());
    return all;
}

std::optional<std::size_t> BrowserWindow::objectIndex() const
{
    auto all = allBrowserWindows();
    auto it = std::find(all.begin(), all.end(), this);
    // A window that is not in the list, for example because its controller is gone from it, has no
    // index.
    if (it == all.end())
        return std::nullopt;
    return std::size_t(it - all.begin());
}

std::vector<BrowserWrapper*> BrowserWindow::tabs() const
{
    std::vector<BrowserWrapper*> r;
    if (!mController)
        return r;
    // Items without a wrapper are skipped, so a place in this list can differ from the place in
    // the tab view: with three items and no wrapper on the second, the third is at index 1.
    for (auto* item : mController->tabBrowser().tabViewItems())
        if (auto* w = BrowserWindowController::wrapperOf(item))
            r.push_back(w);
    return r;
}

BrowserWrapper* BrowserWindow::currentTab() const
{
    return mController ? BrowserWindowController::wrapperOf(mController->tabBrowser().selectedTabViewItem()) : nullptr;
}

std::optional<ScriptError> BrowserWindow::setCurrentTab(BrowserWrapper* tab)
{
    BrowserTabViewItem* item = tab ? tab->tab() : nullptr;
    // A missing controller or tab goes in as null and is refused there, so past this check the
    // item exists and belongs to this window.
    if (auto refusal = WindowScripting::currentTabRefusal(mController ? &mController->tabBrowser() : nullptr, item))
        return refusal;
    item->selectTab();
    return std::nullopt;
}

} // namespace orvane

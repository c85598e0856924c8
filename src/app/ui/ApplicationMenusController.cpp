/*
 * Connects the application's menus to its windows and commands. One shared controller owns the
 * menu model, gives each browser window a menu button, a MenuBridge and key controllers, and drops
 * them again when the window goes. Key presses pass through handleKeyPress once before the page
 * and again after it, and just one of these phases may act on a given key. Menu items end up in a
 * table from action names to closures, filled before the menus are built; most closures prefer the
 * MainController and some fall back to the main browser window when there is none. The menus'
 * questions about the current window go through mainWindow(), which answers null for a window that
 * is closing or has no commands.
 */
#include "app/ui/ApplicationMenusController.h"
#include "bookmarks/BookmarkMenu.h"
#include "browser/manager/ui/BookmarkViewController.h"
#include "app/ui/JQPreferencesController.h"

#include "bookmarks/ui/BookmarkImportDlgController.h"

#include "web/downloads/ProgressDlgController.h"

#include "app/AboutPanel.h"
#include "app/AppServices.h"
#include "app/CertificateManager.h"
#include "app/NetworkServices.h"
#include "profile/AppStrings.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "app/WindowRouter.h"
#include "app/ui/MainController.h"
#include "browser/core/BrowserTabView.h"
#include "browser/core/BrowserWindowRules.h"
#include "browser/toolbar/ui/BrowserToolbar.h"
#include "browser/window/ui/BrowserWindow.h"
#include "browser/window/ui/BrowserWindowCommands.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "location/HistoryDataSource.h"
#include "location/HistoryMenu.h"
#include "web/view/ui/QVBrowserView.h"
#include "platform/Localization.h"
#include "platform/UserDefaults.h"
#include "toolkit/ui/AlertController.h"

#include <algorithm>

namespace orvane {

namespace {
// Null until install() has returned from the constructor. The key and button callbacks capture
// nothing and find the controller through this pointer, so they check it first.
ApplicationMenusController* gShared = nullptr;

// A key's name as the menus compare it: its character (lower case), or its key
// name ("Left", "F5", "Page_Down") for keys without one.
std::string nameOfKeyval(guint keyval)
{
    // Keypad and Shift+Tab variants are folded into the plain key's name, so that a shortcut on
    // "Left" or "Page_Down" also matches the keypad.
    switch (keyval) {
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down:
        return "Page_Down";
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up:
        return "Page_Up";
    case GDK_KEY_ISO_Left_Tab:
    case GDK_KEY_KP_Tab:
        return "Tab";
    case GDK_KEY_KP_Left:
        return "Left";
    case GDK_KEY_KP_Right:
        return "Right";
    case GDK_KEY_KP_Home:
        return "Home";
    case GDK_KEY_KP_Add:
        return "+";
    default:
        break;
    }
    // Keys without a character give 0 here and fall through to their key name, and so does space,
    // since 0x20 is not above the limit. For example, GDK_KEY_A becomes "a", while F5 stays "F5".
    gunichar c = gdk_keyval_to_unicode(gdk_keyval_to_lower(keyval));
    if (c > 0x20 && c != 0x7f) {
        // g_unichar_to_utf8 writes at most six bytes and no terminator; the zeroed buffer supplies
        // it.
        char buf[8] = {};
        g_unichar_to_utf8(c, buf);
        return buf;
    }
    const char* name = gdk_keyval_name(keyval);
    // A key value without a name gives an empty string, which handleKeyPress treats as not a
    // shortcut.
    return name ? name : "";
}

// The key's unshifted name: the key value of its first level (Shift+[ is "[").
std::string keyNameForEvent(GtkEventControllerKey* controller, guint keyval, guint keycode)
{
    GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(controller));
    GdkDisplay* display = event ? gdk_event_get_display(event) : gdk_display_get_default();
    guint base = 0;
    // Translates the hardware key again with no modifiers but in the keyboard group now active, so
    // the user's layout still counts. If that fails or yields 0, the key value as pressed is used
    // instead.
    if (display && gdk_display_translate_key(display, keycode, GdkModifierType(0),
                                             int(gtk_event_controller_key_get_group(controller)), &base, nullptr,
                                             nullptr, nullptr) && base)
        return nameOfKeyval(base);
    return nameOfKeyval(keyval);
}
} // namespace

std::string ApplicationMenusController::keyName(unsigned keyval) { return nameOfKeyval(keyval); }

ApplicationMenusController& ApplicationMenusController::install(GtkApplication* application)
{
    // Only the first call creates the controller; the application passed to a later call is
    // ignored.
    if (!gShared)
        gShared = new ApplicationMenusController(application); // lives for the process
    return *gShared;
}

ApplicationMenusController* ApplicationMenusController::shared() { return gShared; }

ApplicationMenusController::ApplicationMenusController(GtkApplication* application) : m_application(application)
{
    // The command table is filled first, so it is complete by the time the menus, which are handed
    // this object, are constructed.
    registerCommands();
    m_menus = std::make_unique<ApplicationMenus>(*this);
    // Quit, Close Window, Close Tab, the tab switches, New Window, New Tab, Hide,
    // Minimize and Open Location (and the desktop keys standing for them) reach
    // the menus before the page.
    BrowserWindowCommands::setMenuShortcutTest([this](unsigned keyval, unsigned flags) {
        return m_menus->isNonOverridableKeyPress(keyName(keyval), flags);
    });
    if (m_application) {
        m_connections.emplace_back(m_application, g_signal_connect_swapped(m_application, "window-added",
            G_CALLBACK(+[](ApplicationMenusController* self, GtkWindow* w) { self->windowAdded(w); }), this));
        m_connections.emplace_back(m_application, g_signal_connect_swapped(m_application, "window-removed",
            G_CALLBACK(+[](ApplicationMenusController* self, GtkWindow* w) { self->windowGone(w); }), this));
        // "window-added" reports only windows added from now on, so those already open are walked
        // here. The list belongs to the application and must not be freed.
        GList* windows = gtk_application_get_windows(m_application);
        for (GList* l = windows; l; l = l->next)
            windowAdded(GTK_WINDOW(l->data));
    }
    // Every browser window gets its button and keys before it is first shown.
    m_observers.emplace_back(kBrowserWindowDidLoadNotification, nullptr, [this](const Notification& n) {
        // The notification carries the controller as an untyped const pointer, so its type rests
        // on the sender posting a BrowserWindowController.
        auto* c = static_cast<BrowserWindowController*>(const_cast<void*>(n.object));
        if (c && !c->isClosing())
            attachToWindow(*c);
    });
    // Tab counts decide the close keys.
    m_observers.emplace_back(kBrowserTabsChangedNotification, nullptr, [this](const Notification&) {
        m_menus->delayedFixCloseMenuItemKeyEquivalents();
    });
    // The History menu opens pages through the windows and lists closed tabs.
    HistorySubmenu::setHost(this);
    m_observers.emplace_back(kBrowserInstanceClosedNotification, nullptr, [this](const Notification& n) {
        const auto* wrapper = static_cast<const BrowserWrapper*>(n.object);
        if (wrapper)
            m_menus->historyMenu().browserClosed(wrapper->currentURI(), wrapper->pageTitle(), wrapper->siteIcon());
    });
    // A preference pane asks for the certificate manager.
    m_observers.emplace_back(CertificateManager::kShowCertificatesNotification, nullptr,
                             [](const Notification&) { showCertificateManager(); });
    observePreferences();
}

void ApplicationMenusController::observePreferences()
{
    // Runs again once start-up has made the preference store.
    if (m_observingPreferences)
        return;
    // Without a store the flag stays false and a later call tries again. Once it is set, the early
    // return above keeps the observers from being registered twice.
    if (auto* prefs = PreferenceManager::sharedInstanceDontCreate()) {
        m_observingPreferences = true;
        prefs->addObserver(this, kParunPrefFullContentZoom);
        prefs->addObserver(this, kOrvanePrefReadingListEnabled);
        m_observers.emplace_back(kPrefChangedNotification, this, [this](const Notification& n) {
            m_menus->preferenceChanged(n.userInfo.get(kPrefChangedPrefNameUserInfoKey).asString());
        });
    }
}

void ApplicationMenusController::windowAdded(GtkWindow* window)
{
    // A browser window joins the application before its toolbar is built:
    // attach on the next turn, while the window still lives.
    GWeakRef* ref = g_new0(GWeakRef, 1);
    // The weak reference lives on the heap because it must outlast this call; the idle callback
    // clears and frees it whether or not the window survived.
    g_weak_ref_init(ref, window);
    g_idle_add_once([](gpointer p) {
        auto* ref = static_cast<GWeakRef*>(p);
        // g_weak_ref_get returns a strong reference, or null if the window is gone. The reference
        // keeps the window alive during the attachment and is dropped below.
        if (auto* w = static_cast<GtkWindow*>(g_weak_ref_get(ref))) {
            BrowserWindowController* c = BrowserWindowController::controllerForWindow(w);
            // The constructor also calls windowAdded for existing windows, at a time when gShared
            // is still null. By the idle turn it is set.
            if (c && !c->isClosing() && gShared)
                gShared->attachToWindow(*c);
            g_object_unref(w);
        }
        g_weak_ref_clear(ref);
        g_free(ref);
    }, ref);
}

void ApplicationMenusController::windowGone(GtkWindow* window)
{
    // Erasing the entry releases the bridge and the signal connections held with it. This runs
    // both for "window-removed" and for "destroy"; the second call finds no entry, and erasing a
    // missing key does nothing.
    m_windows.erase(window);
    m_menus->delayedFixCloseMenuItemKeyEquivalents();
}

void ApplicationMenusController::attachToWindow(BrowserWindowController& controller)
{
    GtkWindow* window = controller.window();
    // Two routes lead here, the window-loaded notification and the idle turn of windowAdded. The
    // first that finds a toolbar does the work, and the map entry turns the other into a no-op, so
    // a window never gets two buttons or double key controllers.
    if (m_windows.count(window) || !controller.commands() || !controller.commands()->toolbar())
        return;
    Attached& a = m_windows[window];
    a.bridge = std::make_unique<MenuBridge>(m_menus->mainMenu());
    a.bridge->installAccelerators(GTK_WIDGET(window));
    // Keys the page may not keep go to the menus before it; every other menu
    // key (and the desktop's keys for the same commands) after it, when neither
    // the page nor a text field kept it. The window's own class bindings (focus
    // movement, GTK's inspector on Shift+Ctrl+I and Shift+Ctrl+D) run before any
    // controller added to the window, so the late pass also listens on the
    // window's content, where a key bubbles through before reaching them.
    struct Pass {
        GtkWidget* widget;
        GtkPropagationPhase phase;
        const char* name;
    };
    GtkWidget* content = gtk_window_get_child(window);
    // The first pass sees a key on its way down to the focused widget, the others on its way back
    // up. A window without content just goes without the third pass.
    std::vector<Pass> passes = {{GTK_WIDGET(window), GTK_PHASE_CAPTURE, "orvane-menu-keys-first"},
                                {GTK_WIDGET(window), GTK_PHASE_BUBBLE, "orvane-menu-keys"}};
    if (content)
        passes.push_back({content, GTK_PHASE_BUBBLE, "orvane-menu-keys-content"});
    // The same handler serves each pass and learns its phase from the user pointer. When the
    // content pass returns TRUE the key stops there; when it returns FALSE the window's own bubble
    // pass asks again.
    for (const Pass& pass : passes) {
        GtkEventController* keys = gtk_event_controller_key_new();
        gtk_event_controller_set_propagation_phase(keys, pass.phase);
        gtk_event_controller_set_name(keys, pass.name);
        g_signal_connect(keys, "key-pressed", G_CALLBACK(+[](GtkEventControllerKey* controller, guint keyval, guint keycode,
                                                             GdkModifierType state, gpointer phase) -> gboolean {
            // Looked up for each key instead of being captured, as a GTK callback must be a plain
            // function. Without a controller or a window root, FALSE lets the key travel on.
            auto* self = ApplicationMenusController::shared();
            GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
            GtkRoot* root = widget ? gtk_widget_get_root(widget) : nullptr;
            if (!self || !root || !GTK_IS_WINDOW(root))
                return FALSE;
            return self->handleKeyPress(GTK_WINDOW(root), keyNameForEvent(controller, keyval, keycode),
                                        BrowserWindow::modifierFlagsFromGdk(state),
                                        GPOINTER_TO_INT(phase) == GTK_PHASE_CAPTURE);
        }), GINT_TO_POINTER(pass.phase));
        gtk_widget_add_controller(pass.widget, keys);
    }
    a.button = gtk_button_new_from_icon_name("open-menu-symbolic");
    gtk_widget_add_css_class(a.button, "flat");
    gtk_widget_set_valign(a.button, GTK_ALIGN_CENTER);
    gtk_widget_set_tooltip_text(a.button, localizedString("Main menu").c_str());
    // The popup is found through the window the button sits in at the time of the click. A window
    // that is no longer attached has no bridge, and the click does nothing.
    g_signal_connect_swapped(a.button, "clicked", G_CALLBACK(+[](GtkWidget* button) {
        auto* self = ApplicationMenusController::shared();
        GtkWindow* w = GTK_WINDOW(gtk_widget_get_root(button));
        if (MenuBridge* bridge = self ? self->bridgeForWindow(w) : nullptr)
            bridge->popup(button);
    }), a.button);
    controller.commands()->toolbar()->setTrailingWidget(a.button);
    // The close keys depend on which window has the keyboard, so they are worked out again each
    // time this window gains or loses it.
    a.active = SignalConnection(window, g_signal_connect_swapped(window, "notify::is-active",
        G_CALLBACK(+[](ApplicationMenusController* self) { self->m_menus->delayedFixCloseMenuItemKeyEquivalents(); }), this));
    // The window's end is followed through "destroy" (with the application's
    // window list too, whichever comes first), while the window still lives:
    // what the attachment holds on it (its signal connections and their weak
    // pointers) is let go exactly once. A weak reference would be told too late,
    // while GLib already tears the window's weak pointers down.
    a.destroyed = SignalConnection(window, g_signal_connect_swapped(window, "destroy",
        G_CALLBACK(+[](ApplicationMenusController* self, GtkWidget* w) { self->windowGone(GTK_WINDOW(w)); }), this));
    m_menus->delayedFixCloseMenuItemKeyEquivalents();
}

// Returns true when the key is used up and must not travel further. It is called with beforePage
// true in the capture phase and false in the bubble phase; the same test runs in both and lets
// just one of them act.
bool ApplicationMenusController::handleKeyPress(GtkWindow* window, const std::string& key, unsigned flags, bool beforePage)
{
    // A single character without modifiers belongs to the page or text field. A longer name such
    // as "F5" goes on even with no modifiers, since it may be a menu key by itself.
    if (key.empty() || (!flags && key.size() == 1))
        return false; // typing
    bool first = m_menus->isNonOverridableKeyPress(key, flags);
    // Some menu keys would be swallowed by web content. They move ahead of the page only while the
    // focus is on the page view or inside it; with the focus elsewhere, such as in a text field,
    // they stay in the late pass so that the field gets them first.
    if (!first && ApplicationMenus::isKeyTakenByWebContent(key, flags)) {
        BrowserWindowController* c = BrowserWindowController::controllerForWindow(window);
        QVBrowserView* view = c && !c->isClosing() ? c->activeBrowserView() : nullptr;
        GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
        first = view && focus && (focus == view->widget() || gtk_widget_is_ancestor(focus, view->widget()));
    }
    // Close Tab's key, for instance, gives first = true: the capture pass handles it, and the
    // bubble passes, with beforePage false, return here. For an ordinary menu key it is the other
    // way round.
    if (first != beforePage)
        return false;
    Menu& menu = m_menus->mainMenu();
    // A desktop key is replaced by the menu's own key for the same command. The menu's answer is
    // final here, so the steps below don't run for it even when the answer is false.
    if (auto equivalent = ApplicationMenus::keyEquivalentForDesktopKey(key, flags))
        return menu.performKeyEquivalent(equivalent->first, equivalent->second);
    // Keys that pick a tab by position are tried in the late pass only, and not while the window
    // suppresses its actions. The tab count is passed in because the index depends on it.
    if (!beforePage) {
        BrowserWindowController* c = BrowserWindowController::controllerForWindow(window);
        if (c && !c->isClosing() && !c->commands()->shouldSuppressWindowActions()) {
            if (auto index = ApplicationMenus::tabIndexForDesktopKey(key, flags, c->tabBrowser().numberOfTabViewItems())) {
                c->tabBrowser().selectTabViewItemAtIndex(*index);
                return true;
            }
        }
    }
    // Menu keys the window's shortcuts did not take (GTK matches shifted
    // punctuation by its shifted key value, so "[" with Shift never reached them).
    std::string equivalent = key;
    // The menus write Shift plus a letter as the capital letter without the Shift flag, so "t"
    // with Command and Shift becomes "T" with Command. Other keys keep their Shift flag.
    if (flags & EventModifierFlags::Shift && key.size() == 1 && key[0] >= 'a' && key[0] <= 'z') {
        equivalent[0] = char(key[0] - 'a' + 'A');
        flags &= ~EventModifierFlags::Shift;
    }
    // Catches typing that the first check let through: Shift+a arrives with a flag set, has just
    // become "A" with none, and returns false here so that the letter is typed.
    if (!(flags & (EventModifierFlags::Command | EventModifierFlags::Option | EventModifierFlags::Control)) &&
        equivalent.size() == 1)
        return false;
    if (menu.performKeyEquivalent(equivalent, flags))
        return true;
    // A menu key whose item is disabled now ends here with the error bell, as
    // the menus show it: it never reaches the window's own bindings.
    if (!beforePage && menu.itemWithKeyEquivalent(equivalent, flags)) {
        gtk_widget_error_bell(GTK_WIDGET(window));
        return true;
    }
    return false;
}

// Null for a window that was not attached or has already been let go.
MenuBridge* ApplicationMenusController::bridgeForWindow(GtkWindow* window) const
{
    auto it = m_windows.find(window);
    return it == m_windows.end() ? nullptr : it->second.bridge.get();
}

GtkWidget* ApplicationMenusController::menuButtonForWindow(GtkWindow* window) const
{
    auto it = m_windows.find(window);
    return it == m_windows.end() ? nullptr : it->second.button;
}

// The window that menu commands act on, or null. A closing window is filtered out as well, so
// callers can use commands() on the result without testing it again.
BrowserWindowController* ApplicationMenusController::mainWindow()
{
    BrowserWindowController* c = BrowserWindowController::mainWindowBrowserController();
    return c && c->commands() && !c->isClosing() ? c : nullptr;
}

// Before the main controller exists the answer is false.
bool ApplicationMenusController::isRemovingWebsiteData()
{
    MainController* app = MainController::sharedInstanceDontCreate();
    return app && app->isRemovingWebsiteData();
}

bool ApplicationMenusController::mainWindowSuppressesActions()
{
    auto* c = mainWindow();
    return c && c->commands()->shouldSuppressWindowActions();
}

bool ApplicationMenusController::mainWindowValidatesAction(const std::string& action)
{
    auto* c = mainWindow();
    return c && c->commands()->validateActionBySelector(action);
}

bool ApplicationMenusController::mainWindowValidatesMenuItem(MenuItem& item)
{
    auto* c = mainWindow();
    return c && c->commands()->validateMenuItem(item);
}

bool ApplicationMenusController::mainWindowBookmarkBarVisible()
{
    auto* c = mainWindow();
    return c && c->bookmarkBarIsVisible();
}

bool ApplicationMenusController::mainWindowStatusBarVisible()
{
    auto* c = mainWindow();
    return c && c->statusBarIsVisible();
}

bool ApplicationMenusController::mainWindowBookmarkManagerVisible()
{
    auto* c = mainWindow();
    return c && c->commands()->bookmarkManagerIsVisible();
}

bool ApplicationMenusController::mainWindowTextBasedPage()
{
    auto* c = mainWindow();
    return c && c->commands()->commandState().textBased;
}

std::string ApplicationMenusController::mainWindowCurrentCharset()
{
    auto* c = mainWindow();
    return c && c->browserWrapper() ? c->browserWrapper()->currentCharset() : std::string();
}

// The null check on the list is not enough by itself: without a usable main window the comparison
// is against null and fails too.
bool ApplicationMenusController::mainWindowIsFrontBrowserWindow()
{
    auto windows = BrowserWindowController::browserWindowControllers();
    return !windows.empty() && windows.front() == mainWindow();
}

bool ApplicationMenusController::historyHasItems()
{
    // Asked when a menu opens or its key is used: the list is read (or a load under
    // way waited for) so the answer never depends on the completion's start.
    HistoryDataSource& list = HistoryDataSource::sharedHistoryDataSource();
    if (!list.isLoaded())
        list.loadSynchronously();
    return !list.historyItems().empty();
}

void ApplicationMenusController::openBrowserWindowWithURL(const std::string& url)
{
    // The main controller opens the window when it exists. Otherwise one is made directly and
    // shown before the address is loaded into it.
    if (MainController* app = MainController::sharedInstanceDontCreate())
        app->openBrowserWindowWithURL(url, std::nullopt, nullptr, false);
    else if (auto* c = BrowserWindowController::create()) {
        c->showWindow();
        c->loadURL(url);
    }
}

void ApplicationMenusController::loadURLInMainWindow(const std::string& url)
{
    if (auto* c = mainWindow())
        c->loadURL(url);
}

void ApplicationMenusController::openURLFromMainWindow(const std::string& url, int destination, const MenuItem& sender)
{
    auto* c = mainWindow();
    if (!c)
        return;
    // Whether to load in the background depends on the destination and on the menu item that was
    // chosen, so it is settled once here for both branches.
    const bool background = BrowserWindowController::shouldLoadInBackgroundForDestination(destination, &sender);
    // Destination 1 means a new tab in the main window; any other value opens a new window.
    if (destination == 1)
        c->openNewTabWithURL(url, std::nullopt, background, false, false);
    else
        c->openNewWindowWithURL(url, std::nullopt, background, false);
}

// Has three answers: nothing when a window of another kind has the keyboard, true for a browser
// window with at least two tabs, and false for a single tab, a closing window or no browser
// window. Callers must keep "nothing" apart from false.
std::optional<bool> ApplicationMenusController::keyOrMainBrowserWindowHasSeveralTabs()
{
    GListModel* toplevels = gtk_window_get_toplevels();
    GtkWindow* key = nullptr;
    for (guint i = 0; i < g_list_model_get_n_items(toplevels) && !key; ++i) {
        // The list hands out a new reference for each item, which is dropped at the end of the
        // turn. The key window is then used as a borrowed pointer, within this function only.
        auto* w = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
        if (gtk_window_is_active(w))
            key = w;
        g_object_unref(w);
    }
    BrowserWindowController* c = nullptr;
    if (key) {
        c = BrowserWindowController::controllerForWindow(key);
        if (!c)
            return std::nullopt; // another kind of window has the keys
    } else {
        c = mainWindow();
    }
    if (!c || c->isClosing())
        return false;
    return c->tabBrowser().numberOfTabViewItems() > 1;
}

// Can still return null after asking for a window, because the request may not have produced a
// usable main window by then. Callers therefore test the result.
BrowserWindowController* ApplicationMenusController::frontWindowOrNew()
{
    if (auto* c = mainWindow())
        return c;
    if (MainController* app = MainController::sharedInstanceDontCreate())
        app->newWindow();
    else
        BrowserWindowController::create()->showWindow();
    return mainWindow();
}

void ApplicationMenusController::forwardToMainWindow(const std::string& action, MenuItem* sender)
{
    // The mail program is looked up only when there is a window to take the link from. Without a
    // window, the action falls through to the end and does nothing.
    if (action == "sendURL:" && mainWindow()) {
        // The link goes to the desktop's mail program; without one, say so.
        GAppInfo* mail = g_app_info_get_default_for_uri_scheme("mailto");
        if (!mail) {
            AlertController::Identifier question("NoMailProgramTitle");
            AlertController::sharedController().alert(mainWindow() ? mainWindow()->window() : nullptr,
                                                      AppStrings::text("NoMailProgramTitle"),
                                                      AppStrings::text("NoMailProgramMessage"));
            return;
        }
        // Only the existence of a mail program matters here, so the reference received is released
        // at once and the action goes on to the window.
        g_object_unref(mail);
    }
    if (auto* c = mainWindow())
        c->commands()->performCommand(action, sender);
}

void ApplicationMenusController::reloadMainWindowWithCharset(const std::string& charset)
{
    auto* c = mainWindow();
    if (c && c->browserWrapper())
        c->browserWrapper()->reloadWithNewCharset(charset);
}

void ApplicationMenusController::closeAllWindows()
{
    MainController* app = MainController::sharedInstanceDontCreate();
    if (!app)
        return;
    // The host supplies the confirmation, the download check and the closing itself as callbacks;
    // the free function closeAllWindows, called at the end, uses them together with the router.
    CloseAllWindowsHost host;
    host.confirm = [](const std::string& title, const std::string& text, bool* dontShowAgain) {
        AlertController::Identifier question("CloseMultipleWindowsMsg");
        *dontShowAgain = false;
        const int answer = AlertController::sharedController().confirmCheckEx(
            nullptr, title, text, AppStrings::text("CloseWindowsButtonText"), AppStrings::text("DontCloseButtonText"),
            std::nullopt, AppStrings::text("DontShowWarningAgainCheckboxLabel"), dontShowAgain);
        // Reduces the dialog's answer to yes or no: just 1, the first button, counts as consent,
        // and every other value becomes 0.
        return answer == 1 ? 1 : 0;
    };
    host.downloadsAllowClose = [] {
        DownloadService& downloads = AppServices::downloads();
        // If no download service has been made there is nothing to interrupt, so closing is
        // allowed without asking it.
        return downloads.exists() ? downloads.allowTerminate() : 1;
    };
    host.closeEveryWindow = [] {
        // Every window of the application, after the checks above.
        for (auto* c : BrowserWindowController::allControllers()) {
            // The quiet flag has to be set before close(), so that the window doesn't ask again
            // about something already confirmed for all of them.
            c->setWindowClosesQuietly(true);
            c->close();
        }
        GListModel* toplevels = gtk_window_get_toplevels();
        // The remaining windows are gathered first and closed afterwards, because closing changes
        // the list of toplevels while it is being walked by index. Hidden windows and browser
        // windows are left out.
        std::vector<GtkWindow*> others;
        for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
            auto* w = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
            if (gtk_widget_get_visible(GTK_WIDGET(w)) && !BrowserWindowController::controllerForWindow(w))
                others.push_back(w);
            g_object_unref(w);
        }
        for (GtkWindow* w : others)
            gtk_window_close(w);
    };
    // Needs the namespace, since inside this class the bare name finds the member function
    // instead.
    orvane::closeAllWindows(app->router(), host);
}

GtkWindow* ApplicationMenusController::showAboutWindow(GtkWindow* parent)
{
    // One about window; choosing the item again brings it forward.
    if (!m_aboutWindow) {
        AboutPanelContent content = AboutPanelContent::load();
        GtkWidget* dialog = gtk_about_dialog_new();
        GtkAboutDialog* about = GTK_ABOUT_DIALOG(dialog);
        gtk_about_dialog_set_program_name(about, content.name.c_str());
        gtk_about_dialog_set_version(about, content.version.c_str());
        if (!content.comments.empty())
            gtk_about_dialog_set_comments(about, content.comments.c_str());
        if (!content.credits.empty()) {
            // GTK wants a null-terminated array of C strings. The pointers borrow from
            // content.credits, which lives until the end of the block, past the call that reads
            // them.
            std::vector<const char*> people;
            for (const auto& credit : content.credits)
                people.push_back(credit.c_str());
            people.push_back(nullptr);
            gtk_about_dialog_add_credit_section(about, content.creditsSectionTitle.empty() ? localizedString("Credits").c_str()
                                                                                           : content.creditsSectionTitle.c_str(),
                                                people.data());
        }
        gtk_about_dialog_set_license_type(about, GTK_LICENSE_CUSTOM);
        gtk_about_dialog_set_license(about, content.licenseText.c_str());
        gtk_about_dialog_set_wrap_license(about, TRUE);
        gtk_about_dialog_set_logo_icon_name(about, "web-browser");
        // Closing must destroy the dialog and not merely hide it, because the weak pointer below
        // then resets m_aboutWindow to null and the next call builds a fresh window.
        gtk_window_set_hide_on_close(GTK_WINDOW(dialog), FALSE);
        m_aboutWindow = GTK_WINDOW(dialog);
        g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&m_aboutWindow));
    }
    // When the about window is itself the active one it arrives here as its own parent, and a
    // window can't be transient for itself.
    if (parent && parent != m_aboutWindow)
        gtk_window_set_transient_for(m_aboutWindow, parent);
    gtk_window_present(m_aboutWindow);
    return m_aboutWindow;
}

namespace {
// The window that has the keys, if any.
GtkWindow* activeWindow()
{
    // The result is a borrowed pointer, as each item's reference is dropped inside the loop.
    // Callers use it at once and don't keep it.
    GtkWindow* active = nullptr;
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels) && !active; ++i) {
        auto* w = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
        if (gtk_window_is_active(w))
            active = w;
        g_object_unref(w);
    }
    return active;
}
} // namespace

void ApplicationMenusController::registerCommands()
{
    auto& c = m_commands;
    // Asked again each time a command runs, not once at registration, because the main controller
    // may be created after this table is filled.
    auto app = [] { return MainController::sharedInstanceDontCreate(); };
    c["newWindow:"] = [app](MenuItem*) {
        if (app())
            app()->newWindow();
        else
            BrowserWindowController::create()->showWindow();
    };
    // Without a main controller this adds a tab to the main window, and does nothing if there
    // isn't one either.
    c["newTab:"] = [this, app](MenuItem*) {
        if (app())
            app()->newTab();
        else if (auto* w = mainWindow())
            w->newTab();
    };
    c["openFile:"] = [app](MenuItem*) {
        if (app())
            app()->openFile();
    };
    c["importBookmarks:"] = [](MenuItem*) { BookmarkImportDlgController::startImportBookmarks(); };
    c["exportBookmarks:"] = [](MenuItem*) { exportBookmarks(activeWindow()); };
    c["openLocation:"] = [this, app](MenuItem*) {
        if (app())
            app()->openLocation();
        else if (auto* w = mainWindow())
            w->focusURLBar();
    };
    c["doSearch:"] = [app](MenuItem*) {
        if (app())
            app()->doSearch();
    };
    c["goHome:"] = [this, app](MenuItem* sender) {
        if (app())
            app()->goHome();
        else if (auto* w = mainWindow())
            w->commands()->performCommand("home:", sender);
    };
    // The item's tag says which service to resolve, so a call without a sender is ignored. The
    // second argument is passed as a bare pointer: the main controller when it exists, else this
    // object.
    c["connectToServer:"] = [this, app](MenuItem* sender) {
        if (sender)
            NetworkServices::sharedNetworkServices().attemptResolveService(
                sender->tag(), app() ? static_cast<const void*>(app()) : static_cast<const void*>(this));
    };
    c["displayPreferencesWindow:"] = [](MenuItem*) { JQPreferencesController::sharedInstance().showPreferences(); };
    c["terminate:"] = [app](MenuItem*) {
        if (app())
            app()->terminate();
    };
    c["closeAllWindows:"] = [this](MenuItem*) { closeAllWindows(); };
    // Acts on the window that has the keyboard, whatever its kind. Browser windows close through
    // their controller, others through GTK directly.
    c["performClose:"] = [](MenuItem*) {
        if (GtkWindow* active = activeWindow()) {
            if (auto* w = BrowserWindowController::controllerForWindow(active))
                w->performClose();
            else
                gtk_window_close(active);
        }
    };
    c["performMiniaturize:"] = [](MenuItem*) {
        if (GtkWindow* active = activeWindow())
            gtk_window_minimize(active);
    };
    // Zooming sizes a window to fit its page (Shift: to the screen), or gives
    // a zoomed window back the size its user gave it.
    c["performZoom:"] = [this](MenuItem*) {
        if (BrowserWindowController* w = mainWindow())
            w->zoom(BrowserWindow::currentModifierFlags() & EventModifierFlags::Shift);
    };
    // Skips windows that are not loaded, closing or not visible, and passes false throughout, so
    // Shift has no effect here, unlike in the single-window command.
    c["zoomAll:"] = [](MenuItem*) {
        for (auto* w : BrowserWindowController::allControllers())
            if (w->isWindowLoaded() && !w->isClosing() && gtk_widget_get_visible(GTK_WIDGET(w->window())))
                w->zoom(false);
    };
    c["savePage:"] = [this](MenuItem* sender) { forwardToMainWindow("savePage:", sender); };
    c["openMenuBookmark:"] = [this](MenuItem* sender) {
        // A bookmark of the Bookmarks menu: an alternate item's own modifiers, else the event's.
        if (!sender)
            return;
        BookmarkItemPtr item = BookmarkMenu::itemForMenuItem(*sender);
        unsigned mask = sender->isAlternate() ? sender->keyEquivalentModifierMask() : BrowserWindow::currentModifierFlags();
        // Shift reverses the background choice only on an alternate item. An alternate with
        // Command and Shift opens with behaviour 1 and reverse true; an ordinary item chosen with
        // just Shift held gives behaviour 0 and reverse false.
        bool reverse = sender->isAlternate() && (mask & EventModifierFlags::Shift);
        if (item)
            BookmarkOpening::loadBookmark(item.get(), mainWindow(), (mask & EventModifierFlags::Command) ? 1 : 0, reverse);
    };
    // The setting records hiding, not showing, so the old visibility is the new value: a visible
    // bar is hidden and 1 is stored, a hidden one is shown and 0 is stored.
    c["toggleBookmarksToolbar:"] = [this](MenuItem*) {
        if (auto* w = mainWindow()) {
            bool visible = w->bookmarkBarIsVisible();
            w->setBookmarkBarIsVisible(!visible);
            UserDefaults::standard().setInteger(BrowserWindowRules::kHidePersonalToolbarKey, visible ? 1 : 0);
        }
    };
    // As with the bookmarks bar, the stored key means "hidden", so it takes the state from before
    // the switch, here as a boolean.
    c["toggleStatusBar:"] = [this](MenuItem*) {
        if (auto* w = mainWindow()) {
            bool visible = w->statusBarIsVisible();
            w->setStatusBarIsVisible(!visible);
            UserDefaults::standard().setBool(BrowserWindowRules::kHideStatusBarKey, visible);
        }
    };
    // The window knows this command by another name, so it is passed on as "manageHistory:". A
    // window is opened first if there is none.
    c["showHistory:"] = [this](MenuItem* sender) {
        if (auto* w = frontWindowOrNew())
            w->commands()->performCommand("manageHistory:", sender);
    };
    c["manageBookmarks:"] = [this](MenuItem* sender) {
        if (auto* w = frontWindowOrNew())
            w->commands()->performCommand("manageBookmarks:", sender);
    };
    // Only the answer 1, the clear button, removes the history; any other answer leaves it as it
    // is.
    c["clearHistory:"] = [](MenuItem*) {
        AlertController::Identifier question("ClearHistoryTitle");
        if (AlertController::sharedController().confirmEx(nullptr, AppStrings::text("ClearHistoryTitle"),
                                                          AppStrings::text("ClearHistoryMessage"),
                                                          AppStrings::text("ClearHistoryButtonText"),
                                                          AppStrings::text("DontClearButtonText"), std::nullopt) == 1)
            HistoryDataSource::sharedHistoryDataSource().removeAllItems();
    };
    c["resetBrowser:"] = [app](MenuItem*) {
        if (app())
            app()->resetBrowser();
    };
    c["emptyCache:"] = [app](MenuItem*) {
        if (app())
            app()->emptyCache();
    };
    // Orvane's own pages: the Help menu's and the servers submenu's.
    for (const std::string& action : ApplicationMenus::helpPageActions())
        c[action] = [this, app, action](MenuItem*) {
            // The closure holds its own copy of the action name and looks the page up when it
            // runs. An action without a page does nothing.
            if (auto page = ApplicationMenus::helpPageForAction(action)) {
                if (app())
                    app()->loadApplicationPage(*page);
                else if (auto* w = frontWindowOrNew())
                    w->loadURL(*page);
            }
        };
    c["showCertificates:"] = [](MenuItem*) { showCertificateManager(); };
    c["hide:"] = [](MenuItem*) {
        // The desktop has no hidden applications: every window goes to the
        // desktop's window list, as minimised windows do.
        GListModel* all = gtk_window_get_toplevels();
        // The visible windows are collected before the first one is minimised, so the walk over
        // the toplevel list is finished by the time their state changes.
        std::vector<GtkWindow*> shown;
        for (guint i = 0; i < g_list_model_get_n_items(all); ++i) {
            auto* w = static_cast<GtkWindow*>(g_list_model_get_item(all, i));
            if (gtk_widget_get_visible(GTK_WIDGET(w)) && !GTK_IS_POPOVER(w))
                shown.push_back(w);
            g_object_unref(w);
        }
        for (GtkWindow* w : shown)
            gtk_window_minimize(w);
    };
    c["downloadsWindow:"] = [](MenuItem*) { ProgressDlgController::sharedDownloadController().toggleWindow(); };
    c["aboutWindow:"] = [this](MenuItem*) { showAboutWindow(activeWindow()); };
}

void ApplicationMenusController::showCertificateManager()
{
    // Without a display there is no launch context, and the certificate manager is opened with
    // null. A context received here is our own reference and is released after the call.
    GdkDisplay* display = gdk_display_get_default();
    GdkAppLaunchContext* context = display ? gdk_display_get_app_launch_context(display) : nullptr;
    CertificateManager::open(context ? G_APP_LAUNCH_CONTEXT(context) : nullptr);
    if (context)
        g_object_unref(context);
}

// Tells whether the command table handles an action, without running it.
bool ApplicationMenusController::hasApplicationCommand(const std::string& action)
{
    return m_commands.count(action) != 0;
}

// An action that is not in the table is silently ignored. The sender may be null: closures that
// read the item's tag or modifiers test it first, and the others that take it just pass it on.
void ApplicationMenusController::performApplicationCommand(const std::string& action, MenuItem* sender)
{
    auto it = m_commands.find(action);
    if (it != m_commands.end())
        it->second(sender);
}

} // namespace orvane

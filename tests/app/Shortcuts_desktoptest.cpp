// Every key equivalent the menus show, and the desktop's standard keys for the
// same commands, pressed as real keys in a real browser window with the focus
// in the page and in the address field: each runs its menu command (or, for an
// item whose part of the program is not built yet, validates disabled and does
// nothing), and the page never keeps a key the menus must have.
#include "bookmarks/ui/AddBookmarkDialogController.h"
#include "app/ApplicationMenus.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "app/ui/ApplicationMenusController.h"
#include "app/ui/JQPreferencesController.h"
#include "app/ui/TestHooks.h"
#include "browser/core/BrowserTabView.h"
#include "browser/toolbar/ui/BrowserToolbar.h"
#include "browser/window/ui/BrowserWindowCommands.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "browser/addressfield/ui/AutoCompleteTextField.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "support/LoopbackServer.h"
#include "support/RealInput.h"
#include "support/WebTestUtil.h"
#include "web/view/ui/QVBrowserView.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

using namespace orvane;
using namespace orvane::test;

namespace {

enum class Focus { Page, Field };

const char* focusName(Focus f) { return f == Focus::Page ? "page" : "address field"; }

// Holds one standard window with two tabs and records the actions the menus send, so that tests
// can press a key and compare `sent` with what it should do. The helpers' ASSERT and FAIL end only
// the helper, so a test has to ask HasFatalFailure() before it relies on what a helper was to set
// up.
struct ShortcutWindow : ::testing::Test {
    LoopbackServer server;
    // Not owned: a key may close this window, so restore() looks the pointer up among the live
    // controllers before using it.
    BrowserWindowController* c = nullptr;
    // The two original tabs are kept by address, so that restore() can tell them from tabs a key
    // has opened.
    BrowserTabViewItem* firstTab = nullptr;
    BrowserTabViewItem* secondTab = nullptr;
    std::vector<std::string> sent; // actions the menus sent, in order
    NotificationObserver observer;

    void SetUp() override
    {
        ensureGtk();
        ASSERT_TRUE(desktopAvailable()) << "run under tests/support/with-desktop";
        std::string base = std::string(g_get_home_dir()) + "/web-session";
        QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
        for (const char* page : {"one", "two", "three"})
            server.handle(std::string("/") + page, HttpResponse{200, {{"Content-Type", "text/html; charset=utf-8"}},
                std::string("<title>") + page + "</title><body style='height:2000px'>" + page + "</body>"});
        server.handle("/favicon.ico", HttpResponse{404, {}, ""});
        PreferenceManager::sharedInstance().setPref(kOrvanePrefEnhancedMode, false);
        // Closing a window of several tabs asks first; these tests close without asking.
        PreferenceManager::sharedInstance().setPref(kParunPrefWarnWhenClosingWindows, false);
        // Without a mail program, Mail Link says so in an alert: answered at once here.
        setenv("ORVANE_TEST_HOOKS", "1", 1);
        setenv("ORVANE_TEST_ALERT_ANSWERS", "NoMailProgramTitle=1000", 1);
        TestHooks::installAlertAnswers();
        ApplicationMenusController::install(nullptr);
        observer = NotificationObserver(NSMenuWillSendActionNotification, nullptr, [this](const Notification& n) {
            sent.push_back(n.userInfo.get("action").asString());
        });
    }

    void TearDown() override
    {
        // Dropped first: its callback writes to this fixture, and nothing sent while the windows
        // close belongs to the test.
        observer = NotificationObserver();
        closeEverything();
    }

    // Closing takes turns of the run loop, so the controllers are asked to close and then waited
    // for. Running out of the 5 seconds fails nothing here.
    static void closeEverything()
    {
        for (auto* w : BrowserWindowController::allControllers())
            w->close();
        RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
        closeOtherToplevels(nullptr);
    }

    // Clears away toplevels other than `keep` and the browser windows, which are left to their
    // controllers. A null `keep` spares no further window.
    static void closeOtherToplevels(GtkWindow* keep)
    {
        // The preferences window goes through its controller first, so that the loop below does
        // not destroy it behind the controller's back.
        JQPreferencesController::clearSharedInstance();
        GListModel* toplevels = gtk_window_get_toplevels();
        // Tells by address alone whether a window is still listed. The list hands out a reference
        // with each item, which can be dropped at once because the pointer is only compared.
        auto isToplevel = [toplevels](GtkWindow* w) {
            for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
                auto* t = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
                g_object_unref(t);
                if (t == w)
                    return true;
            }
            return false;
        };
        // Collected before anything is closed, because closing shortens the list and an index loop
        // over it would skip entries.
        std::vector<GtkWindow*> others; // each held until it is dealt with
        for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
            auto* w = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
            if (w != keep && !gtk_widget_has_css_class(GTK_WIDGET(w), "browser-window"))
                others.push_back(w);
            else
                g_object_unref(w);
        }
        // A dialog (a file or page-setup panel) is cancelled as the user would, so
        // that whoever waits for its answer hears it; what is left is destroyed.
        for (GtkWindow* w : others) {
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            if (GTK_IS_DIALOG(w) && isToplevel(w)) {
                gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
                // Lets the response reach its handlers. They may destroy the dialog themselves,
                // which is why the list is asked again before gtk_window_destroy().
                RunLoop::runFor(0.05);
            }
            G_GNUC_END_IGNORE_DEPRECATIONS
            if (isToplevel(w))
                gtk_window_destroy(w);
            // Holding the reference until here also keeps the address from being given to a new
            // window, which isToplevel() could not tell apart.
            g_object_unref(w);
        }
        RunLoop::runFor(0.05);
    }

    // A null wrapper counts as not settled, so callers can poll without testing for a current tab
    // first.
    static bool settled(BrowserWrapper* tab)
    {
        return tab && !tab->pendingURI() && !tab->isBusy();
    }

    // A window with two tabs; the front one shows /two with /one behind it and
    // /three ahead of it, so that both Back and Forward validate.
    void makeWindow()
    {
        c = BrowserWindowController::create();
        c->showWindow();
        ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(c->window())); }, 5));
        ApplicationMenusController::shared()->attachToWindow(*c);
        // The first tab gets /one and is then left alone; the loads after newTab() happen in the
        // second.
        c->loadURL(server.url("/one"));
        ASSERT_TRUE(RunLoop::runUntil([&] { return settled(c->browserWrapper()) && c->browserWrapper()->currentURI() == server.url("/one"); }, 15));
        c->newTab();
        ASSERT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().numberOfTabViewItems() == 2 && settled(c->browserWrapper()); }, 15));
        // Each load must finish before the next begins, since one cut short might leave no history
        // entry. The history grows by /one, /two, /three, and one step back stands on /two with an
        // entry on either side.
        for (const char* page : {"/one", "/two", "/three"}) {
            c->loadURL(server.url(page));
            ASSERT_TRUE(RunLoop::runUntil([&] { return settled(c->browserWrapper()) && c->browserWrapper()->currentURI() == server.url(page); }, 15));
        }
        ASSERT_TRUE(RunLoop::runUntil([&] { return c->activeBrowserView()->canGoBack(); }, 5));
        c->activeBrowserView()->goBack();
        // Back and Forward are awaited along with the address, because a key pressed before they
        // validate would send nothing and look like a broken shortcut.
        ASSERT_TRUE(RunLoop::runUntil([&] {
            return settled(c->browserWrapper()) && c->browserWrapper()->currentURI() == server.url("/two") &&
                   c->activeBrowserView()->canGoBack() && c->activeBrowserView()->canGoForward();
        }, 15));
        ASSERT_EQ(c->tabBrowser().numberOfTabViewItems(), 2u);
        firstTab = c->tabBrowser().tabViewItemAtIndex(0);
        secondTab = c->tabBrowser().tabViewItemAtIndex(1);
    }

    // Brings the standard window back after a key changed it: other windows and
    // dialogs closed, extra tabs closed, the second tab in front at /two.
    void restore()
    {
        // The last key may have closed `c`, so it is looked up before use. If a key opened a
        // second window, the list holds two and the wait is for one; if it closed the only one,
        // the wait is for zero.
        auto all = BrowserWindowController::allControllers();
        bool ours = std::find(all.begin(), all.end(), c) != all.end();
        for (auto* w : all)
            if (w != c || !ours)
                w->close();
        RunLoop::runUntil([&] { return BrowserWindowController::allControllers().size() == (ours ? 1u : 0u); }, 5);
        closeOtherToplevels(nullptr);
        if (ours && c->tabThumbnailViewIsVisible())
            c->toggleTabThumbnailView();
        if (ours) {
            auto& tabs = c->tabBrowser();
            // Runs from the last index down, so closing a tab does not shift those still to be
            // visited. With three tabs the body sees 2, 1 and 0, and the unsigned index never
            // wraps inside it.
            for (std::size_t i = tabs.numberOfTabViewItems(); i-- > 0;) {
                BrowserTabViewItem* item = tabs.tabViewItemAtIndex(i);
                if (item != firstTab && item != secondTab)
                    c->closeTab(item);
            }
            // At most two, not exactly two: a key may have closed an original tab, and waiting for
            // two would then only use up the time.
            RunLoop::runUntil([&] { return tabs.numberOfTabViewItems() <= 2; }, 5);
            if (tabs.numberOfTabViewItems() == 2 && tabs.tabViewItemAtIndex(1) == secondTab) {
                tabs.selectTabViewItemAtIndex(1);
                QVBrowserView* view = c->activeBrowserView();
                if (view && view->pageZoom() != 1.0)
                    view->makePageDefaultSize();
                // Going through the session history keeps the entries around /two; loading the
                // address afresh would drop /three and with it Forward. After a Back from /two,
                // for example, the page stands on /one and is moved one entry on.
                if (view && c->browserWrapper() && c->browserWrapper()->currentURI() != server.url("/two"))
                    for (int i = 0; i < view->sessionHistoryCount(); ++i)
                        if (view->sessionHistoryURLAtIndex(i) == server.url("/two"))
                            view->goToSessionHistoryIndex(i);
            }
        }
        // A window that lost its second tab (Control-W) is made anew at once.
        bool usable = ours && c->tabBrowser().numberOfTabViewItems() == 2 &&
                      c->tabBrowser().tabViewItemAtIndex(1) == secondTab && RunLoop::runUntil([&] {
            // Reached only if both original tabs are in place. The conditions are awaited together
            // because moving through history, showing the page and zooming may each finish at a
            // different moment.
            return c->tabBrowser().numberOfTabViewItems() == 2 && c->tabBrowser().selectedTabViewItem() == secondTab &&
                   settled(c->browserWrapper()) && c->browserWrapper()->currentURI() == server.url("/two") &&
                   // the page itself in front, not the manager a key put in its place
                   gtk_widget_get_mapped(c->activeBrowserView()->widget()) &&
                   c->activeBrowserView()->canGoBack() && c->activeBrowserView()->canGoForward() &&
                   c->activeBrowserView()->pageZoom() == 1.0;
        }, 5);
        // Rebuilding is the fallback for whatever could not be put right above, so that one key's
        // leftovers do not reach the next.
        if (!usable) {
            if (ours)
                c->close();
            RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
            makeWindow();
        }
        // Hide and Minimize leave the window minimized, where it would get no keys. Activation is
        // asserted because real keys go to whichever window has the focus.
        gtk_window_unminimize(c->window());
        ASSERT_TRUE(activateWindow(c->window()));
    }

    // The print dialog runs its own loop inside the key's handling: a timer in
    // that loop presses Escape (a real key) once the dialog has the focus.
    static int& printDialogsEscaped()
    {
        // A static, since the timer's callback captures nothing and needs a count it can reach by
        // name.
        static int count = 0;
        return count;
    }
    static guint escapePrintDialogs()
    {
        // Starts again from zero, so each caller counts its own dialogs. The caller must pass the
        // returned id to g_source_remove(), as the timer repeats until then.
        printDialogsEscaped() = 0;
        return g_timeout_add(100, [](gpointer) -> gboolean {
            // Each dialog is marked on itself (a new dialog may take the
            // address of one that has gone).
            GListModel* toplevels = gtk_window_get_toplevels();
            for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
                auto* w = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
                // Marked dialogs are passed over, so one that takes a while to close is not sent a
                // second Escape, which could land on whatever has the focus next.
                bool dialog = g_strcmp0(G_OBJECT_TYPE_NAME(w), "GtkPrintUnixDialog") == 0 &&
                              gtk_widget_get_visible(GTK_WIDGET(w)) && !g_object_get_data(G_OBJECT(w), "escaped");
                // Set on first sight only, in microseconds of the monotonic clock, and freed by
                // the destroy function when the dialog goes. Later ticks measure the 10 seconds
                // from here.
                if (dialog && !g_object_get_data(G_OBJECT(w), "seen-at"))
                    g_object_set_data_full(G_OBJECT(w), "seen-at", new gint64(g_get_monotonic_time()),
                                           [](gpointer p) { delete static_cast<gint64*>(p); });
                // Without a window argument xdotool sends the key to the focused window, so
                // pressing before the dialog is active would hit another one.
                if (dialog && gtk_window_is_active(w)) {
                    g_object_set_data(G_OBJECT(w), "escaped", GINT_TO_POINTER(1));
                    const char* argv[] = {"xdotool", "key", "Escape", nullptr};
                    // Started without waiting: this callback runs inside the dialog's loop, and
                    // that loop has to turn for the key to be handled.
                    g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                  nullptr, nullptr);
                    // Only an Escape counts. The cancel below leaves the count alone, so a test
                    // waiting for it can tell the two ways out apart.
                    ++printDialogsEscaped();
                } else if (dialog && g_get_monotonic_time() - *static_cast<gint64*>(g_object_get_data(G_OBJECT(w), "seen-at")) >
                                         10 * G_USEC_PER_SEC) {
                    // A dialog the window manager never activates would hold the
                    // test in its loop for good: it is cancelled after 10 s.
                    g_object_set_data(G_OBJECT(w), "escaped", GINT_TO_POINTER(1));
                    std::fprintf(stderr, "the print dialog never became active: cancelled\n");
                    gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
                }
                g_object_unref(w);
            }
            return G_SOURCE_CONTINUE;
        }, nullptr);
    }

    // What lies under the page's middle and which popovers show: told when a
    // click there did not bring the focus into the page.
    std::string describeClickPoint(const graphene_rect_t& bounds)
    {
        std::string text = "under the click:";
        // Picks the innermost widget at the point focus() clicks; the loop then names it and its
        // parents up to the window.
        GtkWidget* picked = gtk_widget_pick(GTK_WIDGET(c->window()), bounds.origin.x + bounds.size.width / 2,
                                            bounds.origin.y + bounds.size.height / 2, GTK_PICK_DEFAULT);
        for (GtkWidget* w = picked; w && w != GTK_WIDGET(c->window()); w = gtk_widget_get_parent(w))
            text += std::string(" ") + G_OBJECT_TYPE_NAME(w);
        text += "; page mapped " + std::to_string(gtk_widget_get_mapped(c->activeBrowserView()->widget()));
        // Walks the widget tree with a stack of its own, because a popover is a child of the
        // widget it belongs to and can sit at any depth.
        std::vector<GtkWidget*> pending = {GTK_WIDGET(c->window())};
        while (!pending.empty()) {
            GtkWidget* w = pending.back();
            pending.pop_back();
            if (GTK_IS_POPOVER(w) && gtk_widget_get_visible(w)) {
                graphene_rect_t r;
                text += std::string("; popover ") + (gtk_widget_has_css_class(w, "completion-popup") ? "completion " : "") + "showing";
                if (gtk_widget_compute_bounds(w, GTK_WIDGET(c->window()), &r))
                    text += " at " + std::to_string(int(r.origin.x)) + "," + std::to_string(int(r.origin.y)) + " " +
                            std::to_string(int(r.size.width)) + "x" + std::to_string(int(r.size.height));
            }
            for (GtkWidget* child = gtk_widget_get_first_child(w); child; child = gtk_widget_get_next_sibling(child))
                pending.push_back(child);
        }
        return text;
    }

    // For the page the focus is won by a real click in its middle, for the address field by the
    // window's own command. Callers check HasFatalFailure() afterwards, since a failure in here
    // ends only this method.
    void focus(Focus where)
    {
        if (where == Focus::Page) {
            auto pageHasFocus = [&] {
                // The focus may sit on a child of the view, so a descendant counts as well as the
                // view itself.
                GtkWidget* f = gtk_root_get_focus(GTK_ROOT(c->window()));
                GtkWidget* p = c->activeBrowserView()->widget();
                return f && (f == p || gtk_widget_is_ancestor(f, p));
            };
            GtkWidget* page = c->activeBrowserView()->widget();
            graphene_rect_t bounds;
            ASSERT_TRUE(gtk_widget_compute_bounds(page, GTK_WIDGET(c->window()), &bounds));
            // The bounds are in the window's coordinates, as the click needs. A page at (0, 100)
            // of 800 by 500 is clicked at (400, 350).
            ASSERT_TRUE(clickAt(c->window(), bounds.origin.x + bounds.size.width / 2, bounds.origin.y + bounds.size.height / 2));
            if (!RunLoop::runUntil(pageHasFocus, 5)) {
                GtkWidget* f = gtk_root_get_focus(GTK_ROOT(c->window()));
                FAIL() << "a click in the page left the focus on " << (f ? G_OBJECT_TYPE_NAME(f) : "nothing")
                       << " (window active " << gtk_window_is_active(c->window()) << "); " << describeClickPoint(bounds);
            }
        } else {
            c->focusURLBar();
            GtkWidget* field = c->locationField()->widget();
            ASSERT_TRUE(RunLoop::runUntil([&] {
                GtkWidget* f = gtk_root_get_focus(GTK_ROOT(c->window()));
                return f && (f == field || gtk_widget_is_ancestor(f, field));
            }, 5));
        }
    }
};

// In the two overrides null and "" differ: null means `action` holds there too, "" means nothing
// may be sent. Ctrl+/ has toggleStatusBar: with a field override of "", so it must reach the menus
// from the page but not from the field.
struct Shortcut {
    const char* keys;                // xdotool names
    const char* action;              // the menu action it sends; "" when its item validates disabled
    const char* fieldAction = nullptr; // in the address field, when the field keeps the key ("")
    const char* pageAction = nullptr;  // in the page, when the page keeps the key ("")
};

} // namespace

// The keys in two halves, each a test of its own (the whole table takes over a minute).
const std::vector<Shortcut>& menuKeys(int half)
{
    // Static, because callers hold a reference to the table. An action of "" is an expectation
    // like the others: the key must send nothing from either place.
    static const std::vector<Shortcut> first = {
        // The application menu.
        {"ctrl+comma", "displayPreferencesWindow:"},
        {"ctrl+alt+e", "emptyCache:"},
        {"ctrl+h", "hide:"},
        {"ctrl+q", "terminate:"},
        // File.
        {"ctrl+n", "newWindow:"},
        {"ctrl+t", "newTab:"},
        {"ctrl+l", "openLocation:"},
        {"ctrl+k", "doSearch:"},
        {"ctrl+o", "openFile:"},
        {"ctrl+w", "closeCurrentTab:"},
        {"ctrl+shift+w", "performClose:"},
        {"ctrl+alt+w", "closeAllWindows:"},
        {"ctrl+s", "savePage:"},
        {"ctrl+i", "sendURL:"},
        {"ctrl+shift+p", "pageSetup:"},
        {"ctrl+p", "printDocument:"},
        // Edit: the address field (its address selected, so the menu's Cut,
        // Copy and Select All would be enabled) and the page keep the edit keys.
        {"ctrl+z", ""},
        {"ctrl+shift+z", ""},
        {"ctrl+x", ""},
        {"ctrl+c", ""},
        {"ctrl+v", ""},
        {"ctrl+a", ""},
        // Find Next and Previous wait for a find text.
        {"ctrl+f", "find:"},
        {"ctrl+g", ""},
        {"ctrl+shift+g", ""},
    };
    // Several keys may name one action, such as Ctrl+R, Ctrl+Shift+R, F5 and Ctrl+F5 for reload:.
    // Each is a row of its own and is pressed in both places.
    static const std::vector<Shortcut> second = {
        // View.
        {"ctrl+shift+b", "toggleBookmarksToolbar:"},
        {"ctrl+slash", "toggleStatusBar:", ""}, // the field's Select All
        {"ctrl+shift+backslash", "toggleTabThumbnailView:"},
        {"ctrl+r", "reload:"},
        {"ctrl+shift+r", "reload:"},
        {"ctrl+minus", "makePageSmaller:"},
        {"ctrl+alt+u", "viewPageSource:"},
        // History.
        {"ctrl+bracketleft", "goBack:"},
        {"ctrl+bracketright", "goForward:"},
        {"ctrl+shift+h", "goHome:"},
        {"ctrl+y", "showHistory:", ""}, // the field's Redo
        // Bookmarks.
        {"ctrl+alt+b", "manageBookmarks:"},
        {"ctrl+d", "addBookmark:"},
        {"ctrl+shift+d", "addTabGroup:"},
        {"ctrl+shift+n", "addBookmarkFolder:"},
        // Window.
        {"ctrl+m", "performMiniaturize:"},
        {"ctrl+shift+bracketleft", "previousTab:"},
        {"ctrl+shift+bracketright", "nextTab:"},
        {"ctrl+alt+l", "downloadsWindow:"},
        // The desktop's standard keys for the same commands.
        {"alt+Left", "goBack:"},
        {"alt+Right", "goForward:"},
        {"F5", "reload:"},
        {"ctrl+F5", "reload:"},
        {"ctrl+Tab", "nextTab:"},
        {"ctrl+shift+Tab", "previousTab:"},
        {"ctrl+Next", "nextTab:"},
        {"ctrl+Prior", "previousTab:"},
        {"alt+Home", "goHome:"},
        {"F6", "openLocation:"},
    };
    // 0 selects the first half and any other value the second; the suite below passes 0 and 1.
    return half == 0 ? first : second;
}

struct ShortcutHalf : ShortcutWindow, ::testing::WithParamInterface<int> {};

// Each key is pressed once per place from the same starting state: restore, focus, clear, press,
// wait, compare. Mismatches are collected and reported at the end, so one wrong key does not hide
// the rest, while a window that cannot be put back ends the test.
TEST_P(ShortcutHalf, EveryMenuKeyAndDesktopKeyActsFromPageAndAddressField)
{
    const std::vector<Shortcut>& table = menuKeys(GetParam());
    makeWindow();
    // Must run before the table starts: while the print dialog is up, the key loop below is held
    // inside its handling and could not press Escape.
    guint escaper = escapePrintDialogs();
    std::vector<std::string> failures;
    for (const Shortcut& s : table) {
        for (Focus where : {Focus::Page, Focus::Field}) {
            std::string expected = s.action;
            // Tested as a pointer, not as text, so that "" overrides the action instead of falling
            // back to it.
            if (where == Focus::Field && s.fieldAction)
                expected = s.fieldAction;
            if (where == Focus::Page && s.pageAction)
                expected = s.pageAction;
            restore();
            if (HasFatalFailure())
                return;
            focus(where);
            if (HasFatalFailure())
                return;
            // Cleared last, so that anything sent while the window was put back and focused is not
            // taken for this key's action.
            sent.clear();
            ASSERT_TRUE(pressKeys(s.keys));
            // An expected action ends the wait as soon as it arrives, within 3 seconds. Silence
            // cannot be waited for, so a key that should send nothing gets a fixed 0.3 seconds to
            // prove otherwise.
            if (!expected.empty())
                RunLoop::runUntil([&] { return !sent.empty(); }, 3);
            else
                RunLoop::runFor(0.3);
            // Only the first action counts. If the wait for an expected action ran out, this is
            // "", which differs from the name and is reported.
            std::string got = sent.empty() ? "" : sent.front();
            // The window manager minimizes the window after the command: the
            // next key starts once it has, not before.
            if (got == "hide:" || got == "performMiniaturize:")
                EXPECT_TRUE(RunLoop::runUntil([&] {
                    // The window manager's answer arrives as a state of the surface. Without this
                    // wait, restore() could unminimize before the minimize had taken place.
                    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(c->window()));
                    return surface && (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED);
                }, 5)) << s.keys << " minimized no window";
            if (std::getenv("ORVANE_TEST_VERBOSE"))
                std::fprintf(stderr, "%.1f %s in the %s: %s\n", g_get_monotonic_time() / 1e6, s.keys, focusName(where), got.c_str());
            if (got != expected)
                failures.push_back(std::string(s.keys) + " in the " + focusName(where) + ": sent '" + got +
                                   "', expected '" + expected + "'");
        }
    }
    g_source_remove(escaper);
    for (auto& f : failures)
        ADD_FAILURE() << f;
}

// The lambda turns the parameter into the test's name, so a report names the menus instead of 0 or
// 1.
INSTANTIATE_TEST_SUITE_P(Keys, ShortcutHalf, ::testing::Values(0, 1), [](const ::testing::TestParamInfo<int>& info) {
    return std::string(info.param == 0 ? "ApplicationFileAndEditMenus" : "ViewHistoryBookmarksWindowAndDesktopKeys");
});

// A menu key stops at the menus: GTK's own window bindings (its inspector on
// Shift+Ctrl+D) never see it; Add Bookmarks for These Tabs opens its sheet.
TEST_F(ShortcutWindow, ADisabledMenuKeyOpensNoOtherWindow)
{
    makeWindow();
    if (HasFatalFailure())
        return;
    // A multiset, since several windows can share one type and a second GtkWindow must still show
    // as a difference. Hidden toplevels are left out.
    auto toplevelTypes = [] {
        std::multiset<std::string> types;
        GListModel* toplevels = gtk_window_get_toplevels();
        for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
            auto* w = static_cast<GtkWidget*>(g_list_model_get_item(toplevels, i));
            if (gtk_widget_get_visible(w))
                types.insert(G_OBJECT_TYPE_NAME(w));
            g_object_unref(w);
        }
        return types;
    };
    const auto before = toplevelTypes();
    for (Focus where : {Focus::Page, Focus::Field}) {
        focus(where);
        if (HasFatalFailure())
            return;
        sent.clear();
        ASSERT_TRUE(pressKeys("ctrl+shift+d"));
        ASSERT_TRUE(RunLoop::runUntil([&] { return AddBookmarkDialogController::sheetOnWindow(c->window()); }, 5))
            << focusName(where);
        EXPECT_EQ(sent, std::vector<std::string>{"addTabGroup:"}) << focusName(where);
        // Exactly one more plain GtkWindow is expected, the sheet. A window opened by one of GTK's
        // own bindings would add a further entry and break the equality.
        auto withSheet = before;
        withSheet.insert("GtkWindow");
        EXPECT_EQ(toplevelTypes(), withSheet) << focusName(where);
        AddBookmarkDialogController::sheetOnWindow(c->window())->cancelAddBookmark();
        // The second round compares with the same `before`, so the sheet has to be gone before it
        // begins.
        RunLoop::runUntil([&] { return toplevelTypes() == before; }, 5);
    }
}

TEST_F(ShortcutWindow, PreferencesKeyOpensThePreferencesWindow)
{
    makeWindow();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(activateWindow(c->window()));
    focus(Focus::Page);
    ASSERT_TRUE(pressKeys("ctrl+comma"));
    // Asks for the controller without creating it, so a key that did nothing leaves null and the
    // wait runs out. The window must also be active, as the Escape below goes to the active
    // window.
    ASSERT_TRUE(RunLoop::runUntil([] {
        auto* prefs = JQPreferencesController::sharedInstanceDontCreate();
        return prefs && gtk_widget_get_mapped(GTK_WIDGET(prefs->window())) && gtk_window_is_active(prefs->window());
    }, 10));
    EXPECT_EQ(JQPreferencesController::sharedInstanceDontCreate()->currentPaneIdentifier(),
              JQPreferencesController::generalPaneIdentifier());
    // Escape closes it again.
    ASSERT_TRUE(pressKeys("Escape"));
    EXPECT_TRUE(RunLoop::runUntil([] {
        return !gtk_widget_get_visible(GTK_WIDGET(JQPreferencesController::sharedInstanceDontCreate()->window()));
    }, 5));
}

TEST_F(ShortcutWindow, ThePageKeepsOverridableKeysButNeverTheTabSwitches)
{
    makeWindow();
    if (HasFatalFailure())
        return;
    // The front tab's page keeps every key it is offered.
    server.handle("/keeper", HttpResponse{200, {{"Content-Type", "text/html; charset=utf-8"}},
        "<title>keeper</title><body style='height:2000px'>keeper<script>addEventListener('keydown', e => {"
        " e.preventDefault(); document.title = 'kept ' + e.key; });</script></body>"});
    // Loaded into the second tab, which makeWindow() leaves in front. The script cancels each
    // keydown and writes the key into the title, so the title tells which key the page last
    // received.
    c->loadURL(server.url("/keeper"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return settled(c->browserWrapper()) && c->browserWrapper()->currentURI() == server.url("/keeper"); }, 15));
    ASSERT_TRUE(activateWindow(c->window()));
    focus(Focus::Page);
    BrowserWrapper* keeperTab = c->browserWrapper();
    const std::size_t keeperIndex = *c->selectedTabIndex();

    // Back (Ctrl+[) and Reload (F5) are the page's to keep.
    for (const char* keys : {"ctrl+bracketleft", "F5"}) {
        sent.clear();
        ASSERT_TRUE(pressKeys(keys));
        // A kept key sends no notification to wait for, so the menus get a fixed 0.3 seconds in
        // which they could still act.
        RunLoop::runFor(0.3);
        EXPECT_TRUE(sent.empty()) << keys << " reached the menus: " << (sent.empty() ? "" : sent.front());
        EXPECT_EQ(c->browserWrapper(), keeperTab);
        EXPECT_EQ(c->browserWrapper()->currentURI(), server.url("/keeper"));
    }
    // F5 is pressed last, so this title shows that the page saw it. A reload would have set the
    // title back to "keeper".
    EXPECT_TRUE(waitForTitle(keeperTab->browserView()->webView(), "kept F5", 5));

    // The tab switches are not: the next tab comes to the front.
    sent.clear();
    // The page's script would cancel this key too, so the action can be sent only if the page is
    // not given the decision.
    ASSERT_TRUE(pressKeys("ctrl+Tab"));
    EXPECT_TRUE(RunLoop::runUntil([&] { return c->selectedTabIndex() != keeperIndex; }, 3));
    EXPECT_EQ(sent, std::vector<std::string>{"nextTab:"});
}

TEST_F(ShortcutWindow, ZoomKeysAndTabNumbersActOnTheFrontTab)
{
    makeWindow();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(activateWindow(c->window()));
    focus(Focus::Page);
    QVBrowserView* view = c->activeBrowserView();
    for (const char* keys : {"ctrl+plus", "ctrl+equal"}) {
        // Measured anew for each key, because the second press starts from the zoom the first one
        // left. No step size is assumed, only growth.
        double before = view->pageZoom();
        ASSERT_TRUE(pressKeys(keys));
        EXPECT_TRUE(RunLoop::runUntil([&] { return view->pageZoom() > before; }, 3)) << keys;
    }
    // Back to exactly 1.0 before zooming out: after two steps in, a single step out could still be
    // above 1.0 and the last check would fail.
    ASSERT_TRUE(pressKeys("ctrl+0"));
    EXPECT_TRUE(RunLoop::runUntil([&] { return view->pageZoom() == 1.0; }, 3));
    ASSERT_TRUE(pressKeys("ctrl+minus"));
    EXPECT_TRUE(RunLoop::runUntil([&] { return view->pageZoom() < 1.0; }, 3));

    // Alt+1 the first tab, Alt+9 the last; Alt+3 names no tab of two.
    for (Focus where : {Focus::Page, Focus::Field}) {
        // Both rounds start with the second tab in front, from makeWindow() or from the Alt+9 of
        // the round before, so Alt+1 has a change to make in each.
        focus(where);
        ASSERT_TRUE(pressKeys("alt+1"));
        EXPECT_TRUE(RunLoop::runUntil([&] { return c->selectedTabIndex() == 0u; }, 3)) << focusName(where);
        focus(where);
        // Pressed with index 0 selected, so treating 3 as the last tab would show as index 1.
        ASSERT_TRUE(pressKeys("alt+3"));
        RunLoop::runFor(0.2);
        EXPECT_EQ(c->selectedTabIndex(), 0u);
        ASSERT_TRUE(pressKeys("alt+9"));
        EXPECT_TRUE(RunLoop::runUntil([&] { return c->selectedTabIndex() == 1u; }, 3)) << focusName(where);
    }
}

TEST_F(ShortcutWindow, ZoomAllTogglesAndAboutShowsTheStandardWindow)
{
    // Built without makeWindow(), so the window holds one blank tab. The default size is set
    // before it is shown and leaves room for the zoom to widen it.
    c = BrowserWindowController::create();
    gtk_window_set_default_size(c->window(), 700, 500);
    c->showWindow();
    ASSERT_TRUE(activateWindow(c->window()));
    ApplicationMenus& menus = ApplicationMenusController::shared()->menus();
    // Runs an item through its menu instead of a key. The assertions end only the lambda, so a
    // missing item is recorded as a failure and the test goes on to the next step.
    auto choose = [&](const std::string& action) {
        MenuItem* item = menus.itemWithAction(action);
        ASSERT_TRUE(item) << action;
        ASSERT_TRUE(item->menu()->performActionForItem(*item)) << action;
    };
    auto surfaceSize = [&] {
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(c->window()));
        return std::make_pair(gdk_surface_get_width(surface), gdk_surface_get_height(surface));
    };
    // Mapped is tested first because the surface is there only once the window is realized. A
    // width above 100 shows that a usable size has arrived, and that size is the one to return to.
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(c->window())) && surfaceSize().first > 100; }, 5));
    const auto size = surfaceSize();
    // A blank window zooms to the screen's frame, and back.
    choose("zoomAll:");
    EXPECT_TRUE(RunLoop::runUntil([&] { return surfaceSize().first > size.first; }, 5));
    choose("zoomAll:");
    // Width and height must both come back exactly, while the zoom above only has to widen the
    // window.
    EXPECT_TRUE(RunLoop::runUntil([&] { return surfaceSize() == size; }, 5))
        << surfaceSize().first << "x" << surfaceSize().second << " after " << size.first << "x" << size.second;

    choose("aboutWindow:");
    GtkWindow* about = ApplicationMenusController::shared()->aboutWindow();
    ASSERT_TRUE(about);
    ASSERT_TRUE(GTK_IS_ABOUT_DIALOG(about));
    EXPECT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(about)); }, 5));
    GtkAboutDialog* dialog = GTK_ABOUT_DIALOG(about);
    EXPECT_STREQ(gtk_about_dialog_get_program_name(dialog), "Orvane");
    EXPECT_TRUE(gtk_about_dialog_get_version(dialog) && *gtk_about_dialog_get_version(dialog));
    EXPECT_NE(std::string(gtk_about_dialog_get_license(dialog)).find("Permission is hereby granted"), std::string::npos);
    EXPECT_EQ(gtk_about_dialog_get_license_type(dialog), GTK_LICENSE_CUSTOM);
    // No tab was opened for it, and choosing it again brings the same window.
    EXPECT_EQ(c->tabBrowser().numberOfTabViewItems(), 1u);
    choose("aboutWindow:");
    EXPECT_EQ(ApplicationMenusController::shared()->aboutWindow(), about);
    // Escape closes it, as the desktop's dialogs close.
    ASSERT_TRUE(activateWindow(about));
    ASSERT_TRUE(pressKeys("Escape"));
    // The controller must also forget the dialog; merely hiding it would leave aboutWindow()
    // non-null.
    EXPECT_TRUE(RunLoop::runUntil([] { return ApplicationMenusController::shared()->aboutWindow() == nullptr; }, 5));
}

TEST_F(ShortcutWindow, EscapeClosesThePrintDialogOnce)
{
    makeWindow();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(activateWindow(c->window()));
    focus(Focus::Page);
    // Critical messages (a window destroyed twice) are counted while the dialog runs.
    static int criticals = 0;
    // Static because the log handler is a plain C function without captures, and zeroed here so
    // that a repeated run counts from the start.
    criticals = 0;
    // Counts only messages that name gtk_window_destroy, and passes each one it receives on to the
    // default handler so that the log still shows it.
    guint handler = g_log_set_handler("Gtk", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
        [](const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
            if (message && strstr(message, "gtk_window_destroy"))
                ++criticals;
            g_log_default_handler(domain, level, message, nullptr);
        }, nullptr);
    guint timer = escapePrintDialogs();
    sent.clear();
    ASSERT_TRUE(pressKeys("ctrl+p"));
    EXPECT_TRUE(RunLoop::runUntil([] { return printDialogsEscaped() == 1; }, 15));
    // Gives a late second destroy time to be logged before the count is read.
    RunLoop::runFor(0.5);
    g_source_remove(timer);
    EXPECT_EQ(sent, std::vector<std::string>{"printDocument:"});
    EXPECT_EQ(criticals, 0);
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        auto* w = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
        // The dialog must be gone, not only hidden: a hidden one would still be in this list.
        EXPECT_STRNE(G_OBJECT_TYPE_NAME(w), "GtkPrintUnixDialog");
        g_object_unref(w);
    }
    // The handler belongs to the whole process, so it is taken out before other tests log through
    // the same domain.
    g_log_remove_handler("Gtk", handler);
}

TEST_F(ShortcutWindow, TheFirstFrameShowsTheFinishedToolbarWithItsMenuButton)
{
    // Not shown yet: the button is looked for in the unshown window, and showWindow() comes only
    // after the "map" handler is connected, or the first frame could be missed.
    c = BrowserWindowController::create();
    GtkWindow* window = c->window();
    // Everything is in the window before it is first shown.
    GtkWidget* button = ApplicationMenusController::shared()->menuButtonForWindow(window);
    ASSERT_TRUE(button) << "the menu button joins the window only after it was shown";
    GtkWidget* toolbar = c->commands()->toolbar()->container();
    EXPECT_TRUE(gtk_widget_is_ancestor(button, toolbar));

    // At the first frame after the window maps: a picture of the window.
    struct FirstFrame {
        GtkWindow* window;
        GtkWidget* button;
        bool mapped = false, buttonMapped = false, painted = false;
        GdkTexture* texture = nullptr;
        gulong paintHandler = 0;
    } first{window, button};
    g_signal_connect(window, "map", G_CALLBACK(+[](GtkWidget* w, gpointer d) {
        auto* f = static_cast<FirstFrame*>(d);
        f->mapped = true;
        // GTK maps the window's visible children before this handler runs, so a button that joins
        // later still reads as unmapped here.
        f->buttonMapped = gtk_widget_get_mapped(f->button);
        // A widget has a frame clock only once it is realized, so the paint handler is connected
        // from inside "map" and not next to it.
        GdkFrameClock* clock = gtk_widget_get_frame_clock(w);
        f->paintHandler = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock* clock, gpointer d) {
            auto* f = static_cast<FirstFrame*>(d);
            if (f->painted)
                return;
            f->painted = true;
            // Later frames could show a button that was missing from the first, so the picture is
            // taken once and the handler goes.
            g_signal_handler_disconnect(clock, f->paintHandler);
            GtkWidget* widget = GTK_WIDGET(f->window);
            // Draws the window again into render nodes and has its own renderer turn them into a
            // texture. With nothing to draw there is no node, the texture stays null and the test
            // stops at its assertion.
            GdkPaintable* paintable = gtk_widget_paintable_new(widget);
            GtkSnapshot* snapshot = gtk_snapshot_new();
            gdk_paintable_snapshot(paintable, snapshot, gtk_widget_get_width(widget), gtk_widget_get_height(widget));
            GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
            if (node) {
                GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(widget));
                f->texture = gsk_renderer_render_texture(renderer, node, nullptr);
                gsk_render_node_unref(node);
            }
            g_object_unref(paintable);
        }), f);
    }), &first);
    c->showWindow();
    ASSERT_TRUE(RunLoop::runUntil([&] { return first.painted; }, 10));
    EXPECT_TRUE(first.buttonMapped) << "the menu button was not in the first frame";
    ASSERT_TRUE(first.texture);
    std::string path = std::string(g_get_home_dir()) + "/first-frame.png";
    gdk_texture_save_to_png(first.texture, path.c_str());
    // The toolbar's band is drawn: no black in it, and the button's place is not
    // the toolbar's plain background.
    const int width = gdk_texture_get_width(first.texture);
    const int height = gdk_texture_get_height(first.texture);
    // Four bytes a pixel, multiplied in size_t from the first factor on. A texture of 1000 by 600
    // takes 2,400,000 bytes, with 4,000 to a row.
    std::vector<guchar> pixels(std::size_t(width) * height * 4);
    gdk_texture_download(first.texture, pixels.data(), std::size_t(width) * 4);
    auto pixel = [&](int x, int y) {
        const guchar* p = &pixels[(std::size_t(y) * width + x) * 4]; // B G R A (premultiplied)
        return std::array<int, 4>{p[2], p[1], p[0], p[3]};
    };
    graphene_rect_t bar;
    ASSERT_TRUE(gtk_widget_compute_bounds(toolbar, GTK_WIDGET(window), &bar));
    int black = 0, samples = 0;
    // Samples a grid inset by 2 from the edges. A bar of 700 by 40 at (0, 0) gives 100 columns and
    // 8 rows, 800 samples, so 80 black ones fail the test and 79 pass.
    for (int x = int(bar.origin.x) + 2; x < int(bar.origin.x + bar.size.width) - 2; x += 7)
        for (int y = int(bar.origin.y) + 2; y < int(bar.origin.y + bar.size.height) - 2; y += 5) {
            auto p = pixel(x, y);
            ++samples;
            // Premultiplied pixels that are fully transparent have zero colour values, so alpha is
            // tested to keep them from counting as black.
            if (p[3] > 0 && p[0] < 16 && p[1] < 16 && p[2] < 16)
                ++black;
        }
    EXPECT_GT(samples, 0);
    EXPECT_LT(black, samples / 10) << "the first frame is dark: " << path;
    graphene_rect_t b;
    ASSERT_TRUE(gtk_widget_compute_bounds(button, GTK_WIDGET(window), &b));
    bool drawn = false;
    // One pixel in from the button's corner stands for the background. A single differing pixel
    // within the bounds counts as drawn and ends both loops.
    auto background = pixel(int(b.origin.x) + 1, int(b.origin.y) + 1);
    for (int x = int(b.origin.x); x < int(b.origin.x + b.size.width) && !drawn; ++x)
        for (int y = int(b.origin.y); y < int(b.origin.y + b.size.height) && !drawn; ++y)
            drawn = pixel(x, y) != background;
    EXPECT_TRUE(drawn) << "no menu button in the first frame: " << path;
    g_object_unref(first.texture);
}

TEST_F(ShortcutWindow, StopsKeyActsFromThePageWhileItLoads)
{
    makeWindow();
    if (HasFatalFailure())
        return;
    HttpResponse slow{200, {{"Content-Type", "text/html; charset=utf-8"}}, "<title>slow</title>slow"};
    // Holding the answer back for 8 seconds lets the key find the page still loading; a quick
    // answer could end the load before the key is pressed.
    slow.delaySeconds = 8;
    server.handle("/slow", slow);
    ASSERT_TRUE(activateWindow(c->window()));
    focus(Focus::Page);
    c->loadURL(server.url("/slow"), std::nullopt, false, false);
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->browserWrapper()->isBusy(); }, 5));
    sent.clear();
    ASSERT_TRUE(pressKeys("ctrl+period"));
    EXPECT_TRUE(RunLoop::runUntil([&] { return !sent.empty(); }, 3));
    EXPECT_EQ(sent, std::vector<std::string>{"stop:"});
    // Sending the action is not enough: the tab must also stop being busy.
    EXPECT_TRUE(RunLoop::runUntil([&] { return !c->browserWrapper()->isBusy(); }, 5));
}

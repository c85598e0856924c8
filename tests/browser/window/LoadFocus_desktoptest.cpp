// Where the keyboard focus goes when a page has loaded, with two real browser
// windows on a desktop with a window manager and real keys: a load that ends in
// a window behind the active one never takes the keys from the active window;
// inside its own window, a load asked to focus its page makes the page that
// window's focus, and a load the page started by itself leaves that window's
// focus where it was.
#include "browser/addressfield/ui/AutoCompleteTextField.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "platform/RunLoop.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "support/LoopbackServer.h"
#include "support/RealInput.h"
#include "support/WebTestUtil.h"
#include "web/view/ui/QVBrowserView.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

struct LoadFocus : ::testing::Test {
    LoopbackServer server;

    void SetUp() override
    {
        ensureGtk();
        ASSERT_TRUE(desktopAvailable()) << "run under tests/support/with-desktop";
        std::string base = std::string(g_get_home_dir()) + "/web-session";
        QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
        server.handle("/favicon.ico", HttpResponse{404, {}, ""});
        server.handle("/one", HttpResponse{200, {}, "<title>One</title><p>page one</p>"});
        server.handle("/two", HttpResponse{200, {}, "<title>Two</title><p>page two</p>"});
        PreferenceManager::sharedInstance().setPref(kParunPrefWarnWhenClosingWindows, false);
    }

    void TearDown() override
    {
        for (auto* c : BrowserWindowController::allControllers())
            c->close();
        RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
        RunLoop::runFor(0.1);
    }

    static BrowserWindowController* openWindow()
    {
        auto* c = BrowserWindowController::create();
        gtk_window_set_default_size(c->window(), 700, 500);
        c->showWindow();
        EXPECT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(c->window())); }, 5));
        return c;
    }

    bool loaded(BrowserWindowController* c, const std::string& path)
    {
        return RunLoop::runUntil([&] {
            BrowserWrapper* w = c->browserWrapper();
            return w && !w->pendingURI() && !w->isBusy() && w->currentURI() == server.url(path);
        }, 15);
    }

    static GtkWidget* focusOf(BrowserWindowController* c) { return gtk_root_get_focus(GTK_ROOT(c->window())); }

    static bool inside(GtkWidget* w, GtkWidget* container)
    {
        return w && container && (w == container || gtk_widget_is_ancestor(w, container));
    }

    static bool onPage(BrowserWindowController* c)
    {
        return inside(focusOf(c), GTK_WIDGET(c->browserWrapper()->browserView()->webView()));
    }
};

} // namespace

TEST_F(LoadFocus, ALoadEndingInAWindowBehindLeavesTheKeysWithTheActiveWindow)
{
    BrowserWindowController* behind = openWindow();
    behind->loadURL(server.url("/one"));
    ASSERT_TRUE(loaded(behind, "/one"));
    BrowserWindowController* active = openWindow();
    ASSERT_TRUE(activateWindow(active->window()));
    ASSERT_FALSE(gtk_window_is_active(behind->window()));

    // The user types in the active window's address field.
    AutoCompleteTextField* field = active->locationField();
    active->focusURLBar();
    ASSERT_TRUE(RunLoop::runUntil([&] { return field->hasFocus(); }, 5));
    ASSERT_TRUE(runXdotool({"type", "--delay", "40", "typed"}));
    ASSERT_TRUE(RunLoop::runUntil([&] { return field->text() == "typed"; }, 5)) << field->text();
    auto keysStayWithTheActiveWindow = [&](const char* when) {
        EXPECT_TRUE(gtk_window_is_active(active->window())) << when;
        EXPECT_FALSE(gtk_window_is_active(behind->window())) << when;
        EXPECT_TRUE(field->hasFocus()) << when;
        EXPECT_TRUE(field->userHasTyped()) << when;
    };

    // A load asked to focus its page, in the window behind whose address field
    // has its focus: the page becomes that window's focus, for when the user
    // comes to it; the keys stay where they were.
    behind->focusURLBar();
    ASSERT_TRUE(RunLoop::runUntil([&] { return behind->locationField()->hasFocus(); }, 5));
    keysStayWithTheActiveWindow("after the focus moved in the window behind");
    behind->loadURL(server.url("/two"));
    ASSERT_TRUE(loaded(behind, "/two"));
    keysStayWithTheActiveWindow("after a focusing load behind");
    EXPECT_TRUE(onPage(behind)) << (focusOf(behind) ? G_OBJECT_TYPE_NAME(focusOf(behind)) : "no focus");
    ASSERT_TRUE(runXdotool({"type", "--delay", "40", " words"}));
    EXPECT_TRUE(RunLoop::runUntil([&] { return field->text() == "typed words"; }, 5)) << field->text();

    // Its address field focused, the page behind goes elsewhere by itself: no
    // focus was asked for, and the window behind keeps its own focus too.
    behind->focusURLBar();
    ASSERT_TRUE(RunLoop::runUntil([&] { return behind->locationField()->hasFocus(); }, 5));
    std::string error;
    ASSERT_TRUE(runJavaScript(behind->browserWrapper()->browserView()->webView(), "location.href = '/one'; 0", 10, &error))
        << error;
    ASSERT_TRUE(loaded(behind, "/one"));
    keysStayWithTheActiveWindow("after the page behind loaded by itself");
    EXPECT_TRUE(behind->locationField()->hasFocus());
    EXPECT_FALSE(onPage(behind));
    EXPECT_EQ(field->text(), "typed words");
}

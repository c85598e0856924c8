// Going back and forward over addresses that failed to load, with the real keys
// of a real browser window (Alt+Left, Alt+Right): each failed address keeps one
// place in the tab's history, Back walks over them to the pages before, and the
// toolbar's Back and Forward agree with History › Back and Forward at every step.
#include "app/ApplicationMenus.h"
#include "app/ui/ApplicationMenusController.h"
#include "browser/toolbar/BrowserToolbarModel.h"
#include "browser/toolbar/ui/BrowserToolbar.h"
#include "browser/window/ui/BrowserWindowCommands.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "platform/Menu.h"
#include "platform/RunLoop.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "support/LoopbackServer.h"
#include "support/RealInput.h"
#include "support/WebTestUtil.h"
#include "web/core/QVBrowserListener.h"
#include "web/view/ui/QVBrowserView.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <sstream>

using namespace orvane;
using namespace orvane::test;

namespace I = orvane::ToolbarItemIdentifiers;

namespace {

const char* kHtml = "text/html; charset=utf-8";

// A port of 127.0.0.1 on which nothing listens: connections to it are refused.
std::uint16_t refusedPort()
{
    GSocketListener* listener = g_socket_listener_new();
    guint16 port = g_socket_listener_add_any_inet_port(listener, nullptr, nullptr);
    g_socket_listener_close(listener);
    g_object_unref(listener);
    return port;
}

// A listener on 127.0.0.1 that accepts each connection and closes it at once,
// before any answer: the load fails with the connection ended by the server.
class ClosingServer {
public:
    ClosingServer()
    {
        m_service = g_socket_service_new();
        GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
        GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
        GSocketAddress* bound = nullptr;
        g_socket_listener_add_address(G_SOCKET_LISTENER(m_service), address, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP,
                                      nullptr, &bound, nullptr);
        if (bound) {
            m_port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
            g_object_unref(bound);
        }
        g_object_unref(address);
        g_object_unref(loopback);
        g_signal_connect(m_service, "incoming", G_CALLBACK(+[](GSocketService*, GSocketConnection* connection, GObject*,
                                                               gpointer self) -> gboolean {
            ++static_cast<ClosingServer*>(self)->m_connections;
            g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
            return TRUE;
        }), this);
        g_socket_service_start(m_service);
    }
    ~ClosingServer()
    {
        g_socket_service_stop(m_service);
        g_socket_listener_close(G_SOCKET_LISTENER(m_service));
        g_object_unref(m_service);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    std::uint16_t port() const { return m_port; }
    int connections() const { return m_connections; }

private:
    GSocketService* m_service = nullptr;
    std::uint16_t m_port = 0;
    int m_connections = 0;
};

struct ErrorPageHistory : ::testing::Test {
    LoopbackServer server;
    ClosingServer closing;
    BrowserWindowController* c = nullptr;

    void SetUp() override
    {
        ensureGtk();
        ASSERT_TRUE(desktopAvailable()) << "run under tests/support/with-desktop";
        std::string base = std::string(g_get_home_dir()) + "/web-session";
        QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
        server.handle("/favicon.ico", HttpResponse{404, {}, ""});
        server.handle("/first", HttpResponse{200, {{"Content-Type", kHtml}}, "<title>First</title><p>the first page</p>"});
        server.handle("/second", HttpResponse{200, {{"Content-Type", kHtml}}, "<title>Second</title><p>the second page</p>"});
        server.handle("/secure", HttpResponse{200, {{"Content-Type", kHtml}}, "<title>Secure</title><p>self-signed</p>"});
        ASSERT_NE(closing.port(), 0);
        PreferenceManager::sharedInstance().setPref(kOrvanePrefEnhancedMode, false);
        PreferenceManager::sharedInstance().setPref(kParunPrefWarnWhenClosingWindows, false);
        ApplicationMenusController::install(nullptr);
        c = BrowserWindowController::create();
        gtk_window_set_default_size(c->window(), 900, 600);
        c->showWindow();
        ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(c->window())); }, 5));
        ApplicationMenusController::shared()->attachToWindow(*c);
    }

    void TearDown() override
    {
        for (auto* w : BrowserWindowController::allControllers())
            w->close();
        RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
        RunLoop::runFor(0.1);
    }

    BrowserWrapper* tab() const { return c->browserWrapper(); }
    static bool settled(BrowserWrapper* t) { return t && !t->pendingURI() && !t->isBusy(); }

    // Whether the tab shows the address, as the page or as its error page, and
    // has nothing left to do for it (the error page too has been loaded).
    bool showing(const std::string& url, bool failed) const
    {
        BrowserWrapper* t = tab();
        if (!settled(t) || t->currentURI() != url || t->isPageLoadErrorOverlayShowing() != failed)
            return false;
        QVBrowserView* view = t->browserView();
        if (!view || !view->webView() || webkit_web_view_is_loading(view->webView()))
            return false;
        // The page in place is this address's own (its error page's title, and its history entry).
        const char* shown = webkit_web_view_get_uri(view->webView());
        return shown && shown == url && view->sessionHistoryURLAtIndex(view->sessionHistoryIndex()) == url &&
               (!failed || view->pageTitle() == "Problem loading page");
    }

    // The toolbar's item as it is on screen (the toolbar validates its items by itself).
    bool toolbarEnabled(const char* identifier) const
    {
        GtkWidget* w = c->commands()->toolbar()->itemWidget(identifier);
        return w && gtk_widget_get_sensitive(w);
    }
    // The History menu's item, validated as when the menu opens.
    static bool menuEnabled(const char* action)
    {
        ApplicationMenus& menus = ApplicationMenusController::shared()->menus();
        MenuItem* item = menus.itemWithAction(action);
        return item && item->menu() && item->menu()->validateItem(*item);
    }

    // Back and Forward as the toolbar and the History menu show them; both must agree.
    std::string backForward() const
    {
        std::ostringstream out;
        out << "toolbar back " << toolbarEnabled(I::kBack) << " forward " << toolbarEnabled(I::kForward) << ", menu back "
            << menuEnabled("goBack:") << " forward " << menuEnabled("goForward:");
        return out.str();
    }
    static std::string expected(bool back, bool forward)
    {
        std::ostringstream out;
        out << "toolbar back " << back << " forward " << forward << ", menu back " << back << " forward " << forward;
        return out.str();
    }

    void load(const std::string& url, bool fails)
    {
        c->loadURL(url);
        ASSERT_TRUE(RunLoop::runUntil([&] { return showing(url, fails); }, 20))
            << url << ": shows " << tab()->currentURI() << (tab()->isPageLoadErrorOverlayShowing() ? " (error page)" : "");
    }

    // Presses the keys with the focus in the page; the tab must come to show `url`.
    void press(const char* keys, const std::string& url, bool failed)
    {
        ASSERT_TRUE(RunLoop::runUntil([&] {
            GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(c->window()));
            GtkWidget* page = c->activeBrowserView()->widget();
            return focus && (focus == page || gtk_widget_is_ancestor(focus, page));
        }, 5)) << "the page has the keyboard";
        ASSERT_TRUE(pressKeys(keys));
        ASSERT_TRUE(RunLoop::runUntil([&] { return showing(url, failed); }, 20))
            << keys << ": expected " << url << ", shows " << tab()->currentURI()
            << (tab()->isPageLoadErrorOverlayShowing() ? " (error page)" : "");
        // Nothing more comes of it: the page stays.
        ASSERT_FALSE(RunLoop::runUntil([&] { return !showing(url, failed); }, 0.5)) << keys << ": then shows " << tab()->currentURI();
    }

    void focusPage()
    {
        GtkWidget* page = c->activeBrowserView()->widget();
        graphene_rect_t b;
        ASSERT_TRUE(gtk_widget_compute_bounds(page, GTK_WIDGET(c->window()), &b));
        ASSERT_TRUE(clickAt(c->window(), b.origin.x + b.size.width / 2, b.origin.y + b.size.height - 20));
        ASSERT_TRUE(RunLoop::runUntil([&] {
            GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(c->window()));
            return focus && (focus == page || gtk_widget_is_ancestor(focus, page));
        }, 5));
    }
};

} // namespace

TEST_F(ErrorPageHistory, BackAndForwardWalkOverFailedAddressesWithTheKeys)
{
    const std::string first = server.url("/first"), second = server.url("/second");
    // Three addresses that fail in different ways, none of them off this machine:
    // a refused connection, a connection the server ends without an answer, and
    // a certificate that is not trusted.
    const std::string refused = "http://127.0.0.1:" + std::to_string(refusedPort()) + "/refused";
    const std::string ended = closing.url("/ended");
    const std::string untrusted = server.httpsURL("/secure");
    load(first, false);
    load(second, false);
    EXPECT_EQ(backForward(), expected(true, false));
    for (const std::string& failing : {refused, ended, untrusted}) {
        load(failing, true);
        EXPECT_EQ(backForward(), expected(true, false)) << failing;
    }
    ASSERT_TRUE(activateWindow(c->window()));
    focusPage();

    // Back walks over each failed address, once each, to the pages before.
    const struct {
        const std::string& url;
        bool failed;
        bool canGoBack;
    } backwards[] = {{ended, true, true}, {refused, true, true}, {second, false, true}, {first, false, false}};
    for (const auto& step : backwards) {
        SCOPED_TRACE("back to " + step.url);
        press("alt+Left", step.url, step.failed);
        EXPECT_TRUE(RunLoop::runUntil([&] { return backForward() == expected(step.canGoBack, true); }, 3)) << backForward();
    }
    // At the first page Back has nothing left: both show it, and the key does nothing.
    ASSERT_TRUE(pressKeys("alt+Left"));
    EXPECT_FALSE(RunLoop::runUntil([&] { return !showing(first, false); }, 1)) << tab()->currentURI();
    EXPECT_EQ(backForward(), expected(false, true));

    // Forward walks the same way again, to the last failed address.
    const struct {
        const std::string& url;
        bool failed;
        bool canGoForward;
    } forwards[] = {{second, false, true}, {refused, true, true}, {ended, true, true}, {untrusted, true, false}};
    for (const auto& step : forwards) {
        SCOPED_TRACE("forward to " + step.url);
        press("alt+Right", step.url, step.failed);
        EXPECT_TRUE(RunLoop::runUntil([&] { return backForward() == expected(true, step.canGoForward); }, 3)) << backForward();
    }
    EXPECT_EQ(tab()->browserView()->sessionHistoryCount(), 5);

    // Reloading an error page tries its address again in the same place.
    press("alt+Left", ended, true);
    const int tries = closing.connections();
    ASSERT_TRUE(pressKeys("F5"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return closing.connections() > tries && showing(ended, true); }, 20))
        << tab()->currentURI();
    EXPECT_EQ(tab()->browserView()->sessionHistoryCount(), 5);
    EXPECT_EQ(tab()->browserView()->sessionHistoryIndex(), 3);
    EXPECT_TRUE(RunLoop::runUntil([&] { return backForward() == expected(true, true); }, 3)) << backForward();
    press("alt+Right", untrusted, true);

    // A page asked for as soon as a move back has failed (in the next turn of
    // the main loop) is the one shown, in a new entry after the failed one.
    struct AskAtFailure : QVBrowserListener {
        BrowserWindowController* window;
        std::string url;
        bool asked = false;
        void onLoadingCompleted(bool succeeded) override
        {
            if (succeeded || asked)
                return;
            asked = true;
            g_idle_add_full(G_PRIORITY_HIGH, [](gpointer self) -> gboolean {
                auto* a = static_cast<AskAtFailure*>(self);
                a->window->loadURL(a->url);
                return G_SOURCE_REMOVE;
            }, this, nullptr);
        }
    } ask;
    ask.window = c;
    ask.url = first;
    tab()->browserView()->addListener(&ask);
    ASSERT_TRUE(pressKeys("alt+Left"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return ask.asked && showing(first, false); }, 20)) << tab()->currentURI();
    tab()->browserView()->removeListener(&ask);
    EXPECT_FALSE(RunLoop::runUntil([&] { return !showing(first, false); }, 1)) << tab()->currentURI();
    EXPECT_EQ(tab()->browserView()->sessionHistoryCount(), 5);
    EXPECT_EQ(tab()->browserView()->sessionHistoryIndex(), 4);
    EXPECT_EQ(tab()->browserView()->sessionHistoryURLAtIndex(3), ended);
}

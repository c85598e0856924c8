// Service discovery end to end with the real Avahi daemon: the test runs in a
// network namespace of its own (tests/support/with-avahi) where the daemon
// answers on loopback only. A web server published there appears in the
// Bookmarks menu's servers submenu of a real browser window and, chosen, opens
// in it at the path and query its TXT "path" names; a service whose TXT "path"
// tries to name another host ("@evil.example/") still opens on the host the
// service resolved to.
#include "app/ApplicationMenus.h"
#include "app/NetworkServices.h"
#include "app/ui/ApplicationMenusController.h"
#include "app/ui/ServersMenuController.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"
#include "platform/ui/MenuBridge.h"
#include "support/AvahiPublisher.h"
#include "support/LoopbackServer.h"
#include "support/WebTestUtil.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <gtest/gtest.h>

#include <gio/gio.h>

using namespace orvane;
using namespace orvane::test;

namespace {

std::vector<std::string> titles(const Menu& menu)
{
    std::vector<std::string> out;
    for (const auto& item : menu.items())
        out.push_back(item->isSeparatorItem() ? "-" : item->title());
    return out;
}

TEST(BonjourServers, APublishedWebServerAppearsInTheServersMenuAndOpens)
{
    if (const char* why = g_getenv("ORVANE_AVAHI_UNAVAILABLE"))
        GTEST_SKIP() << "no private Avahi daemon: " << why;
    const char* hostName = g_getenv("ORVANE_AVAHI_HOST");
    if (!hostName)
        GTEST_SKIP() << "runs only inside tests/support/with-avahi (a private network namespace)";
    // Resolved addresses name the host as the service's SRV record does: with its final dot.
    const std::string host = std::string(hostName) + ".";

    ensureGtk();
    std::string base = std::string(g_get_home_dir()) + "/web-session";
    QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
    LoopbackServer server;
    server.handle("/hello", HttpResponse{200, {}, "<title>Bonjour Hello</title><body>hello</body>"});
    server.handle("/", HttpResponse{200, {}, "<title>Server Root</title><body>root</body>"});
    server.handle("/favicon.ico", HttpResponse{404, {}, ""});

    auto* c = BrowserWindowController::create();
    c->showWindow();
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(c->window())); }, 5));
    auto& controller = ApplicationMenusController::install(nullptr);
    controller.attachToWindow(*c);
    ApplicationMenus& menus = controller.menus();
    menus.setUpRendezvous(false);
    Menu* servers = menus.serversMenu();
    ASSERT_TRUE(servers);
    const std::string first = servers->items().front()->title();
    EXPECT_EQ(titles(*servers), (std::vector<std::string>{first, "-", localizedString("NoServicesFound")}));

    // Resolved addresses of the menu's own resolutions open in the window.
    std::vector<std::string> opened;
    std::vector<std::string> failures;
    NotificationObserver failed(kNetworkServicesResolutionFailure, nullptr,
                                [&](const Notification& n) { failures.push_back(n.userInfo.get(kNetworkServicesServiceKey).asString()); });
    ServersMenuController serversMenu(
        menus, &controller,
        [&](const std::string& url) {
            opened.push_back(url);
            c->loadURL(url);
        },
        [&] { return c->window(); });

    AvahiPublisher web("Test Web", server.port(), "path=/hello?from=bonjour%20menu");
    AvahiPublisher hostile("Hostile", server.port(), "path=@evil.example/");
    const std::string web_ = "Test Web" + localizedString("_http._tcp.");
    const std::string hostile_ = "Hostile" + localizedString("_http._tcp.");
    ASSERT_TRUE(RunLoop::runUntil([&] { return titles(*servers) == std::vector<std::string>{first, "-", hostile_, web_}; }, 20))
        << testing::PrintToString(titles(*servers));

    // Chosen in the window's menu (the action a click sends), the server opens.
    MenuBridge* bridge = controller.bridgeForWindow(c->window());
    ASSERT_TRUE(bridge);
    auto choose = [&](const std::string& title) {
        MenuItem* item = servers->itemWithTitle(title);
        ASSERT_TRUE(item) << title;
        ASSERT_TRUE(servers->validateItem(*item)) << title;
        bridge->sync();
        g_action_group_activate_action(bridge->actionGroup(), MenuBridge::actionName(*item).c_str(), nullptr);
    };
    choose(web_);
    ASSERT_TRUE(RunLoop::runUntil([&] { return opened.size() == 1 || !failures.empty(); }, 35));
    ASSERT_TRUE(failures.empty()) << failures.front();
    // The TXT path goes in as it is, its query and escapes kept.
    EXPECT_EQ(opened[0], "http://" + host + ":" + std::to_string(server.port()) + "/hello?from=bonjour%20menu");
    EXPECT_TRUE(RunLoop::runUntil([&] { return c->browserWrapper()->pageTitle() == "Bonjour Hello"; }, 15))
        << c->browserWrapper()->pageTitle();
    ASSERT_FALSE(server.requestsFor("/hello").empty());
    EXPECT_EQ(server.requestsFor("/hello")[0].query, "from=bonjour%20menu");

    // A TXT path that does not start with "/" is no path: the host stays.
    choose(hostile_);
    ASSERT_TRUE(RunLoop::runUntil([&] { return opened.size() == 2 || !failures.empty(); }, 35));
    ASSERT_TRUE(failures.empty()) << failures.front();
    GUri* uri = g_uri_parse(opened[1].c_str(), G_URI_FLAGS_NONE, nullptr);
    ASSERT_TRUE(uri) << opened[1];
    EXPECT_EQ(std::string(g_uri_get_host(uri)), host) << opened[1];
    EXPECT_EQ(g_uri_get_port(uri), int(server.port())) << opened[1];
    EXPECT_EQ(std::string(g_uri_get_userinfo(uri) ? g_uri_get_userinfo(uri) : ""), "") << opened[1];
    EXPECT_EQ(opened[1].find("evil"), std::string::npos) << opened[1];
    g_uri_unref(uri);
    EXPECT_TRUE(RunLoop::runUntil([&] { return c->browserWrapper()->pageTitle() == "Server Root"; }, 15))
        << c->browserWrapper()->pageTitle();

    c->close();
    RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
    NetworkServices::shutdownNetworkServices();
    RunLoop::runFor(0.1);
}

} // namespace

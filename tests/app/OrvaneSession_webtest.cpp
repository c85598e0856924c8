// How the real program ends, under Xvfb with a fresh profile: its last window
// closed by the window manager, a termination signal, the desktop's end of
// session, a quit while an alert is open. Each end keeps the session and records
// a normal end, so that the next start restores the tabs without the crash
// question.

#include "app/OrvaneProcess.h"
#include "support/LoopbackServer.h"
#include "support/X11Windows.h"

#include <csignal>
#include <map>

using namespace orvane;
using namespace orvane::test;

namespace {

const std::vector<std::string> kRemember{"-orvane.remember_window_state", "YES"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// A prepared answer to the crash question, so that a wrong one shows in the
// output instead of waiting for a click.
const std::vector<std::pair<std::string, std::string>> kAnswerCrashQuestion{
    {"ORVANE_TEST_ALERT_ANSWERS", "RestoreAfterCrashTitle=1000"}};

TEST(OrvaneSession, ClosingTheLastWindowKeepsItsTabsForTheNextStart)
{
    ASSERT_TRUE(FileUtil::fileExists(programPath()));
    test::LoopbackServer server;
    server.handle("/first", {200, {}, "<title>First</title>"});
    server.handle("/second", {200, {}, "<title>Second</title>"});
    const std::string first = server.url("/first"), second = server.url("/second");
    SessionBus bus;
    ASSERT_FALSE(bus.address.empty());
    // Two tabs would bring the close warning, which is not what this is about.
    const auto args = with(kRemember, {"-orvane.warn_when_closing", "NO"});
    {
        OrvaneProcess orvane(bus, with(args, {first}));
        ASSERT_TRUE(orvane.waitForLine("url_load 1 " + first));
        ASSERT_TRUE(bus.activate("open-url", g_variant_new_string(second.c_str())));
        ASSERT_TRUE(orvane.waitForLine("url_load 1 " + second));
        ASSERT_TRUE(RunLoop::runUntil([&] { return shownWindowsOfProcess(orvane.pid()) == 1; }, 10))
            << "one window with two tabs";

        // The window manager's close button.
        EXPECT_EQ(closeWindowsOfProcess(orvane.pid()), 1u);
        EXPECT_EQ(orvane.waitForExit(), 0) << orvane.output();
        EXPECT_TRUE(orvane.hasLine("terminated normally=1")) << orvane.output();
    }
    EXPECT_EQ(sessionTabs(), (std::vector<std::string>{first, second}));

    OrvaneProcess orvane(bus, args, kAnswerCrashQuestion);
    ASSERT_TRUE(orvane.waitForLine("session restored"));
    // The tab that was in front loads; the other waits until it is shown.
    EXPECT_TRUE(orvane.waitForLine("url_load 1 " + second));
    EXPECT_FALSE(orvane.hasLine("url_load 1 " + first));
    EXPECT_FALSE(orvane.hasLine("alert RestoreAfterCrashTitle answered 1000"));
    ASSERT_TRUE(bus.activate("quit"));
    EXPECT_EQ(orvane.waitForExit(), 0);
}

TEST(OrvaneSession, TerminationSignalsSaveTheSessionAndEndNormally)
{
    ASSERT_TRUE(FileUtil::fileExists(programPath()));
    test::LoopbackServer server;
    server.handle("/page", {200, {}, "<title>Page</title>"});
    const std::string page = server.url("/page");
    SessionBus bus;
    ASSERT_FALSE(bus.address.empty());

    const struct {
        int number;
        const char* name;
    } signals[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
    bool firstRun = true;
    for (const auto& s : signals) {
        SCOPED_TRACE(s.name);
        OrvaneProcess orvane(bus, firstRun ? with(kRemember, {page}) : kRemember, kAnswerCrashQuestion);
        ASSERT_TRUE(orvane.waitForLine(firstRun ? "session cleared" : "session restored"));
        ASSERT_TRUE(orvane.waitForLine("url_load 1 " + page));
        EXPECT_FALSE(orvane.hasLine("alert RestoreAfterCrashTitle answered 1000")) << "the last run ended normally";
        firstRun = false;

        orvane.sendSignal(s.number);
        EXPECT_EQ(orvane.waitForExit(), 0) << orvane.output();
        EXPECT_TRUE(orvane.hasLine(std::string("terminating: ") + s.name)) << orvane.output();
        EXPECT_TRUE(orvane.hasLine("terminated normally=1"));
        EXPECT_EQ(cleanEndFlag(), true);
        EXPECT_EQ(sessionTabs(), std::vector<std::string>{page});
    }

    OrvaneProcess orvane(bus, kRemember, kAnswerCrashQuestion);
    ASSERT_TRUE(orvane.waitForLine("session restored"));
    EXPECT_TRUE(orvane.waitForLine("url_load 1 " + page));
    EXPECT_FALSE(orvane.hasLine("alert RestoreAfterCrashTitle answered 1000"));
    ASSERT_TRUE(bus.activate("quit"));
    EXPECT_EQ(orvane.waitForExit(), 0);
}

// A tab whose load turned into a download has finished that load: the session
// keeps what the tab shows (an empty tab here), not the download's address, so
// the next start does not fetch the file again.
TEST(OrvaneSession, ATabWhoseLoadBecameADownloadDoesNotDownloadItAgainAtTheNextStart)
{
    ASSERT_TRUE(FileUtil::fileExists(programPath()));
    test::LoopbackServer server;
    server.handle("/page", {200, {}, "<title>Page</title>"});
    test::HttpResponse file{200, {{"Content-Disposition", "attachment; filename=report.bin"}}, std::string(64 * 1024, 'x')};
    file.contentType = "application/octet-stream";
    server.handle("/report.bin", file);
    const std::string page = server.url("/page"), download = server.url("/report.bin");
    const std::string saved = homeDir() + "/Downloads/report.bin";
    SessionBus bus;
    ASSERT_FALSE(bus.address.empty());
    const auto args = with(kRemember, {"-orvane.warn_when_closing", "NO"});
    {
        OrvaneProcess orvane(bus, with(args, {page}));
        ASSERT_TRUE(orvane.waitForLine("url_load 1 " + page));
        // The download's address opens in a new tab, which receives the file.
        ASSERT_TRUE(bus.activate("open-url", g_variant_new_string(download.c_str())));
        // Over when the downloads list is saved with the whole file.
        auto finished = [&] {
            auto list = PropertyList::parse(test::readFile(profileDir() + "/downloads.plist"));
            if (!list || !list->isArray())
                return false;
            for (const Value& entry : list->asArray())
                if (entry.get("sourceURL").asString() == download && entry.get("currentProgress").asInteger(0) == 64 * 1024 &&
                    entry.get("downloadSize").asInteger(0) == 64 * 1024)
                    return true;
            return false;
        };
        ASSERT_TRUE(RunLoop::runUntil(finished, 30)) << orvane.output();
        EXPECT_EQ(test::readFile(saved).size(), 64u * 1024);
        EXPECT_EQ(server.requestCount("/report.bin"), 1u);
        ASSERT_TRUE(bus.activate("quit"));
        EXPECT_EQ(orvane.waitForExit(), 0) << orvane.output();
    }
    // The page's tab and an empty tab: the download is not the tab's address.
    EXPECT_EQ(sessionTabs(), (std::vector<std::string>{page, "about:blank"}));

    OrvaneProcess orvane(bus, args, kAnswerCrashQuestion);
    ASSERT_TRUE(orvane.waitForLine("session restored"));
    EXPECT_FALSE(RunLoop::runUntil([&] { return server.requestCount("/report.bin") > 1; }, 3))
        << "the file was fetched again at the start";
    EXPECT_FALSE(FileUtil::fileExists(homeDir() + "/Downloads/report 2.bin"));
    ASSERT_TRUE(bus.activate("quit"));
    EXPECT_EQ(orvane.waitForExit(), 0);
    EXPECT_EQ(sessionTabs(), (std::vector<std::string>{page, "about:blank"}));
}

// The desktop's session manager as GTK finds it on the session bus: clients
// register (each gets its own object), and the manager asks one of them whether
// the session may end.
class FakeSessionManager {
public:
    static constexpr const char* kName = "org.gnome.SessionManager";

    explicit FakeSessionManager(GDBusConnection* connection) : m_connection(connection)
    {
        static const char* xml =
            "<node>"
            "<interface name='org.gnome.SessionManager'>"
            "<method name='RegisterClient'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
            "<arg type='o' direction='out'/></method>"
            "</interface>"
            "<interface name='org.gnome.SessionManager.ClientPrivate'>"
            "<method name='EndSessionResponse'><arg type='b' direction='in'/><arg type='s' direction='in'/></method>"
            "</interface>"
            "</node>";
        m_info = g_dbus_node_info_new_for_xml(xml, nullptr);
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer user) {
                static_cast<FakeSessionManager*>(user)->call(path, method, parameters, invocation);
            },
            nullptr, nullptr, {}};
        m_vtable = &vtable;
        m_objects.push_back(g_dbus_connection_register_object(connection, "/org/gnome/SessionManager",
                                                              m_info->interfaces[0], &vtable, this, nullptr, nullptr));
        m_owner = g_bus_own_name_on_connection(
            connection, kName, G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, gpointer user) { static_cast<FakeSessionManager*>(user)->m_owned = true; },
            nullptr, this, nullptr);
        RunLoop::runUntil([&] { return m_owned; }, 10);
    }
    ~FakeSessionManager()
    {
        g_bus_unown_name(m_owner);
        for (guint id : m_objects)
            g_dbus_connection_unregister_object(m_connection, id);
        g_dbus_node_info_unref(m_info);
    }
    bool owned() const { return m_owned; }
    bool isRegistered(const std::string& application) const { return m_clients.count(application) != 0; }
    void queryEndSession(const std::string& application)
    {
        g_dbus_connection_emit_signal(m_connection, nullptr, m_clients[application].c_str(),
                                      "org.gnome.SessionManager.ClientPrivate", "QueryEndSession",
                                      g_variant_new("(u)", 0u), nullptr);
        g_dbus_connection_flush_sync(m_connection, nullptr, nullptr);
    }

    // The answers to the question, by client application.
    std::map<std::string, std::vector<bool>> responses;

private:
    void call(const std::string& path, const std::string& method, GVariant* parameters,
              GDBusMethodInvocation* invocation)
    {
        if (method == "RegisterClient") {
            const gchar* application = nullptr;
            g_variant_get(parameters, "(&s&s)", &application, nullptr);
            const std::string client = "/org/gnome/SessionManager/Client" + std::to_string(m_clients.size() + 1);
            m_clients[application ? application : ""] = client;
            m_objects.push_back(g_dbus_connection_register_object(m_connection, client.c_str(), m_info->interfaces[1],
                                                                  m_vtable, this, nullptr, nullptr));
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", client.c_str()));
            return;
        }
        gboolean ok = FALSE;
        g_variant_get(parameters, "(b&s)", &ok, nullptr);
        for (const auto& [application, client] : m_clients)
            if (client == path)
                responses[application].push_back(ok);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    GDBusConnection* m_connection;
    GDBusNodeInfo* m_info = nullptr;
    const GDBusInterfaceVTable* m_vtable = nullptr;
    std::map<std::string, std::string> m_clients; // application -> client object
    std::vector<guint> m_objects;
    guint m_owner = 0;
    bool m_owned = false;
};

TEST(OrvaneSession, TheEndOfTheDesktopSessionSavesAndEndsNormally)
{
    ASSERT_TRUE(FileUtil::fileExists(programPath()));
    test::LoopbackServer server;
    server.handle("/page", {200, {}, "<title>Page</title>"});
    const std::string page = server.url("/page");
    SessionBus bus;
    ASSERT_FALSE(bus.address.empty());
    FakeSessionManager manager(bus.connection());
    ASSERT_TRUE(manager.owned());
    {
        OrvaneProcess orvane(bus, with(kRemember, {page}));
        ASSERT_TRUE(orvane.waitForLine("url_load 1 " + page));
        ASSERT_TRUE(manager.isRegistered("org.orvane.Orvane")) << "the program registers with the session";
        manager.queryEndSession("org.orvane.Orvane");
        EXPECT_EQ(orvane.waitForExit(), 0) << orvane.output();
        EXPECT_TRUE(orvane.hasLine("terminating: end of session")) << orvane.output();
        EXPECT_TRUE(orvane.hasLine("terminated normally=1"));
        EXPECT_EQ(manager.responses["org.orvane.Orvane"], std::vector<bool>{true}) << "the session may end";
    }
    EXPECT_EQ(cleanEndFlag(), true);
    EXPECT_EQ(sessionTabs(), std::vector<std::string>{page});
}

// A quit (the application's quit action or a termination signal) while an alert
// waits for its answer: the alert goes, the profile is saved, the process ends.
TEST(OrvaneSession, QuittingWhileAProfileAlertIsOpenEndsTheProcess)
{
    ASSERT_TRUE(FileUtil::fileExists(programPath()));
    SessionBus bus;
    ASSERT_FALSE(bus.address.empty());
    for (const bool bySignal : {false, true}) {
        SCOPED_TRACE(bySignal ? "SIGTERM" : "quit action");
        // A damaged bookmark file with a good backup: the program tells the user
        // once start-up has finished, and the alert stays until answered.
        test::writeFile(profileDir() + "/bookmarks.plist", "not a property list");
        test::writeFile(profileDir() + "/bookmarks.plist.bak",
                        test::readFile(std::string(ORVANE_SOURCE_DIR) + "/resources/bookmarks/bookmarks.plist"));
        OrvaneProcess orvane(bus, {}, kAnswerCrashQuestion);
        ASSERT_TRUE(orvane.waitForLine("alert ProfileRecoveredTitle"));
        if (bySignal)
            orvane.sendSignal(SIGTERM);
        else
            ASSERT_TRUE(bus.activate("quit"));
        EXPECT_EQ(orvane.waitForExit(), 0) << orvane.output();
        EXPECT_TRUE(orvane.hasLine("terminated normally=1")) << orvane.output();
    }
}

// Text that is not UTF-8 on the command line is no address: it is refused with
// a message, whether the program starts with it or hands it to the running one,
// and no tab tries to show it.
TEST(OrvaneSession, ACommandLineAddressThatIsNotUtf8IsRefused)
{
    ASSERT_TRUE(FileUtil::fileExists(programPath()));
    test::LoopbackServer server;
    server.handle("/page", {200, {}, "<title>Page</title>"});
    const std::string page = server.url("/page");
    const std::string bad = "\xc3\x28\xa0\xa1";
    const std::string message = "Not opened: \"\\xC3(\\xA0\\xA1\" is not an address";
    SessionBus bus;
    ASSERT_FALSE(bus.address.empty());

    OrvaneProcess orvane(bus, {bad, page}, {}, true);
    ASSERT_TRUE(orvane.waitForLine("url_load 1 " + page));
    EXPECT_TRUE(orvane.hasText(message)) << orvane.output();

    OrvaneProcess second(bus, {bad}, {}, true);
    EXPECT_EQ(second.waitForExit(), 0);
    EXPECT_TRUE(second.hasText(message)) << second.output();

    RunLoop::runFor(1.0);
    EXPECT_FALSE(orvane.hasText("%C3(")) << orvane.output();
    EXPECT_FALSE(orvane.hasText("Web content process ended")) << orvane.output();
    ASSERT_TRUE(bus.activate("quit"));
    EXPECT_EQ(orvane.waitForExit(), 0);
}

} // namespace

// The real program under Xvfb: a first start on a loopback page, an address
// handed over by a second start, quitting with the session and the clean-end
// record written, the next start restoring the tabs, and the crash question
// after a killed process. The program reports progress on its standard output
// through its test hooks; requests reach it over a private D-Bus session bus.

#include "app/QuitSequence.h"
#include "platform/FileUtil.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "support/LoopbackServer.h"
#include "support/HostilePropertyList.h"
#include "support/TestEnvironment.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

using namespace orvane;

namespace {

std::string programPath()
{
    gchar* self = g_file_read_link("/proc/self/exe", nullptr);
    std::string dir = self ? std::string(self) : std::string();
    g_free(self);
    dir = dir.substr(0, dir.rfind('/'));
    return dir + "/../src/orvane";
}

// A private session bus for the program and the test.
class SessionBus {
public:
    SessionBus()
    {
        const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1", nullptr};
        GError* error = nullptr;
        m_process = g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error);
        if (!m_process) {
            ADD_FAILURE() << "dbus-daemon: " << (error ? error->message : "");
            g_clear_error(&error);
            return;
        }
        GDataInputStream* in = g_data_input_stream_new(g_subprocess_get_stdout_pipe(m_process));
        gchar* line = g_data_input_stream_read_line_utf8(in, nullptr, nullptr, nullptr);
        address = line ? line : "";
        g_free(line);
        g_object_unref(in);
    }
    ~SessionBus()
    {
        if (m_connection) {
            g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
            g_object_unref(m_connection);
        }
        if (m_process) {
            g_subprocess_force_exit(m_process);
            g_subprocess_wait(m_process, nullptr, nullptr);
            g_object_unref(m_process);
        }
    }
    GDBusConnection* connection()
    {
        if (!m_connection)
            m_connection = g_dbus_connection_new_for_address_sync(
                address.c_str(),
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
        return m_connection;
    }
    // Activates an action of the running program.
    bool activate(const std::string& action, GVariant* parameter = nullptr)
    {
        GVariantBuilder params;
        g_variant_builder_init(&params, G_VARIANT_TYPE("av"));
        if (parameter)
            g_variant_builder_add(&params, "v", parameter);
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            connection(), "org.orvane.Orvane", "/org/orvane/Orvane", "org.gtk.Actions", "Activate",
            g_variant_new("(sava{sv})", action.c_str(), &params, nullptr), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000,
            nullptr, &error);
        if (!reply) {
            ADD_FAILURE() << "activating " << action << ": " << (error ? error->message : "");
            g_clear_error(&error);
            return false;
        }
        g_variant_unref(reply);
        return true;
    }

    std::string address;

private:
    GSubprocess* m_process = nullptr;
    GDBusConnection* m_connection = nullptr;
};

// One run of the program with its output lines collected.
class OrvaneProcess {
public:
    OrvaneProcess(const SessionBus& bus, const std::vector<std::string>& args,
                  const std::vector<std::pair<std::string, std::string>>& env = {})
    {
        GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE);
        g_subprocess_launcher_setenv(launcher, "DBUS_SESSION_BUS_ADDRESS", bus.address.c_str(), TRUE);
        g_subprocess_launcher_setenv(launcher, "ORVANE_TEST_HOOKS", "1", TRUE);
        g_subprocess_launcher_setenv(launcher, "GTK_A11Y", "none", TRUE);
        g_subprocess_launcher_setenv(launcher, "NO_AT_BRIDGE", "1", TRUE);
        for (const auto& [k, v] : env)
            g_subprocess_launcher_setenv(launcher, k.c_str(), v.c_str(), TRUE);
        std::vector<std::string> argv{programPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<const char*> cargv;
        for (const auto& a : argv)
            cargv.push_back(a.c_str());
        cargv.push_back(nullptr);
        GError* error = nullptr;
        m_process = g_subprocess_launcher_spawnv(launcher, cargv.data(), &error);
        g_object_unref(launcher);
        if (!m_process) {
            ADD_FAILURE() << "starting orvane: " << (error ? error->message : "");
            g_clear_error(&error);
            return;
        }
        m_alive = std::make_shared<bool>(true);
        g_subprocess_wait_async(
            m_process, nullptr,
            [](GObject*, GAsyncResult*, gpointer user) {
                std::unique_ptr<std::pair<OrvaneProcess*, std::shared_ptr<bool>>> ctx(
                    static_cast<std::pair<OrvaneProcess*, std::shared_ptr<bool>>*>(user));
                if (*ctx->second)
                    ctx->first->m_exited = true;
            },
            new std::pair<OrvaneProcess*, std::shared_ptr<bool>>(this, m_alive));
        m_in = g_data_input_stream_new(g_subprocess_get_stdout_pipe(m_process));
        readNextLine();
    }
    ~OrvaneProcess()
    {
        if (m_process && !exited())
            kill();
        *m_alive = false;
        if (m_in)
            g_object_unref(m_in);
        if (m_process)
            g_object_unref(m_process);
    }

    bool hasLine(const std::string& line) const
    {
        return std::find(lines.begin(), lines.end(), "orvane-test: " + line) != lines.end();
    }
    bool waitForLine(const std::string& line, double seconds = 30)
    {
        bool ok = RunLoop::runUntil([&] { return hasLine(line); }, seconds);
        if (!ok)
            ADD_FAILURE() << "no line \"" << line << "\"; output:\n" << output();
        return ok;
    }
    bool exited() const { return !m_process || m_exited; }
    // The exit status, or -1 when it did not end in time.
    int waitForExit(double seconds = 30)
    {
        if (!RunLoop::runUntil([&] { return exited(); }, seconds))
            return -1;
        return g_subprocess_get_if_exited(m_process) ? g_subprocess_get_exit_status(m_process) : -2;
    }
    void kill()
    {
        g_subprocess_send_signal(m_process, SIGKILL);
        g_subprocess_wait(m_process, nullptr, nullptr);
        m_exited = true;
    }
    std::string output() const
    {
        std::string all;
        for (const auto& l : lines)
            all += l + "\n";
        return all;
    }

    std::vector<std::string> lines;

private:
    void readNextLine()
    {
        auto alive = m_alive;
        g_data_input_stream_read_line_async(
            m_in, G_PRIORITY_DEFAULT, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer user) {
                std::unique_ptr<std::pair<OrvaneProcess*, std::shared_ptr<bool>>> ctx(
                    static_cast<std::pair<OrvaneProcess*, std::shared_ptr<bool>>*>(user));
                gchar* line = g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(source), result, nullptr,
                                                                        nullptr);
                if (!*ctx->second || !line) {
                    g_free(line);
                    return;
                }
                ctx->first->lines.push_back(line);
                g_free(line);
                ctx->first->readNextLine();
            },
            new std::pair<OrvaneProcess*, std::shared_ptr<bool>>(this, alive));
    }

    GSubprocess* m_process = nullptr;
    GDataInputStream* m_in = nullptr;
    bool m_exited = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

std::vector<std::string> sessionTabs()
{
    std::vector<std::string> tabs;
    auto plist = PropertyList::parse(test::readFile(test::profileDir() + "/WindowState.plist"));
    if (!plist)
        return tabs;
    for (const Value& window : plist->get("BrowserWindows").asArray())
        for (const Value& tab : window.get("Tabs").asArray())
            tabs.push_back(tab.asString());
    return tabs;
}

std::optional<bool> cleanEndFlag()
{
    auto plist = PropertyList::parse(test::readFile(test::homeDir() + "/.config/orvane/org.orvane.Orvane.plist"));
    if (!plist || !plist->has(kPreviousSessionTerminatedNormallyKey))
        return std::nullopt;
    return plist->get(kPreviousSessionTerminatedNormallyKey).asBool();
}

// The colour of the screenshot's pixel at the middle of the page.
std::optional<std::uint32_t> pagePixel(const std::string& png)
{
    GError* error = nullptr;
    GdkTexture* texture = gdk_texture_new_from_filename(png.c_str(), &error);
    if (!texture) {
        g_clear_error(&error);
        return std::nullopt;
    }
    const int w = gdk_texture_get_width(texture), h = gdk_texture_get_height(texture);
    std::vector<std::uint32_t> pixels(std::size_t(w) * std::size_t(h));
    gdk_texture_download(texture, reinterpret_cast<guchar*>(pixels.data()), std::size_t(w) * 4);
    g_object_unref(texture);
    return pixels[std::size_t(h / 2) * std::size_t(w) + std::size_t(w / 2)] & 0xffffff;
}

TEST(Orvane, RunsQuitsRestoresAndAsksAfterACrash)
{
    ASSERT_TRUE(FileUtil::fileExists(programPath())) << "build the orvane target first: " << programPath();
    test::LoopbackServer server;
    server.handle("/first", {200, {}, "<title>First</title><body style='background:#88cc88'><h1>First page</h1>"});
    server.handle("/second", {200, {}, "<title>Second</title><body>Second page</body>"});
    const std::string first = server.url("/first"), second = server.url("/second");
    const std::string shot = test::homeDir() + "/first.png";
    SessionBus bus;
    ASSERT_FALSE(bus.address.empty());
    const std::vector<std::string> remember{"-orvane.remember_window_state", "YES"};

    // A fresh profile and a loopback address: a window shows the page.
    {
        auto args = remember;
        args.push_back(first);
        OrvaneProcess orvane(bus, args,
                             {{"ORVANE_TEST_SCREENSHOT", shot}, {"ORVANE_TEST_ALERT_ANSWERS", "QuitConfirmation=1000"}});
        ASSERT_TRUE(orvane.waitForLine("url_load 1 " + first));
        EXPECT_TRUE(orvane.hasLine("session cleared"));
        ASSERT_TRUE(orvane.waitForLine("screenshot " + shot));
        // Shots follow every half second until the page has painted.
        std::optional<std::uint32_t> pixel;
        RunLoop::runUntil([&] {
            pixel = pagePixel(shot);
            return pixel && *pixel == 0x88cc88u;
        }, 10);
        if (getenv("ORVANE_KEEP_SCREENSHOT"))
            FileUtil::writeFileAtomically(getenv("ORVANE_KEEP_SCREENSHOT"), test::readFile(shot));
        ASSERT_TRUE(pixel);
        EXPECT_EQ(*pixel & 0xffffff, 0x88cc88u) << std::hex << *pixel << " (RGBA bytes, little-endian)";

        // A second start hands its address to the running program and ends.
        OrvaneProcess secondStart(bus, {second});
        EXPECT_EQ(secondStart.waitForExit(), 0);
        ASSERT_TRUE(orvane.waitForLine("url_load 1 " + second));

        // Quitting writes the session and the clean-end record.
        ASSERT_TRUE(bus.activate("quit"));
        EXPECT_EQ(orvane.waitForExit(), 0) << orvane.output();
        EXPECT_TRUE(orvane.hasLine("alert QuitConfirmation answered 1000")) << "two tabs: the quit warning";
        EXPECT_TRUE(orvane.hasLine("terminated normally=1"));
    }
    EXPECT_EQ(sessionTabs(), (std::vector<std::string>{first, second}));
    EXPECT_EQ(cleanEndFlag(), true);

    // The next start restores both tabs; then the process is killed.
    {
        OrvaneProcess orvane(bus, remember);
        ASSERT_TRUE(orvane.waitForLine("session restored"));
        EXPECT_TRUE(orvane.waitForLine("url_load 1 " + first) || orvane.hasLine("url_load 1 " + second));
        EXPECT_EQ(cleanEndFlag(), false) << "a running program leaves NO behind";
        orvane.kill();
    }

    // After the crash the program asks; the prepared answer restores.
    {
        OrvaneProcess orvane(bus, remember, {{"ORVANE_TEST_ALERT_ANSWERS", "RestoreAfterCrashTitle=1000"}});
        ASSERT_TRUE(orvane.waitForLine("alert RestoreAfterCrashTitle answered 1000"));
        ASSERT_TRUE(orvane.waitForLine("session restored"));
        orvane.kill();
    }
    EXPECT_FALSE(sessionTabs().empty());

    // Declining starts afresh and deletes the session file.
    {
        OrvaneProcess orvane(bus, remember, {{"ORVANE_TEST_ALERT_ANSWERS", "RestoreAfterCrashTitle=1001"}});
        ASSERT_TRUE(orvane.waitForLine("alert RestoreAfterCrashTitle answered 1001"));
        ASSERT_TRUE(orvane.waitForLine("session cleared"));
        ASSERT_TRUE(orvane.waitForLine("launched"));
        ASSERT_TRUE(bus.activate("quit"));
        EXPECT_EQ(orvane.waitForExit(), 0);
    }
    EXPECT_EQ(cleanEndFlag(), true);
}

TEST(Orvane, OpenAddressRequestIsCheckedAndPaneChecksNeverStartTheApplication)
{
    ASSERT_TRUE(FileUtil::fileExists(programPath()));
    test::LoopbackServer server;
    server.handle("/page", {200, {}, "<title>Page</title>"});
    SessionBus bus;
    // A damaged bookmark file with a good backup: the program tells the user once
    // start-up has finished.
    test::writeFile(test::profileDir() + "/bookmarks.plist", "not a property list");
    test::writeFile(test::profileDir() + "/bookmarks.plist.bak",
                    test::readFile(std::string(ORVANE_SOURCE_DIR) + "/resources/bookmarks/bookmarks.plist"));
    {
        OrvaneProcess orvane(bus, {}, {{"ORVANE_TEST_ALERT_ANSWERS", "ProfileRecoveredTitle=1000"}});
        ASSERT_TRUE(orvane.waitForLine("launched"));
        ASSERT_TRUE(orvane.waitForLine("alert ProfileRecoveredTitle answered 1000"));
        EXPECT_LT(std::find(orvane.lines.begin(), orvane.lines.end(), "orvane-test: initialized"),
                  std::find(orvane.lines.begin(), orvane.lines.end(),
                            "orvane-test: alert ProfileRecoveredTitle answered 1000"));
        ASSERT_TRUE(bus.activate("open-url", g_variant_new_string("javascript:alert(1)")));
        ASSERT_TRUE(bus.activate("open-url", g_variant_new_string(server.url("/page").c_str())));
        ASSERT_TRUE(orvane.waitForLine("url_load 1 " + server.url("/page")));
        EXPECT_EQ(std::count_if(orvane.lines.begin(), orvane.lines.end(),
                                [](const std::string& l) { return l.find("javascript") != std::string::npos; }),
                  0);
        ASSERT_TRUE(bus.activate("quit"));
        EXPECT_EQ(orvane.waitForExit(), 0) << orvane.output();
    }

    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{"--verify-bundled-panes"}, 0},
        {{"--verify-external-pane", "/nonexistent/Some.prefPane"}, 1},
    };
    for (const Case& c : cases) {
        OrvaneProcess check(bus, c.args);
        EXPECT_EQ(check.waitForExit(), c.status);
        EXPECT_FALSE(check.hasLine("launched"));
    }
}

TEST(Orvane, ProfileAndStartAddressComeFromTheCommandLine)
{
    ASSERT_TRUE(FileUtil::fileExists(programPath()));
    test::LoopbackServer server;
    server.handle("/start", {200, {}, "<title>Start</title>"});
    const std::string profile = test::makeTempDir("other-profile");
    SessionBus bus;
    OrvaneProcess orvane(bus, {"-profile", profile, "-url", server.url("/start"), "-orvane.remember_window_state", "YES"},
                         {{"QEX_UNBUFFERED_STDIO", "1"}});
    ASSERT_TRUE(orvane.waitForLine("url_load 1 " + server.url("/start")));
    EXPECT_EQ(orvane.lines.front(), "stdout and stderr unbuffered");
    ASSERT_TRUE(bus.activate("quit"));
    EXPECT_EQ(orvane.waitForExit(), 0);
    EXPECT_TRUE(FileUtil::fileExists(profile + "/WindowState.plist"));
    EXPECT_FALSE(FileUtil::fileExists(test::profileDir() + "/WindowState.plist"));
}

TEST(Orvane, ProfileFilesNestedTooDeeplyAreSetAsideAndTheBackupOrDefaultsTakeOver)
{
    ASSERT_TRUE(FileUtil::fileExists(programPath()));
    // Each of these crashed the program at every start, before any window appeared.
    const std::string bookmarks = test::profileDir() + "/bookmarks.plist";
    const std::string session = test::profileDir() + "/WindowState.plist";
    const std::string settings = test::homeDir() + "/.config/orvane/org.orvane.Orvane.plist";
    const std::string hostile = test::nestedBinaryPropertyList(100000);
    FileUtil::createDirectories(FileUtil::dirname(settings));
    test::writeFile(bookmarks, hostile);
    test::writeFile(bookmarks + ".bak",
                    test::readFile(std::string(ORVANE_SOURCE_DIR) + "/resources/bookmarks/bookmarks.plist"));
    test::writeFile(session, hostile);
    test::writeFile(settings, hostile);
    SessionBus bus;
    {
        OrvaneProcess orvane(bus, {"-orvane.remember_window_state", "YES"},
                             {{"ORVANE_TEST_ALERT_ANSWERS", "ProfileRecoveredTitle=1000,ProfileReadFailedTitle=1000"}});
        ASSERT_TRUE(orvane.waitForLine("launched")) << orvane.output();
        ASSERT_TRUE(orvane.waitForLine("alert ProfileRecoveredTitle answered 1000")) << orvane.output();
        ASSERT_TRUE(orvane.waitForLine("alert ProfileReadFailedTitle answered 1000")) << orvane.output();
        ASSERT_TRUE(bus.activate("quit"));
        EXPECT_EQ(orvane.waitForExit(), 0) << orvane.output();
    }
    for (const std::string& path : {bookmarks, session, settings}) {
        std::vector<std::string> copies;
        for (const auto& name : FileUtil::listDirectory(FileUtil::dirname(path)))
            if (name.rfind(FileUtil::basename(path) + ".corrupt-", 0) == 0)
                copies.push_back(name);
        ASSERT_EQ(copies.size(), 1u) << path;
        EXPECT_EQ(test::readFile(FileUtil::dirname(path) + "/" + copies[0]), hostile) << path;
    }
}

} // namespace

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
#include "support/TestEnvironment.h"

#include <gio/gio.h>
#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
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

// Asks again every tenth of a second until the answer is yes or the deadline
// passes (for conditions outside this process, which wake no main loop).
bool poll(const std::function<bool()>& pred, double seconds)
{
    const gint64 deadline = g_get_monotonic_time() + gint64(seconds * 1e6);
    while (!pred()) {
        if (g_get_monotonic_time() >= deadline)
            return false;
        RunLoop::runFor(0.1);
    }
    return true;
}

// A private X display with a window manager (openbox): the program's window can
// be activated there and takes real key and pointer events (XTest, sent with
// xdotool) exactly as from a person, with no other test's window taking the focus.
class PrivateDesktop {
public:
    PrivateDesktop()
    {
        int fds[2];
        if (pipe(fds) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        GSubprocessLauncher* launcher = g_subprocess_launcher_new(
            GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
        g_subprocess_launcher_take_fd(launcher, fds[1], 3);
        const char* xvfb[] = {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", nullptr};
        GError* error = nullptr;
        m_server = g_subprocess_launcher_spawnv(launcher, xvfb, &error);
        g_object_unref(launcher); // closes our end of the pipe: a failed server gives end of file
        if (!m_server) {
            ADD_FAILURE() << "Xvfb: " << (error ? error->message : "");
            g_clear_error(&error);
            close(fds[0]);
            return;
        }
        GInputStream* pipeIn = g_unix_input_stream_new(fds[0], TRUE);
        GDataInputStream* in = g_data_input_stream_new(pipeIn);
        gchar* number = g_data_input_stream_read_line_utf8(in, nullptr, nullptr, nullptr);
        if (number && *number)
            display = std::string(":") + number;
        g_free(number);
        g_object_unref(in);
        g_object_unref(pipeIn);
        if (display.empty()) {
            ADD_FAILURE() << "Xvfb named no display";
            return;
        }
        GSubprocessLauncher* wm = g_subprocess_launcher_new(
            GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
        g_subprocess_launcher_setenv(wm, "DISPLAY", display.c_str(), TRUE);
        const char* openbox[] = {"openbox", "--sm-disable", nullptr};
        m_windowManager = g_subprocess_launcher_spawnv(wm, openbox, &error);
        g_object_unref(wm);
        if (!m_windowManager) {
            ADD_FAILURE() << "openbox: " << (error ? error->message : "");
            g_clear_error(&error);
            return;
        }
        // The window manager is ready once it tells the current desktop.
        if (!poll([&] { return xdotool({"get_desktop"}).has_value(); }, 10))
            ADD_FAILURE() << "openbox did not start on " << display;
    }
    ~PrivateDesktop()
    {
        for (GSubprocess* p : {m_windowManager, m_server}) {
            if (!p)
                continue;
            g_subprocess_send_signal(p, SIGTERM);
            g_subprocess_wait(p, nullptr, nullptr);
            g_object_unref(p);
        }
    }

    // Runs xdotool on this display; its output, or nothing when it failed.
    std::optional<std::string> xdotool(const std::vector<std::string>& args) const
    {
        std::vector<const char*> argv{"xdotool"};
        for (const auto& a : args)
            argv.push_back(a.c_str());
        argv.push_back(nullptr);
        GSubprocessLauncher* launcher = g_subprocess_launcher_new(
            GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
        g_subprocess_launcher_setenv(launcher, "DISPLAY", display.c_str(), TRUE);
        GSubprocess* p = g_subprocess_launcher_spawnv(launcher, argv.data(), nullptr);
        g_object_unref(launcher);
        if (!p)
            return std::nullopt;
        gchar* out = nullptr;
        bool ok = g_subprocess_communicate_utf8(p, nullptr, nullptr, &out, nullptr, nullptr) &&
                  g_subprocess_get_if_exited(p) && g_subprocess_get_exit_status(p) == 0;
        std::string text = out ? out : "";
        g_free(out);
        g_object_unref(p);
        if (!ok)
            return std::nullopt;
        return text;
    }
    // The visible window with exactly this title, waiting for it until the deadline.
    std::optional<std::string> windowTitled(const std::string& title, double seconds = 20) const
    {
        std::optional<std::string> id;
        poll([&] {
            auto out = xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
            if (out && !out->empty())
                id = out->substr(0, out->find('\n'));
            return id.has_value();
        }, seconds);
        return id;
    }
    // Makes the window the active one, so that keys go to it.
    bool activate(const std::string& window) const
    {
        return xdotool({"windowactivate", "--sync", window}).has_value() &&
               poll([&] {
                   auto active = xdotool({"getactivewindow"});
                   return active && active->substr(0, active->find('\n')) == window;
               }, 5);
    }
    // Keys as xdotool names them ("ctrl+t", "Return").
    bool key(const std::string& keys) const { return xdotool({"key", "--clearmodifiers", keys}).has_value(); }
    bool type(const std::string& text) const { return xdotool({"type", "--delay", "20", text}).has_value(); }
    // A click with the pointer at the middle of the window, with modifier keys held
    // ("ctrl", "shift", "ctrl+shift" or none).
    bool clickMiddleOf(const std::string& window, int button, const std::string& modifiers) const
    {
        auto geometry = xdotool({"getwindowgeometry", "--shell", window});
        if (!geometry)
            return false;
        auto field = [&](const std::string& name) {
            auto at = geometry->find(name + "=");
            return at == std::string::npos ? 0 : std::atoi(geometry->c_str() + at + name.size() + 1);
        };
        // (Not "--sync": it waits in vain when the pointer is already there.)
        std::vector<std::string> args{"mousemove", "--window", window, std::to_string(field("WIDTH") / 2),
                                      std::to_string(field("HEIGHT") / 2)};
        if (!modifiers.empty())
            args.insert(args.end(), {"keydown", modifiers});
        args.insert(args.end(), {"click", std::to_string(button)});
        // The page reports a middle click after the fact: the keys stay down until
        // the program has seen it, as under a person's fingers.
        if (!modifiers.empty())
            args.insert(args.end(), {"sleep", "0.5", "keyup", modifiers});
        return xdotool(args).has_value();
    }

    std::string display;

private:
    GSubprocess* m_server = nullptr;
    GSubprocess* m_windowManager = nullptr;
};

// The program on a private desktop: its windows, titles and real input.
std::vector<std::pair<std::string, std::string>> desktopEnvironment(const PrivateDesktop& desktop,
                                                                    const std::string& alertAnswers)
{
    return {{"DISPLAY", desktop.display}, {"GDK_BACKEND", "x11"}, {"ORVANE_TEST_ALERT_ANSWERS", alertAnswers}};
}

std::optional<std::int64_t> sessionSelectedTab()
{
    auto plist = PropertyList::parse(test::readFile(test::profileDir() + "/WindowState.plist"));
    if (!plist || plist->get("BrowserWindows").asArray().size() != 1)
        return std::nullopt;
    return plist->get("BrowserWindows").asArray().front().get("SelectedTab").asInteger();
}

// A new user's profile: three tabs opened by hand and the program quit through
// its quit action come back at the next start, the chosen tab in front.
TEST(Orvane, FreshProfileRestoresItsTabsAfterAQuit)
{
    ASSERT_TRUE(FileUtil::fileExists(programPath()));
    test::LoopbackServer server;
    server.handle("/alpha", {200, {}, "<title>Alpha</title><body>Alpha</body>"});
    // A link that fills the page: a click anywhere on the page is on it.
    server.handle("/beta", {200, {}, "<title>Beta</title><body style='margin:0'>"
                                     "<a href='/gamma' style='position:fixed;inset:0'>to gamma</a>"});
    server.handle("/gamma", {200, {}, "<title>Gamma</title><body>Gamma</body>"});
    const std::string alpha = server.url("/alpha"), beta = server.url("/beta"), gamma = server.url("/gamma");
    PrivateDesktop desktop;
    ASSERT_FALSE(desktop.display.empty());
    SessionBus bus;
    ASSERT_FALSE(bus.address.empty());
    const auto env = desktopEnvironment(desktop, "QuitConfirmation=1000");

    {
        // No preference on the command line: the bundled defaults decide.
        OrvaneProcess orvane(bus, {alpha}, env);
        ASSERT_TRUE(orvane.waitForLine("url_load 1 " + alpha));
        auto window = desktop.windowTitled("Alpha");
        ASSERT_TRUE(window);
        ASSERT_TRUE(desktop.activate(*window));
        // A second tab: typed into the address field of a new tab.
        ASSERT_TRUE(desktop.key("ctrl+t"));
        RunLoop::runFor(0.3);
        ASSERT_TRUE(desktop.type(beta));
        ASSERT_TRUE(desktop.key("Return"));
        ASSERT_TRUE(orvane.waitForLine("url_load 1 " + beta));
        ASSERT_TRUE(desktop.windowTitled("Beta"));
        // A third: a link Ctrl+clicked on the second opens behind it, which stays in front.
        ASSERT_TRUE(desktop.clickMiddleOf(*window, 1, "ctrl"));
        ASSERT_TRUE(orvane.waitForLine("url_load 1 " + gamma));
        RunLoop::runFor(0.5);
        ASSERT_TRUE(desktop.windowTitled("Beta", 0));

        ASSERT_TRUE(bus.activate("quit"));
        EXPECT_EQ(orvane.waitForExit(), 0) << orvane.output();
        EXPECT_TRUE(orvane.hasLine("alert QuitConfirmation answered 1000")) << "three tabs: the quit warning";
    }
    EXPECT_EQ(sessionTabs(), (std::vector<std::string>{alpha, beta, gamma}));
    EXPECT_EQ(sessionSelectedTab(), 1);

    {
        OrvaneProcess orvane(bus, {}, env);
        ASSERT_TRUE(orvane.waitForLine("session restored"));
        for (const std::string& address : {alpha, beta, gamma})
            EXPECT_TRUE(orvane.waitForLine("url_load 1 " + address));
        // The window shows the tab that was in front.
        EXPECT_TRUE(desktop.windowTitled("Beta"));
        EXPECT_FALSE(desktop.windowTitled("Alpha", 0.5));
        ASSERT_TRUE(bus.activate("quit"));
        EXPECT_EQ(orvane.waitForExit(), 0) << orvane.output();
    }
    EXPECT_EQ(sessionTabs(), (std::vector<std::string>{alpha, beta, gamma}));
    EXPECT_EQ(sessionSelectedTab(), 1);
}

// With a fresh profile, Ctrl+click and middle-click on a link open it in a tab
// behind the page being read; with Shift held the new tab comes to the front.
TEST(Orvane, LinksOpenBehindWithCtrlOrMiddleClickAndInFrontWithShift)
{
    ASSERT_TRUE(FileUtil::fileExists(programPath()));
    test::LoopbackServer server;
    // The link fills the page, so a click anywhere on the page is on the link.
    server.handle("/links", {200, {}, "<title>Links</title><body style='margin:0'>"
                                      "<a href='/target' style='position:fixed;inset:0;background:#9c9'>open</a>"});
    server.handle("/target", {200, {}, "<title>Target</title><body>Target</body>"});
    const std::string links = server.url("/links"), target = server.url("/target");
    PrivateDesktop desktop;
    ASSERT_FALSE(desktop.display.empty());
    SessionBus bus;
    ASSERT_FALSE(bus.address.empty());
    OrvaneProcess orvane(bus, {links}, desktopEnvironment(desktop, "QuitConfirmation=1000"));
    ASSERT_TRUE(orvane.waitForLine("url_load 1 " + links));
    auto window = desktop.windowTitled("Links");
    ASSERT_TRUE(window);
    ASSERT_TRUE(desktop.activate(*window));

    struct Case {
        const char* name;
        int button;
        const char* modifiers;
        bool front;
    };
    const Case cases[] = {
        {"Ctrl+click", 1, "ctrl", false},
        {"middle-click", 2, "", false},
        {"Ctrl+Shift+click", 1, "ctrl+shift", true},
        {"Shift+middle-click", 2, "shift", true},
    };
    auto targetLoads = [&] { return std::count(orvane.lines.begin(), orvane.lines.end(), "orvane-test: url_load 1 " + target); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = targetLoads();
        ASSERT_TRUE(desktop.clickMiddleOf(*window, c.button, c.modifiers));
        ASSERT_TRUE(RunLoop::runUntil([&] { return targetLoads() == before + 1; }, 15)) << orvane.output();
        if (c.front) {
            EXPECT_TRUE(desktop.windowTitled("Target", 10));
            // Closing the tab goes back to the page that opened it.
            ASSERT_TRUE(desktop.key("ctrl+w"));
            EXPECT_TRUE(desktop.windowTitled("Links", 10));
        } else {
            RunLoop::runFor(0.5);
            EXPECT_TRUE(desktop.windowTitled("Links", 0));
            EXPECT_FALSE(desktop.windowTitled("Target", 0));
        }
    }
    ASSERT_TRUE(bus.activate("quit"));
    EXPECT_EQ(orvane.waitForExit(), 0) << orvane.output();
    // The page stayed in its own tab; the two tabs opened behind are still there.
    EXPECT_EQ(sessionTabs(), (std::vector<std::string>{links, target, target}));
}

} // namespace

/*
 * Runs the built program as a child and lets a test drive it from outside. A SessionBus starts
 * first and holds the address that an OrvaneProcess hands to its child, so actions sent over that
 * bus reach the child. Output lines and the exit arrive through asynchronous callbacks on the main
 * loop, and the waiting methods run that loop until a condition holds. The bus must outlive the
 * runs that use it. The free functions read the profile files from disk, so call them after the
 * run being checked has ended.
 */
#pragma once
// The real program as a child process for whole-application tests: a private
// session bus for it, its test-hook output lines, its exit, signals to it, and
// the profile files it leaves ("WindowState.plist" and the clean-end record).

#include "app/QuitSequence.h"
#include "platform/FileUtil.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "support/TestEnvironment.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <sys/types.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::test {

// The path is relative to the test's own executable, not to the working directory: a test at
// /b/tests/t gives /b/tests/../src/orvane. The tests check that the file exists before they start
// it.
inline std::string programPath()
{
    gchar* self = g_file_read_link("/proc/self/exe", nullptr);
    std::string dir = self ? std::string(self) : std::string();
    g_free(self);
    dir = dir.substr(0, dir.rfind('/'));
    return dir + "/../src/orvane";
}

// A private session bus for the program and the test; with a configuration
// file, a bus of that configuration instead of the session one.
class SessionBus {
public:
    explicit SessionBus(const std::string& configFile = {})
    {
        const std::string config = configFile.empty() ? std::string("--session") : "--config-file=" + configFile;
        // --nofork keeps the daemon as the direct child, so the destructor can end it by its
        // process handle. The address goes to descriptor 1, which is the pipe read below.
        const char* argv[] = {"dbus-daemon", config.c_str(), "--nofork", "--nopidfile", "--print-address=1", nullptr};
        GError* error = nullptr;
        m_process = g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error);
        if (!m_process) {
            ADD_FAILURE() << "dbus-daemon: " << (error ? error->message : "");
            g_clear_error(&error);
            return;
        }
        GDataInputStream* in = g_data_input_stream_new(g_subprocess_get_stdout_pipe(m_process));
        // This blocks until the daemon prints its address. When no line comes, the address stays
        // empty, which tests can assert on.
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
        // The wait after the forced exit makes sure the daemon is gone before the destructor
        // returns.
        if (m_process) {
            g_subprocess_force_exit(m_process);
            g_subprocess_wait(m_process, nullptr, nullptr);
            g_object_unref(m_process);
        }
    }
    GDBusConnection* connection()
    {
        // Opened at first use and kept for later calls; the bus object owns it, so callers must
        // not unref it. A failed attempt leaves null, and the next call tries again.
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
        // The action's optional parameter travels as an array of zero or one variants: "quit"
        // sends an empty array, "open-url" an array holding one string. A floating parameter is
        // taken over by the builder.
        g_variant_builder_init(&params, G_VARIANT_TYPE("av"));
        if (parameter)
            g_variant_builder_add(&params, "v", parameter);
        GError* error = nullptr;
        // Blocks for at most 10 seconds without running the main loop, so no output lines are
        // collected meanwhile. The null builder stands for an empty a{sv} array.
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
    // With `withErrors`, the lines of its standard error are collected as well.
    // `program` is what runs with the arguments: the program itself unless given
    // (another program that starts it, such as GIO's "gio open", passes its
    // standard output on to it).
    OrvaneProcess(const SessionBus& bus, const std::vector<std::string>& args,
                  const std::vector<std::pair<std::string, std::string>>& env = {}, bool withErrors = false,
                  const std::string& program = {})
    {
        // Merging standard error into the output pipe lets the one line reader collect both
        // streams.
        GSubprocessLauncher* launcher = g_subprocess_launcher_new(
            withErrors ? GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_MERGE)
                       : G_SUBPROCESS_FLAGS_STDOUT_PIPE);
        g_subprocess_launcher_setenv(launcher, "DBUS_SESSION_BUS_ADDRESS", bus.address.c_str(), TRUE);
        g_subprocess_launcher_setenv(launcher, "ORVANE_TEST_HOOKS", "1", TRUE);
        g_subprocess_launcher_setenv(launcher, "GTK_A11Y", "none", TRUE);
        g_subprocess_launcher_setenv(launcher, "NO_AT_BRIDGE", "1", TRUE);
        // Set last and with overwriting, so a test's own values win over the ones above and over
        // the inherited environment, as with DISPLAY for a private display.
        for (const auto& [k, v] : env)
            g_subprocess_launcher_setenv(launcher, k.c_str(), v.c_str(), TRUE);
        std::vector<std::string> argv{program.empty() ? programPath() : program};
        argv.insert(argv.end(), args.begin(), args.end());
        // These pointers borrow from the strings in argv, which must stay unchanged until the
        // spawn. The list ends with a null pointer.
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
        // The callback may run after this object is gone, so its context pairs the raw pointer
        // with a shared flag and checks the flag before using the pointer. The callback owns the
        // context and frees it on both paths.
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
    // A child still running is killed and reaped first, so it cannot meet the next run on the same
    // bus and profile. Clearing the flag then turns callbacks still pending into no-ops.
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

    // Whether a line of output holds the text.
    bool hasText(const std::string& text) const
    {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    // Compares the whole line after the prefix: "alert X" does not match "alert X answered 1000".
    // Use hasText for a part of a line.
    bool hasLine(const std::string& line) const
    {
        return std::find(lines.begin(), lines.end(), "orvane-test: " + line) != lines.end();
    }
    // Searches everything collected so far, so a line that came before the call counts too. It
    // cannot wait for a second occurrence of the same line.
    bool waitForLine(const std::string& line, double seconds = 30)
    {
        bool ok = RunLoop::runUntil([&] { return hasLine(line); }, seconds);
        if (!ok)
            ADD_FAILURE() << "no line \"" << line << "\"; output:\n" << output();
        return ok;
    }
    // A program that failed to start counts as exited.
    bool exited() const { return !m_process || m_exited; }
    // Every process writing to its output has ended (or closed it).
    bool outputEnded() const { return m_outputEnded; }
    // The exit status, or -1 when it did not end in time.
    int waitForExit(double seconds = 30)
    {
        if (!RunLoop::runUntil([&] { return exited(); }, seconds))
            return -1;
        // -2 means that a signal ended the process; an exit status exists only after a normal
        // exit.
        return g_subprocess_get_if_exited(m_process) ? g_subprocess_get_exit_status(m_process) : -2;
    }
    // Gives 0 when the process did not start or has already been reaped.
    pid_t pid() const
    {
        const char* id = m_process ? g_subprocess_get_identifier(m_process) : nullptr;
        return id ? pid_t(std::atoi(id)) : 0;
    }
    // Does not wait, even for SIGKILL; follow it with waitForExit.
    void sendSignal(int signal)
    {
        if (m_process && !exited())
            g_subprocess_send_signal(m_process, signal);
    }
    // Needs a started process. It blocks without the main loop, so it sets m_exited itself instead
    // of relying on the callback.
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

    // In order of arrival, without line ends; tests compare positions in it to tell which event
    // came first.
    std::vector<std::string> lines;

private:
    void readNextLine()
    {
        auto alive = m_alive;
        // One read is pending at a time, and its callback starts the next.
        g_data_input_stream_read_line_async(
            m_in, G_PRIORITY_DEFAULT, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer user) {
                std::unique_ptr<std::pair<OrvaneProcess*, std::shared_ptr<bool>>> ctx(
                    static_cast<std::pair<OrvaneProcess*, std::shared_ptr<bool>>*>(user));
                gchar* line = g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(source), result, nullptr,
                                                                        nullptr);
                // The flag comes before any use of the object; the line is freed either way.
                if (!*ctx->second) {
                    g_free(line);
                    return;
                }
                if (!line) {
                    ctx->first->m_outputEnded = true;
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
    bool m_outputEnded = false;
    // Set from the start, so the destructor can clear it even when the spawn failed.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The tabs of all windows in one list, in stored order: windows {a, b} and {c} give {a, b, c}. An
// unreadable file gives an empty list.
inline std::vector<std::string> sessionTabs()
{
    std::vector<std::string> tabs;
    auto plist = PropertyList::parse(readFile(profileDir() + "/WindowState.plist"));
    if (!plist)
        return tabs;
    for (const Value& window : plist->get("BrowserWindows").asArray())
        for (const Value& tab : window.get("Tabs").asArray())
            tabs.push_back(tab.asString());
    return tabs;
}

// The stored visit count of the profile's bookmark with this address, or -1.
inline long storedVisitCount(const std::string& url)
{
    auto plist = PropertyList::parse(readFile(profileDir() + "/bookmarks.plist"));
    if (!plist)
        return -1;
    // Walks the bookmark tree with a stack instead of recursion. The last child is visited first,
    // so among siblings with the same address the later one's count is returned.
    std::vector<Value> stack{*plist};
    while (!stack.empty()) {
        Value node = stack.back();
        stack.pop_back();
        if (node.get("URL").asString() == url)
            return long(node.get("VisitCount").asInteger(0));
        for (const Value& child : node.get("Children").asArray())
            stack.push_back(child);
    }
    return -1;
}

// No value means no file or no key, which differs from a recorded false: a test expecting false
// fails when nothing was recorded.
inline std::optional<bool> cleanEndFlag()
{
    auto plist = PropertyList::parse(readFile(homeDir() + "/.config/orvane/org.orvane.Orvane.plist"));
    if (!plist || !plist->has(kPreviousSessionTerminatedNormallyKey))
        return std::nullopt;
    return plist->get(kPreviousSessionTerminatedNormallyKey).asBool();
}

} // namespace orvane::test

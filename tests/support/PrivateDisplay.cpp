#include "support/PrivateDisplay.h"

#include "platform/RunLoop.h"

#include <gio/gio.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orvane::test {

namespace {

pid_t spawn(const std::vector<std::string>& argv, int keepFd = -1)
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    // The child: quiet, and only `keepFd` besides the standard ones.
    if (FILE* null = std::fopen("/dev/null", "w")) {
        dup2(fileno(null), STDOUT_FILENO);
        dup2(fileno(null), STDERR_FILENO);
    }
    for (int fd = 3; fd < 256; ++fd)
        if (fd != keepFd)
            close(fd);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

void stop(int pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

std::string regexQuote(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace

PrivateDisplay::PrivateDisplay(Use use)
{
    int fds[2];
    if (pipe(fds) != 0)
        return;
    // Two servers choosing their display at the same moment can pick the same
    // number, and the second then stops ("Server is already active"): the tests'
    // servers choose one at a time, as tests/support/with-desktop's do.
    const char* tmp = std::getenv("TMPDIR");
    const std::string lockPath = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvane-xvfb-start.lock";
    const int lockFd = open(lockPath.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    if (lockFd >= 0)
        flock(lockFd, LOCK_EX);
    m_xvfb = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
                   fds[1]);
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (lockFd >= 0)
        close(lockFd);
    if (number.empty())
        return;
    m_name = ":" + number;

    // The window manager tells that it is ready by running its start-up command.
    char ready[] = "/tmp/orvane-wm-ready-XXXXXX";
    const int readyFd = mkstemp(ready);
    if (readyFd >= 0)
        close(readyFd);
    unlink(ready);
    const std::string previous = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    setenv("DISPLAY", m_name.c_str(), 1);
    m_windowManager = spawn({"openbox", "--sm-disable", "--startup", std::string("touch ") + ready});
    for (int i = 0; i < 500 && !m_windowManagerReady; ++i) {
        struct stat st;
        m_windowManagerReady = stat(ready, &st) == 0;
        if (!m_windowManagerReady)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    unlink(ready);
    if (use == ForChildren) {
        if (previous.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", previous.c_str(), 1);
    }
    if (!m_windowManagerReady)
        std::fprintf(stderr, "PrivateDisplay: openbox did not start on %s\n", m_name.c_str());
}

PrivateDisplay::~PrivateDisplay()
{
    stop(m_windowManager);
    stop(m_xvfb);
}

int PrivateDisplay::xdotool(const std::vector<std::string>& args, double seconds) const
{
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_SILENCE);
    g_subprocess_launcher_setenv(launcher, "DISPLAY", m_name.c_str(), TRUE);
    std::vector<const char*> argv{"xdotool"};
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    GSubprocess* process = g_subprocess_launcher_spawnv(launcher, argv.data(), nullptr);
    g_object_unref(launcher);
    if (!process)
        return -1;
    struct State {
        bool done = false;
    };
    auto* state = new State;
    g_subprocess_wait_async(process, nullptr, [](GObject*, GAsyncResult*, gpointer s) { static_cast<State*>(s)->done = true; },
                            state);
    int status = -1;
    if (RunLoop::runUntil([&] { return state->done; }, seconds)) {
        status = g_subprocess_get_if_exited(process) ? g_subprocess_get_exit_status(process) : -1;
        delete state;
    } else {
        g_subprocess_force_exit(process);
        // The callback still comes and frees nothing else: leak the small state rather than race it.
    }
    g_object_unref(process);
    return status;
}

bool PrivateDisplay::activateWindowNamed(const std::string& title) const
{
    return activate({"search", "--sync", "--onlyvisible", "--name", "^" + regexQuote(title) + "$"});
}

bool PrivateDisplay::activate(const std::vector<std::string>& search) const
{
    // Ask the window manager to raise and activate the window (it may decline for
    // a dialog of a program with no other window, or for a window it has not
    // taken on yet), then give the window the keyboard focus directly.
    std::vector<std::string> activate = search;
    activate.push_back("windowactivate");
    xdotool(activate);
    std::vector<std::string> focus = search;
    focus.insert(focus.end(), {"windowfocus", "--sync"});
    return xdotool(focus) == 0;
}

namespace {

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

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

} // namespace

bool PrivateDisplay::activateWindowOfProcess(int pid, const std::string& title) const
{
    // Every condition must hold ("--all"): xdotool's search otherwise takes the
    // windows that meet any one of them, the root window first.
    std::vector<std::string> search{"search", "--all", "--onlyvisible", "--pid", std::to_string(pid)};
    if (!title.empty())
        search.insert(search.end(), {"--name", "^" + regexQuote(title) + "$"});
    std::optional<std::string> window;
    poll([&] {
        auto out = xdotoolOutput(search);
        if (out && !out->empty())
            window = firstLine(*out);
        return window.has_value();
    }, 20);
    if (!window)
        return false;
    // The window manager activates only a window it has taken on, which it then
    // places on a desktop: a window just mapped may not be that yet.
    if (!poll([&] { return xdotoolOutput({"get_desktop_for_window", *window}).has_value(); }, 10))
        return false;
    // It may still decline to activate a dialog of a program with no other
    // window: the window then gets the keyboard focus directly. Keys go where the
    // focus is, so that is what is waited for.
    xdotoolOutput({"windowactivate", *window});
    return poll([&] {
        auto focused = xdotoolOutput({"getwindowfocus"});
        if (focused && firstLine(*focused) == *window)
            return true;
        xdotoolOutput({"windowfocus", *window});
        return false;
    }, 10);
}

std::optional<std::string> PrivateDisplay::xdotoolOutput(const std::vector<std::string>& args) const
{
    std::vector<const char*> argv{"xdotool"};
    for (const auto& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    GSubprocessLauncher* launcher =
        g_subprocess_launcher_new(GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
    g_subprocess_launcher_setenv(launcher, "DISPLAY", m_name.c_str(), TRUE);
    GSubprocess* p = g_subprocess_launcher_spawnv(launcher, argv.data(), nullptr);
    g_object_unref(launcher);
    if (!p)
        return std::nullopt;
    gchar* out = nullptr;
    const bool ok = g_subprocess_communicate_utf8(p, nullptr, nullptr, &out, nullptr, nullptr) &&
                    g_subprocess_get_if_exited(p) && g_subprocess_get_exit_status(p) == 0;
    std::string text = out ? out : "";
    g_free(out);
    g_object_unref(p);
    if (!ok)
        return std::nullopt;
    return text;
}

std::optional<std::string> PrivateDisplay::windowTitled(const std::string& title, double seconds) const
{
    std::optional<std::string> id;
    poll([&] {
        auto out = xdotoolOutput({"search", "--onlyvisible", "--name", "^" + regexQuote(title) + "$"});
        if (out && !out->empty())
            id = firstLine(*out);
        return id.has_value();
    }, seconds);
    return id;
}

bool PrivateDisplay::activateWindow(const std::string& window) const
{
    return xdotoolOutput({"windowactivate", "--sync", window}).has_value() && poll([&] {
               auto active = xdotoolOutput({"getactivewindow"});
               return active && firstLine(*active) == window;
           }, 5);
}

bool PrivateDisplay::key(const std::string& keys) const { return xdotoolOutput({"key", "--clearmodifiers", keys}).has_value(); }

bool PrivateDisplay::type(const std::string& text) const { return xdotoolOutput({"type", "--delay", "20", text}).has_value(); }

bool PrivateDisplay::clickMiddleOf(const std::string& window, int button, const std::string& modifiers) const
{
    auto geometry = xdotoolOutput({"getwindowgeometry", "--shell", window});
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
    // The page reports a click after the fact: the keys stay down until the
    // program has seen it, as under a person's fingers.
    if (!modifiers.empty())
        args.insert(args.end(), {"sleep", "0.5", "keyup", modifiers});
    return xdotoolOutput(args).has_value();
}

} // namespace orvane::test

#include "support/PrivateDisplay.h"

#include "platform/RunLoop.h"

#include <gio/gio.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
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
    m_xvfb = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
                   fds[1]);
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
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

bool PrivateDisplay::activateWindowOfProcess(int pid, const std::string& title) const
{
    std::vector<std::string> args{"search", "--sync", "--onlyvisible", "--pid", std::to_string(pid)};
    // The pattern is positional; ".*" matches any title, an empty one too.
    args.insert(args.end(), {"--name", title.empty() ? std::string(".*") : "^" + regexQuote(title) + "$"});
    return activate(args);
}

} // namespace orvane::test

// Cold start to first painted page: a new process of Orvane, and of WebKitGTK's
// MiniBrowser for comparison, each with a fresh home folder, opens a loopback page
// whose whole viewport is one colour; the time runs from the start of the process
// until that colour shows on the X screen. Both programs run alternately in the
// same benchmark, which reports the median of each and the ratio of the medians.
// MiniBrowser runs in its fastest setting: GTK's cairo renderer, and a GStreamer
// plug-in registry shared between runs (made by one warm-up start of each program,
// not counted). Orvane chooses its renderer itself, as it does for its users.
//
// Run under Xvfb with a D-Bus-less environment; the benchmark starts a private
// session bus itself:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/ColdStart_bench

#include "BenchProfile.h"
#include "platform/FileUtil.h"
#include "platform/Paths.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kMiniBrowser = "/usr/lib/x86_64-linux-gnu/webkitgtk-6.0/MiniBrowser";
constexpr unsigned long kPageColour = 0x12ab34;
constexpr const char* kPage =
    "<!DOCTYPE html><html><head><title>Cold start</title></head>"
    "<body style='background:#12ab34;margin:0'><p>Orvane cold start</p></body></html>";

std::string orvanePath()
{
    gchar* self = g_file_read_link("/proc/self/exe", nullptr);
    std::string dir = self ? self : "";
    g_free(self);
    return dir.substr(0, dir.rfind('/')) + "/../src/orvane";
}

// The X screen, read through libX11 loaded at run time.
class Screen {
public:
    Screen()
    {
        m_lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!m_lib)
            return;
        m_open = reinterpret_cast<Display* (*)(const char*)>(dlsym(m_lib, "XOpenDisplay"));
        m_getImage = reinterpret_cast<XImage* (*)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int)>(
            dlsym(m_lib, "XGetImage"));
        m_close = reinterpret_cast<int (*)(Display*)>(dlsym(m_lib, "XCloseDisplay"));
        if (m_open && m_getImage && m_close)
            m_display = m_open(nullptr);
    }
    ~Screen()
    {
        if (m_display)
            m_close(m_display);
        if (m_lib)
            dlclose(m_lib);
    }
    bool usable() const { return m_display; }
    // Whether a band across the middle of the screen's top-left area shows the colour.
    bool shows(unsigned long colour)
    {
        const Window root = DefaultRootWindow(m_display);
        XImage* image = m_getImage(m_display, root, 100, 400, 500, 1, AllPlanes, ZPixmap);
        if (!image)
            return false;
        int hits = 0;
        for (int x = 0; x < 500; x += 25)
            hits += (XGetPixel(image, x, 0) & 0xffffff) == colour;
        XDestroyImage(image);
        return hits >= 15;
    }

private:
    void* m_lib = nullptr;
    Display* m_display = nullptr;
    Display* (*m_open)(const char*) = nullptr;
    XImage* (*m_getImage)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int) = nullptr;
    int (*m_close)(Display*) = nullptr;
};

class LoopbackPage {
public:
    LoopbackPage()
    {
        m_server = soup_server_new(nullptr, nullptr);
        soup_server_add_handler(
            m_server, "/",
            [](SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer) {
                soup_server_message_set_status(msg, 200, nullptr);
                soup_server_message_set_response(msg, "text/html; charset=utf-8", SOUP_MEMORY_STATIC, kPage,
                                                 strlen(kPage));
            },
            nullptr, nullptr);
        soup_server_listen_local(m_server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr);
        GSList* uris = soup_server_get_uris(m_server);
        if (uris) {
            gchar* s = g_uri_to_string(static_cast<GUri*>(uris->data));
            base = s;
        url = base + "cold";
            g_free(s);
        }
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }
    ~LoopbackPage() { g_object_unref(m_server); }
    std::string base; // every other path serves the same page
    std::string url;

private:
    SoupServer* m_server;
};

class SessionBus {
public:
    SessionBus()
    {
        const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1", nullptr};
        m_process = g_subprocess_newv(argv, GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE), nullptr);
        if (!m_process)
            return;
        GDataInputStream* in = g_data_input_stream_new(g_subprocess_get_stdout_pipe(m_process));
        gchar* line = g_data_input_stream_read_line_utf8(in, nullptr, nullptr, nullptr);
        address = line ? line : "";
        g_free(line);
        g_object_unref(in);
    }
    ~SessionBus()
    {
        if (m_process) {
            g_subprocess_force_exit(m_process);
            g_subprocess_wait(m_process, nullptr, nullptr);
            g_object_unref(m_process);
        }
    }
    std::string address;

private:
    GSubprocess* m_process = nullptr;
};

void removeTree(const std::string& path)
{
    GFile* file = g_file_new_for_path(path.c_str());
    GFileEnumerator* e = g_file_enumerate_children(file, G_FILE_ATTRIBUTE_STANDARD_NAME "," G_FILE_ATTRIBUTE_STANDARD_TYPE,
                                                   G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr);
    if (e) {
        while (GFileInfo* info = g_file_enumerator_next_file(e, nullptr, nullptr)) {
            const std::string child = path + "/" + g_file_info_get_name(info);
            if (g_file_info_get_file_type(info) == G_FILE_TYPE_DIRECTORY)
                removeTree(child);
            else
                g_unlink(child.c_str());
            g_object_unref(info);
        }
        g_object_unref(e);
    }
    g_rmdir(path.c_str());
    g_object_unref(file);
}

// Seconds from the start of the process to the painted page, or nothing.
// `prepare` may write files into the fresh home folder before the start, and
// `whilePainted` runs while the page shows, before the process is ended.
std::optional<double> coldStart(Screen& screen, const SessionBus& bus, const std::vector<std::string>& argv,
                                const std::string& gstRegistry, const char* renderer,
                                const std::function<void(const std::string&)>& prepare = {},
                                const std::function<void()>& whilePainted = {}, int deadlineSeconds = 30)
{
    gchar* home = g_dir_make_tmp("orvane-coldstart-XXXXXX", nullptr);
    const std::string h = home;
    g_free(home);
    if (prepare)
        prepare(h);
    GSubprocessLauncher* launcher =
        g_subprocess_launcher_new(GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
    g_subprocess_launcher_setenv(launcher, "HOME", h.c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher, "XDG_DATA_HOME", (h + "/data").c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher, "XDG_CONFIG_HOME", (h + "/config").c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher, "XDG_CACHE_HOME", (h + "/cache").c_str(), TRUE);
    g_subprocess_launcher_unsetenv(launcher, "ORVANE_PROFILE_DIR");
    g_subprocess_launcher_setenv(launcher, "DBUS_SESSION_BUS_ADDRESS", bus.address.c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher, "NO_AT_BRIDGE", "1", TRUE);
    g_subprocess_launcher_setenv(launcher, "GTK_A11Y", "none", TRUE);
    g_subprocess_launcher_setenv(launcher, "GSETTINGS_BACKEND", "memory", TRUE);
    g_subprocess_launcher_setenv(launcher, "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", TRUE);
    g_subprocess_launcher_setenv(launcher, "GST_REGISTRY_1_0", gstRegistry.c_str(), TRUE);
    if (renderer)
        g_subprocess_launcher_setenv(launcher, "GSK_RENDERER", renderer, TRUE);
    else
        g_subprocess_launcher_unsetenv(launcher, "GSK_RENDERER");

    std::vector<const char*> cargv;
    for (const auto& a : argv)
        cargv.push_back(a.c_str());
    cargv.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    GSubprocess* process = g_subprocess_launcher_spawnv(launcher, cargv.data(), nullptr);
    g_object_unref(launcher);
    std::optional<double> seconds;
    if (process) {
        const auto deadline = start + std::chrono::seconds(deadlineSeconds);
        while (std::chrono::steady_clock::now() < deadline) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            if (screen.shows(kPageColour)) {
                seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                if (whilePainted)
                    whilePainted();
                break;
            }
            g_usleep(2000);
        }
        g_subprocess_send_signal(process, SIGKILL);
        g_subprocess_wait(process, nullptr, nullptr);
        g_object_unref(process);
    }
    // Let the killed program's window leave the screen before the next start.
    const auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (screen.shows(kPageColour) && std::chrono::steady_clock::now() < gone) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(10000);
    }
    removeTree(h);
    return seconds;
}

void BM_ColdStartToFirstPaint(benchmark::State& state)
{
    Screen screen;
    if (!screen.usable()) {
        state.SkipWithError("no X display: run under xvfb-run");
        return;
    }
    if (!g_file_test(kMiniBrowser, G_FILE_TEST_IS_EXECUTABLE)) {
        state.SkipWithError("MiniBrowser is missing (package libwebkitgtk-6.0-4)");
        return;
    }
    LoopbackPage page;
    SessionBus bus;
    gchar* shared = g_dir_make_tmp("orvane-coldstart-gst-XXXXXX", nullptr);
    const std::string sharedDir = shared;
    g_free(shared);
    const std::string registry = sharedDir + "/registry.bin";
    auto startOrvane = [&] { return coldStart(screen, bus, {orvanePath(), page.url}, registry, nullptr); };
    auto startMini = [&] { return coldStart(screen, bus, {kMiniBrowser, page.url}, registry, "cairo"); };
    // Warm-up: makes the shared plug-in registry and fills the system's file cache.
    startMini();
    startOrvane();

    std::vector<double> orvaneTimes, miniTimes;
    for (auto _ : state) {
        // Alternate which program starts first, so that neither always follows the other.
        const bool orvaneFirst = orvaneTimes.size() % 2 == 0;
        std::optional<double> orvane, mini;
        if (orvaneFirst) {
            orvane = startOrvane();
            mini = startMini();
        } else {
            mini = startMini();
            orvane = startOrvane();
        }
        if (!orvane || !mini) {
            state.SkipWithError(!orvane ? "Orvane did not paint the page within 30 seconds"
                                        : "MiniBrowser did not paint the page within 30 seconds");
            removeTree(sharedDir);
            return;
        }
        state.SetIterationTime(*orvane);
        orvaneTimes.push_back(*orvane);
        miniTimes.push_back(*mini);
    }
    removeTree(sharedDir);
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    if (!orvaneTimes.empty()) {
        const double o = median(orvaneTimes), m = median(miniTimes);
        state.counters["orvane_median_s"] = o;
        state.counters["minibrowser_median_s"] = m;
        state.counters["ratio"] = o / m;
        std::fprintf(stderr, "cold start to first paint (medians of %zu): Orvane %.3f s, MiniBrowser (cairo) %.3f s, ratio %.2f\n",
                     orvaneTimes.size(), o, m, o / m);
    }
}
BENCHMARK(BM_ColdStartToFirstPaint)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

// A session of one window with 50 tabs is restored at start: the time until the
// selected tab's page shows, and how long the application then takes to answer a
// call that its main loop handles (a round trip of the action list over D-Bus),
// while the other tabs are still being set up.
void BM_RestoreFiftyTabs(benchmark::State& state)
{
    Screen screen;
    if (!screen.usable()) {
        state.SkipWithError("no X display: run under xvfb-run");
        return;
    }
    LoopbackPage page;
    SessionBus bus;
    const std::string scratch = orvane::bench::makeTemporaryFolder("orvane-restore-XXXXXX");
    // The session file, made once by the program's own session keeper.
    g_setenv("ORVANE_PROFILE_DIR", (scratch + "/profile").c_str(), TRUE);
    g_mkdir_with_parents((scratch + "/profile").c_str(), 0700);
    std::vector<std::string> tabs;
    for (int i = 0; i < 50; ++i)
        tabs.push_back(i == 0 ? page.url : page.base + "tab" + std::to_string(i));
    std::string session;
    if (!orvane::bench::writeSession(tabs, 0) ||
        !orvane::FileUtil::readFile(scratch + "/profile/WindowState.plist", session)) {
        state.SkipWithError("could not write the session file");
        orvane::FileUtil::removeTree(scratch);
        return;
    }
    auto prepare = [&](const std::string& home) {
        const std::string profile = home + "/data/Orvane";
        g_mkdir_with_parents(profile.c_str(), 0700);
        orvane::FileUtil::writeFileAtomically(profile + "/WindowState.plist", session);
    };
    std::vector<double> paints, answers;
    auto answer = [&] {
        GDBusConnection* c = g_dbus_connection_new_for_address_sync(
            bus.address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!c)
            return;
        const auto start = std::chrono::steady_clock::now();
        GVariant* reply = g_dbus_connection_call_sync(c, "org.orvane.Orvane", "/org/orvane/Orvane", "org.gtk.Actions",
                                                      "DescribeAll", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000,
                                                      nullptr, nullptr);
        if (reply) {
            answers.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            g_variant_unref(reply);
        }
        g_object_unref(c);
    };
    const std::string registry = scratch + "/registry.bin";
    const std::vector<std::string> argv = {orvanePath(), "-orvane.remember_window_state", "YES"};
    constexpr int kDeadline = 120;
    coldStart(screen, bus, argv, registry, nullptr, prepare, {}, kDeadline); // warm-up
    for (auto _ : state) {
        auto painted = coldStart(screen, bus, argv, registry, nullptr, prepare, answer, kDeadline);
        if (!painted) {
            state.SkipWithError("the restored tab did not paint within 120 seconds");
            break;
        }
        state.SetIterationTime(*painted);
        paints.push_back(*painted);
    }
    orvane::FileUtil::removeTree(scratch);
    auto median = [](std::vector<double> v) {
        if (v.empty())
            return 0.0;
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    state.counters["selected_tab_painted_s"] = median(paints);
    state.counters["answers_after_paint_s"] = median(answers);
    std::fprintf(stderr, "50-tab restore (medians of %zu): selected tab painted %.3f s, then answered in %.3f s (%zu answers)\n",
                 paints.size(), median(paints), median(answers), answers.size());
}
BENCHMARK(BM_RestoreFiftyTabs)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

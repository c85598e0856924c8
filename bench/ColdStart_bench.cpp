// The whole program, started as a new process with a fresh home folder each time:
// - cold start to the first painted page beside WebKitGTK's MiniBrowser: the time
//   from the start of the process until a loopback page whose whole viewport is one
//   colour shows on the X screen; the two programs alternate, medians and their ratio;
// - memory beside MiniBrowser: summed PSS of each program and its WebKit processes
//   with one page and with extra tabs;
// - cold start with a profile of 100,000 history pages and 10,000 bookmarks against
//   an empty one;
// - a 50-tab session restore: when the window and the selected tab show, and how
//   the window answers input meanwhile.
// MiniBrowser runs in its fastest setting: GTK's cairo renderer, and a GStreamer
// plug-in registry shared between runs (made by one warm-up start of each program,
// not counted). Orvane chooses its renderer itself, as it does for its users.
//
// Run under Xvfb with a D-Bus-less environment; the benchmark starts a private
// session bus itself:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/ColdStart_bench
// (--benchmark_filter=Memory, =LargeProfile or =Restore picks one).

#include "BenchProfile.h"
#include "platform/FileUtil.h"
#include "platform/Paths.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <chrono>
#include <functional>
#include <map>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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
        m_queryTree = reinterpret_cast<decltype(m_queryTree)>(dlsym(m_lib, "XQueryTree"));
        m_attributes = reinterpret_cast<decltype(m_attributes)>(dlsym(m_lib, "XGetWindowAttributes"));
        m_property = reinterpret_cast<decltype(m_property)>(dlsym(m_lib, "XGetWindowProperty"));
        m_atom = reinterpret_cast<decltype(m_atom)>(dlsym(m_lib, "XInternAtom"));
        m_free = reinterpret_cast<decltype(m_free)>(dlsym(m_lib, "XFree"));
        // A window may go between listing and reading it: such errors are ignored
        // (Xlib's default handler would end the benchmark).
        using Handler = int (*)(Display*, XErrorEvent*);
        if (auto setHandler = reinterpret_cast<Handler (*)(Handler)>(dlsym(m_lib, "XSetErrorHandler")))
            setHandler([](Display*, XErrorEvent*) { return 0; });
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

    // Whether a top-level window of process `pid` is mapped.
    bool showsWindowOf(int pid)
    {
        if (!m_queryTree || !m_attributes || !m_property || !m_atom || !m_free)
            return false;
        const Atom pidAtom = m_atom(m_display, "_NET_WM_PID", True);
        if (pidAtom == None)
            return false;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!m_queryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
            return false;
        bool found = false;
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes a;
            if (!m_attributes(m_display, children[i], &a) || a.map_state != IsViewable)
                continue;
            Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (m_property(m_display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) == Success &&
                data) {
                found = items == 1 && format == 32 && int(*reinterpret_cast<unsigned long*>(data)) == pid;
                m_free(data);
            }
        }
        if (children)
            m_free(children);
        return found;
    }

private:
    Status (*m_queryTree)(Display*, Window, Window*, Window*, Window**, unsigned*) = nullptr;
    Status (*m_attributes)(Display*, Window, XWindowAttributes*) = nullptr;
    int (*m_property)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*, unsigned long*,
                      unsigned char**) = nullptr;
    Atom (*m_atom)(Display*, const char*, Bool) = nullptr;
    int (*m_free)(void*) = nullptr;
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
                                const std::function<void(int pid)>& whilePainted = {}, int deadlineSeconds = 30,
                                const std::function<void(int pid)>& started = {})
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
    const int pid = process ? std::atoi(g_subprocess_get_identifier(process)) : 0;
    if (process && started)
        started(pid);
    if (process) {
        const auto deadline = start + std::chrono::seconds(deadlineSeconds);
        while (std::chrono::steady_clock::now() < deadline) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            if (screen.shows(kPageColour)) {
                seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                if (whilePainted)
                    whilePainted(pid);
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

double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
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

// ---- Memory ----

struct ProcessEntry {
    int pid, parent;
    std::string name;
};

std::vector<ProcessEntry> processTable()
{
    std::vector<ProcessEntry> table;
    GDir* dir = g_dir_open("/proc", 0, nullptr);
    if (!dir)
        return table;
    while (const char* entry = g_dir_read_name(dir)) {
        const int pid = std::atoi(entry);
        std::string stat;
        if (pid <= 0 || !orvane::FileUtil::readFile(std::string("/proc/") + entry + "/stat", stat))
            continue;
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size())
            continue;
        table.push_back({pid, std::atoi(stat.c_str() + close + 4), stat.substr(open + 1, close - open - 1)});
    }
    g_dir_close(dir);
    return table;
}

// `pid` and every process below it.
std::vector<ProcessEntry> processTree(int pid)
{
    const auto table = processTable();
    std::vector<ProcessEntry> tree;
    for (const auto& e : table)
        if (e.pid == pid)
            tree.push_back(e);
    for (size_t i = 0; i < tree.size(); ++i)
        for (const auto& e : table)
            if (e.parent == tree[i].pid)
                tree.push_back(e);
    return tree;
}

long pssKiB(int pid)
{
    std::string rollup;
    if (!orvane::FileUtil::readFile("/proc/" + std::to_string(pid) + "/smaps_rollup", rollup))
        return 0;
    const size_t at = rollup.find("\nPss:");
    return at == std::string::npos ? 0 : std::atol(rollup.c_str() + at + 5);
}

// The summed PSS of the program and its WebKit processes once at least
// `webProcesses` web processes run and the sum has stopped moving (within 1 %
// over two samples a second apart), or after 30 seconds.
// `parts` gets the share of each kind of process: the program, "WebKitWebProces"
// and "WebKitNetworkPr" (names as the kernel shortens them).
double settledTreePssMiB(int pid, size_t webProcesses, std::map<std::string, double>* parts = nullptr)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    long previous = -1;
    int steady = 0;
    long total = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        g_usleep(1000000);
        const auto tree = processTree(pid);
        const size_t web = std::count_if(tree.begin(), tree.end(), [](const ProcessEntry& e) { return e.name == "WebKitWebProces"; });
        total = 0;
        if (parts)
            parts->clear();
        for (const auto& e : tree) {
            const long kib = pssKiB(e.pid);
            total += kib;
            if (parts)
                (*parts)[e.pid == pid ? "program" : e.name] += double(kib) / 1024.0;
        }
        if (web < webProcesses) {
            previous = -1;
            continue;
        }
        steady = previous > 0 && std::labs(total - previous) * 100 <= previous ? steady + 1 : 0;
        previous = total;
        if (steady >= 2)
            break;
    }
    return double(total) / 1024.0;
}

// Memory beside MiniBrowser under the cairo renderer: the summed PSS of each
// program and its WebKit processes with one loopback page, and with four more
// pages in tabs of the same window (each address on the command line), once
// the sum has settled; the two programs alternate. Reports the medians, the
// ratio with one page and the cost of each extra tab.
void BM_MemoryBesideMiniBrowser(benchmark::State& state)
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
    constexpr size_t kExtraTabs = 4;
    LoopbackPage page;
    SessionBus bus;
    const std::string scratch = orvane::bench::makeTemporaryFolder("orvane-memory-XXXXXX");
    const std::string registry = scratch + "/registry.bin";
    std::vector<std::string> pages{page.url};
    for (size_t i = 1; i <= kExtraTabs; ++i)
        pages.push_back(page.base + "extra" + std::to_string(i));
    // The share of each kind of process with one page and with the extra tabs, per program.
    std::map<std::pair<std::string, size_t>, std::map<std::string, std::vector<double>>> shares;
    auto measure = [&](const std::string& program, size_t count, const char* renderer) -> std::optional<double> {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), pages.begin(), pages.begin() + long(count));
        double mib = 0;
        std::map<std::string, double> parts;
        auto painted = coldStart(screen, bus, argv, registry, renderer, {}, [&](int pid) { mib = settledTreePssMiB(pid, count, &parts); });
        if (painted)
            for (const auto& [kind, share] : parts)
                shares[{program, count}][kind].push_back(share);
        return painted ? std::optional<double>(mib) : std::nullopt;
    };
    measure(kMiniBrowser, 1, "cairo"); // warm-up: the shared plug-in registry and the file cache
    measure(orvanePath(), 1, nullptr);
    shares.clear();
    std::vector<double> orvaneOne, orvaneMore, miniOne, miniMore;
    for (auto _ : state) {
        const bool orvaneFirst = orvaneOne.size() % 2 == 0;
        std::optional<double> o1, o5, m1, m5;
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == orvaneFirst) {
                o1 = measure(orvanePath(), 1, nullptr);
                o5 = measure(orvanePath(), 1 + kExtraTabs, nullptr);
            } else {
                m1 = measure(kMiniBrowser, 1, "cairo");
                m5 = measure(kMiniBrowser, 1 + kExtraTabs, "cairo");
            }
        }
        if (!o1 || !o5 || !m1 || !m5) {
            state.SkipWithError("a program did not paint its page within 30 seconds");
            break;
        }
        state.SetIterationTime(1);
        orvaneOne.push_back(*o1);
        orvaneMore.push_back(*o5);
        miniOne.push_back(*m1);
        miniMore.push_back(*m5);
    }
    orvane::FileUtil::removeTree(scratch);
    if (orvaneOne.empty())
        return;
    const double o = median(orvaneOne), m = median(miniOne);
    const double oTab = (median(orvaneMore) - o) / kExtraTabs, mTab = (median(miniMore) - m) / kExtraTabs;
    state.counters["orvane_one_page_MiB"] = o;
    state.counters["minibrowser_one_page_MiB"] = m;
    state.counters["ratio"] = o / m;
    state.counters["orvane_per_tab_MiB"] = oTab;
    state.counters["minibrowser_per_tab_MiB"] = mTab;
    std::fprintf(stderr,
                 "summed PSS (medians of %zu): one page Orvane %.1f MiB, MiniBrowser (cairo) %.1f MiB, ratio %.2f; "
                 "each extra tab Orvane %.1f MiB, MiniBrowser %.1f MiB (with %zu extra tabs: %.1f / %.1f MiB)\n",
                 orvaneOne.size(), o, m, o / m, oTab, mTab, kExtraTabs, median(orvaneMore), median(miniMore));
    for (const auto& [run, kinds] : shares) {
        const auto& [program, count] = run;
        std::fprintf(stderr, "  %zu page%s, %s:", count, count == 1 ? "" : "s", program == kMiniBrowser ? "MiniBrowser" : "Orvane");
        for (const auto& [kind, values] : kinds)
            std::fprintf(stderr, " %s %.1f MiB", kind.c_str(), median(values));
        std::fprintf(stderr, "\n");
    }
}
BENCHMARK(BM_MemoryBesideMiniBrowser)->UseManualTime()->Iterations(5)->Unit(benchmark::kSecond);

// ---- Start-up with a large profile ----

// The processor time (user and system) thread `tid` of process `pid` has used, in seconds.
std::optional<double> threadCPUSeconds(int pid, int tid)
{
    std::string stat;
    if (!orvane::FileUtil::readFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat", stat))
        return std::nullopt;
    // The fields after the command name (which may hold spaces) in parentheses.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::vector<std::string> fields;
    gchar** parts = g_strsplit(stat.c_str() + close + 2, " ", -1);
    for (gchar** p = parts; *p; ++p)
        fields.push_back(*p);
    g_strfreev(parts);
    // utime and stime are the 14th and 15th fields of the line, the 12th and 13th here.
    if (fields.size() < 13)
        return std::nullopt;
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (std::strtod(fields[11].c_str(), nullptr) + std::strtod(fields[12].c_str(), nullptr)) / ticks;
}

// Cold start to the first painted page with a profile of 100,000 history pages
// and 10,000 bookmarks against an empty profile, alternating; medians and the
// difference.
void BM_ColdStartWithLargeProfile(benchmark::State& state)
{
    Screen screen;
    if (!screen.usable()) {
        state.SkipWithError("no X display: run under xvfb-run");
        return;
    }
    LoopbackPage page;
    SessionBus bus;
    const std::string scratch = orvane::bench::makeTemporaryFolder("orvane-largeprofile-XXXXXX");
    const std::string made = scratch + "/profile";
    g_mkdir_with_parents(made.c_str(), 0700);
    bool written = false;
    {
        orvane::bench::ProfileFolderScope profile(made);
        written = orvane::bench::writeHistory(made, 100000, double(std::time(nullptr))) &&
                  orvane::bench::writeBookmarks(made, 10000);
    }
    if (!written) {
        state.SkipWithError("could not write the profile");
        orvane::FileUtil::removeTree(scratch);
        return;
    }
    auto large = [&](const std::string& home) {
        const std::string profile = home + "/data/Orvane";
        g_mkdir_with_parents(profile.c_str(), 0700);
        for (const char* file : {"history.sqlite", "bookmarks.plist"})
            orvane::FileUtil::copyFile(made + "/" + file, profile + "/" + file);
    };
    const std::string registry = scratch + "/registry.bin";
    // The processor time the program's window thread had used when the page showed:
    // the start's own work, much less disturbed by other load on the machine than
    // the time to the paint.
    std::vector<double>* cpuTimes = nullptr;
    auto readCPU = [&](int pid) {
        if (auto cpu = threadCPUSeconds(pid, pid); cpu && cpuTimes)
            cpuTimes->push_back(*cpu);
    };
    std::vector<double> emptyCPU, largeCPU, scratchCPU;
    auto startEmpty = [&] {
        return coldStart(screen, bus, {orvanePath(), page.url}, registry, nullptr, {}, readCPU);
    };
    auto startLarge = [&] {
        return coldStart(screen, bus, {orvanePath(), page.url}, registry, nullptr, large, readCPU);
    };
    cpuTimes = &scratchCPU;
    startEmpty(); // warm-up
    startLarge();
    std::vector<double> emptyTimes, largeTimes;
    for (auto _ : state) {
        const bool emptyFirst = emptyTimes.size() % 2 == 0;
        std::optional<double> e, l;
        auto runEmpty = [&] {
            cpuTimes = &emptyCPU;
            e = startEmpty();
        };
        auto runLarge = [&] {
            cpuTimes = &largeCPU;
            l = startLarge();
        };
        if (emptyFirst) {
            runEmpty();
            runLarge();
        } else {
            runLarge();
            runEmpty();
        }
        if (!e || !l) {
            state.SkipWithError("Orvane did not paint the page within 30 seconds");
            break;
        }
        state.SetIterationTime(*l);
        emptyTimes.push_back(*e);
        largeTimes.push_back(*l);
    }
    orvane::FileUtil::removeTree(scratch);
    if (emptyTimes.empty())
        return;
    const double e = median(emptyTimes), l = median(largeTimes);
    state.counters["empty_profile_s"] = e;
    state.counters["large_profile_s"] = l;
    state.counters["slower_by_s"] = l - e;
    std::fprintf(stderr,
                 "cold start to first paint (medians of %zu): empty profile %.3f s, 100,000 pages and 10,000 bookmarks "
                 "%.3f s, slower by %.3f s\n",
                 emptyTimes.size(), e, l, l - e);
    if (!emptyCPU.empty() && !largeCPU.empty()) {
        const double ec = median(emptyCPU), lc = median(largeCPU);
        state.counters["empty_profile_main_cpu_s"] = ec;
        state.counters["large_profile_main_cpu_s"] = lc;
        std::fprintf(stderr, "window thread's processor time until the paint (medians): empty profile %.3f s, large %.3f s, more by %.3f s\n",
                     ec, lc, lc - ec);
    }
}
BENCHMARK(BM_ColdStartWithLargeProfile)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);


// While a program starts: when its first window shows, and every round trip
// through its main loop (the action list of the application over D-Bus, asked
// again as soon as it is answered), each on a thread of its own.
class AnswerProbe {
public:
    using Clock = std::chrono::steady_clock;
    struct Call {
        double sent, answered; // seconds from the start of the process
    };
    AnswerProbe(const std::string& busAddress, int pid, Clock::time_point start)
        : m_start(start)
    {
        m_windowWatch = std::thread([this, pid] {
            Screen own; // an X connection of this thread
            while (!m_stop && own.usable()) {
                if (own.showsWindowOf(pid)) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_shown = seconds();
                    return;
                }
                g_usleep(3000);
            }
        });
        m_caller = std::thread([this, busAddress] {
            GDBusConnection* c = g_dbus_connection_new_for_address_sync(
                busAddress.c_str(),
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
            while (c && !m_stop) {
                const double sent = seconds();
                GVariant* reply = g_dbus_connection_call_sync(c, "org.orvane.Orvane", "/org/orvane/Orvane", "org.gtk.Actions",
                                                              "DescribeAll", nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                              60000, nullptr, nullptr);
                if (reply) {
                    g_variant_unref(reply);
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_calls.push_back({sent, seconds()});
                } else {
                    g_usleep(2000); // not registered yet
                }
            }
            if (c)
                g_object_unref(c);
        });
    }
    // Stops both threads; the process must have ended (or answer) by now.
    void stop()
    {
        m_stop = true;
        if (m_windowWatch.joinable())
            m_windowWatch.join();
        if (m_caller.joinable())
            m_caller.join();
    }
    ~AnswerProbe() { stop(); }
    std::optional<double> shown() const { return m_shown; }
    std::vector<Call> calls() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

private:
    double seconds() const { return std::chrono::duration<double>(Clock::now() - m_start).count(); }
    Clock::time_point m_start;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::optional<double> m_shown;
    std::vector<Call> m_calls;
    std::thread m_windowWatch, m_caller;
};

// A session of one window with 50 tabs is restored at start. Measured from the
// start of the process: when the window shows, when the selected tab's page
// shows; and how the window answers input meanwhile: the time from the window
// showing until the first round trip through the main loop sent after it is
// answered, and the longest any round trip waited from then until a second after
// the paint, while the other tabs are still being set up.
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
    g_mkdir_with_parents((scratch + "/profile").c_str(), 0700);
    std::vector<std::string> tabs;
    for (int i = 0; i < 50; ++i)
        tabs.push_back(i == 0 ? page.url : page.base + "tab" + std::to_string(i));
    std::string session;
    if (!orvane::bench::writeSession(scratch + "/profile", tabs, 0) ||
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
    std::vector<double> shownTimes, paints, firstAnswers, longestWaits;
    std::unique_ptr<AnswerProbe> probe;
    auto started = [&](int pid) { probe = std::make_unique<AnswerProbe>(bus.address, pid, std::chrono::steady_clock::now()); };
    auto whilePainted = [&](int) {
        // Keep asking for a second after the paint.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (std::chrono::steady_clock::now() < until)
            g_usleep(10000);
    };
    const std::string registry = scratch + "/registry.bin";
    const std::vector<std::string> argv = {orvanePath(), "-orvane.remember_window_state", "YES"};
    constexpr int kDeadline = 120;
    coldStart(screen, bus, argv, registry, nullptr, prepare, {}, kDeadline); // warm-up
    for (auto _ : state) {
        auto painted = coldStart(screen, bus, argv, registry, nullptr, prepare, whilePainted, kDeadline, started);
        if (probe)
            probe->stop();
        if (!painted || !probe || !probe->shown()) {
            state.SkipWithError("the restored window or its selected tab did not show within 120 seconds");
            break;
        }
        const double shown = *probe->shown();
        std::optional<double> firstAnswer;
        double longest = 0;
        for (const auto& call : probe->calls()) {
            if (call.answered < shown || call.sent > *painted + 1.0)
                continue;
            if (!firstAnswer && call.sent >= shown)
                firstAnswer = call.answered - shown;
            longest = std::max(longest, call.answered - std::max(call.sent, shown));
        }
        probe.reset();
        if (!firstAnswer) {
            state.SkipWithError("the application never answered after its window showed");
            break;
        }
        state.SetIterationTime(*painted);
        shownTimes.push_back(shown);
        paints.push_back(*painted);
        firstAnswers.push_back(*firstAnswer);
        longestWaits.push_back(longest);
    }
    orvane::FileUtil::removeTree(scratch);
    state.counters["window_shown_s"] = median(shownTimes);
    state.counters["selected_tab_painted_s"] = median(paints);
    state.counters["first_answer_after_shown_s"] = median(firstAnswers);
    state.counters["longest_wait_s"] = median(longestWaits);
    std::fprintf(stderr,
                 "50-tab restore (medians of %zu): window shown %.3f s, selected tab painted %.3f s; "
                 "first answer %.3f s after the window showed, longest wait for an answer %.3f s\n",
                 paints.size(), median(shownTimes), median(paints), median(firstAnswers), median(longestWaits));
}
BENCHMARK(BM_RestoreFiftyTabs)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

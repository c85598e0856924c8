// Time from loadURI to "loading completed" for a small loopback page, and the memory
// (summed PSS of this process and its WebKit web and network processes) with 1 and
// 10 views showing that page. Run under a display (xvfb-run).

#include "platform/RunLoop.h"
#include "web/core/QVBrowserListener.h"
#include "web/view/ui/QVBrowserView.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>

#include <dirent.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace orvane;

namespace {

struct Setup {
    SoupServer* server = nullptr;
    std::string url;
    Setup()
    {
        // The order matters: the main thread and GTK are set up first, and the data and cache
        // folders are chosen before any view is created.
        RunLoop::setMainThread();
        gtk_init();
        char* dir = g_dir_make_tmp("orvane-bench-XXXXXX", nullptr);
        QVWebConfiguration::useDirectories(std::string(dir) + "/data", std::string(dir) + "/cache");
        g_free(dir);
        // The server answers from this thread's main loop, so a request advances only while the
        // loop runs, and the time to serve the page is part of the measured load.
        server = soup_server_new(nullptr, nullptr);
        soup_server_add_handler(server, "/", [](SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer) {
            // SOUP_MEMORY_STATIC hands over the bytes without a copy, so the array must be static.
            // The 1 subtracted from its size leaves out the terminating zero.
            static const char body[] = "<!DOCTYPE html><title>Bench</title><p>A small page.</p>";
            soup_server_message_set_status(msg, 200, nullptr);
            soup_server_message_set_response(msg, "text/html; charset=utf-8", SOUP_MEMORY_STATIC, body, sizeof body - 1);
        }, nullptr, nullptr);
        // Port 0 lets the system choose a free port, which is why the address is read back from
        // the server afterwards.
        soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr);
        GSList* uris = soup_server_get_uris(server);
        char* s = g_uri_to_string(static_cast<GUri*>(uris->data));
        url = s;
        g_free(s);
        g_slist_free_full(uris, (GDestroyNotify)g_uri_unref);
    }
};

Setup& setup()
{
    static Setup s;
    return s;
}

struct Done : QVBrowserListener {
    // A running count, not a flag, so one listener serves repeated loads without being reset.
    int completed = 0;
    void onLoadingCompleted(bool) override { ++completed; }
};

struct Tab {
    GtkWindow* window;
    std::unique_ptr<QVBrowserView> view;
    Done done;
    Tab()
    {
        window = GTK_WINDOW(gtk_window_new());
        view = std::make_unique<QVBrowserView>(window);
        gtk_window_set_child(window, view->widget());
        view->addListener(&done);
        gtk_window_present(window);
    }
    ~Tab()
    {
        // The listener is detached while both objects exist, because the view holds a pointer to
        // done. The view is then closed and released before the window that contains it is
        // destroyed.
        view->removeListener(&done);
        view->destroyWebBrowser();
        view.reset();
        gtk_window_destroy(window);
    }
    bool load(const std::string& url)
    {
        // Read before the load starts, so a completion reported during the loadURI call itself is
        // still noticed. The result is false if the wait runs out.
        int before = done.completed;
        view->loadURI(url, std::nullopt, 0, false);
        return RunLoop::runUntil([&] { return done.completed > before; }, 30);
    }
};

// Proportional set size divides shared pages among the processes using them, so the values can be
// added up without counting shared libraries repeatedly. A process that has ended or cannot be
// read gives 0.
long pssKiB(int pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/smaps_rollup");
    // For a line such as "Pss:   1234 kB" the number is read from after the colon, giving 1234.
    // Including the colon in the match leaves out longer names such as "Pss_Anon:".
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("Pss:", 0) == 0)
            return std::stol(line.substr(4));
    return 0;
}

// This process and every process below it.
long totalPssKiB()
{
    std::vector<std::pair<int, int>> procs; // pid, ppid
    if (DIR* d = opendir("/proc")) {
        while (dirent* e = readdir(d)) {
            int pid = std::atoi(e->d_name);
            // Entries that are not process numbers convert to 0 and are skipped.
            if (pid <= 0)
                continue;
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string s;
            std::getline(stat, s);
            // The process name stands in parentheses and may itself contain spaces or ")", so the
            // search is for the last one. From "42 (a) b) S 17" the rest is "S 17", which gives
            // parent 17. An empty line, from a process that has just ended, is skipped.
            auto close = s.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream rest(s.substr(close + 2));
            char state;
            int ppid;
            rest >> state >> ppid;
            procs.push_back({pid, ppid});
        }
        closedir(d);
    }
    // The list grows while it is walked: children found are appended and later searched for
    // children of their own. An index is used because appending can move the elements and would
    // invalidate iterators.
    std::vector<int> mine{getpid()};
    for (size_t i = 0; i < mine.size(); ++i)
        for (auto [pid, ppid] : procs)
            if (ppid == mine[i])
                mine.push_back(pid);
    long total = 0;
    for (int pid : mine)
        total += pssKiB(pid);
    return total;
}

void BM_LoadToCompleted(benchmark::State& state)
{
    // Must come before the Tab, whose window needs GTK to be initialised.
    setup();
    Tab tab;
    tab.load(setup().url); // warm the web and network processes
    for (auto _ : state) {
        if (!tab.load(setup().url))
            state.SkipWithError("load did not complete");
    }
}
BENCHMARK(BM_LoadToCompleted)->Unit(benchmark::kMillisecond);

void BM_MemoryOfViews(benchmark::State& state)
{
    setup();
    for (auto _ : state) {
        // Declared inside the loop, so the views stay open during the measurement and are closed
        // at the end of the pass.
        std::vector<std::unique_ptr<Tab>> tabs;
        for (int i = 0; i < state.range(0); ++i) {
            tabs.push_back(std::make_unique<Tab>());
            tabs.back()->load(setup().url);
        }
        // Runs the main loop a little longer so that activity left over from loading can settle
        // before memory is read.
        RunLoop::runFor(1.0);
        state.counters["PSS_MiB"] = double(totalPssKiB()) / 1024.0;
    }
}
// Run once with 1 view and once with 10; the difference divided by 9 estimates the cost of one
// more view.
BENCHMARK(BM_MemoryOfViews)->Arg(1)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

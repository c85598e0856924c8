// The history view with 100,000 pages: opening it until its first rows are
// painted (the tree built from the loaded list, the outline filled, the
// window drawn), by date and without grouping, and searching it. Needs a
// display (run under xvfb-run); target: 100 ms for the first rows.
#include "BenchProfile.h"
#include "browser/manager/ui/HistoryOutlineViewDelegate.h"
#include "location/HistoryDataSource.h"
#include "location/HistoryStore.h"
#include "location/HistoryTree.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "toolkit/ui/ExtendedListViewWidget.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <glib.h>
#include <gtk/gtk.h>
#include <string>

using namespace orvane;

namespace {

constexpr int kPages = 100000;
// The same fixed time is used to write the visits and is handed to the store and the tree as their
// clock, so a page falls on the same day relative to "now" in every run, whatever the real date
// is.
constexpr double kNow = 1700000000.0;

// The folder is built on the first call only. Later calls return the same path and ignore n, so a
// second size would need a second static.
std::string profileWithPages(int n)
{
    static std::string dir;
    if (!dir.empty())
        return dir;
    gchar* d = g_dir_make_tmp("orvane-history-view-bench-XXXXXX", nullptr);
    dir = d;
    g_free(d);
    // These variables must be set before a store is constructed. That holds because loadedList()
    // calls this function in the argument of the store's constructor, so the environment is ready
    // when the constructor body runs.
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
    setenv("ORVANE_PROFILE_DIR", dir.c_str(), 1);
    bench::writeHistory(dir, n, kNow);
    return dir;
}

// One store and one list serve the three benchmarks. As function statics they are built in order,
// the store first, and destroyed in reverse, so the list never outlives the store it refers to.
HistoryDataSource& loadedList()
{
    static HistoryStore store(profileWithPages(kPages), [] { return kNow; });
    static HistoryDataSource list(store);
    if (!list.isLoaded())
        list.loadSynchronously(); // loaded at start-up by the completion source
    return list;
}

// Runs until the window has drawn a frame after `since`.
void waitForFrame(GtkWidget* window)
{
    // A widget has a frame clock only once it is realized. Without one there is no frame to wait
    // for and the function returns at once, which is why callers wait for the window to be mapped
    // first.
    GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
    if (!clock)
        return;
    // The counter is read before the draw is queued, so only a later frame ends the wait.
    const gint64 before = gdk_frame_clock_get_frame_counter(clock);
    // An idle window may draw nothing by itself, and the counter would then stand still.
    gtk_widget_queue_draw(window);
    RunLoop::runUntil([&] { return gdk_frame_clock_get_frame_counter(clock) > before; }, 10);
}

// Each pass builds a new tree, delegate and window, so the time covers a complete opening. Loading
// the list happens before the loop and is not counted.
void openView(benchmark::State& state, const char* grouping)
{
    if (!gtk_init_check()) {
        state.SkipWithError("no display");
        return;
    }
    HistoryDataSource& list = loadedList();
    // Set before the tree and the delegate exist, so the grouping is already in place when they
    // are built.
    UserDefaults::standard().setString("History View", grouping);
    for (auto _ : state) {
        HistoryTree tree(list, [] { return kNow; });
        HistoryOutlineViewDelegate delegate(tree, {});
        GtkWidget* window = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window), 900, 600);
        gtk_window_set_child(GTK_WINDOW(window), delegate.hostView());
        gtk_window_present(GTK_WINDOW(window));
        delegate.historyViewMadeVisible(true);
        RunLoop::runUntil([&] { return gtk_widget_get_mapped(window); }, 10);
        waitForFrame(window);
        benchmark::DoNotOptimize(delegate.outlineView().numberOfRows());
        // Destroying the window and letting the main loop handle what follows from it is not part
        // of opening the view, so the clock stands still meanwhile.
        state.PauseTiming();
        gtk_window_destroy(GTK_WINDOW(window));
        RunLoop::runFor(0.05);
        state.ResumeTiming();
    }
}

void BM_OpenHistoryViewByDate(benchmark::State& state) { openView(state, "date"); }
// One iteration per repetition makes each of the nine samples a single opening, so the reported
// median and deviation are over openings, not over averages.
BENCHMARK(BM_OpenHistoryViewByDate)->Iterations(1)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

void BM_OpenHistoryViewFlat(benchmark::State& state) { openView(state, "flat"); }
BENCHMARK(BM_OpenHistoryViewFlat)->Iterations(1)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

// A search over all pages and the outline showing the results.
void BM_SearchHistoryView(benchmark::State& state)
{
    if (!gtk_init_check()) {
        state.SkipWithError("no display");
        return;
    }
    HistoryDataSource& list = loadedList();
    UserDefaults::standard().setString("History View", "date");
    HistoryTree tree(list, [] { return kNow; });
    HistoryOutlineViewDelegate delegate(tree, {});
    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 900, 600);
    gtk_window_set_child(GTK_WINDOW(window), delegate.hostView());
    gtk_window_present(GTK_WINDOW(window));
    delegate.historyViewMadeVisible(true);
    RunLoop::runUntil([&] { return gtk_widget_get_mapped(window); }, 10);
    int i = 0;
    for (auto _ : state) {
        // The counter starts at 0 in each call, so a run begins with "site100". Further iterations
        // would go up to "site899" at i = 799 and return to "site100" at i = 800.
        delegate.searchFor("site" + std::to_string(100 + (i++ % 800)), 1);
        waitForFrame(window);
        benchmark::DoNotOptimize(delegate.outlineView().numberOfRows());
        // Going back to the unfiltered outline, and drawing it, is untimed. Waiting for that frame
        // here keeps its cost out of a following search.
        state.PauseTiming();
        delegate.clearSearchResults();
        waitForFrame(window);
        state.ResumeTiming();
    }
    gtk_window_destroy(GTK_WINDOW(window));
}
BENCHMARK(BM_SearchHistoryView)->Iterations(1)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

} // namespace

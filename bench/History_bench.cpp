// History with 100,000 pages: recording one visit (median and 95th percentile of
// single visits on the window's thread, each with its own commit as when visits
// come in separate main-loop turns), loading the in-memory list and building the
// date tree.
#include "BenchProfile.h"
#include "location/HistoryDataSource.h"
#include "location/HistoryStore.h"
#include "location/HistoryTree.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <glib.h>
#include <string>
#include <vector>

using namespace orvane;

namespace {

constexpr int kPages = 100000;
constexpr double kNow = 1700000000.0;

// A profile folder whose "history.sqlite" holds n pages visited over the last 8 days (inside the default lifetime).
std::string profileWithPages(int n)
{
    static std::string dir;
    if (!dir.empty())
        return dir;
    gchar* d = g_dir_make_tmp("orvane-history-bench-XXXXXX", nullptr);
    dir = d;
    g_free(d);
    // Keep the settings store away from the user's own folders.
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
    setenv("ORVANE_PROFILE_DIR", dir.c_str(), 1);
    bench::writeHistory(dir, n, kNow);
    return dir;
}

double percentile(const std::vector<double>& v, double p)
{
    std::vector<double> s(v);
    std::sort(s.begin(), s.end());
    return s.empty() ? 0 : s[std::min(s.size() - 1, size_t(p * double(s.size() - 1) + 0.5))];
}

// One iteration is one visit; repetitions give the distribution over visits.
void BM_RecordVisit(benchmark::State& state)
{
    static HistoryStore store(profileWithPages(kPages), [] { return kNow; });
    static HistoryDataSource list(store);
    static bool loaded = false;
    if (!loaded) {
        list.loadSynchronously(); // the list follows every visit, as in the application
        loaded = true;
    }
    // Counts across repetitions, so that every visit is to another address.
    static int i = 0;
    for (auto _ : state) {
        // Alternate pages never visited and revisits of existing ones.
        std::string url = (i % 2) ? "https://site" + std::to_string(i % 5000) + ".example/page/" + std::to_string((i * 7) % kPages)
                                  : "https://new" + std::to_string(i) + ".example/";
        store.addVisitToURL(url);
        store.flushPendingWrites(); // the commit the next turn of the main loop makes
        ++i;
    }
}
BENCHMARK(BM_RecordVisit)
    ->Iterations(1)
    ->Repetitions(400)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("p95", [](const std::vector<double>& v) { return percentile(v, 0.95); });

void BM_LoadHistoryList(benchmark::State& state)
{
    HistoryStore store(profileWithPages(kPages), [] { return kNow; });
    HistoryDataSource list(store);
    for (auto _ : state) {
        list.loadSynchronously();
        benchmark::DoNotOptimize(list.historyItems().size());
    }
    state.counters["pages"] = double(list.historyItems().size());
}
BENCHMARK(BM_LoadHistoryList)->Unit(benchmark::kMillisecond);

void BM_BuildDateTree(benchmark::State& state)
{
    HistoryStore store(profileWithPages(kPages), [] { return kNow; });
    HistoryDataSource list(store);
    list.loadSynchronously();
    HistoryTree tree(list, [] { return kNow; });
    for (auto _ : state) {
        tree.buildTree();
        benchmark::DoNotOptimize(tree.rootItem());
    }
}
BENCHMARK(BM_BuildDateTree)->Unit(benchmark::kMillisecond);

} // namespace

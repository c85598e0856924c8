// The reading list with 10,000 saved pages: one search by words of the page text
// (median over repetitions, each search its own run). Target: 20 ms or less.
#include "web/readinglist/QVReadingListStore.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <glib.h>
#include <string>

using namespace orvane;

namespace {

constexpr int kPages = 10000;

// library() picks words with "% 20", so the length of this list and those moduli must change
// together.
const char* kWords[] = {"harbour", "lighthouse", "tide", "rowing", "ferry", "quay", "anchor", "beacon", "pier", "dock",
                        "sail", "mast", "keel", "rudder", "buoy", "current", "shore", "cliff", "gull", "net"};

// A library of n saved pages, each with a title, an address and a page of text.
QVReadingListStore& library()
{
    // Filled on the first call and kept until exit, so repetitions search the same library without
    // building it again.
    static std::unique_ptr<QVReadingListStore> store;
    if (store)
        return *store;
    gchar* d = g_dir_make_tmp("orvane-readinglist-bench-XXXXXX", nullptr);
    std::string dir = d;
    g_free(d);
    setenv("HOME", dir.c_str(), 1);
    store = QVReadingListStore::initWithDirectory(dir + "/ReadingList");
    // The function returns a reference, so there is nothing it could return without a store.
    if (!store)
        std::abort();
    // One transaction around the 20,000 inserts; otherwise each insert would be a transaction of
    // its own and filling the library would take far longer.
    store->execute("BEGIN", {});
    for (int i = 0; i < kPages; ++i) {
        std::string id = "ENTRY-" + std::to_string(i);
        // 500 sites with 20 pages each: page 1234 is on site234.
        std::string url = "https://site" + std::to_string(i % 500) + ".example/page/" + std::to_string(i);
        std::string title = std::string("Notes on the ") + kWords[i % 20] + " " + std::to_string(i);
        std::string body;
        // 13 shares no factor with 20, so 20 successive steps visit each word once, and 400 steps
        // put each word into a page 20 times. i * 7 only shifts the starting word: page 1 starts
        // at index 7, "beacon". A full stop follows every eleventh word.
        for (int w = 0; w < 400; ++w)
            body += std::string(kWords[(i * 7 + w * 13) % 20]) + (w % 11 == 0 ? ". " : " ");
        // A term that differs from page to page, as opposed to the word list, which the pages
        // share.
        body += " page" + std::to_string(i);
        // A page needs both rows under the same id: this one holds its details, the next one the
        // body text to search.
        store->execute("INSERT INTO entries(id,url,title,added,state,snapshot,captured) VALUES(?,?,?,?,'ready',?,?)",
                       {id, url, title, double(1700000000 + i), "S" + std::to_string(i), double(1700000000 + i)});
        store->execute("INSERT INTO search(id,title,url,body) VALUES(?,?,?,?)", {id, title, url, body});
    }
    store->execute("COMMIT", {});
    return *store;
}

void BM_SearchSavedPages(benchmark::State& state)
{
    QVReadingListStore& store = library();
    std::size_t found = 0;
    for (auto _ : state) {
        auto result = store.entriesMatching("page42", -1);
        // A missing result counts as 0, so a failed search shows up in the "found" counter.
        found = result ? result->size() : 0;
        benchmark::DoNotOptimize(found);
    }
    state.counters["pages"] = kPages;
    state.counters["found"] = double(found);
}
BENCHMARK(BM_SearchSavedPages)->Repetitions(50)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

void BM_SearchCommonWord(benchmark::State& state)
{
    QVReadingListStore& store = library();
    for (auto _ : state) {
        // Both words occur in the body of each page, so this is the opposite case to the search
        // for "page42": the terms single out no page.
        auto result = store.entriesMatching("lighthouse tide", -1);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_SearchCommonWord)->Repetitions(20)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

} // namespace

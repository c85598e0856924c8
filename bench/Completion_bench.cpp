// Address completion over 100,000 visited pages and 10,000 bookmarks with
// generated titles and hosts: the time to build both indexes, the time from an
// edit to the rows for queries typed one character at a time (1, 3 and 6
// characters, and two words; median and 95th percentile over every keystroke),
// and the memory the indexes take.
#include "bookmarks/BookmarkManager.h"
#include "browser/addressfield/AutoCompleteDataSource.h"
#include "location/HistoryStore.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <glib.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace orvane;

namespace {

// Measures completion on synthetic data that two function-local statics build once and share.
// corpus() generates the pages and bookmarks from a fixed seed, and source() feeds them into the
// two tries in time-limited slices while recording time and memory. The build benchmark only
// reports those stored figures, while the keystroke benchmark runs real searches on the filled
// source. Whichever benchmark runs first pays for the setup, but the setup never enters the
// keystroke times.
constexpr int kPages = 100000;
constexpr int kBookmarks = 10000;
// A fixed "now" in seconds, given to the history store as its clock and used as the upper bound
// for generated visit dates, so page ages don't depend on the day the benchmark runs.
constexpr double kNow = 1700000000.0;

const char* const kWords[] = {
    "news", "weather", "sports", "football", "recipes", "chicken", "pasta", "travel", "hotels", "flights", "cheap",
    "best", "review", "reviews", "guide", "how", "to", "make", "learn", "python", "javascript", "linux", "kernel",
    "release", "notes", "download", "free", "music", "video", "videos", "movie", "movies", "trailer", "world", "local",
    "city", "council", "election", "results", "market", "stocks", "finance", "banking", "account", "login", "home",
    "garden", "plants", "flowers", "tomato", "soup", "bread", "baking", "coffee", "tea", "health", "fitness",
    "running", "shoes", "jacket", "winter", "summer", "holiday", "beach", "mountain", "hiking", "camping", "bike",
    "cycling", "car", "cars", "electric", "battery", "phone", "laptop", "keyboard", "monitor", "gaming", "console",
    "games", "chess", "puzzle", "science", "space", "nasa", "mars", "climate", "energy", "solar", "wind", "history",
    "museum", "art", "painting", "photography", "camera", "lens", "books", "library", "novel", "author", "poetry",
    "school", "university", "course", "online", "jobs", "career", "salary", "interview", "resume", "developer",
    "design", "pattern", "database", "server", "cloud", "security", "privacy", "password", "email", "calendar",
    "maps", "directions", "restaurant", "pizza", "sushi", "vegan", "dessert", "chocolate", "wine", "beer", "cocktail",
    "party", "wedding", "gift", "ideas", "kids", "family", "parenting", "dog", "cats", "pets", "veterinary",
    "insurance", "tax", "forms", "government", "passport", "visa", "embassy", "train", "tickets", "bus", "schedule",
    "airport", "parking", "rental", "apartment", "house", "prices", "mortgage", "loan", "credit", "card", "shop",
    "store", "sale", "discount", "coupon", "delivery", "tracking", "package", "returns", "support", "help", "forum",
    "community", "blog", "post", "comments", "wiki", "encyclopedia", "dictionary", "translate", "language",
    "german", "french", "spanish", "japanese", "chinese", "english", "grammar", "writing", "tutorial", "example",
    "documentation", "reference", "manual", "api", "github", "issues", "pull", "request", "build", "error", "fix",
    "update", "version", "changelog", "orchestra", "concert", "festival", "theatre", "opera", "ballet", "dance"};
// Derived from the array, so words can be added or removed freely. The tables of endings,
// subdomains and syllables are indexed with literal sizes (8, 8 and 40) in Corpus, which must be
// changed together with them.
constexpr int kWordCount = int(sizeof kWords / sizeof kWords[0]);
const char* const kTlds[] = {".com", ".org", ".net", ".de", ".co.uk", ".io", ".fr", ".nl"};
const char* const kSubdomains[] = {"www.", "", "news.", "mail.", "docs.", "en.", "blog.", "shop."};

// A completion item that keeps its values in plain fields, so the getters do nothing beyond
// returning a copy. An empty mShortcut means the item has none.
struct Page : CompletionItem {
    std::string mTitle, mURL, mShortcut;
    std::optional<Date> mLast;
    std::uint32_t mVisits = 0;
    bool mBookmark = false;
    std::string title() const override { return mTitle; }
    std::string url() const override { return mURL; }
    std::optional<Date> lastVisit() const override { return mLast; }
    std::uint32_t visitCount() const override { return mVisits; }
    bool isBookmark() const override { return mBookmark; }
    std::string shortcut() const override { return mShortcut; }
};

// Changes only an ASCII lowercase first letter; an empty string or any other first character comes
// back as it was.
std::string capitalized(std::string w)
{
    if (!w.empty() && w[0] >= 'a' && w[0] <= 'z')
        w[0] = char(w[0] - 'a' + 'A');
    return w;
}

const char* const kSyllables[] = {"ka", "lo", "mi", "ter", "son", "vel", "dra", "quin", "bor", "ex", "an", "tri", "pol", "zen",
                                  "fa", "ru", "gen", "ix", "mar", "tel", "os", "sa", "vi", "ron", "lu", "ber", "ga", "nor",
                                  "pe", "dox", "ca", "li", "um", "sto", "ne", "wi", "ko", "tha", "ry", "jo"};

// The generated data, which owns every item. hosts and siteNames are parallel: index h gives the
// host and the display name of the same site. The constructor fills names first, then the sites,
// then the items, because each step picks from the one before.
struct Corpus {
    std::vector<std::string> hosts, siteNames, names;
    std::vector<std::unique_ptr<Page>> pages, bookmarks;

    Corpus()
    {
        // The fixed seed repeats the same data from run to run of one build. All draws share this
        // generator, so adding, removing or reordering one changes everything generated after it.
        std::mt19937 random(2026);
        // Common words, and names made of syllables (places, people, brands).
        for (int i = 0; i < 12000; ++i) {
            std::string name;
            // Two to four syllables: random() % 3 gives 0, 1 or 2 on top of the base of 2.
            // Duplicates are possible and are kept.
            for (int n = 2 + int(random() % 3); n > 0; --n)
                name += kSyllables[random() % 40];
            names.push_back(name);
        }
        // Seven draws in ten give a common word, the rest a made-up name. names must already be
        // filled, since its size is the divisor.
        auto word = [&] {
            return random() % 10 < 7 ? std::string(kWords[random() % kWordCount]) : names[random() % names.size()];
        };
        for (int i = 0; i < 4000; ++i) {
            // About half of the sites get a second word appended to the name. The host keeps the
            // lowercase form and the site name the capitalized one, so a typed name can occur in
            // both title and URL.
            std::string name = names[random() % names.size()] + (random() % 2 ? word() : std::string());
            siteNames.push_back(capitalized(name));
            hosts.push_back(std::string(kSubdomains[random() % 8]) + name + kTlds[random() % 8]);
        }
        // Popular sites get most visits: a skewed choice of host.
        std::exponential_distribution<double> skew(1.0 / 400);
        auto page = [&](bool bookmark, int i) {
            auto p = std::make_unique<Page>();
            // The exponential draw has a mean of 400, so about 63% of the items land on the first
            // 400 of the 4000 hosts. The tail has no upper limit, hence the clamp to the last
            // index.
            std::size_t h = std::min<std::size_t>(std::size_t(skew(random)), hosts.size() - 1);
            int titleWords = 3 + int(random() % 6);
            for (int w = 0; w < titleWords; ++w)
                p->mTitle += (w ? " " : "") + (w == 0 ? capitalized(word()) : word());
            p->mTitle += " - " + siteNames[h];
            // About one URL in three gets a query string with the item's index.
            p->mURL = "https://" + hosts[h] + "/" + word() + "/" + word() + "-" + word() +
                      (random() % 3 == 0 ? "?id=" + std::to_string(i) : std::string());
            // One visit at least and 201 at most: the draw averages 5, is capped at 200 and loses
            // its fraction in the conversion.
            p->mVisits = 1 + std::uint32_t(std::min(200.0, std::exponential_distribution<double>(0.2)(random)));
            // A whole number of seconds back from kNow, less than 400 days.
            p->mLast = Date{kNow - double(random() % (400 * 86400))};
            p->mBookmark = bookmark;
            // About one bookmark in twenty gets a shortcut of up to three letters. For pages the
            // test stops at the flag and draws no random number.
            if (bookmark && random() % 20 == 0)
                p->mShortcut = word().substr(0, 3);
            return p;
        };
        for (int i = 0; i < kPages; ++i)
            pages.push_back(page(false, i));
        for (int i = 0; i < kBookmarks; ++i)
            bookmarks.push_back(page(true, i));
    }
};

// Built on the first call. The Source constructor calls this, so the corpus is complete before the
// Source is and is destroyed after it, which keeps the items alive behind the raw pointers handed
// to the tries.
Corpus& corpus()
{
    static Corpus c;
    return c;
}

// Resident memory of the process in KiB.
long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    // Without a readable status file or a VmRSS line the result is 0.
    return 0;
}

// Nearest rank on a sorted copy, so the caller's order is kept. With 5 values and p = 0.95 the
// index is int(0.95 * 4 + 0.5) = 4, the largest; with 4 values and p = 0.5 it is 2, the upper of
// the two middle ones.
double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

// A monotonic clock, so changes to the system time can't distort a difference. Only differences
// between two calls have a meaning.
double seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The completion source with both indexes filled as the slices fill them.
struct Source {
    std::string dir;
    std::unique_ptr<HistoryStore> store;
    std::unique_ptr<HistoryDataSource> history;
    std::unique_ptr<AutoCompleteDataSource> source;
    double buildSeconds = 0;
    double longestSlice = 0;
    int slices = 0;
    double memoryMiB = 0;

    Source()
    {
        gchar* d = g_dir_make_tmp("orvane-completion-bench-XXXXXX", nullptr);
        dir = d;
        g_free(d);
        // The environment is redirected to the temporary directory before the store and the
        // bookmark manager are requested below, so paths they take from these variables lead there
        // and not to the user's own profile.
        setenv("HOME", dir.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
        setenv("ORVANE_PROFILE_DIR", dir.c_str(), 1);
        // Generates the corpus before the first memory reading, so its strings don't count as
        // index memory.
        Corpus& c = corpus();
        store = std::make_unique<HistoryStore>(dir, [] { return kNow; });
        history = std::make_unique<HistoryDataSource>(*store);
        // The bookmarks never load here: the indexes are filled below, as the slices would.
        source = std::make_unique<AutoCompleteDataSource>(&BookmarkManager::sharedBookmarkManager(), history.get());
        // No item gets an icon, which keeps icon work out of the search times.
        source->setIconLookup([](const std::string&) { return std::nullopt; });
        const long before = residentKiB();
        for (auto [list, trie] : {std::pair{&c.bookmarks, &source->bookmarkTrie()}, std::pair{&c.pages, &source->historyTrie()}}) {
            trie->setDeferSorting(true);
            // next and sorting live outside the slice loop, so a slice resumes where the previous
            // one stopped.
            std::size_t next = 0;
            bool sorting = false;
            while (true) {
                // One slice of the program's length, the clock read every 10 items.
                constexpr double kSlice = CompletionSlices::kSliceSeconds;
                const double start = seconds();
                ++slices;
                source->scorer().cacheCurrentTime();
                while (next < list->size()) {
                    trie->addItem((*list)[next++].get());
                    // The check follows the add, so a slice makes progress even when its time is
                    // already used up: it adds 10 items, or whatever is left.
                    if (next % 10 == 0 && seconds() - start > kSlice)
                        break;
                }
                source->scorer().clearTimeCache();
                bool done = false;
                // Once the last item is in, the same slice goes on to sorting with the time it has
                // left. If that runs out, done stays false and the next slice skips the add loop
                // and continues sorting.
                if (next == list->size()) {
                    trie->setDeferSorting(false);
                    sorting = true;
                    done = trie->sortPendingNodes([&] { return seconds() - start > kSlice; });
                }
                buildSeconds += seconds() - start;
                longestSlice = std::max(longestSlice, seconds() - start);
                if (sorting && done)
                    break;
            }
        }
        // Growth of the whole process over both builds, so it includes allocator overhead and is
        // an estimate, not a sum of node sizes.
        memoryMiB = double(residentKiB() - before) / 1024.0;
    }
};

Source& source()
{
    static Source s;
    return s;
}

void BM_BuildBothIndexes(benchmark::State& state)
{
    corpus();
    for (auto _ : state) {
        Source& s = source();
        // The time was summed slice by slice in the Source constructor, so it is right even if
        // another benchmark has already built the source.
        state.SetIterationTime(s.buildSeconds);
        state.counters["work_s"] = s.buildSeconds;
        state.counters["slices"] = s.slices;
        state.counters["longest_slice_ms"] = s.longestSlice * 1000;
        state.counters["memory_MiB"] = s.memoryMiB;
        state.counters["history_nodes"] = double(s.source->historyTrie().nodeCount());
        state.counters["bookmark_nodes"] = double(s.source->bookmarkTrie().nodeCount());
    }
}
// One iteration, because the static source is built only once and a second pass would just report
// the same stored numbers.
BENCHMARK(BM_BuildBothIndexes)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Typed texts of one kind, each typed one character at a time.
std::vector<std::string> queries(int kind)
{
    std::mt19937 random(99 + kind);
    std::vector<std::string> r;
    // Draws again until the word has at least six letters, so the prefixes of 3, 4 and 6 letters
    // below are never cut short.
    auto word = [&] {
        std::string w;
        while (w.size() < 6)
            w = kWords[random() % kWordCount];
        return w;
    };
    for (int i = 0; i < 60; ++i) {
        switch (kind) {
        // Runs through the alphabet: with 60 texts, a to h come up three times and i to z twice.
        case 1: r.push_back(std::string(1, char('a' + i % 26))); break;
        case 3: r.push_back(word().substr(0, 3)); break;
        case 6: r.push_back(word().substr(0, 6)); break;
        default: r.push_back(std::string(kWords[random() % kWordCount]) + " " + word().substr(0, 4)); break;
        }
    }
    return r;
}

// Adds up the rows at each notification. source must be set before the first search, since the
// callback reads the row count through it.
struct Delegate : AutoCompleteDataSourceDelegate {
    std::size_t rows = 0;
    AutoCompleteDataSource* source = nullptr;
    void searchResultsAvailable() override { rows += source->rowCount(); }
};

void BM_Keystroke(benchmark::State& state)
{
    Source& s = source();
    Delegate delegate;
    delegate.source = s.source.get();
    std::vector<double> times;
    for (auto _ : state) {
        for (const std::string& typed : queries(int(state.range(0)))) {
            // Replays typing as growing prefixes: "fin" is searched as "f", "fi" and "fin", giving
            // three samples. Kind 3 thus yields 180 samples and kind 6 yields 360.
            for (std::size_t n = 1; n <= typed.size(); ++n) {
                const double start = seconds();
                // The sample covers the whole call, including the copy of the prefix and any
                // delegate callback made before it returns.
                s.source->performSearchWithString(typed.substr(0, n), &delegate);
                const double elapsed = seconds() - start;
                times.push_back(elapsed * 1000);
                state.SetIterationTime(elapsed);
            }
        }
    }
    state.counters["median_ms"] = percentile(times, 0.5);
    state.counters["p95_ms"] = percentile(times, 0.95);
    state.counters["max_ms"] = percentile(times, 1.0);
    state.counters["keystrokes"] = double(times.size());
    // The lower bound of 1 avoids dividing by zero when there are no samples.
    state.counters["rows_per_keystroke"] = double(delegate.rows) / double(std::max<std::size_t>(1, times.size()));
}
// Argument: 1, 3 or 6 characters; 2 for two words.
BENCHMARK(BM_Keystroke)->Arg(1)->Arg(3)->Arg(6)->Arg(2)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

// A session of 20 windows with 50 tabs each: one save of "WindowState.plist"
// (building, sanitising, writing with backup) and one load (reading, sanitising).
#include "BenchProfile.h"
#include "profile/PreferenceManager.h"
#include "profile/ProfilePersistence.h"
#include "app/SessionManager.h"
#include "platform/FileUtil.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <glib.h>
#include <memory>
#include <string>
#include <vector>

using namespace orvane;

namespace {

// BM_SessionLoad also compares the loaded window count with this value.
constexpr int kWindows = 20;
constexpr int kTabs = 50;

// 20 windows of 50 tabs.
struct BenchSource : bench::FixedWindowSource {
    BenchSource()
    {
        // Set before the loop because each window copies it as its own screen.
        screen = Rect(0, 0, 1920, 1080);
        for (int w = 0; w < kWindows; ++w) {
            auto win = std::make_unique<bench::FixedWindow>();
            win->selected = 7;
            win->bookmarkBar = true;
            win->frameRect = Rect(40, 60, 1200, 900);
            win->screen = screen;
            for (int t = 0; t < kTabs; ++t)
                win->tabList.push_back({false, "",
                                        "https://www.example-" + std::to_string(w) + ".org/articles/" +
                                            std::to_string(t) + "/a-reasonably-long-page-title?ref=session&x=1"});
            windows.push_back(std::move(win));
        }
    }
};

SessionManager& prepared()
{
    // The session manager is given the address of this object, so it must stay alive after
    // prepared() returns. It is declared before the set-up below, which uses it.
    static BenchSource source;
    // The initialiser of a static runs once, so later calls skip the set-up and go straight to the
    // shared manager.
    static bool once = [] {
        gchar* d = g_dir_make_tmp("orvane-session-bench-XXXXXX", nullptr);
        std::string dir = d;
        g_free(d);
        // Keep the settings store away from the user's own folders.
        setenv("HOME", dir.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
        // The environment and the window source are both in place before sharedInstance() is
        // called at the end of this function.
        setenv("ORVANE_PROFILE_DIR", (dir + "/profile").c_str(), 1);
        SessionManager::setWindowSource(&source);
        // atexit takes a plain function, so the lambda can capture nothing and has to reach the
        // path through a static.
        static const std::string* benchDir = new std::string(dir); // outlives static destruction
        std::atexit([] { FileUtil::removeTree(*benchDir); });
        return true;
    }();
    (void)once;
    return SessionManager::sharedInstance();
}

void BM_SessionSave(benchmark::State& state)
{
    // Fetched before the loop, so building the windows and the folder is not timed.
    SessionManager& sm = prepared();
    for (auto _ : state)
        benchmark::DoNotOptimize(sm.saveWindowState());
}
BENCHMARK(BM_SessionSave)->Unit(benchmark::kMillisecond);

void BM_SessionLoad(benchmark::State& state)
{
    SessionManager& sm = prepared();
    // Writes the file the loop reads, so this benchmark also works when it is run without
    // BM_SessionSave.
    sm.saveWindowState();
    for (auto _ : state) {
        // The check passed here only reports whether sanitising succeeds and drops its result.
        // What comes back is the stored value, so it is sanitised once more below, and the time
        // includes both rounds.
        auto stored = ProfilePersistence::readPropertyListAtPath(
            sm.sessionStatePath(), [](const Value& v) { return SessionManager::sanitizedWindowState(v).has_value(); });
        auto sanitized = SessionManager::sanitizedWindowState(*stored);
        // Sanitising could succeed and still lose windows. Comparing with the 20 that were saved
        // keeps a shortened session from passing as a fast load.
        if (!sanitized || sanitized->get("BrowserWindows").size() != size_t(kWindows))
            state.SkipWithError("session did not load");
        benchmark::DoNotOptimize(sanitized);
    }
}
BENCHMARK(BM_SessionLoad)->Unit(benchmark::kMillisecond);

} // namespace

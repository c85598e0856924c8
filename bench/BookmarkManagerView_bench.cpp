// The bookmark manager over a collection of 100,000 bookmarks: the time until
// its first rows are shown in a window, and a quick search over them until its
// results are shown. Target: at most 100 ms each (median).
#include "bookmarks/BookmarkManager.h"
#include "bookmarks/BookmarkViewRules.h"
#include "browser/manager/ui/BookmarkViewController.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "toolkit/ui/ExtendedListViewWidget.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

using namespace orvane;

namespace {

// The state shared by both benchmarks: one window, and one folder of 100,000 bookmarks that is the
// selected container. The order in the constructor matters, as each step relies on what the
// earlier ones set up.
struct Setup {
    BookmarkFolderPtr collection;
    GtkWindow* window = nullptr;
    Setup()
    {
        RunLoop::setMainThread();
        // The environment must be in place before GTK and the shared managers start, since GLib
        // reads the configuration folder once and keeps it.
        char* dir = g_dir_make_tmp("orvane-bench-XXXXXX", nullptr);
        g_setenv("ORVANE_PROFILE_DIR", dir, TRUE);
        g_setenv("XDG_CONFIG_HOME", dir, TRUE);
        g_free(dir);
        gtk_init();
        auto& m = BookmarkManager::sharedBookmarkManager();
        m.loadBookmarksLoadingSynchronously(true);
        collection = BookmarkFolder::bookmarkFolderWithTitle("Large");
        BookmarkItemList children;
        children.reserve(100000);
        // 100,000 pages over 5,000 sites put exactly 20 on each site, the number the quick search
        // below waits for.
        for (int i = 0; i < 100000; ++i)
            children.push_back(Bookmark::bookmarkWithTitle("Page " + std::to_string(i),
                                                           "https://site" + std::to_string(i % 5000) + ".example/p/" +
                                                               std::to_string(i)));
        // Filling happens while the folder is detached and notifications are held back; they are
        // on again when the finished folder is appended to the root.
        BookmarkManager::startSuppressingChangeNotifications();
        collection->replaceChildrenOfDetachedFolder(std::move(children));
        BookmarkManager::stopSuppressingChangeNotifications();
        m.bookmarkRoot()->appendChild(collection);
        // Stored before any controller exists, so that a new one opens on this folder; both
        // benchmarks take a row count of 100,000 as proof that it did.
        UserDefaults::standard().setObject(BookmarkViewRules::kSelectedContainerKey,
                                           BookmarkViewRules::selectedContainerValue(*collection));
        window = GTK_WINDOW(gtk_window_new());
        gtk_window_set_default_size(window, 1000, 700);
        gtk_window_present(window);
        RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }, 10);
    }
};

Setup& setup()
{
    // Built on the first call, which both benchmarks make ahead of their timed loop, then reused
    // for the rest of the process.
    static Setup s;
    return s;
}

// Runs the main loop until the widget has drawn a frame after now.
void waitForFrame(GtkWidget* widget)
{
    // The callback writes to this local through its address, so it must not outlive the function:
    // it removes itself after one tick, or is removed by hand below if the wait ran out.
    bool drawn = false;
    guint id = gtk_widget_add_tick_callback(widget, +[](GtkWidget*, GdkFrameClock*, gpointer done) -> gboolean {
        *static_cast<bool*>(done) = true;
        return G_SOURCE_REMOVE;
    }, &drawn, nullptr);
    RunLoop::runUntil([&] { return drawn; }, 10);
    if (!drawn)
        gtk_widget_remove_tick_callback(widget, id);
}

void BM_ManagerFirstRows(benchmark::State& state)
{
    Setup& s = setup();
    for (auto _ : state) {
        // Building the controller is inside the timed part, as the user waits for it too.
        auto manager = std::make_unique<BookmarkViewController>(nullptr);
        GtkWidget* view = manager->provideContentViewForURL("about:bookmarks");
        gtk_window_set_child(s.window, view);
        manager->contentViewUsedForURL(view, "about:bookmarks");
        RunLoop::runUntil([&] { return gtk_widget_get_mapped(view) && manager->outlineRowCount() > 0; }, 10);
        waitForFrame(view);
        // The check and the teardown stay out of the measurement. The view leaves the window
        // before its controller is destroyed, and the short run of the loop lets pending work
        // finish before the next round.
        state.PauseTiming();
        if (manager->outlineRowCount() != 100000)
            state.SkipWithError("the collection is not shown");
        gtk_window_set_child(s.window, nullptr);
        manager.reset();
        RunLoop::runFor(0.01);
        state.ResumeTiming();
    }
}
// Each repetition makes a single pass, so the reported median is taken over nine separate
// openings.
BENCHMARK(BM_ManagerFirstRows)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_ManagerQuickSearch(benchmark::State& state)
{
    Setup& s = setup();
    // One controller serves the whole run, and opening it is not timed.
    auto manager = std::make_unique<BookmarkViewController>(nullptr);
    GtkWidget* view = manager->provideContentViewForURL("about:bookmarks");
    gtk_window_set_child(s.window, view);
    manager->contentViewUsedForURL(view, "about:bookmarks");
    RunLoop::runUntil([&] { return gtk_widget_get_mapped(view) && manager->outlineRowCount() > 0; }, 10);
    GtkWidget* field = manager->searchField();
    // Every change searches at once (the field's typing delay left out).
    gtk_search_entry_set_search_delay(GTK_SEARCH_ENTRY(field), 0);
    // Starts again at 0 in each repetition, so with one iteration apiece the text is always
    // "site1.example/p/". It matches pages 1, 5001 and so on up to 95001; "site11" doesn't match,
    // because the dot must follow the 1.
    int n = 0;
    for (auto _ : state) {
        // A search that matches 20 of the 100,000, then the field cleared again.
        std::string text = "site" + std::to_string(++n % 5000) + ".example/p/";
        gtk_editable_set_text(GTK_EDITABLE(field), text.c_str());
        RunLoop::runUntil([&] { return manager->outlineRowCount() == 20; }, 10);
        waitForFrame(view);
        // Clearing the field is not timed, but is waited for: the next search must start from the
        // full list, or the row count could reach 20 too early.
        state.PauseTiming();
        if (manager->outlineRowCount() != 20)
            state.SkipWithError("unexpected results");
        gtk_editable_set_text(GTK_EDITABLE(field), "");
        RunLoop::runUntil([&] { return manager->outlineRowCount() == 100000; }, 10);
        waitForFrame(view);
        state.ResumeTiming();
    }
    // Takes the view out of the shared window before the local controller goes.
    gtk_window_set_child(s.window, nullptr);
}
BENCHMARK(BM_ManagerQuickSearch)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace

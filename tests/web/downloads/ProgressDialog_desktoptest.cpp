// The download window as a user meets it: three downloads (done, running and
// failed) shown as rows, selected with real clicks, Shift-clicks and arrow keys,
// removed with the toolbar and the Delete key, and a screenshot of the window;
// a real download paused and resumed with the toolbar's Pause item, whose label
// follows the download's state.

#include "platform/FileUtil.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/Pasteboard.h"
#include "platform/UserDefaults.h"
#include "platform/RunLoop.h"
#include "profile/AppStrings.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "profile/ProfilePersistence.h"
#include "support/RangeFileServer.h"
#include "support/RealInput.h"
#include "support/TestEnvironment.h"
#include "support/Screenshot.h"
#include "support/WebTestUtil.h"
#include "toolkit/ui/AlertController.h"
#include "web/downloads/ProgressDlgController.h"
#include "web/downloads/ui/ProgressDialog.h"
#include "web/WebViewTestSupport.h"
#include "toolkit/LayoutViews.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

using namespace orvane;
using namespace orvane::test;

namespace {

// The fixture sets up an empty download list with known preferences, and the tests check the list
// and its window together. Window::start adds an entry with a FakeDownloader behind it, and
// fillThree brings three of them to fixed states in an order the tests rely on when they use an
// index. Pointer positions are worked out from widget bounds and sent through xdotool, so a test
// first activates the window and lets it paint. Effects arrive through the main loop, which is why
// many checks poll with RunLoop::runUntil. The last test uses a transfer from RangeFileServer in
// place of the fakes.
struct FakeDownloader : QVDownloader {
    bool paused = false;
    int cancels = 0;
    void pauseDownload() override { paused = true; }
    void resumeDownload() override { paused = false; }
    void cancelDownload() override { ++cancels; }
    bool isDownloadPaused() const override { return paused; }
    void detachDownloadDisplay() override {}
};

// One is made per test, and its constructor clears what an earlier test left in the shared
// controller and the defaults. The downloads vector is in the order of the start() calls and does
// not shrink with the list: after the first entry is removed, list index 0 is the download that
// downloads[1] still stands for.
struct Window {
    std::string folder = makeTempDir("downloads");
    std::vector<std::shared_ptr<FakeDownloader>> downloads;
    int errorSheets = 0;

    Window()
    {
        ProgressDlgController::resetForTesting();
        // The saved list and its recovery files both go, so that a controller made later does not
        // bring back entries of an earlier test.
        ProfilePersistence::removeFileAtPath(ProgressDlgController::downloadsPlistPath());
        ProfilePersistence::removeRecoveryFilesAtPath(ProgressDlgController::downloadsPlistPath());
        // The toolbar set chosen in one test is stored under this key. Overwriting it lets every
        // test start from the default buttons, whatever order they run in.
        UserDefaults::standard().setObject(ToolbarItemSet::defaultsKey(ProgressDlgController::kToolbarIdentifier), Value());
        PreferenceManager& prefs = PreferenceManager::sharedInstance();
        // Finished entries have to stay until a test removes them, because the tests address
        // entries by index and count them.
        prefs.setPref(kParunPrefDownloadCleanupPolicy, std::int32_t(kRemoveDownloadsManually));
        prefs.setPref(kParunPrefAutoOpenDownloads, false);
        prefs.setPref(kParunPrefOpenDownloadManagerOnDownload, true);
        prefs.setPref(kParunPrefFocusDownloadManagerOnDownload, true);
        // Each alert is counted and answered at once with 1, so no panel waits for a user in the
        // middle of a test.
        AlertController::setAnswerHook([this](const AlertPanel&) -> std::optional<int> {
            ++errorSheets;
            return 1;
        });
        ProgressDialog::install();
    }
    ~Window()
    {
        // The hook captures this Window, so it is taken away before the Window is gone.
        AlertController::setAnswerHook(nullptr);
        ProgressDlgController::resetForTesting();
    }
    ProgressDlgController& list() { return ProgressDlgController::sharedDownloadController(); }
    // The result is null while the controller has no window, so tests assert it once before they
    // use it.
    ProgressDialog* dialog() { return dynamic_cast<ProgressDialog*>(list().existingWindow()); }
    // The fake is attached before the start is reported, so the entry has a downloader to pause or
    // cancel from its first moment. For example, start("first.zip", 10, 100) leaves a running
    // entry at 10 of 100 bytes whose destination is first.zip in the fixture's folder. No file is
    // written.
    QVDownloadProgressDisplay* start(const std::string& name, std::int64_t received, std::int64_t total)
    {
        downloads.push_back(std::make_shared<FakeDownloader>());
        QVDownloadProgressDisplay* e = list().createProgressDisplay();
        e->setDownloadListener(downloads.back());
        e->setSourceURL("https://downloads.example.com/" + name);
        e->setDestinationPath(folder + "/" + name);
        e->onStartDownload(false);
        e->setProgressTo(received, total);
        return e;
    }
    // Done, running with progress, and failed.
    void fillThree()
    {
        // The shifts are done in int before they widen to 64 bits: 658 << 20 below is 689963008
        // and fits, while 2048 << 20 would overflow.
        auto* done = start("holiday-photos.zip", 0, 48 << 20);
        // The tests that open or drag this download need a file on disk. Its 4096 bytes have
        // nothing to do with the 48 MiB shown, which come from setProgressTo alone.
        writeFile(done->destinationPath(), std::string(4096, 'z'));
        done->setProgressTo(48 << 20, 48 << 20);
        done->onEndDownload(true, std::nullopt);
        auto* running = start("debian-12-netinst.iso", 0, 658 << 20);
        // Index 1 is the entry started on the line above, so this call depends on the order of the
        // three starts.
        list().progressViewControllerAtIndex(1)->setStartTimeForTesting(20);
        running->setProgressTo(263 << 20, 658 << 20);
        auto* failed = start("quarterly-report.pdf", 300 << 10, 2 << 20);
        // This failure is the one alert that errorSheets counts in the first test.
        failed->onEndDownload(false, Error("WebKitNetworkError", 1, "The connection was reset."));
        list().setDownloadProgress();
    }
    ProgressViewController* at(size_t i) { return list().progressViewControllerAtIndex(i); }
    // The middle of an entry's row, in the window's coordinates.
    graphene_point_t rowMiddle(size_t i)
    {
        // The rectangle starts as zeros, so a missing row gives the point 0,0 together with a
        // failed expectation. The check is an EXPECT because gtest's ASSERT macros cannot be used
        // in a function that returns a value.
        graphene_rect_t b{};
        ProgressView* row = dialog()->rowFor(at(i));
        EXPECT_TRUE(row && gtk_widget_compute_bounds(row->widget(), GTK_WIDGET(dialog()->window()), &b));
        return GRAPHENE_POINT_INIT(b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2);
    }
    // The modifier is held only around the click and is let go even when the click fails.
    // Otherwise the key would stay down for whatever input comes next.
    bool click(size_t row, const std::string& modifier = {})
    {
        auto p = rowMiddle(row);
        if (!modifier.empty())
            runXdotool({"keydown", modifier});
        bool ok = clickAt(dialog()->window(), p.x, p.y);
        if (!modifier.empty())
            runXdotool({"keyup", modifier});
        // The loop turns for a moment so that the window handles the click before this returns.
        // Callers read selection() straight afterwards.
        RunLoop::runFor(0.1);
        return ok;
    }
    // The result is false when the toolbar has no such button or the button has no bounds in the
    // window. It does not tell whether the button was enabled, so a test that depends on that
    // waits for it to become sensitive first.
    bool pressButton(const std::string& identifier)
    {
        GtkWidget* button = dialog()->toolbarButton(identifier);
        graphene_rect_t b{};
        if (!button || !gtk_widget_compute_bounds(button, GTK_WIDGET(dialog()->window()), &b))
            return false;
        return clickAt(dialog()->window(), b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2);
    }
    // There is one character per entry in list order, so "x.." means that only the first of three
    // is selected.
    std::string selection()
    {
        std::string s;
        for (size_t i = 0; i < list().count(); ++i)
            s += at(i)->isSelected() ? "x" : ".";
        return s;
    }
};

} // namespace

TEST(ProgressDialog, ShowsDoneRunningAndFailedDownloads)
{
    ASSERT_TRUE(desktopAvailable());
    Window w;
    w.fillThree();
    ASSERT_TRUE(w.dialog());
    GtkWindow* window = w.dialog()->window();
    gtk_window_set_default_size(window, 560, 300);
    ASSERT_TRUE(activateWindow(window));
    EXPECT_EQ(1, w.errorSheets) << "the failure is reported once";
    ProgressView* running = w.dialog()->rowFor(w.at(1));
    ASSERT_TRUE(running);
    EXPECT_TRUE(running->showsProgressBar());
    // 263 of 658 MiB is 0.3997, which lies within the tolerance.
    EXPECT_NEAR(0.4, running->progressFraction(), 0.01);
    EXPECT_FALSE(w.dialog()->rowFor(w.at(0))->showsProgressBar());
    EXPECT_EQ(AppStrings::text("DownloadInterrupted"), w.dialog()->rowFor(w.at(2))->statusLabelText());
    ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(window), 10, 0.3));
    saveScreenshot(window, "download-window.png");
}

// Where a row sits in its column, and its height.
graphene_rect_t boundsInColumn(GtkWidget* w)
{
    // The bounds are relative to the widget's parent, so the widget must already be in the column
    // when this is called.
    graphene_rect_t b{};
    EXPECT_TRUE(gtk_widget_compute_bounds(w, gtk_widget_get_parent(w), &b));
    return b;
}

// The rows are a stack: each row from the top, a 1-point separator after each,
// and the column as high as they are. After every layout the column tells its
// size before it ("StackViewResized" with "oldsize"), and "ReloadStackView"
// makes it ask the list for its rows again.
TEST(ProgressDialog, RowsStackFromTheTopTellTheirOldSizeAndReload)
{
    ASSERT_TRUE(desktopAvailable());
    Window w;
    struct Told {
        const void* object;
        double width, height;
        int widthWhenTold; // the column's width as the note came
    };
    std::vector<Told> told;
    GtkWidget* column = nullptr;
    // The observer captures column by reference, and it is null until the first row exists; notes
    // that come before then record a width of 0. The "oldsize" in a note is the size before the
    // layout, while widthWhenTold is the width after it, and the waits below need both.
    NotificationObserver observer(kStackViewResizedNotification, nullptr, [&](const Notification& n) {
        const Value size = n.userInfo.get("oldsize");
        told.push_back({n.object, size.get("width").asReal(), size.get("height").asReal(),
                        column ? gtk_widget_get_width(column) : 0});
    });
    w.start("first.zip", 10, 100);
    ASSERT_TRUE(w.dialog());
    GtkWidget* first = w.dialog()->rowFor(w.at(0))->widget();
    column = gtk_widget_get_parent(first);
    ASSERT_TRUE(column);
    GtkWindow* window = w.dialog()->window();
    gtk_window_set_default_size(window, 560, 400);
    ASSERT_TRUE(activateWindow(window));
    // One row (its padding included) and its separator, in the window at its new
    // width. The notes of a main-loop turn's layouts come as one, after them: the
    // wait lasts until the note of the layouts at the new width has come, so no
    // note of them is still to come once the second row is added.
    ASSERT_TRUE(RunLoop::runUntil([&] {
        // The height in the last condition is the row plus 1 for its separator. The cast is there
        // because a widget's height is a whole number, while bounds are floating point.
        return !told.empty() && told.back().widthWhenTold == 560 && gtk_widget_get_height(first) > 0 &&
               gtk_widget_get_width(column) == 560 &&
               gtk_widget_get_height(column) == int(boundsInColumn(first).size.height) + 1;
    }, 5)) << gtk_widget_get_width(column) << "x" << gtk_widget_get_height(column) << " for a row of "
           << boundsInColumn(first).size.height;
    // The row height depends on the font and theme, so it is measured and not written down. With a
    // height of 50, the column is 51 high now and 102 after the second row, whose top is then at
    // 51 and whose separator is at 101.
    const double h0 = boundsInColumn(first).size.height;

    // A second download: its row below the first, each followed by its separator.
    told.clear();
    // The notes were emptied just before, so the wait below can only be met by a note that came
    // after this row was added.
    w.start("second.zip", 10, 100);
    GtkWidget* second = w.dialog()->rowFor(w.at(1))->widget();
    ASSERT_TRUE(RunLoop::runUntil([&] { return !told.empty() && gtk_widget_get_height(column) == int(2 * h0) + 2; }, 5))
        << gtk_widget_get_height(column);
    // The observer did not check who sent a note, so the sender is compared here.
    EXPECT_EQ(told.back().object, &w.dialog()->stackView());
    EXPECT_EQ(told.back().height, h0 + 1) << "the size before the new row";
    EXPECT_EQ(told.back().width, gtk_widget_get_width(column));
    EXPECT_EQ(boundsInColumn(first).origin.y, 0);
    EXPECT_EQ(boundsInColumn(second).origin.y, h0 + 1);
    EXPECT_EQ(boundsInColumn(first).size.width, gtk_widget_get_width(column)) << "rows are as wide as the column";
    for (GtkWidget* row : {first, second}) {
        // The separator is the row's next sibling in the column, so the order of the children
        // matters as well as their positions.
        GtkWidget* separator = gtk_widget_get_next_sibling(row);
        ASSERT_TRUE(separator && GTK_IS_SEPARATOR(separator));
        EXPECT_EQ(boundsInColumn(separator).origin.y, boundsInColumn(row).origin.y + h0);
        EXPECT_EQ(boundsInColumn(separator).size.height, 1);
    }

    // An entry the window was not told about shows once the stacks reload.
    QVDownloadProgressDisplay* quiet = w.list().createProgressDisplay();
    // The entry gets a path but no onStartDownload call, so it is in the list while the window has
    // not heard of it.
    quiet->setDestinationPath(w.folder + "/quiet.zip");
    // This gives a late update the time to make a row, so that the null below means that none is
    // coming.
    RunLoop::runFor(0.2);
    ASSERT_EQ(nullptr, w.dialog()->rowFor(w.at(2)));
    told.clear();
    NotificationCenter::defaultCenter().post(kStackViewReloadNotification, nullptr);
    // The row is looked up with no loop turn after the post, so it has to be made while the
    // notification is delivered. Only its layout is waited for.
    ProgressView* third = w.dialog()->rowFor(w.at(2));
    ASSERT_TRUE(third) << "the column asked for its rows again";
    // The third entry was never started, and its row may differ in height from the others, so the
    // column only has to be higher than two rows and two separators. The old size told is still
    // exact: 102 in the example with rows of 50.
    ASSERT_TRUE(RunLoop::runUntil([&] { return !told.empty() && gtk_widget_get_height(column) > int(2 * h0) + 2; }, 5));
    EXPECT_EQ(told.back().height, 2 * h0 + 2);
    EXPECT_EQ(gtk_widget_get_parent(third->widget()), column);
    EXPECT_EQ(boundsInColumn(third->widget()).origin.y, 2 * h0 + 2);
}

TEST(ProgressDialog, RealClicksAndKeysSelectAndRemove)
{
    ASSERT_TRUE(desktopAvailable());
    Window w;
    w.fillThree();
    GtkWindow* window = w.dialog()->window();
    ASSERT_TRUE(activateWindow(window));
    ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(window), 10));

    ASSERT_TRUE(w.click(0));
    EXPECT_EQ("x..", w.selection());
    // Shift extends the selection from the entry clicked before, so entry 1 between the two is
    // selected as well. It is the running one, which the next checks need.
    ASSERT_TRUE(w.click(2, "shift"));
    EXPECT_EQ("xxx", w.selection());
    // A running download among the selection: neither Remove nor Delete acts.
    EXPECT_FALSE(gtk_widget_get_sensitive(w.dialog()->toolbarButton("removebutton")));
    ASSERT_TRUE(pressKeys("Delete"));
    EXPECT_EQ(3u, w.list().count());

    // Entry 0 is the first one selected and has none before it, so Up falls back to entry 0
    // itself.
    ASSERT_TRUE(pressKeys("Up"));
    EXPECT_EQ("x..", w.selection()) << "the entry before the first selected, or the first";
    ASSERT_TRUE(pressKeys("Down"));
    EXPECT_EQ(".x.", w.selection());
    EXPECT_TRUE(gtk_widget_get_sensitive(w.dialog()->toolbarButton("cancelbutton")));
    EXPECT_TRUE(gtk_widget_get_sensitive(w.dialog()->toolbarButton("pauseresumebutton")));
    // Entry 1 is now selected alone and is running, so this press pauses it; its fake records
    // that.
    ASSERT_TRUE(w.pressButton("pauseresumebutton"));
    EXPECT_TRUE(w.downloads[1]->paused);
    // A paused download shows no progress bar. The row catches up through the main loop, so this
    // polls.
    EXPECT_TRUE(RunLoop::runUntil([&] { return !w.dialog()->rowFor(w.at(1))->showsProgressBar(); }, 5));

    ASSERT_TRUE(w.click(0));
    // The button's state follows the selection only after the loop has run, and a click on a
    // disabled button would do nothing.
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_sensitive(w.dialog()->toolbarButton("removebutton")); }, 5));
    ASSERT_TRUE(w.pressButton("removebutton"));
    ASSERT_EQ(2u, w.list().count());
    EXPECT_EQ("debian-12-netinst.iso", FileUtil::basename(w.at(0)->destinationPath()));
    EXPECT_EQ("x.", w.selection()) << "the entry that moved up takes the selection";

    // After the removal, index 1 is the failed download, which the Delete key may remove.
    ASSERT_TRUE(w.click(1));
    ASSERT_TRUE(pressKeys("Delete"));
    EXPECT_EQ(1u, w.list().count());

    // Clean Up leaves only what still runs.
    ASSERT_TRUE(w.pressButton("cleanupbutton"));
    EXPECT_EQ(1u, w.list().count());
    // The remaining download was paused above and never resumed, so a paused download counts as
    // active and Clean Up leaves it in the list.
    EXPECT_TRUE(w.at(0)->isActive());

    // Closing only hides it; the download carries on.
    gtk_window_close(window);
    ASSERT_TRUE(RunLoop::runUntil([&] { return !gtk_widget_get_visible(GTK_WIDGET(window)); }, 5));
    // The fixture's vector has not shifted, so index 1 is still the download that is left in the
    // list.
    EXPECT_EQ(0, w.downloads[1]->cancels);
    w.list().toggleWindow();
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window)));
}


TEST(ProgressDialog, DraggingAFinishedFileAwayRemovesItsEntry)
{
    ASSERT_TRUE(desktopAvailable());
    Window w;
    w.fillThree();
    GtkWindow* window = w.dialog()->window();
    ASSERT_TRUE(activateWindow(window));

    // A folder window of another program, in effect: it takes the file by moving it.
    std::string elsewhere = makeTempDir("elsewhere");
    GtkWindow* target = GTK_WINDOW(gtk_window_new());
    gtk_window_set_title(target, "Folder");
    gtk_window_set_default_size(target, 300, 200);
    GtkWidget* area = gtk_label_new("drop here");
    gtk_window_set_child(target, area);
    GtkDropTarget* drop = gtk_drop_target_new(G_TYPE_FILE, GDK_ACTION_MOVE);
    std::string dropped;
    // The unary plus turns the lambda into a plain function pointer, which G_CALLBACK can cast.
    // Such a lambda cannot capture, so the string to fill goes in as user data, and it has to live
    // as long as the target window.
    g_signal_connect(drop, "drop", G_CALLBACK(+[](GtkDropTarget*, const GValue* value, double, double, gpointer p) -> gboolean {
        auto* out = static_cast<std::string*>(p);
        GFile* file = G_FILE(g_value_get_object(value));
        // The path is a new string that the caller frees, or null when the file has no local path.
        // It is copied before it is freed.
        char* path = g_file_get_path(file);
        *out = path ? path : "";
        g_free(path);
        // TRUE tells GTK that the drop was accepted.
        return TRUE;
    }), &dropped);
    gtk_widget_add_controller(area, GTK_EVENT_CONTROLLER(drop));
    gtk_window_present(target);
    // The target has to be on screen before the download window is activated again, or it could
    // still come up in front of it.
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(target)); }, 5));
    ASSERT_TRUE(activateWindow(window));
    ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(window), 10));

    ProgressView* row = w.dialog()->rowFor(w.at(0));
    ASSERT_TRUE(row);
    // The drag starts from the row's first child, which is its icon.
    GtkWidget* icon = gtk_widget_get_first_child(row->widget());
    graphene_rect_t b{};
    ASSERT_TRUE(gtk_widget_compute_bounds(icon, GTK_WIDGET(window), &b));
    ASSERT_TRUE(movePointerTo(window, b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2));
    ASSERT_TRUE(runXdotool({"mousedown", "1"}));
    // GTK begins a drag only after the pointer has moved past a threshold with the button down.
    // Six steps of 4 take it 24 points each way, in small moves so that the window sees the
    // motion.
    for (int step = 1; step <= 6; ++step)
        ASSERT_TRUE(movePointerTo(window, b.origin.x + b.size.width / 2 + step * 4, b.origin.y + b.size.height / 2 + step * 4));
    // The pointer goes from x 140 to 155 at y 100, well inside the 300 by 200 window. The target
    // sees motion over it before the button is let go.
    for (int step = 0; step < 4; ++step)
        ASSERT_TRUE(movePointerTo(target, 140 + step * 5, 100));
    ASSERT_TRUE(runXdotool({"mouseup", "1"}));
    ASSERT_TRUE(RunLoop::runUntil([&] { return !dropped.empty(); }, 10));
    EXPECT_EQ(w.folder + "/holiday-photos.zip", dropped);
    // The drop handler only notes the path and leaves the file where it is, so the entry must go
    // because the drag ended as a move and not because the file is missing.
    EXPECT_TRUE(RunLoop::runUntil([&] { return w.list().count() == 2; }, 5)) << "a moved file leaves the list";
    gtk_window_destroy(target);
}

TEST(ProgressDialog, DoubleClickOpensAFinishedFile)
{
    ASSERT_TRUE(desktopAvailable());
    // Records the paths it is asked to open, so that no real program starts. It is declared before
    // the Window and so outlives it.
    struct Opens : DownloadWorkspace {
        std::vector<std::string> opened;
        bool openFile(const std::string& path) override
        {
            opened.push_back(path);
            return true;
        }
    } workspace;
    DownloadWorkspace::setShared(&workspace);
    Window w;
    w.fillThree();
    GtkWindow* window = w.dialog()->window();
    ASSERT_TRUE(activateWindow(window));
    ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(window), 10));
    auto p = w.rowMiddle(0);
    ASSERT_TRUE(movePointerTo(window, p.x, p.y));
    // One xdotool call sends both clicks 80 ms apart, so that GTK counts them as a double click.
    // Two separate calls could come too far apart.
    ASSERT_TRUE(runXdotool({"click", "--repeat", "2", "--delay", "80", "1"}));
    EXPECT_TRUE(RunLoop::runUntil([&] { return !workspace.opened.empty(); }, 5));
    EXPECT_EQ(std::vector<std::string>({w.folder + "/holiday-photos.zip"}), workspace.opened);
    // A double click on the failed download opens nothing.
    auto q = w.rowMiddle(2);
    ASSERT_TRUE(movePointerTo(window, q.x, q.y));
    ASSERT_TRUE(runXdotool({"click", "--repeat", "2", "--delay", "80", "1"}));
    // There is no event to wait for when nothing should happen, so the loop runs for a fixed time
    // and the count must still be 1.
    RunLoop::runFor(0.3);
    EXPECT_EQ(1u, workspace.opened.size());
    DownloadWorkspace::setShared(nullptr);
}

namespace {
// The widget below `root` (itself included) whose label reads `text`.
GtkWidget* findLabelled(GtkWidget* root, const std::string& text)
{
    // GTK returns the text as shown, without markup or mnemonic underscores, so callers pass the
    // plain localized string.
    if (GTK_IS_LABEL(root) && text == gtk_label_get_text(GTK_LABEL(root)))
        return root;
    for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c))
        if (GtkWidget* found = findLabelled(c, text))
            return found;
    return nullptr;
}

// A popover is a direct child of the widget it is attached to, so the search does not go deeper.
// Hidden ones are passed over, which lets callers poll until the menu is really open.
GtkWidget* popoverOf(GtkWidget* row)
{
    for (GtkWidget* c = gtk_widget_get_first_child(row); c; c = gtk_widget_get_next_sibling(c))
        if (GTK_IS_POPOVER(c) && gtk_widget_get_visible(c))
            return c;
    return nullptr;
}
} // namespace

TEST(ProgressDialog, RowMenuActsOnTheRowUnderThePointer)
{
    ASSERT_TRUE(desktopAvailable());
    Window w;
    w.fillThree();
    GtkWindow* window = w.dialog()->window();
    ASSERT_TRUE(activateWindow(window));
    ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(window), 10));
    // The selection starts on entry 0, so that the secondary click on entry 1 has something to
    // change.
    ASSERT_TRUE(w.click(0));
    auto p = w.rowMiddle(1);
    ASSERT_TRUE(movePointerTo(window, p.x, p.y));
    ASSERT_TRUE(runXdotool({"click", "3"}));
    GtkWidget* row = w.dialog()->rowFor(w.at(1))->widget();
    ASSERT_TRUE(RunLoop::runUntil([&] { return popoverOf(row) != nullptr; }, 5));
    EXPECT_EQ(".x.", w.selection()) << "the menu's row is selected alone";
    GtkWidget* popover = popoverOf(row);
    // The check takes in the label's parents, because a disabled menu item makes its label
    // insensitive through them. An item that is not in the menu also gives false.
    auto sensitive = [&](const char* key) {
        GtkWidget* label = findLabelled(popover, AppStrings::text(key));
        return label && gtk_widget_is_sensitive(label);
    };
    EXPECT_TRUE(sensitive("dlCancelCMLabel"));
    EXPECT_TRUE(sensitive("dlPauseCMLabel"));
    EXPECT_FALSE(sensitive("dlRemoveCMLabel")) << "a running download stays in the list";
    EXPECT_FALSE(sensitive("dlOpenCMLabel"));
    GtkWidget* copy = findLabelled(popover, AppStrings::text("dlCopySourceURLCMLabel"));
    ASSERT_TRUE(copy);
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(copy); }, 5));
    graphene_rect_t b{};
    // A popover has a surface of its own, so the bounds and the pointer position are taken
    // relative to that and not to the download window.
    GtkNative* native = gtk_widget_get_native(copy);
    ASSERT_TRUE(gtk_widget_compute_bounds(copy, GTK_WIDGET(native), &b));
    ASSERT_TRUE(movePointerTo(native, b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2));
    ASSERT_TRUE(runXdotool({"click", "1"}));
    EXPECT_TRUE(RunLoop::runUntil([&] {
        return Pasteboard::generalPasteboard()->stringForType(kPasteboardTypeString).value_or("") ==
               "https://downloads.example.com/debian-12-netinst.iso";
    }, 5));
}

namespace {
// Clicks the middle of a widget with the real pointer, in whatever window it sits.
bool clickWidget(GtkWidget* widget, int button = 1)
{
    // A null widget gives false, so the result of a search can be passed in directly. A widget
    // that is just appearing gets up to five seconds to be mapped.
    if (!widget || !RunLoop::runUntil([&] { return gtk_widget_get_mapped(widget); }, 5))
        return false;
    graphene_rect_t b{};
    GtkNative* native = gtk_widget_get_native(widget);
    if (!gtk_widget_compute_bounds(widget, GTK_WIDGET(native), &b))
        return false;
    if (!movePointerTo(native, b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2))
        return false;
    return runXdotool({"click", std::to_string(button)});
}

// The names of the toolbar's buttons, left to right.
std::vector<std::string> toolbarButtons(ProgressDialog* dialog)
{
    std::vector<std::string> names;
    // Spaces in the toolbar are not buttons, so they do not show up in the names.
    for (GtkWidget* c = gtk_widget_get_first_child(dialog->toolbarBox()); c; c = gtk_widget_get_next_sibling(c))
        if (GTK_IS_BUTTON(c))
            names.push_back(gtk_widget_get_name(c));
    return names;
}

// The result is the list row and not the label inside it, so a click on its middle selects the
// row. It is null when no row has the text.
GtkWidget* listRowLabelled(GtkWidget* list, const std::string& text)
{
    for (GtkWidget* row = gtk_widget_get_first_child(list); row; row = gtk_widget_get_next_sibling(row))
        if (findLabelled(row, text))
            return row;
    return nullptr;
}

GtkWidget* named(GtkWidget* root, const std::string& name)
{
    // GTK gives a widget without a name the name of its type, so there is always a string to
    // compare.
    if (name == gtk_widget_get_name(root))
        return root;
    for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c))
        if (GtkWidget* found = named(c, name))
            return found;
    return nullptr;
}
} // namespace

TEST(ProgressDialog, CustomizedToolbarIsKeptForTheNextStart)
{
    ASSERT_TRUE(desktopAvailable());
    Window w;
    w.fillThree();
    ProgressDialog* dialog = w.dialog();
    GtkWindow* window = dialog->window();
    gtk_window_set_default_size(window, 640, 300);
    ASSERT_TRUE(activateWindow(window));
    ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(window), 10));
    const std::vector<std::string> defaults = {"cleanupbutton", "removebutton", "cancelbutton", "pauseresumebutton",
                                               "openbutton", "revealbutton"};
    EXPECT_EQ(defaults, toolbarButtons(dialog));

    // The palette shows the pause/resume item as Pause without an action; in the
    // toolbar a paused selection makes it Resume.
    auto palette = w.list().toolbarItemForItemIdentifier("pauseresumebutton", false);
    ASSERT_TRUE(palette);
    EXPECT_EQ("dlPauseButtonLabel", palette->labelKey);
    EXPECT_EQ("dl_pause", palette->image);
    EXPECT_EQ("", palette->action);
    EXPECT_FALSE(w.list().toolbarItemForItemIdentifier("nosuchbutton", false));
    // Entry 1 is selected and paused through the controller, so the toolbar item below is made for
    // a paused selection.
    w.list().updateSelectionOfDownload(w.at(1), 0);
    w.list().pause();
    auto inserted = w.list().toolbarItemForItemIdentifier("pauseresumebutton", true);
    EXPECT_EQ("resume:", inserted->action);
    EXPECT_EQ("dlResumeButtonLabel", inserted->labelKey);
    EXPECT_FALSE(inserted->enabled) << "items are made disabled; validation enables them";
    // The selection is still paused here, yet the palette label stays Pause.
    EXPECT_EQ(localizedString("dlPauseButtonLabel"), ProgressDlgController::toolbarPaletteLabel("pauseresumebutton"));

    // A secondary click on the toolbar's free space offers Customize Toolbar….
    GtkWidget* open = dialog->toolbarButton("openbutton");
    GtkWidget* reveal = dialog->toolbarButton("revealbutton");
    graphene_rect_t a{}, b{};
    ASSERT_TRUE(gtk_widget_compute_bounds(open, GTK_WIDGET(window), &a));
    ASSERT_TRUE(gtk_widget_compute_bounds(reveal, GTK_WIDGET(window), &b));
    ASSERT_GT(b.origin.x - (a.origin.x + a.size.width), 10) << "the flexible space lies between Open and Show";
    // The click aims at the middle of the gap: if Open ended at 300 and Show began at 500, it
    // would be at 400.
    ASSERT_TRUE(movePointerTo(window, (a.origin.x + a.size.width + b.origin.x) / 2, a.origin.y + a.size.height / 2));
    ASSERT_TRUE(runXdotool({"click", "3"}));
    GtkWidget* popover = nullptr;
    ASSERT_TRUE(RunLoop::runUntil([&] { return (popover = popoverOf(dialog->toolbarBox())) != nullptr; }, 5));
    ASSERT_TRUE(clickWidget(findLabelled(popover, localizedString("Customize Toolbar…"))));
    // The customizer is null until the editor is opened, so the pointer is tested before the
    // window's visibility.
    ASSERT_TRUE(RunLoop::runUntil([&] {
        return dialog->toolbarCustomizer() && gtk_widget_get_visible(GTK_WIDGET(dialog->toolbarCustomizer()->window()));
    }, 5));
    ToolbarCustomizer* editor = dialog->toolbarCustomizer();
    GtkWidget* editorRoot = GTK_WIDGET(editor->window());
    ASSERT_TRUE(waitForPaintedFrames(editorRoot, 5));

    // Remove Cancel, add Move to Trash.
    ASSERT_TRUE(clickWidget(listRowLabelled(editor->currentList(), localizedString("dlCancelButtonLabel"))));
    // The Remove button acts on the selected row, so the selection has to arrive before it is
    // pressed. The same holds for Add below.
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_list_box_get_selected_row(GTK_LIST_BOX(editor->currentList())); }, 5));
    ASSERT_TRUE(clickWidget(named(editorRoot, "ToolbarRemove")));
    // The toolbar changes with each edit while the editor is still open; Done is not needed for
    // that.
    ASSERT_TRUE(RunLoop::runUntil([&] { return dialog->toolbarButton("cancelbutton") == nullptr; }, 5));
    ASSERT_TRUE(clickWidget(listRowLabelled(editor->availableList(), localizedString("dlTrashButtonLabel"))));
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_list_box_get_selected_row(GTK_LIST_BOX(editor->availableList())); }, 5));
    ASSERT_TRUE(clickWidget(named(editorRoot, "ToolbarAdd")));
    ASSERT_TRUE(RunLoop::runUntil([&] { return dialog->toolbarButton("movetotrashbutton") != nullptr; }, 5));
    // Cancel is gone from its place between Remove and Pause, and the added item is at the end,
    // after Show.
    const std::vector<std::string> chosen = {"cleanupbutton", "removebutton", "pauseresumebutton", "openbutton",
                                             "revealbutton", "movetotrashbutton"};
    EXPECT_EQ(chosen, toolbarButtons(dialog));
    EXPECT_FALSE(listRowLabelled(editor->availableList(), localizedString("dlTrashButtonLabel")));
    ASSERT_TRUE(clickWidget(named(editorRoot, "ToolbarDone")));
    ASSERT_TRUE(RunLoop::runUntil([&] { return !gtk_widget_get_visible(editorRoot); }, 5));
    // The new Move to Trash button works like the one made at the start.
    ASSERT_TRUE(activateWindow(window));
    // Entry 0 is the finished download with a file on disk, which is what makes the trash button
    // available.
    ASSERT_TRUE(w.click(0));
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_sensitive(dialog->toolbarButton("movetotrashbutton")); }, 5));

    // The next start shows the chosen items.
    ProgressDlgController::resetForTesting();
    ProgressDlgController::sharedDownloadController().showWindow();
    // The reset dropped the old controller, so the dialog is fetched again; the pointers taken at
    // the start belong to the earlier window.
    ASSERT_TRUE(w.dialog());
    EXPECT_EQ(chosen, toolbarButtons(w.dialog()));
    // The identifiers may include items that are not buttons, such as the flexible space, so only
    // the last one is compared and not the whole list.
    EXPECT_EQ(chosen.back(), w.list().toolbarItems().itemIdentifiers().back());
}

namespace {
// The text under a toolbar button's image.
std::string toolbarLabel(ProgressDialog* dialog, const std::string& identifier)
{
    // Each step gives null when the one before it did, and the result is then an empty string. A
    // caller can therefore poll this while the toolbar is being made again.
    GtkWidget* button = dialog ? dialog->toolbarButton(identifier) : nullptr;
    GtkWidget* content = button ? gtk_button_get_child(GTK_BUTTON(button)) : nullptr;
    GtkWidget* label = content ? gtk_widget_get_last_child(content) : nullptr;
    return label && GTK_IS_LABEL(label) ? gtk_label_get_text(GTK_LABEL(label)) : "";
}
} // namespace

TEST(ProgressDialog, PauseItemFollowsTheDownloadWhenItRunsAgain)
{
    ASSERT_TRUE(desktopAvailable());
    Window w;
    PreferenceManager& prefs = PreferenceManager::sharedInstance();
    // With a default folder and no question about the place, the page's download starts without a
    // save panel.
    prefs.setDownloadDirectoryPath(w.folder);
    prefs.setPref(kParunPrefDownloadToDefaultLocation, true);
    // About twenty seconds long.
    RangeFileServer server({.size = 64 << 20, .chunkDelayMicroseconds = 20000});
    test::BrowserWindow page;
    page.view->loadURI(server.url(), std::nullopt, 0, false);
    ASSERT_TRUE(RunLoop::runUntil([&] { return w.list().count() == 1 && w.dialog(); }, 20));
    ProgressViewController* entry = w.at(0);
    // More than 256 KiB of the 64 MiB have arrived, so the transfer is really under way and most
    // of it is still to come when Pause is pressed.
    ASSERT_TRUE(RunLoop::runUntil([&] { return entry->currentProgress() > 256 * 1024; }, 20));
    GtkWindow* window = w.dialog()->window();
    ASSERT_TRUE(activateWindow(window));
    ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(window), 10));
    ASSERT_TRUE(w.click(0));
    ASSERT_EQ("x", w.selection());
    const std::string pause = localizedString("dlPauseButtonLabel"), resume = localizedString("dlResumeButtonLabel");
    EXPECT_EQ(pause, toolbarLabel(w.dialog(), "pauseresumebutton"));

    // Pause: the item offers Resume.
    ASSERT_TRUE(w.pressButton("pauseresumebutton"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return entry->isPaused(); }, 10));
    // The entry's state changes first and the toolbar follows through the main loop, so the label
    // is polled separately.
    EXPECT_TRUE(RunLoop::runUntil([&] { return toolbarLabel(w.dialog(), "pauseresumebutton") == resume; }, 5));
    EXPECT_TRUE(gtk_widget_get_sensitive(w.dialog()->toolbarButton("pauseresumebutton")));

    // Resume: the transfer starts again a moment later, and while it runs the
    // item offers Pause again.
    ASSERT_TRUE(w.pressButton("pauseresumebutton"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return !entry->isPaused(); }, 20));
    EXPECT_TRUE(RunLoop::runUntil([&] { return toolbarLabel(w.dialog(), "pauseresumebutton") == pause; }, 5))
        << toolbarLabel(w.dialog(), "pauseresumebutton");
    EXPECT_TRUE(entry->isActive()) << "still running";
    EXPECT_TRUE(gtk_widget_get_sensitive(w.dialog()->toolbarButton("pauseresumebutton")));
    EXPECT_TRUE(w.list().shouldAllowAction("pause:"));

    // And Pause works from it.
    ASSERT_TRUE(w.pressButton("pauseresumebutton"));
    EXPECT_TRUE(RunLoop::runUntil([&] { return entry->isPaused(); }, 10));
    // The download is cancelled and its end awaited, so that no transfer is still open when the
    // page and then the server are destroyed.
    w.list().cancel();
    EXPECT_TRUE(RunLoop::runUntil([&] { return !entry->isActive(); }, 20));
}

// The download window's list without a display: entries and their texts, the
// list file across restarts, selection, commands and when they are allowed, the
// quit question, and the folder watcher noticing a removed file.

#include "platform/DiskActivity.h"
#include "platform/FileUtil.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "profile/AppStrings.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "profile/ProfilePersistence.h"
#include "support/TestEnvironment.h"
#include "web/downloads/ProgressDlgController.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>

using namespace orvane;
using namespace orvane::test;

namespace {

// Stands in for the transfer behind an entry. Pausing and resuming only flip the flag that
// isDownloadPaused() reports back, and cancelling is only counted. Nothing here ends a download by
// itself, so a test that cancels must also send onEndDownload, as the real transfer would.
struct FakeDownloader : QVDownloader {
    bool paused = false;
    int cancels = 0;
    void pauseDownload() override { paused = true; }
    void resumeDownload() override { paused = false; }
    void cancelDownload() override { ++cancels; }
    bool isDownloadPaused() const override { return paused; }
    void detachDownloadDisplay() override {}
};

// A window that records what the list asks of it. The key flag can be turned off to see which
// commands depend on it, and quitAnswer is what the quit question returns: 1 keeps the program
// running and 0 lets it quit.
struct FakeWindow : ProgressDlgWindow {
    bool visible = false, key = true;
    int beeps = 0, rebuilds = 0, quitAnswer = 1, questions = 0;
    std::vector<QVDownloadRules::ErrorText> sheets;
    void showWindow(bool) override { visible = true; }
    bool isVisible() const override { return visible; }
    bool isKeyWindow() const override { return key; }
    bool hasAttachedSheet() const override { return false; }
    void close() override { visible = false; }
    void rebuildViews() override { ++rebuilds; }
    void revalidateToolbar() override {}
    void scrollIntoView(size_t) override {}
    void showErrorSheet(const QVDownloadRules::ErrorText& t) override { sheets.push_back(t); }
    int confirmQuitWithDownloads() override
    {
        ++questions;
        return quitAnswer;
    }
    void beep() override { ++beeps; }
};

// Gives each test an empty list, known preferences and a folder of its own. The window pointer
// does not own anything: it is null until the controller asks the factory for a window, and it is
// good only as long as that controller keeps the window.
struct Fixture {
    FakeWindow* window = nullptr;
    std::string folder = makeTempDir("dl");
    Fixture()
    {
        // The order matters: the old controller goes first, then its file, so that the next call
        // of list() builds a controller from nothing. The factory must be set before that call,
        // because the window is made through it.
        ProgressDlgController::resetForTesting();
        clearListFile();
        ProgressDlgController::setWindowFactory([this](ProgressDlgController&) {
            auto w = std::make_unique<FakeWindow>();
            // The plain pointer is taken before the return hands the ownership over; afterwards w
            // is empty.
            window = w.get();
            return w;
        });
        // Ended entries stay on the list under this policy, so tests can rely on the indexes they
        // pass to at(). A test that needs another policy sets it after constructing the fixture.
        PreferenceManager::sharedInstance().setPref(kParunPrefDownloadCleanupPolicy, std::int32_t(kRemoveDownloadsManually));
        PreferenceManager::sharedInstance().setPref(kParunPrefAutoOpenDownloads, false);
    }
    ~Fixture()
    {
        ProgressDlgController::resetForTesting();
        // The factory captured this fixture, so it must not outlive it.
        ProgressDlgController::setWindowFactory({});
    }
    static void clearListFile()
    {
        // The recovery files go together with the list file, so that entries of an earlier test
        // cannot come back from them.
        ProfilePersistence::removeFileAtPath(ProgressDlgController::downloadsPlistPath());
        ProfilePersistence::removeRecoveryFilesAtPath(ProgressDlgController::downloadsPlistPath());
    }
    // Asks for the shared controller each time instead of keeping a reference, because restart()
    // replaces it.
    ProgressDlgController& list() { return ProgressDlgController::sharedDownloadController(); }
    // A download that starts now; its file is written when it succeeds.
    std::pair<QVDownloadProgressDisplay*, std::shared_ptr<FakeDownloader>> start(const std::string& name, std::int64_t size = 100)
    {
        auto d = std::make_shared<FakeDownloader>();
        QVDownloadProgressDisplay* e = list().createProgressDisplay();
        e->setDownloadListener(d);
        // The address carries a user name and password on purpose, so that a test can check that
        // the entry does not keep them.
        e->setSourceURL("https://user:pw@example.com/" + name);
        e->setDestinationPath(folder + "/" + name);
        e->onStartDownload(false);
        // Leaves the download half done: a size of 10 gives 5 of 10. This comes after
        // onStartDownload, so a save made at the start does not yet know these numbers.
        e->setProgressTo(size / 2, size);
        return {e, d};
    }
    void succeed(QVDownloadProgressDisplay* e, std::int64_t size = 100)
    {
        // The file has to be on disk before the end is reported, since the entry then looks for it
        // at its destination.
        writeFile(e->destinationPath(), std::string(size_t(size), 'x'));
        e->setProgressTo(size, size);
        e->onEndDownload(true, std::nullopt);
    }
    ProgressViewController* at(size_t i) { return list().progressViewControllerAtIndex(i); }
    // Drops the controller without a quit save; the next list() reads the list file again. Entries
    // and displays obtained before this call belong to the old controller and must not be used
    // afterwards.
    void restart() { ProgressDlgController::resetForTesting(); }
};

} // namespace

TEST(ProgressViewController, FormatsSizesAndTimes)
{
    using P = ProgressViewController;
    // Units step by 1024 and show one decimal from kilobytes up: 1536 / 1024 = 1.5, and 2147483648
    // is 2 * 1024 * 1024 * 1024. A negative count means the size is not known and reads as a
    // question mark.
    EXPECT_EQ("512 " + AppStrings::text("BytesDownloadLabel"), P::formatBytes(512));
    EXPECT_EQ("1.5 " + AppStrings::text("KilobytesDownloadLabel"), P::formatBytes(1536));
    EXPECT_EQ("1.0 " + AppStrings::text("MegabytesDownloadLabel"), P::formatBytes(1048576));
    EXPECT_EQ("2.0 " + AppStrings::text("GigabytesDownloadLabel"), P::formatBytes(2147483648.0f));
    EXPECT_EQ("?", P::formatBytes(-1));
    // 3725 = 1 * 3600 + 2 * 60 + 5. Below one hour the hour part is left out, as 65 seconds shows.
    EXPECT_EQ("1:02:05", P::formatTime(3725));
    EXPECT_EQ("01:05", P::formatTime(65));
    // The values sit on the edges of the steps: 12 seconds is still "under 10" while 13 is already
    // "under a minute", 119 is one minute and 120 is two, 7199 is one hour and 7200 is two.
    // Minutes and hours are thus cut down, not rounded up.
    struct Case {
        int n;
        std::string text;
    } fuzzy[] = {{6, AppStrings::format("UnderSec", {"5"})}, {12, AppStrings::format("UnderSec", {"10"})},
                 {13, AppStrings::text("UnderMin")},        {119, AppStrings::text("AboutMin")},
                 {120, AppStrings::format("AboutMins", {"2"})}, {7199, AppStrings::text("AboutHour")},
                 {7200, AppStrings::format("AboutHours", {"2"})}};
    for (const auto& c : fuzzy)
        EXPECT_EQ(c.text, P::formatFuzzyTime(c.n)) << c.n;
}

TEST(ProgressViewController, ShowsRunningPausedAndEndedStates)
{
    Fixture f;
    auto [e, d] = f.start("a.bin", 1000);
    ProgressViewController* entry = f.at(0);
    // start() has already reported half of the file, so this goes back to the state before any
    // data, where -1 stands for an unknown total.
    e->setProgressTo(0, -1);
    entry->refreshDownloadInfo();
    EXPECT_EQ(AppStrings::text("DownloadCalculatingString"), entry->timeLeftText()) << "before the first byte";
    EXPECT_NE(std::string::npos, entry->statusText().find("?"));
    // With ten seconds elapsed, 250 of 1000 bytes make 25 bytes a second, and the remaining 750
    // need 30 seconds more. A fixed elapsed time keeps the estimate independent of how fast the
    // test runs.
    entry->setStartTimeForTesting(10);
    e->setProgressTo(250, 1000);
    entry->refreshDownloadInfo();
    EXPECT_EQ(AppStrings::format("UnderMin", {}), entry->timeLeftText()); // 30 seconds left
    entry->pause();
    EXPECT_TRUE(entry->isPaused());
    EXPECT_TRUE(entry->shouldAllowAction("resume:"));
    EXPECT_FALSE(entry->shouldAllowAction("pause:"));
    // Cancelling only passes the request to the downloader. The cancelled text is checked after
    // the end has been reported with the user's cancel as its error.
    entry->cancel();
    EXPECT_EQ(1, d->cancels);
    e->onEndDownload(false, QVDownloadRules::userCancelledError());
    EXPECT_EQ(AppStrings::text("DownloadCancelled"), entry->statusText());
    EXPECT_TRUE(f.window->sheets.empty()) << "a cancel is never reported";
    EXPECT_EQ("https://example.com/a.bin", entry->sourceURL()) << "no user information kept";
}

TEST(ProgressDlgController, ListSurvivesARestartByRetention)
{
    for (std::int32_t retention : {kRemoveDownloadsOnSuccess, kRemoveDownloadsOnQuit, kRemoveDownloadsManually}) {
        SCOPED_TRACE(retention);
        // A new fixture in each round empties the list and sets the manual policy again, so the
        // policy under test has to be set after it.
        Fixture f;
        PreferenceManager::sharedInstance().setPref(kParunPrefDownloadCleanupPolicy, retention);
        auto [done, d1] = f.start("done.bin");
        auto [cancelled, d2] = f.start("cancelled.bin");
        auto [running, d3] = f.start("running.bin");
        f.succeed(done);
        cancelled->onEndDownload(false, QVDownloadRules::userCancelledError());
        // Retention 0 drops a succeeded entry at once; the others keep it for now.
        EXPECT_EQ(retention == kRemoveDownloadsOnSuccess ? 2u : 3u, f.list().count());
        EXPECT_TRUE(f.list().saveDownloadListForTermination());
        f.restart();
        std::vector<std::string> names;
        // The first call of list() after the restart reads the file that was just saved, so these
        // names show what survived on disk and not what was in memory.
        for (size_t i = 0; i < f.list().count(); ++i)
            names.push_back(FileUtil::basename(f.at(i)->destinationPath()) + (f.at(i)->isCanceled() ? " cancelled" : " done"));
        std::vector<std::string> expected;
        // The running download was saved at 50 of 100. Where it is kept, it comes back as
        // cancelled, because no transfer belongs to it any more.
        if (retention == kRemoveDownloadsManually)
            expected = {"done.bin done", "cancelled.bin cancelled", "running.bin cancelled"};
        else if (retention == kRemoveDownloadsOnQuit)
            expected = {"cancelled.bin cancelled"}; // running counts as succeeded at quit
        else
            expected = {"cancelled.bin cancelled", "running.bin cancelled"};
        EXPECT_EQ(expected, names);
        for (size_t i = 0; i < f.list().count(); ++i)
            EXPECT_FALSE(f.at(i)->isActive());
    }
}

TEST(ProgressDlgController, RefusesBadListFiles)
{
    // Valid apart from the destination it is given, so a refusal can only come from that value or
    // from what a case changes afterwards. Its 40 of 100 bytes make it an unfinished download.
    auto entry = [](Value dest) {
        return Value::dictionary({{"destPath", dest}, {"sourceURL", "u"}, {"downloadSize", 100}, {"currentProgress", 40}});
    };
    EXPECT_TRUE(ProgressDlgController::isValidDownloadList(Value(Array{})));
    EXPECT_TRUE(ProgressDlgController::isValidDownloadList(Value::array({entry("/x")})));
    EXPECT_FALSE(ProgressDlgController::isValidDownloadList(Value::array({entry(5)})));
    Value badTime = entry("/x");
    badTime.set("downloadTime", "soon");
    EXPECT_FALSE(ProgressDlgController::isValidDownloadList(Value::array({badTime})));
    // Each of these 10001 entries would be accepted alone; the list is refused for its length.
    Value tooMany = Value(Array{});
    for (int i = 0; i < 10001; ++i)
        tooMany.push(entry("/x"));
    EXPECT_FALSE(ProgressDlgController::isValidDownloadList(tooMany));

    Fixture f;
    std::string path = ProgressDlgController::downloadsPlistPath();
    // The file must be in place before the first call of list(), which is when the controller
    // reads it. An entry with 40 of 100 bytes then counts as cancelled and one with 7 of 7 as
    // succeeded, even with an empty source address.
    FileUtil::createDirectories(FileUtil::dirname(path));
    writeFile(path, *PropertyList::toXML(Value::array({entry("/x"), Value::dictionary({{"destPath", "/y"}, {"sourceURL", ""}, {"downloadSize", 7}, {"currentProgress", 7}})})));
    EXPECT_EQ(2u, f.list().count());
    EXPECT_TRUE(f.at(0)->isCanceled());
    EXPECT_TRUE(f.at(1)->hasSucceeded());
}

namespace {
// The entries of the list file as it is on disk: "name received/total", or
// "unreadable".
std::vector<std::string> savedEntries()
{
    auto list = ProfilePersistence::readPropertyListAtPath(ProgressDlgController::downloadsPlistPath(),
                                                           &ProgressDlgController::isValidDownloadList);
    // A missing or refused file gives a text of its own, so an empty result can only mean a
    // readable list without entries. The wait after the clean-up depends on that difference.
    if (!list)
        return {"unreadable"};
    std::vector<std::string> out;
    for (const Value& item : list->asArray())
        out.push_back(FileUtil::basename(item.get("destPath").asString()) + " " +
                      std::to_string(item.get("currentProgress").asInteger()) + "/" +
                      std::to_string(item.get("downloadSize").asInteger()));
    return out;
}
} // namespace

TEST(ProgressDlgController, SavesTheListFromTheStartOfADownloadOffTheWindowsThread)
{
    Fixture f;
    using Names = std::vector<std::string>;
    // The file of the download that succeeds below, written before the count starts.
    writeFile(f.folder + "/song.ogg", std::string(100, 'x'));
    const DiskActivity::Counts before = DiskActivity::counts();
    auto [a, da] = f.start("movie.mkv", 1000);
    // The save happens on another thread, so the file is polled while the run loop turns. It shows
    // 0 of -1 because the list was captured in onStartDownload, before start() reported any
    // progress.
    ASSERT_TRUE(RunLoop::runUntil([&] { return savedEntries() == Names{"movie.mkv 0/-1"}; }, 10))
        << "a download is on the list from its start: " << testing::PrintToString(savedEntries());

    // The process ends without its quit save (a crash): the next start lists the
    // download as stopped.
    f.restart();
    ASSERT_EQ(1u, f.list().count());
    EXPECT_FALSE(f.at(0)->isActive());
    EXPECT_TRUE(f.at(0)->isCanceled());
    EXPECT_EQ(AppStrings::text("DownloadCancelled"), f.at(0)->statusText());

    // Every later change is saved the same way: an end, a removal, a clean-up.
    auto [b, db] = f.start("song.ogg", 100);
    ASSERT_TRUE(RunLoop::runUntil([&] { return savedEntries() == Names{"movie.mkv 0/-1", "song.ogg 0/-1"}; }, 10))
        << testing::PrintToString(savedEntries());
    b->setProgressTo(100, 100);
    // The end is reported by hand because succeed() would write the file from this thread inside
    // the stretch that is being counted.
    b->onEndDownload(true, std::nullopt);
    ASSERT_TRUE(RunLoop::runUntil([&] { return savedEntries() == Names{"movie.mkv 0/-1", "song.ogg 100/100"}; }, 10))
        << testing::PrintToString(savedEntries());
    f.list().showWindow();
    // A plain click, mode 0, makes this entry the whole selection, so remove() takes the stopped
    // download and leaves the finished one.
    f.list().updateSelectionOfDownload(f.at(0), 0);
    f.list().remove();
    ASSERT_TRUE(RunLoop::runUntil([&] { return savedEntries() == Names{"song.ogg 100/100"}; }, 10))
        << testing::PrintToString(savedEntries());
    f.list().cleanUpDownloads();
    ASSERT_TRUE(RunLoop::runUntil([&] { return savedEntries().empty(); }, 10)) << testing::PrintToString(savedEntries());
    // Compared here, before the quit save below, which has to be complete when it returns and so
    // is not part of the promise about this thread.
    EXPECT_EQ(before.mainThreadWrites, DiskActivity::counts().mainThreadWrites) << DiskActivity::summary();
    EXPECT_EQ(before.mainThreadSyncs, DiskActivity::counts().mainThreadSyncs) << DiskActivity::summary();

    // The saves that must answer (at quit) still do, after the ones under way.
    auto [c, dc] = f.start("last.iso", 10);
    EXPECT_TRUE(f.list().saveDownloadListForTermination());
    // No waiting here: the file must already be right when the call returns. 5 of 10 is the
    // progress start() left, so this save takes the current numbers.
    EXPECT_EQ(Names{"last.iso 5/10"}, savedEntries());
}

TEST(ProgressDlgController, NumbersOutOfRangeInTheListFileAreClamped)
{
    Fixture f;
    // The largest value of a 32-bit int. Times are held between 0 and this value, so they can be
    // converted to int for display; in C++ converting a double outside the range of int is
    // undefined.
    const double kMaxTime = 2147483647.0;
    // Each case gives the raw numbers of the file and what must remain of them. A total below zero
    // becomes -1, unknown, and a received count below zero becomes 0, which leaves the entry
    // unfinished and so cancelled. Two sizes that are far too large both end at INT64_MAX, are
    // equal, and count as succeeded.
    struct Case {
        const char* name;
        Value size, received, time;
        // What the entry holds (and saves again), and how it reads.
        std::int64_t savedSize, savedReceived;
        double savedTime;
        bool cancelled;
    } cases[] = {
        {"plain", Value(std::int64_t(7)), Value(std::int64_t(7)), Value(3725.5), 7, 7, 3725.5, false},
        {"time far below zero", Value(std::int64_t(7)), Value(std::int64_t(7)), Value(-1e300), 7, 7, 0, false},
        {"time below zero", Value(std::int64_t(7)), Value(std::int64_t(7)), Value(-1.0), 7, 7, 0, false},
        {"time as the smallest integer", Value(std::int64_t(7)), Value(std::int64_t(7)), Value(std::int64_t(INT64_MIN)), 7, 7, 0, false},
        {"time far too long", Value(std::int64_t(7)), Value(std::int64_t(7)), Value(1e300), 7, 7, kMaxTime, false},
        {"sizes far below zero", Value(-1e300), Value(-1e300), Value(1.0), -1, 0, 1, true},
        {"sizes as the smallest integer", Value(std::int64_t(INT64_MIN)), Value(std::int64_t(INT64_MIN)), Value(1.0), -1, 0, 1, true},
        {"received below zero", Value(std::int64_t(100)), Value(std::int64_t(-5)), Value(1.0), 100, 0, 1, true},
        {"sizes far too large", Value(1e300), Value(1e300), Value(1.0), INT64_MAX, INT64_MAX, 1, false},
    };
    Value list = Value(Array{});
    for (const Case& c : cases)
        list.push(Value::dictionary({{"destPath", f.folder + "/" + c.name}, {"sourceURL", "https://example.com/"},
                                     {"downloadSize", c.size}, {"currentProgress", c.received}, {"downloadTime", c.time}}));
    const std::string path = ProgressDlgController::downloadsPlistPath();
    FileUtil::createDirectories(FileUtil::dirname(path));
    writeFile(path, *PropertyList::toXML(list));

    // Must hold before the loop, which pairs entry i with case i. It also shows that numbers out
    // of range do not make the whole file refused.
    ASSERT_EQ(std::size(cases), f.list().count());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        ProgressViewController* e = f.at(i);
        EXPECT_EQ(c.cancelled, e->isCanceled());
        if (!c.cancelled) {
            const std::string shown = ProgressViewController::formatTime(int(c.savedTime));
            EXPECT_NE(std::string::npos, e->statusText().find(shown)) << e->statusText();
        }
        // The corrected values are what the entry writes out again, so a bad number does not
        // return at the next start.
        const Value saved = e->downloadInfoDictionary();
        EXPECT_EQ(c.savedSize, saved.get("downloadSize").asInteger());
        EXPECT_EQ(c.savedReceived, saved.get("currentProgress").asInteger());
        EXPECT_EQ(c.savedTime, saved.get("downloadTime").asReal());
    }
}

TEST(ProgressDlgController, SelectsByClickShiftClickAndKeys)
{
    Fixture f;
    for (int i = 0; i < 6; ++i)
        f.succeed(f.start("f" + std::to_string(i)).first);
    f.list().showWindow();
    // Draws the selection as one character for each entry, "x" for selected, so a failure shows
    // the whole pattern at once.
    auto selected = [&] {
        std::string s;
        for (size_t i = 0; i < f.list().count(); ++i)
            s += f.at(i)->isSelected() ? "x" : ".";
        return s;
    };
    f.list().deselectDownloads(f.list().selectedProgressViewControllers());
    f.list().updateSelectionOfDownload(f.at(3), 2);
    EXPECT_EQ("......", selected()) << "shift-click with nothing selected only moves the pivot";
    // The second argument is the kind of click: 0 selects only this entry, 1 switches it on or
    // off, and 2 extends from the pivot. The click on 1 sets the pivot, so extending to 4 selects
    // 1 to 4, and switching 2 then leaves a gap.
    f.list().updateSelectionOfDownload(f.at(1), 0);
    f.list().updateSelectionOfDownload(f.at(4), 2);
    EXPECT_EQ(".xxxx.", selected());
    f.list().updateSelectionOfDownload(f.at(2), 1);
    EXPECT_EQ(".x.xx.", selected());
    f.list().deselectDownloads(f.list().selectedProgressViewControllers());
    // With nothing selected, Down picks the last entry and Up the first, wherever the selection
    // was before.
    f.list().keyDown("Down", false);
    EXPECT_EQ(".....x", selected());
    f.list().deselectDownloads(f.list().selectedProgressViewControllers());
    f.list().keyDown("Up", false);
    EXPECT_EQ("x.....", selected());

    // Entries 2 and 5 removed: the pivot 5-2+1 = 4 is held to the last index 3.
    f.list().updateSelectionOfDownload(f.at(2), 0);
    f.list().updateSelectionOfDownload(f.at(5), 1);
    f.list().keyDown("Delete", false);
    EXPECT_EQ(4u, f.list().count());
    EXPECT_EQ("...x", selected());
    EXPECT_EQ(3, f.list().selectionPivotIndex());
}

TEST(ProgressDlgController, AllowsCommandsByTheWholeSelection)
{
    Fixture f;
    auto [a, da] = f.start("run1");
    auto [b, db] = f.start("run2");
    auto [c, dc] = f.start("ended");
    f.succeed(c);
    f.list().showWindow();
    // One running and one ended entry are selected. Cancel fails because of the ended one and
    // remove because of the running one: a command needs every selected entry to allow it.
    f.list().updateSelectionOfDownload(f.at(1), 0);
    f.list().updateSelectionOfDownload(f.at(2), 1);
    EXPECT_FALSE(f.list().shouldAllowAction("cancel:"));
    EXPECT_FALSE(f.list().shouldAllowAction("remove:"));
    // Earlier steps may have beeped already, so only the difference counts.
    int beeps = f.window->beeps;
    f.list().keyDown("Delete", false);
    EXPECT_EQ(3u, f.list().count()) << "a running download is never removed";
    EXPECT_EQ(beeps + 1, f.window->beeps);

    // The plain click drops the earlier selection, ended entry included, and leaves just the two
    // running downloads selected. That is also why the plural tooltip is expected.
    f.list().updateSelectionOfDownload(f.at(0), 0);
    f.list().updateSelectionOfDownload(f.at(1), 1);
    auto cancelItem = f.list().validateToolbarItem("cancelbutton");
    EXPECT_TRUE(cancelItem.enabled);
    EXPECT_EQ("dlCancelButtonTooltipPlural", cancelItem.toolTipKey);
    EXPECT_EQ("pause:", f.list().validateToolbarItem("pauseresumebutton").action);
    f.at(0)->pause();
    // The button turns to resume only when the whole selection is paused. With one paused and one
    // running it keeps the pause action but is disabled.
    auto mixed = f.list().validateToolbarItem("pauseresumebutton");
    EXPECT_EQ("pause:", mixed.action);
    EXPECT_FALSE(mixed.enabled) << "paused and running together";
    f.at(1)->pause();
    auto resume = f.list().validateToolbarItem("pauseresumebutton");
    EXPECT_EQ("resume:", resume.action);
    EXPECT_TRUE(resume.enabled);

    // Clean-up looks at the whole list, not the selection, so it stays enabled with no row
    // selected as long as an ended entry exists and the window is key.
    f.list().clickOnNoRow();
    EXPECT_TRUE(f.list().validateToolbarItem("cleanupbutton").enabled) << "an ended entry, nothing selected";
    f.window->key = false;
    EXPECT_FALSE(f.list().validateToolbarItem("cleanupbutton").enabled);
    f.list().updateSelectionOfDownload(f.at(0), 0);
    EXPECT_FALSE(f.list().shouldAllowAction("cancel:")) << "destructive while the window is not key";
    EXPECT_FALSE(ProgressDlgController::toolbarItem("nosuchbutton"));
}

TEST(ProgressDlgController, QuitQuestionOnlyWithRunningDownloads)
{
    Fixture f;
    auto [a, d] = f.start("run");
    f.window->quitAnswer = 1;
    // allowTerminate() returns 0 to stay and 1 to quit, the reverse of the window's answers: 1
    // from the question gives 0 here, and 0 gives 1.
    EXPECT_EQ(0, f.list().allowTerminate());
    EXPECT_EQ(1, f.window->questions);
    EXPECT_FALSE(f.list().awaitingTermination());
    f.window->quitAnswer = 0;
    EXPECT_EQ(1, f.list().allowTerminate());
    EXPECT_EQ(0, d->cancels) << "quitting leaves the downloads to end with the process";
    f.succeed(a);
    // The count is kept to show that once the last download has ended, quitting is allowed without
    // asking again.
    int questions = f.window->questions;
    EXPECT_EQ(1, f.list().allowTerminate());
    EXPECT_EQ(questions, f.window->questions);
}

TEST(ProgressDlgController, ReportsFailuresWithTheirCause)
{
    Fixture f;
    auto [a, d] = f.start("big.iso");
    // An interruption reports the error but does not end the download; only onEndDownload does.
    // Each of the two calls therefore brings its own sheet, with the file name in the message and
    // the cause in the informative text.
    a->onDownloadInterrupted(Error(Error::kCocoaDomain, QVDownloadRules::kOutOfSpaceCode, "no space"));
    ASSERT_EQ(1u, f.window->sheets.size());
    EXPECT_NE(std::string::npos, f.window->sheets[0].message.find("big.iso"));
    EXPECT_TRUE(f.at(0)->isActive()) << "what arrived is kept for a resume";
    a->onEndDownload(false, Error("WebKitNetworkError", 1, "connection reset"));
    EXPECT_EQ(2u, f.window->sheets.size());
    EXPECT_NE(std::string::npos, f.window->sheets[1].informative.find("connection reset"));
    EXPECT_EQ(AppStrings::text("DownloadInterrupted"), f.at(0)->statusText());
}

TEST(ProgressDlgController, WatcherMarksARemovedFile)
{
    Fixture f;
    auto [a, d] = f.start("watched.txt");
    f.succeed(a);
    ProgressViewController* e = f.at(0);
    EXPECT_TRUE(e->fileExists());
    EXPECT_FALSE(e->showsUnknownIcon());
    f.list().updateSelectionOfDownload(e, 0);
    f.list().showWindow();
    EXPECT_TRUE(f.list().shouldAllowAction("open:"));
    // The file is moved behind the list's back, so the entry still holds the old path. The change
    // arrives through the run loop, and the test has to wait for it before checking the commands.
    FileUtil::moveFile(e->destinationPath(), f.folder + "/renamed.txt");
    ASSERT_TRUE(RunLoop::runUntil([&] { return !e->fileExists(); }, 10));
    EXPECT_TRUE(e->showsUnknownIcon());
    EXPECT_FALSE(f.list().shouldAllowAction("open:"));
    EXPECT_FALSE(f.list().shouldAllowAction("reveal:"));
    EXPECT_FALSE(f.list().shouldAllowAction("deleteDownloads:"));
}

namespace {
// Takes the desktop's place and notes each path it is given. Opening and revealing do nothing
// more, but moving to the trash really deletes the file and fails if it is not there.
struct RecordingWorkspace : DownloadWorkspace {
    std::vector<std::string> opened, revealed, trashed;
    int beeps = 0;
    bool openFile(const std::string& path) override
    {
        opened.push_back(path);
        return true;
    }
    bool revealFile(const std::string& path) override
    {
        revealed.push_back(path);
        return true;
    }
    bool moveToTrash(const std::string& path) override
    {
        trashed.push_back(path);
        return ::unlink(path.c_str()) == 0;
    }
    void beep() override { ++beeps; }
};
} // namespace

TEST(ProgressViewController, OpensOnlyHarmlessFilesTheUserDidNotPlace)
{
    Fixture f;
    RecordingWorkspace workspace;
    // The shared workspace is a plain pointer to a local object, so it has to be taken back before
    // this function returns.
    DownloadWorkspace::setShared(&workspace);
    PreferenceManager::sharedInstance().setPref(kParunPrefAutoOpenDownloads, true);
    static const char png[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR";
    // Runs a whole download with its own bytes, file mode and save-panel flag. Contents and mode
    // are set before the end is reported, because that is when the entry decides whether to open
    // the file.
    auto finishWith = [&](const std::string& name, const std::string& bytes, int mode, bool fileSave) {
        auto d = std::make_shared<FakeDownloader>();
        QVDownloadProgressDisplay* e = f.list().createProgressDisplay();
        e->setDownloadListener(d);
        e->setDestinationPath(f.folder + "/" + name);
        e->onStartDownload(fileSave);
        writeFile(e->destinationPath(), bytes);
        ::chmod(e->destinationPath().c_str(), mode);
        e->setProgressTo(std::int64_t(bytes.size()), std::int64_t(bytes.size()));
        e->onEndDownload(true, std::nullopt);
    };
    // The data contains zero bytes, so the length comes from the array; subtracting 1 drops only
    // the terminating zero.
    std::string image(png, sizeof png - 1);
    finishWith("picture.png", image, 0644, false);
    finishWith("chosen.png", image, 0644, true);             // placed by the user in a save panel
    finishWith("program.png", image, 0755, false);           // execute bit
    finishWith("start.desktop", "[Desktop Entry]\n", 0644, false);
    // The name says image but the content is a script, so judging by the extension alone would
    // open it.
    finishWith("setup.png", "#!/bin/sh\nrm -rf ~\n", 0644, false);
    EXPECT_EQ(std::vector<std::string>({f.folder + "/picture.png"}), workspace.opened);

    // The per-entry commands reach the desktop only for a file that is there.
    f.list().updateSelectionOfDownload(f.at(0), 0);
    f.list().showWindow();
    f.list().reveal();
    EXPECT_EQ(std::vector<std::string>({f.folder + "/picture.png"}), workspace.revealed);
    f.list().deleteDownloads();
    EXPECT_EQ(std::vector<std::string>({f.folder + "/picture.png"}), workspace.trashed);
    // Deleting puts the file in the trash and also takes its entry off the list, leaving four of
    // the five.
    EXPECT_EQ(4u, f.list().count());
    // The fixture was declared before the workspace and is destroyed after it, so its cleanup
    // would otherwise run with a pointer to an object that is gone.
    DownloadWorkspace::setShared(nullptr);
}

TEST(ProgressViewController, AnnouncesStartAndEndButNotACancel)
{
    Fixture f;
    std::vector<std::string> seen;
    // The observers are in place before the first download starts, and they write to a vector
    // declared before them, which therefore outlives them.
    NotificationObserver started(kDownloadStartedNotification, nullptr, [&](const Notification& n) {
        seen.push_back(std::string("started ") + FileUtil::basename(n.userInfo.get(kDownloadNotificationFilenameKey).asString()));
    });
    NotificationObserver complete(kDownloadCompleteNotification, nullptr, [&](const Notification& n) {
        // The suffix appears only if the elapsed time is there as a real number, so the expected
        // text checks the type as well.
        seen.push_back(std::string("complete ") + FileUtil::basename(n.userInfo.get(kDownloadNotificationFilenameKey).asString()) +
                       (n.userInfo.get(kDownloadNotificationTimeElapsedKey).isReal() ? " timed" : ""));
    });
    NotificationObserver failed(kDownloadFailedNotification, nullptr, [&](const Notification& n) {
        seen.push_back(std::string("failed ") + FileUtil::basename(n.userInfo.get(kDownloadNotificationFilenameKey).asString()));
    });
    auto [a, da] = f.start("a");
    auto [b, db] = f.start("b");
    auto [c, dc] = f.start("c");
    f.succeed(a);
    b->onEndDownload(false, Error("WebKitNetworkError", 1, "reset"));
    // The third download goes the full way of a cancel, request and then end, and must leave
    // nothing after its "started" entry.
    f.at(2)->cancel();
    c->onEndDownload(false, QVDownloadRules::userCancelledError());
    EXPECT_EQ(std::vector<std::string>({"started a", "started b", "started c", "complete a timed", "failed b"}), seen);
}

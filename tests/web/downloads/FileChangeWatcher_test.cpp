// The folder watcher on inotify: shared folders, renames and deleted folders, the
// limit of 25 folders, and its thread.

#include "platform/FileUtil.h"
#include "platform/RunLoop.h"
#include "support/TestEnvironment.h"
#include "web/downloads/FileChangeWatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <unistd.h>

using namespace orvane;
using namespace orvane::test;

namespace {
// Each test runs a FileChangeWatcher on real temporary folders and counts what it reports. A
// Watched gives the watcher one path and counts the fileRemoved calls in an atomic, so that the
// count may rise on another thread while the test polls it through waitFor. A report comes some
// time after the file operation, so a check that nothing was reported stands behind a wait for a
// report that must come.
struct Watched : WatchedFileDelegate {
    explicit Watched(std::string p) : path(std::move(p)) {}
    std::string representedFilePath() const override { return path; }
    void fileRemoved() override { ++removed; }
    std::string path;
    std::atomic<int> removed{0};
};

// The condition is tested before the clock, so it is tried at least once. The wait only sleeps and
// turns no run loop, so a report that needed one would not be seen here.
bool waitFor(const std::function<bool()>& pred, double seconds = 10)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
} // namespace

TEST(FileChangeWatcher, ReportsRenamedAndDeletedFilesOfSharedFolders)
{
    FileChangeWatcher watcher;
    std::string dir = makeTempDir("watch");
    auto a = std::make_shared<Watched>(writeFile(dir + "/a", "1"));
    auto b = std::make_shared<Watched>(writeFile(dir + "/b", "2"));
    watcher.addWatchedFileDelegate(a);
    watcher.addWatchedFileDelegate(b);
    watcher.addWatchedFileDelegate(a);
    EXPECT_EQ(1u, watcher.watchedDirectoryCount());
    EXPECT_EQ(2u, watcher.delegateCount(dir)) << "the same delegate twice is one entry";
    FileUtil::moveFile(dir + "/a", dir + "/a-renamed");
    ASSERT_TRUE(waitFor([&] { return a->removed > 0; }));
    // Both files sit in the one watched folder, so the 0 shows that a report goes by file name and
    // not to the whole folder.
    EXPECT_EQ(0, b->removed.load());

    watcher.removeWatchedFileDelegate(a);
    EXPECT_EQ(1u, watcher.watchedDirectoryCount()) << "still watched for b";
    FileUtil::removeTree(dir);
    EXPECT_TRUE(waitFor([&] { return b->removed > 0; })) << "the folder itself went";
}

TEST(FileChangeWatcher, WatchesAtMost25FoldersAndEndsItsThread)
{
    auto watcher = std::make_unique<FileChangeWatcher>();
    std::vector<std::shared_ptr<Watched>> files;
    // Indexes 0 to 24 use up the limit, and files[25] is the one over it.
    for (int i = 0; i < 26; ++i) {
        std::string dir = makeTempDir("w" + std::to_string(i));
        files.push_back(std::make_shared<Watched>(writeFile(dir + "/f", "x")));
        watcher->addWatchedFileDelegate(files.back());
    }
    EXPECT_EQ(25u, watcher->watchedDirectoryCount());
    ::unlink(files[25]->path.c_str());
    ::unlink(files[0]->path.c_str());
    // files[25] was unlinked first, so a report for it would be due before this one. That gives
    // the 0 below its meaning without a fixed sleep.
    ASSERT_TRUE(waitFor([&] { return files[0]->removed > 0; }));
    EXPECT_EQ(0, files[25]->removed.load()) << "the 26th folder is not watched";

    // This frees one place and the next line takes it: 25 - 1 + 1. A refused add would leave 24.
    watcher->removeWatchedFileDelegate(files[0]);
    watcher->addWatchedFileDelegate(files[25]);
    EXPECT_EQ(25u, watcher->watchedDirectoryCount());
    // files[0] is removed a second time here, and the count must still end at 0.
    for (auto& f : files)
        watcher->removeWatchedFileDelegate(f);
    EXPECT_EQ(0u, watcher->watchedDirectoryCount());
    EXPECT_TRUE(waitFor([&] { return !watcher->isThreadRunning(); }, 5)) << "the thread ends once nothing is watched";
    watcher->addWatchedFileDelegate(files[1]);
    // There is no wait here: the thread has to be running again by the time the add returns.
    EXPECT_TRUE(watcher->isThreadRunning());
    watcher.reset(); // waits for its thread
}

TEST(FileChangeWatcher, DeletingAWholeFolderReportsEveryDelegateOfIt)
{
    // One folder reached by two paths (its own and a link to it) is one inotify
    // watch: the delegates of both paths hear of its deletion.
    FileChangeWatcher watcher;
    std::string dir = makeTempDir("whole");
    std::string link = homeDir() + "/whole-link";
    ASSERT_EQ(0, ::symlink(dir.c_str(), link.c_str()));
    std::vector<std::shared_ptr<Watched>> files = {
        std::make_shared<Watched>(writeFile(dir + "/a", "1")),
        std::make_shared<Watched>(writeFile(dir + "/b", "2")),
        std::make_shared<Watched>(link + "/c"),
    };
    // The file is written through the real folder, though its delegate names it through the link.
    // It has to exist before the loop below adds that delegate.
    writeFile(dir + "/c", "3");
    for (auto& f : files)
        watcher.addWatchedFileDelegate(f);
    ASSERT_EQ(2u, watcher.watchedDirectoryCount());
    FileUtil::removeTree(dir);
    for (auto& f : files)
        EXPECT_TRUE(waitFor([&] { return f->removed > 0; })) << f->path;

    // The folder made again under its name is watched again for a new file.
    auto again = std::make_shared<Watched>(writeFile(dir + "/d", "4"));
    watcher.addWatchedFileDelegate(again);
    FileUtil::moveFile(dir + "/d", dir + "/d-renamed");
    EXPECT_TRUE(waitFor([&] { return again->removed > 0; })) << "the new folder of the same name is watched";
}

#pragma once
// Tells interested objects when their file has gone from its folder (deleted,
// renamed or moved away, or the folder itself went). It watches the folders,
// not the files, with inotify on one thread of its own: whenever a watched
// folder changes, the folder is listed and every registered file whose name is
// missing is reported. A report is a hint: the delegate checks for itself.
// At most 25 folders are watched at a time.

#include <condition_variable>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane {

class WatchedFileDelegate {
public:
    virtual ~WatchedFileDelegate() = default;
    virtual std::string representedFilePath() const = 0;
    // Called on the watcher's thread.
    virtual void fileRemoved() = 0;
};

class FileChangeWatcher {
public:
    static constexpr size_t kMaxWatchedDirectories = 25;

    FileChangeWatcher();
    // Ends the thread and waits for it.
    ~FileChangeWatcher();
    FileChangeWatcher(const FileChangeWatcher&) = delete;
    FileChangeWatcher& operator=(const FileChangeWatcher&) = delete;

    void addWatchedFileDelegate(const std::shared_ptr<WatchedFileDelegate>& delegate);
    void removeWatchedFileDelegate(const std::shared_ptr<WatchedFileDelegate>& delegate);

    void startPolling();
    void stopPolling();

    // Lists the folder and reports its missing files.
    void directoryChanged(const std::string& directory);

    // For tests.
    size_t watchedDirectoryCount() const;
    size_t delegateCount(const std::string& directory) const;
    bool isThreadRunning() const;

private:
    struct Record {
        std::vector<std::shared_ptr<WatchedFileDelegate>> delegates;
        int watch = -1;
    };
    void pollWatchedDirectories();
    void wake();

    mutable std::mutex mWatchInfoLock;            // guards mWatchInfo, mDirectoryOfWatch
    std::map<std::string, Record> mWatchInfo;     // folder -> record
    std::map<int, std::set<std::string>> mDirectoryOfWatch; // inotify watch -> its folder's paths (a link is a path too)
    int mQueueFileDesc = -1;                      // inotify
    int mWakeFileDesc = -1;                       // eventfd that ends a wait early

    mutable std::mutex mLock;                     // guards the two flags and mThread
    bool mShouldRunThread = false;
    bool mThreadIsRunning = false;
    std::thread mThread;
};

} // namespace orvane

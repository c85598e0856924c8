/*
 * Turns inotify events on folders into fileRemoved calls. addWatchedFileDelegate files a delegate
 * under its folder, adds a watch and starts the thread; pollWatchedDirectories maps events back to
 * folder paths and hands them to directoryChanged, which compares the folder's listing with the
 * delegates' file names. Removing the last delegate of the last folder stops the thread.
 * mWatchInfoLock guards the records and mLock the thread's flags; delegates are called with
 * neither held.
 */
#include "web/downloads/FileChangeWatcher.h"

#include "platform/FileUtil.h"
#include "platform/Log.h"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace orvane {

namespace {
constexpr int kWaitMilliseconds = 60 * 1000;
// IN_ONLYDIR is no event but a condition: adding the watch fails when the path is not a folder.
constexpr uint32_t kDirectoryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
} // namespace

FileChangeWatcher::FileChangeWatcher()
{
    // Non-blocking, because the poll loop reads until the queue is empty and would otherwise hang
    // in its last read.
    mQueueFileDesc = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    mWakeFileDesc = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (mQueueFileDesc < 0)
        Log::warning("cannot watch download folders: %s", g_strerror(errno));
}

// The flag is cleared before the wake, so the woken thread sees it. The descriptors are closed
// after the join, since the thread polls them until then.
FileChangeWatcher::~FileChangeWatcher()
{
    {
        std::lock_guard<std::mutex> lock(mLock);
        mShouldRunThread = false;
    }
    wake();
    if (mThread.joinable())
        mThread.join();
    if (mQueueFileDesc >= 0)
        close(mQueueFileDesc);
    if (mWakeFileDesc >= 0)
        close(mWakeFileDesc);
}

// The eventfd stays readable until the thread reads it, so a wake sent just before poll starts is
// not lost.
void FileChangeWatcher::wake()
{
    if (mWakeFileDesc >= 0) {
        uint64_t one = 1;
        ssize_t n = write(mWakeFileDesc, &one, sizeof one);
        (void)n;
    }
}

// Adding a delegate twice keeps one registration. A new folder beyond the limit, or one that
// cannot be watched, leaves the delegate unregistered without a report; a folder already on record
// takes more delegates even at the limit.
void FileChangeWatcher::addWatchedFileDelegate(const std::shared_ptr<WatchedFileDelegate>& delegate)
{
    if (!delegate || mQueueFileDesc < 0)
        return;
    std::string directory = FileUtil::dirname(delegate->representedFilePath());
    std::lock_guard<std::mutex> lock(mWatchInfoLock);
    auto it = mWatchInfo.find(directory);
    if (it != mWatchInfo.end()) {
        auto& delegates = it->second.delegates;
        if (std::find(delegates.begin(), delegates.end(), delegate) == delegates.end())
            delegates.push_back(delegate);
        if (it->second.watch < 0) {
            // Its folder was deleted or moved away; one of that name may be there again.
            int watch = inotify_add_watch(mQueueFileDesc, directory.c_str(), kDirectoryEvents);
            if (watch >= 0) {
                it->second.watch = watch;
                mDirectoryOfWatch[watch].insert(directory);
            }
        }
        return;
    }
    if (mWatchInfo.size() >= kMaxWatchedDirectories)
        return;
    int watch = inotify_add_watch(mQueueFileDesc, directory.c_str(), kDirectoryEvents);
    if (watch < 0)
        return;
    // Still holding the record lock: the one lock order used is records, then flags.
    startPolling();
    Record record;
    record.delegates.push_back(delegate);
    record.watch = watch;
    mWatchInfo.emplace(directory, std::move(record));
    // inotify answers the same number for a folder it already watches, so a second path to that
    // folder joins the set.
    mDirectoryOfWatch[watch].insert(directory);
}

void FileChangeWatcher::removeWatchedFileDelegate(const std::shared_ptr<WatchedFileDelegate>& delegate)
{
    if (!delegate)
        return;
    // The folder is worked out anew from the delegate's path, which must therefore still name the
    // folder it was added under.
    std::string directory = FileUtil::dirname(delegate->representedFilePath());
    std::lock_guard<std::mutex> lock(mWatchInfoLock);
    auto it = mWatchInfo.find(directory);
    if (it == mWatchInfo.end())
        return;
    auto& delegates = it->second.delegates;
    auto found = std::find(delegates.begin(), delegates.end(), delegate);
    if (found == delegates.end())
        return;
    delegates.erase(found);
    if (!delegates.empty())
        return;
    // Several folders may share one watch (the same folder by two paths).
    int watch = it->second.watch;
    mWatchInfo.erase(it);
    bool shared = std::any_of(mWatchInfo.begin(), mWatchInfo.end(), [&](const auto& r) { return r.second.watch == watch; });
    if (watch >= 0) {
        if (auto paths = mDirectoryOfWatch.find(watch); paths != mDirectoryOfWatch.end())
            paths->second.erase(directory);
        // inotify_rm_watch would end the watch for every path that shares it, so it waits for the
        // last one.
        if (!shared) {
            inotify_rm_watch(mQueueFileDesc, watch);
            mDirectoryOfWatch.erase(watch);
        }
    }
    if (mWatchInfo.empty())
        stopPolling();
}

void FileChangeWatcher::startPolling()
{
    std::lock_guard<std::mutex> lock(mLock);
    // Set before the test below: a thread still in its loop reads the flag again under mLock and
    // goes on, so no second thread is started.
    mShouldRunThread = true;
    if (mThreadIsRunning)
        return; // a stopping thread carries on
    if (mThread.joinable())
        mThread.join(); // it has already left its loop
    mThreadIsRunning = true;
    mThread = std::thread([this] { pollWatchedDirectories(); });
}

// Asks the thread to end but does not wait. removeWatchedFileDelegate calls this holding
// mWatchInfoLock, which the thread may need to finish its round, so a join here could deadlock.
void FileChangeWatcher::stopPolling()
{
    {
        std::lock_guard<std::mutex> lock(mLock);
        mShouldRunThread = false;
    }
    wake();
}

void FileChangeWatcher::pollWatchedDirectories()
{
    std::vector<char> buffer(16 * 1024);
    std::unique_lock<std::mutex> lock(mLock);
    while (mShouldRunThread) {
        lock.unlock();
        // Without an eventfd the second slot is not passed to poll and its revents stays 0.
        pollfd fds[2] = {{mQueueFileDesc, POLLIN, 0}, {mWakeFileDesc, POLLIN, 0}};
        int ready = poll(fds, mWakeFileDesc >= 0 ? 2 : 1, kWaitMilliseconds);
        // Reading sets the counter back to 0; otherwise the next poll would return at once.
        if (ready > 0 && (fds[1].revents & POLLIN)) {
            uint64_t count;
            ssize_t n = read(mWakeFileDesc, &count, sizeof count);
            (void)n;
        }
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            // A set, so that many events of one folder in this round lead to one listing.
            std::set<std::string> changed;
            for (;;) {
                ssize_t n = read(mQueueFileDesc, buffer.data(), buffer.size());
                if (n <= 0)
                    break;
                std::lock_guard<std::mutex> info(mWatchInfoLock);
                for (ssize_t at = 0; at < n;) {
                    auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                    auto dir = mDirectoryOfWatch.find(event->wd);
                    if (dir != mDirectoryOfWatch.end() && event->mask)
                        changed.insert(dir->second.begin(), dir->second.end());
                    if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                        // The folder went: its watch ends (a moved folder's would
                        // follow it elsewhere), and a folder made again under the
                        // name is watched anew by its next registration.
                        if (!(event->mask & IN_IGNORED))
                            inotify_rm_watch(mQueueFileDesc, event->wd);
                        for (auto& [path, record] : mWatchInfo)
                            if (record.watch == event->wd)
                                record.watch = -1;
                        mDirectoryOfWatch.erase(event->wd);
                    }
                    // Events vary in length: the header is followed by len bytes of name.
                    at += ssize_t(sizeof(inotify_event) + event->len);
                }
            }
            // Done after the record lock is released, because directoryChanged takes the same
            // non-recursive mutex.
            for (const auto& directory : changed)
                directoryChanged(directory);
        }
        lock.lock();
    }
    // Cleared with mLock held, so startPolling meets either a thread that will test the flag again
    // or one that is done with it.
    mThreadIsRunning = false;
}

void FileChangeWatcher::directoryChanged(const std::string& directory)
{
    std::set<std::string> names;
    DIR* dir = opendir(directory.c_str());
    if (!dir) {
        // A folder that is gone leaves names empty, so all its delegates are reported.
        if (errno != ENOENT && errno != ENOTDIR)
            return; // cannot tell what is there: report nothing
    } else {
        while (dirent* e = readdir(dir))
            names.insert(e->d_name);
        closedir(dir);
    }
    // The copy keeps the delegates alive and lets fileRemoved add or remove registrations without
    // a deadlock. One that is removed meanwhile may still get this call.
    std::vector<std::shared_ptr<WatchedFileDelegate>> delegates;
    {
        std::lock_guard<std::mutex> lock(mWatchInfoLock);
        auto it = mWatchInfo.find(directory);
        if (it != mWatchInfo.end())
            delegates = it->second.delegates;
    }
    for (const auto& delegate : delegates)
        if (!names.count(FileUtil::basename(delegate->representedFilePath())))
            delegate->fileRemoved();
}

size_t FileChangeWatcher::watchedDirectoryCount() const
{
    std::lock_guard<std::mutex> lock(mWatchInfoLock);
    return mWatchInfo.size();
}

size_t FileChangeWatcher::delegateCount(const std::string& directory) const
{
    std::lock_guard<std::mutex> lock(mWatchInfoLock);
    auto it = mWatchInfo.find(directory);
    return it == mWatchInfo.end() ? 0 : it->second.delegates.size();
}

bool FileChangeWatcher::isThreadRunning() const
{
    std::lock_guard<std::mutex> lock(mLock);
    return mThreadIsRunning;
}

} // namespace orvane

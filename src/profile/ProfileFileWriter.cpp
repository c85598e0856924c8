/*
 * Hands snapshots from submit() to a writer thread through a single waiting slot, and passes
 * results back to the main thread. mLock guards the slot, the flags and the results; mChanged
 * signals both new work and idleness. Destruction writes what still waits, then joins the thread.
 */
#include "profile/ProfileFileWriter.h"

#include "platform/RunLoop.h"

#include <utility>

namespace orvane {

ProfileFileWriter::ProfileFileWriter(Completion completion)
    : mCompletion(std::move(completion))
{
}

// Belongs on the main thread, where queued completions test mAlive; elsewhere the writer could
// vanish between that test and its use.
ProfileFileWriter::~ProfileFileWriter()
{
    {
        std::unique_lock lock(mLock);
        mStopping = true;
        *mAlive = false;
    }
    mChanged.notify_all();
    if (mThread.joinable())
        mThread.join();
}

void ProfileFileWriter::submit(Snapshot snapshot)
{
    {
        std::lock_guard lock(mLock);
        // Replaces a snapshot still waiting: if 2, 3 and 4 arrive while 1 is being written, only 1
        // and 4 are written and reported.
        mWaiting = std::move(snapshot);
        if (!mThread.joinable())
            mThread = std::thread([this] { run(); });
    }
    mChanged.notify_all();
}

// Must not be called from afterWrite or write, which run while mWriting is set.
void ProfileFileWriter::waitUntilIdle()
{
    std::unique_lock lock(mLock);
    mChanged.wait(lock, [this] { return !mWaiting && !mWriting; });
}

bool ProfileFileWriter::idle() const
{
    std::lock_guard lock(mLock);
    return !mWaiting && !mWriting;
}

std::vector<std::pair<std::uint64_t, bool>> ProfileFileWriter::takeResults()
{
    std::lock_guard lock(mLock);
    return std::exchange(mResults, {});
}

void ProfileFileWriter::run()
{
    std::unique_lock lock(mLock);
    for (;;) {
        // Stopping still writes what waits: nothing accepted is lost.
        mChanged.wait(lock, [this] { return mWaiting || mStopping; });
        if (!mWaiting)
            return;
        Snapshot snapshot = std::move(*mWaiting);
        mWaiting.reset();
        mWriting = true;
        // Unlocked so that submit() and idle() do not wait for the disk.
        lock.unlock();

        const bool ok = snapshot.write ? snapshot.write()
                                       : ProfilePersistence::writePropertyList(snapshot.plist, snapshot.path,
                                                                               snapshot.backup, snapshot.validator);
        if (ok && snapshot.afterWrite)
            snapshot.afterWrite();
        const std::uint64_t changeCount = snapshot.changeCount;
        // The tree's values are let go here, not on the main thread.
        snapshot = Snapshot();

        lock.lock();
        if (mCompletion)
            mResults.emplace_back(changeCount, ok);
        mWriting = false;
        mChanged.notify_all();
        if (mCompletion && !mStopping) {
            std::weak_ptr<bool> alive = mAlive;
            RunLoop::invokeOnMainThread([this, alive] {
                auto live = alive.lock();
                if (!live || !*live)
                    return;
                // One call may deliver several results; a later queued call then finds none.
                for (auto [count, written] : takeResults())
                    mCompletion(count, written);
            });
        }
    }
}

} // namespace orvane

#pragma once
// Writes snapshots of one profile file on a thread of its own, so that no save
// blocks the window. Snapshots are taken on the main thread; while one is
// written only the newest waiting one is kept, so a burst of changes costs one
// more write at most. Each write is ProfilePersistence's validated atomic write
// (with its backup when asked); a failure is reported as that write reports it,
// and the owner hears of every result on the main thread.

#include "profile/ProfilePersistence.h"
#include "platform/Value.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace orvane {

class ProfileFileWriter {
public:
    struct Snapshot {
        Value plist;
        std::string path;
        bool backup = false;
        ProfilePersistence::Validator validator;
        // The owner's count of changes the snapshot holds.
        std::uint64_t changeCount = 0;
        // Runs on the writer's thread after a successful write.
        std::function<void()> afterWrite;
        // When set, writes instead of the profile's write of `plist` (files that
        // are caches, with bytes made on the main thread).
        std::function<bool()> write;
    };
    // Called on the main thread after each write with its change count and result.
    using Completion = std::function<void(std::uint64_t changeCount, bool ok)>;

    explicit ProfileFileWriter(Completion completion);
    // Waits for the write under way and the one waiting.
    ~ProfileFileWriter();

    void submit(Snapshot snapshot);
    // Blocks until nothing is waiting or being written.
    void waitUntilIdle();
    bool idle() const;
    // The results of the writes finished since the last call, in order; the
    // main thread takes them here when it cannot wait for the completion.
    std::vector<std::pair<std::uint64_t, bool>> takeResults();

private:
    void run();

    Completion mCompletion;
    mutable std::mutex mLock;
    std::condition_variable mChanged;
    std::optional<Snapshot> mWaiting;
    bool mWriting = false;
    bool mStopping = false;
    std::vector<std::pair<std::uint64_t, bool>> mResults;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
    std::thread mThread;
};

} // namespace orvane

#pragma once
// Operations added to threads (see StringExtras.h for how the toolkit's
// extensions are laid out).

#include "platform/RunLoop.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace orvane {

class ThreadUtils {
public:
    // Whether the caller runs on the process's main thread.
    static bool inMainThread() { return RunLoop::isMainThread(); }
};

// The threads one owner starts: each is joined, none is left running on its
// own, so none outlives its owner or the process's static objects. Threads are
// started and joined on one thread (the owner's).
class ThreadSet {
public:
    ThreadSet() = default;
    ThreadSet(const ThreadSet&) = delete;
    ThreadSet& operator=(const ThreadSet&) = delete;
    ~ThreadSet() { joinAll(); }

    // Runs `work` on a new thread; the threads that have ended are joined first.
    void start(std::function<void()> work)
    {
        joinFinished();
        auto done = std::make_shared<std::atomic<bool>>(false);
        mThreads.push_back({std::thread([work = std::move(work), done] {
                                work();
                                *done = true;
                            }),
                            done});
    }
    // Joins the threads whose work is over (each at most a moment away from its end).
    void joinFinished()
    {
        std::erase_if(mThreads, [](Entry& e) {
            if (!*e.done)
                return false;
            e.thread.join();
            return true;
        });
    }
    // Waits until every thread has ended.
    void joinAll()
    {
        for (Entry& e : mThreads)
            e.thread.join();
        mThreads.clear();
    }

private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Entry> mThreads;
};

} // namespace orvane

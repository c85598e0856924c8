#pragma once
// Delayed calls, timers and bounded waits on the GLib main loop.

#include <functional>
#include <memory>
#include <string>

namespace orvane::RunLoop {

// Runs fn after `seconds` on the main context. Calls registered for a target can
// be cancelled together (all, or only those with the given key) before they run.
void performAfterDelay(const void* target, double seconds, std::function<void()> fn, const std::string& key = {});
void cancelPreviousPerformRequests(const void* target);
void cancelPreviousPerformRequests(const void* target, const std::string& key);
bool hasPendingPerform(const void* target, const std::string& key = {});

// Runs fn on the main thread (at once when already there, from any other thread later).
void invokeOnMainThread(std::function<void()> fn);
bool isMainThread();
// Marks the calling thread as the main thread (done once by main() and the test runner).
void setMainThread();

// Iterates the main context until pred() holds or `seconds` pass; answers pred().
// This is the modal runner: alerts and the bounded waits of the web layer use it.
bool runUntil(const std::function<bool()>& pred, double seconds);
// Iterates the main context for about `seconds`.
void runFor(double seconds);

// A repeating or one-shot timer; stops when it goes or on invalidate().
class Timer {
public:
    Timer(double seconds, bool repeats, std::function<void()> fn);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    void invalidate();
    bool isValid() const { return m_source != 0; }
    static std::unique_ptr<Timer> scheduled(double seconds, bool repeats, std::function<void()> fn)
    {
        return std::make_unique<Timer>(seconds, repeats, std::move(fn));
    }

private:
    unsigned m_source = 0;
    bool m_repeats;
    std::function<void()> m_fn;
};

} // namespace orvane::RunLoop

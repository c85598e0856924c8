#pragma once

#include <functional>

namespace orvane {

// One pending call that runs when the main loop has nothing more urgent to do
// (input and drawing go first); it is cancelled when this goes or on cancel().
class IdleSlice {
public:
    // GLib's default idle priority; `kLowPriority` waits behind other idle work.
    static constexpr int kDefaultPriority = 200;
    static constexpr int kLowPriority = 300;

    explicit IdleSlice(int priority = kDefaultPriority) : mPriority(priority) {}
    ~IdleSlice() { cancel(); }
    IdleSlice(const IdleSlice&) = delete;
    IdleSlice& operator=(const IdleSlice&) = delete;

    // Replaces a call still pending. The call may schedule the next one, or
    // destroy the owner of this slice.
    void schedule(std::function<void()> fn);
    void cancel();
    bool isPending() const { return mSource != 0; }

private:
    int mPriority;
    unsigned mSource = 0;
    std::function<void()> mFunction;
};

} // namespace orvane

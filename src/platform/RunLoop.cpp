/*
 * Schedules delayed calls, timers and calls from other threads on GLib's default main context, and
 * iterates that context for bounded waits. A delayed call sits in one shared list, next to its
 * GLib source id, until it fires or is cancelled. That list has no lock. Delayed calls and timers
 * fire only while something iterates the context, as runUntil does.
 */
#include "platform/RunLoop.h"

#include <glib.h>
#include <list>
#include <thread>

namespace orvane::RunLoop {

namespace {

struct Pending {
    const void* target;
    std::string key;
    std::function<void()> fn;
    unsigned source = 0;
};

std::list<Pending>& pendingList()
{
    // Never destroyed: objects that live until exit cancel their performs when they go.
    static std::list<Pending>* list = new std::list<Pending>;
    return *list;
}

std::thread::id& mainThreadId()
{
    // Starts as whichever thread asks first, until setMainThread overwrites it.
    static std::thread::id id = std::this_thread::get_id();
    return id;
}

} // namespace

void performAfterDelay(const void* target, double seconds, std::function<void()> fn, const std::string& key)
{
    auto& list = pendingList();
    list.push_back(Pending{target, key, std::move(fn)});
    // The source keeps this address, which stays valid because a std::list does not move its
    // entries when others come and go.
    auto* entry = &list.back();
    // Rounds to the nearest millisecond: 0.0126 s becomes 13. A zero or negative delay still waits
    // for the loop.
    guint ms = seconds <= 0 ? 0 : guint(seconds * 1000.0 + 0.5);
    entry->source = g_timeout_add_full(G_PRIORITY_DEFAULT, ms, [](gpointer data) -> gboolean {
        auto* p = static_cast<Pending*>(data);
        auto& l = pendingList();
        for (auto it = l.begin(); it != l.end(); ++it) {
            if (&*it == p) {
                // The entry leaves the list before the call, so fn can schedule or cancel performs
                // for the same target without meeting its own entry. The list may have changed by
                // the time fn returns, hence the break.
                auto fn = std::move(it->fn);
                l.erase(it);
                fn();
                break;
            }
        }
        return G_SOURCE_REMOVE;
    }, entry, nullptr);
}

void cancelPreviousPerformRequests(const void* target)
{
    auto& list = pendingList();
    for (auto it = list.begin(); it != list.end();) {
        if (it->target == target) {
            // The source goes together with its entry, or it would fire later with the address of
            // an erased one.
            g_source_remove(it->source);
            it = list.erase(it);
        } else {
            ++it;
        }
    }
}

void cancelPreviousPerformRequests(const void* target, const std::string& key)
{
    auto& list = pendingList();
    for (auto it = list.begin(); it != list.end();) {
        // An empty key matches only performs registered without one, while in hasPendingPerform it
        // matches them all.
        if (it->target == target && it->key == key) {
            g_source_remove(it->source);
            it = list.erase(it);
        } else {
            ++it;
        }
    }
}

bool hasPendingPerform(const void* target, const std::string& key)
{
    for (const auto& p : pendingList())
        if (p.target == target && (key.empty() || p.key == key))
            return true;
    return false;
}

void setMainThread() { mainThreadId() = std::this_thread::get_id(); }
bool isMainThread() { return std::this_thread::get_id() == mainThreadId(); }

void invokeOnMainThread(std::function<void()> fn)
{
    if (isMainThread()) {
        fn();
        return;
    }
    // An idle source always runs in the thread iterating the default context;
    // g_main_context_invoke would run fn right here while that context is free.
    auto* heap = new std::function<void()>(std::move(fn));
    // The destroy callback frees the heap copy when the source goes, whether or not it ran.
    g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer d) -> gboolean {
        (*static_cast<std::function<void()>*>(d))();
        return G_SOURCE_REMOVE;
    }, heap, [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
}

bool runUntil(const std::function<bool()>& pred, double seconds)
{
    gint64 deadline = g_get_monotonic_time() + gint64(seconds * 1e6);
    bool timedOut = false;
    // Besides setting the flag, this timer wakes the blocking iteration below when no other event
    // arrives.
    guint timer = g_timeout_add_full(G_PRIORITY_HIGH, guint(std::max(0.0, seconds) * 1000.0), [](gpointer d) -> gboolean {
        *static_cast<bool*>(d) = true;
        return G_SOURCE_REMOVE;
    }, &timedOut, nullptr);
    while (!pred()) {
        if (timedOut || g_get_monotonic_time() >= deadline)
            break;
        g_main_context_iteration(nullptr, TRUE);
    }
    // A timer that fired has removed itself; one still waiting must go because it points at the
    // local timedOut.
    if (!timedOut)
        g_source_remove(timer);
    return pred();
}

void runFor(double seconds)
{
    runUntil([] { return false; }, seconds);
}

Timer::Timer(double seconds, bool repeats, std::function<void()> fn) : m_repeats(repeats), m_fn(std::move(fn))
{
    guint ms = seconds <= 0 ? 0 : guint(seconds * 1000.0 + 0.5);
    m_source = g_timeout_add_full(G_PRIORITY_DEFAULT, ms, [](gpointer d) -> gboolean {
        auto* t = static_cast<Timer*>(d);
        // Kept in a local because t may be gone once fn returns. A one-shot timer also clears its
        // id beforehand, so invalidate() inside fn does not remove the running source.
        bool repeats = t->m_repeats;
        if (!repeats)
            t->m_source = 0;
        // The callback may destroy the timer: copy what is needed first.
        auto fn = t->m_fn;
        fn();
        return repeats ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    }, this, nullptr);
}

Timer::~Timer() { invalidate(); }

void Timer::invalidate()
{
    if (m_source)
        g_source_remove(m_source);
    m_source = 0;
}

} // namespace orvane::RunLoop

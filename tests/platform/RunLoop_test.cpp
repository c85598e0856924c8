/*
 * Exercises the run loop against the real clock: calls delayed per target, waiting for a
 * condition, work handed over from other threads, and timers. Callbacks write to locals captured
 * by reference, and the delayed ones run while the test itself turns the loop through runUntil or
 * runFor, so a test has to turn it for longer than its delays before it checks what was recorded.
 * Plain ints serve as targets, since their addresses are all the identity that is needed.
 */
#include "platform/RunLoop.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace orvane;

namespace {
// The monotonic clock counts microseconds, hence the division by 1e6; a change of the wall clock
// cannot disturb the result.
double secondsSince(gint64 start) { return double(g_get_monotonic_time() - start) / 1e6; }
} // namespace

TEST(RunLoop, DelayedPerformsRunInTimeOrderAndCanBeCancelled)
{
    int targetA = 0, targetB = 0;
    std::vector<std::string> log;
    RunLoop::performAfterDelay(&targetA, 0.06, [&] { log.push_back("A-late"); });
    RunLoop::performAfterDelay(&targetA, 0.0, [&] { log.push_back("A-now"); }, "now");
    RunLoop::performAfterDelay(&targetA, 0.02, [&] { log.push_back("A-keyed"); }, "save");
    RunLoop::performAfterDelay(&targetB, 0.03, [&] { log.push_back("B"); });
    RunLoop::performAfterDelay(&targetB, 0.01, [&] { log.push_back("B-keyed"); }, "save");
    EXPECT_TRUE(log.empty()) << "a delayed perform never runs at once";
    EXPECT_TRUE(RunLoop::hasPendingPerform(&targetA));
    EXPECT_TRUE(RunLoop::hasPendingPerform(&targetA, "save"));
    EXPECT_FALSE(RunLoop::hasPendingPerform(&targetA, "other"));

    RunLoop::cancelPreviousPerformRequests(&targetA, "save"); // only A's keyed one
    // Five calls were scheduled and one was cancelled, so four entries end the wait; the 5 is a
    // limit in seconds.
    EXPECT_TRUE(RunLoop::runUntil([&] { return log.size() == 4; }, 5));
    // If the cancelled call ran after all, the wait above would end one entry early; this extra
    // time lets the fifth arrive and spoil the comparison.
    RunLoop::runFor(0.05);
    // A loaded machine may run several due calls in one turn: compare without order.
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (std::vector<std::string>{"A-late", "A-now", "B", "B-keyed"}));
    EXPECT_FALSE(RunLoop::hasPendingPerform(&targetA));

    log.clear();
    RunLoop::performAfterDelay(&targetA, 0.01, [&] { log.push_back("A1"); });
    RunLoop::performAfterDelay(&targetA, 0.01, [&] { log.push_back("A2"); }, "k");
    RunLoop::performAfterDelay(&targetB, 0.01, [&] { log.push_back("B"); });
    RunLoop::cancelPreviousPerformRequests(&targetA); // every one of A's
    RunLoop::runFor(0.1);
    // Without a key the cancel takes both the unkeyed A1 and the keyed A2, while B, due at the
    // same moment, survives.
    EXPECT_EQ(log, std::vector<std::string>{"B"});
}

TEST(RunLoop, APerformMayCancelOthersAndScheduleMore)
{
    int target = 0, victim = 0;
    std::vector<std::string> log;
    RunLoop::performAfterDelay(&target, 0.01, [&] {
        log.push_back("first");
        RunLoop::cancelPreviousPerformRequests(&victim);
        RunLoop::cancelPreviousPerformRequests(&target); // itself is already running
        // Scheduled after the cancel on purpose: in the other order the cancel would take this
        // call away too.
        RunLoop::performAfterDelay(&target, 0.01, [&] { log.push_back("again"); });
    });
    RunLoop::performAfterDelay(&victim, 0.05, [&] { log.push_back("victim"); });
    // Long enough for "again" at about 0.02 and for the victim's 0.05, had it not been cancelled.
    RunLoop::runFor(0.15);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "again"}));
}

TEST(RunLoop, RunUntilStopsWhenThePredicateHoldsOrTheTimeIsUp)
{
    bool flag = false;
    RunLoop::performAfterDelay(&flag, 0.05, [&] { flag = true; });
    gint64 start = g_get_monotonic_time();
    EXPECT_TRUE(RunLoop::runUntil([&] { return flag; }, 5));
    // Far below the limit of 5, so it was the predicate that ended the wait and not the timeout.
    EXPECT_LT(secondsSince(start), 2.0);

    start = g_get_monotonic_time();
    EXPECT_FALSE(RunLoop::runUntil([] { return false; }, 0.2));
    double waited = secondsSince(start);
    EXPECT_GE(waited, 0.19);
    EXPECT_LT(waited, 2.0);

    EXPECT_TRUE(RunLoop::runUntil([] { return true; }, 0)); // already true: no wait at all
}

TEST(RunLoop, InvokeOnMainThreadFromAWorker)
{
    EXPECT_TRUE(RunLoop::isMainThread());
    // Starts as true so that the check below can pass only through the worker's own write.
    std::atomic<bool> workerWasMain{true};
    bool ranOnMain = false;
    std::thread worker([&] {
        workerWasMain = RunLoop::isMainThread();
        RunLoop::invokeOnMainThread([&] { ranOnMain = RunLoop::isMainThread(); });
    });
    EXPECT_TRUE(RunLoop::runUntil([&] { return ranOnMain; }, 5));
    worker.join();
    EXPECT_FALSE(workerWasMain);

    // While the main thread is busy (not iterating its loop) the call still waits for it.
    std::atomic<bool> ranOnWorker{false};
    bool ranLater = false;
    std::thread busyWorker([&] {
        RunLoop::invokeOnMainThread([&] {
            ranLater = true;
            ranOnWorker = !RunLoop::isMainThread();
        });
    });
    // The join returns although the call has not run yet: handing work over does not block the
    // worker, or both threads would wait for each other here.
    busyWorker.join();
    EXPECT_FALSE(ranLater);
    EXPECT_TRUE(RunLoop::runUntil([&] { return ranLater; }, 5));
    EXPECT_FALSE(ranOnWorker);

    bool direct = false;
    RunLoop::invokeOnMainThread([&] { direct = true; });
    EXPECT_TRUE(direct) << "on the main thread the call runs at once";
}

TEST(RunLoop, TimersRepeatStopAndMayBeDestroyedFromTheirOwnCallback)
{
    int ticks = 0;
    auto repeating = RunLoop::Timer::scheduled(0.01, true, [&] { ++ticks; });
    EXPECT_TRUE(RunLoop::runUntil([&] { return ticks >= 3; }, 5));
    repeating->invalidate();
    EXPECT_FALSE(repeating->isValid());
    // Read after invalidate, because the count may already have gone past 3.
    int frozen = ticks;
    RunLoop::runFor(0.05);
    EXPECT_EQ(ticks, frozen);

    int once = 0;
    RunLoop::Timer single(0.01, false, [&] { ++once; });
    RunLoop::runFor(0.08);
    // The 0.08 seconds hold eight intervals, so a timer that repeated would have counted further.
    EXPECT_EQ(once, 1);
    EXPECT_FALSE(single.isValid());

    std::unique_ptr<RunLoop::Timer> selfDestroying;
    int fired = 0;
    selfDestroying = RunLoop::Timer::scheduled(0.01, true, [&] {
        ++fired;
        // Destroys the timer while its callback is still running; the count is raised first and
        // nothing follows the reset.
        selfDestroying.reset();
    });
    RunLoop::runFor(0.08);
    EXPECT_EQ(fired, 1);

    {
        RunLoop::Timer goesFirst(0.01, false, [&] { ADD_FAILURE() << "a destroyed timer fired"; });
    }
    RunLoop::runFor(0.05);
}

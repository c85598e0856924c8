/*
 * Checks delivery through NotificationCenter and the deferred, merging delivery of
 * NotificationQueue on top of it. Posting to a center calls the matching observers before it
 * returns, while a queue holds notifications until the run loop is idle or flush is called. Each
 * test has a center of its own, so registrations cannot leak from one to another, and the
 * observers write into a log whose order is compared.
 */
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {
// Used for their addresses alone; the values are never read.
int senderA, senderB;
}

TEST(NotificationCenter, DeliversByNameAndObjectFilters)
{
    NotificationCenter center;
    // An empty name matches every name and a null object matches every sender. With both filters
    // set, both must match: "Changed" from senderA receives one of the four posts, while the
    // registration with neither filter receives all four.
    struct Registration {
        std::string name;
        const void* object;
        std::vector<std::string> expected; // "name/sender" of the posts this one receives
    } registrations[] = {
        {"Changed", nullptr, {"Changed/A", "Changed/B", "Changed/-"}},
        {"Changed", &senderA, {"Changed/A"}},
        {"", &senderB, {"Changed/B", "Other/B"}},
        {"", nullptr, {"Changed/A", "Changed/B", "Changed/-", "Other/B"}},
        {"Unposted", nullptr, {}},
    };
    std::vector<std::vector<std::string>> received(std::size(registrations));
    int observerIdentity = 0;
    for (std::size_t i = 0; i < std::size(registrations); ++i) {
        // All five registrations share one identity, so the single removal at the end has to clear
        // every one. The index is captured by value, because the loop variable changes before the
        // posts are made.
        center.addObserver(&observerIdentity, registrations[i].name, registrations[i].object,
                           [&, i](const Notification& n) {
                               std::string who = n.object == &senderA ? "A" : n.object == &senderB ? "B" : "-";
                               received[i].push_back(n.name + "/" + who);
                           });
    }
    center.post("Changed", &senderA);
    center.post("Changed", &senderB);
    // Without a sender, this post reaches just the registrations that do not filter by object.
    center.post("Changed");
    center.post("Other", &senderB);
    for (std::size_t i = 0; i < std::size(registrations); ++i)
        EXPECT_EQ(received[i], registrations[i].expected) << "registration " << i;

    center.removeObserver(&observerIdentity);
    EXPECT_EQ(center.observerCount(), 0u);
}

TEST(NotificationCenter, CarriesUserInfoAndRemovesSelectively)
{
    NotificationCenter center;
    int first = 0, second = 0;
    std::vector<std::string> log;
    center.addObserver(&first, "A", nullptr, [&](const Notification& n) { log.push_back("1" + n.userInfo.get("k").asString()); });
    center.addObserver(&first, "B", nullptr, [&](const Notification&) { log.push_back("1B"); });
    std::uint64_t token = center.addObserver(&second, "A", nullptr, [&](const Notification&) { log.push_back("2A"); });

    center.post("A", nullptr, Value::dictionary({{"k", "v"}}));
    EXPECT_EQ(log, (std::vector<std::string>{"1v", "2A"}));

    log.clear();
    // Removes this observer's "A" and leaves its "B", which the next two posts confirm.
    center.removeObserver(&first, "A");
    center.post("A");
    center.post("B");
    EXPECT_EQ(log, (std::vector<std::string>{"2A", "1B"}));

    log.clear();
    // A token stands for one registration, so the observer itself is not needed to remove it. What
    // remains is the "B" of the first observer, hence a count of 1.
    center.removeObserverToken(token);
    center.post("A");
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(center.observerCount(), 1u);
}

TEST(NotificationCenter, ObserversRemovedOrAddedDuringDeliveryAreRespected)
{
    NotificationCenter center;
    int a = 0, b = 0, c = 0;
    std::vector<std::string> log;
    bool added = false;
    // The list of observers changes while it is being walked. A removal takes effect at once, even
    // for an observer still waiting its turn, whereas an addition waits for the next post.
    center.addObserver(&a, "N", nullptr, [&](const Notification&) {
        log.push_back("a");
        center.removeObserver(&a); // itself
        center.removeObserver(&b); // one not yet called
        if (!added) {
            added = true;
            center.addObserver(&c, "N", nullptr, [&](const Notification&) { log.push_back("c"); });
        }
    });
    center.addObserver(&b, "N", nullptr, [&](const Notification&) { log.push_back("b"); });

    center.post("N");
    EXPECT_EQ(log, std::vector<std::string>{"a"}); // b was removed; c arrived after the post began
    center.post("N");
    EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));
}

TEST(NotificationCenter, ObserverHolderRemovesItsRegistrationWhenItGoes)
{
    NotificationCenter center;
    int count = 0;
    {
        NotificationObserver holder("N", nullptr, [&](const Notification&) { ++count; }, center);
        center.post("N");
        // Moving hands over the registration: the count stays 1 and the second post is counted
        // once. Both holders go at the end of the block, but the emptied one has nothing to
        // remove.
        NotificationObserver moved = std::move(holder);
        center.post("N");
        EXPECT_EQ(center.observerCount(), 1u);
    }
    center.post("N");
    EXPECT_EQ(count, 2);
    EXPECT_EQ(center.observerCount(), 0u);
}

TEST(NotificationQueue, CoalescesByNameAndSenderAndPostsWhenIdle)
{
    NotificationCenter center;
    std::vector<std::string> log;
    center.addObserver(&log, "", nullptr, [&](const Notification& n) {
        log.push_back(n.name + (n.object == &senderA ? "/A" : n.object == &senderB ? "/B" : "/-") +
                      n.userInfo.get("i").asString());
    });
    using C = NotificationQueue::Coalescing;
    // The same four notifications are queued under each rule, numbered 1 to 4. The first of a
    // group is kept and later ones are dropped, so "N" from senderA arrives with 1 and never 2. By
    // name, 3 merges into 1 as well; by sender, 4 does.
    struct Case {
        C coalescing;
        std::vector<std::string> expected;
    } cases[] = {
        {C::OnNameAndSender, {"N/A1", "N/B3", "M/A4"}},
        {C::OnName, {"N/A1", "M/A4"}},
        {C::OnSender, {"N/A1", "N/B3"}},
        {C::None, {"N/A1", "N/A2", "N/B3", "M/A4"}},
    };
    for (const auto& c : cases) {
        log.clear();
        // A new queue for each case, so nothing pending carries over.
        NotificationQueue queue(center);
        queue.enqueue({"N", &senderA, Value::dictionary({{"i", "1"}})}, c.coalescing);
        queue.enqueue({"N", &senderA, Value::dictionary({{"i", "2"}})}, c.coalescing);
        queue.enqueue({"N", &senderB, Value::dictionary({{"i", "3"}})}, c.coalescing);
        queue.enqueue({"M", &senderA, Value::dictionary({{"i", "4"}})}, c.coalescing);
        EXPECT_TRUE(log.empty()) << "posted before the loop ran";
        EXPECT_TRUE(RunLoop::runUntil([&] { return queue.pendingCount() == 0; }, 5));
        EXPECT_EQ(log, c.expected) << int(c.coalescing);
    }
}

// Holders of objects named by queued notifications (the tabs' loaded addresses)
// free them once nothing is pending: a notification being delivered, and the
// rest of its batch, still count, even while an observer runs the main loop.
TEST(NotificationQueue, ABatchBeingDeliveredStillCountsAsPending)
{
    NotificationCenter center;
    NotificationQueue queue(center);
    std::vector<std::size_t> seen;
    center.addObserver(&seen, "N", nullptr, [&](const Notification& n) {
        // Counts include the notification being delivered, so the first observer call sees 2 and
        // the second sees 1.
        seen.push_back(queue.pendingCount());
        if (n.object == &senderA)
            RunLoop::runFor(0.01);
    });
    queue.enqueue({"N", &senderA, {}});
    queue.enqueue({"N", &senderB, {}});
    EXPECT_EQ(queue.pendingCount(), 2u);
    queue.flush();
    EXPECT_EQ(seen, (std::vector<std::size_t>{2, 1}));
    EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST(NotificationQueue, DequeueFlushAndDestructionBeforeIdle)
{
    NotificationCenter center;
    int count = 0;
    center.addObserver(&count, "N", nullptr, [&](const Notification&) { ++count; });
    {
        NotificationQueue queue(center);
        queue.enqueue({"N", &senderA, {}});
        queue.enqueue({"N", &senderB, {}});
        // Takes out just the one from senderA, so the flush delivers a single notification.
        queue.dequeueMatching("N", &senderA);
        EXPECT_EQ(queue.pendingCount(), 1u);
        queue.flush();
        EXPECT_EQ(count, 1);
        queue.enqueue({"N", &senderA, {}});
        queue.dequeueMatching("N", nullptr); // any sender
        queue.enqueue({"N", &senderB, {}});
    } // goes with one notification queued: its idle call must not run
    // Gives a leftover idle call the chance to run. The count staying at 1 shows that the queue
    // withdrew it and did not flush on destruction.
    RunLoop::runFor(0.05);
    EXPECT_EQ(count, 1);
}

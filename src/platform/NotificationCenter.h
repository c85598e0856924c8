#pragma once
// Named notifications with an object and a user-info dictionary. The default
// centre delivers synchronously on the posting thread; the queue coalesces by
// name and object and posts when the main loop is idle.

#include "platform/Value.h"

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <string>
#include <vector>

namespace orvane {

struct Notification {
    std::string name;
    const void* object = nullptr;
    Value userInfo;
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // Registers observer for notifications named `name` (empty: every name) from
    // `object` (null: any object). The observer is an identity only; it must call
    // removeObserver before it goes. Answers a token usable with removeObserver.
    std::uint64_t addObserver(const void* observer, const std::string& name, const void* object, Handler handler);
    void removeObserver(const void* observer);
    void removeObserver(const void* observer, const std::string& name, const void* object = nullptr);
    void removeObserverToken(std::uint64_t token);

    void post(const Notification& n);
    void post(const std::string& name, const void* object = nullptr, Value userInfo = {});

    // Number of registrations (for diagnostics and tests).
    std::size_t observerCount() const;

private:
    struct Entry {
        std::uint64_t token;
        const void* observer;
        std::string name;
        const void* object;
        std::shared_ptr<Handler> handler;
        std::shared_ptr<bool> alive;
    };
    mutable std::recursive_mutex m_mutex;
    std::vector<Entry> m_entries;
    std::uint64_t m_nextToken = 1;
};

// Keeps one registration and removes it when it goes.
class NotificationObserver {
public:
    NotificationObserver() = default;
    NotificationObserver(const std::string& name, const void* object, NotificationCenter::Handler handler,
                         NotificationCenter& center = NotificationCenter::defaultCenter());
    NotificationObserver(NotificationObserver&& o) noexcept;
    NotificationObserver& operator=(NotificationObserver&& o) noexcept;
    NotificationObserver(const NotificationObserver&) = delete;
    NotificationObserver& operator=(const NotificationObserver&) = delete;
    ~NotificationObserver();
    void reset();

private:
    NotificationCenter* m_center = nullptr;
    std::uint64_t m_token = 0;
};

class NotificationQueue {
public:
    enum class Coalescing { None = 0, OnName = 1, OnSender = 2, OnNameAndSender = 3 };

    static NotificationQueue& defaultQueue();
    explicit NotificationQueue(NotificationCenter& center = NotificationCenter::defaultCenter());
    ~NotificationQueue();

    // Queues n to be posted when the main loop is next idle. With coalescing, a
    // notification already queued that matches (by name and/or object) makes this
    // one a no-op.
    void enqueue(const Notification& n, Coalescing coalescing = Coalescing::OnNameAndSender);
    // Drops queued notifications that match.
    void dequeueMatching(const std::string& name, const void* object);
    // Posts everything queued now (used at quit and in tests).
    void flush();
    // The notifications not yet delivered: those queued, and those of a flush
    // that its observers have not all received (an observer may run the main loop).
    std::size_t pendingCount() const { return m_pending.size() + m_delivering; }

private:
    void schedule();
    NotificationCenter& m_center;
    std::vector<Notification> m_pending;
    std::size_t m_delivering = 0;
    unsigned m_idleSource = 0;
};

} // namespace orvane

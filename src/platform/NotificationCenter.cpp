/*
 * Delivers named notifications to registered handlers, either at once or when the GLib main loop
 * is idle. Registrations sit in one list guarded by a mutex; posting copies the matching ones
 * under the lock and calls them after releasing it, so a handler may register, unregister or post.
 * A scoped observer holds one registration's token and gives it back on destruction. The queue
 * collects notifications, drops repeats on request, and passes the rest to its centre from a
 * single idle source or an explicit flush.
 */
#include "platform/NotificationCenter.h"

#include <algorithm>
#include <glib.h>

namespace orvane {

NotificationCenter& NotificationCenter::defaultCenter()
{
    // Never destroyed: stores that live until exit may still post or unregister
    // from their own destructors.
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

std::uint64_t NotificationCenter::addObserver(const void* observer, const std::string& name, const void* object, Handler handler)
{
    std::lock_guard lock(m_mutex);
    std::uint64_t token = m_nextToken++;
    // The handler is shared so that a post in progress keeps it alive even when it unregisters
    // itself while running. The flag beside it tells that post the registration has gone.
    m_entries.push_back({token, observer, name, object, std::make_shared<Handler>(std::move(handler)), std::make_shared<bool>(true)});
    return token;
}

void NotificationCenter::removeObserver(const void* observer)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [&](Entry& e) {
        if (e.observer != observer)
            return false;
        *e.alive = false;
        return true;
    });
}

// An empty name and a null object act as wildcards. The object is compared exactly, so a
// registration made for any object stays when a specific object is given.
void NotificationCenter::removeObserver(const void* observer, const std::string& name, const void* object)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [&](Entry& e) {
        if (e.observer != observer || (!name.empty() && e.name != name) || (object && e.object != object))
            return false;
        *e.alive = false;
        return true;
    });
}

void NotificationCenter::removeObserverToken(std::uint64_t token)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [&](Entry& e) {
        if (e.token != token)
            return false;
        *e.alive = false;
        return true;
    });
}

void NotificationCenter::post(const Notification& n)
{
    // Deliver to a snapshot, skipping registrations removed during delivery.
    std::vector<std::pair<std::shared_ptr<Handler>, std::shared_ptr<bool>>> targets;
    {
        // The lock covers just the matching. An observer added by a handler misses this
        // notification and gets the next.
        std::lock_guard lock(m_mutex);
        for (const auto& e : m_entries) {
            if (!e.name.empty() && e.name != n.name)
                continue;
            if (e.object && e.object != n.object)
                continue;
            targets.emplace_back(e.handler, e.alive);
        }
    }
    for (auto& [handler, alive] : targets) {
        if (*alive)
            (*handler)(n);
    }
}

void NotificationCenter::post(const std::string& name, const void* object, Value userInfo)
{
    post(Notification{name, object, std::move(userInfo)});
}

std::size_t NotificationCenter::observerCount() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

NotificationObserver::NotificationObserver(const std::string& name, const void* object, NotificationCenter::Handler handler,
                                           NotificationCenter& center)
    : m_center(&center)
{
    m_token = center.addObserver(this, name, object, std::move(handler));
}

// The centre still knows the registration under the old address, which is harmless because reset
// removes it by token. Emptying the source keeps its destructor from unregistering.
NotificationObserver::NotificationObserver(NotificationObserver&& o) noexcept
    : m_center(std::exchange(o.m_center, nullptr)), m_token(std::exchange(o.m_token, 0))
{
}

NotificationObserver& NotificationObserver::operator=(NotificationObserver&& o) noexcept
{
    if (this != &o) {
        reset();
        m_center = std::exchange(o.m_center, nullptr);
        m_token = std::exchange(o.m_token, 0);
    }
    return *this;
}

NotificationObserver::~NotificationObserver() { reset(); }

void NotificationObserver::reset()
{
    if (m_center && m_token)
        m_center->removeObserverToken(m_token);
    m_center = nullptr;
    m_token = 0;
}

NotificationQueue& NotificationQueue::defaultQueue()
{
    static NotificationQueue* queue = new NotificationQueue; // never destroyed, as the centre
    return *queue;
}

NotificationQueue::NotificationQueue(NotificationCenter& center) : m_center(center) {}

NotificationQueue::~NotificationQueue()
{
    if (m_idleSource)
        g_source_remove(m_idleSource);
}

void NotificationQueue::enqueue(const Notification& n, Coalescing coalescing)
{
    int c = int(coalescing);
    if (c) {
        for (const auto& p : m_pending) {
            // A mode bit that is off counts as a match. With (A, x) queued, (A, y) is dropped
            // under OnName but queued under OnNameAndSender. The earlier entry stays, with its own
            // user info.
            bool nameMatch = !(c & 1) || p.name == n.name;
            bool senderMatch = !(c & 2) || p.object == n.object;
            if (nameMatch && senderMatch)
                return;
        }
    }
    m_pending.push_back(n);
    schedule();
}

void NotificationQueue::dequeueMatching(const std::string& name, const void* object)
{
    std::erase_if(m_pending, [&](const Notification& p) { return p.name == name && (!object || p.object == object); });
}

void NotificationQueue::schedule()
{
    if (m_idleSource)
        return;
    m_idleSource = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, [](gpointer self) -> gboolean {
        auto* q = static_cast<NotificationQueue*>(self);
        // Cleared before flushing, so that an observer that enqueues can schedule a new source and
        // the destructor does not remove a finished one.
        q->m_idleSource = 0;
        q->flush();
        return G_SOURCE_REMOVE;
    }, this, nullptr);
}

void NotificationQueue::flush()
{
    // Swapping the batch out lets observers enqueue without disturbing the iteration; the loop
    // then posts what they added.
    while (!m_pending.empty()) {
        std::vector<Notification> batch;
        batch.swap(m_pending);
        // Each notification counts as pending until posted, even if an observer throws.
        struct Delivering {
            std::size_t& count;
            std::size_t left;
            ~Delivering() { count -= left; }
        } delivering{m_delivering, batch.size()};
        // If the second of 3 posts throws, the count stands at 2 and the guard subtracts the 2
        // left.
        m_delivering += batch.size();
        for (const auto& n : batch) {
            m_center.post(n);
            --delivering.left;
            --m_delivering;
        }
    }
}

} // namespace orvane

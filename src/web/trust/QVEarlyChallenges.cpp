/*
 * Keeps one record per challenge and moves it through its states. arrived() adds it, answered()
 * removes it, and cancelledByWebKit() only marks it, because loadCancelled() still needs it to
 * explain a failed load.
 */
#include "web/trust/QVEarlyChallenges.h"

#include <algorithm>

namespace orvane {

bool QVEarlyChallenges::arrived(std::uint64_t id, const QVHTTPAuthentication::ProtectionSpace& space, bool awaitingLoadStart)
{
    mChallenges.push_back({id, space, awaitingLoadStart, false});
    return awaitingLoadStart;
}

void QVEarlyChallenges::answered(std::uint64_t id)
{
    std::erase_if(mChallenges, [&](const Challenge& c) { return c.id == id; });
}

void QVEarlyChallenges::cancelledByWebKit(std::uint64_t id)
{
    for (auto& c : mChallenges)
        if (c.id == id)
            c.cancelled = true;
}

std::vector<std::uint64_t> QVEarlyChallenges::loadStarted()
{
    // A record outlives one start only: id 7, arriving before start A, is marked at A and erased
    // at start B.
    std::erase_if(mChallenges, [](const Challenge& c) { return c.beforeStart; });
    std::vector<std::uint64_t> toAsk;
    for (auto& c : mChallenges) {
        if (c.held && !c.cancelled)
            toAsk.push_back(c.id);
        c.held = false;
        c.beforeStart = true;
    }
    return toAsk;
}

bool QVEarlyChallenges::loadCancelled(const std::string& url)
{
    bool restart = std::any_of(mChallenges.begin(), mChallenges.end(), [&](const Challenge& c) {
        return c.beforeStart && c.cancelled && QVHTTPAuthentication::protectionSpaceMatchesURL(c.space, url);
    });
    // Cancelled records of other servers go as well, so one cancellation cannot cause a second
    // restart.
    std::erase_if(mChallenges, [](const Challenge& c) { return c.beforeStart && c.cancelled; });
    return restart;
}

bool QVEarlyChallenges::isHeld(std::uint64_t id) const
{
    return std::any_of(mChallenges.begin(), mChallenges.end(), [&](const Challenge& c) { return c.id == id && c.held; });
}

} // namespace orvane

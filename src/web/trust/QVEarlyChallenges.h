#pragma once
// Password challenges that reach the program before the start of the load they
// belong to.
//
// WebKit hears of a page's load from its web process and of that load's password
// challenge from its network process; on a busy machine the challenge can come
// first. WebKit cancels whatever challenge is still unanswered when a load
// starts, so such a challenge can never be answered: asking the user for it is
// wasted, and its load fails as cancelled. These rules keep an early challenge
// unasked until the start, and start the load once more when WebKit cancelled
// the challenge of that very load there; the load's challenge comes again, after
// its start.

#include "web/trust/QVHTTPAuthentication.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

class QVEarlyChallenges {
public:
    // A load is started once more at most this many times for its challenges.
    static constexpr int kMaximumRestarts = 3;

    // A challenge came. `awaitingLoadStart`: the main frame was asked to load an
    // address and has not reported the start of that load yet. Answers true when
    // the challenge is to be held, unasked, until that start.
    bool arrived(std::uint64_t id, const QVHTTPAuthentication::ProtectionSpace& space, bool awaitingLoadStart);
    // The program answered or refused the challenge itself.
    void answered(std::uint64_t id);
    // WebKit cancelled the challenge before the program answered it.
    void cancelledByWebKit(std::uint64_t id);

    // The main frame started a load. Answers the held challenges WebKit kept
    // through the start, to be asked now. Challenges from before an earlier
    // start are forgotten.
    std::vector<std::uint64_t> loadStarted();
    // The load of `url` failed as cancelled. Answers true when WebKit cancelled
    // a challenge of that load's server that came before the load's start: the
    // failure is that challenge's, and the load is to be started once more.
    bool loadCancelled(const std::string& url);

    bool isHeld(std::uint64_t id) const;

private:
    struct Challenge {
        std::uint64_t id;
        QVHTTPAuthentication::ProtectionSpace space;
        bool held = false;
        bool cancelled = false;
        bool beforeStart = false; // came before the last load start
    };
    std::vector<Challenge> mChallenges; // not answered by the program
};

} // namespace orvane

#pragma once
// Load flags and the two generation counters of a browser view.
//
// The load generation rises with every load request (re-entries included), every
// stop and every teardown of the web view; the navigation generation with every
// load the main frame starts and every change of its address (an iframe's
// navigations leave it alone). Work that waits on behalf of a load remembers the
// value(s) it started under and is dropped once they moved.

#include <cstdint>

namespace orvane {

using QVLoadFlags = std::uint32_t;
// Bypass caches: the request ignores local cached data; a reload goes to the origin.
inline constexpr QVLoadFlags kQVLoadFlagsBypassCache = 0x40;
// Set by the tab holder when keyword fix-up is on; the view does not read it.
inline constexpr QVLoadFlags kQVLoadFlagsAllowKeywordFixup = 0x2000;

class QVLoadGenerations {
public:
    struct Stamp {
        std::uint64_t load = 0;
        std::uint64_t navigation = 0;
    };

    std::uint64_t loadGeneration() const { return mLoad; }
    std::uint64_t navigationGeneration() const { return mNavigation; }

    std::uint64_t raiseLoad() { return ++mLoad; }
    std::uint64_t raiseNavigation() { return ++mNavigation; }

    // A deferred load records the load generation only.
    bool isCurrentLoad(std::uint64_t recorded) const { return recorded == mLoad; }
    // Trust, authentication and certificate answers record both.
    Stamp stamp() const { return {mLoad, mNavigation}; }
    bool isCurrent(const Stamp& s) const { return s.load == mLoad && s.navigation == mNavigation; }

private:
    std::uint64_t mLoad = 0;
    std::uint64_t mNavigation = 0;
};

} // namespace orvane

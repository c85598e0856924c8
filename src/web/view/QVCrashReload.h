#pragma once
// Whether a view reloads its page after its web content process ended. Only a
// crash brings the page back; an end asked for by the program or by WebKit
// itself (a process it killed for a fault, or one over its memory limit) leaves
// the view as it is. A page that brings its process down again before it has
// loaded, or within a short time of the last reload, is not reloaded either:
// the view never reloads in a loop.

namespace orvane {

class QVCrashReload {
public:
    enum class Reason { Crashed, ExceededMemoryLimit, TerminatedByAPI, Other };

    // The least time between two automatic reloads, in seconds.
    static constexpr double kMinimumInterval = 30.0;

    // Whether to reload now, at `now` (seconds on a monotonic clock); a yes
    // counts as the reload done.
    bool shouldReload(Reason reason, double now);
    // A page finished loading: a later crash may reload again (time permitting).
    void loadFinished() { m_loadedSinceReload = true; }

private:
    bool m_reloaded = false;
    bool m_loadedSinceReload = false;
    double m_lastReload = 0;
};

} // namespace orvane

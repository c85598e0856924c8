#pragma once
// The order of start-up. The steps are the application delegate's; this class
// keeps their order and runs the sequence once: when launching finishes, or
// earlier when an outside request to open a file arrives first. Outside requests
// that come while the sequence runs (it may be asking whether to restore the
// session) wait until it has finished.

#include <functional>
#include <vector>

namespace orvane {

class StartupHost {
public:
    virtual ~StartupHost() = default;
    // The start-up sequence, in this order.
    virtual void ensureCoreServicesInitted() = 0;
    virtual void setUpMenuTrackingWatch() = 0;
    virtual void observeWindowLayering() = 0;
    virtual void observeBookmarkNotifications() = 0;
    virtual void startBookmarkLoad() = 0;
    virtual void registerBuiltInSiteIcons() = 0;
    virtual void observeCertificateRequests() = 0;
    virtual void setUpStartpage() = 0;
    virtual void setOffline(bool offline) = 0;
    virtual void setUpRendezvous() = 0;
    virtual void setUpTextZoom() = 0;
    virtual void observePreferences() = 0;
    virtual void updateReadingListMenu() = 0;
    virtual void readCharsets() = 0;
    virtual void runSessionDecision() = 0;
    virtual void didInitialize() = 0;
    // Launch finished, around the sequence.
    virtual void setUpHelpMenu() = 0;
    virtual void checkForProblemAddOns() = 0;
    virtual void prelaunchHelperApps() = 0;
    virtual bool hasFrontmostBrowserWindow() = 0;
    virtual bool hasStartURL() = 0;
    virtual void newWindow() = 0;
    virtual void scheduleDefaultBrowserCheck(double seconds) = 0;
    // Runs the work from the main loop, after what runs now has finished.
    virtual void performSoon(std::function<void()> work) = 0;
};

class StartupSequence {
public:
    explicit StartupSequence(StartupHost& host) : m_host(host) {}

    // Runs the sequence unless it ran (or is running) already.
    void ensureInitializationCompleted();
    void applicationDidFinishLaunching();
    // An outside request (a plain start of the program, an address or a file to
    // open) runs at once, unless the sequence is running: then it waits, and runs
    // from the main loop once the sequence and the request that started it are
    // done, in the order the requests came (one that comes while others still
    // wait goes behind them).
    void performOutsideRequest(std::function<void()> request);

    bool isInitialized() const { return m_initialized; }
    bool launchFinished() const { return m_launchFinished; }

    static constexpr double kDefaultBrowserCheckDelay = 2.0;

private:
    StartupHost& m_host;
    bool m_initialized = false;
    bool m_initializing = false;
    bool m_launchFinished = false;
    std::vector<std::function<void()>> m_waitingRequests;
};

} // namespace orvane

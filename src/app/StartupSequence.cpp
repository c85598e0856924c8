#include "app/StartupSequence.h"

namespace orvane {

void StartupSequence::ensureInitializationCompleted()
{
    // A step may run the main loop (the crash question): a request arriving
    // meanwhile must not start the sequence a second time.
    if (m_initialized || m_initializing)
        return;
    m_initializing = true;
    m_host.ensureCoreServicesInitted();
    m_host.setUpMenuTrackingWatch();
    m_host.observeWindowLayering();
    m_host.observeBookmarkNotifications();
    m_host.startBookmarkLoad();
    m_host.registerBuiltInSiteIcons();
    m_host.observeCertificateRequests();
    m_host.setUpStartpage();
    m_host.setOffline(false);
    m_host.setUpRendezvous();
    m_host.setUpTextZoom();
    m_host.observePreferences();
    m_host.updateReadingListMenu();
    m_host.readCharsets();
    m_host.runSessionDecision();
    m_initializing = false;
    m_initialized = true;
    m_host.didInitialize();
    if (!m_waitingRequests.empty())
        m_host.performSoon([this] {
            while (!m_waitingRequests.empty()) {
                std::function<void()> request = std::move(m_waitingRequests.front());
                m_waitingRequests.erase(m_waitingRequests.begin());
                request();
            }
        });
}

void StartupSequence::performOutsideRequest(std::function<void()> request)
{
    // Behind the ones still waiting, so that the order of arrival holds.
    if (m_initializing || !m_waitingRequests.empty()) {
        m_waitingRequests.push_back(std::move(request));
        return;
    }
    request();
}

void StartupSequence::applicationDidFinishLaunching()
{
    if (m_launchFinished)
        return;
    m_launchFinished = true;
    m_host.setUpHelpMenu();
    ensureInitializationCompleted();
    m_host.checkForProblemAddOns();
    m_host.prelaunchHelperApps();
    if (!m_host.hasFrontmostBrowserWindow() || m_host.hasStartURL())
        m_host.newWindow();
    m_host.scheduleDefaultBrowserCheck(kDefaultBrowserCheckDelay);
}

} // namespace orvane

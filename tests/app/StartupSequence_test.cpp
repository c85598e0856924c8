/*
 * Checks the order in which start-up runs and what happens when requests arrive in the middle of
 * it. RecordingHost stands in for the application: the steps asked of it add words to one list, so
 * comparing whole lists checks order, repeats and omissions together. Two flags steer whether a
 * window is opened, a hook lets a test re-enter the sequence at the session question, and work put
 * off for the main loop waits until the test runs it by hand.
 */
#include "app/StartupSequence.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace orvane;
using Calls = std::vector<std::string>;

namespace {

class RecordingHost : public StartupHost {
public:
    Calls calls;
    bool front = false;
    bool startURL = false;
    std::function<void()> duringSession; // runs inside the session decision (a nested main loop)

    void ensureCoreServicesInitted() override { calls.push_back("coreServices"); }
    void setUpMenuTrackingWatch() override { calls.push_back("menuTracking"); }
    void observeWindowLayering() override { calls.push_back("windowLayering"); }
    void observeBookmarkNotifications() override { calls.push_back("bookmarkNotifications"); }
    void startBookmarkLoad() override { calls.push_back("bookmarkLoad"); }
    void registerBuiltInSiteIcons() override { calls.push_back("siteIcons"); }
    void observeCertificateRequests() override { calls.push_back("certificates"); }
    void setUpStartpage() override { calls.push_back("startpage"); }
    void setOffline(bool offline) override { calls.push_back(offline ? "offline" : "online"); }
    void setUpRendezvous() override { calls.push_back("rendezvous"); }
    void setUpTextZoom() override { calls.push_back("textZoom"); }
    void observePreferences() override { calls.push_back("preferences"); }
    void updateReadingListMenu() override { calls.push_back("readingList"); }
    void readCharsets() override { calls.push_back("charsets"); }
    void runSessionDecision() override
    {
        // The entry is added before the hook runs, so a hook can look at the last entry and tell
        // whether anything else has run since the question opened.
        calls.push_back("session");
        if (duringSession)
            duringSession();
    }
    void didInitialize() override { calls.push_back("initialized"); }
    void setUpHelpMenu() override { calls.push_back("helpMenu"); }
    void checkForProblemAddOns() override { calls.push_back("addOns"); }
    void prelaunchHelperApps() override { calls.push_back("prelaunch"); }
    bool hasFrontmostBrowserWindow() override { return front; }
    bool hasStartURL() override { return startURL; }
    void newWindow() override { calls.push_back("newWindow"); }
    void scheduleDefaultBrowserCheck(double seconds) override
    {
        calls.push_back("defaultBrowser " + std::to_string(int(seconds * 1000)) + "ms");
    }
    std::vector<std::function<void()>> soon; // work for the main loop
    void performSoon(std::function<void()> work) override { soon.push_back(std::move(work)); }
    void runSoon()
    {
        // The queue is emptied before the work runs. A job may call performSoon again, and its
        // push_back would otherwise grow the vector being looped over; such a new job waits for
        // the next runSoon.
        auto work = std::move(soon);
        soon.clear();
        for (auto& w : work)
            w();
    }
};

// The full initialization in its required order. "online" stands for setOffline(false), and
// "initialized" comes after the session decision, which is why isInitialized is still false while
// that decision runs.
const Calls kSequence = {"coreServices", "menuTracking", "windowLayering", "bookmarkNotifications", "bookmarkLoad",
                         "siteIcons", "certificates", "startpage", "online", "rendezvous", "textZoom", "preferences",
                         "readingList", "charsets", "session", "initialized"};

Calls concat(std::initializer_list<Calls> parts)
{
    Calls all;
    for (const Calls& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(StartupSequence, LaunchRunsTheSequenceOnceBetweenItsOwnSteps)
{
    RecordingHost host;
    StartupSequence startup(host);
    startup.applicationDidFinishLaunching();
    // The help menu comes before initialization and the other launch steps follow it. With front
    // and startURL both false there is no window yet, so newWindow is expected.
    EXPECT_EQ(host.calls,
              concat({{"helpMenu"}, kSequence, {"addOns", "prelaunch", "newWindow", "defaultBrowser 2000ms"}}));
    EXPECT_TRUE(startup.isInitialized());

    host.calls.clear();
    startup.applicationDidFinishLaunching();
    startup.ensureInitializationCompleted();
    EXPECT_TRUE(host.calls.empty());
}

TEST(StartupSequence, AFileOpenedBeforeLaunchRunsTheSequenceFirst)
{
    RecordingHost host;
    StartupSequence startup(host);
    startup.ensureInitializationCompleted();
    EXPECT_EQ(host.calls, kSequence);
    host.front = true; // the opened file's window
    host.calls.clear();
    startup.applicationDidFinishLaunching();
    EXPECT_EQ(host.calls, (Calls{"helpMenu", "addOns", "prelaunch", "defaultBrowser 2000ms"}))
        << "a window exists and no start address: no new window";

    RecordingHost withURL;
    withURL.front = true;
    withURL.startURL = true;
    StartupSequence s2(withURL);
    s2.applicationDidFinishLaunching();
    // The default browser check is last, so newWindow must be the entry before it.
    EXPECT_EQ(withURL.calls[withURL.calls.size() - 2], "newWindow") << "the start address opens a window anyway";
}

TEST(StartupSequence, ARequestDuringTheCrashQuestionDoesNotStartItAgain)
{
    RecordingHost host;
    StartupSequence startup(host);
    // Re-enters from within the session step. The nested call has to return although
    // initialization is unfinished: starting over would record the sequence twice, and waiting for
    // completion would hang, as the outer call is what completes it.
    host.duringSession = [&] {
        startup.ensureInitializationCompleted();
        EXPECT_FALSE(startup.isInitialized());
    };
    startup.ensureInitializationCompleted();
    EXPECT_EQ(host.calls, kSequence);
}

// The program's own start opens an address, which runs the sequence; while the
// crash question shows, a plain start and a start with another address arrive.
// They wait until the sequence, the first address and the launch steps are done.
TEST(StartupSequence, OutsideRequestsDuringTheSequenceWaitForItAndKeepTheirOrder)
{
    RecordingHost host;
    StartupSequence startup(host);
    auto plainStart = [&] {
        if (!startup.launchFinished())
            startup.applicationDidFinishLaunching();
        else
            host.calls.push_back("reopen");
    };
    auto open = [&](const std::string& address) {
        // The address is copied into the returned closure because the parameter is gone by the
        // time a waiting request runs; the host and the sequence outlive it and are held by
        // reference.
        return [&, address] {
            startup.ensureInitializationCompleted();
            host.calls.push_back("show " + address);
            host.front = true;
            if (!startup.launchFinished())
                startup.applicationDidFinishLaunching();
        };
    };
    host.duringSession = [&] {
        startup.performOutsideRequest(plainStart);
        startup.performOutsideRequest(open("second"));
        EXPECT_EQ(host.calls.back(), "session") << "nothing ran while the question shows";
    };
    startup.performOutsideRequest(open("first"));
    EXPECT_EQ(host.calls, concat({kSequence, {"show first", "helpMenu", "addOns", "prelaunch", "defaultBrowser 2000ms"}}));
    // Two requests wait, yet a single job is scheduled: it runs them both, in order of arrival.
    ASSERT_EQ(host.soon.size(), 1u);

    // A request arriving before the waiting ones ran goes behind them.
    host.calls.clear();
    startup.performOutsideRequest(open("third"));
    EXPECT_TRUE(host.calls.empty());
    host.runSoon();
    // Launch has finished by now, so plainStart takes its reopen branch and the addresses are
    // shown without further launch steps.
    EXPECT_EQ(host.calls, (Calls{"reopen", "show second", "show third"}));

    // From then on a request runs at once.
    host.calls.clear();
    startup.performOutsideRequest(open("fourth"));
    EXPECT_EQ(host.calls, Calls{"show fourth"});
    EXPECT_TRUE(host.soon.empty());
}

} // namespace

/*
 * Loads a page from a loopback server into a browser window and checks what its call to
 * navigator.geolocation gets back under each mix of stored permission, user answer and position
 * source. The page writes its outcome into its title, so a test compares one string: "pos" with
 * the values, or "error" with the code. SetUp installs a factory whose sources write to the
 * fixture's shared record, and Questions answers the permission alert through a hook. Factory,
 * hook and stored permissions outlive a test, so TearDown and the destructor of Questions reset
 * them.
 */
#include "web/WebViewTestSupport.h"

#include "platform/RunLoop.h"
#include "support/LoopbackServer.h"
#include "support/TestEnvironment.h"
#include "web/policy/QVGeolocationPermission.h"
#include "web/policy/QVPermission.h"
#include "web/policy/QVPermissionManager.h"
#include "web/view/ui/QVGeolocationBridge.h"
#include "toolkit/ui/AlertController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

using namespace orvane;

namespace {

// A position source that is authorized and reports a fixed position shortly after
// it is started (the desktop's location service needs a system daemon).
struct FixedSource : QVPositionSource {
    // Held by shared_ptr apart from the source, so the counts stay readable whatever becomes of a
    // source and add up when the factory makes several.
    struct Record {
        int starts = 0, stops = 0;
        bool high = false;
    };
    explicit FixedSource(std::shared_ptr<Record> record) : mRecord(std::move(record)) {}
    // The delayed delivery captures this, so it must not run once the source is destroyed.
    ~FixedSource() override { RunLoop::cancelPreviousPerformRequests(this); }
    Authorization authorization() const override { return Authorized; }
    void requestAuthorization() override {}
    void startUpdating() override
    {
        ++mRecord->starts;
        RunLoop::performAfterDelay(this, 0.05, [this] {
            // The second to fifth values are what the page prints: latitude 48.1, longitude 11.5,
            // accuracy 20 and altitude 500 give "pos 48.1 11.5 20 500".
            QVPosition p{double(std::time(nullptr)), 48.1, 11.5, 20, 500, 3, -1, -1};
            if (mDelegate)
                mDelegate->positionsUpdated(*this, {p});
        });
    }
    void stopUpdating() override
    {
        ++mRecord->stops;
        // A stop within the 0.05 s delay drops the position that is still pending.
        RunLoop::cancelPreviousPerformRequests(this);
    }
    void setHighAccuracy(bool h) override { mRecord->high = h; }
    std::shared_ptr<Record> mRecord;
};

// The codes come from the Geolocation API: 1 is permission denied, 2 position unavailable, 3
// timeout. The page's 10 s timeout is shorter than the 15 s that the tests wait, so a silent
// source shows as an error, not as an unchanged title.
const char* kPage = R"(<!doctype html><title>ready</title><script>
function locate() {
  navigator.geolocation.getCurrentPosition(
    p => document.title = 'pos ' + p.coords.latitude + ' ' + p.coords.longitude + ' ' + p.coords.accuracy + ' ' + p.coords.altitude,
    e => document.title = 'error ' + e.code,
    {enableHighAccuracy: true, timeout: 10000});
}
</script>)";

// The location question, answered as a user would.
struct Questions {
    int count = 0;
    // Passed to pressButton and not an index into buttons: 1 allows and 0 refuses, although
    // "Allow" comes first in the titles.
    int answer = 1;
    std::string title, message;
    std::vector<std::string> buttons;
    Questions()
    {
        AlertController::setTestHook([this](AlertPanel& p) {
            ++count;
            title = p.title();
            message = p.message();
            buttons = p.buttonTitles();
            p.pressButton(answer);
        });
    }
    // Clears the hook whichever object set it, so two Questions must not overlap: the end of one
    // would unhook the other.
    ~Questions() { AlertController::setTestHook(nullptr); }
};

class Geolocation : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.handle("/geo", test::HttpResponse{200, {}, kPage});
        QVGeolocationBridge::setSourceFactory([record = record] { return std::make_unique<FixedSource>(record); });
    }
    void TearDown() override
    {
        // A permission left behind for this host would decide the next test's request without a
        // question.
        QVPermissionManager::permissionManager().removePermissionForHost("127.0.0.1", QVPermissionTypeGeolocation);
        QVGeolocationBridge::setSourceFactory(nullptr);
    }
    // Loads the page, asks for the position and answers the page's title.
    std::string locate(test::BrowserWindow& w)
    {
        EXPECT_TRUE(w.load(server.url("/geo")));
        EXPECT_TRUE(w.waitForTitle("ready"));
        w.js("locate(); 0");
        // If no callback runs in time, the title returned is still "ready" and the caller's
        // comparison fails on it.
        RunLoop::runUntil([&] { return w.view->pageTitle() != "ready"; }, 15);
        return w.view->pageTitle();
    }

    test::LoopbackServer server;
    std::shared_ptr<FixedSource::Record> record = std::make_shared<FixedSource::Record>();
};

} // namespace

TEST_F(Geolocation, AnAllowedPageReceivesThePositionOfTheSource)
{
    test::BrowserWindow w;
    {
        // No site permission: the user is asked, bracketed for the container.
        Questions questions;
        EXPECT_EQ(locate(w), "pos 48.1 11.5 20 500");
        EXPECT_EQ(questions.count, 1);
        EXPECT_EQ(questions.title, "Allow “127.0.0.1” to use your current location?");
        EXPECT_EQ(questions.buttons, (std::vector<std::string>{"Allow", "Don’t Allow"}));
        EXPECT_EQ(std::count(w.container.calls.begin(), w.container.calls.end(), "willShowPrompt"), 1);
        EXPECT_EQ(std::count(w.container.calls.begin(), w.container.calls.end(), "didDismissPrompt"), 1);
        EXPECT_TRUE(record->high) << "the page asked for high accuracy";
        // The answer is not stored.
        EXPECT_EQ(QVPermissionManager::permissionManager().policyForHost("127.0.0.1", QVPermissionTypeGeolocation),
                  QVPermissionUnknown);
    }
    // WebKit stops the source once the page has its answer.
    EXPECT_TRUE(RunLoop::runUntil([&] { return record->stops >= 1; }, 5));
    EXPECT_FALSE(QVGeolocationBridge::installed()->provider().active());

    // A stored permission (here for the session) allows without asking; the source starts again.
    QVPermissionManager::permissionManager().setPolicy(QVPermissionAllowForSession, "127.0.0.1", QVPermissionTypeGeolocation);
    // Hooked although no question is expected, so that a wrong one is counted.
    Questions questions;
    EXPECT_EQ(locate(w), "pos 48.1 11.5 20 500");
    EXPECT_EQ(questions.count, 0);
    EXPECT_EQ(record->starts, 2);
}

TEST_F(Geolocation, ARefusedPageGetsThePermissionErrorAndTheSourceStaysOff)
{
    test::BrowserWindow w;
    struct Case {
        const char* name;
        std::int32_t stored;
        int answer;
        int questions;
    } cases[] = {
        {"site permission denies", QVPermissionDeny, 1, 0},
        {"user answers Don't Allow", QVPermissionUnknown, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Also replaces the previous case's policy: going from Deny to Unknown is what makes the
        // second case ask. In the first case the answer would be 1, so a question asked by mistake
        // would yield a position instead of "error 1".
        QVPermissionManager::permissionManager().setPolicy(c.stored, "127.0.0.1", QVPermissionTypeGeolocation);
        Questions questions;
        questions.answer = c.answer;
        EXPECT_EQ(locate(w), "error 1");
        EXPECT_EQ(questions.count, c.questions);
    }
    EXPECT_EQ(record->starts, 0);
}

TEST_F(Geolocation, WithoutALocationServiceThePageGetsAnError)
{
    // The default source: the position is unavailable.
    QVGeolocationBridge::setSourceFactory(nullptr);
    // With permission granted, the failure can only come from the source, hence code 2 and not 1.
    QVPermissionManager::permissionManager().setPolicy(QVPermissionAllow, "127.0.0.1", QVPermissionTypeGeolocation);
    test::BrowserWindow w;
    EXPECT_EQ(locate(w), "error 2");
    // A second request fails the same way instead of waiting.
    w.js("document.title = 'ready'; locate(); 0");
    // Without the reset to "ready", the "error 2" of the first request would end this wait at
    // once.
    RunLoop::runUntil([&] { return w.view->pageTitle() != "ready"; }, 15);
    EXPECT_EQ(w.view->pageTitle(), "error 2");
}

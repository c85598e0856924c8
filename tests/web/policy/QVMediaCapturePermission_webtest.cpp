// Camera and microphone requests of a page through the real browser view: the user
// is asked with the web layer's question, each time, and the page gets the devices
// only when the user allows.

#include "web/WebViewTestSupport.h"

#include "platform/RunLoop.h"
#include "support/LoopbackServer.h"
#include "support/TestEnvironment.h"
#include "web/policy/QVGeolocationPermission.h"
#include "web/policy/QVPermission.h"
#include "web/policy/QVPermissionManager.h"
#include "toolkit/ui/AlertController.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace orvane;

namespace {

const char* kPage = R"(<!doctype html><title>ready</title><script>
function capture(constraints) {
  navigator.mediaDevices.getUserMedia(constraints).then(
    s => { document.title = 'granted ' + s.getTracks().map(t => t.kind).sort().join('+'); s.getTracks().forEach(t => t.stop()); },
    e => document.title = 'refused ' + e.name);
}
</script>)";

struct Questions {
    int count = 0;
    int answer = 1;
    std::vector<std::string> titles;
    std::vector<std::string> buttons;
    Questions()
    {
        AlertController::setTestHook([this](AlertPanel& p) {
            ++count;
            titles.push_back(p.title());
            buttons = p.buttonTitles();
            p.pressButton(answer);
        });
    }
    ~Questions() { AlertController::setTestHook(nullptr); }
};

} // namespace

TEST(MediaCapture, ThePageGetsCameraAndMicrophoneOnlyWhenTheUserAllows)
{
    test::LoopbackServer server;
    server.handle("/media", test::HttpResponse{200, {}, kPage});
    test::BrowserWindow w;
    // No devices on the test machine: WebKit's stand-in camera and microphone.
    WebKitSettings* settings = webkit_web_view_get_settings(w.view->webView());
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
    // Even a stored site permission (of another kind of request) does not answer for the camera.
    QVPermissionManager::permissionManager().setPolicy(QVPermissionAllow, "127.0.0.1", QVPermissionTypeGeolocation);

    struct Case {
        const char* constraints;
        int answer;
        const char* title;
        const char* result;
    } cases[] = {
        {"{video: true}", 1, "Allow “127.0.0.1” to use your camera?", "granted video"},
        {"{audio: true}", 1, "Allow “127.0.0.1” to use your microphone?", "granted audio"},
        {"{audio: true, video: true}", 1, "Allow “127.0.0.1” to use your camera and microphone?", "granted audio+video"},
        {"{video: true}", 0, "Allow “127.0.0.1” to use your camera?", "refused NotAllowedError"},
        // Asked again: the earlier answers were not remembered.
        {"{video: true}", 1, "Allow “127.0.0.1” to use your camera?", "granted video"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.constraints) + " answer " + std::to_string(c.answer));
        ASSERT_TRUE(w.load(server.url("/media")));
        ASSERT_TRUE(w.waitForTitle("ready"));
        Questions questions;
        questions.answer = c.answer;
        int before = std::count(w.container.calls.begin(), w.container.calls.end(), "willShowPrompt");
        w.js(std::string("capture(") + c.constraints + "); 0");
        RunLoop::runUntil([&] { return w.view->pageTitle() != "ready"; }, 15);
        EXPECT_EQ(w.view->pageTitle(), c.result);
        EXPECT_EQ(questions.count, 1);
        ASSERT_FALSE(questions.titles.empty());
        EXPECT_EQ(questions.titles[0], c.title);
        EXPECT_EQ(questions.buttons, (std::vector<std::string>{"Allow", "Don’t Allow"}));
        EXPECT_EQ(std::count(w.container.calls.begin(), w.container.calls.end(), "willShowPrompt"), before + 1);
    }
    QVPermissionManager::permissionManager().removePermissionForHost("127.0.0.1", QVPermissionTypeGeolocation);
}

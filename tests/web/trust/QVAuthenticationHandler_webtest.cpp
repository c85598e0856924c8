#include "web/WebViewTestSupport.h"

#include "platform/RunLoop.h"
#include "support/LoopbackServer.h"
#include "support/TestEnvironment.h"
#include "web/trust/ui/QVAuthenticationHandler.h"
#include "toolkit/ui/AlertController.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace orvane;

namespace {

void protect(test::LoopbackServer& server, const std::string& path, const std::string& body)
{
    GCharPtr expected(g_base64_encode(reinterpret_cast<const guchar*>("ann:secret"), 10));
    std::string want = std::string("Basic ") + expected.c_str();
    server.handle(path, [want, body](const test::HttpRequest& r) {
        if (r.header("Authorization") == want)
            return test::HttpResponse{200, {}, body};
        return test::HttpResponse{401, {{"WWW-Authenticate", "Basic realm=\"Staff\""}}, "<title>Denied</title>"};
    });
}

// Answers the program's user-name and password prompt as a user would.
// The requests of `path` that carried a password.
std::size_t answeredRequests(const test::LoopbackServer& server, const std::string& path)
{
    auto requests = server.requestsFor(path);
    return std::size_t(std::count_if(requests.begin(), requests.end(), [](const test::HttpRequest& r) {
        return r.header("Authorization").has_value();
    }));
}

struct Prompts {
    std::vector<std::string> passwords; // typed in order; then "wrong"
    int count = 0;
    bool cancel = false;
    std::string title, message, proposedUser;
    bool hidesPassword = false;
    Prompts()
    {
        AlertController::setTestHook([this](AlertPanel& p) {
            title = p.title();
            message = p.message();
            proposedUser = p.userName();
            hidesPassword = p.passwordFieldHidesText();
            p.setUserNameText("ann");
            p.setPasswordText(count < int(passwords.size()) ? passwords[count] : "wrong");
            ++count;
            p.pressButton(cancel ? 0 : 1);
        });
    }
    ~Prompts() { AlertController::setTestHook(nullptr); }
};

} // namespace

TEST(QVAuthenticationWeb, BasicAuthenticationThroughTheViewAsksAndSucceeds)
{
    test::LoopbackServer server;
    protect(server, "/private", "<title>Inside</title>");
    test::BrowserWindow w;
    Prompts prompts;
    prompts.passwords = {"nope", "secret"};
    ASSERT_TRUE(w.load(server.url("/private?x=1"), 20));
    ASSERT_TRUE(w.waitForTitle("Inside", 20));
    EXPECT_EQ(prompts.count, 2);
    // The prompt names the real host and realm; its title is the page's origin.
    EXPECT_EQ(prompts.message, "127.0.0.1 (Staff)");
    EXPECT_EQ(prompts.title, "http://127.0.0.1:" + std::to_string(server.port()));
    EXPECT_TRUE(prompts.hidesPassword);
    EXPECT_FALSE(w.view->authenticationHandler()->promptActive());
    // Each prompt was bracketed for the container.
    EXPECT_EQ(std::count(w.container.calls.begin(), w.container.calls.end(), "willShowPrompt"), 2);
    EXPECT_EQ(std::count(w.container.calls.begin(), w.container.calls.end(), "didDismissPrompt"), 2);
}

TEST(QVAuthenticationWeb, AWrongPasswordIsAskedAtMostThreeTimes)
{
    test::LoopbackServer server;
    protect(server, "/private", "<title>Inside</title>");
    test::BrowserWindow w;
    Prompts prompts;
    // After the third refusal the challenge is cancelled without asking, and
    // the load ends with it.
    EXPECT_FALSE(w.load(server.url("/private"), 20));
    EXPECT_EQ(prompts.count, 3);
    EXPECT_EQ(answeredRequests(server, "/private"), 3u);
    EXPECT_NE(w.view->pageTitle(), "Inside");
}

TEST(QVAuthenticationWeb, CancelledPromptAndOtherServersGetNoCredentials)
{
    test::LoopbackServer server;
    protect(server, "/private", "<title>Inside</title>");
    protect(server, "/image", "x");
    server.handle("/page", [&](const test::HttpRequest&) {
        return test::HttpResponse{200, {}, "<title>Page</title><img src=\"" + server.localhostURL("/image") + "\">"};
    });
    test::BrowserWindow w;
    Prompts prompts;
    prompts.passwords = {"secret"};
    prompts.cancel = true;
    EXPECT_FALSE(w.load(server.url("/private"), 20));
    EXPECT_EQ(prompts.count, 1);
    EXPECT_EQ(answeredRequests(server, "/private"), 0u);

    // A challenge of another host (an image of "localhost") is not prompted: the
    // page's load ends once the image has been refused.
    prompts.cancel = false;
    ASSERT_TRUE(w.load(server.url("/page"), 20));
    EXPECT_GT(server.requestCount("/image"), 0u);
    EXPECT_EQ(answeredRequests(server, "/image"), 0u);
    EXPECT_EQ(prompts.count, 1);
}

TEST(QVAuthenticationWeb, AnswerHoldsWhileAFrameOfTheShownPageMovesOn)
{
    // The shown page keeps moving its iframe on while the next page asks for a
    // password: the frame's navigations are not the page's, and the answer counts.
    test::LoopbackServer server;
    protect(server, "/private", "<title>Inside</title>");
    server.handle("/frame", test::HttpResponse{200, {}, "frame"});
    server.handle("/busy", test::HttpResponse{200, {}, R"HTML(<title>Busy</title><iframe id=f src="/frame?0"></iframe>
<script>let n = 0; setInterval(() => { document.getElementById('f').src = '/frame?' + (++n); }, 40);</script>)HTML"});
    test::BrowserWindow w;
    ASSERT_TRUE(w.load(server.url("/busy"), 20));
    ASSERT_TRUE(RunLoop::runUntil([&] { return server.requestCount("/frame") >= 3; }, 10));

    int asked = 0;
    std::size_t framesWhileAsked = 0;
    AlertController::setTestHook([&](AlertPanel& p) {
        ++asked;
        // The user takes a moment to type; meanwhile the frame moves on.
        const std::size_t before = server.requestCount("/frame");
        RunLoop::runUntil([&] { return server.requestCount("/frame") >= before + 3; }, 5);
        framesWhileAsked = server.requestCount("/frame") - before;
        p.setUserNameText("ann");
        p.setPasswordText("secret");
        p.pressButton(1);
    });
    w.view->loadURI(server.url("/private"), std::nullopt, 0, false);
    EXPECT_TRUE(w.waitForTitle("Inside", 20)) << w.view->pageTitle();
    AlertController::setTestHook(nullptr);
    EXPECT_EQ(asked, 1);
    EXPECT_GE(framesWhileAsked, 3u) << "the frame did not move on while the question was open";
}

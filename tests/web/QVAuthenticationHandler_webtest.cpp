/*
 * Loads pages from a loopback server guarded by HTTP Basic authentication and checks when the
 * handler asks for a password, how often, and for which server. protect() plays the server side
 * and turns away requests without the one accepted header, while Prompts stands in for the
 * password dialog, answering from a list and recording what it was shown. The prompt is installed
 * before the load starts, so the first challenge already finds it, and the prompt count is then
 * compared with how the load ended.
 */
#include "web/ui/QVAuthenticationHandler.h"

#include "platform/RunLoop.h"
#include "support/LoopbackServer.h"
#include "support/TestEnvironment.h"
#include "support/WebTestUtil.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

void protect(test::LoopbackServer& server, const std::string& path, const std::string& body)
{
    // The 10 is the length of "ann:secret" without its terminating NUL. It has to change with the
    // text, or the expected header no longer matches what the view sends.
    GCharPtr expected(g_base64_encode(reinterpret_cast<const guchar*>("ann:secret"), 10));
    std::string want = std::string("Basic ") + expected.c_str();
    // want and body are captured by value because the handler runs after this function has
    // returned.
    server.handle(path, [want, body](const test::HttpRequest& r) {
        if (r.header("Authorization") == want)
            return test::HttpResponse{200, {}, body};
        return test::HttpResponse{401, {{"WWW-Authenticate", "Basic realm=\"Staff\""}}, "<title>Denied</title>"};
    });
}

struct Prompts {
    std::vector<std::string> passwords; // answered in order; OK each time
    int count = 0;
    std::string title, text;
    QVAuthenticationHandler::PasswordPrompt prompt()
    {
        return [this](const std::string& t, const std::string& x, std::string& user, std::string& password) {
            title = t;
            text = x;
            user = "ann";
            // Once the list is used up the answer is "wrong", so an empty list makes each attempt
            // fail.
            password = count < int(passwords.size()) ? passwords[count] : "wrong";
            ++count;
            return true;
        };
    }
};

} // namespace

TEST(QVAuthenticationWeb, BasicAuthenticationAsksAndSucceeds)
{
    test::LoopbackServer server;
    protect(server, "/private", "<title>Inside</title>");
    test::WebViewWindow web;
    QVLoadGenerations generations;
    QVAuthenticationHandler auth(web.view(), generations);
    Prompts prompts;
    prompts.passwords = {"nope", "secret"};
    auth.setPrompt(prompts.prompt());

    webkit_web_view_load_uri(web.view(), server.url("/private?x=1").c_str());
    ASSERT_TRUE(web.waitForTitle("Inside", 20));
    // "nope" draws a second 401 and "secret" is then accepted: two prompts.
    EXPECT_EQ(prompts.count, 2);
    EXPECT_EQ(prompts.text, "127.0.0.1 (Staff)");
    EXPECT_EQ(prompts.title, "http://127.0.0.1:" + std::to_string(server.port()));
    EXPECT_FALSE(auth.promptActive());
}

TEST(QVAuthenticationWeb, AWrongPasswordIsAskedAtMostThreeTimes)
{
    test::LoopbackServer server;
    protect(server, "/private", "<title>Inside</title>");
    test::WebViewWindow web;
    QVLoadGenerations generations;
    QVAuthenticationHandler auth(web.view(), generations);
    Prompts prompts;
    auth.setPrompt(prompts.prompt());
    webkit_web_view_load_uri(web.view(), server.url("/private").c_str());
    ASSERT_TRUE(web.loads().waitForFinished(1, 20));
    // Leaves time for a fourth prompt, which would show up in the count.
    RunLoop::runFor(0.5);
    EXPECT_EQ(prompts.count, 3);
    // One request without credentials plus one for each of the three refused answers: 1 + 3 = 4.
    EXPECT_EQ(server.requestCount("/private"), 4u);
    EXPECT_NE(web.title(), "Inside");
}

TEST(QVAuthenticationWeb, ChallengesOfAnotherServerAreNotAnswered)
{
    test::LoopbackServer server;
    protect(server, "/image", "x");
    server.handle("/page", [&](const test::HttpRequest&) {
        return test::HttpResponse{200, {}, "<title>Page</title><img src=\"" + server.localhostURL("/image") + "\">"};
    });
    test::WebViewWindow web;
    QVLoadGenerations generations;
    QVAuthenticationHandler auth(web.view(), generations);
    Prompts prompts;
    prompts.passwords = {"secret"};
    auth.setPrompt(prompts.prompt());
    ASSERT_TRUE(web.loadAndWait(server.url("/page")));
    // Waiting for the image request shows that the challenge was really sent; without it a count
    // of zero could just mean that nothing was asked yet.
    ASSERT_TRUE(RunLoop::runUntil([&] { return server.requestCount("/image") > 0; }, 10));
    RunLoop::runFor(0.5);
    EXPECT_EQ(prompts.count, 0);
}

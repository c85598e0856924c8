#include "web/ui/QVServerTrustHandler.h"

#include "web/QVCertificateOverrideManager.h"
#include "web/ui/QVNetworkProcessTrust.h"

#include "platform/RunLoop.h"
#include "support/LoopbackServer.h"
#include "support/TestEnvironment.h"
#include "support/WebTestUtil.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

std::string bodyText(test::WebViewWindow& web)
{
    return web.runJavaScript("document.body ? document.body.innerHTML : ''").value_or("");
}

} // namespace

TEST(QVServerTrustWeb, ExceptionsLetSelfSignedServersThroughUntilRemoved)
{
    test::LoopbackServer server;
    server.handle("/page", test::HttpResponse{200, {}, "<title>Secure page</title>ok"});
    test::WebViewWindow web;
    QVLoadGenerations generations;
    QVServerTrustHandler trust(web.view(), generations);
    std::vector<int> answers;
    int prompts = 0, viewed = 0;
    std::string promptMessage;
    trust.setExceptionPrompt([&](const std::string& message, const std::string&) {
        promptMessage = message;
        ++prompts;
        int a = answers.empty() ? 0 : answers.front();
        if (!answers.empty())
            answers.erase(answers.begin());
        return a;
    });
    trust.setCertificateViewer([&](GTlsCertificate* cert) { viewed += cert != nullptr; });

    // A self-signed server gives the error page with its link.
    std::string url = server.httpsURL("/page?a=1&b=2");
    trust.setPendingURI(url);
    webkit_web_view_load_uri(web.view(), url.c_str());
    ASSERT_TRUE(web.waitForTitle("Problem loading page", 20));
    EXPECT_TRUE(trust.showingErrorPage());
    ASSERT_TRUE(trust.certificateExceptionToken());
    std::string body = bodyText(web);
    EXPECT_NE(body.find("Orvane can't open the page."), std::string::npos) << body;
    EXPECT_NE(body.find("not issued by a trusted authority"), std::string::npos) << body;
    EXPECT_NE(body.find("/page?a=1&amp;b=2"), std::string::npos) << body;
    std::string token = *trust.certificateExceptionToken();
    EXPECT_NE(body.find("x-orvane-about:certexception?token=" + token), std::string::npos) << body;
    EXPECT_EQ(web.runJavaScript("document.querySelector('a').getAttribute('href')"), url);

    // Wrong token, or from a frame: refused, nothing offered.
    EXPECT_FALSE(trust.handleExceptionLink("x-orvane-about:certexception?token=nope", true));
    EXPECT_FALSE(trust.handleExceptionLink("x-orvane-about:certexception?token=" + token, false));
    RunLoop::runFor(0.2);
    EXPECT_EQ(prompts, 0);

    // "Show Certificate…" returns to the alert; "Cancel" stores nothing and the link offers again.
    answers = {2, 0};
    ASSERT_TRUE(trust.handleExceptionLink("x-orvane-about:certexception?token=" + token, true));
    ASSERT_TRUE(RunLoop::runUntil([&] { return prompts == 2; }, 5));
    EXPECT_EQ(viewed, 1);
    EXPECT_EQ(promptMessage, "Do you want to trust the certificate for “127.0.0.1”?");
    auto& store = QVCertificateOverrideManager::certificateOverrideManager();
    EXPECT_TRUE(store.overrideHosts().empty());

    // "Add Exception" stores it for this host and port and loads the page.
    answers = {1};
    web.loads().reset();
    ASSERT_TRUE(trust.handleExceptionLink("x-orvane-about:certexception?token=" + token, true));
    ASSERT_TRUE(web.waitForTitle("Secure page", 20))
        << web.loads().started() << " " << web.loads().failed() << " " << web.loads().tlsErrors() << " "
        << web.loads().lastError() << " " << web.uri();
    EXPECT_EQ(store.overrideHosts(), std::vector<std::string>{"127.0.0.1:" + std::to_string(server.httpsPort())});
    EXPECT_EQ(trust.exceptionHosts(), std::set<std::string>{"127.0.0.1"});
    EXPECT_FALSE(trust.showingErrorPage());
    EXPECT_FALSE(trust.handleExceptionLink("x-orvane-about:certexception?token=" + token, true)) << "token spent";

    // Removing the exception ends the network process; the next load is refused again.
    ASSERT_FALSE(QVNetworkProcessTrust::networkProcesses().empty());
    store.removeOverrideForHost("127.0.0.1", server.httpsPort());
    ASSERT_TRUE(RunLoop::runUntil([] { return QVNetworkProcessTrust::networkProcesses().empty(); }, 5));
    RunLoop::runFor(0.5);
    // A request racing the restart may fail with a network error: try again then.
    bool refused = false;
    for (int attempt = 0; attempt < 3 && !refused; ++attempt) {
        webkit_web_view_load_uri(web.view(), server.httpsURL("/page").c_str());
        refused = web.waitForTitle("Problem loading page", 8);
    }
    ASSERT_TRUE(refused);
    EXPECT_TRUE(trust.showingErrorPage());

    // Added again from the new error page, it is honoured by the new network process.
    // (The first request after the restart may fail twice; take the token of the last page.)
    RunLoop::runFor(1.0);
    answers = {1};
    trust.setPendingURI(server.httpsURL("/page"));
    ASSERT_TRUE(trust.handleExceptionLink("x-orvane-about:certexception?token=" + *trust.certificateExceptionToken(), true));
    ASSERT_TRUE(RunLoop::runUntil([&] { return !store.overrideHosts().empty(); }, 5));
    // Right after a restart WebKit may cancel that reload; "Try Again" then loads the page.
    if (!web.waitForTitle("Secure page", 10))
        webkit_web_view_load_uri(web.view(), server.httpsURL("/page").c_str());
    ASSERT_TRUE(web.waitForTitle("Secure page", 20));
}

TEST(QVServerTrustWeb, PlainFailuresShowTheErrorPageWithoutALink)
{
    test::WebViewWindow web;
    QVLoadGenerations generations;
    QVServerTrustHandler trust(web.view(), generations);
    trust.showErrorPageForError("Could not connect: Connection refused", std::string("http://127.0.0.1:9/\"x\""));
    ASSERT_TRUE(web.waitForTitle("Problem loading page", 20));
    EXPECT_FALSE(trust.certificateExceptionToken());
    std::string body = bodyText(web);
    EXPECT_EQ(body.find("certexception"), std::string::npos);
    EXPECT_NE(body.find("Connection refused"), std::string::npos);
}

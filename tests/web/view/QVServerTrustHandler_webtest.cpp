#include "web/WebViewTestSupport.h"

#include "web/trust/QVCertificateOverrideManager.h"
#include "web/view/ui/QVNetworkProcessTrust.h"
#include "web/view/ui/QVServerTrustHandler.h"

#include "platform/RunLoop.h"
#include "support/LoopbackServer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace orvane;

namespace {

std::string bodyText(test::BrowserWindow& w)
{
    auto v = w.js("document.body ? document.body.innerHTML : ''");
    return v && v->isString() ? v->asString() : std::string();
}

} // namespace

TEST(QVServerTrustWeb, ExceptionsLetSelfSignedServersThroughUntilRemoved)
{
    test::LoopbackServer server;
    server.handle("/page", test::HttpResponse{200, {}, "<title>Secure page</title>ok"});
    test::BrowserWindow w;
    QVServerTrustHandler& trust = *w.view->serverTrustHandler();
    std::vector<int> answers;
    int prompts = 0;
    trust.setExceptionPrompt([&](GtkWindow*, const std::string&, const std::string&) {
        ++prompts;
        int a = answers.empty() ? 0 : answers.front();
        if (!answers.empty())
            answers.erase(answers.begin());
        return a;
    });

    std::string url = server.httpsURL("/page");
    w.view->loadURI(url, std::nullopt, 0, false);
    ASSERT_TRUE(w.waitForTitle("Problem loading page", 20));
    ASSERT_TRUE(trust.certificateExceptionToken());
    std::string token = *trust.certificateExceptionToken();
    EXPECT_NE(bodyText(w).find("x-orvane-about:certexception?token=" + token), std::string::npos);

    // Wrong token, or from a frame: refused, nothing offered.
    EXPECT_FALSE(trust.handleExceptionLink("x-orvane-about:certexception?token=nope", true));
    EXPECT_FALSE(trust.handleExceptionLink("x-orvane-about:certexception?token=" + token, false));
    RunLoop::runFor(0.2);
    EXPECT_EQ(prompts, 0);

    // The same failure again (the address loaded once more) keeps the token, so
    // the link of the page on display stays good until the new page replaces it.
    w.js("document.title = 'earlier error page'");
    ASSERT_TRUE(w.waitForTitle("earlier error page", 5));
    w.view->loadURI(url, std::nullopt, 0, false);
    ASSERT_TRUE(w.waitForTitle("Problem loading page", 20));
    ASSERT_TRUE(trust.certificateExceptionToken());
    EXPECT_EQ(*trust.certificateExceptionToken(), token);

    // "Cancel" stores nothing and the link offers again.
    answers = {0};
    ASSERT_TRUE(trust.handleExceptionLink("x-orvane-about:certexception?token=" + token, true));
    ASSERT_TRUE(RunLoop::runUntil([&] { return prompts == 1; }, 5));
    auto& store = QVCertificateOverrideManager::certificateOverrideManager();
    EXPECT_TRUE(store.overrideHosts().empty());

    // "Add Exception" after the user started another load (while the alert was up) stores nothing.
    trust.setExceptionPrompt([&](GtkWindow*, const std::string&, const std::string&) {
        ++prompts;
        w.view->loadURI(server.url("/page"), std::nullopt, 0, false);
        return 1;
    });
    ASSERT_TRUE(trust.handleExceptionLink("x-orvane-about:certexception?token=" + token, true));
    ASSERT_TRUE(RunLoop::runUntil([&] { return prompts == 2; }, 5));
    ASSERT_TRUE(w.waitForTitle("Secure page", 20));
    EXPECT_TRUE(store.overrideHosts().empty());

    trust.setExceptionPrompt([&](GtkWindow*, const std::string&, const std::string&) {
        ++prompts;
        int a = answers.empty() ? 0 : answers.front();
        if (!answers.empty())
            answers.erase(answers.begin());
        return a;
    });
    // From a fresh error page, "Add Exception" stores it for this host and port and loads the page.
    w.view->loadURI(url, std::nullopt, 0, false);
    ASSERT_TRUE(w.waitForTitle("Problem loading page", 20));
    ASSERT_TRUE(trust.certificateExceptionToken()) << "the certificate's error page, offering the exception";
    token = *trust.certificateExceptionToken();
    answers = {1};
    ASSERT_TRUE(trust.handleExceptionLink("x-orvane-about:certexception?token=" + token, true));
    ASSERT_TRUE(RunLoop::runUntil([&] { return w.view->currentURI() == url && w.pageTitleIs("Secure page"); }, 20));
    EXPECT_EQ(store.overrideHosts(), std::vector<std::string>{"127.0.0.1:" + std::to_string(server.httpsPort())});
    EXPECT_FALSE(w.view->isShowingErrorPage());
    EXPECT_FALSE(trust.handleExceptionLink("x-orvane-about:certexception?token=" + token, true)) << "token spent";

    // The same host on another port, with the same certificate, has no exception:
    // refused although WebKit now accepts that certificate for the host, before the
    // page's script or any of its subresources ran.
    {
        test::LoopbackServer::Options sameCertificate;
        sameCertificate.certificate = server.certificate();
        test::LoopbackServer otherPort(sameCertificate);
        otherPort.handle("/page", test::HttpResponse{200, {}, "<title>Other port</title><script>new Image().src = '/ran';"
                                                               "document.title = 'script ran';</script><img src=/sub>"});
        otherPort.handle("/ran", test::HttpResponse{200, {}, "x", "image/gif"});
        otherPort.handle("/sub", test::HttpResponse{200, {}, "x", "image/gif"});
        ASSERT_NE(otherPort.httpsPort(), server.httpsPort());
        test::BrowserWindow other;
        std::vector<std::string> titles;
        g_signal_connect(other.view->webView(), "notify::title", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, std::vector<std::string>* t) {
            t->push_back(webkit_web_view_get_title(v) ? webkit_web_view_get_title(v) : "");
        }), &titles);
        other.view->loadURI(otherPort.httpsURL("/page"), std::nullopt, 0, false);
        ASSERT_TRUE(other.waitForTitle("Problem loading page", 20));
        EXPECT_TRUE(other.view->isShowingErrorPage());
        EXPECT_EQ(other.view->currentURI(), otherPort.httpsURL("/page"));
        RunLoop::runFor(0.3);
        EXPECT_TRUE(otherPort.requestsFor("/ran").empty());
        EXPECT_TRUE(otherPort.requestsFor("/sub").empty());
        EXPECT_EQ(std::count(titles.begin(), titles.end(), "script ran"), 0);
        EXPECT_EQ(std::count(titles.begin(), titles.end(), "Other port"), 0);
        // The error page offers the exception for this port.
        EXPECT_TRUE(other.view->serverTrustHandler()->certificateExceptionToken());
        g_signal_handlers_disconnect_matched(other.view->webView(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &titles);
    }

    // Removing the exception ends the network process; the next load is refused again.
    ASSERT_FALSE(QVNetworkProcessTrust::networkProcesses().empty());
    store.removeOverrideForHost("127.0.0.1", server.httpsPort());
    ASSERT_TRUE(RunLoop::runUntil([] { return QVNetworkProcessTrust::networkProcesses().empty(); }, 5));
    // A load racing the network process's end is started again by the view: one
    // load ends refused, on the error page that offers the exception.
    int completed = w.recorder.completed;
    w.view->loadURI(url, std::nullopt, 0, false);
    ASSERT_TRUE(w.recorder.waitForCompleted(completed + 1, 20));
    EXPECT_FALSE(w.recorder.lastSuccess);
    ASSERT_TRUE(w.waitForTitle("Problem loading page", 20));
    ASSERT_TRUE(trust.certificateExceptionToken());
    EXPECT_TRUE(w.view->isShowingErrorPage());
    EXPECT_NE(*trust.certificateExceptionToken(), token) << "a spent token is never offered again";
}

TEST(QVServerTrustWeb, PlainFailuresShowTheErrorPageWithoutALink)
{
    test::BrowserWindow w;
    w.view->showErrorPageForError(Error("OrvaneTest", 1, "Could not connect: <Connection refused>"),
                                  std::string("http://127.0.0.1:9/\"x\"&y"));
    ASSERT_TRUE(w.waitForTitle("Problem loading page", 20));
    EXPECT_FALSE(w.view->serverTrustHandler()->certificateExceptionToken());
    std::string body = bodyText(w);
    EXPECT_EQ(body.find("certexception"), std::string::npos);
    EXPECT_NE(body.find("Could not connect: &lt;Connection refused&gt;"), std::string::npos) << body;
    auto href = w.js("document.querySelector('a').getAttribute('href')");
    ASSERT_TRUE(href && href->isString());
    EXPECT_EQ(href->asString(), "http://127.0.0.1:9/\"x\"&y");
}

// The loopback server of the test support, exercised with a real libsoup client.
#include "support/LoopbackServer.h"
#include "support/TestEnvironment.h"

#include "platform/RunLoop.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

// Starts loopback servers, registers answers by path and compares what a client receives with what
// the server logged. The plain HTTP case covers routing, headers and the request log; the HTTPS
// cases cover which certificate opens a connection and which host names it fits. The last case
// covers timing: a delayed answer, a redirect, and a server destroyed while it still owes a
// response. Each test makes its own server, so no routes or log entries carry over between them.
TEST(LoopbackServer, ServesRegisteredPathsOverHTTPAndLogsRequests)
{
    LoopbackServer server;
    server.handle("/page", HttpResponse{200, {{"X-Test", "yes"}}, "<title>Page</title>"});
    server.handle("/files/*", [](const HttpRequest& r) { return HttpResponse{200, {}, "file " + r.path}; });
    server.handle("/files/special", HttpResponse{201, {}, "special"});
    server.handle("/echo", [](const HttpRequest& r) {
        HttpResponse response{200, {}, r.method + " " + r.query + " " + r.body};
        response.contentType = "text/plain";
        return response;
    });

    auto page = fetch(server.url("/page"));
    ASSERT_TRUE(page.ok) << page.error;
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, "<title>Page</title>");
    // The header was registered as "X-Test" and is asked for in lower case, so the lookup has to
    // ignore case.
    EXPECT_EQ(page.header("x-test"), "yes");
    // The handler for this path names no content type, so this is the default; "/echo" replaces it
    // with its own.
    EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");

    struct Case {
        std::string path;
        int status;
        std::string body;
    } cases[] = {
        {"/files/a/b.txt", 200, "file /files/a/b.txt"}, // prefix
        {"/files/special", 201, "special"},            // exact match wins over the prefix
        {"/missing", 404, "Not found"},
    };
    for (const auto& c : cases) {
        auto r = fetch(server.url(c.path));
        ASSERT_TRUE(r.ok) << c.path << ": " << r.error;
        EXPECT_EQ(r.status, c.status) << c.path;
        EXPECT_EQ(r.body, c.body) << c.path;
    }

    FetchOptions post;
    post.method = "POST";
    post.body = "a=1&b=2";
    post.contentType = "application/x-www-form-urlencoded";
    post.headers = {{"X-Custom", "42"}};
    auto echo = fetch(server.url("/echo?q=1"), post);
    ASSERT_TRUE(echo.ok) << echo.error;
    // The handler joins method, query and body with spaces. The query arrives without its question
    // mark, hence "q=1".
    EXPECT_EQ(echo.body, "POST q=1 a=1&b=2");

    auto logged = server.requestsFor("/echo");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].method, "POST");
    EXPECT_EQ(logged[0].query, "q=1");
    EXPECT_EQ(logged[0].header("x-custom"), "42");
    EXPECT_EQ(logged[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_FALSE(logged[0].https);
    // One request for "/page", three from the table and one for "/echo" make five; the path
    // answered with 404 is logged too.
    EXPECT_EQ(server.requests().size(), 5u);
    server.clearLog();
    EXPECT_TRUE(server.requests().empty());
}

TEST(LoopbackServer, HTTPSCertificateIsRefusedUnlessTrusted)
{
    LoopbackServer server;
    server.handle("/secure", HttpResponse{200, {}, "secret page"});
    ASSERT_NE(server.httpsPort(), 0);
    ASSERT_NE(server.httpsPort(), server.port());
    EXPECT_NE(server.certificatePEM().find("-----BEGIN CERTIFICATE-----"), std::string::npos);

    auto refused = fetch(server.httpsURL("/secure"));
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.tlsError) << refused.error;
    EXPECT_TRUE(server.requestsFor("/secure").empty()); // refused before any request was sent

    FetchOptions trusting;
    trusting.trustedCertificatePEM = server.certificatePEM();
    auto accepted = fetch(server.httpsURL("/secure"), trusting);
    ASSERT_TRUE(accepted.ok) << accepted.error;
    EXPECT_EQ(accepted.body, "secret page");
    auto logged = server.requestsFor("/secure");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].https);

    // Another server's certificate does not open this one.
    LoopbackServer other;
    FetchOptions wrong;
    wrong.trustedCertificatePEM = other.certificatePEM();
    EXPECT_TRUE(fetch(server.httpsURL("/secure"), wrong).tlsError);
}

TEST(LoopbackServer, CertificateNamesTheLoopbackHosts)
{
    LoopbackServer server;
    GTlsCertificate* cert = server.tlsCertificate();
    ASSERT_TRUE(cert);
    // Checked against itself as the only trusted authority, it fits exactly the hosts it was made for.
    for (const char* host : {"127.0.0.1", "localhost"}) {
        GSocketConnectable* identity = g_network_address_new(host, server.httpsPort());
        GTlsCertificateFlags flags = g_tls_certificate_verify(cert, identity, cert);
        // Passing the certificate as its own authority rules out an unknown issuer, so a wrong
        // host name or a date outside its validity would still set a flag.
        EXPECT_EQ(flags, GTlsCertificateFlags(0)) << host;
        g_object_unref(identity);
    }
    GSocketConnectable* otherHost = g_network_address_new("example.invalid", 443);
    // Only the identity bit is tested, so other flags would not matter. The name is merely
    // compared with the certificate; nothing connects to it.
    EXPECT_TRUE(g_tls_certificate_verify(cert, otherHost, cert) & G_TLS_CERTIFICATE_BAD_IDENTITY);
    g_object_unref(otherHost);
}

TEST(LoopbackServer, DelaysRedirectsAndStopsCleanly)
{
    // Held by pointer so that the test can destroy the server halfway through and go on using its
    // address.
    auto server = std::make_unique<LoopbackServer>();
    HttpResponse slow{200, {}, "late"};
    slow.delaySeconds = 0.3;
    server->handle("/slow", slow);
    server->handle("/old", HttpResponse::redirect("/new"));
    server->handle("/new", HttpResponse{200, {}, "moved here"});

    gint64 start = g_get_monotonic_time();
    auto late = fetch(server->url("/slow"));
    ASSERT_TRUE(late.ok) << late.error;
    EXPECT_EQ(late.body, "late");
    // The clock counts microseconds: the delay of 0.3 s is 300000, and the bound of 250000 leaves
    // 50 ms for timer inaccuracy.
    EXPECT_GE(g_get_monotonic_time() - start, 250000);

    auto moved = fetch(server->url("/old"));
    ASSERT_TRUE(moved.ok) << moved.error;
    EXPECT_EQ(moved.body, "moved here");
    // One entry for each path shows that the client followed the redirect with a second request,
    // and that neither was repeated.
    EXPECT_EQ(server->requestCount("/old"), 1u);
    EXPECT_EQ(server->requestCount("/new"), 1u);

    // A response still held back when the server goes must not touch it afterwards.
    HttpResponse never{200, {}, "never"};
    never.delaySeconds = 0.2;
    server->handle("/held", never);
    std::string url = server->url("/held");
    FetchOptions quick;
    // Shorter than the 0.2 s delay, so the client gives up while the server still holds the
    // response.
    quick.seconds = 0.1;
    EXPECT_FALSE(fetch(url, quick).ok);
    server.reset();
    // Runs the loop well past the moment the held response was due, so a timer that outlived the
    // server would fire here.
    RunLoop::runFor(0.4);
    FetchOptions shortWait;
    shortWait.seconds = 2;
    EXPECT_FALSE(fetch(url, shortWait).ok);
}

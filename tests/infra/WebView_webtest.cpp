// The web label's pipeline: a real WebKit view loads pages from a loopback server.
#include "support/LoopbackServer.h"
#include "support/TestEnvironment.h"
#include "support/WebTestUtil.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

// Drives a real web view against short-lived loopback servers and checks each load from both ends:
// what the view reports and what the server logged. The cases cover a page with script, a
// certificate refused and then allowed, and HTML given directly followed by a load that fails.
TEST(WebPipeline, LoadsAPageFromTheLoopbackServerAndRunsScript)
{
    LoopbackServer server;
    server.handle("/", HttpResponse{200, {}, "<html><head><title>Loopback</title></head>"
                                             "<body><p id=p>hello</p><script>document.title += ' ready'</script></body></html>"});
    WebViewWindow web;
    ASSERT_TRUE(web.loadAndWait(server.url("/"))) << web.loads().lastError();
    EXPECT_TRUE(web.waitForTitle("Loopback ready")) << web.title();
    EXPECT_EQ(web.uri(), server.url("/"));
    EXPECT_EQ(web.runJavaScript("document.getElementById('p').textContent"), "hello");
    // An array comes back as JSON text, while the string above came back without quotes.
    EXPECT_EQ(web.runJavaScript("[1, 'two']"), "[1,\"two\"]");
    std::string error;
    EXPECT_FALSE(web.runJavaScript("throw new Error('boom')", 10, &error));
    EXPECT_NE(error.find("boom"), std::string::npos) << error;

    // Stops the test unless there is exactly one entry, since the next line indexes it.
    ASSERT_EQ(server.requestsFor("/").size(), 1u);
    EXPECT_TRUE(server.requestsFor("/")[0].header("User-Agent"));
}

TEST(WebPipeline, SelfSignedHTTPSFailsUntilTheCertificateIsAllowed)
{
    LoopbackServer server;
    server.handle("/", HttpResponse{200, {}, "<title>Secure</title>"});
    WebViewWindow web;
    EXPECT_FALSE(web.loadAndWait(server.httpsURL("/")));
    ASSERT_EQ(web.loads().tlsErrors(), 1);
    EXPECT_EQ(web.loads().failed(), 1);
    // The handshake failed before any HTTP request was sent, so the log is still empty.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(web.loads().lastTlsErrorFlags() & G_TLS_CERTIFICATE_UNKNOWN_CA);
    ASSERT_TRUE(web.loads().lastTlsCertificate());

    // The certificate WebKit saw is the server's own.
    GTlsCertificate* expected = g_tls_certificate_new_from_pem(server.certificatePEM().c_str(), -1, nullptr);
    ASSERT_TRUE(expected);
    EXPECT_TRUE(g_tls_certificate_is_same(expected, web.loads().lastTlsCertificate()));
    g_object_unref(expected);

    // The exception belongs to this session and this host, so the second load has to use the same
    // view and an address with the same host.
    webkit_network_session_allow_tls_certificate_for_host(web.networkSession(), web.loads().lastTlsCertificate(),
                                                          "127.0.0.1");
    ASSERT_TRUE(web.loadAndWait(server.httpsURL("/"))) << web.loads().lastError();
    EXPECT_TRUE(web.waitForTitle("Secure"));
    EXPECT_TRUE(server.requestsFor("/").at(0).https);
}

TEST(WebPipeline, HTMLWithABaseURIAndAFailedLoad)
{
    WebViewWindow web;
    ASSERT_TRUE(web.loadHTMLAndWait("<title>Inline</title>"));
    EXPECT_TRUE(web.waitForTitle("Inline"));
    ASSERT_TRUE(web.waitForMapped());

    // Nothing listens on a freshly closed port.
    std::string deadURL;
    {
        // The inner scope destroys the server, while the address it gave, port included, lives on
        // in the outer string.
        LoopbackServer gone;
        deadURL = gone.url("/");
    }
    EXPECT_FALSE(web.loadAndWait(deadURL));
    EXPECT_EQ(web.loads().failed(), 1);
    EXPECT_EQ(web.loads().lastFailedURI(), deadURL);
}

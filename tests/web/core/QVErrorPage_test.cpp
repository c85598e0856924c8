/*
 * Checks the page shown for a failed load and the rules for answering a server's login request.
 * TLS error flags are first reduced to one kind of problem, and that kind, together with the
 * remembered host and port, decides whether the page may offer a certificate exception. The login
 * tests likewise compare a server's scheme, host and port with the page's address.
 */
#include "web/core/QVErrorPage.h"
#include "web/trust/QVHTTPAuthentication.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

using namespace orvane;

TEST(QVErrorPage, EscapesTheAddressAndTheMessage)
{
    EXPECT_EQ(QVErrorPage::escapeAddress("http://a/?x=1&y=<b>\"c\""), "http://a/?x=1&amp;y=&lt;b>&quot;c&quot;");
    // The message goes in raw and is escaped by html, but the address must arrive already escaped.
    // Escaping it again would turn the ampersand of each entity into another entity and spoil the
    // link.
    std::string page = QVErrorPage::html("Bad <thing>", QVErrorPage::escapeAddress("http://a/?q=\"&"), "");
    EXPECT_NE(page.find("<p>Bad &lt;thing></p>"), std::string::npos);
    EXPECT_NE(page.find("<code>http://a/?q=&quot;&amp;</code>"), std::string::npos);
    EXPECT_NE(page.find("<a href=\"http://a/?q=&quot;&amp;\">Try Again</a></p>"), std::string::npos);
    // rfind with position 0 can match only at the start, so this tests a prefix without searching
    // the page.
    EXPECT_EQ(page.rfind("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Problem loading page</title>", 0), 0u);
    EXPECT_EQ(QVErrorPage::exceptionLinkText("T1"),
              " &middot; <a href=\"x-orvane-about:certexception?token=T1\">Add Exception…</a>");
}

TEST(QVErrorPage, ThePageIsUtf8TextWhateverTheMessageQuotes)
{
    // A failed file load quotes its file name, which may be any bytes.
    std::string page = QVErrorPage::html("Error opening file /tmp/\xc3(\xa0\xa1.html: No such file",
                                         "file:///tmp/%C3(%A0%A1.html\xff", "");
    // In the message, byte C3 lacks its continuation byte and A0 and A1 lack a lead byte, so each
    // becomes one replacement character while the bracket between them survives. The percent
    // escapes in the address are plain ASCII and stay.
    EXPECT_TRUE(g_utf8_validate(page.data(), gssize(page.size()), nullptr));
    EXPECT_NE(page.find("/tmp/\uFFFD(\uFFFD\uFFFD.html: No such file"), std::string::npos);
    EXPECT_NE(page.find("<code>file:///tmp/%C3(%A0%A1.html\uFFFD</code>"), std::string::npos);
}

TEST(QVErrorPage, OffersAnExceptionOnlyForTheRememberedHostAndPort)
{
    using P = QVErrorPage::CertificateProblem;
    // The remembered server is self.test on port 8443. An offer needs a problem that can be
    // excepted, a remembered certificate, https, the same host in any case, the same port and
    // canRevoke; a refused row fails just one of these. An address without a port means 443, hence
    // the refusal here and the success after the loop.
    struct Case {
        P problem;
        bool remembered;
        const char* url;
        bool canRevoke;
        bool offered;
    } cases[] = {
        {P::Untrusted, true, "https://Self.Test:8443/page", true, true},
        {P::BadDate, true, "https://self.test:8443/", true, true},
        {P::Untrusted, true, "http://self.test:8443/", true, false},
        {P::Untrusted, true, "https://other.test:8443/", true, false},
        {P::Untrusted, true, "https://self.test/", true, false},
        {P::Untrusted, false, "https://self.test:8443/", true, false},
        {P::Untrusted, true, "https://self.test:8443/", false, false},
        {P::Unacceptable, true, "https://self.test:8443/", true, false},
        {P::None, true, "https://self.test:8443/", true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVErrorPage::offersException(c.problem, c.remembered, c.url, "self.test", 8443, c.canRevoke), c.offered)
            << c.url << " " << int(c.problem);
    EXPECT_TRUE(QVErrorPage::offersException(P::Untrusted, true, "https://self.test/", "self.test", 443, true));

    EXPECT_EQ(QVErrorPage::problemForTlsErrors(G_TLS_CERTIFICATE_UNKNOWN_CA), P::Untrusted);
    // Flags can be combined, and the worst decides: an unknown issuer alone could be excepted, but
    // not together with a revocation.
    EXPECT_EQ(QVErrorPage::problemForTlsErrors(G_TLS_CERTIFICATE_UNKNOWN_CA | G_TLS_CERTIFICATE_REVOKED), P::Unacceptable);
    EXPECT_EQ(QVErrorPage::problemForTlsErrors(G_TLS_CERTIFICATE_EXPIRED), P::BadDate);
    EXPECT_EQ(QVErrorPage::problemForTlsErrors(0), P::None);
    EXPECT_NE(QVErrorPage::newToken(), QVErrorPage::newToken());
}

TEST(QVHTTPAuthentication, AnswersOnlyThePagesOwnServer)
{
    using S = QVHTTPAuthentication::ProtectionSpace;
    // Port 0 stands for the scheme's default, so it matches 443 under https. A subdomain is
    // another server, and the ftp row is refused although scheme, host and port all agree.
    struct Case {
        S space;
        const char* url;
        bool matches;
    } cases[] = {
        {S{"https", "Example.com", 443}, "https://example.com/a", true},
        {S{"https", "example.com", 0}, "https://example.com:443/", true},
        {S{"http", "example.com", 80}, "http://EXAMPLE.com/", true},
        {S{"http", "example.com", 8080}, "http://example.com:8080/x?y", true},
        {S{"http", "example.com", 80}, "https://example.com/", false},
        {S{"http", "cdn.example.com", 80}, "http://example.com/", false},
        {S{"http", "example.com", 8080}, "http://example.com/", false},
        {S{"http", "example.com", 80, "", true}, "http://example.com/", false},
        {S{"ftp", "example.com", 21}, "ftp://example.com/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVHTTPAuthentication::protectionSpaceMatchesURL(c.space, c.url), c.matches)
            << c.space.protocol << "://" << c.space.host << ":" << c.space.port << " vs " << c.url;

    EXPECT_EQ(QVHTTPAuthentication::promptText(S{"https", "example.com", 443, "Staff"}), "example.com (Staff)");
    EXPECT_EQ(QVHTTPAuthentication::promptText(S{"https", "example.com", 443, ""}), "example.com");
    EXPECT_EQ(QVHTTPAuthentication::promptTitle("https://user:pw@Example.com:8443/a/b?q#f"), "https://Example.com:8443");
    // The first argument passes at 2 and fails at 3, while a true second argument refuses even at
    // 0.
    EXPECT_TRUE(QVHTTPAuthentication::shouldPrompt(2, false, true));
    EXPECT_FALSE(QVHTTPAuthentication::shouldPrompt(3, false, true));
    EXPECT_FALSE(QVHTTPAuthentication::shouldPrompt(0, true, true));
}

/*
 * Checks when an address needs its own certificate check: once a certificate was accepted for one
 * port of a host, its other ports need one until they are noted as checked.
 */
#include "web/trust/QVPortTrust.h"

#include <gtest/gtest.h>

using namespace orvane;

TEST(QVPortTrust, OnlyOtherPortsOfAHostWebKitAcceptsACertificateForAreChecked)
{
    QVPortTrust trust;
    EXPECT_FALSE(trust.needsCheck("https://example.org:8443/"));
    trust.noteHostAllowed("Example.org", 443);
    struct Case {
        const char* url;
        bool check;
    } cases[] = {
        {"https://example.org/", false},          // the port the certificate was accepted for
        {"https://EXAMPLE.org:443/x", false},
        {"https://example.org:8443/", true},      // another port of that host
        {"http://example.org:8443/", false},      // no certificate at all
        {"https://www.example.org:8443/", false}, // another host
        {"not a url", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trust.needsCheck(c.url), c.check) << c.url;
    trust.noteChecked("example.org", 8443);
    EXPECT_FALSE(trust.needsCheck("https://example.org:8443/"));
    trust.forgetAll();
    // Port 9443 was never noted as checked, so this answer shows that the allowed host was
    // forgotten too.
    EXPECT_FALSE(trust.needsCheck("https://example.org:9443/"));
}

// What the page information window says: the security rows by status and
// strength (a certificate the user accepted is never shown as verified), the
// issuer's summary, the readable address and date, and a certificate chain's
// fields read from real certificates.
#include "browser/pageinfo/PageInfo.h"
#include "platform/Localization.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Expected texts come from the same localization lookup as the shown ones, so the checks hold in
// any language.
std::string L(const char* key) { return localizedString(key); }

// Builds the input for one page. Strength is 3 for status 1 and 0 otherwise. Host and issuer are
// filled in even without a server trust, so a row that must not name them is really tested:
// input(2, false) carries both names, yet the details must not show them together.
PageSecurityInput input(int status, bool trust, bool accepted = false)
{
    PageSecurityInput in;
    in.status = status;
    in.strength = status == 1 ? 3 : 0;
    in.hasServerTrust = trust;
    in.certificateAcceptedByUser = accepted;
    in.host = "shop.example.test";
    in.issuerSummary = "Orvane Test Root CA";
    return in;
}

} // namespace

TEST(PageInfo, SecurityRowsFollowStatusAndStrength)
{
    // One row of expectations. A false detailsNameHostAndIssuer means only that the two names
    // don't both appear: an accepted certificate's details still name the host, as checked after
    // the loop.
    struct Case {
        const char* name;
        PageSecurityInput in;
        const char* siteImage;
        const char* siteHeadline;
        bool detailsNameHostAndIssuer;
        bool keepTrust;
        const char* connectionImage;
        const char* connectionHeadline;
    } cases[] = {
        {"secure", input(1, true), "security_lock", "WebSiteVerified", true, true, "security_lock", "ConnectionStrongEncryption"},
        {"mixed content on a valid chain", input(2, true), "security_lock", "WebSiteVerifiedMixed", true, true,
         "security_broken", "ConnectionMixedContent"},
        {"broken without a trust", input(2, false), "security_broken", "WebSiteNotVerified", false, false,
         "security_broken", "ConnectionMixedContent"},
        {"not secure", input(0, false), "security_broken", "WebSiteNotVerified", false, false, "security_broken",
         "ConnectionNoneEncryption"},
        // Accepted by the user (an exception, or errors let through): never verified, whatever the status says.
        {"accepted by exception", input(2, true, true), "security_broken", "WebSiteAcceptedByUser", false, true,
         "security_broken", "ConnectionAcceptedCertificate"},
        {"accepted, reported secure", input(1, true, true), "security_broken", "WebSiteAcceptedByUser", false, true,
         "security_broken", "ConnectionAcceptedCertificate"},
    };
    for (const auto& c : cases) {
        // Adds the case's name to the failure messages, since all cases share the same lines.
        SCOPED_TRACE(c.name);
        PageSecurityInfo info = PageInfo::securityInfo(c.in);
        EXPECT_TRUE(info.filled);
        EXPECT_EQ(info.siteImage, c.siteImage);
        EXPECT_EQ(info.siteHeadline, L(c.siteHeadline));
        EXPECT_EQ(info.keepTrust, c.keepTrust);
        EXPECT_EQ(info.connectionImage, c.connectionImage);
        EXPECT_EQ(info.connectionHeadline, L(c.connectionHeadline));
        const bool named = info.siteDetails.find("shop.example.test") != std::string::npos &&
                           info.siteDetails.find("Orvane Test Root CA") != std::string::npos;
        EXPECT_EQ(named, c.detailsNameHostAndIssuer) << info.siteDetails;
    }
    // The accepted page says so, naming the host.
    auto accepted = PageInfo::securityInfo(input(2, true, true));
    EXPECT_NE(accepted.siteDetails.find("shop.example.test"), std::string::npos);
    // A text equal to the bare format would mean that the host was never filled in.
    EXPECT_NE(accepted.siteDetails, L("WebSiteAcceptedByUserDetailsFormat"));
    EXPECT_NE(accepted.siteHeadline, L("WebSiteVerified"));

    // Strength of a secure page, with and without a cipher name.
    auto in = input(1, true);
    // Strength 2 on a page with status 1 gives the weak headline, and without a cipher name both
    // texts are the plain localized ones.
    in.strength = 2;
    EXPECT_EQ(PageInfo::securityInfo(in).connectionHeadline, L("ConnectionWeakEncryption"));
    EXPECT_EQ(PageInfo::securityInfo(in).connectionDetails, L("ConnectionWeakEncryptionDetails"));
    in.strength = 3;
    in.cipherName = "AES-256-GCM";
    in.secretKeyLength = 256;
    std::string strong = PageInfo::securityInfo(in).connectionHeadline;
    EXPECT_NE(strong.find("AES-256-GCM"), std::string::npos) << strong;
    // The cipher name contains "256-GCM" but not "256-bit", so this part can only come from the
    // key length.
    EXPECT_NE(strong.find("256-bit"), std::string::npos) << strong;
    // The cipher name and key length are still set from the step above. Strength 0 outweighs them
    // and the secure status, and the row says there is no encryption.
    in.strength = 0;
    EXPECT_EQ(PageInfo::securityInfo(in).connectionImage, "security_broken");
    EXPECT_EQ(PageInfo::securityInfo(in).connectionHeadline, L("ConnectionNoneEncryption"));
    // Other statuses leave everything empty.
    EXPECT_FALSE(PageInfo::securityInfo(input(7, true)).filled);
    EXPECT_TRUE(PageInfo::securityInfo(input(7, true)).siteHeadline.empty());
}

TEST(PageInfo, ReadableAddressAndDate)
{
    // The escaped bytes C3 A9 are the UTF-8 form of é and are decoded, while %20 is kept.
    EXPECT_EQ(PageInfo::readableAddress("https://example.org/caf%C3%A9?q=a%20b"), "https://example.org/café?q=a%20b"); // blanks stay escaped
    // A percent sign with no two hex digits after it is no escape, and the address comes back
    // unchanged.
    EXPECT_EQ(PageInfo::readableAddress("https://example.org/100%"), "https://example.org/100%");
    EXPECT_EQ(PageInfo::modificationDateText(std::nullopt), "");
    // 1700000000 is 14 November 2023, 22:13 UTC. A time zone can move it to the 15th at most, so
    // only month and year are checked. The month's name is expected in English.
    std::string text = PageInfo::modificationDateText(Date{1700000000});
    EXPECT_NE(text.find("2023"), std::string::npos) << text;
    EXPECT_NE(text.find("November"), std::string::npos) << text;
}

TEST(PageInfo, CertificateChainFieldsAndIssuerSummary)
{
    // The common name is taken wherever it stands, here after the organisation.
    EXPECT_EQ(PageInfo::summaryOfDistinguishedName("O=Orvane Tests,CN=shop.example.test"), "shop.example.test");
    // In the name itself this is one backslash before the comma. The escaped comma belongs to the
    // value, so it doesn't end the common name, and the backslash is dropped.
    EXPECT_EQ(PageInfo::summaryOfDistinguishedName("CN=a\\,b,O=x"), "a,b");
    // With no common name the whole string is returned, prefix included.
    EXPECT_EQ(PageInfo::summaryOfDistinguishedName("O=Only An Organisation"), "O=Only An Organisation");
    EXPECT_EQ(PageInfo::issuerSummaryForChain({}), "");

    // A server certificate signed by a test root (made with openssl, valid 2026-12-17 to 2036-12-14).
    std::string pem = orvane::test::readFile(orvane::test::dataPath("browser/chain-two.pem"));
    GError* error = nullptr;
    // A length of -1 tells GLib that the text ends at its null byte. The file holds two
    // certificates, and the object returned for the first leads to its issuer.
    GTlsCertificate* cert = g_tls_certificate_new_from_pem(pem.c_str(), -1, &error);
    ASSERT_TRUE(cert) << (error ? error->message : "");
    auto chain = PageInfo::chainOfCertificate(cert);
    // The server's certificate comes first and its issuer after it. The size is asserted because
    // both entries are indexed below.
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0].subjectSummary, "shop.example.test");
    EXPECT_EQ(chain[0].issuerSummary, "Orvane Test Root CA");
    EXPECT_NE(chain[0].subject.find("O=Orvane Tests"), std::string::npos) << chain[0].subject;
    EXPECT_EQ(chain[1].subjectSummary, "Orvane Test Root CA");
    // Fingerprints are upper-case hex bytes joined by colons, 32 bytes for SHA-256 and 20 for
    // SHA-1. They belong to this very file, so making the certificates anew means replacing these
    // values and the dates below.
    EXPECT_EQ(chain[0].sha256,
              "10:B5:71:C1:40:7F:9A:29:8B:C5:B2:76:31:90:05:08:64:CB:EA:23:DD:84:0D:F5:93:F4:E3:49:3F:87:50:0D");
    EXPECT_EQ(chain[0].sha1, "2F:7C:DC:D3:D9:3C:10:5D:73:A6:40:DB:81:DC:91:50:81:1D:5D:74");
    EXPECT_EQ(chain[1].sha256,
              "A4:4A:24:F9:12:2D:24:96:95:6D:07:E1:C7:3F:9B:BB:F1:2C:21:82:15:22:64:47:31:89:FE:56:6B:61:8B:1E");
    GDateTime* from = g_date_time_new_utc(2026, 12, 17, 11, 12, 10);
    GDateTime* until = g_date_time_new_utc(2036, 12, 14, 11, 12, 10);
    // Both dates are optional, so they are asserted before being dereferenced.
    ASSERT_TRUE(chain[0].notValidBefore && chain[0].notValidAfter);
    // Whole seconds of this size are exact in a double, so plain equality is enough.
    EXPECT_EQ(chain[0].notValidBefore->secondsSince1970, double(g_date_time_to_unix(from)));
    EXPECT_EQ(chain[0].notValidAfter->secondsSince1970, double(g_date_time_to_unix(until)));
    g_date_time_unref(from);
    g_date_time_unref(until);
    // Two certificates: the issuer is the second one's subject; one alone names itself.
    EXPECT_EQ(PageInfo::issuerSummaryForChain(chain), "Orvane Test Root CA");
    EXPECT_EQ(PageInfo::issuerSummaryForChain({chain[0]}), "shop.example.test");
    g_object_unref(cert);
}

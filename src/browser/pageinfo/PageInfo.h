#pragma once
// What the page information window says about a page, decided without widgets:
// the readable address and date, the site-identity and connection rows by the
// page's security status and strength, the certificate issuer's summary; and the
// fields of a server certificate and its chain for the certificate viewer.

#include "platform/Value.h"

#include <gio/gio.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

struct PageSecurityInput {
    std::int32_t status = 0;   // 0 not secure, 1 secure, 2 broken
    std::int32_t strength = 0; // 3 for a secure page
    bool hasServerTrust = false;
    // The page shows only because the user accepted its certificate (an
    // exception, or a certificate with errors): never shown as verified.
    bool certificateAcceptedByUser = false;
    std::string host;
    std::string issuerSummary;
    std::string cipherName;
    std::uint32_t secretKeyLength = 0;
};

struct PageSecurityInfo {
    bool filled = false; // false: every field stays empty
    std::string siteImage; // "security_lock" or "security_broken"
    std::string siteHeadline;
    std::string siteDetails;
    bool keepTrust = false; // the certificate button is enabled
    std::string connectionImage;
    std::string connectionHeadline;
    std::string connectionDetails;
};

// One certificate as the viewer shows it.
struct CertificateSummary {
    std::string subject;        // the distinguished name
    std::string subjectSummary; // its common name, else the whole name
    std::string issuer;
    std::string issuerSummary;
    std::optional<Date> notValidBefore;
    std::optional<Date> notValidAfter;
    std::string sha256; // upper-case hex pairs joined by ":"
    std::string sha1;
};

class PageInfo {
public:
    static PageSecurityInfo securityInfo(const PageSecurityInput& input);
    // The issuer's summary: the second certificate's subject summary (the first's
    // when the chain holds one); empty for an empty chain.
    static std::string issuerSummaryForChain(const std::vector<CertificateSummary>& chain);
    // The address with valid percent escapes decoded for display.
    static std::string readableAddress(const std::string& address);
    // The long date and time of the user's locale; empty without a date.
    static std::string modificationDateText(const std::optional<Date>& date);

    // The common name of a distinguished name ("CN=a,O=b" gives "a"); the whole
    // name when it has none.
    static std::string summaryOfDistinguishedName(const std::string& name);
    // "AB:CD:…" of a digest of the bytes.
    static std::string fingerprint(GChecksumType type, const std::vector<std::uint8_t>& der);
    // The certificate and the issuers GIO knows of it, the server's first.
    static std::vector<CertificateSummary> chainOfCertificate(GTlsCertificate* certificate);
    static CertificateSummary summaryOfCertificate(GTlsCertificate* certificate);
};

} // namespace orvane

#pragma once
// The built-in page shown when a main-frame load fails, and the rules of its
// "Add Exception…" link for certificates that failed evaluation.

#include <cstdint>
#include <optional>
#include <string>

namespace orvane {

class QVErrorPage {
public:
    static constexpr const char* kInternalAboutScheme = "x-orvane-about";
    static constexpr const char* kExceptionPath = "certexception";

    // What a load failure tells of a certificate that failed evaluation.
    enum class CertificateProblem {
        None,         // not a certificate failure
        BadDate,      // expired
        Untrusted,    // issuer unknown, or made for another host
        NotYetValid,
        Unacceptable, // revoked, insecure algorithm or another failure: never overridable
    };
    // From the GTlsCertificateFlags of a TLS failure.
    static CertificateProblem problemForTlsErrors(unsigned flags);
    // Whether a user may store an exception for the problem.
    static bool isOverridable(CertificateProblem problem);

    // The address escaped for the page: "&", "<" and the double quote.
    static std::string escapeAddress(const std::string& address);
    // The link text offering an exception with the token, e.g.
    // " &middot; <a href="x-orvane-about:certexception?token=...">Add Exception…</a>".
    static std::string exceptionLinkText(const std::string& token);
    // The whole page.
    static std::string html(const std::string& message, const std::string& address, const std::string& linkText);

    // Whether the failed load at `url` may offer an exception for the remembered
    // certificate of `certHost`:`certPort`: an https address of that host and
    // port (443 when not written) whose failure was an overridable certificate problem.
    static bool offersException(CertificateProblem problem, bool certificateRemembered, const std::string& url,
                                const std::string& certHost, std::int32_t certPort, bool canRevokeSessionTrust);
    // The host and port of an http(s) address (the port from its scheme when not written).
    struct Endpoint {
        std::string scheme; // lowercase
        std::string host;   // lowercase
        std::int32_t port = 0;
    };
    static std::optional<Endpoint> endpoint(const std::string& url);

    static std::string newToken();

    // The texts of the exception alert (fixed English).
    static std::string exceptionAlertMessage(const std::string& host);
    static std::string exceptionAlertInformation(const std::optional<std::string>& reason);
    static constexpr const char* kCancelButton = "Cancel";
    static constexpr const char* kAddExceptionButton = "Add Exception";
    static constexpr const char* kShowCertificateButton = "Show Certificate…";
    // A one-line reason for a certificate problem.
    static std::string reasonForTlsErrors(unsigned flags);
};

} // namespace orvane

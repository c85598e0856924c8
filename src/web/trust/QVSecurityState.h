#pragma once
// The security status a page reports: 0 not secure, 1 secure, 2 broken.

#include <cstdint>
#include <set>
#include <string>

namespace orvane {

class QVSecurityState {
public:
    static constexpr std::int32_t kNotSecure = 0;
    static constexpr std::int32_t kSecure = 1;
    static constexpr std::int32_t kBroken = 2;

    struct Page {
        std::string scheme;             // of the shown page's URL
        std::string host;
        bool showingErrorPage = false;
        bool hasOnlySecureContent = true; // no insecure content seen on the page
        bool certificateHasErrors = false; // the page's TLS certificate was accepted despite errors
    };

    // `exceptionHosts`: lower-case hosts accepted through a certificate exception in this view.
    static std::int32_t compute(const Page& page, const std::set<std::string>& exceptionHosts);
    static std::int32_t strength(std::int32_t status) { return status == kSecure ? 3 : 0; }
};

} // namespace orvane

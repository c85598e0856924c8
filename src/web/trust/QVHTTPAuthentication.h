#pragma once
// Rules of the user-name and password prompt for HTTP Basic, Digest and NTLM
// challenges: only the page's own server is answered, and a wrong password is
// asked again at most twice.

#include <cstdint>
#include <string>

namespace orvane {

class QVHTTPAuthentication {
public:
    // The user is asked at most three times per challenge.
    static constexpr int kMaximumPreviousFailures = 2;

    struct ProtectionSpace {
        std::string protocol; // "http" or "https"
        std::string host;
        std::int32_t port = 0; // 0: the protocol's port
        std::string realm;
        bool isProxy = false;
    };

    // Whether the space belongs to the page at `url`: same scheme, host
    // (ignoring case) and port, and not a proxy.
    static bool protectionSpaceMatchesURL(const ProtectionSpace& space, const std::string& url);
    // "host", or "host (realm)" when the realm is not empty.
    static std::string promptText(const ProtectionSpace& space);
    // The page's address reduced to scheme, host and port.
    static std::string promptTitle(const std::string& url);
    static bool shouldPrompt(int previousFailureCount, bool promptOpen, bool spaceMatchesPage)
    {
        return previousFailureCount <= kMaximumPreviousFailures && !promptOpen && spaceMatchesPage;
    }
};

} // namespace orvane

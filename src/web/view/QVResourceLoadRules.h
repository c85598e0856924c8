#pragma once
// The rules of the one-shot resource loader that need no web view: accepted schemes,
// size and time limits, errors, the referrer of a fetch and the local-file rule.

#include "platform/Error.h"
#include "platform/Value.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvane {

class QVResourceLoadRules {
public:
    static constexpr const char* kURLErrorDomain = "NSURLErrorDomain";
    static constexpr long kCancelled = -999;
    static constexpr long kBadURL = -1000;
    static constexpr long kTimedOut = -1001;
    static constexpr long kNetworkConnectionLost = -1005;
    static constexpr long kUnsupportedURL = -1002;
    static constexpr long kBadServerResponse = -1011;
    static constexpr long kFileDoesNotExist = -1100;
    static constexpr long kNoPermissionsToReadFile = -1102;
    static constexpr long kDataLengthExceedsMaximum = -1103;

    static constexpr std::uint64_t kMaxFileSize = 64ull * 1024 * 1024;
    static constexpr double kTimeoutSeconds = 30.0;

    static Error urlError(long code, const std::string& url = {});
    static bool isAcceptedScheme(const std::string& lowerScheme);
    // A local file is read only for a page that is itself a local file.
    static bool mayReadFile(const std::optional<std::string>& requestingPageURL);
    // Reads a regular file of at most 64 MiB; anything else fails (-1103, or the
    // file system's error).
    static bool readLocalFile(const std::string& path, Data& out, Error* error);
    // The "Referer" of a fetch from `pageURL`: none from non-http(s) pages or from https
    // to non-https; the full page URL (no fragment, no credentials) for the same
    // origin, else the page's origin with the path "/".
    static std::optional<std::string> fetchReferrer(const std::string& pageURL, const std::string& resourceURL);
    // Whether an HTTP status fails the load.
    static bool isFailingStatus(unsigned status) { return status >= 400; }
};

} // namespace orvane

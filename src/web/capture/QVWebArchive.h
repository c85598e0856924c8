#pragma once
// Web archives: the property list of a page with its main resource, its
// subresources and its frames' archives. Made here from the MHTML WebKit saves, and
// walked (with fixed limits) before a saved page is shown again.

#include "platform/Error.h"
#include "platform/Value.h"
#include "web/capture/MHTMLReader.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

namespace QVWebArchiveKeys {
inline constexpr const char* kMainResource = "WebMainResource";
inline constexpr const char* kSubresources = "WebSubresources";
inline constexpr const char* kSubframeArchives = "WebSubframeArchives";
inline constexpr const char* kURL = "WebResourceURL";
inline constexpr const char* kData = "WebResourceData";
inline constexpr const char* kMIMEType = "WebResourceMIMEType";
inline constexpr const char* kTextEncodingName = "WebResourceTextEncodingName";
} // namespace QVWebArchiveKeys

// The limits of a web archive that is read back.
struct QVWebArchiveLimits {
    static constexpr std::size_t kMaxArchiveBytes = 134217728; // also the total of all resources
    static constexpr int kMaxDepth = 16;                       // subframe archives below the root
    static constexpr std::size_t kMaxSubresources = 4096;      // of one archive
    static constexpr std::size_t kMaxSubframes = 256;          // of one archive
    static constexpr std::size_t kMaxAddresses = 4096;         // distinct, in the whole archive
    static constexpr std::size_t kMaxAddressLength = 32768;    // characters
};

// One archived resource as the viewer serves it.
struct QVArchiveResource {
    Data data;
    std::string mime;     // lower case
    std::string encoding; // "UTF-8" when the archive names none
    bool operator==(const QVArchiveResource&) const = default;
};

class QVWebArchive {
public:
    static constexpr const char* kErrorDomain = "OrvaneWebArchive";

    // The archive of the parts of an MHTML document: the first part is the main
    // resource, every later part with a web address a subresource (frames' documents
    // included); parts with the same address are kept once. Fails when the main part
    // has no web address, or when the result would break the limits above.
    static std::optional<Value> archiveFromMHTML(std::string_view mhtml, Error* error = nullptr);
    static std::optional<Value> archiveFromParts(const std::vector<MHTMLPart>& parts, Error* error = nullptr);
    // The archive as the binary property list it is stored as.
    static std::optional<Data> serialize(const Value& archive, Error* error = nullptr);

    // The key of a resource address: http or https, a host, no user or password, at
    // most 32768 characters; the fragment removed. Nothing when it fails the rule.
    static std::optional<std::string> resourceKey(const Value& address);
    static bool isTextMIMEType(const std::string& mime);
    static bool isDocumentMIMEType(const std::string& mime);

    // Walks one archive at a depth, adding every resource to `resources` and its
    // length to `totalBytes`; false when the archive breaks a rule or a limit.
    static bool collectArchiveResources(const Value& archive, int depth, std::map<std::string, QVArchiveResource>& resources,
                                        std::size_t& totalBytes);
};

// What the saved-page viewer prepares from archive bytes before any web view is made.
struct QVSavedArchive {
    static constexpr const char* kErrorDomain = "OrvaneSavedPage";
    static constexpr const char* kScheme = "x-orvane-saved";

    std::string originalURL;                        // the main resource's web address
    std::string prefix;                             // "x-orvane-saved://<uuid>/"
    std::string documentURL;                        // the main document's local address
    std::map<std::string, QVArchiveResource> served;  // local address → record
    std::map<std::string, std::string> mapping;       // web address → local address
    std::map<std::string, std::string> originalLinks; // local address → web address
    Array documents; // {"url", "localURL", "mime", "text"} per text resource

    // Steps of the preparation that need no web view; `uuid` names the prefix (a new
    // one is made when empty). Errors: domain "OrvaneSavedPage", code 1.
    static std::optional<QVSavedArchive> prepare(const Data& bytes, const std::string& uuid = {}, Error* error = nullptr);
    static std::optional<QVSavedArchive> prepare(const std::optional<Data>& bytes, const std::string& uuid = {}, Error* error = nullptr);

    // Applies the replay script's answer: the rewritten documents replace the text
    // records, inline documents are added, "missing" is kept.
    bool applyReplayResult(const Value& result, Error* error = nullptr);
    Array missingResourceURLs;

    static Error error(const std::string& description);
};

} // namespace orvane

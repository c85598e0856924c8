#pragma once
// Reads the MIME multipart documents WebKit saves pages as ("MHTML"): every part
// with its type, character set, content location and decoded body. Nested
// multiparts are flattened into one list in document order (a frame's parts
// follow its document). Every limit is checked before the memory it guards is
// taken; input that breaks one, or that is not well formed, is refused.

#include "platform/Error.h"
#include "platform/Value.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

struct MHTMLPart {
    std::string mimeType;  // lower case, without parameters
    std::string charset;   // the "charset" parameter, empty when none
    std::string location;  // Content-Location, empty when none
    std::string contentID; // Content-ID without its angle brackets, empty when none
    Data body;             // after its transfer encoding was undone
};

class MHTMLReader {
public:
    static constexpr const char* kErrorDomain = "OrvaneMHTML";
    enum ErrorCode { kErrorMalformed = 1, kErrorTruncated = 2, kErrorTooDeep = 3, kErrorTooLarge = 4, kErrorUnsupported = 5 };

    struct Limits {
        std::size_t maxInputBytes = 134217728; // 128 MiB
        std::size_t maxParts = 4096 + 257;
        int maxDepth = 16;                     // multiparts inside the outermost one
        std::size_t maxHeaderBytes = 65536;    // the header block of one part
    };

    static std::optional<std::vector<MHTMLPart>> parse(std::string_view bytes, Error* error = nullptr);
    static std::optional<std::vector<MHTMLPart>> parse(std::string_view bytes, const Limits& limits, Error* error = nullptr);

    // The transfer decodings, exposed for tests. Nothing when the text is not valid.
    static std::optional<Data> decodeQuotedPrintable(std::string_view text);
    static std::optional<Data> decodeBase64(std::string_view text);
};

} // namespace orvane

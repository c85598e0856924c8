#pragma once
// Typed text to a loadable URL, and URLs to the form users see.

#include "web/core/QVURL.h"

#include <optional>
#include <string>

namespace orvane {

// The internal about scheme, shown and typed as "about:".
inline constexpr const char* kQVInternalAboutScheme = "x-orvane-about";
inline constexpr const char* kQVViewSourceScheme = "view-source";

class QVAddressFixup {
public:
    // The query prefix of the web search used for words that are no address.
    static constexpr const char* kSearchPrefix = "https://duckduckgo.com/?q=";

    // The fix-up of typed text; nothing when the text gives no URL. `keywordEnabled`
    // is the "keyword.enabled" preference; `homeDir` expands a leading "~".
    static std::optional<QVURL> loadableURLForURI(const std::string& text, bool keywordEnabled, const std::string& homeDir);
    // The address for text without a scheme: https, or http for a local host.
    static std::optional<QVURL> URLForAddressWithoutScheme(const std::string& text);
    // The display form: "" for none; "x-orvane-about:" shown as "about:".
    static std::string displayURIForURL(const std::optional<std::string>& absoluteString);
    // Whether WebKit serves the scheme itself (the internal schemes are ours, not WebKit's).
    static bool isSchemeHandledByWebKit(const std::string& lowerScheme);
    // Schemes another part of the program registers with WebKit.
    static void registerWebKitScheme(const std::string& lowerScheme);
    static bool isInternalScheme(const std::string& lowerScheme);
    // The "Referer" value for a load: only from http(s) referrers, without
    // user name, password and fragment.
    static std::optional<std::string> refererForLoad(const std::optional<std::string>& referrer);
};

} // namespace orvane

#pragma once
// A parsed absolute URL that keeps the text it was made from as its absolute string.
// Parsing is strict: only characters a URL may hold, and valid percent-escapes.

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

class QVURL {
public:
    static std::optional<QVURL> parse(std::string_view text);
    // The file URL of an absolute path.
    static std::optional<QVURL> fileURLWithPath(const std::string& path);

    const std::string& absoluteString() const { return mAbsolute; }
    const std::string& scheme() const { return mScheme; }      // as written
    std::string lowerScheme() const;
    const std::string& host() const { return mHost; }          // empty when none
    int port() const { return mPort; }                         // -1 when none
    const std::string& path() const { return mPath; }          // still percent-encoded
    const std::optional<std::string>& query() const { return mQuery; }
    const std::optional<std::string>& fragment() const { return mFragment; }
    bool hasCredentials() const { return mHasUser; }
    bool isFileURL() const { return lowerScheme() == "file"; }
    // The decoded file system path of a file URL.
    std::optional<std::string> filePath() const;
    // The same URL without user name, password and fragment; nothing when it
    // cannot be written again without them.
    std::optional<std::string> strippedOfCredentialsAndFragment() const;

    // Character classes of the platform's URL encoders.
    enum class Allowed { Fragment, FragmentAndBrackets, Query, QueryValue };
    static std::string percentEncode(std::string_view text, Allowed allowed);
    // Nothing when the text holds an invalid escape or decodes to invalid UTF-8.
    static std::optional<std::string> percentDecode(std::string_view text);

private:
    std::string mAbsolute;
    std::string mScheme;
    std::string mHost;
    int mPort = -1;
    std::string mPath;
    std::optional<std::string> mQuery;
    std::optional<std::string> mFragment;
    bool mHasUser = false;
};

std::string asciiLower(std::string_view s);
bool startsWithNoCase(std::string_view s, std::string_view prefix);
std::string trimWhitespace(std::string_view s);

} // namespace orvane

#pragma once
// Operations added to URLs and the URI operations added to strings (see
// StringExtras.h for how the toolkit's extensions are laid out).
//
// URLs are handled as their absolute strings. A string "makes a URL" when it
// parses strictly: only the characters a URL may hold, every "%" followed by
// two hexadecimal digits, at most one "#", a valid scheme when the first path
// segment holds a ":", brackets only around an IPv6 host, a numeric port.
//
// Link files: location files ("webloc", "ftploc", "fileloc": a property list,
// with the classic resource fork consulted first), Windows Internet shortcuts
// ("url"), our bookmark files ("orvanebookmark") and desktop-entry links
// ("desktop" files of Type=Link). Resource forks and classic four-character
// file types do not exist on this system: a file never has them.

#include "platform/Value.h"

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

class URLUtils {
public:
    // The address for typed text without a scheme: https, or http when the host
    // is local (localhost, *.localhost, 127.x.x.x, ::1). Nothing when the
    // encoded text does not form a URL.
    static std::optional<std::string> URLForAddressWithoutScheme(std::string_view text);
    // Whether typed text is an address rather than search words.
    static bool looksLikeBrowserAddress(std::string_view text);
    // Whether an address from outside the program (another application, a
    // script, an opened file) may be opened. Anything but a string is refused.
    static bool isSafeExternalBrowserURLString(const Value& object);
    static bool isSafeExternalBrowserURLString(std::string_view string);
    // An address from outside the program with its host name in ASCII form: a
    // host written with other letters (also percent-encoded UTF-8) becomes its
    // "xn--" form. Anything else, and a host with no ASCII form, stays as it is.
    static std::string externalURLStringWithASCIIHost(std::string_view string);

    // The address a link file stands for, the file URL itself for any other
    // file, or nothing (not a file URL, a failed decoding, or an address that
    // isSafeExternalBrowserURLString refuses).
    static std::optional<std::string> decodeLocalFileURL(std::string_view fileURL);

    // Link-file readers; nothing for an empty path, an unreadable file or no URL.
    static std::optional<std::string> URLFromPlist(const std::string& path);
    static std::optional<std::string> URLFromInetloc(const std::string& path);
    static std::optional<std::string> URLFromIEURLFile(const std::string& path);
    static std::optional<std::string> URLFromDesktopLinkFile(const std::string& path);
    // Whether the file is a desktop entry of Type=Link.
    static bool isDesktopLinkFile(const std::string& path);

    // The same readers on bytes already read.
    static std::optional<std::string> URLFromPlistData(std::string_view bytes);
    // The 'url ' resource with ID 256 of a classic resource fork (text in Mac OS Roman).
    static std::optional<std::string> URLFromResourceFork(std::string_view fork);
    // An "[InternetShortcut]" file's bytes, in Windows-1252.
    static std::optional<std::string> URLFromIEURLData(std::string_view bytes);
    static std::optional<std::string> URLFromDesktopLinkData(std::string_view bytes);

    // Strict URL parsing (see above).
    static bool isValidURLString(std::string_view s);
    // The scheme as written, when the string makes a URL that has one.
    static std::optional<std::string> schemeOfURLString(std::string_view s);
    // The host as written, when the string makes a URL with an authority.
    static std::optional<std::string> hostOfURLString(std::string_view s);
    // The decoded path of a file URL ("file:" scheme, empty or "localhost" host).
    static std::optional<std::string> pathOfFileURL(std::string_view url);
    static std::optional<std::string> fileURLWithPath(const std::string& absolutePath);

    // Text decodings of the link files.
    static std::optional<std::string> decodeMacRoman(std::string_view bytes);
    static std::string decodeWindows1252(std::string_view bytes);
};

// URI operations on strings.
class URIUtils {
public:
    // Parses as a URL with a non-empty scheme, or is loosely validated, or is a keyword template.
    static bool isValidURI(std::string_view s);
    // Begins with "javascript:" or "data:", ignoring case.
    static bool isLooselyValidatedURI(std::string_view s);
    static bool isPotentiallyDangerousURI(std::string_view s);
    // Begins with "http:" or "https:", ignoring case, and contains "%s".
    static bool isBookmarkShortcutURI(std::string_view s);
    // The display form: harmless escapes decoded, escapes of spaces, "%",
    // reserved and invisible characters kept; any malformed escape returns the
    // input unchanged.
    static std::string unescapedURI(std::string_view s);
    // Percent-encodes everything but A-Z a-z 0-9 - . _ ~ (UTF-8 bytes).
    static std::string stringByEncodingURLParameter(std::string_view s);
    // "about:blank" or the empty string.
    static bool isBlankURL(std::string_view s);
};

} // namespace orvane

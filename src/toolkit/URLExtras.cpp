/*
 * Parses and checks addresses, turns typed or outside text into addresses, and pulls addresses out
 * of link files. parseURL is the core: it accepts or refuses a whole string, and the scheme, host
 * and file path queries rest on it, as does urlFromText, through which the link-file readers
 * return what they find. decodeLocalFileURL ties the parts together: file address to path,
 * extension to reader, then host conversion, then the scheme check. Failure at a step shows only
 * as an empty optional. The string operations at the end percent-encode and decode text without
 * needing it to parse.
 */
#include "toolkit/URLExtras.h"

#include "platform/FileUtil.h"
#include "platform/PropertyList.h"
#include "platform/Utf16.h"
#include "toolkit/StringExtras.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>
#include <gio/gio.h>
#include <glib.h>

namespace orvane {

namespace {

bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return g_ascii_isxdigit(c); }
bool isUnreserved(char c) { return isAsciiAlpha(c) || isAsciiDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }

std::string asciiLower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = g_ascii_tolower(c);
    return out;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && g_ascii_strncasecmp(s.data(), prefix.data(), prefix.size()) == 0;
}

bool isValidScheme(std::string_view s)
{
    if (s.empty() || !isAsciiAlpha(s[0]))
        return false;
    for (char c : s)
        if (!isAsciiAlpha(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.')
            return false;
    return true;
}

struct ParsedURL {
    std::string scheme;      // empty when none
    bool hasAuthority = false;
    std::string host;        // as written, brackets included
    std::string path;        // still encoded
};

// Characters and escapes of one part; brackets are allowed only where the caller says.
bool validChars(std::string_view s, bool allowBrackets)
{
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '%') {
            // An escape needs two hex digits within the text: in "a%4" the percent sign is at 1,
            // and 1 + 2 reaches the size 3, so it is refused.
            if (i + 2 >= s.size() || !isHexDigit(s[i + 1]) || !isHexDigit(s[i + 2]))
                return false;
            i += 2;
            continue;
        }
        if (isUnreserved(c) || isSubDelim(c) || c == ':' || c == '/' || c == '?' || c == '@' || c == '#')
            continue;
        if ((c == '[' || c == ']') && allowBrackets)
            continue;
        return false;
    }
    return true;
}

// Splits the text from left to right into scheme, authority and path, and gives nothing as soon as
// one part breaks the rules. The query and fragment are checked but not returned.
std::optional<ParsedURL> parseURL(std::string_view s)
{
    if (s.empty())
        return std::nullopt;
    if (std::count(s.begin(), s.end(), '#') > 1)
        return std::nullopt;
    ParsedURL url;
    std::string_view rest = s;
    std::size_t firstDelim = s.find_first_of("/?#");
    std::size_t colon = s.find(':');
    // A colon ends a scheme only when it comes before the first "/", "?" or "#": "a/b:c" has no
    // scheme, while "a:b/c" has the scheme "a".
    if (colon != std::string_view::npos && (firstDelim == std::string_view::npos || colon < firstDelim)) {
        if (!isValidScheme(s.substr(0, colon)))
            return std::nullopt; // a ":" in the first segment of a relative reference
        url.scheme = std::string(s.substr(0, colon));
        rest = s.substr(colon + 1);
    }
    if (rest.substr(0, 2) == "//") {
        url.hasAuthority = true;
        rest = rest.substr(2);
        std::size_t end = rest.find_first_of("/?#");
        std::string_view authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        // The last "@" ends the user information, so with "a@b@c" the part before it is "a@b", and
        // the "@" left in it makes the address invalid.
        std::size_t at = authority.rfind('@');
        std::string_view hostPort = at == std::string_view::npos ? authority : authority.substr(at + 1);
        if (at != std::string_view::npos) {
            std::string_view userInfo = authority.substr(0, at);
            if (userInfo.find_first_of("@/?#[]") != std::string_view::npos || !validChars(userInfo, false))
                return std::nullopt;
        }
        std::string_view port;
        // A bracketed host may contain colons, so the port is looked for only after the bracket.
        // "[::1]:80" closes at 4, which gives the host "[::1]", the inner text "::1" and the port
        // "80".
        if (!hostPort.empty() && hostPort[0] == '[') {
            std::size_t close = hostPort.find(']');
            if (close == std::string_view::npos)
                return std::nullopt;
            url.host = std::string(hostPort.substr(0, close + 1));
            std::string_view inner = hostPort.substr(1, close - 1);
            for (char c : inner)
                if (!isHexDigit(c) && c != ':' && c != '.')
                    return std::nullopt;
            std::string_view after = hostPort.substr(close + 1);
            if (!after.empty()) {
                if (after[0] != ':')
                    return std::nullopt;
                port = after.substr(1);
            }
        } else {
            std::size_t portColon = hostPort.rfind(':');
            url.host = std::string(hostPort.substr(0, portColon));
            if (portColon != std::string_view::npos)
                port = hostPort.substr(portColon + 1);
            if (url.host.find(':') != std::string::npos || !validChars(url.host, false))
                return std::nullopt;
        }
        for (char c : port)
            if (!isAsciiDigit(c))
                return std::nullopt;
    }
    if (!validChars(rest, false))
        return std::nullopt;
    std::size_t pathEnd = rest.find_first_of("?#");
    url.path = std::string(rest.substr(0, pathEnd));
    return url;
}

// The percent-encoding allowed set of URL fragments, optionally with "[" and "]".
// Percent-encodes (upper-case hex) every byte that `keep` does not accept.
template <typename Keep>
std::string percentEncode(std::string_view s, Keep keep)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // The byte has to be unsigned: the shift and the mask then index the digits with 0 to 15, so
    // 0xE9 gives "%E9".
    for (unsigned char c : s) {
        if (keep(c)) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string percentEncodeFragment(std::string_view s, bool brackets)
{
    return percentEncode(s, [brackets](unsigned char c) {
        return isUnreserved(char(c)) || isSubDelim(char(c)) || c == ':' || c == '@' || c == '/' || c == '?'
            || (brackets && (c == '[' || c == ']'));
    });
}

// Expects a lower-case host without its brackets, as URLForAddressWithoutScheme prepares it;
// "LOCALHOST" or "[::1]" would not match. The length test on 10 demands something before
// ".localhost".
bool isLocalHost(const std::string& host)
{
    if (host == "localhost" || (host.size() > 10 && host.ends_with(".localhost")))
        return true;
    // An IPv4 address (four decimal bytes) whose first byte is 127.
    int parts = 0;
    bool ipv4 = true;
    std::size_t start = 0;
    std::string first;
    while (ipv4) {
        std::size_t dot = host.find('.', start);
        std::string part = host.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), isAsciiDigit) || std::stoi(part) > 255)
            ipv4 = false;
        if (parts == 0)
            first = part;
        ++parts;
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    if (ipv4 && parts == 4)
        return std::stoi(first) == 127;
    // Only a text with a colon can be an IPv6 address. The address object belongs to this function
    // and has to be released before it returns.
    if (host.find(':') != std::string::npos) {
        GInetAddress* address = g_inet_address_new_from_string(host.c_str());
        if (!address)
            return false;
        bool loopback = g_inet_address_get_family(address) == G_SOCKET_FAMILY_IPV6 && g_inet_address_get_is_loopback(address);
        g_object_unref(address);
        return loopback;
    }
    return false;
}

// The link-file readers return through here, so what they find counts only if parseURL accepts the
// whole of it; text with a space at its end, for instance, gives nothing.
std::optional<std::string> urlFromText(std::string_view text)
{
    if (!URLUtils::isValidURLString(text))
        return std::nullopt;
    return std::string(text);
}

std::optional<std::string> readWholeFile(const std::string& path)
{
    if (path.empty())
        return std::nullopt;
    std::string bytes;
    if (!FileUtil::readFile(path, bytes))
        return std::nullopt;
    return bytes;
}

// Reads four bytes, high byte first, without a bounds check, so callers must have made sure that
// all four lie within the view. Going through std::uint8_t keeps bytes from 0x80 up from turning
// negative and spilling ones into the upper bits.
std::uint32_t be32(std::string_view b, std::size_t at)
{
    return (std::uint32_t(std::uint8_t(b[at])) << 24) | (std::uint32_t(std::uint8_t(b[at + 1])) << 16)
        | (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint32_t(std::uint8_t(b[at + 3]));
}
std::uint32_t be24(std::string_view b, std::size_t at)
{
    return (std::uint32_t(std::uint8_t(b[at])) << 16) | (std::uint32_t(std::uint8_t(b[at + 1])) << 8)
        | std::uint32_t(std::uint8_t(b[at + 2]));
}
std::uint16_t be16(std::string_view b, std::size_t at)
{
    return std::uint16_t((std::uint16_t(std::uint8_t(b[at])) << 8) | std::uint8_t(b[at + 1]));
}

// Resource forks do not exist on this system's file systems.
std::string resourceForkOfFile(const std::string&) { return {}; }

std::string lowerExtension(const std::string& path) { return asciiLower(FileUtil::extension(path)); }

} // namespace

// ---- parsing

bool URLUtils::isValidURLString(std::string_view s) { return parseURL(s).has_value(); }

std::optional<std::string> URLUtils::schemeOfURLString(std::string_view s)
{
    auto url = parseURL(s);
    if (!url || url->scheme.empty())
        return std::nullopt;
    return url->scheme;
}

std::optional<std::string> URLUtils::hostOfURLString(std::string_view s)
{
    auto url = parseURL(s);
    if (!url || !url->hasAuthority)
        return std::nullopt;
    return url->host;
}

std::optional<std::string> URLUtils::pathOfFileURL(std::string_view s)
{
    auto url = parseURL(s);
    if (!url || asciiLower(url->scheme) != "file")
        return std::nullopt;
    // GLib needs a terminated string, which a string_view does not promise. It decodes the escapes
    // and returns null for a URI it can't turn into a path; a result has to be freed with g_free.
    std::string text(s);
    gchar* path = g_filename_from_uri(text.c_str(), nullptr, nullptr);
    if (!path)
        return std::nullopt;
    std::string out(path);
    g_free(path);
    return out;
}

std::optional<std::string> URLUtils::fileURLWithPath(const std::string& absolutePath)
{
    gchar* uri = g_filename_to_uri(absolutePath.c_str(), nullptr, nullptr);
    if (!uri)
        return std::nullopt;
    std::string out(uri);
    g_free(uri);
    return out;
}

// ---- typed and outside addresses

std::optional<std::string> URLUtils::URLForAddressWithoutScheme(std::string_view text)
{
    // Brackets stay unescaped so that a host such as "[::1]" still parses; brackets in the path
    // make parseURL refuse the address. Bytes outside ASCII turn into escapes, which parseURL
    // requires.
    std::string encoded = percentEncodeFragment(StringUtils::stringByTrimmingWhitespaceAndNewlines(text), true);
    // The https prefix is only there to get the host out; the scheme of the result is chosen at
    // the end, http for a loopback host and https for others.
    auto url = parseURL("https://" + encoded);
    if (!url)
        return std::nullopt;
    std::string host = asciiLower(url->host);
    while (!host.empty() && host.front() == '[')
        host.erase(0, 1);
    while (!host.empty() && host.back() == ']')
        host.pop_back();
    return std::string(isLocalHost(host) ? "http" : "https") + "://" + encoded;
}

bool URLUtils::looksLikeBrowserAddress(std::string_view input)
{
    static const char* const prefixes[] = {"http:", "https:", "ftp:", "file:", "about:", "view-source:",
                                           "javascript:", "data:", "mailto:", "tel:", "sms:", "news:",
                                           "blob:", "x-orvane-about:"};
    const std::string text = StringUtils::stringByTrimmingWhitespaceAndNewlines(input);
    if (text.empty())
        return false;
    // Paths and known schemes are accepted before the white-space test, so that "/tmp/my file" or
    // "javascript:a b" still counts as an address.
    if (text[0] == '/' || text.rfind("~/", 0) == 0)
        return true;
    const std::string lower = asciiLower(text);
    for (const char* p : prefixes)
        if (lower.rfind(p, 0) == 0)
            return true;
    if (StringUtils::containsCharacterInSet(text, CharacterSet::whitespaceAndNewlineCharacterSet()))
        return false;
    if (text.find("://") != std::string::npos)
        return true;
    std::string hostPart = text.substr(0, text.find_first_of("/?#"));
    if (!hostPart.empty() && hostPart[0] == '[' && hostPart.find(']') != std::string::npos)
        return true;
    // "word:80" splits into two pieces, and a second piece of digits is enough whatever the name.
    // Otherwise the first piece decides: it has to be "localhost" or hold a dot without starting
    // with one, so "a.example" counts, while "word" and ".net" do not.
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        std::size_t colon = hostPart.find(':', start);
        pieces.push_back(hostPart.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    if (pieces.size() == 2 && !pieces[1].empty() && std::all_of(pieces[1].begin(), pieces[1].end(), isAsciiDigit))
        return true;
    const std::string name = asciiLower(pieces[0]);
    if (name == "localhost")
        return true;
    return name.find('.') != std::string::npos && name[0] != '.';
}

bool URLUtils::isSafeExternalBrowserURLString(const Value& object)
{
    if (!object.isString())
        return false;
    return isSafeExternalBrowserURLString(std::string_view(object.asString()));
}

bool URLUtils::isSafeExternalBrowserURLString(std::string_view input)
{
    // Bytes that are not UTF-8 are no text anyone typed or sent: refuse them.
    if (!g_utf8_validate(input.data(), gssize(input.size()), nullptr))
        return false;
    const std::string text = StringUtils::stringByTrimmingWhitespaceAndNewlines(input);
    if (text.empty())
        return false;
    if (StringUtils::containsCharacterInSet(text, CharacterSet::controlCharacterSet()))
        return false;
    if (text[0] == '/' || text[0] == '~')
        return true;
    auto scheme = schemeOfURLString(text);
    if (!scheme) {
        std::size_t colon = text.find(':');
        if (colon != std::string::npos) {
            std::string before = asciiLower(text.substr(0, colon));
            if (before.find_first_of("/.") == std::string::npos && before != "localhost")
                return false;
        }
        return true;
    }
    const std::string lower = asciiLower(*scheme);
    // "example.com:8080" and "localhost:3000" parse with the host as their scheme. A dot or the
    // name localhost marks that case; other schemes have to be on the list.
    if (lower.find('.') == std::string::npos && lower != "localhost") {
        static const char* const allowed[] = {"http", "https", "ftp", "file", "about", "view-source"};
        for (const char* a : allowed)
            if (lower == a)
                return true;
        return false;
    }
    return true; // a host name followed by a port, read as a scheme
}

std::string URLUtils::externalURLStringWithASCIIHost(std::string_view input)
{
    std::string text(input);
    std::size_t start = text.find("://");
    if (start != std::string::npos)
        start += 3;
    else if (text.empty() || text[0] == '/' || text[0] == '~')
        return text;
    else
        start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos)
        return text;
    std::size_t end = text.find_first_of("/?#", start);
    if (end == std::string::npos)
        end = text.size();
    std::size_t at = text.rfind('@', end - 1);
    std::size_t hostStart = at != std::string::npos && at >= start ? at + 1 : start;
    if (hostStart >= end || text[hostStart] == '[')
        return text;
    std::size_t colon = text.find(':', hostStart);
    std::size_t hostEnd = colon != std::string::npos && colon < end ? colon : end;
    std::string host = text.substr(hostStart, hostEnd - hostStart);
    bool plain = std::all_of(host.begin(), host.end(), [](char c) { return (unsigned char)c < 0x80 && c != '%'; });
    if (plain || host.empty())
        return text;
    // Unescaping comes before the conversion, since the host may be written as "b%C3%BCcher". GLib
    // returns null for a malformed escape, and the decoded bytes need not be UTF-8, hence the test
    // that follows.
    gchar* decoded = g_uri_unescape_string(host.c_str(), nullptr);
    if (!decoded)
        return text;
    std::string name = decoded;
    g_free(decoded);
    if (!g_utf8_validate(name.data(), gssize(name.size()), nullptr))
        return text;
    gchar* ascii = g_hostname_to_ascii(name.c_str());
    if (!ascii)
        return text;
    std::string converted = ascii;
    g_free(ascii);
    return text.substr(0, hostStart) + converted + text.substr(hostEnd);
}

// ---- link files

std::optional<std::string> URLUtils::decodeLocalFileURL(std::string_view fileURL)
{
    auto path = pathOfFileURL(fileURL);
    if (!path)
        return std::nullopt;
    const std::string ext = lowerExtension(*path);
    // The extension picks the reader. A .desktop file that is not a link falls through to the last
    // branch and stands for itself, like an ordinary document, whereas a link file without a
    // usable address gives nothing.
    std::optional<std::string> candidate;
    if (ext == "orvanebookmark")
        candidate = URLFromPlist(*path);
    else if (ext == "url")
        candidate = URLFromIEURLFile(*path);
    else if (ext == "webloc" || ext == "ftploc" || ext == "fileloc")
        candidate = URLFromInetloc(*path);
    else if (ext == "desktop" && isDesktopLinkFile(*path))
        candidate = URLFromDesktopLinkFile(*path);
    else
        candidate = std::string(fileURL);
    // The host is converted before the check, so the check sees the very string that is returned.
    if (candidate)
        candidate = externalURLStringWithASCIIHost(*candidate);
    if (!candidate || !isSafeExternalBrowserURLString(std::string_view(*candidate)))
        return std::nullopt;
    return candidate;
}

std::optional<std::string> URLUtils::URLFromPlistData(std::string_view bytes)
{
    auto plist = PropertyList::parse(bytes);
    if (!plist || !plist->isDictionary())
        return std::nullopt;
    const Value& url = plist->get("URL");
    if (!url.isString())
        return std::nullopt;
    return urlFromText(url.asString());
}

std::optional<std::string> URLUtils::URLFromPlist(const std::string& path)
{
    auto bytes = readWholeFile(path);
    return bytes ? URLFromPlistData(*bytes) : std::nullopt;
}

// Walks a resource fork: the header gives the data and map areas, the map's type list leads to the
// "url " entries, and the resource with ID 256 holds the address. Offsets come from the file, so
// they are tested against their area before use; be16, be24 and be32 do no testing of their own.
std::optional<std::string> URLUtils::URLFromResourceFork(std::string_view fork)
{
    const std::uint64_t forkLength = fork.size();
    if (forkLength < 16)
        return std::nullopt;
    const std::uint64_t dataOffset = be32(fork, 0), mapOffset = be32(fork, 4);
    const std::uint64_t dataLength = be32(fork, 8), mapLength = be32(fork, 12);
    // Subtracting only after the first comparison avoids a wrap below zero: with 100 bytes and an
    // offset of 90, a length above 10 is refused.
    if (dataOffset > forkLength || dataLength > forkLength - dataOffset)
        return std::nullopt;
    if (mapOffset > forkLength || mapLength > forkLength - mapOffset)
        return std::nullopt;
    if (mapLength < 28)
        return std::nullopt;
    std::string_view map = fork.substr(mapOffset, mapLength);
    std::string_view data = fork.substr(dataOffset, dataLength);
    const std::uint64_t typeList = be16(map, 24);
    if (typeList > mapLength || mapLength - typeList < 2)
        return std::nullopt;
    // Counts are stored less one, so 0 means one entry and 0xFFFF none. Two types in a list at 28
    // need 28 + 2 + 2 * 8 = 46 bytes of map.
    const std::uint16_t typeCountField = be16(map, typeList);
    if (typeCountField == 0xFFFF)
        return std::nullopt;
    const std::uint64_t typeCount = std::uint64_t(typeCountField) + 1;
    if (typeList + 2 + typeCount * 8 > mapLength)
        return std::nullopt;
    for (std::uint64_t t = 0; t < typeCount; ++t) {
        const std::uint64_t entry = typeList + 2 + t * 8;
        if (map.substr(entry, 4) != "url ")
            continue;
        const std::uint16_t refCountField = be16(map, entry + 4);
        if (refCountField == 0xFFFF)
            continue;
        const std::uint64_t refCount = std::uint64_t(refCountField) + 1;
        const std::uint64_t refList = typeList + be16(map, entry + 6);
        if (refList >= mapLength || refList + refCount * 12 > mapLength)
            return std::nullopt;
        for (std::uint64_t r = 0; r < refCount; ++r) {
            const std::uint64_t ref = refList + r * 12;
            if (std::int16_t(be16(map, ref)) != 256)
                continue;
            // The three bytes at 5 in the reference lead to a four-byte length followed by the
            // text, and both have to fit: in a data area of 20 bytes, at offset 0, a length above
            // 16 is refused.
            const std::uint64_t offset = be24(map, ref + 5);
            if (offset > dataLength || dataLength - offset < 4)
                return std::nullopt;
            const std::uint64_t length = be32(data, offset);
            if (length > dataLength - offset - 4)
                return std::nullopt;
            auto text = decodeMacRoman(data.substr(offset + 4, length));
            if (!text)
                return std::nullopt;
            return urlFromText(*text);
        }
    }
    return std::nullopt;
}

std::optional<std::string> URLUtils::URLFromInetloc(const std::string& path)
{
    if (path.empty())
        return std::nullopt;
    if (auto url = URLFromResourceFork(resourceForkOfFile(path)))
        return url;
    return URLFromPlist(path);
}

std::optional<std::string> URLUtils::URLFromIEURLData(std::string_view bytes)
{
    const std::string text = decodeWindows1252(bytes);
    // Section names are matched ignoring case, as the format's readers do.
    const std::string lower = asciiLower(text);
    // asciiLower keeps byte positions, so an index found in the lower-case copy can be used on the
    // original, whose case the address needs.
    std::size_t section = lower.find("[internetshortcut]");
    if (section == std::string::npos)
        return std::nullopt;
    std::size_t pos = section + std::strlen("[internetshortcut]");
    // Scans the lines up to the next section. A carriage return and a line feed each end a line,
    // so a pair of them yields an empty line, which is skipped. The first "URL=" line decides, and
    // unlike the section name the key has to be in capitals.
    while (pos < text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        std::size_t first = line.find_first_not_of(" \t\f\v");
        if (first == std::string::npos)
            continue;
        line.erase(0, first);
        if (line[0] == '[')
            return std::nullopt;
        if (line.rfind("URL=", 0) == 0)
            return urlFromText(std::string_view(line).substr(4));
    }
    return std::nullopt;
}

std::optional<std::string> URLUtils::URLFromIEURLFile(const std::string& path)
{
    auto bytes = readWholeFile(path);
    return bytes ? URLFromIEURLData(*bytes) : std::nullopt;
}

namespace {

// Gives a key file that the caller has to free, or null when the bytes do not parse or the entry's
// Type is not "Link"; on those paths it is freed here.
GKeyFile* loadDesktopEntry(std::string_view bytes)
{
    GKeyFile* keys = g_key_file_new();
    if (!g_key_file_load_from_data(keys, bytes.data(), bytes.size(), G_KEY_FILE_NONE, nullptr)) {
        g_key_file_free(keys);
        return nullptr;
    }
    gchar* type = g_key_file_get_string(keys, "Desktop Entry", "Type", nullptr);
    bool link = type && std::string_view(type) == "Link";
    g_free(type);
    if (!link) {
        g_key_file_free(keys);
        return nullptr;
    }
    return keys;
}

} // namespace

std::optional<std::string> URLUtils::URLFromDesktopLinkData(std::string_view bytes)
{
    GKeyFile* keys = loadDesktopEntry(bytes);
    if (!keys)
        return std::nullopt;
    gchar* url = g_key_file_get_string(keys, "Desktop Entry", "URL", nullptr);
    g_key_file_free(keys);
    if (!url)
        return std::nullopt;
    std::string text(url);
    g_free(url);
    return urlFromText(text);
}

std::optional<std::string> URLUtils::URLFromDesktopLinkFile(const std::string& path)
{
    auto bytes = readWholeFile(path);
    return bytes ? URLFromDesktopLinkData(*bytes) : std::nullopt;
}

bool URLUtils::isDesktopLinkFile(const std::string& path)
{
    auto bytes = readWholeFile(path);
    if (!bytes)
        return false;
    GKeyFile* keys = loadDesktopEntry(*bytes);
    if (!keys)
        return false;
    g_key_file_free(keys);
    return true;
}

std::optional<std::string> URLUtils::decodeMacRoman(std::string_view bytes)
{
    gsize written = 0;
    gchar* out = g_convert(bytes.data(), gssize(bytes.size()), "UTF-8", "MACINTOSH", nullptr, &written, nullptr);
    if (!out)
        return std::nullopt;
    std::string text(out, written);
    g_free(out);
    return text;
}

std::string URLUtils::decodeWindows1252(std::string_view bytes)
{
    // 0x80-0x9F; the five unassigned bytes map to the C1 control of the same value.
    static const char16_t high[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    std::string out;
    out.reserve(bytes.size());
    // Bytes outside 0x80 to 0x9F are their own code point, 0xE9 giving U+00E9, so no input is
    // refused. The range test keeps the table index within 0 to 31.
    for (unsigned char c : bytes)
        Utf16::appendUtf8(out, c >= 0x80 && c < 0xA0 ? high[c - 0x80] : c);
    return out;
}

// ---- URI operations on strings

bool URIUtils::isLooselyValidatedURI(std::string_view s)
{
    return startsWithNoCase(s, "javascript:") || startsWithNoCase(s, "data:");
}

bool URIUtils::isPotentiallyDangerousURI(std::string_view s) { return isLooselyValidatedURI(s); }

bool URIUtils::isBookmarkShortcutURI(std::string_view s)
{
    return (startsWithNoCase(s, "http:") || startsWithNoCase(s, "https:")) && s.find("%s") != std::string_view::npos;
}

bool URIUtils::isValidURI(std::string_view s)
{
    return URLUtils::schemeOfURLString(s).has_value() || isLooselyValidatedURI(s) || isBookmarkShortcutURI(s);
}

namespace {

// Characters that unescapedURI must leave as escapes. Decoding a separator such as "/" or "&"
// would change how the address is read, and decoding the "%" in "%2541" would leave "%41", a
// different escape. The later code points include spaces, line separators and invisible
// characters.
bool isKeptEscaped(char32_t c)
{
    if (c < 0x20)
        return true;
    if (std::u32string_view(U"% \"';/?:@&=+$,#").find(c) != std::u32string_view::npos)
        return true;
    return c == 0x00A0 || c == 0x00AD || c == 0x2000 || (c >= 0x2002 && c <= 0x200B) || c == 0x200E
        || c == 0x200F || (c >= 0x2028 && c <= 0x202F) || c == 0x205F || c == 0x2060 || c == 0x2062
        || c == 0x2063 || c == 0x3000 || c == 0xFEFF || c == 0xFFFC || c == 0xFFFE || c == 0xFFFF;
}

int hexValue(char c) { return g_ascii_xdigit_value(c); }

} // namespace

// Decodes character by character, but all or nothing: a malformed escape or UTF-8 sequence returns
// the input unchanged. "%C3%A9%20" gives "é%20", since the first two escapes form one character
// and the space stays escaped.
std::string URIUtils::unescapedURI(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] != '%') {
            out += s[i++];
            continue;
        }
        if (s.size() - i < 3 || !isHexDigit(s[i + 1]) || !isHexDigit(s[i + 2]))
            return std::string(s);
        const unsigned lead = unsigned(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
        // The lead byte tells how many escapes form the character. 0x80 to 0xC1 and 0xF5 upward
        // can't start a UTF-8 sequence.
        std::size_t length;
        if (lead < 0x80)
            length = 1;
        else if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF)
            length = 3;
        else if (lead >= 0xF0 && lead <= 0xF4)
            length = 4;
        else
            return std::string(s);
        if (s.size() - i < 3 * length)
            return std::string(s);
        std::string bytes(1, char(lead));
        for (std::size_t k = 1; k < length; ++k) {
            std::size_t at = i + 3 * k;
            if (s[at] != '%' || !isHexDigit(s[at + 1]) || !isHexDigit(s[at + 2]))
                return std::string(s);
            bytes += char(hexValue(s[at + 1]) * 16 + hexValue(s[at + 2]));
        }
        std::size_t pos = 0;
        char32_t cp = Utf16::decodeUtf8(bytes, pos);
        if (pos != bytes.size())
            return std::string(s);
        if (isKeptEscaped(cp))
            out += s.substr(i, 3 * length);
        else
            out += bytes;
        i += 3 * length;
    }
    return out;
}

// Keeps only letters, digits and "-._~", so separators inside a value cannot split the query: "a
// b&c" becomes "a%20b%26c", with the space as "%20" and not "+".
std::string URIUtils::stringByEncodingURLParameter(std::string_view s)
{
    return percentEncode(s, [](unsigned char c) { return isUnreserved(char(c)); });
}

bool URIUtils::isBlankURL(std::string_view s) { return s.empty() || s == "about:blank"; }

} // namespace orvane

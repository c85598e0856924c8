/*
 * Parses absolute URLs with GLib's GUri and converts between URLs, file paths and percent-encoded
 * text. parse checks the characters first, lets GUri split the text, and copies the parts still
 * encoded; fileURLWithPath ends in the same function, so both give equally strict results. The
 * text helpers at the top work on bytes and do not depend on the locale.
 */
#include "web/core/QVURL.h"

#include <glib.h>

namespace orvane {

// Changes A to Z alone, so UTF-8 bytes from 0x80 up pass through as they are.
std::string asciiLower(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return r;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && asciiLower(s.substr(0, prefix.size())) == asciiLower(prefix);
}

std::string trimWhitespace(std::string_view s)
{
    // ASCII white space, and U+00A0, U+2028 and U+2029, which count as white space
    // and newlines too; in any mix, from both ends, in one pass over each end.
    static constexpr std::string_view kWide[] = {"\xC2\xA0", "\xE2\x80\xA8", "\xE2\x80\xA9"};
    auto isSpace = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    // Both helpers answer the byte length of the white space at their end, 0 for none: U+00A0
    // gives 2, U+2028 gives 3. The view must not be empty, which the loops below check before each
    // call.
    auto leading = [&](std::string_view t) -> size_t {
        if (isSpace(t.front()))
            return 1;
        for (std::string_view w : kWide)
            if (t.starts_with(w))
                return w.size();
        return 0;
    };
    auto trailing = [&](std::string_view t) -> size_t {
        if (isSpace(t.back()))
            return 1;
        for (std::string_view w : kWide)
            if (t.ends_with(w))
                return w.size();
        return 0;
    };
    while (!s.empty()) {
        size_t n = leading(s);
        if (!n)
            break;
        s.remove_prefix(n);
    }
    while (!s.empty()) {
        size_t n = trailing(s);
        if (!n)
            break;
        s.remove_suffix(n);
    }
    return std::string(s);
}

namespace {

// This set and the next are RFC 3986's unreserved and sub-delims; percentEncode builds on them as
// well.
bool isUnreserved(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(unsigned char c)
{
    return c && std::string_view("!$&'()*+,;=").find(char(c)) != std::string_view::npos;
}
bool isHex(unsigned char c)
{
    return g_ascii_isxdigit(c);
}

// Checks characters, not structure. "%41" passes, and i moves to its last digit; "50%" fails
// because i + 2 reaches past the end. Spaces and bytes from 0x80 up fail too.
bool validURLText(std::string_view s)
{
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = s[i];
        if (c == '%') {
            if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2]))
                return false;
            i += 2;
            continue;
        }
        if (isUnreserved(c) || isSubDelim(c))
            continue;
        if (std::string_view(":/?#[]@").find(char(c)) != std::string_view::npos)
            continue;
        return false;
    }
    return true;
}

} // namespace

std::optional<QVURL> QVURL::parse(std::string_view text)
{
    if (text.empty() || !validURLText(text))
        return std::nullopt;
    std::string s(text);
    GError* error = nullptr;
    // G_URI_FLAGS_ENCODED keeps the escapes in the parts, so an escaped '&' or '/' is not mistaken
    // for a separator later. Relative text is an error here.
    GUri* uri = g_uri_parse(s.c_str(), GUriFlags(G_URI_FLAGS_ENCODED | G_URI_FLAGS_HAS_PASSWORD), &error);
    if (!uri) {
        g_clear_error(&error);
        return std::nullopt;
    }
    QVURL u;
    u.mAbsolute = s;
    // The scheme as written: the text up to the first ':'.
    u.mScheme = s.substr(0, s.find(':'));
    // The getters return memory of uri, so the parts are copied before the unref. A missing host
    // and an empty one both leave mHost empty, while a missing query differs from an empty one.
    if (const char* h = g_uri_get_host(uri))
        u.mHost = h;
    u.mPort = g_uri_get_port(uri);
    u.mPath = g_uri_get_path(uri);
    if (const char* q = g_uri_get_query(uri))
        u.mQuery = q;
    if (const char* f = g_uri_get_fragment(uri))
        u.mFragment = f;
    u.mHasUser = g_uri_get_user(uri) != nullptr;
    g_uri_unref(uri);
    return u;
}

std::optional<QVURL> QVURL::fileURLWithPath(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return std::nullopt;
    char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri)
        return std::nullopt;
    // GLib has escaped what a URL may not hold, such as a space, so the text can pass parse's
    // check.
    auto u = parse(uri);
    g_free(uri);
    return u;
}

std::string QVURL::lowerScheme() const
{
    return asciiLower(mScheme);
}

std::optional<std::string> QVURL::filePath() const
{
    if (!isFileURL())
        return std::nullopt;
    char* p = g_filename_from_uri(mAbsolute.c_str(), nullptr, nullptr);
    if (!p) {
        // When GLib refuses the URL, its decoded path part is the answer, or nothing if that
        // cannot be decoded either.
        auto decoded = percentDecode(mPath);
        return decoded;
    }
    std::string r = p;
    g_free(p);
    return r;
}

std::optional<std::string> QVURL::strippedOfCredentialsAndFragment() const
{
    GUri* uri = g_uri_parse(mAbsolute.c_str(), GUriFlags(G_URI_FLAGS_ENCODED | G_URI_FLAGS_HAS_PASSWORD), nullptr);
    if (!uri)
        return std::nullopt;
    const char* host = g_uri_get_host(uri);
    const char* path = g_uri_get_path(uri);
    // Without a host, a path that starts with "//" would read as one: such an
    // address cannot be written again.
    if (!host && path[0] == '/' && path[1] == '/') {
        g_uri_unref(uri);
        return std::nullopt;
    }
    // The null user info and null fragment are what drop those parts; a port of -1 stays absent.
    GUri* stripped = g_uri_build(GUriFlags(G_URI_FLAGS_ENCODED), mScheme.c_str(), nullptr, host, g_uri_get_port(uri), path,
                                 g_uri_get_query(uri), nullptr);
    char* str = g_uri_to_string(stripped);
    std::optional<std::string> r;
    if (str)
        r = str;
    g_free(str);
    g_uri_unref(stripped);
    g_uri_unref(uri);
    return r;
}

// Works byte by byte, so a character of two UTF-8 bytes becomes two escapes. '%' is in no allowed
// set: text that is already encoded gets encoded again, "%20" turning into "%2520".
std::string QVURL::percentEncode(std::string_view text, Allowed allowed)
{
    static const char* hex = "0123456789ABCDEF";
    std::string r;
    for (unsigned char c : text) {
        bool ok = isUnreserved(c);
        switch (allowed) {
        case Allowed::Fragment:
        case Allowed::Query:
            ok = ok || isSubDelim(c) || c == ':' || c == '@' || c == '/' || c == '?';
            break;
        case Allowed::FragmentAndBrackets:
            ok = ok || isSubDelim(c) || c == ':' || c == '@' || c == '/' || c == '?' || c == '[' || c == ']';
            break;
        case Allowed::QueryValue:
            // A query value: characters that would end or split the value are escaped too.
            ok = ok || (isSubDelim(c) && c != '&' && c != '=' && c != '+') || c == ':' || c == '@' || c == '/' || c == '?';
            break;
        }
        if (ok) {
            r += char(c);
        } else {
            r += '%';
            r += hex[c >> 4];
            r += hex[c & 15];
        }
    }
    return r;
}

std::optional<std::string> QVURL::percentDecode(std::string_view text)
{
    std::string r;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))
                return std::nullopt;
            r += char(g_ascii_xdigit_value(text[i + 1]) * 16 + g_ascii_xdigit_value(text[i + 2]));
            i += 2;
        } else {
            r += text[i];
        }
    }
    // Checked after all escapes are decoded, since one character may be spread over several. A
    // decoded zero byte fails here too. '+' is left as '+', not turned into a space.
    if (!g_utf8_validate(r.data(), gssize(r.size()), nullptr))
        return std::nullopt;
    return r;
}

} // namespace orvane

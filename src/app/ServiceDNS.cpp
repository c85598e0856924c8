/*
 * Reads a service's port and host name out of a raw DNS answer and builds a URL for the service.
 * firstSRVTarget() moves one pointer through the message: it skips the questions, copies names in
 * wire form and turns the chosen one into text. The readers return the position after what they
 * read, or null, which callers must test before going on. serviceURL() joins host, port and path,
 * parses its own result again and gives it up if a part has changed.
 */
#include "app/ServiceDNS.h"

#include <glib.h>

#include <cstring>

namespace orvane {

// Walks the labels without copying them. The bytes 3 "www" 0 advance ptr by 4 and then 1, so the
// result lies 5 bytes on. Null means a name that is cut off, too long or of a reserved label type.
const std::uint8_t* DNS_SkipDomainName(const std::uint8_t* start, const std::uint8_t* ptr, const std::uint8_t* end)
{
    if (!start || !ptr || ptr < start || ptr >= end)
        return nullptr;
    std::size_t total = 0;
    while (true) {
        if (ptr >= end)
            return nullptr;
        std::uint8_t len = *ptr;
        if (len == 0)
            return ptr + 1;
        // A compression pointer is two bytes long and ends the name here; its target is not looked
        // at.
        if (len >= 0xC0)
            return ptr + 2 <= end ? ptr + 2 : nullptr;
        if (len >= 0x40)
            return nullptr;
        total += std::size_t(len) + 1;
        if (total > 253)
            return nullptr;
        ptr += 1 + len;
        if (ptr >= end)
            return nullptr;
    }
}

const std::uint8_t* DNS_SkipQuestion(const std::uint8_t* start, const std::uint8_t* ptr, const std::uint8_t* end)
{
    ptr = DNS_SkipDomainName(start, ptr, end);
    if (!ptr || end - ptr < 4)
        return nullptr;
    return ptr + 4;
}

// The result is the position after the name where it stood in the record, not where a pointer led.
// On null, out may hold part of a name and must not be used.
const std::uint8_t* DNS_GetDomainName(const std::uint8_t* start, const std::uint8_t* ptr, const std::uint8_t* end,
                                      std::uint8_t* out)
{
    if (!start || !ptr || ptr < start || ptr >= end || !out)
        return nullptr;
    const std::uint8_t* next = nullptr; // after the first pointer
    std::size_t used = 0;
    bool followed = false;
    while (true) {
        if (ptr >= end)
            return nullptr;
        std::uint8_t len = *ptr;
        if (len == 0) {
            if (used + 1 > 255)
                return nullptr;
            out[used++] = 0;
            return next ? next : ptr + 1;
        }
        if (len >= 0xC0) {
            if (followed || ptr + 2 > end)
                return nullptr; // pointer chains are refused, which also ends loops
            // The low 14 bits count from the start of the message: C0 0C gives 12, the first byte
            // after the header.
            std::size_t offset = (std::size_t(len & 0x3F) << 8) | ptr[1];
            if (offset >= std::size_t(end - start))
                return nullptr;
            next = ptr + 2;
            ptr = start + offset;
            followed = true;
            if (*ptr >= 0x40)
                return nullptr; // a pointer must lead to a label length
            continue;
        }
        if (len >= 0x40)
            return nullptr;
        if (ptr + 1 + len >= end)
            return nullptr;
        // Counts the length byte, the label and the final zero: with 250 bytes used, a label of 3
        // makes 255 and fits, one of 4 does not.
        if (used + 1 + len + 1 > 255)
            return nullptr;
        std::memcpy(out + used, ptr, std::size_t(len) + 1);
        used += std::size_t(len) + 1;
        ptr += 1 + len;
    }
}

// Returns the position of the terminator it wrote, so the caller can go on writing over it. With a
// backslash as esc, "a.b" becomes "a\.b" and a space (32) becomes "\032"; with esc 0 the bytes are
// copied as they are.
char* ConvertDomainLabelToCStringWithEscape(const std::uint8_t* label, char* out, char esc)
{
    std::uint8_t len = label[0];
    if (len >= 64)
        return nullptr;
    const std::uint8_t* src = label + 1;
    for (std::uint8_t i = 0; i < len; ++i) {
        std::uint8_t c = src[i];
        if (esc) {
            if (c == '.' || c == std::uint8_t(esc)) {
                *out++ = esc;
            } else if (c <= ' ') {
                *out++ = esc;
                *out++ = char('0' + c / 100);
                *out++ = char('0' + (c / 10) % 10);
                c = std::uint8_t('0' + c % 10);
            }
        }
        *out++ = char(c);
    }
    *out = 0;
    return out;
}

char* ConvertDomainNameToCStringWithEscape(const std::uint8_t* name, char* out, char esc)
{
    const std::uint8_t* src = name;
    if (*src == 0) {
        *out++ = '.';
        *out = 0;
        return out + 1;
    }
    while (*src) {
        if (src - name + 1 + *src > 254)
            return nullptr;
        out = ConvertDomainLabelToCStringWithEscape(src, out, esc);
        if (!out)
            return nullptr;
        src += 1 + *src;
        *out++ = '.';
    }
    *out = 0;
    return out + 1;
}

namespace ServiceDNS {
namespace {

// Big-endian, as DNS sends numbers: 00 21 is 33. The caller must have checked that two bytes are
// there.
std::uint16_t read16(const std::uint8_t* p) { return std::uint16_t((p[0] << 8) | p[1]); }

} // namespace

std::string queryName(const std::string& name, const std::string& type, const std::string& domain)
{
    std::string out;
    for (char c : name) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '.')
            out += "\\.";
        else
            out += c;
    }
    // No dot is put between type and domain, so type must bring its own, as in "_http._tcp." with
    // "local.".
    return out + "." + type + domain;
}

// Writes to target only when it answers Found, so the caller's value survives the other results.
SRVResult firstSRVTarget(const std::uint8_t* message, std::size_t length, SRVTarget* target)
{
    if (!message || length < 13)
        return SRVResult::NoUsableRecord;
    const std::uint8_t* end = message + length;
    unsigned questions = read16(message + 4);
    unsigned answers = read16(message + 6);
    const std::uint8_t* ptr = message + 12;
    for (unsigned i = 0; i < questions; ++i) {
        ptr = DNS_SkipQuestion(message, ptr, end);
        if (!ptr)
            return SRVResult::Malformed;
    }
    if (answers == 0)
        return SRVResult::NoUsableRecord;
    for (unsigned i = 0; i < answers; ++i) {
        std::uint8_t owner[kMaxDomainName];
        ptr = DNS_GetDomainName(message, ptr, end, owner);
        if (!ptr || end - ptr < 10)
            return SRVResult::Malformed;
        std::uint16_t type = read16(ptr);
        // Multicast DNS uses the top bit of the class as a cache-flush mark, so 8001 hex must
        // still count as class 1.
        std::uint16_t cls = read16(ptr + 2) & 0x7FFF;
        std::uint16_t dataLength = read16(ptr + 8);
        const std::uint8_t* data = ptr + 10;
        if (dataLength > end - data)
            return SRVResult::Malformed;
        // Type 33 is SRV and class 1 is IN. Priority, weight and port fill 6 bytes, and the name
        // needs at least one more. A record whose name cannot be read is passed over, not treated
        // as an error.
        if (type == 33 && cls == 1 && dataLength >= 7) {
            std::uint8_t name[kMaxDomainName];
            if (DNS_GetDomainName(message, data + 6, data + dataLength, name)) {
                char text[kMaxEscapedDomainName];
                if (ConvertDomainNameToCStringWithEscape(name, text, '\\')) {
                    target->port = read16(data + 4);
                    target->host = text;
                    return SRVResult::Found;
                }
            }
        }
        // Step by the stated length, whatever the data held, so that the next record is found.
        ptr = data + dataLength;
    }
    return SRVResult::NoUsableRecord;
}

std::string schemeForType(const std::string& type)
{
    if (type.rfind("_https._tcp", 0) == 0)
        return "https:";
    if (type.rfind("_http._tcp", 0) == 0)
        return "http:";
    if (type.rfind("_ftp._tcp", 0) == 0)
        return "ftp:";
    return "http:";
}

std::string pathFromTXT(const std::string& value)
{
    std::size_t zero = value.find('\0');
    return zero == std::string::npos ? value : value.substr(0, zero);
}

namespace {

bool isHexDigit(char c) { return g_ascii_isxdigit(c); }

// Percent-encodes the bytes that cannot stand in a part of an address (unreserved
// characters, sub-delimiters, ":", "@" and the part's own `extra` marks stand);
// an escape already there ("%" and two hex digits) stays as it is.
std::string escapeUnsafe(const std::string& text, const char* extra)
{
    static const char* kStands = "-._~!$&'()*+,;=:@";
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // "%41" stays, while the "%" of "100%" becomes "%25"; the two digits pass as ordinary
        // characters in the next rounds.
        if (c == '%' && i + 2 < text.size() && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2])) {
            out += c;
            continue;
        }
        // strchr() also finds the terminator, so a zero byte has to be ruled out first.
        if (c != '\0' && (g_ascii_isalnum(c) || std::strchr(kStands, c) || std::strchr(extra, c))) {
            out += c;
            continue;
        }
        static const char* kHex = "0123456789ABCDEF";
        unsigned char byte = static_cast<unsigned char>(c);
        out += '%';
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
    }
    return out;
}

const char* orNull(const std::optional<std::string>& s) { return s ? s->c_str() : nullptr; }

// An absent part equals only an absent one: "/a?" has an empty query, "/a" has none.
bool sameText(const char* a, const std::optional<std::string>& b) { return b ? a && *b == a : !a; }

} // namespace

std::optional<std::string> serviceURL(const std::string& scheme, const std::string& host, std::uint16_t port,
                                      const std::string& txtPath, const std::optional<std::string>& ftpUser)
{
    if (host.empty() || !g_utf8_validate(host.data(), gssize(host.size()), nullptr))
        return std::nullopt;
    std::string schemeName = scheme;
    if (!schemeName.empty() && schemeName.back() == ':')
        schemeName.pop_back();
    // The peer's path goes in as it is, its query and fragment included; only
    // what cannot stand there is escaped.
    std::string path;
    std::optional<std::string> query, fragment;
    if (!txtPath.empty() && txtPath[0] == '/' && g_utf8_validate(txtPath.data(), gssize(txtPath.size()), nullptr)) {
        std::string rest = txtPath;
        // The fragment is cut off first because it may contain "?": "/a#b?c" has the fragment
        // "b?c" and no query.
        if (std::size_t hash = rest.find('#'); hash != std::string::npos) {
            fragment = escapeUnsafe(rest.substr(hash + 1), "/?");
            rest.resize(hash);
        }
        if (std::size_t mark = rest.find('?'); mark != std::string::npos) {
            query = escapeUnsafe(rest.substr(mark + 1), "/?");
            rest.resize(mark);
        }
        path = escapeUnsafe(rest, "/");
    }
    // These parts are escaped already; without the flags GLib would escape their "%" again when
    // building and decode them when parsing.
    const GUriFlags encoded = GUriFlags(G_URI_FLAGS_ENCODED_PATH | G_URI_FLAGS_ENCODED_QUERY | G_URI_FLAGS_ENCODED_FRAGMENT);
    GUri* uri = g_uri_build_with_user(encoded, schemeName.c_str(), ftpUser ? ftpUser->c_str() : nullptr, nullptr, nullptr,
                                      host.c_str(), port, path.c_str(), orNull(query), orNull(fragment));
    gchar* text = g_uri_to_string(uri);
    std::string out = text ? text : "";
    g_free(text);
    g_uri_unref(uri);
    // The address must read back as it was built: the same user, host and port
    // (anything else was not a host), and the path, query and fragment put in.
    GUri* back = g_uri_parse(out.c_str(), encoded, nullptr);
    bool same = back && g_uri_get_host(back) && host == g_uri_get_host(back) && g_uri_get_port(back) == port &&
                sameText(g_uri_get_user(back), ftpUser) && path == g_uri_get_path(back) &&
                sameText(g_uri_get_query(back), query) && sameText(g_uri_get_fragment(back), fragment);
    if (back)
        g_uri_unref(back);
    if (!same)
        return std::nullopt;
    return out;
}

} // namespace ServiceDNS
} // namespace orvane

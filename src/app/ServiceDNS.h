#pragma once
// DNS message reading for the service discovery (RFC 1035 wire format: names
// as length-prefixed labels ending in a zero byte, compression pointers marked
// by the two top bits), and the address of a resolved service. Every read stays
// within [start, end): the bytes actually received.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace orvane {

inline constexpr std::size_t kMaxDomainName = 256;         // wire form, with the final zero byte
inline constexpr std::size_t kMaxEscapedDomainName = 1009; // text form, escapes and terminator included

const std::uint8_t* DNS_SkipDomainName(const std::uint8_t* start, const std::uint8_t* ptr, const std::uint8_t* end);
const std::uint8_t* DNS_SkipQuestion(const std::uint8_t* start, const std::uint8_t* ptr, const std::uint8_t* end);
// Copies the name at ptr (following one compression pointer) into out (kMaxDomainName bytes).
const std::uint8_t* DNS_GetDomainName(const std::uint8_t* start, const std::uint8_t* ptr, const std::uint8_t* end,
                                      std::uint8_t* out);
char* ConvertDomainLabelToCStringWithEscape(const std::uint8_t* label, char* out, char esc);
char* ConvertDomainNameToCStringWithEscape(const std::uint8_t* name, char* out, char esc);

namespace ServiceDNS {

// The query name of a service: its name with "\" doubled and "." escaped, then type and domain.
std::string queryName(const std::string& name, const std::string& type, const std::string& domain);

struct SRVTarget {
    std::string host; // text form with the trailing "."
    std::uint16_t port = 0;
};
enum class SRVResult { Found, NoUsableRecord, Malformed };
// Reads the first usable SRV answer (class IN) of a resolver answer of `length` bytes.
SRVResult firstSRVTarget(const std::uint8_t* message, std::size_t length, SRVTarget* target);

// "http:", "https:" or "ftp:" for a service type (anything else "http:").
std::string schemeForType(const std::string& type);
// The TXT record's "path" as the peer sent it (up to the first zero byte), or empty.
std::string pathFromTXT(const std::string& value);
// The address of a resolved service, built with GUri: the path is used only when
// it starts with "/", so that no peer text can move the host or add a user; it
// goes in as it is, with its query, fragment and escapes, only the bytes that
// cannot stand in an address escaped. The FTP user name is encoded.
// Nothing when the host cannot be a host.
std::optional<std::string> serviceURL(const std::string& scheme, const std::string& host, std::uint16_t port,
                                      const std::string& txtPath, const std::optional<std::string>& ftpUser = {});

} // namespace ServiceDNS
} // namespace orvane

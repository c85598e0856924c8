/*
 * Turns a page's security state, address, dates and certificates into text and image names for
 * display. chainOfCertificate walks from a certificate up through its issuers and summarises each
 * one, and issuerSummaryForChain picks the issuer's name from such a list. securityInfo maps a
 * status, trust flags and cipher strength to headlines, details and lock or broken images,
 * building the texts with arguments through fill. Nothing is kept between calls.
 */
#include "browser/pageinfo/PageInfo.h"

#include "platform/Localization.h"
#include "toolkit/URLExtras.h"

#include <cctype>
#include <cstdio>

namespace orvane {

namespace {

// Inserted arguments go straight to the output and are not scanned again, so a percent sign in a
// host name stays literal. An index past the end of args yields empty text, and a percent sign
// that starts no known specifier is copied.
std::string fill(const std::string& key, const std::vector<std::string>& args)
{
    std::string f = localizedString(key);
    std::string out;
    std::size_t arg = 0;
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i] == '%' && i + 1 < f.size()) {
            // "%@", "%u", "%lu" and positional "%1$@" take the next (or the named) argument.
            std::size_t j = i + 1;
            std::size_t index = arg;
            if (std::isdigit(static_cast<unsigned char>(f[j])) && j + 1 < f.size() && f[j + 1] == '$') {
                // Positions count from 1 and are a single digit: %2$@ gives index 1, and j moves
                // past the digit and the dollar sign.
                index = std::size_t(f[j] - '1');
                j += 2;
            } else {
                ++arg;
            }
            while (j < f.size() && f[j] == 'l')
                ++j;
            if (j < f.size() && (f[j] == '@' || f[j] == 'u' || f[j] == 'd')) {
                out += index < args.size() ? args[index] : std::string();
                i = j;
                continue;
            }
            if (f[j] == '%') {
                out += '%';
                i = j;
                continue;
            }
        }
        out += f[i];
    }
    return out;
}

std::optional<Date> dateOf(GDateTime* dt)
{
    if (!dt)
        return std::nullopt;
    return Date{double(g_date_time_to_unix(dt))};
}

} // namespace

// Each status fills the site and connection halves on its own. For 1 and 2, a certificate the user
// accepted leaves the switch for the common ending instead, which shows both halves as broken.
PageSecurityInfo PageInfo::securityInfo(const PageSecurityInput& in)
{
    PageSecurityInfo out;
    const std::string lock = "security_lock", broken = "security_broken";
    auto connectionNone = [&] {
        out.connectionImage = broken;
        out.connectionHeadline = localizedString("ConnectionNoneEncryption");
        out.connectionDetails = localizedString("ConnectionNoneEncryptionDetails");
    };
    // Sets no siteDetails, so that text keeps its default.
    auto notVerified = [&] {
        out.siteImage = broken;
        out.siteHeadline = localizedString("WebSiteNotVerified");
    };
    switch (in.status) {
    case 1:
        out.filled = true;
        if (in.certificateAcceptedByUser)
            break; // below
        out.siteImage = lock;
        out.siteHeadline = localizedString("WebSiteVerified");
        out.siteDetails = fill("WebSiteVerifiedDetailsFormat", {in.host, in.issuerSummary});
        out.keepTrust = in.hasServerTrust;
        // 3 counts as strong, 1 and 2 as weak; another value shows the connection as unencrypted
        // although the site stays verified.
        if (in.strength == 3 || in.strength == 1 || in.strength == 2) {
            const bool strong = in.strength == 3;
            out.connectionImage = lock;
            if (in.cipherName.empty())
                out.connectionHeadline = localizedString(strong ? "ConnectionStrongEncryption" : "ConnectionWeakEncryption");
            else
                out.connectionHeadline = fill(strong ? "ConnectionStrongEncryptionFormat" : "ConnectionWeakEncryptionFormat",
                                              {in.cipherName, std::to_string(in.secretKeyLength)});
            out.connectionDetails = localizedString(strong ? "ConnectionStrongEncryptionDetails" : "ConnectionWeakEncryptionDetails");
        } else {
            connectionNone();
        }
        return out;
    case 2:
        out.filled = true;
        if (in.certificateAcceptedByUser)
            break; // below
        // The trust decides only the site half; the connection is reported as mixed content either
        // way.
        if (in.hasServerTrust) {
            // A valid chain with insecure content on the page.
            out.siteImage = lock;
            out.siteHeadline = localizedString("WebSiteVerifiedMixed");
            out.siteDetails = fill("WebSiteVerifiedMixedDetailsFormat", {in.host, in.issuerSummary});
            out.keepTrust = true;
        } else {
            notVerified();
        }
        out.connectionImage = broken;
        out.connectionHeadline = localizedString("ConnectionMixedContent");
        out.connectionDetails = localizedString("ConnectionMixedContentDetails");
        return out;
    case 0:
        out.filled = true;
        notVerified();
        connectionNone();
        return out;
    // An unlisted status returns the defaults, with filled not set here.
    default:
        return out;
    }
    // The user accepted a certificate that could not be verified: the site's
    // identity is not verified, whatever else the page says. The certificate
    // stays viewable.
    out.siteImage = broken;
    out.siteHeadline = localizedString("WebSiteAcceptedByUser");
    out.siteDetails = fill("WebSiteAcceptedByUserDetailsFormat", {in.host});
    out.keepTrust = in.hasServerTrust;
    out.connectionImage = broken;
    out.connectionHeadline = localizedString("ConnectionAcceptedCertificate");
    out.connectionDetails = localizedString("ConnectionAcceptedCertificateDetails");
    return out;
}

std::string PageInfo::issuerSummaryForChain(const std::vector<CertificateSummary>& chain)
{
    if (chain.empty())
        return {};
    // The chain starts with the site's own certificate, so entry 1 is its issuer; a lone
    // certificate has only its own subject to show.
    return chain.size() > 1 ? chain[1].subjectSummary : chain[0].subjectSummary;
}

std::string PageInfo::readableAddress(const std::string& address) { return URIUtils::unescapedURI(address); }

std::string PageInfo::modificationDateText(const std::optional<Date>& date)
{
    if (!date)
        return {};
    // The fraction of a second is dropped, and GLib returns null for a time it cannot represent,
    // which gives empty text.
    GDateTime* dt = g_date_time_new_from_unix_local(gint64(date->secondsSince1970));
    if (!dt)
        return {};
    // The locale's date with the weekday and month named, and its time.
    gchar* text = g_date_time_format(dt, "%A, %e %B %Y %X");
    g_date_time_unref(dt);
    std::string out = text ? text : "";
    g_free(text);
    // "%e" pads single-digit days with a blank.
    for (std::size_t at; (at = out.find("  ")) != std::string::npos;)
        out.erase(at, 1);
    return out;
}

// Returns the value of the first non-empty CN attribute, or the whole name when there is none:
// O=A\, B,CN=host gives host.
std::string PageInfo::summaryOfDistinguishedName(const std::string& name)
{
    // RFC 4514 text: attributes separated by unescaped commas.
    std::size_t start = 0;
    while (start < name.size()) {
        std::size_t end = start;
        while (end < name.size() && name[end] != ',') {
            // A backslash takes the next character with it, so in O=A\, B the comma does not end
            // the attribute.
            if (name[end] == '\\' && end + 1 < name.size())
                ++end;
            ++end;
        }
        std::string part = name.substr(start, end - start);
        while (!part.empty() && part.front() == ' ')
            part.erase(0, 1);
        if (part.size() > 3 && (part.compare(0, 3, "CN=") == 0 || part.compare(0, 3, "cn=") == 0)) {
            std::string value;
            for (std::size_t i = 3; i < part.size(); ++i) {
                // The escaping backslash is dropped and the character after it kept, so A\, B
                // becomes A, B.
                if (part[i] == '\\' && i + 1 < part.size())
                    ++i;
                value += part[i];
            }
            return value;
        }
        start = end + 1;
    }
    return name;
}

std::string PageInfo::fingerprint(GChecksumType type, const std::vector<std::uint8_t>& der)
{
    GChecksum* sum = g_checksum_new(type);
    g_checksum_update(sum, der.data(), der.size());
    guint8 digest[64];
    // Holds the buffer's capacity going in and the digest's size coming out; 64 bytes fit the
    // longest GLib digest, SHA-512.
    gsize length = sizeof digest;
    g_checksum_get_digest(sum, digest, &length);
    g_checksum_free(sum);
    std::string out;
    char hex[4];
    // Pairs of upper-case hex digits joined by colons, as in 0A:FF; a SHA-256 digest gives 32
    // pairs.
    for (gsize i = 0; i < length; ++i) {
        std::snprintf(hex, sizeof hex, "%02X", digest[i]);
        if (i)
            out += ':';
        out += hex;
    }
    return out;
}

CertificateSummary PageInfo::summaryOfCertificate(GTlsCertificate* certificate)
{
    CertificateSummary s;
    if (!certificate)
        return s;
    gchar* subject = nullptr;
    gchar* issuer = nullptr;
    GDateTime* before = nullptr;
    GDateTime* after = nullptr;
    GByteArray* der = nullptr;
    // g_object_get hands out copies or references of its own, so each of the five values that is
    // not null has to be released below.
    g_object_get(certificate, "subject-name", &subject, "issuer-name", &issuer, "not-valid-before", &before,
                 "not-valid-after", &after, "certificate", &der, nullptr);
    s.subject = subject ? subject : "";
    s.issuer = issuer ? issuer : "";
    s.subjectSummary = summaryOfDistinguishedName(s.subject);
    s.issuerSummary = summaryOfDistinguishedName(s.issuer);
    s.notValidBefore = dateOf(before);
    s.notValidAfter = dateOf(after);
    // Without the encoded bytes both fingerprints stay empty.
    if (der) {
        std::vector<std::uint8_t> bytes(der->data, der->data + der->len);
        s.sha256 = fingerprint(G_CHECKSUM_SHA256, bytes);
        s.sha1 = fingerprint(G_CHECKSUM_SHA1, bytes);
        g_byte_array_unref(der);
    }
    g_free(subject);
    g_free(issuer);
    if (before)
        g_date_time_unref(before);
    if (after)
        g_date_time_unref(after);
    return s;
}

std::vector<CertificateSummary> PageInfo::chainOfCertificate(GTlsCertificate* certificate)
{
    // The given certificate comes first, the order issuerSummaryForChain expects. A null
    // certificate gives an empty chain, and g_tls_certificate_get_issuer only lends its result, so
    // nothing is released here.
    std::vector<CertificateSummary> chain;
    // A chain longer than this is not a chain a server sends.
    for (GTlsCertificate* c = certificate; c && chain.size() < 16; c = g_tls_certificate_get_issuer(c))
        chain.push_back(summaryOfCertificate(c));
    return chain;
}

} // namespace orvane

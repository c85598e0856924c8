/*
 * Builds the HTML of the load-failure page and decides whether it may offer a certificate
 * exception. The TLS error flags are turned into a problem class by problemForTlsErrors and into a
 * sentence by reasonForTlsErrors. offersException combines that class with the address, split by
 * endpoint, and the remembered certificate's host and port. exceptionLinkText makes the link
 * markup that html places after "Try Again". Nothing is stored here between calls.
 */
#include "web/core/QVErrorPage.h"

#include "platform/GRef.h"

#include <gio/gio.h>

namespace orvane {

namespace {

void replaceAll(std::string& s, const std::string& from, const std::string& to)
{
    // Stepping past the inserted text keeps a replacement that contains the searched text, such as
    // the one for "&", from being replaced again without end. The searched text must not be empty.
    for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
        s.replace(pos, from.size(), to);
}

// Each byte that is not part of UTF-8 text becomes U+FFFD.
std::string validUtf8(const std::string& s)
{
    GCharPtr valid(g_utf8_make_valid(s.data(), gssize(s.size())));
    return valid ? std::string(valid.get()) : std::string();
}

} // namespace

QVErrorPage::CertificateProblem QVErrorPage::problemForTlsErrors(unsigned flags)
{
    if (flags == 0)
        return CertificateProblem::None;
    // Several flags can be set at once, so the worst are tested first: a certificate both expired
    // and revoked is Unacceptable and can't be overridden.
    if (flags & (G_TLS_CERTIFICATE_REVOKED | G_TLS_CERTIFICATE_INSECURE | G_TLS_CERTIFICATE_GENERIC_ERROR))
        return CertificateProblem::Unacceptable;
    if (flags & G_TLS_CERTIFICATE_NOT_ACTIVATED)
        return CertificateProblem::NotYetValid;
    // Tested before expiry, so expired with an unknown issuer counts as Untrusted, not BadDate.
    if (flags & (G_TLS_CERTIFICATE_UNKNOWN_CA | G_TLS_CERTIFICATE_BAD_IDENTITY))
        return CertificateProblem::Untrusted;
    if (flags & G_TLS_CERTIFICATE_EXPIRED)
        return CertificateProblem::BadDate;
    // Bits not named above end here, so an unfamiliar failure is refused rather than made
    // overridable.
    return CertificateProblem::Unacceptable;
}

bool QVErrorPage::isOverridable(CertificateProblem problem)
{
    return problem == CertificateProblem::BadDate || problem == CertificateProblem::Untrusted ||
           problem == CertificateProblem::NotYetValid;
}

std::string QVErrorPage::reasonForTlsErrors(unsigned flags)
{
    // Only the first match is reported, in an order of its own: an expired certificate from an
    // unknown issuer gets the issuer sentence. A generic error alone falls through to the last
    // line.
    if (flags & G_TLS_CERTIFICATE_REVOKED)
        return "The site's certificate has been revoked.";
    if (flags & G_TLS_CERTIFICATE_INSECURE)
        return "The site's certificate uses an insecure algorithm.";
    if (flags & G_TLS_CERTIFICATE_UNKNOWN_CA)
        return "The site's certificate was not issued by a trusted authority.";
    if (flags & G_TLS_CERTIFICATE_BAD_IDENTITY)
        return "The site's certificate was made for another site.";
    if (flags & G_TLS_CERTIFICATE_EXPIRED)
        return "The site's certificate has expired.";
    if (flags & G_TLS_CERTIFICATE_NOT_ACTIVATED)
        return "The site's certificate is not valid yet.";
    return "The site's certificate is not trusted.";
}

std::string QVErrorPage::escapeAddress(const std::string& address)
{
    std::string s = address;
    // The ampersand must go first; done later, it would escape the ampersands that the other two
    // replacements insert.
    replaceAll(s, "&", "&amp;");
    replaceAll(s, "<", "&lt;");
    replaceAll(s, "\"", "&quot;");
    return s;
}

std::string QVErrorPage::exceptionLinkText(const std::string& token)
{
    // The token goes into the link unescaped, so it must hold no markup or query characters; the
    // hex digits and hyphens from newToken meet this.
    return std::string(" &middot; <a href=\"") + kInternalAboutScheme + ":" + kExceptionPath + "?token=" + token +
           "\">Add Exception…</a>";
}

std::string QVErrorPage::html(const std::string& message, const std::string& address, const std::string& linkText)
{
    // The page is UTF-8 text: WebKit ends the web process that is handed
    // anything else. A message may quote a file name in other bytes.
    std::string escapedMessage = validUtf8(message);
    // The address is made valid UTF-8 but not escaped here, so it must already have been through
    // escapeAddress. It is used both as text and inside a quoted href, which is why the double
    // quote matters. linkText is inserted as markup and may be empty.
    const std::string validAddress = validUtf8(address);
    replaceAll(escapedMessage, "<", "&lt;");
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Problem loading page</title><style>"
           "body{font:13px -apple-system,sans-serif;color:CanvasText;background:Canvas;max-width:36em;margin:15vh auto;"
           "padding:0 2em}h1{font-size:18px}code{word-break:break-all}a{color:LinkText}</style></head><body>"
           "<h1>Orvane can't open the page.</h1><p>" +
           escapedMessage + "</p><p><code>" + validAddress + "</code></p><p><a href=\"" + validAddress +
           "\">Try Again</a>" +
           linkText + "</p></body></html>";
}

std::optional<QVErrorPage::Endpoint> QVErrorPage::endpoint(const std::string& url)
{
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri)
        return std::nullopt;
    Endpoint e;
    // The getters return pointers owned by the GUri, so scheme and host are copied in lower case
    // before it is released.
    GCharPtr scheme(g_ascii_strdown(g_uri_get_scheme(uri), -1));
    e.scheme = scheme.c_str();
    const char* host = g_uri_get_host(uri);
    GCharPtr lowerHost(g_ascii_strdown(host ? host : "", -1));
    e.host = lowerHost.c_str();
    int port = g_uri_get_port(uri);
    g_uri_unref(uri);
    if (port > 0)
        e.port = port;
    else
        e.port = e.scheme == "https" ? 443 : 80;
    return e;
}

bool QVErrorPage::offersException(CertificateProblem problem, bool certificateRemembered, const std::string& url,
                                  const std::string& certHost, std::int32_t certPort, bool canRevokeSessionTrust)
{
    // All three conditions are needed before the address is looked at: an overridable problem, a
    // remembered certificate and a way to revoke the trust.
    if (!isOverridable(problem) || !certificateRemembered || !canRevokeSessionTrust)
        return false;
    GCharPtr scheme(g_uri_parse_scheme(url.c_str()));
    if (!scheme || std::string(scheme.c_str()) != "https")
        return false;
    auto e = endpoint(url);
    return e && g_ascii_strcasecmp(e->host.c_str(), certHost.c_str()) == 0 && e->port == certPort;
}

std::string QVErrorPage::newToken()
{
    GCharPtr uuid(g_uuid_string_random());
    GCharPtr upper(g_ascii_strup(uuid.c_str(), -1));
    return upper.c_str();
}

std::string QVErrorPage::exceptionAlertMessage(const std::string& host)
{
    return "Do you want to trust the certificate for “" + host + "”?";
}

std::string QVErrorPage::exceptionAlertInformation(const std::optional<std::string>& reason)
{
    // Without a reason, this uses the same sentence that reasonForTlsErrors falls back to.
    return (reason ? *reason : std::string("The site's certificate is not trusted.")) +
           "\n\nOnly add an exception if you are sure that this is the real site; otherwise someone could be "
           "impersonating it to steal your information. Removing an exception restarts the browser's network "
           "connections and may interrupt active downloads.";
}

} // namespace orvane

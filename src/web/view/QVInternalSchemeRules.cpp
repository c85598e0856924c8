/*
 * Works out the content of internal pages with plain string and byte functions that share no
 * state. For a source view, viewSourceInnerURL() gives the inner address, decodeSource() turns
 * fetched bytes into UTF-8 and viewSourceHTML() wraps the text in a page.
 */
#include "web/view/QVInternalSchemeRules.h"

#include "web/core/QVAddressFixup.h"
#include "web/core/QVURL.h"

#include <glib.h>

namespace orvane::QVInternalSchemeRules {

std::optional<std::string> aboutResourceForPath(const std::string& path)
{
    std::string p = asciiLower(path);
    if (p == "credits")
        return std::string("AboutCredits");
    if (p == "licence" || p == "license")
        return std::string("AboutLicense");
    if (p == "help")
        return std::string("OrvaneHelp");
    return std::nullopt;
}

std::string aboutPath(const std::string& absoluteURL)
{
    auto url = QVURL::parse(absoluteURL);
    return url ? url->path() : std::string();
}

// Escapes in one pass over the input, so the ampersands it inserts are not escaped again: "a<b"
// becomes "a&lt;b". Apostrophes stay as they are.
std::string escapedHTMLString(const std::optional<std::string>& text)
{
    if (!text)
        return {};
    std::string r;
    r.reserve(text->size());
    for (char c : *text) {
        switch (c) {
        case '&': r += "&amp;"; break;
        case '<': r += "&lt;"; break;
        case '>': r += "&gt;"; break;
        case '"': r += "&quot;"; break;
        default: r += c;
        }
    }
    return r;
}

std::optional<std::string> viewSourceInnerURL(const std::string& absoluteURL)
{
    if (absoluteURL.size() < 12)
        return std::nullopt;
    // Drops the length of "view-source:", twelve characters, without checking that the text starts
    // with it; the caller has to ensure that.
    std::string rest = absoluteURL.substr(12);
    auto inner = QVURL::parse(rest);
    if (!inner || inner->scheme() == kQVViewSourceScheme)
        return std::nullopt;
    return inner->absoluteString();
}

std::string viewSourceHTML(const std::string& address, const std::string& source)
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + escapedHTMLString(address) +
           "</title><style>body{margin:0}pre{margin:8px;white-space:pre-wrap;word-wrap:break-word;font:12px ui-monospace,Menlo,monospace}</style></head><body><pre>" +
           escapedHTMLString(source) + "</pre></body></html>";
}

std::string decodeSource(const Data& data, const std::string& charset)
{
    const char* bytes = reinterpret_cast<const char*>(data.data());
    gssize len = gssize(data.size());
    std::string cs = asciiLower(trimWhitespace(charset));
    if (!cs.empty() && cs != "utf-8" && cs != "utf8") {
        gsize written = 0;
        GError* error = nullptr;
        char* out = g_convert(bytes, len, "UTF-8", cs.c_str(), nullptr, &written, &error);
        if (out) {
            std::string r(out, written);
            g_free(out);
            return r;
        }
        // An unknown charset name still leaves UTF-8 to try; other failures, such as bytes that do
        // not fit a known charset, go straight to Latin-1.
        bool unknownCharset = g_error_matches(error, G_CONVERT_ERROR, G_CONVERT_ERROR_NO_CONVERSION);
        g_clear_error(&error);
        if (!unknownCharset)
            goto latin1;
    }
    // A zero byte within the length also fails this check and leads to Latin-1.
    if (g_utf8_validate(bytes, len, nullptr))
        return std::string(bytes, size_t(len));
latin1:
    // Latin-1 gives every byte a character, so no byte sequence is invalid: E9 becomes the two
    // bytes C3 A9.
    gsize written = 0;
    char* out = g_convert(bytes, len, "UTF-8", "ISO-8859-1", nullptr, &written, nullptr);
    std::string r = out ? std::string(out, written) : std::string();
    g_free(out);
    return r;
}

} // namespace orvane::QVInternalSchemeRules

/*
 * Holds no state: each function works from its arguments alone. A load has its scheme checked
 * first; a file URL must then pass mayReadFile before readLocalFile touches the disk, while a web
 * URL can take its referrer from fetchReferrer. Failures come out as Error values, built from
 * urlError's table or from an errno.
 */
#include "web/view/QVResourceLoadRules.h"

#include "web/core/QVURL.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace orvane {

Error QVResourceLoadRules::urlError(long code, const std::string& url)
{
    const char* text = "unknown error";
    switch (code) {
    case kCancelled: text = "cancelled"; break;
    case kBadURL: text = "bad URL"; break;
    case kTimedOut: text = "The request timed out."; break;
    case kNetworkConnectionLost: text = "The network connection was lost."; break;
    case kUnsupportedURL: text = "unsupported URL"; break;
    case kBadServerResponse: text = "bad server response"; break;
    case kFileDoesNotExist: text = "file does not exist"; break;
    case kNoPermissionsToReadFile: text = "no permission to read file"; break;
    case kDataLengthExceedsMaximum: text = "resource exceeds maximum size"; break;
    }
    // A code the switch does not know still makes an error, with the text "unknown error"; the
    // info stays null when no URL was given.
    Value info;
    if (!url.empty())
        info = Value::dictionary({{"NSErrorFailingURLStringKey", url}});
    return Error(kURLErrorDomain, code, text, info);
}

bool QVResourceLoadRules::isAcceptedScheme(const std::string& s)
{
    return s == "http" || s == "https" || s == "file" || s == "data" || s == "blob";
}

bool QVResourceLoadRules::mayReadFile(const std::optional<std::string>& requestingPageURL)
{
    if (!requestingPageURL)
        return false;
    auto url = QVURL::parse(*requestingPageURL);
    return url && url->isFileURL();
}

bool QVResourceLoadRules::readLocalFile(const std::string& path, Data& out, Error* error)
{
    // Open first, then check what was opened, so the check and the read see one file.
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return fail(error, Error::posix(errno, path));
    struct stat st;
    if (fstat(fileno(f), &st) != 0) {
        // errno is saved first, because fclose may overwrite it.
        int e = errno;
        std::fclose(f);
        return fail(error, Error::posix(e, path));
    }
    // A file of exactly 64 MiB still passes. Folders and devices fail with the same code as a file
    // that is too large.
    if (!S_ISREG(st.st_mode) || std::uint64_t(st.st_size) > kMaxFileSize) {
        std::fclose(f);
        return fail(error, urlError(kDataLengthExceedsMaximum));
    }
    out.resize(size_t(st.st_size));
    size_t n = out.empty() ? 0 : std::fread(out.data(), 1, out.size(), f);
    bool bad = std::ferror(f);
    std::fclose(f);
    if (bad)
        return fail(error, Error::posix(EIO, path));
    // A file that shrank after fstat gives fewer bytes than were asked for; the unread tail of the
    // buffer is cut off. Bytes added since are not read.
    out.resize(n);
    return true;
}

std::optional<std::string> QVResourceLoadRules::fetchReferrer(const std::string& pageURL, const std::string& resourceURL)
{
    auto page = QVURL::parse(pageURL);
    auto target = QVURL::parse(resourceURL);
    if (!page || !target)
        return std::nullopt;
    std::string ps = page->lowerScheme();
    if (ps != "http" && ps != "https")
        return std::nullopt;
    if (ps == "https" && target->lowerScheme() != "https")
        return std::nullopt;
    bool sameOrigin = ps == target->lowerScheme() && page->host() == target->host() && page->port() == target->port();
    auto stripped = page->strippedOfCredentialsAndFragment();
    if (!stripped)
        return std::nullopt;
    if (sameOrigin)
        return stripped;
    std::string host = page->host();
    if (host.find(':') != std::string::npos)
        host = "[" + host + "]";
    std::string origin = page->scheme() + "://" + host;
    if (page->port() >= 0)
        origin += ":" + std::to_string(page->port());
    return origin + "/";
}

} // namespace orvane

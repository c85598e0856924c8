/*
 * Collects the decisions behind a download: file names and side files, resuming, opening, error
 * texts and speed. The functions keep no state between calls; what they know comes from their
 * arguments and the file system. For a continued transfer, ifRangeValue picks the validator,
 * decideRangeAnswer judges the reply, sameRepresentation compares the validators of both pieces
 * and appendFile joins them. Unknown sizes are given as -1 and unknown times as an empty optional,
 * so callers must test for these before calculating.
 */
#include "web/downloads/QVDownloadRules.h"

#include "platform/FileUtil.h"
#include "platform/Localization.h"
#include "profile/AppStrings.h"
#include "toolkit/StringExtras.h"

#include <gio/gio.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace orvane::QVDownloadRules {

namespace {
// Linux lets ordinary processes set their own extended attributes only under the "user." prefix.
constexpr const char* kWhereFromAttribute = "user.xdg.origin.url";

bool isBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string trimmed(const std::string& s)
{
    size_t start = 0, end = s.size();
    // White space and line breaks, including the Unicode ones of two and three bytes
    // that GLib knows (no-break space, line and paragraph separators).
    auto leadingSpace = [&](size_t at) -> size_t {
        if (at >= end)
            return 0;
        if (isBlank(s[at]))
            return 1;
        // Malformed or cut-off UTF-8 yields one of the two error values and counts as no space, so
        // trimming stops there and leaves the bytes alone.
        gunichar c = g_utf8_get_char_validated(s.c_str() + at, end - at);
        if (c != gunichar(-1) && c != gunichar(-2) && g_unichar_isspace(c))
            return g_utf8_next_char(s.c_str() + at) - (s.c_str() + at);
        return 0;
    };
    while (size_t n = leadingSpace(start))
        start += n;
    while (end > start) {
        // Steps back by a whole character, so a multi-byte space is tested from its first byte.
        // The lambda sees the shrinking end because it captures it by reference.
        const char* prev = g_utf8_find_prev_char(s.c_str() + start, s.c_str() + end);
        if (!prev)
            break;
        size_t at = prev - s.c_str();
        if (!leadingSpace(at))
            break;
        end = at;
    }
    return s.substr(start, end - start);
}

std::string lastPathComponent(std::string s)
{
    // Trailing slashes go first, so "a/b//" gives "b" rather than nothing. A path of slashes alone
    // ends as an empty string.
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    size_t slash = s.rfind('/');
    if (slash != std::string::npos && s.size() > 1)
        s = s.substr(slash + 1);
    return s == "/" ? std::string() : s;
}
} // namespace

Error userCancelledError() { return Error(Error::kCocoaDomain, kUserCancelledCode, "The download was cancelled."); }

// Codes are unique only within a domain, so both must match.
bool isUserCancelled(const Error& error) { return error.domain == Error::kCocoaDomain && error.code == kUserCancelledCode; }

Error cannotLoadFromNetworkError(const std::string& cause)
{
    return Error(kURLErrorDomain, kCannotLoadFromNetworkCode, cause.empty() ? "The download cannot be continued." : cause);
}

std::string cleanFileName(const std::string& callerName, const std::string& webKitName)
{
    // The caller's name wins unless it is empty. For example "/tmp/..a:b " becomes "..a:b ", then
    // "..a-b " and "..a-b", and finally "a-b".
    std::string name = lastPathComponent(callerName.empty() ? webKitName : callerName);
    for (char& c : name)
        if (c == ':')
            c = '-';
    name = trimmed(name);
    // Dropping the leading dots keeps the file from being hidden and leaves nothing of "." or
    // "..", which then take the default name.
    size_t dots = name.find_first_not_of('.');
    name = dots == std::string::npos ? std::string() : name.substr(dots);
    return name.empty() ? "download" : name;
}

std::string keptPartPath(const std::string& destination)
{
    // For "/d/a.zip" this is "/d/.a.zip.orvane-part": hidden, and in the same folder as the
    // destination. The three side files differ only in their suffix, so they can exist next to
    // each other.
    return FileUtil::dirname(destination) + "/." + FileUtil::basename(destination) + ".orvane-part";
}

std::string rangePartPath(const std::string& destination)
{
    return FileUtil::dirname(destination) + "/." + FileUtil::basename(destination) + ".orvane-range";
}

std::string rangeKeptPartPath(const std::string& destination)
{
    return FileUtil::dirname(destination) + "/." + FileUtil::basename(destination) + ".orvane-range-part";
}

std::string uniqueFileName(const std::string& folder, const std::string& name)
{
    auto taken = [&](const std::string& candidate) {
        std::string path = folder + "/" + candidate;
        // A name with a kept part beside it counts as taken, so a new download does not claim the
        // leftovers of an interrupted one.
        return FileUtil::fileExists(path) || FileUtil::fileExists(keptPartPath(path));
    };
    if (!taken(name))
        return name;
    std::string ext = FileUtil::extension(name);
    std::string base = FileUtil::deletingExtension(name);
    // If "a.zip" is taken, "a 2.zip" is tried, then "a 3.zip". Nothing is created here, so the
    // name is only known to be free at the moment of the check.
    for (unsigned long n = 2;; ++n) {
        std::string candidate = base + " " + std::to_string(n) + (ext.empty() ? "" : "." + ext);
        if (!taken(candidate))
            return candidate;
    }
}

bool shouldAskForDestination(bool callerAsks, bool preferenceRead, bool useDownloadDir)
{
    // A preference that could not be read does not cause a question; then only the caller's wish
    // counts.
    return callerAsks || (preferenceRead && !useDownloadDir);
}

bool removeExistingFile(const std::string& path)
{
    struct stat st;
    // lstat looks at a symbolic link itself, so the link is removed and not its target. An absent
    // path is already the wanted result, while a folder is refused.
    if (::lstat(path.c_str(), &st) != 0)
        return true;
    if (S_ISDIR(st.st_mode))
        return false;
    return ::unlink(path.c_str()) == 0;
}

std::string sourceURLWithoutUserInfo(const std::string& url)
{
    size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return url;
    size_t start = scheme + 3;
    // Only the part before the first slash, question mark or hash can hold user info, so an "@"
    // further on is left alone.
    size_t end = url.find_first_of("/?#", start);
    if (end == std::string::npos)
        end = url.size();
    size_t at = url.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < start)
        return url;
    return url.substr(0, start) + url.substr(at + 1);
}

bool writeWhereFrom(const std::string& path, const std::string& sourceURL)
{
    std::string value = sourceURLWithoutUserInfo(sourceURL);
    // Flag 0 creates the attribute or replaces an older one. The result is false where the file
    // system does not support such attributes.
    return ::setxattr(path.c_str(), kWhereFromAttribute, value.data(), value.size(), 0) == 0;
}

std::optional<std::string> readWhereFrom(const std::string& path)
{
    // The first call only asks for the size. If the value grows before the second call, that call
    // fails and nothing is returned; if it shrinks, the string is cut to fit.
    ssize_t n = ::getxattr(path.c_str(), kWhereFromAttribute, nullptr, 0);
    if (n < 0)
        return std::nullopt;
    std::string value(size_t(n), '\0');
    n = ::getxattr(path.c_str(), kWhereFromAttribute, value.data(), value.size());
    if (n < 0)
        return std::nullopt;
    value.resize(size_t(n));
    return value;
}

std::string ifRangeValue(const std::string& etag, const std::string& lastModified)
{
    std::string e = trimmed(etag);
    // If-Range needs a strong validator, so a tag marked "W/" or lacking its quotes is passed over
    // for the date. The result is empty when there is no date either.
    if (!e.empty() && e.rfind("W/", 0) != 0 && e.size() >= 2 && e.front() == '"' && e.back() == '"')
        return e;
    return trimmed(lastModified);
}

bool sameRepresentation(const std::string& keptETag, const std::string& keptLastModified, const std::string& partETag,
                        const std::string& partLastModified)
{
    std::string e = trimmed(keptETag), pe = trimmed(partETag);
    // When both sides have a tag, the tags alone decide, and a weak one never proves equal bytes.
    // Dates count only if the kept piece had no tag; without such evidence the answer is no.
    if (!e.empty() && !pe.empty())
        return e.rfind("W/", 0) != 0 && e == pe;
    std::string lm = trimmed(keptLastModified), plm = trimmed(partLastModified);
    if (e.empty() && !lm.empty() && !plm.empty())
        return lm == plm;
    return false;
}

RangeAnswer decideRangeAnswer(int status, const std::string& contentRange, std::int64_t from, std::int64_t* total)
{
    // 200 means the server sent the whole file, so the kept bytes are replaced. 416 means the
    // requested range does not fit the file, so the transfer starts over.
    if (status == 200)
        return RangeAnswer::Replace;
    if (status == 416)
        return RangeAnswer::Restart;
    if (status != 206)
        return RangeAnswer::Fail;
    // "bytes FIRST-LAST/TOTAL" (TOTAL may be "*").
    long long first = -1, last = -1;
    char totalText[32] = {0};
    std::string cr = trimmed(contentRange);
    // The width of 31 leaves room for the terminator in the 32-byte buffer. A range that is
    // malformed or runs backwards leads to a restart.
    if (std::sscanf(cr.c_str(), "bytes %lld-%lld/%31s", &first, &last, totalText) != 3 || first < 0 || last < first)
        return RangeAnswer::Restart;
    // Appending anything that does not begin exactly where the kept bytes end would leave a gap or
    // an overlap.
    if (first != from)
        return RangeAnswer::Restart;
    if (total) {
        char* endp = nullptr;
        errno = 0;
        // Positions count from 0, so a valid total is above the last one: "bytes 500-999/1000"
        // gives 1000. A "*" has no digits and gives -1. The total is written only when the answer
        // is Append.
        long long t = std::strtoll(totalText, &endp, 10);
        *total = (errno == 0 && endp && *endp == '\0' && t > last) ? t : -1;
    }
    return RangeAnswer::Append;
}

std::int64_t fileSize(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return -1;
    return std::int64_t(st.st_size);
}

bool appendFile(const std::string& part, const std::string& to, Error* error)
{
    int in = ::open(part.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return fail(error, Error::posix(errno, part));
    int out = ::open(to.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (out < 0) {
        // The error is built before the close, which could change errno.
        Error e = Error::posix(errno, to);
        ::close(in);
        return fail(error, e);
    }
    struct stat st;
    // The old length is remembered so that a failed copy can be cut back to it.
    off_t before = ::fstat(out, &st) == 0 ? st.st_size : 0;
    std::string buffer(1 << 20, '\0');
    bool ok = true;
    Error e;
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            e = Error::posix(errno, part);
            ok = false;
            break;
        }
        // A write may take fewer bytes than offered, so the rest is offered again. An interrupted
        // call is simply repeated.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buffer.data() + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                e = Error::posix(errno, to);
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok)
            break;
    }
    if (!ok && ::ftruncate(out, before) != 0) {
        // What was there before stays; only the half-written tail could not be cut.
    }
    ::close(in);
    ::close(out);
    return ok ? true : fail(error, e);
}

bool mayOpenAutomatically(const std::string& path)
{
    struct stat st;
    // Tested before the file is opened further down, because opening a pipe for reading could
    // block.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))
        return false;
    std::string name = FileUtil::basename(path);
    gchar* folded = g_ascii_strdown(name.c_str(), -1);
    std::string lower = folded;
    g_free(folded);
    if (lower.size() >= 8 && lower.compare(lower.size() - 8, 8, ".desktop") == 0)
        return false;
    // Takes ownership of the type string and frees it. A missing type counts as executable, so
    // doubt means no automatic opening.
    auto executable = [](gchar* type) {
        bool result = !type || g_content_type_can_be_executable(type) || g_content_type_is_a(type, "application/x-desktop");
        g_free(type);
        return result;
    };
    // The name and the content are judged separately, so a harmless name does not hide a program
    // and a program's name is enough to refuse.
    if (executable(g_content_type_guess(name.c_str(), nullptr, 0, nullptr)))
        return false;
    std::string head;
    {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        head.resize(4096);
        ssize_t n = ::read(fd, head.data(), head.size());
        ::close(fd);
        head.resize(n > 0 ? size_t(n) : 0);
    }
    if (head.rfind("#!", 0) == 0)
        return false;
    return !executable(g_content_type_guess(nullptr, reinterpret_cast<const guchar*>(head.data()), head.size(), nullptr));
}

Error classifyWriteFailure(const std::string& destination, std::int64_t bytesStillNeeded, const Error& original)
{
    std::string folder = FileUtil::dirname(destination);
    // The checks run from the most specific cause to the least, since a vanished folder would make
    // the later ones fail as well. If none applies, the original error is returned unchanged.
    if (!FileUtil::isDirectory(folder))
        return Error(Error::kPOSIXDomain, ENOENT, "The folder \"" + folder + "\" no longer exists.");
    if (::access(folder.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
        return Error(Error::kCocoaDomain, kNoWritePermissionCode, original.message);
    struct statvfs vfs;
    if (::statvfs(folder.c_str(), &vfs) == 0) {
        // Counts the blocks open to ordinary users: 100 blocks of 4096 bytes are 409600, too few
        // if 500000 are still needed. When the need is unknown, only a completely full volume
        // counts.
        unsigned long long available = (unsigned long long)vfs.f_bavail * vfs.f_frsize;
        if (available == 0 || (bytesStillNeeded > 0 && available < (unsigned long long)bytesStillNeeded))
            return Error(Error::kCocoaDomain, kOutOfSpaceCode, original.message);
    }
    return original;
}

ErrorText errorSheetText(const Error& error, const std::string& destination)
{
    ErrorText t;
    std::string name = StringUtils::displayNameOfLastPathComponent(destination);
    std::string folder = FileUtil::dirname(destination);
    t.message = AppStrings::format("DownloadErrorMsgFmt", {name});
    if (error.domain == Error::kCocoaDomain && error.code == kNoWritePermissionCode) {
        t.informative = AppStrings::format("DownloadErrorDestinationWriteProtectedFmt", {StringUtils::displayNameOfLastPathComponent(folder)});
    } else if (error.domain == Error::kCocoaDomain && error.code == kFileExistsCode) {
        // Builds the name of the page's companion folder from the file name without its extension,
        // so that the text can say which item is in the way.
        std::string suffix = AppStrings::format("HTMLCompleteFolderSuffixString", {FileUtil::deletingExtension(name)});
        t.informative = AppStrings::format("DownloadErrorHTMLCompleteFolderIsFileFmt", {suffix, folder});
        t.logged = true;
    } else if (error.domain == Error::kCocoaDomain && error.code == kOutOfSpaceCode) {
        t.informative = AppStrings::format("DownloadErrorNoDiskSpaceOnVolumeFmt", {StringUtils::volumeNamePathComponent(destination)});
    } else {
        t.informative = AppStrings::text("DownloadErrorOther");
        // The general text says little, so the underlying message is added after an empty line.
        if (!error.message.empty())
            t.informative += "\n\n" + error.message;
        t.logged = true;
    }
    return t;
}

double transferRate(std::int64_t received, double elapsed)
{
    // The negated comparison also catches NaN. Returning 0 here avoids dividing by zero: 5000
    // bytes in 2 seconds give 2500.
    if (received <= 0 || !(elapsed > 0) || !std::isfinite(elapsed))
        return 0;
    return double(received) / elapsed;
}

std::optional<std::int32_t> secondsLeft(std::int64_t received, std::int64_t total, double elapsed)
{
    if (total < 1 || received <= 0 || !(elapsed > 0) || !std::isfinite(elapsed))
        return std::nullopt;
    if (received >= total)
        return 0;
    // Assumes the average speed so far continues: 250 of 1000 bytes in 10 seconds means 40 in
    // total and 30 left. Rounding up keeps a remaining fraction from reading as finished.
    double left = std::ceil(elapsed * double(total) / double(received) - elapsed);
    if (!std::isfinite(left) || left < 0)
        return std::nullopt;
    // Limited before the cast, because a very slow transfer can exceed what 32 bits hold.
    return left >= double(INT32_MAX) ? INT32_MAX : std::int32_t(left);
}

} // namespace orvane::QVDownloadRules

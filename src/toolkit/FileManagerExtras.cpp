/*
 * Path and file queries built on POSIX calls: tidying a path, creating the directories along it,
 * reading attributes, finding an unused backup name and picking the newest subdirectory. What stat
 * or lstat returns is turned into FileAttributes in one place, so dates and permissions are read
 * alike everywhere. Failure shows in the return value: nullopt, false, -1 or an empty string,
 * depending on the method.
 */
#include "toolkit/FileManagerExtras.h"

#include "platform/FileUtil.h"
#include "platform/Paths.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <vector>

namespace orvane {

namespace {

// Empty components are dropped, so "/a//b/" gives "a" and "b". The leading slash is lost too, and
// callers have to note beforehand whether the path was absolute.
std::vector<std::string> splitComponents(const std::string& path)
{
    std::vector<std::string> parts;
    std::string current;
    for (char c : path) {
        if (c == '/') {
            if (!current.empty())
                parts.push_back(std::move(current));
            // After the move the string's content is unspecified, so it has to be cleared before
            // it is filled again.
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        parts.push_back(std::move(current));
    return parts;
}

FileAttributes attributesFromStat(const struct stat& st)
{
    FileAttributes a;
    if (S_ISREG(st.st_mode))
        a.fileType = FileAttributes::Type::Regular;
    else if (S_ISDIR(st.st_mode))
        a.fileType = FileAttributes::Type::Directory;
    else if (S_ISLNK(st.st_mode))
        a.fileType = FileAttributes::Type::SymbolicLink;
    a.size = static_cast<std::int64_t>(st.st_size);
    // Keeps the permission bits with setuid, setgid and sticky, and masks off the file type that
    // st_mode also holds.
    a.posixPermissions = int(st.st_mode & 07777);
    a.modificationDate = Date{double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9};
    return a;
}

} // namespace

// Works on the text alone, without looking at the disk, so ".." removes the component before it
// even if that is a symbolic link. "/a/./b/../c/" becomes "/a/c". Only "~" and "~/..." are
// expanded; "~name" stays as it is.
std::string FileManagerUtils::standardizePath(const std::string& input)
{
    std::string path = input;
    if (path == "~" || path.rfind("~/", 0) == 0)
        path = Paths::homeDir() + path.substr(1);
    const bool absolute = !path.empty() && path[0] == '/';
    std::vector<std::string> out;
    for (auto& part : splitComponents(path)) {
        if (part == ".")
            continue;
        // A ".." cannot cancel another one: the relative "../../x" has to keep both.
        if (part == ".." && !out.empty() && out.back() != "..") {
            out.pop_back();
            continue;
        }
        if (part == ".." && absolute)
            continue; // nothing above the root
        out.push_back(part);
    }
    std::string result = absolute ? "/" : "";
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i > 0)
            result += '/';
        result += out[i];
    }
    return result;
}

// Builds the path one component at a time, "/a" and then "/a/b", making what is missing.
// Directories that already exist keep their permissions; the attributes apply only to new ones. On
// failure, those made so far remain.
bool FileManagerUtils::createDirectoriesInPath(const std::string& path, const FileAttributes* attributes)
{
    std::string standardized = standardizePath(path);
    std::string current = !standardized.empty() && standardized[0] == '/' ? "/" : "";
    for (const auto& part : splitComponents(standardized)) {
        if (!current.empty() && current.back() != '/')
            current += '/';
        current += part;
        struct stat st;
        if (stat(current.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return false;
            continue;
        }
        if (errno != ENOENT)
            return false;
        mode_t mode = attributes ? mode_t(attributes->posixPermissions) : 0777;
        if (mkdir(current.c_str(), mode) != 0)
            return false;
        // mkdir reduces the mode by the process's umask: 0775 under a umask of 022 comes out as
        // 0755. chmod is not subject to it.
        if (attributes)
            chmod(current.c_str(), mode);
    }
    return true;
}

std::optional<FileAttributes> FileManagerUtils::attributesOfTargetAtPath(const std::string& path)
{
    // Resolves all links in the path, so the lstat that follows sees the final target. A dangling
    // link gives nullopt. The buffer is allocated by realpath and must be freed here.
    char* real = realpath(path.c_str(), nullptr);
    if (!real)
        return std::nullopt;
    std::string target(real);
    free(real);
    return attributesOfItemAtPath(target);
}

std::optional<FileAttributes> FileManagerUtils::attributesOfItemAtPath(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    return attributesFromStat(st);
}

// -1 sets a failed lookup apart from an empty file's 0. Without traverseLink, a symbolic link
// reports its own size, not its target's.
std::int64_t FileManagerUtils::sizeOfFileAtPath(const std::string& path, bool traverseLink)
{
    auto attributes = traverseLink ? attributesOfTargetAtPath(path) : attributesOfItemAtPath(path);
    return attributes ? attributes->size : -1;
}

// The number goes before the extension: "notes.txt" with the suffix "-old" gives
// "notes-old-1.txt", then "notes-old-2.txt" if that exists. The file itself is not created here.
std::string FileManagerUtils::backupFileNameFromPath(const std::string& path, const std::string& withSuffix)
{
    const std::string base = FileUtil::deletingExtension(path);
    const std::string extension = FileUtil::extension(path);
    for (int n = 1; n < INT_MAX; ++n) {
        std::string candidate = base + withSuffix + "-" + std::to_string(n);
        if (!extension.empty())
            candidate += "." + extension;
        if (!FileUtil::fileExists(candidate))
            return candidate;
    }
    return {};
}

std::optional<std::string> FileManagerUtils::lastModifiedSubdirectoryAtPath(const std::string& path)
{
    const std::string dir = standardizePath(path);
    if (!FileUtil::isDirectory(dir))
        return std::nullopt;
    std::optional<std::string> best;
    double bestDate = -1e300; // before any real date
    for (const auto& name : FileUtil::listDirectory(dir)) {
        if (name.empty() || name[0] == '.')
            continue;
        std::string full = Paths::join(dir, name);
        struct stat st;
        // stat follows links, so a link to a directory counts, with the date of its target.
        // Entries that cannot be read are passed over.
        if (stat(full.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        double date = attributesFromStat(st).modificationDate.secondsSince1970;
        // The strict comparison keeps the first one listed when two dates are equal.
        if (date > bestDate) {
            bestDate = date;
            best = full;
        }
    }
    return best;
}

} // namespace orvane

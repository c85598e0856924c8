/*
 * File and path helpers over POSIX calls and GLib; those that can fail for a reason worth telling
 * return false and fill the optional error. Writing goes through a temporary file that is renamed
 * over the target, so readers see the old contents or the new, never a part. Copying is built on
 * reading and writing, and moving falls back on copying. Tree removal and the clean-up of
 * leftovers both work from a complete directory listing.
 */
#include "platform/FileUtil.h"

#include "platform/DiskActivity.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <glib.h>

namespace orvane::FileUtil {

// A failed open leaves the output as it was; a failed read leaves the part read so far.
bool readFile(const std::string& path, std::string& out, Error* error)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(error, Error::posix(errno, path));
    out.clear();
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Saved first, because close may change errno.
            int e = errno;
            ::close(fd);
            return fail(error, Error::posix(e, path));
        }
        if (n == 0)
            break;
        out.append(buf, size_t(n));
    }
    ::close(fd);
    return true;
}

bool writeFileAtomically(const std::string& path, const std::string& bytes, Error* error, int mode,
                         Durability durability)
{
    DiskActivity::noteWrite(path);
    // The temporary file sits beside the target, since rename cannot cross file systems.
    std::string tmpl = path + ".tmp-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = g_mkstemp_full(name.data(), O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0)
        return fail(error, Error::posix(errno, path));
    size_t off = 0;
    while (off < bytes.size()) {
        // A write may take fewer bytes than asked: if 4 of 10 are taken, the next round offers the
        // remaining 6.
        ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int e = errno;
            ::close(fd);
            ::unlink(name.data());
            return fail(error, Error::posix(e, path));
        }
        off += size_t(n);
    }
    // The descriptor is closed whether or not the data reached the disk.
    int e = durability == Durability::Unsynced || DiskActivity::syncDescriptor(fd, path) == 0 ? 0 : errno;
    if (::close(fd) != 0 && e == 0)
        e = errno;
    if (e != 0) {
        ::unlink(name.data());
        return fail(error, Error::posix(e, path));
    }
    if (::rename(name.data(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(name.data());
        return fail(error, Error::posix(e, path));
    }
    return true;
}

// Must not run while the same path is being written, as the live temporary file has the same form
// of name.
void removeStaleTemporaryFiles(const std::string& path)
{
    const std::string folder = dirname(path);
    const std::string prefix = basename(path) + ".tmp-";
    for (const auto& name : listDirectory(folder)) {
        // For "a.txt" the prefix is "a.txt.tmp-", 10 characters, so only names of exactly 16 pass,
        // such as "a.txt.tmp-Ab12Cd".
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        if (!std::all_of(name.begin() + std::ptrdiff_t(prefix.size()), name.end(),
                         [](char c) { return g_ascii_isalnum(c); }))
            continue;
        const std::string stale = folder + "/" + name;
        struct stat st;
        if (::lstat(stale.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(stale.c_str());
    }
}

bool fileExists(const std::string& path)
{
    struct stat st;
    // Looks at the link itself, so a dangling symbolic link exists; isDirectory and isRegularFile
    // follow links.
    return ::lstat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool createDirectories(const std::string& path, Error* error, int mode)
{
    if (path.empty())
        return fail(error, Error::posix(ENOENT, path));
    if (isDirectory(path))
        return true;
    if (g_mkdir_with_parents(path.c_str(), mode) != 0)
        return fail(error, Error::posix(errno, path));
    return true;
}

// A file that is already gone counts as removed.
bool removeFile(const std::string& path, Error* error)
{
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return fail(error, Error::posix(errno, path));
    return true;
}

bool removeTree(const std::string& path, Error* error)
{
    struct stat st;
    // Links are not followed: a link to a folder is unlinked and the folder it points to stays.
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? true : fail(error, Error::posix(errno, path));
    if (S_ISDIR(st.st_mode)) {
        // The first failure stops the removal, and entries deleted before it stay deleted.
        for (const auto& name : listDirectory(path))
            if (!removeTree(path + "/" + name, error))
                return false;
        if (::rmdir(path.c_str()) != 0)
            return fail(error, Error::posix(errno, path));
        return true;
    }
    return removeFile(path, error);
}

bool copyFile(const std::string& from, const std::string& to, Error* error)
{
    std::string bytes;
    if (!readFile(from, bytes, error))
        return false;
    struct stat st;
    // The copy takes the source's permission bits, or 0644 if they cannot be read.
    int mode = ::stat(from.c_str(), &st) == 0 ? int(st.st_mode & 0777) : 0644;
    return writeFileAtomically(to, bytes, error, mode);
}

bool moveFile(const std::string& from, const std::string& to, Error* error)
{
    if (::rename(from.c_str(), to.c_str()) == 0)
        return true;
    // Only a move between file systems is retried as a copy. The source goes last, so a failed
    // copy loses nothing.
    if (errno != EXDEV)
        return fail(error, Error::posix(errno, from));
    if (!copyFile(from, to, error))
        return false;
    return removeFile(from, error);
}

// A folder that cannot be opened gives an empty list, the same as an empty one; the order is
// whatever the system returns.
std::vector<std::string> listDirectory(const std::string& path)
{
    std::vector<std::string> names;
    DIR* d = ::opendir(path.c_str());
    if (!d)
        return names;
    while (struct dirent* e = ::readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
            continue;
        names.emplace_back(e->d_name);
    }
    ::closedir(d);
    return names;
}

std::string dirname(const std::string& path)
{
    gchar* d = g_path_get_dirname(path.c_str());
    std::string r = d;
    g_free(d);
    return r;
}

std::string basename(const std::string& path)
{
    gchar* b = g_path_get_basename(path.c_str());
    std::string r = b;
    g_free(b);
    return r;
}

std::string extension(const std::string& path)
{
    std::string base = basename(path);
    size_t dot = base.rfind('.');
    // A leading dot starts a hidden name, not an extension: ".profile" gives nothing, "a.tar.gz"
    // gives "gz".
    if (dot == std::string::npos || dot == 0)
        return {};
    return base.substr(dot + 1);
}

std::string deletingExtension(const std::string& path)
{
    std::string ext = extension(path);
    if (ext.empty())
        return path;
    // The extra 1 is the dot: "dir/a.txt" has 9 characters, less 3 and 1 leaves "dir/a".
    return path.substr(0, path.size() - ext.size() - 1);
}

} // namespace orvane::FileUtil

#pragma once
// Operations added to the file manager (see StringExtras.h for how the
// toolkit's extensions are laid out).

#include "platform/Value.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvane {

// The attributes of a file system item that the program reads or sets.
struct FileAttributes {
    enum class Type { Regular, Directory, SymbolicLink, Other };
    Type fileType = Type::Other;
    std::int64_t size = 0;
    int posixPermissions = 0;
    Date modificationDate;
};

class FileManagerUtils {
public:
    // "~" expanded, "." and empty components dropped, ".." resolved against the
    // components before it, no trailing "/".
    static std::string standardizePath(const std::string& path);

    // Walks the standardized path from its first component and creates each
    // missing directory (with the permissions of `attributes` when given); an
    // existing component that is not a directory, or a failed creation, answers
    // false. Directories made before a failure stay.
    static bool createDirectoriesInPath(const std::string& path, const FileAttributes* attributes = nullptr);
    // The attributes of the item the path finally leads to, every symbolic link resolved.
    static std::optional<FileAttributes> attributesOfTargetAtPath(const std::string& path);
    static std::optional<FileAttributes> attributesOfItemAtPath(const std::string& path);
    // The size of the target (traverseLink) or of the item itself; -1 when unknown.
    static std::int64_t sizeOfFileAtPath(const std::string& path, bool traverseLink);
    // base + suffix + "-" + n (+ "." + extension) for the first n from 1 with no file there.
    static std::string backupFileNameFromPath(const std::string& path, const std::string& withSuffix);
    // The most recently modified visible subdirectory; nullopt when none or not a directory.
    static std::optional<std::string> lastModifiedSubdirectoryAtPath(const std::string& path);
};

} // namespace orvane

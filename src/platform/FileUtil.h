#pragma once
// Low-level file helpers of the platform layer.

#include "platform/Error.h"

#include <string>
#include <vector>

namespace orvane::FileUtil {

bool readFile(const std::string& path, std::string& out, Error* error = nullptr);
// Whether a replaced file is flushed to disk before it takes the old one's place.
// Unsynced suits caches rebuilt when damaged: a crash of the system (not of the
// program) may leave such a file empty, never half old and half new.
enum class Durability { Synced, Unsynced };
// Writes to a temporary file in the same folder, flushes it to disk and renames
// it over the target, so the target holds either the old or the new bytes.
// Every flush is counted by DiskActivity with the thread it ran on.
bool writeFileAtomically(const std::string& path, const std::string& bytes, Error* error = nullptr, int mode = 0644,
                         Durability durability = Durability::Synced);
// Removes the temporary files writeFileAtomically left for the path when it was
// interrupted ("<path>.tmp-" and six letters or digits; regular files only). Only
// while no other write of the path is under way.
void removeStaleTemporaryFiles(const std::string& path);
bool fileExists(const std::string& path);   // anything, symbolic links not followed
bool isDirectory(const std::string& path);  // follows symbolic links
bool isRegularFile(const std::string& path);
// Creates the folder and its missing parents (mode 0700 for new ones by default).
bool createDirectories(const std::string& path, Error* error = nullptr, int mode = 0700);
bool removeFile(const std::string& path, Error* error = nullptr); // a missing file is not an error
bool removeTree(const std::string& path, Error* error = nullptr);
bool copyFile(const std::string& from, const std::string& to, Error* error = nullptr);
bool moveFile(const std::string& from, const std::string& to, Error* error = nullptr);
std::vector<std::string> listDirectory(const std::string& path); // names, without "." and ".."
std::string dirname(const std::string& path);
std::string basename(const std::string& path);
std::string extension(const std::string& path);          // without the dot, as written
std::string deletingExtension(const std::string& path);

} // namespace orvane::FileUtil

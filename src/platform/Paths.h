#pragma once
// The user's folders. Read from the environment on every call (tests give each
// test its own HOME and XDG folders), following the XDG base-directory rules.

#include <string>

namespace orvane::Paths {

std::string homeDir();
std::string userDataDir();   // $XDG_DATA_HOME or ~/.local/share
std::string userConfigDir(); // $XDG_CONFIG_HOME or ~/.config
std::string userCacheDir();  // $XDG_CACHE_HOME or ~/.cache
std::string tempDir();       // $TMPDIR or /tmp
// The documents folder that <config>/user-dirs.dirs names (XDG_DOCUMENTS_DIR);
// empty when it names none. Whether the folder exists is not checked.
std::string documentsDir();

// The application's own folders beneath them.
std::string appConfigDir(); // <config>/orvane
std::string appCacheDir();  // <cache>/Orvane

// Joins path components with one "/" between them.
std::string join(const std::string& a, const std::string& b);
template <typename... Rest>
std::string join(const std::string& a, const std::string& b, const Rest&... rest)
{
    return join(join(a, b), rest...);
}

} // namespace orvane::Paths

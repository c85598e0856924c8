#pragma once
// Profiles of a chosen size for the benchmarks and for `make-profile`: history
// pages, bookmarks and a session, written in the program's own formats.

#include "platform/Value.h"

#include <string>
#include <vector>

namespace orvane::bench {

// "history.sqlite" in `profileDir` with `pages` pages visited over the 8 days
// before `now` (inside the default lifetime), 5,000 sites.
bool writeHistory(const std::string& profileDir, int pages, double now);

// A stored bookmark tree of `count` bookmarks, 100 to a folder, under the menu;
// the bar is empty.
Value storedBookmarkTree(int count);
// "bookmarks.plist" in `profileDir` holding that tree.
bool writeBookmarks(const std::string& profileDir, int count);

// "WindowState.plist" in the profile folder the program would use now (set
// ORVANE_PROFILE_DIR first): one window with these tabs, `selected` chosen.
bool writeSession(const std::vector<std::string>& tabURLs, std::size_t selected);

// A new temporary folder (removed by the caller).
std::string makeTemporaryFolder(const char* pattern);

} // namespace orvane::bench

#pragma once
// Reads Opera hotlist text files ("#FOLDER", "#URL", "#SEPERATOR" entries with
// KEY=value properties, "-" closing a folder).

#include "bookmarks/BookmarkFolder.h"

#include <string_view>

namespace orvane {

class OperaBookmarkConverter {
public:
    static OperaBookmarkConverter operaBookmarkConverter() { return {}; }

    BookmarkFolderPtr bookmarksFromFile(const std::string& path) const;
    BookmarkFolderPtr bookmarksFromData(std::string_view bytes) const;
};

} // namespace orvane

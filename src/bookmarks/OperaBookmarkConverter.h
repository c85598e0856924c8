#pragma once
// Reads Opera hotlist text files ("#FOLDER", "#URL", "#SEPERATOR" entries with
// KEY=value properties, "-" closing a folder).

#include "bookmarks/BookmarkFolder.h"
#include "bookmarks/BookmarkImportLimits.h"

#include <string_view>

namespace orvane {

class OperaBookmarkConverter {
public:
    static OperaBookmarkConverter operaBookmarkConverter() { return {}; }

    BookmarkFolderPtr bookmarksFromFile(const std::string& path, BookmarkImportLimits* limits = nullptr) const;
    BookmarkFolderPtr bookmarksFromData(std::string_view bytes, BookmarkImportLimits* limits = nullptr) const;
};

} // namespace orvane

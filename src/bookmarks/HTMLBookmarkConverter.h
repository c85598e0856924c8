#pragma once
// Reads and writes the Netscape bookmark-file HTML format that every browser
// imports and exports. The reader runs the file through a real HTML parser
// (no network, no external entities, no scripts) and then normalises the
// shapes real exports have: folders as <DT><H3> followed by their <DL> (inside
// the <DT>, after it, or inside a following <DD> with the description),
// descriptions in <DD>, separators as <HR>. Nesting and folder sizes are kept
// within the limits of the stored bookmark format.

#include "bookmarks/BookmarkFolder.h"
#include "bookmarks/BookmarkImportLimits.h"

#include <string_view>

namespace orvane {

class HTMLBookmarkConverter {
public:
    static HTMLBookmarkConverter htmlBookmarkConverter() { return {}; }

    // A new detached folder with the file's content, or null. What had to change
    // to keep the stored format's limits is counted in `limits` when given.
    BookmarkFolderPtr bookmarksFromFile(const std::string& path, BookmarkImportLimits* limits = nullptr) const;
    BookmarkFolderPtr bookmarksFromData(std::string_view bytes, BookmarkImportLimits* limits = nullptr) const;
    // Writes every collection of the root; false when the file could not be made
    // or written (a folder at the path is never replaced).
    bool writeBookmarks(const BookmarkFolderPtr& root, const std::string& toFile) const;

    // Control characters (line ends included) become one space each run, then
    // spaces and tabs are trimmed at both ends.
    static std::string cleanedStringFromHTMLBookmarkImport(std::string_view s);

    // Folders nested deeper than this below the imported folder are flattened into
    // their deepest allowed ancestor, so the result can always be stored.
    static constexpr int kMaxImportNesting = 90;
};

} // namespace orvane

/*
 * The converter holds no state, so a temporary one is enough for a single call. The reading
 * methods return null on failure, and writeBookmarks() returns false.
 */
#pragma once
// Reads and writes the bookmarks property list of Safari-style browsers
// ("WebBookmarkType" nodes), in XML or binary form.

#include "bookmarks/BookmarkFolder.h"
#include "bookmarks/BookmarkImportLimits.h"
#include "platform/PropertyList.h"

namespace orvane {

class SafariBookmarkConverter {
public:
    static SafariBookmarkConverter safariBookmarkConverter() { return {}; }

    // Pass limits to learn how many items were dropped or folders flattened; null imports the same
    // way without reporting it.
    BookmarkFolderPtr bookmarksFromFile(const std::string& path, BookmarkImportLimits* limits = nullptr) const;
    BookmarkFolderPtr bookmarksFromPropertyList(const Value& plist, BookmarkImportLimits* limits = nullptr) const;
    bool writeBookmarks(const BookmarkFolderPtr& root, const std::string& toFile,
                        PropertyList::Format format = PropertyList::Format::XML) const;

    // May return a null value, for a separator or an unknown smart folder, which must not be put
    // into a children array.
    Value safariDictionaryForBookmarkItem(const BookmarkItem& item) const;
    Value safariDictionaryForBookmark(const Bookmark& bookmark) const;
    Value safariDictionaryForBookmarkFolder(const BookmarkFolder& folder) const;
    Value safariDictionaryForSmartFolder(const BookmarkFolder& folder) const;

private:
    void readFolder(const Value& dict, BookmarkFolder& folder, int nesting, BookmarkImportLimits& limits) const;
};

} // namespace orvane

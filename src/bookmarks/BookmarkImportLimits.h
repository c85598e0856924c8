#pragma once
// What an import had to change so that the bookmarks it read can be stored:
// folders nested too deep are merged into their deepest allowed ancestor, and
// entries beyond the most a folder may hold are left out. The import tells the
// user when either happened.

#include "bookmarks/BookmarkFolder.h"

#include <cstddef>

namespace orvane {

struct BookmarkImportLimits {
    std::size_t flattenedFolders = 0; // folders whose entries went to the folder above
    std::size_t droppedItems = 0;     // entries left out of a full folder

    bool any() const { return flattenedFolders || droppedItems; }
    BookmarkImportLimits& operator+=(const BookmarkImportLimits& other)
    {
        flattenedFolders += other.flattenedFolders;
        droppedItems += other.droppedItems;
        return *this;
    }

    // Brings a detached folder within the limits: folders more than `maxNesting`
    // levels below it are flattened, and no folder keeps more than
    // `maxChildren` entries. Walks without recursion; counts what it changed.
    void enforce(BookmarkFolder& folder, int maxNesting, std::size_t maxChildren);

    // What the user is told: one sentence per kind of change.
    std::string informativeText() const;
};

} // namespace orvane

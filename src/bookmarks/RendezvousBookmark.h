#pragma once
// An entry of the Bonjour collection: a bookmark standing for a local network
// service, resolved to an address on demand. It leaves no desktop-search file.

#include "bookmarks/Bookmark.h"

namespace orvane {

class RendezvousBookmark : public Bookmark {
public:
    static std::shared_ptr<RendezvousBookmark> initWithServiceID(std::int32_t serviceID);

    std::int32_t serviceID() const { return mServiceID; }
    void setServiceID(std::int32_t serviceID) { mServiceID = serviceID; }
    bool resolved() const { return mResolved; }
    void setResolved(bool resolved) { mResolved = resolved; }

    Value writeNativeDictionary() const override { return Value(Dictionary{}); }
    void writeBookmarksMetadataToPath(const std::string&) const override {}
    void removeBookmarksMetadataFromPath(const std::string&) const override {}
    std::optional<BookmarkMetadata> metadata() const override { return std::nullopt; }
    std::string description() const override;
    BookmarkItemPtr copy() const override;

private:
    std::int32_t mServiceID = 0;
    bool mResolved = false;
};

} // namespace orvane

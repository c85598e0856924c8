/*
 * Builds and copies bookmarks that carry the number of a local service.
 */
#include "bookmarks/RendezvousBookmark.h"

#include <cstdio>

namespace orvane {

std::shared_ptr<RendezvousBookmark> RendezvousBookmark::initWithServiceID(std::int32_t serviceID)
{
    auto b = std::make_shared<RendezvousBookmark>();
    b->mServiceID = serviceID;
    return b;
}

BookmarkItemPtr RendezvousBookmark::copy() const
{
    // The copy takes the service number but starts unresolved, since mResolved is not carried
    // over.
    auto b = std::make_shared<RendezvousBookmark>();
    copyBookmarkFieldsTo(*b);
    b->mServiceID = mServiceID;
    return b;
}

std::string RendezvousBookmark::description() const { return Bookmark::description(); }

} // namespace orvane

// Feeds arbitrary bytes through the property-list reader into the Safari-style
// bookmark reader, and writes what it read back in that format.
#include "bookmarks/BookmarkManager.h"
#include "bookmarks/SafariBookmarkConverter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto plist = PropertyList::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!plist || !plist->isDictionary())
        return 0;
    BookmarkManager::startSuppressingChangeNotifications();
    auto converter = SafariBookmarkConverter::safariBookmarkConverter();
    auto folder = converter.bookmarksFromPropertyList(*plist);
    BookmarkManager::stopSuppressingChangeNotifications();
    if (!folder)
        return 0;
    Value root = Value::dictionary({{"Children", Value::array({folder->writeNativeDictionary()})}});
    if (!BookmarkManager::validateBookmarksPropertyList(root))
        std::abort();
    (void)PropertyList::toXML(converter.safariDictionaryForBookmarkFolder(*folder));
    return 0;
}

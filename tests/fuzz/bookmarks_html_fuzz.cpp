// Feeds arbitrary bytes to the bookmark HTML reader and checks that whatever it
// reads can be stored as a collection and written back out.
#include "bookmarks/BookmarkManager.h"
#include "bookmarks/HTMLBookmarkConverter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    BookmarkManager::startSuppressingChangeNotifications();
    BookmarkImportLimits limits;
    auto folder = HTMLBookmarkConverter::htmlBookmarkConverter().bookmarksFromData(bytes, &limits);
    BookmarkManager::stopSuppressingChangeNotifications();
    if (!folder)
        return 0;
    // Imports keep the stored format's limits: placed as a collection under the root, it validates.
    Value collection = folder->writeNativeDictionary();
    Value root = Value::dictionary({{"Children", Value::array({collection})}});
    if (!BookmarkManager::validateBookmarksPropertyList(root))
        std::abort();
    return 0;
}

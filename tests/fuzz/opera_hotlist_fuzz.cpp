// Feeds arbitrary bytes to the Opera hotlist reader and checks that whatever it
// reads can be stored as a collection.
#include "bookmarks/BookmarkManager.h"
#include "bookmarks/OperaBookmarkConverter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    BookmarkManager::startSuppressingChangeNotifications();
    auto folder = OperaBookmarkConverter::operaBookmarkConverter().bookmarksFromData(bytes);
    BookmarkManager::stopSuppressingChangeNotifications();
    if (!folder)
        return 0;
    Value root = Value::dictionary({{"Children", Value::array({folder->writeNativeDictionary()})}});
    if (!BookmarkManager::validateBookmarksPropertyList(root))
        std::abort();
    return 0;
}

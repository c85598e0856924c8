// Feeds arbitrary bytes as "bookmarks.plist": whatever the validator accepts, the
// reader reads and the writer writes back; what is written validates again, reads
// back as a property list, and a second read and write give the same list.
#include "bookmarks/BookmarkFolder.h"
#include "bookmarks/BookmarkManager.h"
#include "platform/PropertyList.h"

#include "FuzzProfile.h"

#include <cstddef>
#include <cstdint>

using namespace orvane;

namespace {

Value readAndWrite(const Value& plist)
{
    auto root = BookmarkFolder::create();
    root->setIsRoot(true);
    root->readNativeDictionary(plist);
    return root->writeNativeDictionary();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto plist = PropertyList::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!plist || !BookmarkManager::validateBookmarksPropertyList(*plist))
        return 0;
    BookmarkManager::startSuppressingChangeNotifications();
    Value written = readAndWrite(*plist);
    fuzz::require(!written.isNull());
    fuzz::require(BookmarkManager::validateBookmarksPropertyList(written));
    auto xml = PropertyList::toCheckedXML(written);
    fuzz::require(xml.has_value());
    auto back = PropertyList::parse(*xml);
    fuzz::require(back && BookmarkManager::validateBookmarksPropertyList(*back));
    fuzz::require(readAndWrite(*back) == *back);
    BookmarkManager::stopSuppressingChangeNotifications();
    return 0;
}

// Feeds arbitrary bytes as "WindowState.plist" to the session sanitiser: what it
// keeps is kept again unchanged, and is written as a file that reads back.
#include "app/SessionManager.h"
#include "platform/PropertyList.h"

#include "FuzzProfile.h"

#include <cstddef>
#include <cstdint>

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto plist = PropertyList::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!plist)
        return 0;
    auto state = SessionManager::sanitizedWindowState(*plist);
    if (!state)
        return 0;
    auto again = SessionManager::sanitizedWindowState(*state);
    fuzz::require(again && *again == *state);
    auto xml = PropertyList::toCheckedXML(*state);
    fuzz::require(xml.has_value());
    auto back = PropertyList::parse(*xml);
    fuzz::require(back && SessionManager::sanitizedWindowState(*back).has_value());
    return 0;
}

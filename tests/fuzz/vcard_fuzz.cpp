// Feeds arbitrary text to the vCard reader of the Address Book collection and
// checks that every contact it reads gets a title and keeps its addresses.
#include "bookmarks/AddressBookManager.h"

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // The folder reader passes only UTF-8 text on.
    if (!g_utf8_validate(text.data(), gssize(text.size()), nullptr))
        return 0;
    for (const auto& contact : VCardReader::contactsFromData(text)) {
        if (AddressBookManager::titleForContact(contact).empty())
            std::abort();
        for (const auto& url : contact.urls)
            if (url.empty())
                std::abort();
    }
    return 0;
}

// Feeds arbitrary bytes to the vCard reader of the address book and checks
// that every card it reads gets a title, keeps only non-empty addresses, gives
// only UTF-8 text, and is found again by each of its mail addresses.
#include "bookmarks/AddressBookManager.h"

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace orvane;

namespace {

void requireText(const std::string& s)
{
    if (!g_utf8_validate(s.data(), gssize(s.size()), nullptr))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The folder reader passes a file's bytes on as they are: any character set.
    std::string_view text(reinterpret_cast<const char*>(data), size);
    AddressBook book(VCardReader::contactsFromData(text));
    for (const auto& contact : book.contacts()) {
        const std::string title = AddressBookManager::titleForContact(contact);
        if (title.empty())
            std::abort();
        for (const std::string* s : {&title, &contact.firstName, &contact.lastName, &contact.organization, &contact.formattedName})
            requireText(*s);
        for (const auto& url : contact.urls) {
            if (url.empty())
                std::abort();
            requireText(url);
        }
        for (const auto& email : contact.emails) {
            if (email.empty())
                std::abort();
            requireText(email);
            auto name = book.realNameForEmailAddress(email);
            if (!name)
                std::abort();
            requireText(*name);
        }
    }
    return 0;
}

#pragma once
// Fills the Address Book collection: one bookmark per contact with a web
// address, read from the vCard files of the folder the user allowed
// (QVContactsAccess), and filled again whenever a file of that folder changes.

#include "bookmarks/BookmarkFolder.h"

#include <gio/gio.h>
#include <string_view>

namespace orvane {

// One person or company card of the address book.
struct AddressBookContact {
    std::string firstName, lastName, organization, formattedName;
    bool companyCard = false;     // shown as a company (X-ABShowAs:COMPANY, or KIND:org)
    bool lastNameFirst = false;   // the card's own name order
    std::vector<std::string> urls; // the primary one first
};

class VCardReader {
public:
    // Every card of a vCard text (versions 2.1, 3.0 and 4.0).
    static std::vector<AddressBookContact> contactsFromData(std::string_view text);
    // The cards of every ".vcf" file of a folder, files in name order.
    static std::vector<AddressBookContact> contactsInFolder(const std::string& folder);
};

class AddressBookManager {
public:
    explicit AddressBookManager(BookmarkFolderPtr folder);
    ~AddressBookManager();
    AddressBookManager(const AddressBookManager&) = delete;
    AddressBookManager& operator=(const AddressBookManager&) = delete;

    // Empties the collection and, with contacts permission, fills it again.
    void fillAddressBook();
    // The title a contact's bookmark gets.
    static std::string titleForContact(const AddressBookContact& contact);

private:
    void watchFolder();

    BookmarkFolderPtr mAddressBookFolder;
    GFileMonitor* mMonitor = nullptr;
    std::string mWatchedFolder;
};

} // namespace orvane

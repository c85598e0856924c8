#pragma once
// Fills the Address Book collection: one bookmark per contact with a web
// address, read from the vCard files of the folder the user allowed
// (QVContactsAccess), and filled again whenever a file of that folder changes.

#include "bookmarks/AddressBook.h"
#include "bookmarks/BookmarkFolder.h"

#include <gio/gio.h>

namespace orvane {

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

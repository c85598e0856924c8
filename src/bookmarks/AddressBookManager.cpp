/*
 * Keeps a bookmark folder in step with a directory of vCard files. The constructor fills the
 * folder once, and a directory monitor then calls the same fill again on file events. A fill
 * merges nothing: it empties the folder and rebuilds it from the cards. The monitor is set up from
 * inside the fill, after the permission check.
 */
#include "bookmarks/AddressBookManager.h"

#include "bookmarks/QVContactsAccess.h"
#include "platform/Localization.h"
#include "profile/AppStrings.h"

#include <glib.h>

namespace orvane {

AddressBookManager::AddressBookManager(BookmarkFolderPtr folder) : mAddressBookFolder(std::move(folder))
{
    fillAddressBook();
}

AddressBookManager::~AddressBookManager()
{
    if (mMonitor) {
        // The signal handler holds this object as a bare pointer, so it is disconnected before the
        // monitor is released; a late event would otherwise reach a destroyed manager.
        g_signal_handlers_disconnect_by_data(mMonitor, this);
        g_file_monitor_cancel(mMonitor);
        g_object_unref(mMonitor);
    }
}

void AddressBookManager::watchFolder()
{
    std::string folder = QVContactsAccess::contactsFolder();
    if (folder == mWatchedFolder)
        return;
    if (mMonitor) {
        g_signal_handlers_disconnect_by_data(mMonitor, this);
        g_file_monitor_cancel(mMonitor);
        g_object_unref(mMonitor);
        mMonitor = nullptr;
    }
    mWatchedFolder = folder;
    if (folder.empty())
        return;
    GFile* file = g_file_new_for_path(folder.c_str());
    mMonitor = g_file_monitor_directory(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
    g_object_unref(file);
    if (mMonitor)
        g_signal_connect(mMonitor, "changed", G_CALLBACK(+[](GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event,
                                                             gpointer self) {
            // A file being written can send many CHANGED events; they are passed over, and the
            // refill comes with the CHANGES_DONE_HINT that follows, or with a creation, deletion
            // or move.
            if (event != G_FILE_MONITOR_EVENT_CHANGED)
                static_cast<AddressBookManager*>(self)->fillAddressBook();
        }), this);
}

std::string AddressBookManager::titleForContact(const AddressBookContact& c)
{
    std::string name;
    if (!c.firstName.empty() && !c.lastName.empty())
        name = c.lastNameFirst ? c.lastName + " " + c.firstName : c.firstName + " " + c.lastName;
    else if (!c.firstName.empty())
        name = c.firstName;
    else if (!c.lastName.empty())
        name = c.lastName;
    if (c.companyCard) {
        std::string company = c.organization.empty() ? localizedString("<No Company Name>") : c.organization;
        // The company comes first in the arguments: "Acme" with the person "Ann Lee" passes
        // {"Acme", "Ann Lee"} to the format.
        if (!name.empty())
            return AppStrings::formatString(localizedString("CompanyCardWithPersonNameFormat"), {company, name});
        return company;
    }
    if (name.empty())
        name = c.formattedName;
    return name.empty() ? localizedString("<No Name>") : name;
}

void AddressBookManager::fillAddressBook()
{
    if (!mAddressBookFolder)
        return;
    mAddressBookFolder->setAccumulateUpdateNotifications(true);
    // Taking the last child each time leaves no later child to shift.
    while (mAddressBookFolder->count() > 0)
        mAddressBookFolder->deleteChild(mAddressBookFolder->objectAtIndex(mAddressBookFolder->count() - 1));
    if (QVContactsAccess::isAuthorized()) {
        watchFolder();
        for (const auto& contact : VCardReader::contactsInFolder(QVContactsAccess::contactsFolder())) {
            if (contact.urls.empty())
                continue;
            mAddressBookFolder->appendChild(Bookmark::bookmarkWithTitle(titleForContact(contact), contact.urls.front()));
        }
    }
    mAddressBookFolder->setAccumulateUpdateNotifications(false);
}

} // namespace orvane

/*
 * Keeps the contacts answer in two preferences, a status number and a folder path, and maps the
 * status to what a request should do next. The readers fall back to a default while no preference
 * manager exists, and the writers go straight to the shared one. Dialog texts are looked up by key
 * at each call.
 */
#include "bookmarks/QVContactsAccess.h"

#include "platform/FileUtil.h"
#include "platform/Localization.h"
#include "profile/PreferenceManager.h"

namespace orvane {

ContactsAuthorizationStatus QVContactsAccess::authorizationStatus()
{
    if (!PreferenceManager::sharedInstanceDontCreate())
        return ContactsAuthorizationStatus::NotDetermined;
    bool found = false;
    int value = PreferenceManager::sharedInstance().getIntPref(kOrvanePrefContactsAccess, &found);
    // A missing or out-of-range number counts as never asked, so the cast below yields a named
    // status: 3 gives Authorized, while -1 or 5 gives NotDetermined.
    if (!found || value < 0 || value > int(ContactsAuthorizationStatus::Limited))
        return ContactsAuthorizationStatus::NotDetermined;
    return ContactsAuthorizationStatus(value);
}

bool QVContactsAccess::isAuthorized()
{
    return authorizationStatus() == ContactsAuthorizationStatus::Authorized && !contactsFolder().empty();
}

void QVContactsAccess::allow(const std::string& folder)
{
    auto& prefs = PreferenceManager::sharedInstance();
    // The folder is stored before the status, so that Authorized is not recorded ahead of the
    // folder that isAuthorized() also needs.
    prefs.setPref(kOrvanePrefContactsFolder, folder);
    prefs.setPref(kOrvanePrefContactsAccess, std::int32_t(ContactsAuthorizationStatus::Authorized));
}

void QVContactsAccess::deny()
{
    // The folder preference is left as it was; the status alone makes isAuthorized() false.
    PreferenceManager::sharedInstance().setPref(kOrvanePrefContactsAccess, std::int32_t(ContactsAuthorizationStatus::Denied));
}

std::string QVContactsAccess::contactsFolder()
{
    if (!PreferenceManager::sharedInstanceDontCreate())
        return {};
    return PreferenceManager::sharedInstance().getStringPref(kOrvanePrefContactsFolder);
}

QVContactsAccess::Request QVContactsAccess::requestFor(ContactsAuthorizationStatus status)
{
    switch (status) {
    case ContactsAuthorizationStatus::Authorized:
        return Request::AnswerYes;
    case ContactsAuthorizationStatus::NotDetermined:
        return Request::Ask;
    // Denied, Restricted and Limited end here, so a user who has refused is not asked again.
    default:
        return Request::ShowUnavailable;
    }
}

std::string QVContactsAccess::askMessage() { return localizedString("ContactsAccessAskMessage"); }
std::string QVContactsAccess::askInformativeText() { return localizedString("ContactsAccessAskInformative"); }
std::string QVContactsAccess::askAllowButton() { return localizedString("ContactsAccessAllowButton"); }
std::string QVContactsAccess::askDenyButton() { return localizedString("ContactsAccessDenyButton"); }
std::string QVContactsAccess::chooseFolderTitle() { return localizedString("ContactsFolderPanelTitle"); }
std::string QVContactsAccess::unavailableMessage() { return localizedString("Contacts access is unavailable"); }
std::string QVContactsAccess::unavailableInformativeText() { return localizedString("ContactsAccessUnavailableInformative"); }
std::string QVContactsAccess::okButton() { return localizedString("OK"); }

} // namespace orvane

#pragma once
// Permission to read the user's contacts, asked once and remembered as a
// preference. On this desktop the contacts are the vCard files (".vcf") of a
// folder the user names when allowing access; the chosen folder is remembered
// too.

#include <string>

namespace orvane {

// The remembered answer (preference "orvane.contacts.access").
inline constexpr const char* kOrvanePrefContactsAccess = "orvane.contacts.access";
// The folder of vCard files (preference "orvane.contacts.folder").
inline constexpr const char* kOrvanePrefContactsFolder = "orvane.contacts.folder";

enum class ContactsAuthorizationStatus : int {
    NotDetermined = 0,
    Restricted = 1,
    Denied = 2,
    Authorized = 3,
    Limited = 4,
};

class QVContactsAccess {
public:
    static ContactsAuthorizationStatus authorizationStatus();
    // Authorized, with a folder named; any other status (limited included) is not.
    static bool isAuthorized();
    // Remembers the user's answer; allowing names the folder.
    static void allow(const std::string& folder);
    static void deny();
    static std::string contactsFolder();

    // What the request does for a status: answer at once, ask the user, or say
    // that access is unavailable.
    enum class Request { AnswerYes, Ask, ShowUnavailable };
    static Request requestFor(ContactsAuthorizationStatus status);

    // Texts of the question and of the refusal alert.
    static std::string askMessage();
    static std::string askInformativeText();
    static std::string askAllowButton();
    static std::string askDenyButton();
    static std::string chooseFolderTitle();
    static std::string unavailableMessage();
    static std::string unavailableInformativeText();
    static std::string okButton();
};

} // namespace orvane

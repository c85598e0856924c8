#pragma once
// The address book of this desktop: the vCard files (".vcf") of the folder the
// user allowed (QVContactsAccess). Cards are read and written with
// libebook-contacts' EVCard, which knows vCard's line folding, escapes, text
// encodings and character sets. The page context menu asks it about mail
// addresses: who holds one, by what name, and it adds a new card for one.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// One person or company card of the address book.
struct AddressBookContact {
    std::string firstName, lastName, organization, formattedName;
    bool companyCard = false;        // shown as a company (X-ABShowAs:COMPANY, or KIND:org)
    bool lastNameFirst = false;      // the card's own name order
    std::vector<std::string> urls;   // the preferred one first
    std::vector<std::string> emails; // the preferred one first
    std::string file;                // the file the card was read from (empty for text)
};

class VCardReader {
public:
    // Every card of a vCard text (versions 2.1, 3.0 and 4.0): UTF-8, UTF-16
    // after a byte-order mark, or an 8-bit card of an old program (read as
    // Windows-1252 unless it names its character set). Bytes that still are not
    // text are replaced, never a reason to drop a card.
    static std::vector<AddressBookContact> contactsFromData(std::string_view text);
    // The cards of every ".vcf" file of a folder, files in name order.
    static std::vector<AddressBookContact> contactsInFolder(const std::string& folder);
};

class VCardWriter {
public:
    // The vCard 3.0 text of a new person with one work mail address: a fresh
    // UID, the address as its shown name (FN, which vCard 3.0 requires) and an
    // empty structured name.
    static std::string newPersonCard(const std::string& address);
    // The file name a new card for the address gets: the address with the
    // characters a file name cannot hold replaced, ".vcf" appended.
    static std::string fileNameForAddress(const std::string& address);
    // Writes a new person card for the address into the folder, never over a
    // file already there ("a@x.org.vcf", else "a@x.org 2.vcf", ...). Answers
    // the new file's path, or nothing with the reason in `error`.
    static std::optional<std::string> addNewPersonFromEmail(const std::string& folder, const std::string& address,
                                                            std::string* error = nullptr);
};

// Look-ups over the cards of the address book.
class AddressBook {
public:
    explicit AddressBook(std::vector<AddressBookContact> contacts) : mContacts(std::move(contacts)) {}
    // The cards of the allowed folder; none without contacts permission.
    static AddressBook allowedContacts();

    // The first card (in file-name order, then in its file) holding the mail
    // address, compared without regard to case; null when none does.
    const AddressBookContact* recordFromEmail(const std::string& address) const;
    bool emailAddressExistsInAddressBook(const std::string& address) const { return recordFromEmail(address); }
    // The name of the card holding the address: a company card's organization;
    // else the first and the last name, one of them, the card's shown name, or
    // the address itself. Nothing when no card holds the address.
    std::optional<std::string> realNameForEmailAddress(const std::string& address) const;

    const std::vector<AddressBookContact>& contacts() const { return mContacts; }

private:
    std::vector<AddressBookContact> mContacts;
};

} // namespace orvane

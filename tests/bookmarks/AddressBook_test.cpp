// The address book's vCard files: cards read with their names, web and mail
// addresses through folding, escapes and character sets; a new card written
// into the folder and read back with its address; look-ups by mail address.
#include "bookmarks/AddressBook.h"
#include "platform/FileUtil.h"
#include "support/TestEnvironment.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>

using namespace orvane;
using namespace orvane::test;

namespace {

using Strings = std::vector<std::string>;

// The text in UTF-16, little-endian, after its byte-order mark.
std::string utf16(const std::string& text)
{
    gsize written = 0;
    char* bytes = g_convert(text.data(), gssize(text.size()), "UTF-16LE", "UTF-8", nullptr, &written, nullptr);
    std::string out = "\xFF\xFE" + std::string(bytes, written);
    g_free(bytes);
    return out;
}

} // namespace

TEST(AddressBook, CardsAreReadThroughFoldingEscapesAndCharacterSets)
{
    struct Case {
        const char* name;
        std::string text;
        std::string first, last, formatted;
        Strings emails, urls;
    } cases[] = {
        {"3.0, folded with CRLF and a space", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jane;;;\r\nFN:Jane Doe\r\n"
                                               "EMAIL;TYPE=INTERNET:jane@ex\r\n ample.org\r\nEND:VCARD\r\n",
         "Jane", "Doe", "Jane Doe", {"jane@example.org"}, {}},
        {"2.1, folded with a tab", "BEGIN:VCARD\nVERSION:2.1\nN:Roe;Rick\nEMAIL;INTERNET:rick@\n\texample.org\nEND:VCARD\n",
         "Rick", "Roe", "", {"rick@example.org"}, {}},
        {"lines ended by CR alone", "BEGIN:VCARD\rVERSION:3.0\rN:Mac;Old\rEMAIL:old@\r mac.example\rEND:VCARD\r",
         "Old", "Mac", "", {"old@mac.example"}, {}},
        {"escaped commas, semicolons and a line break",
         "BEGIN:VCARD\nVERSION:3.0\nN:O\\;Neil;Ann\\, Jr.\nFN:Ann\\, Jr.\\nO\\;Neil\nEMAIL:ann@x.org\nEND:VCARD\n",
         "Ann, Jr.", "O;Neil", "Ann, Jr.\nO;Neil", {"ann@x.org"}, {}},
        {"quoted-printable UTF-8", "BEGIN:VCARD\r\nVERSION:2.1\r\nN;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:M=C3=BCller;J=C3=B6rg\r\n"
                                   "EMAIL;PREF;INTERNET:j@x.de\r\nEND:VCARD\r\n",
         "J\u00f6rg", "M\u00fcller", "", {"j@x.de"}, {}},
        {"quoted-printable soft line breaks", "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:Anna-=\r\n"
                                              "Maria M=C3=BC=\r\nller\r\nEMAIL:am@x.de\r\nEND:VCARD\r\n",
         "", "", "Anna-Maria M\u00fcller", {"am@x.de"}, {}},
        {"8-bit card without a character set", "BEGIN:VCARD\nVERSION:2.1\nN:M\xfcller;J\xf6rg\nEMAIL:j@x.de\nEND:VCARD\n",
         "J\u00f6rg", "M\u00fcller", "", {"j@x.de"}, {}},
        {"UTF-8 after a byte-order mark", "\xEF\xBB\xBF" "BEGIN:VCARD\r\nN:Ng;Bo\r\nEMAIL:bo@x.org\r\nEND:VCARD\r\n",
         "Bo", "Ng", "", {"bo@x.org"}, {}},
        {"UTF-16", utf16("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Bj\u00f6rk;\r\nEMAIL:b@x.is\r\nEND:VCARD\r\n"),
         "", "Bj\u00f6rk", "", {"b@x.is"}, {}},
        {"the preferred address first, lower-case names, groups",
         "begin:vcard\nversion:3.0\nemail:b@x.org\nitem1.EMAIL;TYPE=pref:a@x.org\nURL:http://b.example/\n"
         "URL;PREF=1:http://a.example/\nend:vcard\n",
         "", "", "", {"a@x.org", "b@x.org"}, {"http://a.example/", "http://b.example/"}},
    };
    for (const auto& c : cases) {
        auto contacts = VCardReader::contactsFromData(c.text);
        ASSERT_EQ(contacts.size(), 1u) << c.name;
        EXPECT_EQ(contacts[0].firstName, c.first) << c.name;
        EXPECT_EQ(contacts[0].lastName, c.last) << c.name;
        EXPECT_EQ(contacts[0].formattedName, c.formatted) << c.name;
        EXPECT_EQ(contacts[0].emails, c.emails) << c.name;
        EXPECT_EQ(contacts[0].urls, c.urls) << c.name;
    }

    // Several cards in a text, in order; one without its end is left out.
    auto two = VCardReader::contactsFromData("junk\nBEGIN:VCARD\nEMAIL:one@x.org\nEND:VCARD\n"
                                             "BEGIN:VCARD\r\nEMAIL:two@x.org\r\nEND:VCARD\r\n"
                                             "BEGIN:VCARD\nEMAIL:cut@x.org\n");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].emails, Strings{"one@x.org"});
    EXPECT_EQ(two[1].emails, Strings{"two@x.org"});
}

// "Add to Address Book" writes a vCard 3.0 file of its own into the folder,
// never over another file, and the folder reads it back with the address.
TEST(AddressBook, NewCardIsWrittenIntoTheFolderAndReadBack)
{
    std::string folder = makeTempDir("cards");
    writeFile(folder + "/friends.vcf", "BEGIN:VCARD\nVERSION:3.0\nN:Doe;Jane\nEMAIL:jane@example.org\nEND:VCARD\n");

    std::string error;
    auto path = VCardWriter::addNewPersonFromEmail(folder, "new@example.org", &error);
    ASSERT_TRUE(path) << error;
    EXPECT_EQ(*path, folder + "/new@example.org.vcf");
    std::string text = readFile(*path);
    EXPECT_EQ(text.rfind("BEGIN:VCARD\r\nVERSION:3.0\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("EMAIL;TYPE=INTERNET,WORK:new@example.org\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nUID:"), std::string::npos) << text;

    // A second card for the address gets a name of its own.
    auto again = VCardWriter::addNewPersonFromEmail(folder, "new@example.org", &error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(*again, folder + "/new@example.org 2.vcf");

    // An address with the characters vCard escapes and one a file name cannot hold.
    const std::string odd = "o'neil+a,b;c/d@example.org";
    auto oddPath = VCardWriter::addNewPersonFromEmail(folder, odd, &error);
    ASSERT_TRUE(oddPath) << error;
    EXPECT_EQ(*oddPath, folder + "/o'neil+a,b;c_d@example.org.vcf");

    auto contacts = VCardReader::contactsInFolder(folder);
    ASSERT_EQ(contacts.size(), 4u);
    EXPECT_EQ(contacts[0].emails, Strings{"jane@example.org"});
    // Files in name order: "new@example.org 2.vcf" before "new@example.org.vcf".
    EXPECT_EQ(contacts[1].file, *again);
    EXPECT_EQ(contacts[2].file, *path);
    EXPECT_EQ(contacts[2].emails, Strings{"new@example.org"});
    EXPECT_EQ(contacts[3].emails, Strings{odd});
    EXPECT_EQ(contacts[3].formattedName, odd);
    AddressBook book(contacts);
    EXPECT_EQ(book.recordFromEmail("NEW@Example.org"), &book.contacts()[1]);
    EXPECT_EQ(book.realNameForEmailAddress(odd), odd);

    // No folder: a clear error and nothing written.
    std::string gone = folder + "/gone";
    EXPECT_FALSE(VCardWriter::addNewPersonFromEmail(gone, "x@example.org", &error));
    EXPECT_NE(error.find(gone), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(gone));
}

TEST(AddressBook, CardsAreFoundByMailAddressAndNamed)
{
    AddressBook book(VCardReader::contactsFromData(
        "BEGIN:VCARD\nN:Doe;Jane\nEMAIL:Jane@Example.org\nEMAIL:jd@work.example\nEND:VCARD\n"
        "BEGIN:VCARD\nN:Doe;John\nEMAIL:jane@example.org\nEND:VCARD\n"
        "BEGIN:VCARD\nN:Doe;Jane\nORG:Acme\nX-ABShowAs:COMPANY\nEMAIL:sales@acme.example\nEND:VCARD\n"
        "BEGIN:VCARD\nN:;Cher\nEMAIL:cher@x.org\nEND:VCARD\n"
        "BEGIN:VCARD\nN:Solo;\nEMAIL:solo@x.org\nEND:VCARD\n"
        "BEGIN:VCARD\nFN:Shown Name\nEMAIL:fn@x.org\nEND:VCARD\n"
        "BEGIN:VCARD\nEMAIL:nobody@x.org\nEND:VCARD\n"));
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"jane@example.org", "Jane Doe"}, // the first card holding it, without regard to case
        {"JD@WORK.EXAMPLE", "Jane Doe"},  // any of a card's addresses
        {"sales@acme.example", "Acme"},   // a company card: its organization
        {"cher@x.org", "Cher"},
        {"solo@x.org", "Solo"},
        {"fn@x.org", "Shown Name"},
        {"nobody@x.org", "nobody@x.org"}, // no name: the address
        {"stranger@x.org", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [address, name] : cases) {
        EXPECT_EQ(book.realNameForEmailAddress(address), name) << address;
        EXPECT_EQ(book.emailAddressExistsInAddressBook(address), name.has_value()) << address;
    }
}

#include "bookmarks/AddressBook.h"

#include "bookmarks/QVContactsAccess.h"
#include "platform/FileUtil.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <glib.h>
#include <libebook-contacts/libebook-contacts.h>

namespace orvane {

namespace {

// A folder of contacts is small; a file larger than this is not a vCard file.
constexpr std::size_t kMaxVCardFileSize = 16 * 1024 * 1024;

bool named(EVCardAttribute* attr, const char* name)
{
    const char* own = e_vcard_attribute_get_name(attr);
    return own && g_ascii_strcasecmp(own, name) == 0;
}

// Text that is sure to be UTF-8 (EVCard replaces bad bytes; this keeps it so).
std::string validText(const char* s)
{
    if (!s)
        return {};
    if (g_utf8_validate(s, -1, nullptr))
        return s;
    char* valid = g_utf8_make_valid(s, -1);
    std::string out = valid;
    g_free(valid);
    return out;
}

std::string trimmed(std::string s)
{
    while (!s.empty() && g_ascii_isspace(s.back()))
        s.pop_back();
    std::size_t start = 0;
    while (start < s.size() && g_ascii_isspace(s[start]))
        ++start;
    return s.substr(start);
}

// The attribute's values, unescaped and decoded by EVCard.
std::vector<std::string> values(EVCardAttribute* attr)
{
    std::vector<std::string> out;
    for (GList* v = e_vcard_attribute_get_values(attr); v; v = v->next)
        out.push_back(validText(static_cast<const char*>(v->data)));
    return out;
}

// A single text: values split at a stray semicolon are joined again.
std::string text(EVCardAttribute* attr)
{
    std::string out;
    bool first = true;
    for (const std::string& v : values(attr)) {
        out += (first ? "" : ";") + v;
        first = false;
    }
    return trimmed(out);
}

// "TYPE=pref" (3.0), a bare "PREF" (2.1, which EVCard files as a type) or "PREF=1" (4.0).
bool preferred(EVCardAttribute* attr)
{
    if (e_vcard_attribute_has_type(attr, "PREF"))
        return true;
    for (GList* p = e_vcard_attribute_get_params(attr); p; p = p->next) {
        const char* name = e_vcard_attribute_param_get_name(static_cast<EVCardAttributeParam*>(p->data));
        if (name && g_ascii_strcasecmp(name, "PREF") == 0)
            return true;
    }
    return false;
}

// Adds a value to a list, the first preferred one in front.
void addValue(std::vector<std::string>& list, std::size_t& preferredCount, std::string value, bool isPreferred)
{
    if (value.empty())
        return;
    if (isPreferred && preferredCount == 0) {
        list.insert(list.begin(), std::move(value));
        preferredCount = 1;
    } else {
        list.push_back(std::move(value));
    }
}

AddressBookContact contactFromCard(EVCard* card)
{
    AddressBookContact c;
    std::size_t preferredURLs = 0, preferredEmails = 0;
    for (GList* l = e_vcard_get_attributes(card); l; l = l->next) {
        auto* attr = static_cast<EVCardAttribute*>(l->data);
        if (named(attr, EVC_N)) {
            auto parts = values(attr);
            c.lastName = parts.size() > 0 ? trimmed(parts[0]) : std::string();
            c.firstName = parts.size() > 1 ? trimmed(parts[1]) : std::string();
        } else if (named(attr, EVC_FN)) {
            c.formattedName = text(attr);
        } else if (named(attr, EVC_ORG)) {
            auto parts = values(attr);
            c.organization = parts.empty() ? std::string() : trimmed(parts[0]);
        } else if (named(attr, EVC_URL)) {
            addValue(c.urls, preferredURLs, text(attr), preferred(attr));
        } else if (named(attr, EVC_EMAIL)) {
            addValue(c.emails, preferredEmails, text(attr), preferred(attr));
        } else if (named(attr, "X-ABSHOWAS")) {
            c.companyCard = g_ascii_strcasecmp(text(attr).c_str(), "COMPANY") == 0;
        } else if (named(attr, "KIND")) {
            c.companyCard = g_ascii_strcasecmp(text(attr).c_str(), "ORG") == 0;
        } else if (named(attr, "X-ORVANE-NAMEORDER") || named(attr, "X-EVOLUTION-NAMEORDER")) {
            c.lastNameFirst = g_ascii_strcasecmp(text(attr).c_str(), "LASTFIRST") == 0;
        }
    }
    return c;
}

// The line that starts at `pos`, without its end (CRLF, LF or a lone CR, as
// EVCard counts them); `pos` moves to the next line.
std::string_view nextLine(std::string_view text, std::size_t& pos)
{
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos)
        end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end;
    if (pos < text.size() && text[pos] == '\r')
        ++pos;
    if (pos < text.size() && text[pos] == '\n' && (pos == end || text[pos - 1] == '\r'))
        ++pos;
    return line;
}

// The line's text without its line end and surrounding blanks, in capitals.
std::string lineKey(std::string_view line)
{
    std::string out;
    for (char ch : line)
        if (!g_ascii_isspace(ch))
            out += g_ascii_toupper(ch);
    return out;
}

// A card's text in UTF-8. Cards of old programs come in their system's 8-bit
// character set; without a CHARSET of their own (which EVCard applies) they
// are read as Windows-1252, else Latin-1, which takes any byte.
std::string utf8Card(std::string_view card)
{
    if (g_utf8_validate(card.data(), gssize(card.size()), nullptr))
        return std::string(card);
    std::string upper = lineKey(card);
    if (upper.find("CHARSET=") != std::string::npos)
        return std::string(card);
    for (const char* charset : {"WINDOWS-1252", "ISO-8859-1"}) {
        gsize written = 0;
        char* converted = g_convert(card.data(), gssize(card.size()), "UTF-8", charset, nullptr, &written, nullptr);
        if (converted) {
            std::string out(converted, written);
            g_free(converted);
            return out;
        }
    }
    return std::string(card);
}

bool endsWith(const std::string& s, char ch) { return !s.empty() && s.back() == ch; }

// Whether a line starts a property: a name, with a group before it or not
// ("item1.EMAIL"), then parameters or the value.
bool propertyLine(const std::string& line)
{
    std::size_t end = line.find_first_of(":;");
    if (end == std::string::npos)
        return false;
    std::string_view head = std::string_view(line).substr(0, end);
    if (auto dot = head.find('.'); dot != std::string_view::npos) {
        if (dot == 0 || head.find('.', dot + 1) != std::string_view::npos)
            return false;
        head.remove_prefix(dot + 1);
    }
    if (head.empty())
        return false;
    for (std::size_t i = 0; i < end; ++i)
        if (!g_ascii_isalnum(line[i]) && line[i] != '-' && line[i] != '_' && line[i] != '.')
            return false;
    return true;
}

// A card's lines as EVCard reads them best. Quoted-printable soft line breaks
// ("=" at a line's end) are joined, since EVCard keeps the break in the value
// when the next line does not start with an escape; NUL characters are dropped;
// and a line that is neither a property nor a continuation is left out (EVCard
// skips such lines, some of them with a leak).
std::string preparedCard(std::string_view card)
{
    std::vector<std::string> lines;
    bool quotedPrintable = false, softBreak = false;
    std::size_t pos = 0;
    while (pos < card.size()) {
        std::string line(nextLine(card, pos));
        // EVCard reads a C string: a NUL would end the card in mid-line.
        line.erase(std::remove(line.begin(), line.end(), '\0'), line.end());
        if (softBreak) {
            lines.back().pop_back(); // the "="
            lines.back() += line;
            softBreak = endsWith(line, '=');
            continue;
        }
        const bool continuation = !line.empty() && (line[0] == ' ' || line[0] == '\t');
        if (!continuation) {
            if (!propertyLine(line))
                continue;
            std::string head = lineKey(std::string_view(line).substr(0, line.find(':')));
            quotedPrintable = head.find("QUOTED-PRINTABLE") != std::string::npos;
        } else if (lines.empty()) {
            continue;
        }
        lines.push_back(std::move(line));
        softBreak = quotedPrintable && endsWith(lines.back(), '=');
    }
    std::string out;
    for (const auto& line : lines)
        out += line + "\r\n";
    return out;
}

// The cards of a text: from each BEGIN:VCARD line to the END:VCARD line after
// it (EVCard reads one card at a time). A card without its end is left out.
std::vector<std::string_view> cardTexts(std::string_view text)
{
    std::vector<std::string_view> out;
    std::size_t pos = 0, start = std::string_view::npos;
    while (pos < text.size()) {
        std::size_t lineStart = pos;
        std::string key = lineKey(nextLine(text, pos));
        if (start == std::string_view::npos && key == "BEGIN:VCARD") {
            start = lineStart;
        } else if (start != std::string_view::npos && key == "END:VCARD") {
            out.push_back(text.substr(start, pos - start));
            start = std::string_view::npos;
        }
    }
    return out;
}

std::string casefolded(const std::string& s)
{
    char* folded = g_utf8_casefold(s.c_str(), -1);
    std::string out = folded ? folded : s;
    g_free(folded);
    return out;
}

} // namespace

std::vector<AddressBookContact> VCardReader::contactsFromData(std::string_view text)
{
    // Files of Windows programs may start with a byte-order mark, and some are UTF-16.
    std::string converted;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    } else if (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF") {
        const char* charset = text[0] == '\xFF' ? "UTF-16LE" : "UTF-16BE";
        text.remove_prefix(2);
        gsize written = 0;
        char* utf8 = g_convert_with_fallback(text.data(), gssize(text.size() & ~std::size_t(1)), "UTF-8", charset, "\xEF\xBF\xBD",
                                             nullptr, &written, nullptr);
        if (!utf8)
            return {};
        converted.assign(utf8, written);
        g_free(utf8);
        text = converted;
    }
    std::vector<AddressBookContact> out;
    for (std::string_view cardText : cardTexts(text)) {
        std::string utf8 = preparedCard(utf8Card(cardText));
        EVCard* card = e_vcard_new_from_string(utf8.c_str());
        out.push_back(contactFromCard(card));
        g_object_unref(card);
    }
    return out;
}

std::vector<AddressBookContact> VCardReader::contactsInFolder(const std::string& folder)
{
    std::vector<std::string> names = FileUtil::listDirectory(folder);
    std::sort(names.begin(), names.end());
    std::vector<AddressBookContact> out;
    for (const auto& name : names) {
        if (name.size() < 4 || g_ascii_strcasecmp(name.c_str() + name.size() - 4, ".vcf") != 0)
            continue;
        std::string path = Paths::join(folder, name);
        if (FileUtil::isDirectory(path))
            continue;
        std::string bytes;
        if (!FileUtil::readFile(path, bytes) || bytes.size() > kMaxVCardFileSize)
            continue;
        for (auto& contact : contactsFromData(bytes)) {
            contact.file = path;
            out.push_back(std::move(contact));
        }
    }
    return out;
}

std::string VCardWriter::newPersonCard(const std::string& address)
{
    EVCard* card = e_vcard_new();
    e_vcard_append_attribute_with_value(card, e_vcard_attribute_new(nullptr, EVC_VERSION), "3.0");
    char* uid = g_uuid_string_random();
    e_vcard_append_attribute_with_value(card, e_vcard_attribute_new(nullptr, EVC_UID), uid);
    g_free(uid);
    e_vcard_append_attribute_with_value(card, e_vcard_attribute_new(nullptr, EVC_FN), address.c_str());
    e_vcard_append_attribute_with_values(card, e_vcard_attribute_new(nullptr, EVC_N), "", "", "", "", "", nullptr);
    EVCardAttribute* email = e_vcard_attribute_new(nullptr, EVC_EMAIL);
    e_vcard_attribute_add_param_with_values(email, e_vcard_attribute_param_new(EVC_TYPE), "INTERNET", "WORK", nullptr);
    e_vcard_append_attribute_with_value(card, email, address.c_str());
    char* text = e_vcard_to_string(card, EVC_FORMAT_VCARD_30);
    std::string out = text ? text : "";
    g_free(text);
    g_object_unref(card);
    return out;
}

std::string VCardWriter::fileNameForAddress(const std::string& address)
{
    std::string name = validText(address.c_str());
    for (char& ch : name)
        if (ch == '/' || ch == '\\' || (static_cast<unsigned char>(ch) < 0x20) || ch == 0x7f)
            ch = '_';
    // No hidden file, and room for " 99.vcf" within a file name's 255 bytes.
    while (!name.empty() && name.front() == '.')
        name.front() = '_';
    constexpr std::size_t kMaxStem = 200;
    if (name.size() > kMaxStem) {
        const char* end = g_utf8_find_prev_char(name.c_str(), name.c_str() + kMaxStem + 1);
        name.resize(end ? std::size_t(end - name.c_str()) : kMaxStem);
    }
    if (name.empty())
        name = "contact";
    return name + ".vcf";
}

std::optional<std::string> VCardWriter::addNewPersonFromEmail(const std::string& folder, const std::string& address,
                                                              std::string* error)
{
    auto fail = [&](const std::string& why) -> std::optional<std::string> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (address.empty())
        return fail("no address");
    if (folder.empty() || !FileUtil::isDirectory(folder))
        return fail("the contacts folder " + folder + " does not exist");
    const std::string card = newPersonCard(address);
    const std::string file = fileNameForAddress(address);
    const std::string stem = file.substr(0, file.size() - 4);
    for (int n = 1; n < 1000; ++n) {
        std::string path = Paths::join(folder, n == 1 ? file : stem + " " + std::to_string(n) + ".vcf");
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return fail(path + ": " + std::strerror(errno));
        }
        std::size_t done = 0;
        while (done < card.size()) {
            ssize_t w = write(fd, card.data() + done, card.size() - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                break;
            done += std::size_t(w);
        }
        int writeErrno = errno;
        bool closed = close(fd) == 0;
        if (done != card.size() || !closed) {
            unlink(path.c_str());
            return fail(path + ": " + std::strerror(done != card.size() ? writeErrno : errno));
        }
        return path;
    }
    return fail("too many cards named " + file + " in " + folder);
}

AddressBook AddressBook::allowedContacts()
{
    if (!QVContactsAccess::isAuthorized())
        return AddressBook({});
    return AddressBook(VCardReader::contactsInFolder(QVContactsAccess::contactsFolder()));
}

const AddressBookContact* AddressBook::recordFromEmail(const std::string& address) const
{
    if (address.empty())
        return nullptr;
    const std::string wanted = casefolded(address);
    for (const auto& contact : mContacts)
        for (const auto& email : contact.emails)
            if (casefolded(email) == wanted)
                return &contact;
    return nullptr;
}

std::optional<std::string> AddressBook::realNameForEmailAddress(const std::string& address) const
{
    const AddressBookContact* c = recordFromEmail(address);
    if (!c)
        return std::nullopt;
    if (c->companyCard && !c->organization.empty())
        return c->organization;
    if (!c->firstName.empty() && !c->lastName.empty())
        return c->firstName + " " + c->lastName;
    if (!c->firstName.empty())
        return c->firstName;
    if (!c->lastName.empty())
        return c->lastName;
    if (!c->formattedName.empty())
        return c->formattedName;
    return address;
}

} // namespace orvane

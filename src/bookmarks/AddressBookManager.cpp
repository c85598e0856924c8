#include "bookmarks/AddressBookManager.h"

#include "bookmarks/QVContactsAccess.h"
#include "platform/FileUtil.h"
#include "platform/Localization.h"
#include "platform/Paths.h"
#include "profile/AppStrings.h"

#include <algorithm>
#include <glib.h>

namespace orvane {

namespace {

// A folder of contacts is small; a file larger than this is not a vCard file.
constexpr std::size_t kMaxVCardFileSize = 16 * 1024 * 1024;

std::string upper(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = g_ascii_toupper(c);
    return out;
}

// Undoes the text escapes of vCard 3 and 4 values.
std::string unescaped(std::string_view v)
{
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            char n = v[++i];
            out += (n == 'n' || n == 'N') ? '\n' : n;
        } else {
            out += v[i];
        }
    }
    return out;
}

// Splits a structured value at unescaped semicolons.
std::vector<std::string> components(std::string_view v)
{
    std::vector<std::string> out(1);
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            out.back() += v.substr(i, 2);
            ++i;
        } else if (v[i] == ';') {
            out.emplace_back();
        } else {
            out.back() += v[i];
        }
    }
    for (auto& c : out)
        c = unescaped(c);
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

} // namespace

std::vector<AddressBookContact> VCardReader::contactsFromData(std::string_view text)
{
    // Unfold: a line break followed by a space or tab continues the line.
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !lines.empty())
            lines.back() += line.substr(1);
        else
            lines.emplace_back(line);
        pos = end + 1;
    }

    std::vector<AddressBookContact> out;
    std::optional<AddressBookContact> card;
    std::string preferredURL;
    for (const std::string& line : lines) {
        auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string_view head = std::string_view(line).substr(0, colon);
        std::string_view value = std::string_view(line).substr(colon + 1);
        // Drop a group prefix ("item1.URL").
        auto semicolon = head.find(';');
        std::string_view name = head.substr(0, semicolon);
        std::string_view params = semicolon == std::string_view::npos ? std::string_view() : head.substr(semicolon + 1);
        if (auto dot = name.rfind('.'); dot != std::string_view::npos)
            name = name.substr(dot + 1);
        std::string key = upper(name);
        if (key == "BEGIN" && upper(value) == "VCARD") {
            card = AddressBookContact{};
            preferredURL.clear();
            continue;
        }
        if (!card)
            continue;
        if (key == "END") {
            if (!preferredURL.empty()) {
                card->urls.erase(std::find(card->urls.begin(), card->urls.end(), preferredURL));
                card->urls.insert(card->urls.begin(), preferredURL);
            }
            out.push_back(std::move(*card));
            card.reset();
        } else if (key == "N") {
            auto parts = components(value);
            card->lastName = trimmed(parts[0]);
            card->firstName = parts.size() > 1 ? trimmed(parts[1]) : std::string();
        } else if (key == "FN") {
            card->formattedName = trimmed(unescaped(value));
        } else if (key == "ORG") {
            card->organization = trimmed(components(value)[0]);
        } else if (key == "URL") {
            std::string url = trimmed(unescaped(value));
            if (url.empty())
                continue;
            card->urls.push_back(url);
            std::string p = upper(params);
            bool preferred = p.find("PREF") != std::string::npos;
            if (preferred && preferredURL.empty())
                preferredURL = url;
        } else if (key == "X-ABSHOWAS") {
            card->companyCard = upper(trimmed(std::string(value))) == "COMPANY";
        } else if (key == "KIND") {
            card->companyCard = upper(trimmed(std::string(value))) == "ORG";
        } else if (key == "X-ORVANE-NAMEORDER" || key == "X-EVOLUTION-NAMEORDER") {
            card->lastNameFirst = upper(trimmed(std::string(value))) == "LASTFIRST";
        }
    }
    return out;
}

std::vector<AddressBookContact> VCardReader::contactsInFolder(const std::string& folder)
{
    std::vector<std::string> names = FileUtil::listDirectory(folder);
    std::sort(names.begin(), names.end());
    std::vector<AddressBookContact> out;
    for (const auto& name : names) {
        if (name.size() < 4 || upper(name.substr(name.size() - 4)) != ".VCF")
            continue;
        std::string path = Paths::join(folder, name);
        if (FileUtil::isDirectory(path))
            continue;
        std::string bytes;
        if (!FileUtil::readFile(path, bytes) || bytes.size() > kMaxVCardFileSize)
            continue;
        if (!g_utf8_validate(bytes.data(), gssize(bytes.size()), nullptr))
            continue;
        auto cards = contactsFromData(bytes);
        out.insert(out.end(), std::make_move_iterator(cards.begin()), std::make_move_iterator(cards.end()));
    }
    return out;
}

AddressBookManager::AddressBookManager(BookmarkFolderPtr folder) : mAddressBookFolder(std::move(folder))
{
    fillAddressBook();
}

AddressBookManager::~AddressBookManager()
{
    if (mMonitor) {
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

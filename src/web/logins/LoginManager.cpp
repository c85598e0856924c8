/*
 * Looks up, saves and checks web form logins in the keyring by origin, and keeps a list of hosts
 * whose logins are not to be saved. An origin string is first parsed into host, protocol and port;
 * lookups then pass through one filtered query, and the username, password and save calls build on
 * its result. Results arrive through completions, which run at once when the origin cannot be
 * parsed. The never-save list is held in memory, read from the profile when first needed and
 * written after a change, with a retry when the write fails.
 */
#include "web/logins/LoginManager.h"

#include "platform/RunLoop.h"
#include "platform/Value.h"
#include "profile/PreferenceManager.h"
#include "profile/ProfilePersistence.h"
#include "web/core/QVURL.h"

#include <algorithm>
#include <memory>

namespace orvane {

// Accepts only http and https origins with a host. The host is lowercased because later
// comparisons, such as those of the never-save list, are exact.
std::optional<LoginOrigin> LoginOrigin::parse(const std::string& origin)
{
    auto url = QVURL::parse(origin);
    if (!url)
        return std::nullopt;
    std::string scheme = url->lowerScheme();
    std::string host = asciiLower(url->host());
    if (host.empty() || (scheme != "http" && scheme != "https"))
        return std::nullopt;
    LoginOrigin o;
    o.host = host;
    o.protocol = scheme == "https" ? kKeychainProtocolHTTPS : kKeychainProtocolHTTP;
    long port = url->port() >= 0 ? url->port() : (scheme == "https" ? 443 : 80);
    if (port < 1 || port > 65535)
        return std::nullopt;
    o.port = std::uint16_t(port);
    return o;
}

LoginManager& LoginManager::sharedLoginManager()
{
    static LoginManager* manager = new LoginManager;
    return *manager;
}

std::optional<std::string> LoginManager::hostForOrigin(const std::string& origin)
{
    auto o = LoginOrigin::parse(origin);
    return o ? std::optional<std::string>(o->host) : std::nullopt;
}

// Keeps the real logins of an origin, dropping never-save markers and items without a username.
std::vector<KeychainItem::Ref> LoginManager::loginItemsForOrigin(const LoginOrigin& origin, const std::vector<KeychainItem::Ref>& items)
{
    std::vector<KeychainItem::Ref> out;
    for (const auto& item : items) {
        // An item stored without a port counts only for the default port. For https on 8443 the
        // keyring query may fall back to portless items, and this test drops them; on 443 they
        // stay.
        bool portMatches = item->port() == origin.port || (item->port() == 0 && origin.port == origin.defaultPort());
        if (portMatches && !item->isNonEntry() && !item->username().empty())
            out.push_back(item);
    }
    return out;
}

// A bad origin, a keyring failure and a host without logins all give an empty list, so callers
// cannot tell them apart.
void LoginManager::keychainItemsForOrigin(const std::string& origin, std::function<void(std::vector<KeychainItem::Ref>)> completion)
{
    auto parsed = LoginOrigin::parse(origin);
    if (!parsed) {
        completion({});
        return;
    }
    LoginOrigin o = *parsed;
    KeychainItem::allKeychainItemsForHost(o.host, o.port, o.protocol, kKeychainAuthTypeHTMLForm, 0,
        [o, completion](std::optional<std::vector<KeychainItem::Ref>> items) {
            completion(items ? loginItemsForOrigin(o, *items) : std::vector<KeychainItem::Ref>{});
        });
}

// Usernames are compared exactly, case included; the first match wins, and null means none.
void LoginManager::keychainItemForUsername(const std::string& username, const std::string& origin,
                                           std::function<void(KeychainItem::Ref)> completion)
{
    keychainItemsForOrigin(origin, [username, completion](std::vector<KeychainItem::Ref> items) {
        for (auto& item : items)
            if (item->username() == username) {
                completion(item);
                return;
            }
        completion(nullptr);
    });
}

void LoginManager::usernamesForOrigin(const std::string& origin, std::function<void(std::vector<std::string>)> completion)
{
    keychainItemsForOrigin(origin, [completion](std::vector<KeychainItem::Ref> items) {
        std::vector<std::string> names;
        // Several items can share a username, so repeats are skipped while the keyring's order is
        // kept.
        for (auto& item : items)
            if (std::find(names.begin(), names.end(), item->username()) == names.end())
                names.push_back(item->username());
        completion(std::move(names));
    });
}

void LoginManager::passwordForUsername(const std::string& username, const std::string& origin,
                                       std::function<void(std::optional<std::string>)> completion)
{
    keychainItemForUsername(username, origin, [completion](KeychainItem::Ref item) {
        if (!item) {
            completion(std::nullopt);
            return;
        }
        // Capturing the item keeps it alive until its password has been read.
        item->loadKeychainPassword([item, completion] { completion(item->password()); });
    });
}

// Answers 0 when no login exists, 1 when the stored password equals the given one, and 2 when it
// differs or cannot be read.
void LoginManager::savedStateForUsername(const std::string& username, const std::string& password, const std::string& origin,
                                         std::function<void(int)> completion)
{
    keychainItemForUsername(username, origin, [password, completion](KeychainItem::Ref item) {
        if (!item) {
            completion(0);
            return;
        }
        item->loadKeychainPassword([item, password, completion] {
            completion(item->password() && *item->password() == password ? 1 : 2);
        });
    });
}

void LoginManager::saveUsername(const std::string& username, const std::optional<std::string>& password, const std::string& origin,
                                std::function<void(bool)> completion)
{
    auto parsed = LoginOrigin::parse(origin);
    if (username.empty() || !password || !parsed) {
        completion(false);
        return;
    }
    LoginOrigin o = *parsed;
    // An existing login is updated in place rather than added a second time. The parsed origin is
    // captured by value because the lookup can finish after this call has returned.
    keychainItemForUsername(username, origin, [o, username, password, completion](KeychainItem::Ref item) {
        if (item) {
            item->setUsername(username, password, [completion](std::int32_t status) { completion(status == kKeychainSuccess); });
            return;
        }
        KeychainItem::addKeychainItemForHost(o.host, o.port, o.protocol, kKeychainAuthTypeHTMLForm, username, password,
                                             [completion](KeychainItem::Ref added) { completion(added != nullptr); });
    });
}

bool LoginManager::isOriginDenied(const std::string& origin)
{
    auto host = hostForOrigin(origin);
    return host && KeychainDenyList::instance().isHostPresent(*host);
}

void LoginManager::denyOrigin(const std::string& origin)
{
    if (auto host = hostForOrigin(origin))
        KeychainDenyList::instance().addHost(*host);
}

// ---- The never-save list ----

namespace {
KeychainDenyList* gDenyList = nullptr;
}

KeychainDenyList& KeychainDenyList::instance()
{
    if (!gDenyList)
        gDenyList = new KeychainDenyList;
    return *gDenyList;
}

// Null until instance() has run; lets a caller reach the list without creating it and reading the
// file.
KeychainDenyList* KeychainDenyList::instanceIfMade() { return gDenyList; }

KeychainDenyList::KeychainDenyList() { read(); }

// Used for both reading and writing. An empty array is valid, and one non-string entry rejects the
// whole list.
bool KeychainDenyList::isValidHostList(const Value& list)
{
    if (!list.isArray())
        return false;
    for (const Value& v : list.asArray())
        if (!v.isString())
            return false;
    return true;
}

std::string KeychainDenyList::pathToDenyListFile()
{
    return PreferenceManager::sharedInstance().profilePath() + "/KeychainDenyList.plist";
}

void KeychainDenyList::read()
{
    // An older archive of the list is not read here: no reader for its format exists.
    mDenyList.clear();
    // A file that cannot be read or fails validation leaves the list empty.
    if (auto list = ProfilePersistence::readPropertyListAtPath(pathToDenyListFile(), isValidHostList))
        for (const Value& v : list->asArray())
            mDenyList.push_back(v.asString());
}

void KeychainDenyList::reloadForTesting()
{
    // Drops a pending write retry before the list is replaced from disk.
    RunLoop::cancelPreviousPerformRequests(this);
    read();
}

bool KeychainDenyList::isHostPresent(const std::string& host) const
{
    return std::find(mDenyList.begin(), mDenyList.end(), host) != mDenyList.end();
}

void KeychainDenyList::addHost(const std::string& host)
{
    if (isHostPresent(host))
        return;
    mDenyList.push_back(host);
    writeToDisk();
}

void KeychainDenyList::removeHost(const std::string& host)
{
    if (!isHostPresent(host))
        return;
    // Removes every copy, since a list read from disk is not checked for duplicates.
    mDenyList.erase(std::remove(mDenyList.begin(), mDenyList.end(), host), mDenyList.end());
    writeToDisk();
}

void KeychainDenyList::removeAllHosts()
{
    mDenyList.clear();
    writeToDisk();
}

bool KeychainDenyList::saveDenyList()
{
    Array list;
    for (const std::string& host : mDenyList)
        list.push_back(Value(host));
    bool ok = ProfilePersistence::writePropertyList(Value(list), pathToDenyListFile(), true, isValidHostList);
    // Cancelling before scheduling leaves at most one retry pending, and a successful write also
    // clears a retry left by an earlier failure. After a failure the hosts stay in memory, so the
    // retry five seconds later writes the list as it then stands.
    RunLoop::cancelPreviousPerformRequests(this);
    if (!ok)
        RunLoop::performAfterDelay(this, 5.0, [this] { writeToDisk(); });
    return ok;
}

} // namespace orvane

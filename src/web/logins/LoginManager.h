#pragma once
// Saved web-form logins of an origin ("scheme://host[:port]" of the frame that
// holds the form) in the keyring, and the list of hosts whose logins are never
// saved ("KeychainDenyList.plist" in the profile folder).
//
// The keyring answers asynchronously (see KeychainItem): every question about
// saved logins takes a completion, which runs on the main loop. A keyring that is
// locked, absent or does not answer in time has no saved logins.

#include "platform/Value.h"
#include "web/logins/KeychainItem.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

struct LoginOrigin {
    std::string host;          // lower case
    std::uint16_t port = 0;    // the explicit port, else 443 or 80
    std::uint32_t protocol = 0; // kKeychainProtocolHTTPS or kKeychainProtocolHTTP

    // Nothing unless an http or https origin with a host and a port of 1 to 65535.
    static std::optional<LoginOrigin> parse(const std::string& origin);
    std::uint16_t defaultPort() const { return protocol == kKeychainProtocolHTTPS ? 443 : 80; }
};

class LoginManager {
public:
    static LoginManager& sharedLoginManager();
    static std::optional<std::string> hostForOrigin(const std::string& origin);
    // Which of the items found for an origin are its logins: the origin's port
    // (or no port where the origin has its protocol's default), no never-save
    // markers, no empty user names.
    static std::vector<KeychainItem::Ref> loginItemsForOrigin(const LoginOrigin& origin, const std::vector<KeychainItem::Ref>& items);

    void keychainItemsForOrigin(const std::string& origin, std::function<void(std::vector<KeychainItem::Ref>)> completion);
    void keychainItemForUsername(const std::string& username, const std::string& origin, std::function<void(KeychainItem::Ref)> completion);
    void usernamesForOrigin(const std::string& origin, std::function<void(std::vector<std::string>)> completion);
    void passwordForUsername(const std::string& username, const std::string& origin,
                             std::function<void(std::optional<std::string>)> completion);
    // 0 not saved, 1 saved with this password, 2 saved with another one (or one that cannot be read).
    void savedStateForUsername(const std::string& username, const std::string& password, const std::string& origin,
                               std::function<void(int)> completion);
    void saveUsername(const std::string& username, const std::optional<std::string>& password, const std::string& origin,
                      std::function<void(bool)> completion);

    bool isOriginDenied(const std::string& origin);
    void denyOrigin(const std::string& origin);

private:
    LoginManager() = default;
};

class KeychainDenyList {
public:
    static KeychainDenyList& instance();
    // The list when something has made it, else null (the quit save writes only a list in use).
    static KeychainDenyList* instanceIfMade();
    static bool isValidHostList(const Value& list);

    bool isHostPresent(const std::string& host) const;
    void addHost(const std::string& host);
    void removeHost(const std::string& host);
    void removeAllHosts();
    const std::vector<std::string>& listHosts() const { return mDenyList; }
    // Writes the list now; a failed write is tried again every 5 seconds until one succeeds.
    bool saveDenyList();
    void writeToDisk() { saveDenyList(); }
    static std::string pathToDenyListFile();

    // Reads the file again (tests start from what is on disk).
    void reloadForTesting();

private:
    KeychainDenyList();
    void read();

    std::vector<std::string> mDenyList;
};

} // namespace orvane

#pragma once
// One saved internet password in the user's keyring (the Secret Service, through
// libsecret), with the attributes of an internet-password item: server, account,
// port, protocol, authentication type, creator, comment, security domain, label.
//
// The keyring is asked asynchronously and never prompts: a locked, absent or slow
// keyring answers "nothing" (with a status) within kKeychainTimeout seconds, so no
// caller waits on it. Completions run on the main loop.
//
// Statuses (lastError): 0 success, -25300 not found, -25293 authorisation failed
// (a locked keyring, a password that cannot be read), -128 cancelled (also a call
// that timed out), -50 bad parameter, -25291 no keyring service. Passwords are
// never logged.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _SecretItem SecretItem;

namespace orvane {

inline constexpr std::int32_t kKeychainSuccess = 0;
inline constexpr std::int32_t kKeychainItemNotFound = -25300;
inline constexpr std::int32_t kKeychainAuthFailed = -25293;
inline constexpr std::int32_t kKeychainUserCanceled = -128;
inline constexpr std::int32_t kKeychainParam = -50;
inline constexpr std::int32_t kKeychainNotAvailable = -25291;
inline constexpr double kKeychainTimeout = 10.0;

inline constexpr std::uint32_t kKeychainProtocolHTTP = 0x68747470;  // "http"
inline constexpr std::uint32_t kKeychainProtocolHTTPS = 0x68747073; // "htps"
inline constexpr std::uint32_t kKeychainAuthTypeHTMLForm = 0x6D726F66; // "form", byte order reversed

class KeychainItem : public std::enable_shared_from_this<KeychainItem> {
public:
    using Ref = std::shared_ptr<KeychainItem>;
    using ItemsCompletion = std::function<void(std::optional<std::vector<Ref>> items)>; // nothing on failure
    using ItemCompletion = std::function<void(Ref item)>;
    using StatusCompletion = std::function<void(std::int32_t status)>;

    // The account of a never-save marker: "Passwords", no-break space, "not",
    // no-break space, "saved".
    static const std::string& nonEntryMarker();

    // Four-character codes: the string of a code (highest byte first) and back
    // (0 unless the text is exactly four one-byte characters).
    static std::string fourCharCodeString(std::uint32_t code);
    static std::uint32_t fourCharCodeFromString(const std::string& text);
    static std::uint32_t reverseBytes(std::uint32_t code);
    // The keyring attribute of a four-character tag ("srvr", "acct", …); empty for others.
    static std::string attributeKeyForTag(const std::string& tag);
    static std::string labelForHost(const std::string& host, const std::string& username);

    // The one item of that host, user name, port (0: any), protocol and type.
    static void keychainItemForHost(const std::string& host, const std::string& username, std::uint16_t port,
                                    std::uint32_t protocol, std::uint32_t authenticationType, ItemCompletion completion);
    // Every item of the host, protocol, type and creator (0: any). With a port: the
    // items of that port when there are any, else those without a port.
    static void allKeychainItemsForHost(const std::string& host, std::uint16_t port, std::uint32_t protocol,
                                        std::uint32_t authenticationType, std::uint32_t creator, ItemsCompletion completion);
    // The port rule of allKeychainItemsForHost on a list already found.
    static std::vector<Ref> itemsForPort(const std::vector<Ref>& items, std::uint16_t port);
    static void addKeychainItemForHost(const std::string& host, std::uint16_t port, std::uint32_t protocol,
                                       std::uint32_t authenticationType, const std::string& username,
                                       const std::optional<std::string>& password, ItemCompletion completion);

    explicit KeychainItem(SecretItem* item); // takes a reference of its own
    ~KeychainItem();
    KeychainItem(const KeychainItem&) = delete;
    KeychainItem& operator=(const KeychainItem&) = delete;

    // Attributes (read from the item on first use, again after a failed read).
    void loadKeychainData();
    const std::string& username();
    const std::string& host();
    const std::string& comment();
    const std::string& securityDomain();
    const std::optional<std::string>& label();
    std::uint16_t port();
    std::uint32_t protocol();
    std::uint32_t authenticationType();
    std::uint32_t creator();
    bool isNonEntry() { return username() == nonEntryMarker(); }

    // The password is read once per item object; nothing when it cannot be read.
    void loadKeychainPassword(std::function<void()> completion);
    bool passwordLoaded() const { return mPasswordLoaded; }
    const std::optional<std::string>& password() const { return mPassword; }

    // Changes written through at once; each answers the status.
    void setUsername(const std::optional<std::string>& username, const std::optional<std::string>& password, StatusCompletion completion);
    void setHost(const std::string& host, StatusCompletion completion);
    void setPort(std::uint16_t port, StatusCompletion completion);
    void setProtocol(std::uint32_t protocol, StatusCompletion completion);
    void setAuthenticationType(std::uint32_t type, StatusCompletion completion);
    void setCreator(std::uint32_t creator, StatusCompletion completion);
    void setComment(const std::string& comment, StatusCompletion completion);
    void setSecurityDomain(const std::string& domain, StatusCompletion completion);
    void setLabel(const std::string& label, StatusCompletion completion);
    void setAttributeTypeToString(const std::string& tag, const std::optional<std::string>& value, StatusCompletion completion);
    // `length` 2 for the port, 4 for other numbers; others give -50.
    void setAttributeTypeToValue(const std::string& tag, std::optional<std::uint32_t> value, int length, StatusCompletion completion);
    void removeFromKeychain(StatusCompletion completion);
    std::int32_t lastError() const { return mLastError; }

    SecretItem* secretItem() const { return mItem; }

private:
    void applyAttribute(const std::string& key, const std::string& value);
    void updateAttributes(const std::string& key, const std::string& value, StatusCompletion completion);

    SecretItem* mItem = nullptr;
    bool mDataLoaded = false;
    bool mPasswordLoaded = false;
    std::string mUsername, mHost, mComment, mSecurityDomain;
    std::optional<std::string> mLabel;
    std::optional<std::string> mPassword;
    std::uint16_t mPort = 0;
    std::uint32_t mProtocol = 0, mAuthenticationType = 0, mCreator = 0;
    std::int32_t mLastError = 0;
};

} // namespace orvane

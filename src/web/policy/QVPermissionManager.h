#pragma once
// The user's per-site decisions (cookies, popups), kept in the profile's
// "permissions.plist". A decision stored for a domain holds for its subdomains
// that have none of their own. Changes post QVPermissionsChangedNotification and
// are written at most once a second; a failed write is retried every 5 seconds.
// The permissions of the predecessor's "permissions.sqlite" (its host-keyed
// `moz_hosts` and origin-keyed `moz_perms`, without session-only or expired
// ones) are imported once: the marker ".orvane-permissions-imported" is written
// when they are on disk, and the user's own decisions win over imported ones.

#include "platform/NotificationCenter.h"
#include "platform/Value.h"
#include "web/policy/QVPermission.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class QVPermissionManager {
public:
    static constexpr const char* kFileName = "permissions.plist";
    static constexpr const char* kLegacyFileName = "permissions.sqlite";
    static constexpr const char* kImportMarkerFileName = ".orvane-permissions-imported";
    static constexpr double kSaveDelay = 1.0;
    static constexpr double kRetryDelay = 5.0;

    // The shared store of the profile, made on first use.
    static QVPermissionManager& permissionManager();
    // A store of its own on the given file (the shared one uses storePath()).
    explicit QVPermissionManager(std::string storePath);
    ~QVPermissionManager();
    QVPermissionManager(const QVPermissionManager&) = delete;
    QVPermissionManager& operator=(const QVPermissionManager&) = delete;

    std::int32_t policyForHost(const std::string& host, const std::string& type) const;
    std::int32_t policyForURI(const std::string& uri, const std::string& type) const;
    void setPolicy(std::int32_t policy, const std::string& forHost, const std::string& type);
    void setPolicyForURI(std::int32_t policy, const std::string& uri, const std::string& type);
    void removePermissionForHost(const std::string& host, const std::string& type);
    void removeAllPermissions();
    // Every stored permission of the type (all types when nullopt), in no set order.
    std::vector<QVPermission> permissionsOfType(const std::optional<std::string>& type) const;

    bool savePendingPermissions();
    void save();
    void scheduleSave();
    const std::string& path() const { return mPath; }
    // The profile folder's "permissions.plist".
    static std::string storePath();
    void importParunPermissions();
    // host -> type -> permission of the predecessor's database at `legacyPath`, or
    // nothing when it could not be read whole.
    static std::optional<std::map<std::string, std::map<std::string, std::int32_t>>>
    readParunPermissions(const std::string& legacyPath);
    void applicationWillTerminate();

    bool savePending() const { return mSavePending; }
    static bool IsValidPermissions(const Value& plist);
    // The host of a URL string, or empty.
    static std::string hostOfURI(const std::string& uri);

private:
    std::string mPath;
    std::map<std::string, std::map<std::string, std::int32_t>> mPermissions;
    bool mSavePending = false;
    bool mDiscardRecoveryFiles = false;
    NotificationObserver mTerminateObserver;
};

} // namespace orvane

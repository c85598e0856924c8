#pragma once
// One site permission: a host, a permission type and the stored policy.

#include <cstdint>
#include <string>

namespace orvane {

inline constexpr std::int32_t QVPermissionUnknown = 0;
inline constexpr std::int32_t QVPermissionAllow = 1;
inline constexpr std::int32_t QVPermissionDeny = 2;
inline constexpr std::int32_t QVPermissionAllowForSession = 8;
inline constexpr const char* QVPermissionTypeCookie = "cookie";
inline constexpr const char* QVPermissionTypePopup = "popup";
inline constexpr const char* QVPermissionsChangedNotification = "QVPermissionsChanged";

class QVPermission {
public:
    QVPermission(std::string host, std::string type, std::int32_t policy)
        : mHost(std::move(host)), mType(std::move(type)), mPolicy(policy) {}
    static QVPermission permissionWithHost(const std::string& host, const std::string& type, std::int32_t policy)
    {
        return QVPermission(host, type, policy);
    }

    const std::string& host() const { return mHost; }
    const std::string& type() const { return mType; }
    std::int32_t policy() const { return mPolicy; }
    // Stores the policy here and in the shared permission store.
    void setPolicy(std::int32_t policy);
    std::string description() const;

private:
    std::string mHost;
    std::string mType;
    std::int32_t mPolicy;
};

} // namespace orvane

/*
 * Writes a permission's new policy through to the shared store and formats permissions as text.
 */
#include "web/policy/QVPermission.h"

#include "web/policy/QVPermissionManager.h"

#include <cstdio>

namespace orvane {

void QVPermission::setPolicy(std::int32_t policy)
{
    // This object keeps the new value even when the store ignores an empty host or type.
    mPolicy = policy;
    QVPermissionManager::permissionManager().setPolicy(policy, mHost, mType);
}

std::string QVPermission::description() const
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "<QVPermission %p, ", static_cast<const void*>(this));
    return buf + mHost + " - " + mType + ": " + std::to_string(mPolicy) + ">";
}

} // namespace orvane

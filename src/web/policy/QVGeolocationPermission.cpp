/*
 * Turns the site permission stored for a page into ask, allow or deny, and supplies the localized
 * texts of the question. decisionForURI fetches the policy from the shared permission manager and
 * passes it through decisionForPolicy.
 */
#include "web/policy/QVGeolocationPermission.h"

#include "platform/Localization.h"
#include "profile/AppStrings.h"
#include "web/policy/QVPermission.h"
#include "web/policy/QVPermissionManager.h"

namespace orvane {

namespace {

constexpr const char* kTable = "Localizable";

} // namespace

QVGeolocationPermission::Decision QVGeolocationPermission::decisionForPolicy(std::int32_t policy)
{
    switch (policy) {
    case QVPermissionAllow:
    case QVPermissionAllowForSession:
        return Allow;
    case QVPermissionDeny:
        return Deny;
    // Unrecognized values lead to the question, so an unexpected policy cannot grant access
    // silently.
    default:
        return Ask;
    }
}

QVGeolocationPermission::Decision QVGeolocationPermission::decisionForURI(const std::string& uri)
{
    // A URI without a host has nothing to look a permission up by, so the manager's policy is not
    // consulted.
    if (QVPermissionManager::hostOfURI(uri).empty())
        return Ask;
    return decisionForPolicy(QVPermissionManager::permissionManager().policyForURI(uri, QVPermissionTypeGeolocation));
}

std::string QVGeolocationPermission::promptTitle(const std::string& uri)
{
    std::string host = QVPermissionManager::hostOfURI(uri);
    // The substitute keeps the title a whole sentence when there is no host to name.
    if (host.empty())
        host = localizedString("GeolocationThisPage", kTable);
    return AppStrings::formatString(localizedString("GeolocationPromptTitle", kTable), {host});
}

std::string QVGeolocationPermission::promptText()
{
    return localizedString("GeolocationPromptText", kTable);
}

std::string QVGeolocationPermission::allowButton()
{
    return localizedString("GeolocationAllowButton", kTable);
}

std::string QVGeolocationPermission::denyButton()
{
    return localizedString("GeolocationDenyButton", kTable);
}

} // namespace orvane

/*
 * Turns the stored geolocation policy for a page into allow, deny or ask, and supplies the
 * localized wording of the question. Both the decision and the title start from the URI's host,
 * and each has its own answer when there is none.
 */
#include "web/QVGeolocationPermission.h"

#include "platform/Localization.h"
#include "web/QVPermission.h"
#include "web/QVPermissionManager.h"

namespace orvane {

namespace {

constexpr const char* kTable = "Localizable";

// Replaces the first "%@" only: "Share with %@?" and "host" give "Share with host?". A format
// without the mark comes back unchanged, and the argument is dropped.
std::string substitute(const std::string& format, const std::string& arg)
{
    auto at = format.find("%@");
    if (at == std::string::npos)
        return format;
    return format.substr(0, at) + arg + format.substr(at + 2);
}

} // namespace

QVGeolocationPermission::Decision QVGeolocationPermission::decisionForPolicy(std::int32_t policy)
{
    switch (policy) {
    case QVPermissionAllow:
    case QVPermissionAllowForSession:
        return Allow;
    case QVPermissionDeny:
        return Deny;
    // Unknown and unrecognised numbers lead to a question, so neither can grant or refuse access
    // by itself.
    default:
        return Ask;
    }
}

QVGeolocationPermission::Decision QVGeolocationPermission::decisionForURI(const std::string& uri)
{
    // Answered before the shared manager is touched, so a URI without a host does not cause the
    // store to be loaded.
    if (QVPermissionManager::hostOfURI(uri).empty())
        return Ask;
    return decisionForPolicy(QVPermissionManager::permissionManager().policyForURI(uri, QVPermissionTypeGeolocation));
}

std::string QVGeolocationPermission::promptTitle(const std::string& uri)
{
    std::string host = QVPermissionManager::hostOfURI(uri);
    if (host.empty())
        host = localizedString("GeolocationThisPage", kTable);
    return substitute(localizedString("GeolocationPromptTitle", kTable), host);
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

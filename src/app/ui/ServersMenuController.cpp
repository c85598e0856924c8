/*
 * Ties the service discovery to the servers menu through notifications. The constructor registers
 * three observers and the user name question before it touches the shared discovery object, so all
 * are in place when that starts. The callbacks hold copies of `open` and `mainWindow` and the
 * plain addresses of the menus and the client, not this object.
 */
#include "app/ui/ServersMenuController.h"

#include "app/ApplicationMenus.h"
#include "app/NetworkServices.h"
#include "platform/Localization.h"
#include "toolkit/ui/AlertController.h"

namespace orvane {
namespace {

// Replaces the first "%@" only: "Log in to %@" with "host" gives "Log in to host". A format
// without the mark comes back unchanged and the value is dropped.
std::string fill(std::string format, const std::string& value)
{
    if (auto at = format.find("%@"); at != std::string::npos)
        format.replace(at, 2, value);
    return format;
}

} // namespace

ServersMenuController::ServersMenuController(ApplicationMenus& menus, const void* client,
                                             std::function<void(const std::string&)> open,
                                             std::function<GtkWindow*()> mainWindow)
{
    // The observers keep this address, so the menus must live as long as they do.
    ApplicationMenus* target = &menus;
    m_observers.emplace_back(kNetworkServicesAvailableServicesChanged, nullptr, [target](const Notification& n) {
        auto* services = static_cast<const NetworkServices*>(n.object);
        if (!services)
            return;
        std::vector<ServerEntry> entries;
        // A service without a name or protocol still gets an entry, with empty text in its place;
        // the number identifies it.
        for (std::int64_t number : services->serviceNumbers())
            entries.push_back({number, services->serviceName(number).value_or(""),
                               services->serviceProtocol(number).value_or("")});
        target->rebuildServersMenu(std::move(entries));
    });
    // Only the menu's own resolutions open here (the bookmarks' collection asks too).
    m_observers.emplace_back(kNetworkServicesResolutionSuccess, nullptr, [client, open](const Notification& n) {
        // The notification carries the client as a 64-bit integer, so the pointer is converted the
        // same way before the comparison.
        if (n.userInfo.get(kNetworkServicesClientKey).asInteger() == std::int64_t(reinterpret_cast<intptr_t>(client)))
            open(n.userInfo.get(kNetworkServicesResolvedURLKey).asString());
    });
    // Every failure is told, whoever asked.
    m_observers.emplace_back(kNetworkServicesResolutionFailure, nullptr, [mainWindow](const Notification& n) {
        AlertController::Identifier question("ServiceResolutionFailedTitle");
        AlertController::sharedController().alert(
            mainWindow(), localizedString("ServiceResolutionFailedTitle"),
            fill(localizedString("ServiceResolutionFailedMsgFormat"), n.userInfo.get(kNetworkServicesServiceKey).asString()));
    });
    // No value means the prompt was declined. An accepted prompt returns whatever `user` holds,
    // even an empty string.
    NetworkServices::setUserNameQuestion([mainWindow](const std::string& host) -> std::optional<std::string> {
        std::string user;
        AlertController::Identifier question("UserNameRequestTitle");
        if (!AlertController::sharedController().prompt(mainWindow(), localizedString("UserNameRequestTitle"),
                                                        fill(localizedString("UsernameRequestFormat"), host), user, {},
                                                        nullptr, false))
            return std::nullopt;
        return user;
    });
    // The servers menu is a client of the discovery: it starts here.
    NetworkServices::sharedNetworkServices();
}

// The question was set through a static function and is not tied to this object's life, so it is
// taken back here.
ServersMenuController::~ServersMenuController() { NetworkServices::setUserNameQuestion(nullptr); }

} // namespace orvane

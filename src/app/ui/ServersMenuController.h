#pragma once
// The servers submenu of the Bookmarks menu, kept by the service discovery:
// rebuilt on every change of the list, a chosen server resolved and opened,
// a failed resolution told to the user, FTP user names asked for. The
// application makes one at start-up unless Bonjour is off; the discovery
// starts with it.

#include "platform/NotificationCenter.h"

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace orvane {

class ApplicationMenus;

class ServersMenuController {
public:
    // `client` is the object the menu's resolutions name (the one that asks for
    // them in connectToServer:); `open` shows a resolved address; `mainWindow`
    // answers the window alerts belong to (may answer null).
    ServersMenuController(ApplicationMenus& menus, const void* client, std::function<void(const std::string&)> open,
                          std::function<GtkWindow*()> mainWindow);
    ~ServersMenuController();
    ServersMenuController(const ServersMenuController&) = delete;
    ServersMenuController& operator=(const ServersMenuController&) = delete;

private:
    std::vector<NotificationObserver> m_observers;
};

} // namespace orvane

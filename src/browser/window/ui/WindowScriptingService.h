#pragma once
// Window scripting over D-Bus: an object tree below the application's object
// path on its bus name (paths and errors: WindowScripting).
//
//   "<app path>/Windows"          org.orvane.Orvane.BrowserWindows: List, every
//                                 browser window front to back;
//   "<app path>/Windows/w<n>"     org.orvane.Orvane.BrowserWindow: Tabs,
//                                 CurrentTab, SetCurrentTab, Specifier;
//   "<app path>/Windows/w<n>/t<t>" org.orvane.Orvane.BrowserTab: GetURL, SetURL,
//                                 Close, Specifier.
//
// GDBus serves a registered subtree one level deep, so each window registers
// its own subtree (the window and its tabs) while it exists. Only callers
// running as the same user as the program are served.

#include <gio/gio.h>

#include <cstdint>
#include <string>

namespace orvane {

class WindowScriptingService {
public:
    // Registers the tree on the connection, with every window there is; false
    // when it could not.
    static bool registerOnConnection(GDBusConnection* connection, const std::string& applicationPath);
    static void unregister();
    // A browser window's objects come and go with the window.
    static void windowOpened(std::uint64_t windowNumber);
    static void windowClosed(std::uint64_t windowNumber);
};

} // namespace orvane

#pragma once
// The desktop's applications for web pages and feeds, through GIO's
// application information: an application is named by its desktop-file id
// ("org.orvane.Orvane.desktop"). Browsers are the handlers of
// "x-scheme-handler/https" (the default: of "x-scheme-handler/http"), feed
// readers those of "x-scheme-handler/feed". Making an application the default
// writes the user's "mimeapps.list" (under $XDG_CONFIG_HOME).

#include <optional>
#include <string>
#include <vector>

namespace orvane::DefaultApplications {

inline constexpr const char* kOwnIdentifier = "org.orvane.Orvane.desktop";

// Installed handlers in the desktop's order, the default appended when missing.
std::vector<std::string> installedBrowserIdentifiers();
std::vector<std::string> installedFeedViewerIdentifiers();
// The default browser, or empty when the desktop names none.
std::string defaultBrowserIdentifier();
std::optional<std::string> defaultFeedViewerIdentifier();
// Default for "http", "https" and "text/html" (results ignored: the next query tells).
void setDefaultBrowserWithIdentifier(const std::string& identifier);
void setDefaultFeedViewerWithIdentifier(const std::string& identifier);
bool applicationExists(const std::string& identifier);
// The application's name as the desktop shows it, or empty.
std::string displayName(const std::string& identifier);
// The application's icon as a string GIO reads back (g_icon_new_for_string), or empty.
std::string iconName(const std::string& identifier);
// The identifier of a desktop file chosen by path: its file name, when the
// desktop knows an application of that name in that very file; else empty.
std::string identifierForDesktopFile(const std::string& path);

} // namespace orvane::DefaultApplications

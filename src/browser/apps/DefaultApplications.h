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

namespace orvane {
struct Error;
}

namespace orvane::DefaultApplications {

inline constexpr const char* kOwnIdentifier = "org.orvane.Orvane.desktop";

// Installed handlers in the desktop's order, the default appended when missing.
std::vector<std::string> installedBrowserIdentifiers();
std::vector<std::string> installedFeedViewerIdentifiers();
// The default browser, or empty when the desktop names none.
std::string defaultBrowserIdentifier();
std::optional<std::string> defaultFeedViewerIdentifier();
// Default for "http", "https" and "text/html". False with GIO's reason when the
// application is unknown or the user's "mimeapps.list" cannot be written (callers
// that ignore it learn from the next query).
bool setDefaultBrowserWithIdentifier(const std::string& identifier, Error* error = nullptr);
void setDefaultFeedViewerWithIdentifier(const std::string& identifier);
// The desktop entry that makes the program at `programPath` known to the desktop:
// the shipped "org.orvane.Orvane.desktop" with an Exec line that starts that
// program (its path quoted as desktop entries quote arguments).
std::string desktopEntryForProgram(const std::string& programPath);
// Makes Orvane the default browser. When the desktop knows no
// "org.orvane.Orvane.desktop" (the program runs from where it was built), the
// user's applications folder (the one GIO reads) first gets one that starts the
// running program. False with the reason when a step fails.
bool makeOwnApplicationDefaultBrowser(Error* error);
bool applicationExists(const std::string& identifier);
// The application's name as the desktop shows it, or empty.
std::string displayName(const std::string& identifier);
// The application's icon as a string GIO reads back (g_icon_new_for_string), or empty.
std::string iconName(const std::string& identifier);
// The identifier of a desktop file chosen by path: its file name, when the
// desktop knows an application of that name in that very file; else empty.
std::string identifierForDesktopFile(const std::string& path);

} // namespace orvane::DefaultApplications

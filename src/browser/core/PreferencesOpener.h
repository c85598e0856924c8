#pragma once
// How a browser window opens the application's preferences window, which lives
// above it: the application registers an opener at start-up; without one
// (a window made on its own, as in tests) the preferences cannot be opened and
// the items that would open them stay disabled.

#include <functional>
#include <string>

namespace orvane::PreferencesOpener {

// The pane that holds the feed settings (the reader and the warning).
inline constexpr const char* kFeedPaneIdentifier = "org.orvane.Orvane.preference.general";

using Opener = std::function<void(const std::string& paneIdentifier)>;
// Null removes the opener.
void setOpener(Opener opener);
bool available();
// Shows the preferences window on the pane; false when no opener is registered.
bool open(const std::string& paneIdentifier);

} // namespace orvane::PreferencesOpener

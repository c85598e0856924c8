#pragma once
// Hands feed addresses to the desktop's feed reader ("x-scheme-handler/feed").

#include <optional>
#include <string>

namespace orvane::FeedService {

// "http://host/x" becomes "feed://host/x", "https://host/x" becomes
// "feed:https://host/x"; an address without a host or of another scheme gives nothing.
std::optional<std::string> feedReaderURLForFeedURI(const std::string& uri);
// Opens the reader's address with the default reader; false when nothing opened.
bool openFeedURI(const std::string& uri);
// Whether some feed reader is installed.
bool feedAppsExist();
// The warning preference ("orvane.warn_before_opening_feed").
bool shouldWarnBeforeOpeningFeed();
void setShouldWarnWhenOpeningFeed(bool warn);

} // namespace orvane::FeedService

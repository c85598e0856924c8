#pragma once
// The menu of the address field's feed icon: one "Subscribe to …" item per
// feed the front tab's page announces (titles shown once), then the feed
// preference. Choosing a feed hands it to the feed reader at once when the user
// turned the warning off and a reader exists; otherwise the window asks first.

#include "platform/Menu.h"
#include "platform/Value.h"

#include <memory>

namespace orvane::FeedMenu {

inline constexpr const char* kOpenFeedAction = "openFeedInExternalApp:";
inline constexpr const char* kOpenFeedPrefPaneAction = "openFeedPrefPane:";

// Feed records are dictionaries {"feeduri", "feedtitle"}; each item carries its address.
std::unique_ptr<Menu> buildFeedsDetectedListMenu(const Array& feeds);

enum class Opening { HandToReader, AskFirst };
Opening openingForFeed(bool warnBeforeOpening, bool readersExist);

} // namespace orvane::FeedMenu

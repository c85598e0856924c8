/*
 * Turns feed records into menu items by filling a localized format with the title, or with the
 * address when the title is empty, and picks between handing a feed over and asking first.
 */
#include "browser/feeds/FeedMenu.h"

#include "platform/Localization.h"

#include <set>

namespace orvane::FeedMenu {

std::unique_ptr<Menu> buildFeedsDetectedListMenu(const Array& feeds)
{
    auto menu = std::make_unique<Menu>("FeedListMenu");
    std::set<std::string> titles;
    const std::string format = localizedString("SubscribeTo");
    for (const Value& feed : feeds) {
        const std::string& uri = feed.get("feeduri").asString();
        const std::string& title = feed.get("feedtitle").asString();
        std::string text = format;
        if (auto at = text.find("%@"); at != std::string::npos)
            text.replace(at, 2, title.empty() ? uri : title);
        // The finished text decides what is a duplicate: of two feeds titled "News" only the first
        // gets an item, even if their addresses differ.
        if (!titles.insert(text).second)
            continue;
        MenuItem& item = menu->addItem(text, kOpenFeedAction);
        item.setRepresentedValue(Value(uri));
    }
    menu->addItem(MenuItem::separatorItem());
    menu->addItem(localizedString("FeedPreferences"), kOpenFeedPrefPaneAction);
    return menu;
}

Opening openingForFeed(bool warnBeforeOpening, bool readersExist)
{
    return !warnBeforeOpening && readersExist ? Opening::HandToReader : Opening::AskFirst;
}

} // namespace orvane::FeedMenu

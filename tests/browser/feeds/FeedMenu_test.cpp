// Feeds: the address handed to the feed reader, the feed icon's menu, and when
// a chosen feed goes to the reader without asking.
#include "browser/feeds/FeedMenu.h"
#include "browser/feeds/FeedService.h"
#include "platform/Localization.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Each address runs through feedReaderURLForFeedURI and the optional result is compared whole, so
// a refusal has to be nullopt and not an empty string.
TEST(FeedService, ReaderAddressesKeepTheFeedAndRefuseWhatIsNoWebFeed)
{
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"http://example.com/feed.xml", "feed://example.com/feed.xml"},
        {"HTTP://example.com/a?b=c", "feed://example.com/a?b=c"},
        {"https://example.com/feed.xml", "feed:https://example.com/feed.xml"},
        {"http:///nohost", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"ftp://example.com/feed", std::nullopt},
        {"not an address", std::nullopt},
    };
    for (const auto& [uri, expected] : cases)
        EXPECT_EQ(FeedService::feedReaderURLForFeedURI(uri), expected) << uri;
}

TEST(FeedMenu, OneItemPerTitleThenThePreference)
{
    // Three feeds give two feed items: the second News is dropped, so the first one's rss address
    // must survive, and the empty title falls back to the address.
    Array feeds = {Value::dictionary({{"feeduri", "http://e.com/rss"}, {"feedtitle", "News"}}),
                   Value::dictionary({{"feeduri", "http://e.com/atom"}, {"feedtitle", "News"}}),
                   Value::dictionary({{"feeduri", "http://e.com/untitled"}, {"feedtitle", ""}})};
    auto menu = FeedMenu::buildFeedsDetectedListMenu(feeds);
    EXPECT_EQ(menu->title(), "FeedListMenu");
    // Two feeds, a separator and the preference make 4; the assertion stops the test before the
    // indexed reads below.
    ASSERT_EQ(menu->numberOfItems(), 4);
    std::string format = localizedString("SubscribeTo");
    // The localized format has to contain %@, since replace throws when find returns npos.
    auto filled = [&](const std::string& s) { std::string t = format; t.replace(t.find("%@"), 2, s); return t; };
    EXPECT_EQ(menu->itemAtIndex(0)->title(), filled("News"));
    EXPECT_EQ(menu->itemAtIndex(0)->representedValue().asString(), "http://e.com/rss");
    EXPECT_EQ(menu->itemAtIndex(1)->title(), filled("http://e.com/untitled")) << "no title: the address";
    EXPECT_EQ(menu->itemAtIndex(1)->action(), FeedMenu::kOpenFeedAction);
    EXPECT_TRUE(menu->itemAtIndex(2)->isSeparatorItem());
    EXPECT_EQ(menu->itemAtIndex(3)->action(), FeedMenu::kOpenFeedPrefPaneAction);
    EXPECT_NE(localizedString("SubscribeTo"), "SubscribeTo");

    // A true first argument or a false second one is each enough to ask first.
    EXPECT_EQ(FeedMenu::openingForFeed(false, true), FeedMenu::Opening::HandToReader);
    EXPECT_EQ(FeedMenu::openingForFeed(true, true), FeedMenu::Opening::AskFirst);
    EXPECT_EQ(FeedMenu::openingForFeed(false, false), FeedMenu::Opening::AskFirst);
}

} // namespace

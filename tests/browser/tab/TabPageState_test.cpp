/*
 * These tests check the bookkeeping of a tab's page and the rules for addresses on plain values,
 * with no window, server or run loop. Each TabPageState test starts from a fresh object and
 * changes it step by step, so the order of its lines matters. The TabAddress checks are static
 * calls that do not depend on each other.
 */
#include "browser/tab/TabPageState.h"

#include <gtest/gtest.h>

using namespace orvane;

// Each kind of status has its own slot, and the strongest filled one is shown: type 3, then
// loading, then type 2. The order of setting plays no part. Passing nullopt empties one slot and
// lets the next text show again.
TEST(TabPageState, StatusTextsByPriority)
{
    TabPageState s;
    EXPECT_EQ(s.statusString(), "");
    s.setStatus(TabPageState::kStatusLoading, "Loading…");
    s.setStatus(TabPageState::slotForStatusType(2), "type two");
    EXPECT_EQ(s.statusString(), "Loading…");
    // Hovering a link while loading shows the link; leaving it shows loading again.
    s.setStatus(TabPageState::slotForStatusType(3), "https://link.test/");
    EXPECT_EQ(s.statusString(), "https://link.test/");
    s.setStatus(TabPageState::slotForStatusType(3), std::nullopt);
    EXPECT_EQ(s.statusString(), "Loading…");
    s.setStatus(TabPageState::kStatusLoading, std::nullopt);
    EXPECT_EQ(s.statusString(), "type two");
    s.clearAllStatus();
    EXPECT_EQ(s.statusString(), "");
    // Not a fixed offset: type 1 goes to slot 2, but type 0 stays at 0.
    EXPECT_EQ(TabPageState::slotForStatusType(1), 2);
    EXPECT_EQ(TabPageState::slotForStatusType(0), 0);
}

// resourceCompleted is true only when the last open resource ends: "a" leaves "b" open, an unknown
// name changes nothing, then "b" finishes the set. Progress is 100 * 1 / 4 = 25, and a total of
// zero or less gives no value.
TEST(TabPageState, ResourcesAndProgress)
{
    TabPageState s;
    s.resourceStarted("a");
    s.resourceStarted("b");
    EXPECT_FALSE(s.resourceCompleted("a"));
    EXPECT_FALSE(s.resourceCompleted("unknown"));
    EXPECT_TRUE(s.resourceCompleted("b"));
    EXPECT_EQ(TabPageState::progressPercent(1, 4), 25.0);
    EXPECT_FALSE(TabPageState::progressPercent(1, 0));
    EXPECT_FALSE(TabPageState::progressPercent(1, -5));
}

TEST(TabPageState, PageListsAreForgottenOnANewPage)
{
    TabPageState s;
    s.addBlockedPopup("https://p.test/", Value());
    s.addFeed("https://f.test/rss", "");
    s.addSearchPlugin("https://s.test/os.xml", "application/opensearchdescription+xml", "S");
    EXPECT_TRUE(s.addLoginOrigin("https://a.test"));
    // A repeated origin is refused, and the return value tells the caller that it was not new.
    EXPECT_FALSE(s.addLoginOrigin("https://a.test"));
    EXPECT_TRUE(s.popupsBlocked());
    // The popup was added with an empty Value, yet its features read back as a dictionary.
    EXPECT_TRUE(s.blockedPopups()[0].get("features").isDictionary());
    EXPECT_TRUE(s.feedsDetected());
    s.clearPageLists();
    EXPECT_FALSE(s.popupsBlocked());
    EXPECT_FALSE(s.feedsDetected());
    EXPECT_TRUE(s.detectedSearchPlugins().empty());
    EXPECT_TRUE(s.loginOrigins().empty());
}

// Schemes match in any letter case. The about: pages are not all alike: about:config can be
// bookmarked, about:blank cannot.
TEST(TabPageState, AddressRules)
{
    EXPECT_TRUE(TabAddress::isHistoryURL("HTTPS://a.test/"));
    EXPECT_TRUE(TabAddress::isHistoryURL("file:///tmp/x"));
    EXPECT_FALSE(TabAddress::isHistoryURL("about:blank"));
    EXPECT_FALSE(TabAddress::isBookmarkable("about:blank"));
    EXPECT_FALSE(TabAddress::isBookmarkable("JavaScript:void(0)"));
    EXPECT_FALSE(TabAddress::isBookmarkable("data:text/plain,x"));
    EXPECT_TRUE(TabAddress::isBookmarkable("about:config"));
    EXPECT_FALSE(TabAddress::canReload("About:Bookmarks"));
    EXPECT_FALSE(TabAddress::canReload("about:blank"));
    EXPECT_TRUE(TabAddress::canReload("https://a.test/"));
    EXPECT_TRUE(TabAddress::isInternalURI("view-source:https://a.test/"));
    EXPECT_TRUE(TabAddress::isPageLoadErrorOverlayShowing("about:certerror?x"));
    EXPECT_FALSE(TabAddress::isPageLoadErrorOverlayShowing("https://a.test/"));
}

// A view-source address wins even over a given title, and its %7E is decoded to "~". Without a
// title, a file shows its decoded last path part and other addresses show themselves.
TEST(TabPageState, DisplayTitles)
{
    EXPECT_EQ(TabAddress::displayTitle("view-source:https://a.test/%7Ex", "T"), "Source of https://a.test/~x");
    EXPECT_EQ(TabAddress::displayTitle("https://a.test/", "Title"), "Title");
    EXPECT_EQ(TabAddress::displayTitle("about:blank", ""), "Untitled");
    EXPECT_EQ(TabAddress::displayTitle("file:///tmp/My%20Page.html", ""), "My Page.html");
    EXPECT_EQ(TabAddress::displayTitle("https://a.test/", ""), "https://a.test/");
}

TEST(TabPageState, ScriptsCannotSetScriptOrDataAddresses)
{
    EXPECT_EQ(TabAddress::scriptAddressRefusal("JavaScript:alert(1)"), "Can't set URL of tab to a 'javascript:' URI.");
    EXPECT_EQ(TabAddress::scriptAddressRefusal("data:text/html,x"), "Can't set URL of tab to a 'data:' URI.");
    // No message means that the address is allowed.
    EXPECT_FALSE(TabAddress::scriptAddressRefusal("https://a.test/"));
}

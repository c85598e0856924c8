#include "browser/core/LinkPolicy.h"

#include <gtest/gtest.h>

using namespace orvane;

TEST(LinkPolicy, WhichLinksAPageMayOpenElsewhere)
{
    struct Case { const char* link; const char* page; bool openable; };
    const Case cases[] = {
        {"https://example.org/", "https://a.test/", true},
        {"http://example.org/", "about:blank", true},
        // Script and data addresses never open from a click or drop.
        {"javascript:alert(1)", "https://a.test/", false},
        {"JavaScript:alert(1)", "about:blank", false},
        {"  javascript:alert(1)", "https://a.test/", false},
        {"data:text/html,<b>x</b>", "https://a.test/", false},
        {"DATA:text/html,x", "file:///tmp/x.html", false},
        // Local files only from local files.
        {"file:///etc/passwd", "https://a.test/", false},
        {"file:///tmp/a.html", "file:///tmp/b.html", true},
        {"FILE:///tmp/a.html", "File:///tmp/b.html", true},
        // Internal addresses only from internal pages or source views.
        {"view-source:https://a.test/", "https://a.test/", false},
        {"view-source:https://a.test/", "about:config", true},
        {"view-source:https://a.test/", "x-orvane-about:credits", true},
        {"view-source:https://a.test/", "view-source:https://b.test/", true},
        {"x-orvane-about:credits", "https://a.test/", false},
        {"about:credits", "https://a.test/", false},
        {"about:blank", "https://a.test/", true},
        {"ABOUT:BLANK", "https://a.test/", true},
        {"about:credits", "about:blank", true},
        // An internal page may open even script-free odd schemes it links to.
        {"mailto:x@y.test", "https://a.test/", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsLinkOpenableFromPage(c.link, c.page), c.openable) << c.link << " from " << c.page;
}

TEST(LinkPolicy, BackgroundRule)
{
    EXPECT_TRUE(shouldLoadInBackground(kDestinationNewTab, true, false));
    EXPECT_FALSE(shouldLoadInBackground(kDestinationNewTab, true, true));
    EXPECT_TRUE(shouldLoadInBackground(kDestinationNewTab, false, true));
    EXPECT_FALSE(shouldLoadInBackground(kDestinationNewWindow, true, false));
    EXPECT_TRUE(shouldLoadInBackground(kDestinationNewWindow, false, true));
    EXPECT_FALSE(shouldLoadInBackground(kDestinationCurrentTab, true, false));
}

TEST(LinkPolicy, ListsOfAddressesOverExistingTabs)
{
    using T = std::optional<std::size_t>;
    // Reuse from the selected tab: three addresses, five tabs, the fourth selected.
    auto plan = planURLArrayOpen(3, 5, 3, kTabOpenPolicyReuseFromSelected, false);
    EXPECT_EQ(plan.targets, (std::vector<T>{3, 4, std::nullopt}));
    EXPECT_EQ(plan.selectIndex, T(3));

    // Reuse from the first: existing tabs in order, then new ones.
    plan = planURLArrayOpen(3, 2, 1, kTabOpenPolicyReuseFromFirst, true);
    EXPECT_EQ(plan.targets, (std::vector<T>{0, 1, std::nullopt}));
    EXPECT_EQ(plan.selectIndex, T(0));

    // Append: all new; the first new tab is selected unless in the background.
    plan = planURLArrayOpen(2, 4, 0, kTabOpenPolicyAppend, false);
    EXPECT_EQ(plan.targets, (std::vector<T>{std::nullopt, std::nullopt}));
    EXPECT_EQ(plan.selectIndex, T(4));
    plan = planURLArrayOpen(2, 4, 0, kTabOpenPolicyAppend, true);
    EXPECT_FALSE(plan.selectIndex);

    // The background rule only matters for appending.
    plan = planURLArrayOpen(1, 4, 2, kTabOpenPolicyReuseFromSelected, true);
    EXPECT_EQ(plan.selectIndex, T(2));

    // Nothing to open changes nothing.
    plan = planURLArrayOpen(0, 4, 2, kTabOpenPolicyReuseFromFirst, false);
    EXPECT_TRUE(plan.targets.empty());
    EXPECT_FALSE(plan.selectIndex);
}

TEST(LinkPolicy, LinkClicksWithModifiers)
{
    const char* page = "https://a.test/";
    const char* link = "https://b.test/";
    EXPECT_EQ(decideLinkClick(link, page, 0, 0, true), LinkClickAction::NotHandled);
    EXPECT_EQ(decideLinkClick(link, page, kAlternateKeyMask, 0, true), LinkClickAction::Save);
    // Option with the middle button opens like a middle click.
    EXPECT_EQ(decideLinkClick(link, page, kAlternateKeyMask, 2, true), LinkClickAction::OpenNewTab);
    EXPECT_EQ(decideLinkClick(link, page, kCommandKeyMask, 0, true), LinkClickAction::OpenNewTab);
    EXPECT_EQ(decideLinkClick(link, page, 0, 2, false), LinkClickAction::OpenNewWindow);
    EXPECT_EQ(decideLinkClick("file:///etc/passwd", page, kCommandKeyMask, 0, true), LinkClickAction::Swallow);
    EXPECT_EQ(decideLinkClick("file:///tmp/a", "file:///tmp/b", kCommandKeyMask, 0, true), LinkClickAction::OpenNewTab);
}

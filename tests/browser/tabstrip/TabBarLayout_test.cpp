// The tab strip's arithmetic: tab widths, overflow, the scrolled range, dividers,
// the all-tabs menu's separators, background double clicks and a tab button's
// inner layout.
#include "browser/tabstrip/TabBarLayout.h"

#include <gtest/gtest.h>

using namespace orvane;
namespace L = orvane::TabBarLayout;

namespace {

L::Metrics strip(double width, double height = 24)
{
    L::Metrics m;
    m.width = width;
    m.height = height;
    m.scrollLeftWidth = 20;
    m.scrollRightWidth = 20;
    m.dividerWidth = 2;
    m.menuButtonWidth = 22;
    return m;
}

std::vector<double> widths(const L::Result& r)
{
    std::vector<double> w;
    for (const Rect& f : r.buttonFrames)
        w.push_back(f.width());
    return w;
}

} // namespace

TEST(TabBarLayout, WidthsAndOverflowFollowTheStripWidth)
{
    struct Case {
        const char* name;
        double width;
        long count;
        bool overflow;
        std::vector<double> widths;
    } cases[] = {
        {"three tabs at the maximum width", 600, 3, false, {175, 175, 175}},
        {"four tabs share 590 points, the first two get the leftover", 600, 4, false, {148, 148, 147, 147}},
        {"six tabs fall below 100 points and overflow", 600, 6, true, {}},
        {"one tab never overflows", 60, 1, false, {50}},
        {"no tabs lay out nothing", 600, 0, false, {}},
    };
    for (const Case& c : cases) {
        L::Result r = L::layout(strip(c.width), c.count, 0, {}, false);
        EXPECT_EQ(r.overflow, c.overflow) << c.name;
        if (!c.overflow)
            EXPECT_EQ(widths(r), c.widths) << c.name;
    }
    // Left-aligned from x 5, each button right after the one before.
    L::Result three = L::layout(strip(600), 3, 0, {}, false);
    ASSERT_EQ(three.buttonFrames.size(), 3u);
    EXPECT_EQ(three.buttonFrames[0], Rect(5, 0, 175, 24));
    EXPECT_EQ(three.buttonFrames[2], Rect(355, 0, 175, 24));
}

TEST(TabBarLayout, OverflowShowsWholeTabsBetweenTheScrollButtons)
{
    // A tabs width of 450 points: 20 + 20 + 2 + 22 of overflow buttons around it.
    L::Metrics m = strip(450 + 64);
    ASSERT_EQ(L::tabsRect(m, true), Rect(20, 0, 450, 24));
    L::Result r = L::layout(m, 12, 0, {}, false);
    ASSERT_TRUE(r.overflow);
    EXPECT_EQ(r.shownCount, 4);
    EXPECT_EQ(r.tabWidth, 112);
    EXPECT_EQ(widths(r), (std::vector<double>{113, 113, 112, 112}));
    EXPECT_EQ(r.buttonFrames.front().minX(), 20);
    // Buttons: scroll-left at 0, scroll-right after the tabs, the menu button after the divider.
    EXPECT_EQ(r.scrollLeftFrame.minX(), 0);
    EXPECT_EQ(r.scrollRightFrame.minX(), 470);
    EXPECT_EQ(r.menuButtonFrame.minX(), 492);
    EXPECT_FALSE(r.scrollLeftEnabled);
    EXPECT_TRUE(r.scrollRightEnabled);
    // Everything stays inside the strip, however many tabs there are.
    L::Result many = L::layout(m, 50, 49, {}, false);
    EXPECT_LE(many.buttonFrames.back().maxX(), m.width);
    EXPECT_LE(many.menuButtonFrame.maxX(), m.width);
    EXPECT_EQ(many.firstShown, 46);
    EXPECT_TRUE(many.scrollLeftEnabled);
    EXPECT_FALSE(many.scrollRightEnabled);
}

TEST(TabBarLayout, TheShownRangeFollowsSelectionOnlyWhereItShould)
{
    struct Case {
        const char* name;
        double tabsWidth; // 450: four shown, 300: three
        long count;
        long selected;
        L::PreviousState previous;
        bool preserve;
        long first;
    } cases[] = {
        {"entering overflow brings the selection into view", 450, 12, 9, {false, 0, 12}, false, 6},
        {"a selection change in overflow leaves the range alone", 450, 12, 9, {true, 2, 4}, false, 2},
        {"narrowing keeps a shown selection in view", 300, 12, 5, {true, 2, 4}, true, 3},
        {"narrowing leaves an unshown selection out of view", 300, 12, 9, {true, 2, 4}, true, 2},
        {"closing tabs at the right end pulls the range left", 450, 7, 0, {true, 5, 4}, false, 3},
    };
    for (const Case& c : cases) {
        L::Result r = L::layout(strip(c.tabsWidth + 64), c.count, c.selected, c.previous, c.preserve);
        EXPECT_EQ(r.firstShown, c.first) << c.name;
        EXPECT_EQ(r.shownCount, c.tabsWidth == 450 ? 4 : 3) << c.name;
    }
}

TEST(TabBarLayout, ScrollingMovesTheRangeWithinTheTabs)
{
    // Option-click on scroll-right with 12 tabs, 4 shown from index 2: to index 6.
    EXPECT_EQ(L::scrollRight(2, 4, 12, true), 6);
    // At most what remains on that side.
    EXPECT_EQ(L::scrollRight(6, 4, 12, true), 8);
    EXPECT_EQ(L::scrollRight(8, 4, 12, true), 8);
    EXPECT_EQ(L::scrollRight(2, 4, 12, false), 3);
    EXPECT_EQ(L::scrollLeft(3, 4, true), 0);
    EXPECT_EQ(L::scrollLeft(6, 4, true), 2);
    EXPECT_EQ(L::scrollLeft(0, 4, false), 0);

    EXPECT_EQ(L::scrollIndexToVisible(4, 4, 2), 2);  // left of the range: first
    EXPECT_EQ(L::scrollIndexToVisible(4, 4, 10), 7); // right of it: last
    EXPECT_EQ(L::scrollIndexToVisible(4, 4, 6), 4);  // inside: unchanged

    EXPECT_EQ(L::wheelDirection(-1, 0), 1);
    EXPECT_EQ(L::wheelDirection(0, 2), -1);
    EXPECT_EQ(L::wheelDirection(3, -5), -1); // the horizontal delta wins
    EXPECT_EQ(L::wheelDirection(0, 0), 0);
}

TEST(TabBarLayout, DividersStayOffBesideTheSelectedTab)
{
    using D = L::Dividers;
    EXPECT_EQ(L::dividers(0, 4, 2), (std::vector<D>{{false, true}, {false, false}, {false, false}, {false, true}}));
    EXPECT_EQ(L::dividers(0, 3, 0), (std::vector<D>{{false, false}, {false, true}, {false, true}}));
    // The first shown tab selected, its unshown neighbour not counted.
    EXPECT_EQ(L::dividers(3, 2, 3), (std::vector<D>{{false, false}, {false, true}}));
    EXPECT_EQ(L::dividers(0, 2, std::nullopt), (std::vector<D>{{false, true}, {false, true}}));
}

TEST(TabBarLayout, TheAllTabsMenuSetsTheShownRangeBetweenSeparators)
{
    EXPECT_EQ(L::overflowMenuSeparatorIndices(0, 4, 12), (std::vector<long>{4}));
    EXPECT_EQ(L::overflowMenuSeparatorIndices(8, 4, 12), (std::vector<long>{8}));
    EXPECT_EQ(L::overflowMenuSeparatorIndices(2, 4, 12), (std::vector<long>{2, 7}));
    EXPECT_TRUE(L::overflowMenuSeparatorIndices(0, 4, 4).empty());
}

TEST(TabBarLayout, BackgroundDoubleClicksCountOncePerPair)
{
    L::BackgroundClicks clicks;
    const double interval = 0.4;
    EXPECT_FALSE(clicks.click(10.0, 1, interval));
    EXPECT_TRUE(clicks.click(10.2, 2, interval));
    // A third quick click neither posts nor records.
    EXPECT_FALSE(clicks.click(10.3, 3, interval));
    EXPECT_EQ(clicks.lastClickTime(), 0);
    // A slow second click starts a new pair.
    EXPECT_FALSE(clicks.click(20.0, 1, interval));
    EXPECT_FALSE(clicks.click(21.0, 2, interval));
    EXPECT_TRUE(clicks.click(21.1, 2, interval));
}

TEST(TabBarLayout, ATabButtonPlacesItsCloseButtonAndLabel)
{
    // Measured from the bottom edge: (4, 6) and (22, 6, w - 26, 16) in a 24-point
    // strip, one point lower when selected; 9 and 8 in a 30-point strip.
    struct Case {
        double height;
        bool selected;
        double y;
    } cases[] = {{24, false, 6}, {24, true, 5}, {30, false, 9}, {30, true, 8}};
    for (const Case& c : cases) {
        L::ButtonContents b = L::buttonContents(150, c.height, Size{16, 16}, c.selected);
        EXPECT_EQ(b.closeButton, flippedRect(Rect(4, c.y, 16, 16), c.height)) << c.height << c.selected;
        EXPECT_EQ(b.label, flippedRect(Rect(22, c.y, 124, 16), c.height)) << c.height << c.selected;
    }
    EXPECT_EQ(L::tabBarHeight(true, false), 30);
    EXPECT_EQ(L::tabBarHeight(true, true), 24);
    EXPECT_EQ(L::tabBarHeight(false, false), 24);
}

TEST(TabBarLayout, WindowTitleWidth)
{
    EXPECT_EQ(L::windowTitleWidth(800, std::nullopt, std::nullopt), 784);
    EXPECT_EQ(L::windowTitleWidth(800, 70, 760), 674);
}

// Reordering tabs by dragging: the floating image's limits, the gap that opens
// under it, the landing place and tabs that close mid-drag.
#include "browser/tabstrip/TabDragReorder.h"

#include <gtest/gtest.h>

using namespace orvane;
using Slide = TabDragReorder::Slide;

namespace {

// Five tabs (tags 1 to 5) of 100 points from x 5, all shown.
TabDragReorder fiveTabsDragging(long draggedIndex)
{
    TabDragReorder d;
    d.begin({1, 2, 3, 4, 5}, {5, 105, 205, 305, 405}, draggedIndex, 4);
    return d;
}

std::vector<TabDragReorder::Frame> framesAtSlots(const TabDragReorder& d)
{
    std::vector<TabDragReorder::Frame> f;
    for (long i = 0; i < long(d.order().size()); ++i)
        f.push_back({d.slotX(i), 100});
    return f;
}

} // namespace

TEST(TabDragReorder, DraggingTheThirdTabPastTheFourthSwapsThem)
{
    TabDragReorder d = fiveTabsDragging(2);
    // The floating image's centre over the fourth tab, moving right.
    auto target = d.targetIndex(330, 280, framesAtSlots(d));
    ASSERT_EQ(target, 3);
    EXPECT_EQ(d.moveGap(*target, 4, 2), (std::vector<Slide>{{4, 2}}));
    EXPECT_EQ(d.gapSlot(), 3);
    EXPECT_EQ(d.order(), (std::vector<std::int64_t>{1, 2, 4, 3, 5}));
    EXPECT_EQ(d.landingSlot(false), 3);
    // Escape puts it back where it started, whatever slid aside.
    EXPECT_EQ(d.landingSlot(true), 2);
}

TEST(TabDragReorder, TheGapFollowsAcrossSeveralTabsAndBack)
{
    TabDragReorder d = fiveTabsDragging(0);
    // A quick move right over the fifth tab: three tabs slide left, nearest last.
    EXPECT_EQ(d.moveGap(4, 30, 2), (std::vector<Slide>{{5, 3}, {4, 2}, {3, 1}, {2, 0}}));
    EXPECT_EQ(d.order(), (std::vector<std::int64_t>{2, 3, 4, 5, 1}));
    // A tab already sliding right does not start again for a leftward move.
    EXPECT_TRUE(d.moveGap(2, -3, 1).empty());
    EXPECT_EQ(d.gapSlot(), 4);
    // Back left over the second slot.
    EXPECT_EQ(d.moveGap(1, -3, 2), (std::vector<Slide>{{3, 2}, {4, 3}, {5, 4}}));
    EXPECT_EQ(d.order(), (std::vector<std::int64_t>{2, 1, 3, 4, 5}));
    // A target on the side the pointer moves away from opens nothing.
    EXPECT_TRUE(d.moveGap(0, 5, 2).empty());
    EXPECT_EQ(d.gapSlot(), 1);
}

TEST(TabDragReorder, TheFloatingImageStaysInTheTabsArea)
{
    // Tabs area from 5 to 505, a 100-point image: x in [5, 405].
    EXPECT_EQ(TabDragReorder::floatingX(230, 30, 5, 405), 200);
    // Far left of the strip it is pinned, and stays so until the pointer is
    // back past the grab point.
    EXPECT_EQ(TabDragReorder::floatingX(-300, 30, 5, 405), 5);
    EXPECT_EQ(TabDragReorder::floatingX(30, 30, 5, 405), 5);
    EXPECT_EQ(TabDragReorder::floatingX(40, 30, 5, 405), 10);
    EXPECT_EQ(TabDragReorder::floatingX(2000, 30, 5, 405), 405);

    // Past the last tab's right edge the last tab is the target.
    TabDragReorder d = fiveTabsDragging(1);
    EXPECT_EQ(d.targetIndex(560, 510, framesAtSlots(d)), 4);
    // Over nothing inside the row: no target.
    EXPECT_EQ(d.targetIndex(150, 100, framesAtSlots(d)), std::nullopt); // the dragged tab's own slot
}

TEST(TabDragReorder, TabsClosingMidDragCloseUpAroundTheGap)
{
    TabDragReorder d = fiveTabsDragging(2);
    // The first tab closes: the gap keeps its slot and the others fill the
    // remaining slots from the left, in their order.
    EXPECT_EQ(d.tabClosed(1), (std::vector<Slide>{{2, 0}, {4, 1}, {5, 3}}));
    EXPECT_EQ(d.order(), (std::vector<std::int64_t>{2, 4, 3, 5}));
    EXPECT_EQ(d.gapSlot(), 2);
    EXPECT_EQ(d.rightmostVisible(), 3);
    // With the gap in the last slot, it moves left with the row.
    TabDragReorder last = fiveTabsDragging(4);
    EXPECT_EQ(last.tabClosed(2), (std::vector<Slide>{{1, 0}, {3, 1}, {4, 2}}));
    EXPECT_EQ(last.gapSlot(), 3);
    EXPECT_EQ(last.order(), (std::vector<std::int64_t>{1, 3, 4, 5}));
    // The dragged tab itself closing ends the drag.
    EXPECT_TRUE(d.tabClosed(3).empty());
    EXPECT_FALSE(d.isDragging());
}

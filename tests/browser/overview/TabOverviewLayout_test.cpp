#include "browser/overview/TabOverviewLayout.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::TabOverviewLayout;

TEST(TabOverviewLayout, GridSizeGrowsWithTheSquareRoot)
{
    struct Case { std::size_t count, columns, rows; };
    for (Case c : {Case{0, 0, 0}, Case{1, 1, 1}, Case{2, 2, 1}, Case{3, 2, 2}, Case{4, 2, 2}, Case{5, 3, 2},
                   Case{6, 3, 2}, Case{9, 3, 3}, Case{10, 4, 3}, Case{17, 5, 4}}) {
        GridSize g = gridSizeFor(c.count);
        EXPECT_EQ(g.columns, c.columns) << c.count;
        EXPECT_EQ(g.rows, c.rows) << c.count;
    }
}

TEST(TabOverviewLayout, ThumbnailsFillTheGridAndCentreTheLastRow)
{
    EXPECT_TRUE(thumbnailFrames(0, 1000, 500).empty());
    // One tab: one thumbnail of width W - 50, of the grid's aspect ratio, centred.
    auto one = thumbnailFrames(1, 1000, 500);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], Rect(25, 12.5, 950, 475));

    // Three tabs in 1000 x 500: 2 x 2 of 462.5 x 231.25, second row centred.
    auto three = thumbnailFrames(3, 1000, 500);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[0], Rect(25, 6.25, 462.5, 231.25));
    EXPECT_EQ(three[1], Rect(512.5, 6.25, 462.5, 231.25));
    EXPECT_EQ(three[2], Rect(268.75, 262.5, 462.5, 231.25));

    // Ten tabs: 4 columns, 3 rows; the last row's two are centred as a pair.
    auto ten = thumbnailFrames(10, 1000, 500);
    ASSERT_EQ(ten.size(), 10u);
    double w = ten[0].width();
    EXPECT_FLOAT_EQ(w, (1000 - 125) / 4.0);
    double left = ten[8].minX(), right = ten[9].maxX();
    EXPECT_FLOAT_EQ(left, 1000 - right);
    EXPECT_FLOAT_EQ(ten[9].minX() - ten[8].maxX(), 25);
    EXPECT_EQ(ten[4].minX(), 25);

    // A block taller than the view starts above the 25-point margin.
    auto tall = thumbnailFrames(3, 100, 60);
    EXPECT_LT(tall[0].minY(), 25);
}

TEST(TabOverviewLayout, ImageKeepsItsAspectInsideTheThumbnail)
{
    // Wide image in a tall area: full width, the area's bottom kept above the title.
    EXPECT_EQ(imageRect(Size{200, 220}, Size{400, 100}), Rect(5, 25, 190, 40));
    // Tall image: full height, centred across.
    EXPECT_EQ(imageRect(Size{200, 120}, Size{100, 200}), Rect(80, 25, 40, 90));
}

TEST(TabOverviewLayout, KeyboardRingAndSpace)
{
    EXPECT_EQ(nextInRing(0, 3), 1u);
    EXPECT_EQ(nextInRing(2, 3), 0u);
    EXPECT_EQ(previousInRing(0, 3), 2u);
    EXPECT_TRUE(spaceChooses(0));
    EXPECT_FALSE(spaceChooses(1u << 20)); // Command
    EXPECT_FALSE(spaceChooses(1u << 16)); // Caps Lock
}

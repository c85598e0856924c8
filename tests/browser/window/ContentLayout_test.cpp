/*
 * Checks the window's layout arithmetic on plain rectangles and numbers, without opening a window.
 * One test gives layout() the bars and the window's height and compares the frames; the other
 * follows the reading pane's width from its stored value through splitFrames() to the divider's
 * limits. Here y grows upwards.
 */
#include "browser/window/ContentLayout.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::ContentLayout;

TEST(ContentLayout, StacksBarsAndKeepsTheWindowTallEnough)
{
    Input in;
    in.bounds = Rect(0, 0, 800, 120);
    in.bookmarkBar = {true, false, Rect(0, 100, 800, 30)}; // pokes 10 above the top
    in.statusBar = {true, false, Rect(0, 0, 800, 20)};
    in.windowContentHeight = 120;
    auto out = layout(in);
    EXPECT_EQ(out.bookmarkBarFrame, Rect(0, 90, 800, 30));
    EXPECT_EQ(out.minimumContentHeight, 130);
    EXPECT_EQ(out.grownContentHeight, 130);
    EXPECT_EQ(out.statusBarFrame, Rect(0, 0, 800, 20));
    // The bars leave 120 - 30 - 20 = 70, from y 20 to 90; the given bounds count, not the grown
    // height.
    EXPECT_EQ(out.contentFrame, Rect(0, 20, 800, 70));

    // Hidden bars take no room; a tall enough window does not grow.
    in.bookmarkBar.hidden = true;
    in.statusBar.hidden = true;
    in.windowContentHeight = 500;
    in.hasOverviewGrid = true;
    out = layout(in);
    EXPECT_EQ(out.minimumContentHeight, 100);
    EXPECT_FALSE(out.grownContentHeight);
    EXPECT_FALSE(out.statusBarFrame);
    EXPECT_EQ(out.contentFrame, Rect(0, 0, 800, 120));
    EXPECT_EQ(out.overviewFrame, Rect(0, 0, 800, 120));
}

TEST(ContentLayout, ReadingListWidthStaysWithinItsBounds)
{
    EXPECT_EQ(readingListWidthFromStored(std::nullopt), 300);
    // A stored width outside 240 to 480 gives the default of 300, not the nearer limit.
    EXPECT_EQ(readingListWidthFromStored(200.0), 300);
    EXPECT_EQ(readingListWidthFromStored(500.0), 300);
    EXPECT_EQ(readingListWidthFromStored(240.0), 240);
    EXPECT_EQ(readingListWidthFromStored(480.0), 480);

    auto f = splitFrames(1000, 600, 1, 300);
    EXPECT_EQ(f.readingPane, Rect(700, 0, 300, 600));
    EXPECT_EQ(f.tabContainer, Rect(0, 0, 699, 600));
    // A narrow window leaves the tab container 280 points.
    f = splitFrames(500, 600, 1, 300);
    // 500 - 280 = 220: the tab container's share wins over the pane's minimum of 240, and the
    // divider's 1 point comes out of that share.
    EXPECT_EQ(f.readingPane.width(), 220);
    EXPECT_EQ(f.tabContainer.width(), 279);
    // Never wider than 480.
    EXPECT_EQ(splitFrames(2000, 600, 1, 900).readingPane.width(), 480);

    for (double W : {300.0, 500.0, 1000.0, 3000.0}) {
        auto r = dividerRange(W);
        for (double x = -50; x <= W + 50; x += 7) {
            double p = preferredWidthForDividerPosition(x, W, 1);
            EXPECT_GE(p, 240);
            EXPECT_LE(p, 480);
        }
        EXPECT_GE(r.min, std::min(280.0, W / 2));
    }
    // The widest pane sets the lower limit, 1000 - 480 = 520, and the narrowest the upper, 1000 -
    // 240 = 760.
    EXPECT_EQ(dividerRange(1000).min, 520);
    EXPECT_EQ(dividerRange(1000).max, 760);
    EXPECT_EQ(dividerRange(400).min, 200);
}

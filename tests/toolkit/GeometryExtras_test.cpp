/*
 * Checks geometry helpers on plain rectangles and points, so no window or screen is needed. The
 * cases cover rounded rectangle paths, finding the screen under a point, moving width between
 * split view panes, and converting frames between bottom-left and top-left origins. Expected
 * values are worked out by hand or from the input rectangle.
 */
#include "toolkit/GeometryExtras.h"

#include <gtest/gtest.h>

using namespace orvane;

TEST(GeometryExtras, RoundCorneredRectLimitsTheRadiusAndRunsCounterClockwise)
{
    // "used" is the radius expected after limiting it to half the shorter side: for 30 by 10 and a
    // radius of 20, min(20, 15, 5) = 5.
    struct Case {
        Rect rect;
        double radius, used;
    } cases[] = {
        {Rect(0, 0, 30, 10), 20, 5},   // half the height wins
        {Rect(0, 0, 10, 30), 20, 5},   // half the width wins
        {Rect(5, 7, 100, 50), 8, 8},
        {Rect(0, 0, 100, 50), 0, 0},
    };
    for (const auto& c : cases) {
        BezierPath p = BezierPathExtras::bezierPathWithRoundCorneredRect(c.rect, c.radius);
        // One move, four arcs and a close. The straight edges have no elements of their own, since
        // each arc is joined to the point where the path stands.
        ASSERT_EQ(p.elements.size(), 6u);
        double x = c.rect.minX(), y = c.rect.minY(), w = c.rect.width(), h = c.rect.height(), r = c.used;
        EXPECT_EQ(p.elements[0].kind, PathElement::Kind::MoveTo);
        EXPECT_EQ(p.elements[0].point, (Point{x + r, y}));
        Point centers[4] = {{x + w - r, y + r}, {x + w - r, y + h - r}, {x + r, y + h - r}, {x + r, y + r}};
        // Each arc ends at the angle where the next one starts. The first runs from 270 to 0, a
        // quarter turn through 360, not back through 180.
        double starts[4] = {270, 0, 90, 180}, ends[4] = {0, 90, 180, 270};
        for (int i = 0; i < 4; ++i) {
            const auto& e = p.elements[1 + i];
            EXPECT_EQ(e.kind, PathElement::Kind::Arc);
            EXPECT_EQ(e.center, centers[i]);
            EXPECT_DOUBLE_EQ(e.radius, r);
            EXPECT_EQ(e.startAngle, starts[i]);
            EXPECT_EQ(e.endAngle, ends[i]);
            EXPECT_FALSE(e.clockwise);
        }
        EXPECT_EQ(p.elements[5].kind, PathElement::Kind::Close);
        // Each arc starts where the straight edge before it ends: along the bottom
        // edge, then up the right edge.
        Point firstArcStart = BezierPath::arcPoint(p.elements[1], 270);
        // Compared with a tolerance because the sine and cosine of 270 degrees are not exact in
        // floating point.
        EXPECT_NEAR(firstArcStart.x, x + w - r, 1e-9);
        EXPECT_NEAR(firstArcStart.y, y, 1e-9);
    }
}

TEST(GeometryExtras, ScreenForPoint)
{
    // The third screen lies wholly inside the first, so a point in both tests the order.
    std::vector<Rect> screens = {Rect(0, 0, 1920, 1080), Rect(1920, 0, 1280, 1024), Rect(0, 0, 800, 600)};
    EXPECT_EQ(ScreenExtras::screenForPoint({10, 10}, screens), 0); // the first in order wins
    EXPECT_EQ(ScreenExtras::screenForPoint({1920, 500}, screens), 1); // shared edge belongs to the right one
    EXPECT_EQ(ScreenExtras::screenForPoint({1919.5, 500}, screens), 0);
    // x is within the second screen, but y is past its height of 1024, so the point falls on no
    // screen.
    EXPECT_EQ(ScreenExtras::screenForPoint({2000, 1050}, screens), -1);
    EXPECT_EQ(ScreenExtras::screenForPoint({-1, 5}, screens), -1);
    EXPECT_EQ(ScreenExtras::screenForPoint({5, 5}, {}), -1);
}

TEST(GeometryExtras, SplitViewLeftWidth)
{
    SplitViewFrames split{{Rect(0, 0, 200, 400), Rect(209, 0, 600, 400)}};
    EXPECT_EQ(SplitViewExtras::leftWidth(split), 200);
    // The left pane gains 50 and the second pane pays for it: 600 - 50 = 550.
    EXPECT_TRUE(SplitViewExtras::setLeftWidth(split, 250));
    EXPECT_EQ(split.subviews[0], Rect(0, 0, 250, 400));
    EXPECT_EQ(split.subviews[1], Rect(209, 0, 550, 400)); // only the width changes
    EXPECT_TRUE(split.needsDisplay);

    SplitViewFrames unchanged = split;
    // Cleared first, so that a refused width setting the flag would be noticed.
    unchanged.needsDisplay = false;
    EXPECT_FALSE(SplitViewExtras::setLeftWidth(unchanged, -1));
    EXPECT_EQ(unchanged.subviews[0].width(), 250);
    EXPECT_FALSE(unchanged.needsDisplay);

    SplitViewFrames single{{Rect(0, 0, 300, 10)}};
    EXPECT_FALSE(SplitViewExtras::setLeftWidth(single, 100));
    EXPECT_EQ(single.subviews[0].width(), 300);
    EXPECT_EQ(SplitViewExtras::leftWidth(SplitViewFrames{}), 0);

    SplitViewFrames zero{{Rect(0, 0, 100, 10), Rect(100, 0, 100, 10), Rect(200, 0, 50, 10)}};
    // Zero is accepted where -1 was refused. The second pane takes the whole 100 and the third
    // keeps its width.
    EXPECT_TRUE(SplitViewExtras::setLeftWidth(zero, 0));
    EXPECT_EQ(zero.subviews[1].width(), 200);
    EXPECT_EQ(zero.subviews[2].width(), 50);
}

TEST(GeometryExtras, FrameSizeKeepsTheTopLeftCorner)
{
    Rect frame(10, 100, 80, 100);
    // With y growing upward the top edge at 100 + 100 = 200 must hold, so the new origin is 200 -
    // 150 = 50. In a flipped view the origin is already the top and stays.
    EXPECT_EQ(ViewExtras::setFrameSizeMaintainingTopLeftOrigin(frame, {80, 150}, false), Rect(10, 50, 80, 150));
    EXPECT_EQ(ViewExtras::setFrameSizeMaintainingTopLeftOrigin(frame, {80, 150}, true), Rect(10, 100, 80, 150));
    EXPECT_EQ(ViewExtras::setFrameSizeMaintainingTopLeftOrigin(frame, {40, 60}, false), Rect(10, 140, 40, 60));
}

TEST(GeometryExtras, TopRelativeRects)
{
    Rect top(5, 10, 50, 20);
    EXPECT_EQ(ViewExtras::subviewRectFromTopRelativeRect(top, 200, true), top);
    // 200 - 10 - 20 = 170. The same sum turns 170 back into 10, so flipping twice restores the
    // rectangle.
    EXPECT_EQ(ViewExtras::subviewRectFromTopRelativeRect(top, 200, false), Rect(5, 170, 50, 20));
    EXPECT_EQ(flippedRect(flippedRect(top, 200), 200), top);
}

#include "browser/window/WindowGeometry.h"

#include <gtest/gtest.h>

#include <optional>

using namespace orvane;
using namespace orvane::WindowGeometry;

TEST(WindowGeometry, NewWindowsCascadeInsideTheVisibleFrame)
{
    Rect visible(0, 40, 1440, 860); // top at 900
    // 22 right of and 22 below the front window.
    EXPECT_EQ(positionWindow(Rect(0, 0, 800, 600), Rect(100, 250, 800, 600), visible), Rect(122, 228, 800, 600));
    // Near the right edge: back to the visible frame's left edge.
    EXPECT_EQ(positionWindow(Rect(0, 0, 800, 600), Rect(630, 250, 800, 600), visible).minX(), 0);
    // Near the bottom: the top goes to the visible frame's top.
    Rect low = positionWindow(Rect(0, 0, 800, 600), Rect(100, 50, 800, 600), visible);
    EXPECT_EQ(low.maxY(), 900);
    EXPECT_EQ(low.minX(), 122);
    // Larger than the visible frame: cut down to it.
    EXPECT_EQ(positionWindow(Rect(300, 300, 2000, 1200), std::nullopt, visible), Rect(0, 40, 1440, 860));
    // Without a reference the origin stays (kept inside).
    EXPECT_EQ(positionWindow(Rect(10, 100, 800, 600), std::nullopt, visible), Rect(10, 100, 800, 600));
}

TEST(WindowGeometry, ZoomFitsThePageUnlessBlankOrShifted)
{
    ZoomInput in;
    in.windowFrame = Rect(100, 200, 800, 600);
    in.defaultFrame = Rect(0, 40, 1440, 860);
    in.minimumWidth = 400;
    in.contentSize = Size{1000, 700};
    in.webViewSize = Size{780, 500};
    in.scrollerWidth = 15;
    // Grows by the page's extra size (plus 1 while it stays below the default frame); the top edge stays.
    Rect r = standardFrame(in);
    EXPECT_EQ(r, Rect(100, -1, 1021, 801));
    // Taller than the default frame: a scroller's width more; wider: a scroller's height more.
    in.contentSize = Size{1800, 2000};
    r = standardFrame(in);
    EXPECT_EQ(r.width(), 800 + 1020 + 15);
    EXPECT_EQ(r.height(), 600 + 1500 + 15);
    EXPECT_EQ(r.maxY(), 800);

    for (auto mutate : {+[](ZoomInput& z) { z.shiftHeld = true; }, +[](ZoomInput& z) { z.blankOrManager = true; },
                        +[](ZoomInput& z) { z.contentSize = Size{0, 500}; }, +[](ZoomInput& z) { z.contentSize = Size{500, 20}; }}) {
        ZoomInput z = in;
        mutate(z);
        EXPECT_EQ(standardFrame(z), in.defaultFrame);
    }

    // A bookmark bar needing another row at the new width adds its height.
    in.contentSize = Size{1000, 700};
    in.bookmarkBarHeightNow = 22;
    in.bookmarkBarHeightAtNewWidth = 44.0;
    EXPECT_EQ(standardFrame(in).height(), 801 + 22);

    // Within 10 points of both the user's frame and the target: nothing to do.
    EXPECT_FALSE(shouldZoom(Size{800, 600}, Size{805, 595}, Size{808, 590}, Size{1440, 860}));
    EXPECT_TRUE(shouldZoom(Size{800, 600}, Size{900, 600}, Size{808, 590}, Size{1440, 860}));
    EXPECT_TRUE(shouldZoom(Size{800, 600}, Size{800, 600}, Size{1000, 700}, Size{1440, 860}));
    EXPECT_FALSE(shouldZoom(Size{1440, 860}, Size{1440, 860}, Size{2000, 2000}, Size{1440, 860}));

    // Where a zoom takes the window: the fitting size cut to the screen, or back
    // to the user's size from a zoomed window; nowhere when nothing would change.
    struct Case {
        Size current, last, target;
        std::optional<Size> zoomed;
    };
    const Size screen{1440, 860};
    for (const Case& c : {Case{{800, 600}, {800, 600}, {1000, 700}, Size{1000, 700}},
                          Case{{800, 600}, {800, 600}, {2000, 300}, Size{1440, 300}},
                          Case{{1000, 700}, {800, 600}, {1005, 695}, Size{800, 600}},
                          Case{{800, 600}, {805, 595}, {808, 590}, std::nullopt}}) {
        EXPECT_EQ(zoomedSize(c.current, c.last, c.target, screen), c.zoomed)
            << c.current.width << "x" << c.current.height << " to " << c.target.width << "x" << c.target.height;
    }
}

TEST(WindowGeometry, StatusBarMovesTheBottomEdge)
{
    Rect visible(0, 40, 1440, 860);
    EXPECT_EQ(frameForStatusBar(Rect(100, 200, 800, 600), 20, false, visible), Rect(100, 220, 800, 580));
    EXPECT_EQ(frameForStatusBar(Rect(100, 220, 800, 580), 20, true, visible), Rect(100, 200, 800, 600));
    // Near the bottom of the screen it stays inside the visible frame.
    EXPECT_EQ(frameForStatusBar(Rect(100, 50, 800, 600), 20, true, visible), Rect(100, 40, 800, 620));
    EXPECT_EQ(frameForStatusBar(Rect(0, 40, 800, 855), 20, true, visible).height(), 860);
}

TEST(WindowGeometry, SwipesAndPinches)
{
    struct Case { double dx, dy; std::optional<SwipeDirection> d; };
    for (Case c : {Case{0.6, 0, SwipeDirection::Back}, Case{-0.6, 0.9, SwipeDirection::Forward},
                   Case{0.4, -0.8, SwipeDirection::PageDown}, Case{0, 0.8, SwipeDirection::PageUp},
                   Case{0.5, 0.5, std::nullopt}})
        EXPECT_EQ(swipeDirection(c.dx, c.dy), c.d) << c.dx << "," << c.dy;
    // A quick swipe to the left (negative velocity) goes back.
    EXPECT_EQ(swipeDirection(swipeDeltaFromVelocity(-800), 0), SwipeDirection::Back);
    EXPECT_EQ(swipeDirection(0, swipeDeltaFromVelocity(900)), SwipeDirection::PageDown);
    EXPECT_EQ(magnificationFromScaleChange(1.0, 1.5), 150);

    MagnifyGesture g;
    g.begin();
    EXPECT_EQ(g.magnify(100, true, true), 0);
    EXPECT_EQ(g.magnify(60, true, true), 1);   // passes 150
    EXPECT_EQ(g.magnify(100, true, true), 0);  // 260
    EXPECT_EQ(g.magnify(50, true, true), 1);   // passes 300
    EXPECT_EQ(g.magnify(-200, true, true), -1); // 110: below 150 after two steps... one step back
    EXPECT_EQ(g.steps(), 1);
    EXPECT_EQ(g.magnify(-20, true, true), -1);  // 90 < 150 with one step: back to none
    EXPECT_EQ(g.magnify(-200, true, true), 0);  // -110: within the dead band
    EXPECT_EQ(g.magnify(-50, true, true), -1);  // -160: smaller
    // At the zoom limit nothing happens, and the sum keeps growing.
    g.begin();
    EXPECT_EQ(g.magnify(400, false, true), 0);
    EXPECT_EQ(g.steps(), 0);
}

// The attached bubble's arithmetic: window frames per side, the automatic side
// near the screen's edges and the parent window's, the appearance clamps and the
// outline with and without the arrow and round corners.

#include "toolkit/AttachedWindowGeometry.h"

#include <gtest/gtest.h>

using namespace orvane::AttachedWindowGeometry;

TEST(AttachedWindowGeometry, FramesPerSide)
{
    const Appearance defaults;
    const Point p{500, 400};
    const double d = 8;
    const Size view{100, 100};
    // Inset: half of 20 plus the radius 8.
    EXPECT_EQ(arrowInset(defaults), 18);
    struct Case {
        int side;
        Rect window;
        Point viewOrigin;
    } cases[] = {
        {0, {500 - 120 - d, 400 - 52, 120, 104}, {2, 2}},
        // Below: 104 by 120, its top edge d under the point and centred on it.
        {1, {500 - 52, 400 - 120 - d, 104, 120}, {2, 2}},
        // Right: 120 by 104, the view past the arrow room.
        {2, {500 + d, 400 - 52, 120, 104}, {18, 2}},
        {3, {500 - 52, 400 + d, 104, 120}, {2, 18}},
        {4, {500 - 120 - d, 400 - 18, 120, 104}, {2, 2}},
        {5, {500 - 120 - d, 400 - (104 - 18), 120, 104}, {2, 2}},
        {6, {500 + d, 400 - 18, 120, 104}, {18, 2}},
        {7, {500 + d, 400 - (104 - 18), 120, 104}, {18, 2}},
        {8, {500 - (104 - 18), 400 + d, 104, 120}, {2, 18}},
        {9, {500 - 18, 400 + d, 104, 120}, {2, 18}},
        {10, {500 - (104 - 18), 400 - 120 - d, 104, 120}, {2, 2}},
        {11, {500 - 18, 400 - 120 - d, 104, 120}, {2, 2}},
        // Unresolved automatic side: no arrow room, the origin at the point.
        {12, {500, 400, 104, 104}, {2, 2}},
    };
    for (const Case& c : cases) {
        const Frames f = frames(view, defaults, p, c.side, d);
        EXPECT_EQ(f.window, c.window) << "side " << c.side;
        EXPECT_EQ(f.view, (Rect{c.viewOrigin.x, c.viewOrigin.y, 100, 100})) << "side " << c.side;
    }
}

TEST(AttachedWindowGeometry, AutomaticSideFitsTheScreenAndTheParent)
{
    const Appearance defaults;
    const Size view{100, 100};
    const Rect screen{0, 0, 1000, 800};
    struct Case {
        const char* name;
        Point p;
        std::optional<Rect> parent;
        int side;
    } cases[] = {
        {"room below", {500, 400}, std::nullopt, 1},
        // Near the bottom: right when there is room, else left, else above.
        {"near the bottom", {500, 60}, std::nullopt, 2},
        {"near the bottom right", {950, 60}, std::nullopt, 0},
        // Centred on a point this low it would leave the screen: the upward variant.
        {"at the very bottom", {500, 40}, std::nullopt, 6},
        // Right of the point but the centred bubble would stick out below the parent:
        // the upward variant, which fits under the screen's top.
        {"right, below the parent", {500, 60}, Rect{0, 30, 1000, 770}, 6},
        {"left, below the parent", {950, 60}, Rect{0, 30, 1000, 770}, 4},
        // Below the point but sticking out left of the parent: the rightward variant.
        {"below, left of the parent", {520, 400}, Rect{500, 0, 500, 800}, 11},
        // Sticking out right of the parent: the leftward variant.
        {"below, right of the parent", {480, 400}, Rect{0, 0, 500, 800}, 10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bestSide(view, defaults, c.p, 8, screen, c.parent), c.side) << c.name;
    // Nowhere fits: below.
    EXPECT_EQ(bestSide({900, 700}, defaults, {500, 400}, 8, screen, std::nullopt), 1);
    // Only above fits.
    EXPECT_EQ(bestSide({300, 100}, defaults, {300, 50}, 8, {0, 0, 600, 800}, std::nullopt), 3);
}

TEST(AttachedWindowGeometry, AppearanceClamps)
{
    EXPECT_EQ(clampBorderWidth(5, 2), 2);
    EXPECT_EQ(clampBorderWidth(1, 2), 1);
    EXPECT_EQ(clampViewMargin(-3), 0);
    EXPECT_EQ(clampViewMargin(4), 4);
    // (2*2 + 100 - 20) / 2 = 42.
    EXPECT_EQ(clampCornerRadius(60, 2, {100, 200}, 20), 42);
    EXPECT_EQ(clampCornerRadius(-1, 2, {100, 200}, 20), 0);
    EXPECT_EQ(clampCornerRadius(8, 2, {100, 200}, 20), 8);
    // 2*2 + 100 - 8, less 8 again with round corners beside the arrow.
    EXPECT_EQ(clampArrowBaseWidth(200, 2, {100, 200}, 8, true), 88);
    EXPECT_EQ(clampArrowBaseWidth(200, 2, {100, 200}, 8, false), 96);
    EXPECT_EQ(clampArrowBaseWidth(20, 2, {100, 200}, 8, true), 20);
}

TEST(AttachedWindowGeometry, OutlineWithArrowAndCorners)
{
    Appearance a;
    // View 100 by 100 at (2, 2): the bubble's edges at 1, 103 (rounded inward by half a point).
    const Rect view{2, 2, 100, 100};
    const auto below = outline(view, a, 1);
    ASSERT_FALSE(below.empty());
    EXPECT_EQ(below.front(), (PathOp{PathOp::Move, {9, 103}, {}, 0})) << "top edge, after the round corner";
    // The arrow in the middle of the top edge: base from midX - 10, tip 16 above at midX.
    EXPECT_EQ(below[1], (PathOp{PathOp::Line, {42, 103}, {}, 0}));
    EXPECT_EQ(below[2], (PathOp{PathOp::Line, {52, 119}, {}, 0}));
    EXPECT_EQ(below[3], (PathOp{PathOp::Line, {62, 103}, {}, 0}));
    EXPECT_EQ(below[4], (PathOp{PathOp::ArcTo, {103, 103}, {103, 1}, 8}));
    EXPECT_EQ(below.back().kind, PathOp::Close);
    // Four round corners and nothing else without the arrow.
    a.hasArrow = false;
    const auto plain = outline(view, a, 1);
    EXPECT_EQ(plain.size(), 6u);
    for (std::size_t i = 1; i < 5; ++i)
        EXPECT_EQ(plain[i].kind, PathOp::ArcTo);
    // Square corner beside the arrow: side 11 starts at the corner itself.
    a.hasArrow = true;
    a.drawsRoundCornerBesideArrow = false;
    const auto corner = outline(view, a, 11);
    EXPECT_EQ(corner[0], (PathOp{PathOp::Move, {1, 103}, {}, 0}));
    EXPECT_EQ(corner[1], (PathOp{PathOp::Line, {1, 103}, {}, 0}));
    EXPECT_EQ(corner[2], (PathOp{PathOp::Line, {11, 119}, {}, 0}));
    EXPECT_EQ(corner[3], (PathOp{PathOp::Line, {21, 103}, {}, 0}));
    EXPECT_EQ(corner.back().kind, PathOp::Close);
    // The last corner before closing is that top-left one, drawn square.
    EXPECT_EQ(corner[corner.size() - 2], (PathOp{PathOp::Line, {1, 103}, {}, 0}));
    // A zero radius: every corner square.
    a.cornerRadius = 0;
    for (const PathOp& op : outline(view, a, 3))
        EXPECT_NE(op.kind, PathOp::ArcTo);
    // Side 4: the arrow ends where the right edge's straight part ends, above the bottom-right corner.
    a = Appearance{};
    const auto left = outline(view, a, 4);
    // Move, top-right arc, then the arrow: base from bottom + r + aw down to bottom + r.
    EXPECT_EQ(left[2], (PathOp{PathOp::Line, {103, 1 + 8 + 20}, {}, 0}));
    EXPECT_EQ(left[3], (PathOp{PathOp::Line, {119, 1 + 8 + 10}, {}, 0}));
    EXPECT_EQ(left[4], (PathOp{PathOp::Line, {103, 1 + 8}, {}, 0}));
}

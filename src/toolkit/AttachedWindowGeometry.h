#pragma once
// The arithmetic of the attached bubble window: a rounded bubble around one view,
// optionally with an arrow whose tip points at a point, placed on one of twelve
// sides of that point (or on a side chosen to fit the screen); the clamps of its
// appearance; and the bubble's outline as path operations.
//
// Coordinates have y growing upward (a window's bottom-left is its origin), as
// the bubble's placement rules are stated; the ui turns them round where needed.
//
// Sides (the bubble lies on that side of the point, the arrow on the opposite edge):
//   0 left, 1 below, 2 right, 3 above (arrow in the middle of its edge);
//   4 left extending upward, 5 left extending downward, 6 right extending upward,
//   7 right extending downward, 8 above extending left, 9 above extending right,
//   10 below extending left, 11 below extending right (arrow near a corner);
//   12 automatic.

#include <optional>
#include <vector>

namespace orvane::AttachedWindowGeometry {

constexpr int kAutomaticSide = 12;

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};
struct Size {
    double width = 0, height = 0;
    bool operator==(const Size&) const = default;
};
struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    bool operator==(const Rect&) const = default;
};

struct Appearance {
    double borderWidth = 2;
    double viewMargin = 2;
    double arrowBaseWidth = 20;
    double arrowHeight = 16;
    double cornerRadius = 8;
    bool hasArrow = true;
    bool drawsRoundCornerBesideArrow = true;
};

// Half the arrow base, plus the corner radius when corners beside the arrow are round.
double arrowInset(const Appearance& appearance);

struct Frames {
    Rect window; // in screen coordinates
    Rect view;   // inside the window
};
// The window's frame and the view's place for a view of `viewSize` at `point`
// (screen coordinates) on `side` at `distance`. The room for the arrow is kept
// whether the arrow shows or not.
Frames frames(Size viewSize, const Appearance& appearance, Point point, int side, double distance);

// The side that fits: below, right, left, above (else below), then the upward,
// downward, leftward or rightward variant when the centred bubble would stick out
// of the parent window's frame `parent` (the visible screen `visible` without one).
int bestSide(Size viewSize, const Appearance& appearance, Point point, double distance, Rect visible,
             std::optional<Rect> parent);

// The setters' clamps (the view size is the one of the last geometry update).
double clampBorderWidth(double width, double viewMargin);
double clampViewMargin(double margin);
double clampCornerRadius(double radius, double viewMargin, Size viewSize, double arrowBaseWidth);
double clampArrowBaseWidth(double width, double viewMargin, Size viewSize, double cornerRadius, bool drawsRoundCornerBesideArrow);

// The bubble's outline, clockwise from the top edge's left end.
struct PathOp {
    enum Kind { Move, Line, ArcTo, Close };
    Kind kind = Move;
    Point point;   // Move, Line: the point; ArcTo: the corner point
    Point towards; // ArcTo: the point the arc heads for after the corner
    double radius = 0;
    bool operator==(const PathOp&) const = default;
};
std::vector<PathOp> outline(Rect viewFrame, const Appearance& appearance, int side);

// The corner beside the arrow for a side: 0 none, else 1 top-left, 2 top-right,
// 3 bottom-right, 4 bottom-left.
int cornerBesideArrow(int side);

} // namespace orvane::AttachedWindowGeometry

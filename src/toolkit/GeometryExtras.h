#pragma once
// Geometry operations of the toolkit's views, kept as pure functions over our
// own points, sizes and rectangles (GTK 4 has neither frames nor screen
// coordinates; the widget code applies what GTK allows). Grouped by the kind of
// object they serve: BezierPathExtras, ScreenExtras, SplitViewExtras, ViewExtras.

#include "platform/Geometry.h"

#include <vector>

namespace orvane {

namespace BezierPathExtras {
// A rounded rectangle: the radius is limited to half the width, then to half the
// height; the path starts at (x + r, y) and runs through four counter-clockwise
// quarter arcs (bottom right, top right, top left, bottom left in y-up terms),
// each joined to the last point by a straight line, and is closed.
BezierPath bezierPathWithRoundCorneredRect(const Rect& rect, double cornerRadius);
} // namespace BezierPathExtras

namespace ScreenExtras {
// Index of the first screen, in the given order, whose frame contains the point;
// -1 when none does.
int screenForPoint(Point point, const std::vector<Rect>& screenFrames);
} // namespace ScreenExtras

// A split view's subview frames, in order (the first is the left or top one).
struct SplitViewFrames {
    std::vector<Rect> subviews;
    bool needsDisplay = false;
};

namespace SplitViewExtras {
// The width of the first subview; 0 when there is none.
double leftWidth(const SplitViewFrames& split);
// With two subviews or more and a width of 0 or more, the first subview takes the
// width and the second the rest of their former combined width (nothing else
// moves), and the view is marked for redisplay. Answers whether it changed.
bool setLeftWidth(SplitViewFrames& split, double width);
} // namespace SplitViewExtras

namespace ViewExtras {
// The new frame of a view whose size becomes `size` while its top left corner
// stays put: in a flipped superview only the size changes; otherwise the origin
// goes down by the growth in height.
Rect setFrameSizeMaintainingTopLeftOrigin(const Rect& frame, Size size, bool superviewIsFlipped);
// A rectangle measured from the top of a view, in the view's own coordinates.
Rect subviewRectFromTopRelativeRect(const Rect& topRelative, double boundsHeight, bool viewIsFlipped);
} // namespace ViewExtras

} // namespace orvane

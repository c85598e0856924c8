#pragma once
// Where a page's tooltip goes and how large it is: the text wraps at 250 points,
// the window is 4 higher than its text and at least as wide as a short text plus
// 10; it hangs 20 under the mouse, or sits 8 above it when it would leave the
// bottom of the screen, and moves left when it would leave the right edge.
// Coordinates have y growing upward (screen style).

#include <functional>
#include <string>

namespace orvane::ToolTipLayout {

constexpr double kMaximumTextWidth = 250;

struct Size {
    double width = 0, height = 0;
    bool operator==(const Size&) const = default;
};
struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};
struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
};

// Measures the text wrapped at `width` (0 or less: on one line).
using Measure = std::function<Size(const std::string& text, double width)>;

// The text view's size and the window's content size (text height + 4).
struct Sizes {
    Size text;
    Size content;
};
Sizes sizes(const std::string& text, const Measure& measure, double visibleHeight);

// The window's origin (its bottom-left corner) for content of `content` at the
// mouse point `point` on a screen whose visible frame is `visible`.
Point origin(Point point, Size content, Rect visible);

} // namespace orvane::ToolTipLayout

/*
 * Works out a tooltip's size and position from plain coordinates and a measuring function that the
 * caller supplies, keeping no state; origin takes a content size such as sizes returns.
 */
#include "toolkit/ToolTipLayout.h"

#include <algorithm>
#include <cmath>

namespace orvane::ToolTipLayout {

Sizes sizes(const std::string& text, const Measure& measure, double visibleHeight)
{
    const double minimumWidth = std::min(kMaximumTextWidth, std::ceil(measure(text, 0).width)) + 10;
    const Size wrapped = measure(text, kMaximumTextWidth);
    Sizes s;
    s.text.width = std::clamp(std::ceil(wrapped.width), minimumWidth, std::max(minimumWidth, kMaximumTextWidth));
    s.text.height = std::min(std::ceil(wrapped.height), std::max(0.0, visibleHeight - 4));
    s.content = {s.text.width, s.text.height + 4};
    return s;
}

Point origin(Point point, Size content, Rect visible)
{
    Point o;
    // Hanging 20 under the point unless that leaves the bottom; else 8 above it.
    if (point.y - 20 - content.height > visible.y)
        o = {point.x, point.y - 20 - content.height};
    else
        o = {point.x, point.y + 8};
    const double overflow = o.x + content.width - (visible.x + visible.width);
    if (overflow > 0)
        o.x -= overflow;
    return o;
}

} // namespace orvane::ToolTipLayout

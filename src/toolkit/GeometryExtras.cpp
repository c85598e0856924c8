/*
 * Computes paths, rectangles and indexes from the values passed in and keeps no state; only the
 * split view setter changes its argument.
 */
#include "toolkit/GeometryExtras.h"

#include <algorithm>

namespace orvane {

namespace BezierPathExtras {

BezierPath bezierPathWithRoundCorneredRect(const Rect& rect, double cornerRadius)
{
    double x = rect.minX(), y = rect.minY(), w = rect.width(), h = rect.height();
    // A 100 by 20 rectangle asked for radius 15 gets 10: half the width allows 15, half the height
    // does not.
    double r = std::min(cornerRadius, w / 2);
    r = std::min(r, h / 2);
    BezierPath path;
    path.moveTo({x + r, y});
    path.arc({x + w - r, y + r}, r, 270, 0);
    path.arc({x + w - r, y + h - r}, r, 0, 90);
    path.arc({x + r, y + h - r}, r, 90, 180);
    path.arc({x + r, y + r}, r, 180, 270);
    path.close();
    return path;
}

} // namespace BezierPathExtras

namespace ScreenExtras {

int screenForPoint(Point point, const std::vector<Rect>& screenFrames)
{
    for (std::size_t i = 0; i < screenFrames.size(); ++i)
        if (screenFrames[i].contains(point))
            return int(i);
    return -1;
}

} // namespace ScreenExtras

namespace SplitViewExtras {

double leftWidth(const SplitViewFrames& split)
{
    return split.subviews.empty() ? 0 : split.subviews.front().width();
}

bool setLeftWidth(SplitViewFrames& split, double width)
{
    // Written as a negated comparison so that NaN is refused along with negative widths.
    if (split.subviews.size() < 2 || !(width >= 0))
        return false;
    Rect& first = split.subviews[0];
    Rect& second = split.subviews[1];
    // Taken before either width changes, or the second would be worked out from the new first
    // width.
    double total = first.width() + second.width();
    first.size.width = width;
    second.size.width = total - width;
    split.needsDisplay = true;
    return true;
}

} // namespace SplitViewExtras

namespace ViewExtras {

Rect setFrameSizeMaintainingTopLeftOrigin(const Rect& frame, Size size, bool superviewIsFlipped)
{
    Rect out = frame;
    // With y 10 and height 20 the top is at 30; growing to height 50 moves y to -20, which leaves
    // the top at 30.
    if (!superviewIsFlipped)
        out.origin.y -= size.height - frame.height();
    out.size = size;
    return out;
}

Rect subviewRectFromTopRelativeRect(const Rect& topRelative, double boundsHeight, bool viewIsFlipped)
{
    if (viewIsFlipped)
        return topRelative;
    return flippedRect(topRelative, boundsHeight);
}

} // namespace ViewExtras

} // namespace orvane

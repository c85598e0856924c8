/*
 * Turns a time fraction into eased progress and progress into a position; 0.25 eases to 0.15625,
 * while 0.5 stays 0.5.
 */
#include "toolkit/SlidingAnimation.h"

#include <algorithm>
#include <cmath>

namespace orvane::SlidingAnimation {

double easeInOut(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

Point positionAt(Point start, Point end, double progress)
{
    return {std::floor(start.x + (end.x - start.x) * progress), std::floor(start.y + (end.y - start.y) * progress)};
}

} // namespace orvane::SlidingAnimation

/*
 * Picks one of four fixed axes by comparing the angle with thresholds, and blends two colours
 * linearly.
 */
#include "toolkit/GradientGeometry.h"

namespace orvane::GradientGeometry {

Axis axisFor(double x, double y, double width, double height, double angle)
{
    const double maxX = x + width, maxY = y + height;
    if (angle < 1)
        return {{x, y}, {maxX, y}};
    if (angle < 91)
        return {{x, y}, {x, maxY}};
    if (angle < 181)
        return {{maxX, y}, {x, y}};
    return {{x, maxY}, {x, y}};
}

RGBA interpolate(const RGBA& start, const RGBA& end, double t)
{
    RGBA out{};
    // t is not clamped: 0 gives start, 1 gives end, and values outside that range extrapolate.
    for (std::size_t i = 0; i < 4; ++i)
        out[i] = start[i] * (1 - t) + end[i] * t;
    return out;
}

} // namespace orvane::GradientGeometry

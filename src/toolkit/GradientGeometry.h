#pragma once
// A two-colour linear gradient: its axis in a rectangle for an angle (four
// directions) and the colour at a position along it. Coordinates have y upward.

#include <array>

namespace orvane::GradientGeometry {

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};
struct Axis {
    Point start, end;
    bool operator==(const Axis&) const = default;
};
using RGBA = std::array<double, 4>;

// Below 1: left to right; below 91: upward; below 181: right to left; else downward.
Axis axisFor(double x, double y, double width, double height, double angle);
// Each component start × (1 − t) + end × t.
RGBA interpolate(const RGBA& start, const RGBA& end, double t);

} // namespace orvane::GradientGeometry

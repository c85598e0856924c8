#pragma once
// The arithmetic of a slide from one origin to another: the ease-in-out curve
// and the whole-point position at a progress.

namespace orvane::SlidingAnimation {

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

constexpr double kDuration = 0.5; // seconds

// Eased progress for a linear time fraction in 0..1.
double easeInOut(double t);
// floor(start + (end - start) × progress) on each axis.
Point positionAt(Point start, Point end, double progress);

} // namespace orvane::SlidingAnimation

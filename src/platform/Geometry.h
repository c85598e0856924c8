#pragma once
// Points, sizes and rectangles in points, and a drawable path description.
//
// A rectangle's origin is its minimum corner. Whether y grows upward or downward
// is the coordinate system's business: "flipped" systems have y growing downward
// (the GTK/cairo convention), unflipped ones upward. The helpers below convert
// between the two inside a container of known height.

#include <cmath>
#include <string>
#include <vector>

namespace orvane {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    Rect(Point o, Size s) : origin(o), size(s) {}

    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    bool isEmpty() const { return !(size.width > 0) || !(size.height > 0); }

    // Half-open on the maximum edges, so two screens that touch never both
    // contain a point on their shared edge.
    bool contains(Point p) const
    {
        return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }
    bool operator==(const Rect&) const = default;
};

// The same rectangle expressed in the other vertical orientation of a container
// `containerHeight` high (the conversion is its own inverse).
inline Rect flippedRect(const Rect& r, double containerHeight)
{
    return Rect(r.origin.x, containerHeight - (r.origin.y + r.size.height), r.size.width, r.size.height);
}
inline Point flippedPoint(Point p, double containerHeight) { return Point{p.x, containerHeight - p.y}; }

// A path as a list of elements that cairo (or any 2D API) can replay.
// Arcs follow the usual convention: angles in degrees, measured from the +x axis
// toward +y; `clockwise == false` sweeps with increasing angle. Like cairo_arc,
// an arc joins the current point (if any) to its start with a straight line.
struct PathElement {
    enum class Kind { MoveTo, LineTo, Arc, Close };
    Kind kind = Kind::MoveTo;
    Point point;           // MoveTo, LineTo
    Point center;          // Arc
    double radius = 0;     // Arc
    double startAngle = 0; // Arc, degrees
    double endAngle = 0;   // Arc, degrees
    bool clockwise = false;
    bool operator==(const PathElement&) const = default;
};

struct BezierPath {
    std::vector<PathElement> elements;

    void moveTo(Point p) { elements.push_back({PathElement::Kind::MoveTo, p}); }
    void lineTo(Point p) { elements.push_back({PathElement::Kind::LineTo, p}); }
    void arc(Point center, double radius, double startDegrees, double endDegrees, bool clockwise = false)
    {
        PathElement e;
        e.kind = PathElement::Kind::Arc;
        e.center = center;
        e.radius = radius;
        e.startAngle = startDegrees;
        e.endAngle = endDegrees;
        e.clockwise = clockwise;
        elements.push_back(e);
    }
    void close() { elements.push_back({PathElement::Kind::Close}); }

    // Start and end point of an arc element.
    static Point arcPoint(const PathElement& e, double degrees)
    {
        double a = degrees * M_PI / 180.0;
        return Point{e.center.x + e.radius * std::cos(a), e.center.y + e.radius * std::sin(a)};
    }
};

// The text form of a rectangle kept in user defaults and session files,
// "{{x, y}, {width, height}}"; reading takes the first four numbers found and
// leaves missing ones 0.
std::string stringFromRect(const Rect& r);
Rect rectFromString(const std::string& s);

} // namespace orvane

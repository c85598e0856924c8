/*
 * Works out where the bubble goes and what its outline looks like, from plain numbers and with no
 * state kept between calls. With an automatic side, bestSide has to pick one first, because frames
 * and outline make room for an arrow, or draw one, only for sides 0 to 11. All three have to be
 * given the same appearance, since the tip's place in the window and the drawn arrow both follow
 * from the arrow base and the corner radius. The clamps bound one measure by others, so their
 * results depend on the order in which the measures are set.
 */
#include "toolkit/AttachedWindowGeometry.h"

#include <algorithm>
#include <cmath>

namespace orvane::AttachedWindowGeometry {

namespace {
// Halves in single precision, so a centred offset carries float rounding even though it is
// returned as a double.
float half(double v) { return float(v) / 2.0f; }
} // namespace

// Distance from a bubble corner to the arrow tip on sides 4 to 11. With the default appearance it
// is 20 / 2 + 8 = 18; with a square corner beside the arrow it is 10.
double arrowInset(const Appearance& a)
{
    return a.arrowBaseWidth / 2 + (a.drawsRoundCornerBesideArrow ? a.cornerRadius : 0);
}

Frames frames(Size viewSize, const Appearance& a, Point p, int side, double d)
{
    const double m = a.viewMargin;
    Frames f;
    f.view = {m, m, viewSize.width, viewSize.height};
    double w = viewSize.width + 2 * m, h = viewSize.height + 2 * m;
    const double ah = a.arrowHeight;
    // The arrow adds to one dimension only. On sides 2 and 3 it lies at the left or bottom, where
    // the window's origin is, so the view moves over as well: with margin 2 and arrow height 16,
    // side 2 puts the view at x = 18.
    switch (side) {
    case 0: case 4: case 5: w += ah; break;
    case 2: case 6: case 7: w += ah; f.view.x += ah; break;
    case 1: case 10: case 11: h += ah; break;
    case 3: case 8: case 9: h += ah; f.view.y += ah; break;
    default: break;
    }
    const double i = arrowInset(a);
    Point o{p.x, p.y};
    // Places the window so that the tip meets the point, `d` away. For a 100 x 50 view with the
    // defaults, h is 54 on side 4 and the bottom lies 18 below the point; on side 5 it lies 54 -
    // 18 = 36 below, so the bubble hangs down.
    switch (side) {
    case 0: o = {p.x - w - d, p.y - half(h)}; break;
    case 1: o = {p.x - half(w), p.y - h - d}; break;
    case 2: o = {p.x + d, p.y - half(h)}; break;
    case 3: o = {p.x - half(w), p.y + d}; break;
    case 4: o = {p.x - w - d, p.y - i}; break;
    case 5: o = {p.x - w - d, p.y - (h - i)}; break;
    case 6: o = {p.x + d, p.y - i}; break;
    case 7: o = {p.x + d, p.y - (h - i)}; break;
    case 8: o = {p.x - (w - i), p.y + d}; break;
    case 9: o = {p.x - i, p.y + d}; break;
    case 10: o = {p.x - (w - i), p.y - h - d}; break;
    case 11: o = {p.x - i, p.y - h - d}; break;
    default: break; // unresolved automatic side: the origin at the point
    }
    f.window = {o.x, o.y, w, h};
    return f;
}

int bestSide(Size viewSize, const Appearance& appearance, Point p, double distance, Rect v, std::optional<Rect> parent)
{
    // The side is chosen against the visible screen `v`; `f` serves only to tell whether a centred
    // bubble sticks out. The shifted variants are again checked against the screen.
    const Rect f = parent.value_or(v);
    const double w = viewSize.width + 2 * appearance.viewMargin, h = viewSize.height + 2 * appearance.viewMargin;
    const double a = appearance.arrowHeight + distance;
    const double i = arrowInset(appearance);
    // Below is also the answer when no side has room. A 100 x 50 view with the defaults and
    // distance 0 needs 54 + 16 = 70 below the point: exactly 70 is enough there, while the right
    // and above tests need room to spare.
    int side = 1;
    if (v.minY() <= p.y - h - a)
        side = 1;
    else if (p.x + w + a < v.maxX())
        side = 2;
    else if (v.minX() <= p.x - w - a)
        side = 0;
    else if (p.y + h + a < v.maxY())
        side = 3;

    if (side == 0 || side == 2) {
        // A bubble that sticks out below the parent moves up only if the screen has room above;
        // otherwise it stays centred. With h = 54, inset 18 and the parent's bottom at 0, a point
        // at y = 20 would put the bottom at -7, so side 0 becomes 4 if 20 + 54 - 18 = 56 is under
        // the screen's top.
        if (f.minY() > p.y - half(h)) {
            if (p.y + h - i < v.maxY())
                side = side == 0 ? 4 : 6;
        } else if (p.y + half(h) >= f.maxY() && p.y - h + i >= v.minY()) {
            side = side == 0 ? 5 : 7;
        }
    } else {
        // The same test sideways, for bubbles below or above the point: too far left turns to the
        // rightward variant, too far right to the leftward one.
        if (f.minX() > p.x - half(w)) {
            if (p.x + w - i < v.maxX())
                side = side == 1 ? 11 : 9;
        } else if (p.x + half(w) >= f.maxX() && p.x - w + i >= v.minX()) {
            side = side == 1 ? 10 : 8;
        }
    }
    return side;
}

double clampBorderWidth(double width, double viewMargin) { return std::min(width, viewMargin); }

double clampViewMargin(double margin) { return std::max(0.0, margin); }

double clampCornerRadius(double radius, double viewMargin, Size viewSize, double arrowBaseWidth)
{
    // Two corners and the arrow base must fit on the shortest edge: margin 2, a 100 x 50 view and
    // base 20 give (4 + 50 - 20) / 2 = 17.
    const double most = (2 * viewMargin + std::min(viewSize.width, viewSize.height) - arrowBaseWidth) / 2;
    // The inner max keeps the upper bound from falling under 0 for a tiny view, as std::clamp is
    // undefined when its bounds are reversed.
    return std::clamp(radius, 0.0, std::max(0.0, most));
}

double clampArrowBaseWidth(double width, double viewMargin, Size viewSize, double cornerRadius, bool drawsRoundCornerBesideArrow)
{
    // The arrow shares the shortest edge with one round corner, or with two when the corner beside
    // it is round too: 54 - 8 = 46, or 38.
    double most = 2 * viewMargin + std::min(viewSize.width, viewSize.height) - cornerRadius;
    if (drawsRoundCornerBesideArrow)
        most -= cornerRadius;
    return std::min(width, most);
}

int cornerBesideArrow(int side)
{
    switch (side) {
    case 7: case 11: return 1;  // top-left
    case 5: case 10: return 2;  // top-right
    case 4: case 8: return 3;   // bottom-right
    case 6: case 9: return 4;   // bottom-left
    default: return 0;
    }
}

std::vector<PathOp> outline(Rect viewFrame, const Appearance& a, int side)
{
    const double m = a.viewMargin;
    // The bubble is the view's frame grown by the margin; the arrow lies outside it.
    const Rect c{viewFrame.x - m, viewFrame.y - m, viewFrame.width + 2 * m, viewFrame.height + 2 * m};
    // Edges move to whole coordinates at least half a point inside the bubble: 0 to 104 becomes 1
    // to 103.
    const double left = std::ceil(float(c.minX() + 0.5)), right = std::floor(float(c.maxX() - 0.5));
    const double bottom = std::ceil(float(c.minY() + 0.5)), top = std::floor(float(c.maxY() - 0.5));
    const double midX = c.minX() + c.width / 2, midY = c.minY() + c.height / 2;
    const double r = a.cornerRadius, aw = a.arrowBaseWidth, ah = a.arrowHeight;
    const int beside = cornerBesideArrow(side);
    // Centred arrows have `beside` 0, which is no corner's number, so all four corners stay round
    // when the radius is above 0.
    auto rounded = [&](int corner) { return r > 0 && (a.drawsRoundCornerBesideArrow || corner != beside); };

    std::vector<PathOp> ops;
    auto line = [&](Point p) { ops.push_back({PathOp::Line, p, {}, 0}); };
    // An arrow from `from` heading along (dx, dy), pointing outward along (ox, oy).
    auto arrow = [&](Point from, double dx, double dy, double ox, double oy) {
        if (!a.hasArrow)
            return;
        // The base start, the tip half a base further along and one arrow height outward, then the
        // base end. The direction must follow the clockwise walk, or the outline would cross
        // itself.
        line(from);
        line({from.x + dx * aw / 2 + ox * ah, from.y + dy * aw / 2 + oy * ah});
        line({from.x + dx * aw, from.y + dy * aw});
    };
    auto corner = [&](int which, Point at, Point towards) {
        // No line is added up to the start of the arc, so whoever draws an ArcTo has to join the
        // current point to it.
        if (rounded(which))
            ops.push_back({PathOp::ArcTo, at, towards, r});
        else
            line(at);
    };

    // Ends of the straight parts of each edge.
    const double topStart = rounded(1) ? left + r : left, topEnd = rounded(2) ? right - r : right;
    // At a square corner the straight part runs to the corner itself, and an arrow beside it
    // starts or ends right there.
    const double rightStart = rounded(2) ? top - r : top, rightEnd = rounded(3) ? bottom + r : bottom;
    const double bottomStart = rounded(3) ? right - r : right, bottomEnd = rounded(4) ? left + r : left;
    const double leftStart = rounded(4) ? bottom + r : bottom, leftEnd = rounded(1) ? top - r : top;

    ops.push_back({PathOp::Move, {topStart, top}, {}, 0});
    // Top edge, to the right; the arrow points up.
    if (side == 1)
        arrow({midX - aw / 2, top}, 1, 0, 0, 1);
    else if (side == 11)
        arrow({topStart, top}, 1, 0, 0, 1);
    else if (side == 10)
        arrow({topEnd - aw, top}, 1, 0, 0, 1);
    corner(2, {right, top}, {right, bottom});
    // Right edge, downward; the arrow points right.
    if (side == 0)
        arrow({right, midY + aw / 2}, 0, -1, 1, 0);
    else if (side == 5)
        arrow({right, rightStart}, 0, -1, 1, 0);
    else if (side == 4)
        arrow({right, rightEnd + aw}, 0, -1, 1, 0);
    corner(3, {right, bottom}, {left, bottom});
    // Bottom edge, to the left; the arrow points down.
    if (side == 3)
        arrow({midX + aw / 2, bottom}, -1, 0, 0, -1);
    else if (side == 8)
        arrow({bottomStart, bottom}, -1, 0, 0, -1);
    else if (side == 9)
        arrow({bottomEnd + aw, bottom}, -1, 0, 0, -1);
    corner(4, {left, bottom}, {left, top});
    // Left edge, upward; the arrow points left.
    if (side == 2)
        arrow({left, midY - aw / 2}, 0, 1, -1, 0);
    else if (side == 6)
        arrow({left, leftStart}, 0, 1, -1, 0);
    else if (side == 7)
        arrow({left, leftEnd - aw}, 0, 1, -1, 0);
    // The last corner ends at the point of the opening Move, so Close adds no visible edge.
    corner(1, {left, top}, {right, top});
    ops.push_back({PathOp::Close, {}, {}, 0});
    return ops;
}

} // namespace orvane::AttachedWindowGeometry

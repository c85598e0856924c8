/*
 * Lays out button frames from natural widths, then answers questions about points and rectangles
 * over those frames. A layout pass fills the caller's vector; the resize and drop functions only
 * read it, so they need frames from an earlier pass. The index found after a resize can serve as
 * the start of the next layout. No state is kept between calls.
 */
#include "bookmarks/BookmarkToolbarLayout.h"

#include <algorithm>
#include <cmath>

namespace orvane {

double BookmarkToolbarLayout::computeHeight(double width, std::size_t start, const std::vector<double>& naturalWidths,
                                            std::vector<Rect>& frames)
{
    frames.resize(naturalWidths.size());
    if (naturalWidths.empty())
        return kSingleRowHeight;
    double x = kMargin;
    double y = 2;
    const double widest = std::max(width - 2 * kMargin, 0.0);
    for (std::size_t i = 0; i < naturalWidths.size(); ++i) {
        // A kept frame restores the running position: one at x 5, y 3 and 40 wide gives y 2 and x
        // 50.
        if (i < start) {
            y = frames[i].minY() - 1;
            x = frames[i].maxX() + kMargin;
            continue;
        }
        double w = std::ceil(naturalWidths[i]);
        // The bar's limit is applied last, so it beats the minimum: a bar 20 wide gives a button
        // of 10, not 16.
        w = std::min(std::min(std::max(w, kMinButtonWidth), kMaxButtonWidth), widest);
        // The test on x keeps a row's first button from wrapping and leaving an empty row above
        // it.
        if (x + w > width - kMargin && x > kMargin) {
            x = kMargin;
            y += kRowSpacing;
        }
        frames[i] = Rect(x, y + 1, w, kButtonHeight);
        x += w + kMargin;
    }
    return y + 27;
}

std::size_t BookmarkToolbarLayout::reflowStartAfterResize(const std::vector<Rect>& frames, double width)
{
    // First-row frames have y 3, so anything larger is a later row, which a wider bar may pull up.
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (frames[i].maxX() > width - kMargin || frames[i].minY() > 3)
            return i;
    return 0;
}

namespace {

long buttonAt(const Point& p, const std::vector<Rect>& frames)
{
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (frames[i].contains(p))
            return long(i);
    return -1;
}

bool insideBar(const Point& p, const Size& bar)
{
    return p.x >= 0 && p.x < bar.width && p.y >= 0 && p.y < bar.height;
}

} // namespace

BookmarkToolbarLayout::DropAnchor BookmarkToolbarLayout::findDropAnchor(const Point& point,
                                                                        const std::vector<Rect>& frames,
                                                                        const std::vector<bool>& isFolder,
                                                                        const Size& barSize, long source)
{
    auto tryAt = [&](Point p, DropAnchor& out) {
        long hit = buttonAt(p, frames);
        if (hit >= 0) {
            bool folder = std::size_t(hit) < isFolder.size() && isFolder[std::size_t(hit)];
            out = {hit, folder ? kOnto : (p.x < frames[std::size_t(hit)].midX() ? kBefore : kAfter)};
            return true;
        }
        // The nearest button to the left wins over one to the right, even when the right one is
        // closer.
        for (double step : {-5.0, 5.0}) {
            Point q = p;
            while (true) {
                q.x += step;
                if (!insideBar(q, barSize))
                    break;
                long h = buttonAt(q, frames);
                if (h >= 0) {
                    out = {h, step < 0 ? kAfter : kBefore};
                    return true;
                }
            }
        }
        return false;
    };
    DropAnchor result;
    // The second try, 5 lower, catches points above a row or in the gap of 2 between rows.
    if (!tryAt(point, result) && !tryAt(Point{point.x, point.y + 5}, result)) {
        if (frames.empty())
            result = {-1, kAfter};
        else
            result = {long(frames.size()) - 1, kAfter};
    }
    if (source >= 0 && result.anchor >= 0) {
        // For source 2, a drop on 2, before 3 or after 1 would leave the order unchanged.
        bool sameSpot = result.anchor == source || (result.position == kBefore && result.anchor - 1 == source) ||
                        (result.position == kAfter && result.anchor + 1 == source);
        if (sameSpot)
            result = {};
    }
    return result;
}

Rect BookmarkToolbarLayout::insertionHiliteRect(const Rect* anchor, int position)
{
    Rect a = anchor ? *anchor : Rect();
    switch (position) {
    case kOnto: return Rect(a.minX() - 3, a.minY() - 4, a.width() + 6, a.height() + 8);
    // After a button ending at 45 and before one starting at 50 give the same strip, from 42 to
    // 51.
    case kAfter: return Rect(a.maxX() - 1 - 2, a.minY() - 2, 5 + 4, a.height() + 4);
    case kBefore: return Rect(a.minX() - 6 - 2, a.minY() - 2, 5 + 4, a.height() + 4);
    default: return Rect();
    }
}

} // namespace orvane

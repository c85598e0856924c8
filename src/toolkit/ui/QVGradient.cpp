#include "toolkit/ui/QVGradient.h"

#include "toolkit/GradientGeometry.h"

namespace orvane {

QVGradient::QVGradient(const GdkRGBA& startingColor, const GdkRGBA& endingColor)
    : mStartingColor(startingColor), mEndingColor(endingColor)
{
}

void QVGradient::drawInRect(cairo_t* cr, const graphene_rect_t& rect, double angle) const
{
    // The axis is stated with y upward: turn it round inside the rectangle.
    const auto axis = GradientGeometry::axisFor(0, 0, rect.size.width, rect.size.height, angle);
    auto place = [&](const GradientGeometry::Point& p) {
        return GradientGeometry::Point{rect.origin.x + p.x, rect.origin.y + rect.size.height - p.y};
    };
    const auto a = place(axis.start), b = place(axis.end);
    cairo_pattern_t* pattern = cairo_pattern_create_linear(a.x, a.y, b.x, b.y);
    cairo_pattern_add_color_stop_rgba(pattern, 0, mStartingColor.red, mStartingColor.green, mStartingColor.blue, mStartingColor.alpha);
    cairo_pattern_add_color_stop_rgba(pattern, 1, mEndingColor.red, mEndingColor.green, mEndingColor.blue, mEndingColor.alpha);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_save(cr);
    cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_clip(cr);
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_pattern_destroy(pattern);
}

} // namespace orvane

/*
 * Paints the gradient through cairo: the angle becomes an axis inside the rectangle, its ends are
 * moved into the context's coordinates, and the pattern is painted under a clip. The snapshot
 * variant hands over to the cairo one, so the one observer shared by all gradients is told in a
 * single place.
 */
#include "toolkit/ui/QVGradient.h"

#include "toolkit/GradientGeometry.h"

namespace orvane {

namespace {
QVGradient::DrawObserver& drawObserver()
{
    static QVGradient::DrawObserver observer;
    return observer;
}
} // namespace

QVGradient::QVGradient(const GdkRGBA& startingColor, const GdkRGBA& endingColor)
    : mStartingColor(startingColor), mEndingColor(endingColor)
{
}

GdkRGBA QVGradient::white(double level) { return GdkRGBA{float(level), float(level), float(level), 1}; }

void QVGradient::setDrawObserver(DrawObserver observer) { drawObserver() = std::move(observer); }

void QVGradient::drawInRect(cairo_t* cr, const graphene_rect_t& rect, double angle, bool flipped) const
{
    // The axis in the rectangle, turned round for an unflipped statement.
    const auto axis = GradientGeometry::axisFor(0, 0, rect.size.width, rect.size.height, angle);
    // An unflipped statement mirrors y: with origin y 10 and height 40, an axis point at y 0 lands
    // at 50, and at 10 when flipped.
    auto place = [&](const GradientGeometry::Point& p) {
        return GradientGeometry::Point{rect.origin.x + p.x, flipped ? rect.origin.y + p.y : rect.origin.y + rect.size.height - p.y};
    };
    const auto a = place(axis.start), b = place(axis.end);
    cairo_pattern_t* pattern = cairo_pattern_create_linear(a.x, a.y, b.x, b.y);
    cairo_pattern_add_color_stop_rgba(pattern, 0, mStartingColor.red, mStartingColor.green, mStartingColor.blue, mStartingColor.alpha);
    cairo_pattern_add_color_stop_rgba(pattern, 1, mEndingColor.red, mEndingColor.green, mEndingColor.blue, mEndingColor.alpha);
    // Areas beyond the ends of the axis continue the end colours.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    // Keeps the clip and source from leaking into the caller's context.
    cairo_save(cr);
    cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_clip(cr);
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_pattern_destroy(pattern);
    if (drawObserver())
        drawObserver()(*this, rect, angle);
}

void QVGradient::drawInRect(GtkSnapshot* snapshot, const graphene_rect_t& rect, double angle, bool flipped) const
{
    // An empty rectangle draws nothing, and the observer is not told.
    if (rect.size.width <= 0 || rect.size.height <= 0)
        return;
    cairo_t* cr = gtk_snapshot_append_cairo(snapshot, &rect);
    drawInRect(cr, rect, angle, flipped);
    cairo_destroy(cr);
}

} // namespace orvane

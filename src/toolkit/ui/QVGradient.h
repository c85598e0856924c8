#pragma once
// A two-colour linear gradient drawn into a rectangle in one of four directions
// (GradientGeometry), clipped to the rectangle.

#include <gtk/gtk.h>

namespace orvane {

class QVGradient {
public:
    QVGradient(const GdkRGBA& startingColor, const GdkRGBA& endingColor);
    // `rect` in the context's coordinates (y downward); the angle as stated with y upward.
    void drawInRect(cairo_t* cr, const graphene_rect_t& rect, double angle) const;

private:
    GdkRGBA mStartingColor, mEndingColor;
};

} // namespace orvane

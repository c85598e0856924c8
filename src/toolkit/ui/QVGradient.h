#pragma once
// A two-colour linear gradient drawn into a rectangle in one of four directions
// (GradientGeometry), clipped to the rectangle.

#include <gtk/gtk.h>

#include <functional>

namespace orvane {

class QVGradient {
public:
    QVGradient(const GdkRGBA& startingColor, const GdkRGBA& endingColor);
    // An opaque grey of `level` (0 black, 1 white).
    static GdkRGBA white(double level);

    // `rect` in the context's coordinates (y downward). The angle is stated as an
    // unflipped view states it (y upward: 90 runs from the bottom to the top); a
    // flipped view (`flipped`) states it with y downward (90 runs from the top).
    void drawInRect(cairo_t* cr, const graphene_rect_t& rect, double angle, bool flipped = false) const;
    // The same into a widget's snapshot.
    void drawInRect(GtkSnapshot* snapshot, const graphene_rect_t& rect, double angle, bool flipped = false) const;

    const GdkRGBA& startingColor() const { return mStartingColor; }
    const GdkRGBA& endingColor() const { return mEndingColor; }

    // Told of every gradient drawn, with its rectangle and angle (tests see which
    // views paint through a gradient); null: nobody.
    using DrawObserver = std::function<void(const QVGradient&, const graphene_rect_t& rect, double angle)>;
    static void setDrawObserver(DrawObserver observer);

private:
    GdkRGBA mStartingColor, mEndingColor;
};

} // namespace orvane

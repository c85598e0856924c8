#pragma once
// Widgets that paint their own background under their children through a
// function of their owner (a gradient, a line): a box, and a list box row. The
// function gets the widget's border box in its own coordinates (padding and
// border included), after the style's background and before the children.

#include <gtk/gtk.h>

#include <functional>

namespace orvane::PaintedWidgets {

using Painter = std::function<void(GtkWidget* widget, GtkSnapshot* snapshot, const graphene_rect_t& borderBox)>;

// New floating widgets (the caller sinks or parents them).
GtkWidget* boxNew(GtkOrientation orientation, int spacing, Painter painter);
GtkWidget* listBoxRowNew(Painter painter);

} // namespace orvane::PaintedWidgets

#pragma once
// A widget whose children its owner places at frames it computes itself, and
// which draws under and over its children through its owner. Unlike a box it
// asks for no width of its own: rows of tabs never make their window wider;
// its height is fixed by the owner.

#include "platform/Geometry.h"

#include <gtk/gtk.h>

namespace orvane {

class FrameViewOwner {
public:
    virtual ~FrameViewOwner() = default;
    // Places the children for the widget's new size (FrameView::place).
    virtual void frameViewLayout(double width, double height) = 0;
    // Drawing under the children and over them.
    virtual void frameViewDraw(GtkSnapshot*, double /*width*/, double /*height*/) {}
    virtual void frameViewDrawOver(GtkSnapshot*, double /*width*/, double /*height*/) {}
};

namespace FrameView {

// A new floating widget (the caller sinks or parents it).
GtkWidget* create(FrameViewOwner* owner, const char* cssName, GtkAccessibleRole role = GTK_ACCESSIBLE_ROLE_GROUP);
// The owner goes: the widget stops asking it anything.
void detachOwner(GtkWidget* view);
void setHeight(GtkWidget* view, double height);
// Adds a child (on top of the others) or brings it to the top.
void addChild(GtkWidget* view, GtkWidget* child);
void raiseChild(GtkWidget* view, GtkWidget* child);
void removeChild(GtkWidget* view, GtkWidget* child);
// Where a child goes (its parent's coordinates); takes effect at the next
// allocation, which this asks for.
void place(GtkWidget* child, const Rect& frame);
Rect frameOf(GtkWidget* child);
// Disconnects every handler with this data from the widget and from its event
// controllers (an owner going away while its widgets may live on).
void disconnectHandlers(GtkWidget* widget, gpointer data);

} // namespace FrameView

} // namespace orvane

#pragma once
// View operations over GTK widgets: the widget tree (first and last child,
// membership, removing and swapping children), whether a widget is drawn in a
// dark appearance, the caret of a text view, and the screens (monitors).
// Grouped as ViewExtras, TextViewExtras and ScreenExtras; the pure geometry of
// the same groups is in toolkit/GeometryExtras.h.

#include "platform/GRef.h"
#include "platform/Geometry.h"

#include <gtk/gtk.h>

#include <vector>

namespace orvane {

namespace ViewExtras {
GtkWidget* firstSubview(GtkWidget* view);
GtkWidget* lastSubview(GtkWidget* view);
bool hasSubview(GtkWidget* view, GtkWidget* subview);
// Removes every child the way the container expects (box, overlay, stack,
// window ...), working on a copy of the list.
void removeAllSubviews(GtkWidget* view);
// Null and no change when `subview` already is the first child. Otherwise
// removes the first child (if any), adds `subview` after the remaining children,
// filling the view, and answers the removed child (null when there was none).
GRef<GtkWidget> swapFirstSubview(GtkWidget* view, GtkWidget* subview);
// Whether the widget is drawn in a dark style (light text on dark ground).
bool hasDarkAppearance(GtkWidget* view);
// Adds a style sheet for the whole display, once for each sheet (a no-op
// before a display is open).
void addApplicationStyle(const char* css);
// Drawing: a colour from components in 0..1, and a rectangle filled with a
// colour (nothing for an empty rectangle).
GdkRGBA rgba(double r, double g, double b, double a = 1);
void fill(GtkSnapshot* snapshot, const Rect& r, const GdkRGBA& color);
// Disconnects the handlers with this data from every event controller of the
// widget (an owner going while its widget may live on in a container).
void disconnectControllerHandlers(GtkWidget* widget, gpointer data);
// The same for the widget itself, its controllers and every widget below it,
// with theirs: an owner of a whole view going while the view lives on in its
// window until the window is destroyed.
void disconnectHandlersInTree(GtkWidget* root, gpointer data);
// Takes the window's size handler off its surface before the window goes. The
// toolkit leaves that one handler behind when it unrealizes a window; a surface
// that outlives the window (a web view keeps it) would call it for a freed
// window on its next size question.
void forgetSurfaceOf(GtkWindow* window);
// Escape without a modifier key in the window calls `cancel(owner)` (a sheet's
// or panel's Cancel); its handler has `owner` as data.
void cancelOnEscape(GtkWidget* window, gpointer owner, void (*cancel)(gpointer owner));
} // namespace ViewExtras

namespace TextViewExtras {
// Nothing selected and the insertion point at the end of the whole text.
bool caretIsAtEndOfLine(GtkTextView* textView);
} // namespace TextViewExtras

namespace ScreenExtras {
// The monitors' frames in the display's order (GDK coordinates, y downward).
std::vector<Rect> screenFrames();
// The first monitor whose frame contains the point; null when none does.
GdkMonitor* screenForPoint(Point point);
} // namespace ScreenExtras

} // namespace orvane

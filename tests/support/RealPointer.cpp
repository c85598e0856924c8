/*
 * Drives the X pointer through XTest and finds the widgets and drag images that pointer tests
 * need. moveTo and click go through rootPoint, which puts the widget's window at a fixed place,
 * raises it and turns widget coordinates into root coordinates; moveToInPlace does the conversion
 * without touching the window. press and release act wherever the pointer already is, so a move
 * has to come first. After faking an event the methods sync with the X server and then run the
 * main loop, which is when GTK handles it.
 */
#include "support/RealPointer.h"

#include "platform/RunLoop.h"

#include <gdk/x11/gdkx.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <string>
#include <vector>

namespace orvane::test {

namespace {

Display* xDisplay()
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return nullptr;
    return gdk_x11_display_get_xdisplay(display);
}

// The root coordinates of (x, y) in the widget, after placing its window apart.
bool rootPoint(GtkWidget* widget, double x, double y, int& rootX, int& rootY)
{
    Display* dpy = xDisplay();
    GtkRoot* root = widget ? gtk_widget_get_root(widget) : nullptr;
    if (!dpy || !root || !gtk_widget_get_mapped(widget))
        return false;
    // A widget inside a popover still has the toplevel window as its root, so this moves and
    // raises that window, not the popover.
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(root));
    if (!surface)
        return false;
    Window window = gdk_x11_surface_get_xid(surface);
    // Away from the corner where windows of other tests appear.
    static const int kLeft = 700, kTop = 450;
    XWindowAttributes attributes;
    XGetWindowAttributes(dpy, window, &attributes);
    Window child;
    int wx = 0, wy = 0;
    XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), 0, 0, &wx, &wy, &child);
    // The move may be carried out by a window manager some time later, so the position is polled
    // for up to 2 seconds. A timeout is not an error: wx and wy hold the last position read, and
    // the point is computed from there.
    if (wx != kLeft || wy != kTop) {
        XMoveWindow(dpy, window, kLeft, kTop);
        XSync(dpy, False);
        RunLoop::runUntil([&] {
            XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), 0, 0, &wx, &wy, &child);
            return wx == kLeft && wy == kTop;
        }, 2);
    }
    XRaiseWindow(dpy, window);
    XSync(dpy, False);
    RunLoop::runFor(0.1);
    graphene_point_t in = GRAPHENE_POINT_INIT(float(x), float(y)), out;
    if (!gtk_widget_compute_point(widget, GTK_WIDGET(root), &in, &out))
        return false;
    double sx = 0, sy = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(root), &sx, &sy);
    // With the window at 700, a point at 30.5 in the root widget and a surface offset of 12, rootX
    // is 700 + int(42.5) = 742.
    rootX = wx + int(out.x + sx);
    rootY = wy + int(out.y + sy);
    return true;
}

} // namespace

bool RealPointer::available()
{
    Display* dpy = xDisplay();
    int event = 0, error = 0, major = 0, minor = 0;
    return dpy && XTestQueryExtension(dpy, &event, &error, &major, &minor);
}

bool RealPointer::moveTo(GtkWidget* widget, double x, double y)
{
    int rx = 0, ry = 0;
    if (!available() || !rootPoint(widget, x, y, rx, ry))
        return false;
    Display* dpy = xDisplay();
    // Screen -1 means the screen the pointer is on. The last argument is a delay in milliseconds,
    // and CurrentTime is 0, so the event is sent at once.
    XTestFakeMotionEvent(dpy, -1, rx, ry, CurrentTime);
    XSync(dpy, False);
    RunLoop::runFor(0.1);
    return true;
}

bool RealPointer::moveToInPlace(GtkWidget* widget, double x, double y)
{
    Display* dpy = xDisplay();
    // The nearest native is used instead of the root: for a widget in a popover that is the
    // popover itself, whose surface has its own origin on the screen.
    GtkNative* native = widget ? gtk_widget_get_native(widget) : nullptr;
    if (!available() || !native || !gtk_widget_get_mapped(widget))
        return false;
    GdkSurface* surface = gtk_native_get_surface(native);
    if (!surface)
        return false;
    graphene_point_t in = GRAPHENE_POINT_INIT(float(x), float(y)), out;
    if (!gtk_widget_compute_point(widget, GTK_WIDGET(native), &in, &out))
        return false;
    double sx = 0, sy = 0;
    gtk_native_get_surface_transform(native, &sx, &sy);
    Window child;
    int wx = 0, wy = 0;
    XTranslateCoordinates(dpy, gdk_x11_surface_get_xid(surface), DefaultRootWindow(dpy), 0, 0, &wx, &wy, &child);
    XTestFakeMotionEvent(dpy, -1, wx + int(out.x + sx), wy + int(out.y + sy), CurrentTime);
    XSync(dpy, False);
    RunLoop::runFor(0.05);
    return true;
}

bool RealPointer::press(unsigned button)
{
    Display* dpy = xDisplay();
    if (!available())
        return false;
    // The server keeps the button down until release is called with the same number, across any
    // moves in between.
    XTestFakeButtonEvent(dpy, button, True, CurrentTime);
    XSync(dpy, False);
    RunLoop::runFor(0.05);
    return true;
}

bool RealPointer::release(unsigned button)
{
    Display* dpy = xDisplay();
    if (!available())
        return false;
    XTestFakeButtonEvent(dpy, button, False, CurrentTime);
    XSync(dpy, False);
    RunLoop::runFor(0.1);
    return true;
}

bool RealPointer::click(GtkWidget* widget, double x, double y, unsigned button)
{
    // A successful move has already shown that the display has XTest and the widget is mapped, so
    // the button events need no checks of their own.
    if (!moveTo(widget, x, y))
        return false;
    Display* dpy = xDisplay();
    XTestFakeButtonEvent(dpy, button, True, CurrentTime);
    XSync(dpy, False);
    RunLoop::runFor(0.05);
    XTestFakeButtonEvent(dpy, button, False, CurrentTime);
    XSync(dpy, False);
    RunLoop::runFor(0.1);
    return true;
}

namespace {

// Every widget below `root` showing `text`, in tree order.
void entriesShowing(GtkWidget* root, const std::string& text, std::vector<GtkWidget*>& found)
{
    // Looking the property up first avoids GLib's warning for widgets without one. The match is
    // exact and covers the whole text. The search goes on below a matching widget, so nested
    // matches are collected too.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(root), "text")) {
        gchar* t = nullptr;
        g_object_get(root, "text", &t, nullptr);
        bool match = t && text == t;
        g_free(t);
        if (match)
            found.push_back(root);
    }
    for (GtkWidget* child = gtk_widget_get_first_child(root); child; child = gtk_widget_get_next_sibling(child))
        entriesShowing(child, text, found);
}

} // namespace

GtkWidget* RealPointer::clickableMenuEntry(GtkWidget* popover, const std::string& text)
{
    // The same text can also stand in a menu page that is not shown (another
    // submenu of the popover): the entry taken is one the pointer can reach.
    std::vector<GtkWidget*> entries;
    if (popover)
        entriesShowing(popover, text, entries);
    // Entries are tried in tree order and the first reachable one wins. A null popover leaves the
    // list empty and gives null.
    for (GtkWidget* entry : entries) {
        if (!gtk_widget_get_mapped(entry) || gtk_widget_get_width(entry) <= 0 || gtk_widget_get_height(entry) <= 0)
            continue;
        // Its middle lies inside the menu's surface as laid out (a submenu page
        // can reach beyond the size the popover widget reports).
        GtkWidget* native = GTK_WIDGET(gtk_widget_get_native(entry));
        // A 200 by 30 entry has its middle at (100, 15). If that lands at (110, 195) in a native
        // 180 high, the entry is passed over, since 195 is not below 180.
        graphene_point_t middle = GRAPHENE_POINT_INIT(float(gtk_widget_get_width(entry)) / 2, float(gtk_widget_get_height(entry)) / 2), at;
        if (native && gtk_widget_compute_point(entry, native, &middle, &at) && at.x >= 0 && at.y >= 0 &&
            at.x < float(gtk_widget_get_width(native)) && at.y < float(gtk_widget_get_height(native)))
            return entry;
    }
    return nullptr;
}

GdkPaintable* RealPointer::shownDragImage(GtkWidget* widget)
{
    GListModel* controllers = gtk_widget_observe_controllers(widget);
    GdkDrag* drag = nullptr;
    // Stops at the first drag source with a drag under way. The list hands out a reference with
    // each item, so each is released after its check.
    for (guint i = 0; i < g_list_model_get_n_items(controllers) && !drag; ++i) {
        GObject* c = G_OBJECT(g_list_model_get_item(controllers, i));
        if (GTK_IS_DRAG_SOURCE(c))
            drag = gtk_drag_source_get_drag(GTK_DRAG_SOURCE(c));
        g_object_unref(c);
    }
    g_object_unref(controllers);
    // The drag's icon is a widget; its image can be read only when its child is a GtkPicture, and
    // other children give null. The paintable is borrowed from the picture, so the caller must not
    // release it.
    GtkWidget* icon = drag ? gtk_drag_icon_get_child(GTK_DRAG_ICON(gtk_drag_icon_get_for_drag(drag))) : nullptr;
    return icon && GTK_IS_PICTURE(icon) ? gtk_picture_get_paintable(GTK_PICTURE(icon)) : nullptr;
}

} // namespace orvane::test

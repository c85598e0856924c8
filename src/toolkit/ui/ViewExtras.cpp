/*
 * Gives GTK containers one common way to list, add, remove and swap children, although each
 * container type has calls of its own for this. The swapping and clearing functions rest on the
 * three local helpers, which pick the right call by the container's type. Around them stand
 * helpers for style sheets and text colour, for taking signal handlers off when their owner goes,
 * for the Escape key, for the caret and for monitors. The only state kept here is the set of style
 * sheets already added.
 */
#include "toolkit/ui/ViewExtras.h"

#include <set>
#include <string>
#include <vector>

// gtk_style_context_get_color is the way to read a widget's text colour in GTK 4.8.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace orvane {

namespace {

// Containers keep pointers and bookkeeping about their children, so each is asked to remove the
// child itself; a bare unparent would leave those records stale. The bare unparent at the end is
// for other widgets, and only when `child` really is a direct child.
void removeChild(GtkWidget* parent, GtkWidget* child)
{
    if (GTK_IS_WINDOW(parent)) {
        // The setter clears the slot whatever is in it, so the comparison protects a different
        // content widget.
        if (gtk_window_get_child(GTK_WINDOW(parent)) == child)
            gtk_window_set_child(GTK_WINDOW(parent), nullptr);
    } else if (GTK_IS_BOX(parent)) {
        gtk_box_remove(GTK_BOX(parent), child);
    } else if (GTK_IS_OVERLAY(parent)) {
        // An overlay's main child and the widgets floating above it are removed by different
        // calls.
        if (gtk_overlay_get_child(GTK_OVERLAY(parent)) == child)
            gtk_overlay_set_child(GTK_OVERLAY(parent), nullptr);
        else
            gtk_overlay_remove_overlay(GTK_OVERLAY(parent), child);
    } else if (GTK_IS_STACK(parent)) {
        gtk_stack_remove(GTK_STACK(parent), child);
    } else if (GTK_IS_FIXED(parent)) {
        gtk_fixed_remove(GTK_FIXED(parent), child);
    } else if (GTK_IS_GRID(parent)) {
        gtk_grid_remove(GTK_GRID(parent), child);
    } else if (GTK_IS_PANED(parent)) {
        if (gtk_paned_get_start_child(GTK_PANED(parent)) == child)
            gtk_paned_set_start_child(GTK_PANED(parent), nullptr);
        else if (gtk_paned_get_end_child(GTK_PANED(parent)) == child)
            gtk_paned_set_end_child(GTK_PANED(parent), nullptr);
    } else if (GTK_IS_SCROLLED_WINDOW(parent)) {
        // No comparison here: GTK wraps a widget that cannot scroll by itself in a viewport, so
        // the widget in the slot can differ from the one the caller knows.
        gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(parent), nullptr);
    } else if (gtk_widget_get_parent(child) == parent) {
        gtk_widget_unparent(child);
    }
}

// The child must have no parent yet. Expanding both ways makes it fill the view in containers that
// heed those flags; windows and scrolled windows hold one child, so there it replaces the present
// one.
void appendChild(GtkWidget* parent, GtkWidget* child)
{
    gtk_widget_set_hexpand(child, TRUE);
    gtk_widget_set_vexpand(child, TRUE);
    if (GTK_IS_WINDOW(parent)) {
        gtk_window_set_child(GTK_WINDOW(parent), child);
    } else if (GTK_IS_BOX(parent)) {
        gtk_box_append(GTK_BOX(parent), child);
    } else if (GTK_IS_OVERLAY(parent)) {
        // The first child becomes the main one, which gives the overlay its size; later ones are
        // stacked on top.
        if (!gtk_overlay_get_child(GTK_OVERLAY(parent)))
            gtk_overlay_set_child(GTK_OVERLAY(parent), child);
        else
            gtk_overlay_add_overlay(GTK_OVERLAY(parent), child);
    } else if (GTK_IS_STACK(parent)) {
        gtk_stack_add_child(GTK_STACK(parent), child);
        // A stack shows one child at a time, so without this the new one could stay hidden behind
        // the current page.
        gtk_stack_set_visible_child(GTK_STACK(parent), child);
    } else if (GTK_IS_FIXED(parent)) {
        gtk_fixed_put(GTK_FIXED(parent), child, 0, 0);
        // A fixed container ignores the expand flags and gives a child its own preferred size. The
        // request copies the parent's size of this moment, which is 0 before the first layout, and
        // does not follow later resizing.
        gtk_widget_set_size_request(child, gtk_widget_get_width(parent), gtk_widget_get_height(parent));
    } else if (GTK_IS_GRID(parent)) {
        gtk_grid_attach(GTK_GRID(parent), child, 0, 0, 1, 1);
    } else if (GTK_IS_SCROLLED_WINDOW(parent)) {
        gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(parent), child);
    } else {
        gtk_widget_set_parent(child, parent);
    }
}

GtkWidget* firstChildOf(GtkWidget* view)
{
    // A window's widget children can also include its title bar, so the content child is asked for
    // by name.
    if (GTK_IS_WINDOW(view))
        return gtk_window_get_child(GTK_WINDOW(view));
    return gtk_widget_get_first_child(view);
}

} // namespace

namespace ViewExtras {

GdkRGBA rgba(double r, double g, double b, double a) { return GdkRGBA{float(r), float(g), float(b), float(a)}; }

void fill(GtkSnapshot* snapshot, const Rect& r, const GdkRGBA& color)
{
    if (r.isEmpty())
        return;
    graphene_rect_t g = GRAPHENE_RECT_INIT(float(r.minX()), float(r.minY()), float(r.width()), float(r.height()));
    gtk_snapshot_append_color(snapshot, &color, &g);
}


GtkWidget* firstSubview(GtkWidget* view)
{
    return view ? firstChildOf(view) : nullptr;
}

GtkWidget* lastSubview(GtkWidget* view)
{
    if (!view)
        return nullptr;
    // A window has one content child, which is both its first and its last.
    if (GTK_IS_WINDOW(view))
        return gtk_window_get_child(GTK_WINDOW(view));
    return gtk_widget_get_last_child(view);
}

bool hasSubview(GtkWidget* view, GtkWidget* subview)
{
    // Counts direct children only: a grandchild, or a widget inside a scrolled window's automatic
    // viewport, answers false.
    return view && subview && gtk_widget_get_parent(subview) == view;
}

void removeAllSubviews(GtkWidget* view)
{
    if (!view)
        return;
    // The references keep each child alive until the loop below is done. Removing during the
    // sibling walk would cut the chain, as a removed widget has no next sibling.
    std::vector<GRef<GtkWidget>> children;
    if (GTK_IS_WINDOW(view)) {
        if (GtkWidget* child = gtk_window_get_child(GTK_WINDOW(view)))
            children.push_back(retainGRef(child));
    } else {
        for (GtkWidget* c = gtk_widget_get_first_child(view); c; c = gtk_widget_get_next_sibling(c))
            children.push_back(retainGRef(c));
    }
    for (auto& child : children)
        removeChild(view, child);
}

// A box holding A and B becomes B, C when C is swapped in, and A is returned. The result owns a
// reference, so A lives on while the caller keeps it. Null can mean a null argument, no change or
// no earlier child.
GRef<GtkWidget> swapFirstSubview(GtkWidget* view, GtkWidget* subview)
{
    if (!view || !subview)
        return nullptr;
    GtkWidget* first = firstChildOf(view);
    if (first == subview)
        return nullptr;
    GRef<GtkWidget> removed = retainGRef(first);
    if (first)
        removeChild(view, first);
    appendChild(view, subview);
    return removed;
}

bool hasDarkAppearance(GtkWidget* view)
{
    if (!view)
        return false;
    GdkRGBA color;
    gtk_style_context_get_color(gtk_widget_get_style_context(view), &color);
    // Light text goes with a dark ground.
    double luminance = 0.2126 * color.red + 0.7152 * color.green + 0.0722 * color.blue;
    // White text gives 1 and black text 0; a grey of exactly 0.5 still counts as a light
    // appearance. Alpha plays no part.
    return luminance > 0.5;
}

void addApplicationStyle(const char* css)
{
    static std::set<std::string> added;
    // The display is tested before the sheet is recorded; the other way round, a call made too
    // early would mark the sheet as added and later calls would skip it. Sheets are compared by
    // their full text.
    if (!gdk_display_get_default() || !added.insert(css).second)
        return;
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1);
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(provider),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The display keeps its own reference to the provider.
    g_object_unref(provider);
}

void forgetSurfaceOf(GtkWindow* window)
{
    // A window has a surface only while it is realized, so this must run before the window is
    // unrealized or destroyed; otherwise it finds nothing to do.
    GdkSurface* surface = window ? gtk_native_get_surface(GTK_NATIVE(window)) : nullptr;
    if (!surface || !GDK_IS_TOPLEVEL(surface))
        return;
    // Matches on both the signal and the window as data, so other handlers on the surface stay
    // connected.
    g_signal_handlers_disconnect_matched(surface, GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
                                         g_signal_lookup("compute-size", GDK_TYPE_TOPLEVEL), 0, nullptr, nullptr, window);
}

void disconnectControllerHandlers(GtkWidget* widget, gpointer data)
{
    // The list and each item taken from it come with a reference to give back. Disconnecting
    // handlers does not change the list, so the index stays valid.
    GListModel* controllers = gtk_widget_observe_controllers(widget);
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
        GObject* c = G_OBJECT(g_list_model_get_item(controllers, i));
        g_signal_handlers_disconnect_by_data(c, data);
        g_object_unref(c);
    }
    g_object_unref(controllers);
}

// Goes down depth first through all widget children, including the internal ones GTK creates.
// Nothing is removed from the tree, so walking by next sibling holds. `root` must not be null.
void disconnectHandlersInTree(GtkWidget* root, gpointer data)
{
    g_signal_handlers_disconnect_by_data(root, data);
    disconnectControllerHandlers(root, data);
    for (GtkWidget* child = gtk_widget_get_first_child(root); child; child = gtk_widget_get_next_sibling(child))
        disconnectHandlersInTree(child, data);
}

void cancelOnEscape(GtkWidget* window, gpointer owner, void (*cancel)(gpointer owner))
{
    GtkEventController* keys = gtk_event_controller_key_new();
    // A signal connection carries a single data pointer, and that is taken by `owner` so that
    // disconnecting by owner finds this handler. The function to call therefore travels on the
    // controller.
    g_object_set_data(G_OBJECT(keys), "orvane-cancel", reinterpret_cast<gpointer>(cancel));
    g_signal_connect(keys, "key-pressed", G_CALLBACK(+[](GtkEventControllerKey* keys, guint keyval, guint,
                                                         GdkModifierType state, gpointer owner) -> gboolean {
        // The mask leaves out lock keys, so Escape works with Caps Lock on, while Shift+Escape or
        // Ctrl+Escape is passed on.
        if (keyval != GDK_KEY_Escape || (state & gtk_accelerator_get_default_mod_mask()))
            return FALSE;
        reinterpret_cast<void (*)(gpointer)>(g_object_get_data(G_OBJECT(keys), "orvane-cancel"))(owner);
        return TRUE;
    }), owner);
    // The widget takes over the controller, so there is nothing to release here.
    gtk_widget_add_controller(window, keys);
}

} // namespace ViewExtras

namespace TextViewExtras {

bool caretIsAtEndOfLine(GtkTextView* textView)
{
    if (!textView)
        return false;
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(textView);
    if (gtk_text_buffer_get_has_selection(buffer))
        return false;
    GtkTextIter insert;
    gtk_text_buffer_get_iter_at_mark(buffer, &insert, gtk_text_buffer_get_insert(buffer));
    // Tests the end of the buffer: a caret at the end of the first of three lines answers false.
    return gtk_text_iter_is_end(&insert);
}

} // namespace TextViewExtras

namespace ScreenExtras {

std::vector<Rect> screenFrames()
{
    std::vector<Rect> frames;
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return frames;
    // The list belongs to the display and is not released, while each item fetched from it is a
    // new reference that must be.
    GListModel* monitors = gdk_display_get_monitors(display);
    for (guint i = 0; i < g_list_model_get_n_items(monitors); ++i) {
        auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, i));
        GdkRectangle r;
        gdk_monitor_get_geometry(monitor, &r);
        frames.emplace_back(r.x, r.y, r.width, r.height);
        g_object_unref(monitor);
    }
    return frames;
}

// The returned monitor is borrowed: callers must not release it, and must take a reference to keep
// it beyond its time in the display's list.
GdkMonitor* screenForPoint(Point point)
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return nullptr;
    GListModel* monitors = gdk_display_get_monitors(display);
    for (guint i = 0; i < g_list_model_get_n_items(monitors); ++i) {
        auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, i));
        GdkRectangle r;
        gdk_monitor_get_geometry(monitor, &r);
        g_object_unref(monitor); // the display's list keeps it
        if (Rect(r.x, r.y, r.width, r.height).contains(point))
            return monitor;
    }
    return nullptr;
}

} // namespace ScreenExtras

} // namespace orvane

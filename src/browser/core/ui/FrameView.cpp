/*
 * Implements a GTK widget whose layout and drawing are delegated to a FrameViewOwner. On
 * allocation the owner stores a frame on each child through place, and the widget then allocates
 * the children from those frames. Sibling order is the stacking order, so raising a child means
 * moving it to the end. The owner is a plain pointer that the widget doesn't keep alive, so
 * detachOwner must run before the owner is destroyed if the widget may outlive it.
 */
#include "browser/core/ui/FrameView.h"

#include "toolkit/ui/QVSlidingViewAnimation.h"

#include <algorithm>

namespace orvane {

namespace {

struct OrvaneFrameView {
    // GObject needs the parent instance as the first member, since the same pointer is used as
    // both types.
    GtkWidget parent_instance;
    FrameViewOwner* owner;
    double height;
    // True only while the owner's frameViewLayout runs; place reads it to avoid asking for another
    // allocation.
    bool allocating;
};
struct OrvaneFrameViewClass {
    GtkWidgetClass parent_class;
};

G_DEFINE_TYPE(OrvaneFrameView, orvane_frame_view, GTK_TYPE_WIDGET)

#define ORVANE_FRAME_VIEW(o) (G_TYPE_CHECK_INSTANCE_CAST((o), orvane_frame_view_get_type(), OrvaneFrameView))

const char* const kFrameKey = "orvane-frame-view-frame";

// The width request is 0 in both sizes. A negative height counts as 0 and a fraction is cut off,
// so 22.8 asks for 22; the baseline -1 means there is none.
void frameViewMeasure(GtkWidget* widget, GtkOrientation orientation, int, int* minimum, int* natural, int* minBaseline,
                      int* natBaseline)
{
    auto* self = ORVANE_FRAME_VIEW(widget);
    *minimum = *natural = orientation == GTK_ORIENTATION_VERTICAL ? int(std::max(0.0, self->height)) : 0;
    *minBaseline = *natBaseline = -1;
}

void frameViewAllocate(GtkWidget* widget, int width, int height, int)
{
    auto* self = ORVANE_FRAME_VIEW(widget);
    self->allocating = true;
    // The owner must place the children first, because the loop below reads the frames stored
    // here.
    if (self->owner)
        self->owner->frameViewLayout(width, height);
    self->allocating = false;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
        // A menu shown from the view places itself.
        if (GTK_IS_POPOVER(child)) {
            gtk_popover_present(GTK_POPOVER(child));
            continue;
        }
        // Native children have a surface of their own and take no space in this widget.
        if (!gtk_widget_get_visible(child) || GTK_IS_NATIVE(child))
            continue;
        Rect f = FrameView::frameOf(child);
        int minW = 0, minH = 0, nat = 0;
        gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &minW, &nat, nullptr, nullptr);
        gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, -1, &minH, &nat, nullptr, nullptr);
        // GTK expects a child to get at least its minimum size, so the frame is widened where
        // needed: a frame 10 wide around a child that needs 24 is allocated 24 and may overlap its
        // neighbour.
        GtkAllocation a{int(f.minX()), int(f.minY()), std::max(int(f.width()), minW), std::max(int(f.height()), minH)};
        gtk_widget_size_allocate(child, &a, -1);
    }
}

void frameViewSnapshot(GtkWidget* widget, GtkSnapshot* snapshot)
{
    auto* self = ORVANE_FRAME_VIEW(widget);
    double w = gtk_widget_get_width(widget), h = gtk_widget_get_height(widget);
    if (self->owner)
        self->owner->frameViewDraw(snapshot, w, h);
    // Children are drawn from first to last, so the last one appears on top, between the owner's
    // two drawing calls.
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        if (!GTK_IS_NATIVE(child))
            gtk_widget_snapshot_child(widget, child, snapshot);
    if (self->owner)
        self->owner->frameViewDrawOver(snapshot, w, h);
}

void frameViewDispose(GObject* object)
{
    GtkWidget* widget = GTK_WIDGET(object);
    // GTK wants a widget's children unparented before it is finalized. The first child is fetched
    // anew each time because the list shrinks, and a repeated dispose finds nothing to do.
    while (GtkWidget* child = gtk_widget_get_first_child(widget))
        gtk_widget_unparent(child);
    G_OBJECT_CLASS(orvane_frame_view_parent_class)->dispose(object);
}

void orvane_frame_view_class_init(OrvaneFrameViewClass* klass)
{
    GtkWidgetClass* widgetClass = GTK_WIDGET_CLASS(klass);
    widgetClass->measure = frameViewMeasure;
    widgetClass->size_allocate = frameViewAllocate;
    widgetClass->snapshot = frameViewSnapshot;
    G_OBJECT_CLASS(klass)->dispose = frameViewDispose;
}

void orvane_frame_view_init(OrvaneFrameView* self)
{
    self->owner = nullptr;
    self->height = 0;
    self->allocating = false;
    gtk_widget_set_overflow(GTK_WIDGET(self), GTK_OVERFLOW_HIDDEN);
}

} // namespace

namespace FrameView {

GtkWidget* create(FrameViewOwner* owner, const char* cssName, GtkAccessibleRole role)
{
    auto* self = ORVANE_FRAME_VIEW(g_object_new(orvane_frame_view_get_type(), "css-name", cssName, "accessible-role", role, nullptr));
    self->owner = owner;
    // Its children slide by their frames' origins.
    QVSlidingViewAnimation::setOriginSetter(GTK_WIDGET(self), [](GtkWidget* child, QVSlidingViewAnimation::Point origin) {
        // The size is kept and only the origin moves, so an animation step goes through place like
        // any other change of frame.
        Rect frame = frameOf(child);
        frame.origin.x = origin.x;
        frame.origin.y = origin.y;
        place(child, frame);
    });
    return GTK_WIDGET(self);
}

void detachOwner(GtkWidget* view) { ORVANE_FRAME_VIEW(view)->owner = nullptr; }

void setHeight(GtkWidget* view, double height)
{
    auto* self = ORVANE_FRAME_VIEW(view);
    // An unchanged height queues no resize, so an owner may set it repeatedly.
    if (self->height == height)
        return;
    self->height = height;
    gtk_widget_queue_resize(view);
}

void addChild(GtkWidget* view, GtkWidget* child)
{
    if (gtk_widget_get_parent(child) == view) {
        raiseChild(view, child);
        return;
    }
    // With no next sibling the child goes last, which is on top. It must not have another parent
    // at this point, as GTK won't move it from one to another.
    gtk_widget_insert_before(child, view, nullptr);
    gtk_widget_queue_allocate(view);
}

void raiseChild(GtkWidget* view, GtkWidget* child)
{
    if (gtk_widget_get_parent(child) == view && gtk_widget_get_last_child(view) != child)
        gtk_widget_insert_before(child, view, nullptr);
}

void removeChild(GtkWidget* view, GtkWidget* child)
{
    // Unparenting drops the parent's reference, so a child that nobody else holds is destroyed
    // here.
    if (gtk_widget_get_parent(child) == view)
        gtk_widget_unparent(child);
}

void place(GtkWidget* child, const Rect& frame)
{
    // The frame lives on the child and is freed with it, so it survives removal from the view and
    // a later return.
    auto* stored = static_cast<Rect*>(g_object_get_data(G_OBJECT(child), kFrameKey));
    if (!stored) {
        stored = new Rect;
        g_object_set_data_full(G_OBJECT(child), kFrameKey, stored, [](gpointer p) { delete static_cast<Rect*>(p); });
    }
    if (*stored == frame)
        return;
    *stored = frame;
    GtkWidget* parent = gtk_widget_get_parent(child);
    // During the owner's layout the new frame is picked up by the running allocation, and queuing
    // another one would make layout trigger itself again. Outside it the parent has to be asked.
    if (parent && !(G_TYPE_CHECK_INSTANCE_TYPE(parent, orvane_frame_view_get_type()) && ORVANE_FRAME_VIEW(parent)->allocating))
        gtk_widget_queue_allocate(parent);
}

Rect frameOf(GtkWidget* child)
{
    auto* stored = static_cast<Rect*>(g_object_get_data(G_OBJECT(child), kFrameKey));
    return stored ? *stored : Rect();
}

void disconnectHandlers(GtkWidget* widget, gpointer data)
{
    if (!widget)
        return;
    // Handlers are matched by their data pointer alone, so handlers connected with other data
    // stay.
    g_signal_handlers_disconnect_by_data(widget, data);
    GListModel* controllers = gtk_widget_observe_controllers(widget);
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
        // The list model hands out a new reference for each item, which is released after use.
        gpointer controller = g_list_model_get_item(controllers, i);
        g_signal_handlers_disconnect_by_data(controller, data);
        g_object_unref(controller);
    }
    g_object_unref(controllers);
}

} // namespace FrameView

} // namespace orvane

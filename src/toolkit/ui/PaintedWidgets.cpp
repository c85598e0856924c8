/*
 * Defines a box and a list box row whose snapshot runs the owner's painter and then the parent
 * class's snapshot, which draws the children on top. The factories store the painter on the new
 * widget as object data, and paint looks it up again at every snapshot.
 */
#include "toolkit/ui/PaintedWidgets.h"

namespace orvane::PaintedWidgets {

namespace {

const char* const kPainterKey = "orvane-painter";

void paint(GtkWidget* widget, GtkSnapshot* snapshot)
{
    auto* painter = static_cast<Painter*>(g_object_get_data(G_OBJECT(widget), kPainterKey));
    graphene_rect_t box;
    // An empty function paints nothing. Bounds taken relative to the widget itself come out in its
    // own coordinates.
    if (painter && *painter && gtk_widget_compute_bounds(widget, widget, &box))
        (*painter)(widget, snapshot, box);
}

void attach(GtkWidget* widget, Painter painter)
{
    // The widget owns this heap copy; GObject calls the deleter when the data is replaced or the
    // widget is finalized.
    g_object_set_data_full(G_OBJECT(widget), kPainterKey, new Painter(std::move(painter)),
                           +[](gpointer p) { delete static_cast<Painter*>(p); });
}

// The parent's struct has to come first, since GObject uses one pointer for both types.
struct OrvanePaintedBox {
    GtkBox parent_instance;
};
struct OrvanePaintedBoxClass {
    GtkBoxClass parent_class;
};
// The macro expects the class_init and init functions below under exactly this prefix, and
// supplies the parent class pointer used for chaining up.
G_DEFINE_TYPE(OrvanePaintedBox, orvane_painted_box, GTK_TYPE_BOX)

void paintedBoxSnapshot(GtkWidget* widget, GtkSnapshot* snapshot)
{
    paint(widget, snapshot);
    GTK_WIDGET_CLASS(orvane_painted_box_parent_class)->snapshot(widget, snapshot);
}
void orvane_painted_box_class_init(OrvanePaintedBoxClass* klass) { GTK_WIDGET_CLASS(klass)->snapshot = paintedBoxSnapshot; }
void orvane_painted_box_init(OrvanePaintedBox*) {}

struct OrvanePaintedRow {
    GtkListBoxRow parent_instance;
};
struct OrvanePaintedRowClass {
    GtkListBoxRowClass parent_class;
};
G_DEFINE_TYPE(OrvanePaintedRow, orvane_painted_row, GTK_TYPE_LIST_BOX_ROW)

void paintedRowSnapshot(GtkWidget* widget, GtkSnapshot* snapshot)
{
    paint(widget, snapshot);
    GTK_WIDGET_CLASS(orvane_painted_row_parent_class)->snapshot(widget, snapshot);
}
void orvane_painted_row_class_init(OrvanePaintedRowClass* klass) { GTK_WIDGET_CLASS(klass)->snapshot = paintedRowSnapshot; }
void orvane_painted_row_init(OrvanePaintedRow*) {}

} // namespace

GtkWidget* boxNew(GtkOrientation orientation, int spacing, Painter painter)
{
    GtkWidget* box = GTK_WIDGET(g_object_new(orvane_painted_box_get_type(), "orientation", orientation, "spacing", spacing, nullptr));
    attach(box, std::move(painter));
    return box;
}

GtkWidget* listBoxRowNew(Painter painter)
{
    GtkWidget* row = GTK_WIDGET(g_object_new(orvane_painted_row_get_type(), nullptr));
    attach(row, std::move(painter));
    return row;
}

} // namespace orvane::PaintedWidgets

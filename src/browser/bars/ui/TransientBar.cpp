/*
 * Provides the common base of the bars: a horizontal box whose CSS class also selects the function
 * that paints its background. The constructor takes its own reference to the box, so a bar can
 * leave its container and be put back, and the destructor takes it out of a parent box. For the
 * find bar, handlers added at realize and removed at unrealize redraw it as its window gains or
 * loses activity. A factory makes the close button that the bars share.
 */
#include "browser/bars/ui/TransientBar.h"

#include "location/ui/SiteIconTextures.h"
#include "toolkit/ui/PaintedWidgets.h"
#include "toolkit/ui/QVGradient.h"
#include "toolkit/ui/RolloverImageButton.h"
#include "toolkit/ui/ViewExtras.h"

#include <cmath>
#include <string>

namespace orvane {

namespace {

// The find bar: while its window is the main (active) window a light gradient
// from the top down, leaving the top line, which is always drawn.
void paintFindBar(GtkWidget* bar, GtkSnapshot* snapshot, const graphene_rect_t& box)
{
    GtkRoot* root = gtk_widget_get_root(bar);
    // A bar outside a window has no root and counts as inactive, so only the line is drawn.
    if (root && GTK_IS_WINDOW(root) && gtk_window_is_active(GTK_WINDOW(root)))
        QVGradient(QVGradient::white(0.9137254901960784), QVGradient::white(0.8117647058823529))
            .drawInRect(snapshot, GRAPHENE_RECT_INIT(box.origin.x, box.origin.y + 1, box.size.width, box.size.height - 1), 270);
    // The line fills the first unit of height and the gradient starts below it: a box 30 high gets
    // 1 of line and 29 of gradient.
    const GdkRGBA line{160 / 255.f, 160 / 255.f, 160 / 255.f, 1};
    graphene_rect_t top = GRAPHENE_RECT_INIT(box.origin.x, box.origin.y, box.size.width, 1);
    gtk_snapshot_append_color(snapshot, &line, &top);
}

// The blocked-popup bar: a dark gradient in its top half (rounded up) and another in the rest.
void paintPopupBlockedBar(GtkWidget*, GtkSnapshot* snapshot, const graphene_rect_t& box)
{
    // Rounding keeps the seam at a whole offset from the top: a height of 25 gives 13 above and 12
    // below.
    const float top = std::ceil(box.size.height / 2);
    QVGradient(QVGradient::white(0.364706), QVGradient::white(0.298039))
        .drawInRect(snapshot, GRAPHENE_RECT_INIT(box.origin.x, box.origin.y, box.size.width, top), 270);
    QVGradient(QVGradient::white(0.207843), QVGradient::white(0.290196))
        .drawInRect(snapshot, GRAPHENE_RECT_INIT(box.origin.x, box.origin.y + top, box.size.width, box.size.height - top), 270);
}

// The find bar is redrawn whenever its window becomes or stops being the active one.
void followWindowActivity(GtkWidget* bar)
{
    // The window is known only once the bar is inside one, so the connection waits for realize.
    // The swapped connection passes the bar, not the window, to gtk_widget_queue_draw, and it also
    // ends if the bar is destroyed.
    g_signal_connect(bar, "realize", G_CALLBACK(+[](GtkWidget* w, gpointer) {
        GtkRoot* root = gtk_widget_get_root(w);
        if (!root)
            return;
        gulong id = g_signal_connect_object(root, "notify::is-active", G_CALLBACK(gtk_widget_queue_draw), w, G_CONNECT_SWAPPED);
        g_object_set_data(G_OBJECT(w), "orvane-active-handler", GUINT_TO_POINTER(id));
        g_object_set_data(G_OBJECT(w), "orvane-active-root", root);
    }), nullptr);
    // A bar can be realized again, perhaps in another window. Disconnecting from the remembered
    // root keeps handlers from piling up and stops the old window from redrawing the bar.
    g_signal_connect(bar, "unrealize", G_CALLBACK(+[](GtkWidget* w, gpointer) {
        auto id = gulong(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(w), "orvane-active-handler")));
        auto* root = static_cast<GObject*>(g_object_get_data(G_OBJECT(w), "orvane-active-root"));
        if (id && root)
            g_signal_handler_disconnect(root, id);
        g_object_set_data(G_OBJECT(w), "orvane-active-handler", nullptr);
        g_object_set_data(G_OBJECT(w), "orvane-active-root", nullptr);
    }), nullptr);
}

} // namespace

TransientBar::TransientBar(const char* cssClass)
{
    // The backgrounds are painted (paintFindBar, paintPopupBlockedBar); the
    // popup bar has light text on its dark gradient.
    ViewExtras::addApplicationStyle(
        ".find-bar { padding: 3px 6px; color: black; }"
        ".find-bar .find-status { color: rgb(110,110,110); }"
        ".find-bar .find-status.failed, .find-bar entry.failed text { color: rgb(255,59,48); }"
        ".popup-blocked-bar { padding: 4px 8px; }"
        ".popup-blocked-bar label.popup-message, .popup-blocked-bar button.close-box { color: rgb(230,230,230); }");
    // Copied into a string so that == compares the characters, not the pointers.
    const std::string look = cssClass;
    PaintedWidgets::Painter painter = look == "find-bar"            ? PaintedWidgets::Painter(paintFindBar)
                                      : look == "popup-blocked-bar" ? PaintedWidgets::Painter(paintPopupBlockedBar)
                                                                    : PaintedWidgets::Painter();
    // A new widget's reference is floating; sinking it makes it this object's own. Without that,
    // the first container would take it and removal would destroy the box. Any other class name
    // gets an empty painter.
    mWidget = adoptGRef(GTK_WIDGET(g_object_ref_sink(PaintedWidgets::boxNew(GTK_ORIENTATION_HORIZONTAL, 6, std::move(painter)))));
    if (look == "find-bar")
        followWindowActivity(mWidget.get());
    gtk_widget_add_css_class(mWidget.get(), cssClass);
    gtk_widget_set_hexpand(mWidget.get(), TRUE);
}

TransientBar::~TransientBar()
{
    mLastKeySubview = nullptr;
    // Removal drops only the parent's reference; mWidget still holds its own until the members are
    // destroyed. A parent that is not a GtkBox is left alone.
    if (GtkWidget* parent = mWidget ? gtk_widget_get_parent(mWidget.get()) : nullptr)
        if (GTK_IS_BOX(parent))
            gtk_box_remove(GTK_BOX(parent), mWidget.get());
}

bool TransientBar::containsFocus() const
{
    GtkRoot* root = mWidget ? gtk_widget_get_root(mWidget.get()) : nullptr;
    GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
    // Focus may lie deep inside, as in the text widget within an entry, so descendants count too.
    // Outside a window the answer is false.
    return focus && (focus == mWidget.get() || gtk_widget_is_ancestor(focus, mWidget.get()));
}

std::unique_ptr<RolloverImageButton> TransientBar::newCloseButton()
{
    auto button = std::make_unique<RolloverImageButton>();
    // A click on the button leaves the keyboard focus where it was.
    gtk_widget_set_focus_on_click(button->widget(), FALSE);
    gtk_widget_set_valign(button->widget(), GTK_ALIGN_CENTER);
    // Without the "tab_close" texture, a themed icon serves alone, with no hover or pressed image.
    if (!SiteIconTextures::paintableForReference("tab_close")) {
        button->setImage("window-close-symbolic");
        return button;
    }
    // The resolver returns a raw pointer, so release gives up the reference that the temporary
    // GRef would otherwise drop on return.
    button->setImageResolver([](const std::string& name) -> GdkPaintable* {
        return SiteIconTextures::paintableForReference(name).release();
    });
    button->setImage("tab_close");
    button->setHoverImage("tab_close_hover");
    button->setPressedImage("tab_close_pressed");
    return button;
}

} // namespace orvane

/*
 * Shows one reusable popover at a computed spot in a window, and separately holds back the
 * toolkit's own tooltips during drags and open menus. A show measures the text with Pango, lets
 * ToolTipLayout choose size and origin in coordinates with y upward, turns the result back to y
 * downward and then into the anchor widget's space before popping up. The popover moves between
 * windows as needed, while one signal handler and one weak pointer follow the current window.
 * Closing releases both, so a later show has to set them up again.
 */
#include "toolkit/ui/ToolTip.h"

#include "toolkit/ui/ViewExtras.h"
#include "toolkit/ToolTipLayout.h"

#include <cmath>

namespace orvane {

namespace {

void installStyle()
{
    ViewExtras::addApplicationStyle(
        "popover.page-tooltip { background: none; border: none; box-shadow: none; padding: 0; margin: 0; }"
        "popover.page-tooltip > contents { background: rgb(255, 255, 207); color: black;"
        " border: none; border-radius: 0; box-shadow: 0 1px 3px rgba(0, 0, 0, 0.3);"
        " padding: 0; margin: 0; min-width: 0; min-height: 0; }");
}

} // namespace

ToolTip::ToolTip()
{
    installStyle();
    mPopover = gtk_popover_new();
    // Holds a reference of our own, so the popover outlives each unparenting when it moves to
    // another window.
    g_object_ref_sink(mPopover);
    gtk_widget_add_css_class(mPopover, "page-tooltip");
    gtk_popover_set_has_arrow(GTK_POPOVER(mPopover), FALSE);
    // With autohide the popover would grab input and close on an outside click; the page has to
    // keep both pointer and keyboard.
    gtk_popover_set_autohide(GTK_POPOVER(mPopover), FALSE);
    gtk_widget_set_can_focus(mPopover, FALSE);
    // Pointer events pass through to the page below, so the popover does not take the mouse away
    // from what it describes.
    gtk_widget_set_can_target(mPopover, FALSE);
    mTextView = gtk_label_new(nullptr);
    gtk_label_set_wrap(GTK_LABEL(mTextView), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(mTextView), PANGO_WRAP_WORD_CHAR);
    // Its width is the size request of the layout rules, never the unwrapped text's.
    gtk_label_set_max_width_chars(GTK_LABEL(mTextView), 1);
    gtk_label_set_xalign(GTK_LABEL(mTextView), 0);
    gtk_label_set_yalign(GTK_LABEL(mTextView), 0);
    gtk_widget_add_css_class(mTextView, "caption");
    gtk_widget_set_margin_top(mTextView, 2);
    gtk_widget_set_margin_bottom(mTextView, 2);
    gtk_popover_set_child(GTK_POPOVER(mPopover), mTextView);
}

ToolTip::~ToolTip()
{
    // Closing comes first because the window's handler carries this object as its data. The
    // reference is dropped last, as the unparenting still needs the widget.
    closeToolTip();
    if (gtk_widget_get_parent(mPopover))
        gtk_widget_unparent(mPopover);
    g_object_unref(mPopover);
}

void ToolTip::showToolTipAtPoint(double x, double y, const std::string& text, GtkWindow* overWindow)
{
    if (text.empty() || !overWindow)
        return;
    const double windowWidth = gtk_widget_get_width(GTK_WIDGET(overWindow));
    const double windowHeight = gtk_widget_get_height(GTK_WIDGET(overWindow));

    // The window stands in for the screen: a popover cannot leave it.
    PangoLayout* layout = gtk_widget_create_pango_layout(mTextView, nullptr);
    // Pango counts in units of 1/PANGO_SCALE pixel, so widths are multiplied going in and extents
    // divided coming out. A width of zero or less becomes -1, which lets the text run without
    // wrapping.
    auto measure = [layout](const std::string& s, double width) {
        pango_layout_set_text(layout, s.c_str(), int(s.size()));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_width(layout, width > 0 ? int(width * PANGO_SCALE) : -1);
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        return ToolTipLayout::Size{double(logical.width) / PANGO_SCALE, double(logical.height) / PANGO_SCALE};
    };
    const ToolTipLayout::Sizes sizes = ToolTipLayout::sizes(text, measure, windowHeight);
    g_object_unref(layout);
    // The layout rules count y from the bottom: in a window 600 high, a mouse at y 100 goes in as
    // 500.
    const ToolTipLayout::Point origin =
        ToolTipLayout::origin({x, windowHeight - y}, sizes.content, {0, 0, windowWidth, windowHeight});

    gtk_label_set_text(GTK_LABEL(mTextView), text.c_str());
    gtk_widget_set_size_request(mTextView, int(sizes.text.width), int(sizes.text.height));

    GtkWidget* anchor = gtk_window_get_child(overWindow) ? gtk_window_get_child(overWindow) : GTK_WIDGET(overWindow);
    // A new anchor means a new parent, and a widget must leave its old parent before it gets
    // another. The close also clears mParent, so the handler below is connected again even when
    // the window is the same.
    if (gtk_widget_get_parent(mPopover) != anchor) {
        closeToolTip();
        if (gtk_widget_get_parent(mPopover))
            gtk_widget_unparent(mPopover);
        gtk_widget_set_parent(mPopover, anchor);
    }
    // The popover hangs from its top-left corner at the origin (turned to y downward).
    const double top = windowHeight - (origin.y + sizes.content.height);
    graphene_point_t in{float(origin.x), float(top)}, out{float(origin.x), float(top)};
    // The pointing rectangle is read in the space of the popover's parent, which may be the
    // window's child and not the window.
    gtk_widget_compute_point(GTK_WIDGET(overWindow), anchor, &in, &out);
    const GdkRectangle at{int(out.x), int(out.y), 1, 1};
    gtk_popover_set_pointing_to(GTK_POPOVER(mPopover), &at);
    gtk_popover_set_position(GTK_POPOVER(mPopover), GTK_POS_BOTTOM);
    // A popover placed below its rectangle is centred on it. Moving it right by half its width
    // puts the left edge at the point; a width of 101 gives 51.
    gtk_popover_set_offset(GTK_POPOVER(mPopover), int(std::ceil(sizes.content.width / 2)), 0);

    if (mParent != overWindow) {
        if (mParent && mActiveHandler)
            g_signal_handler_disconnect(mParent, mActiveHandler);
        if (mParent)
            g_object_remove_weak_pointer(G_OBJECT(mParent), reinterpret_cast<gpointer*>(&mParent));
        mParent = overWindow;
        // GLib sets mParent to null when the window is finalized, so the later checks skip a
        // window that is gone.
        g_object_add_weak_pointer(G_OBJECT(mParent), reinterpret_cast<gpointer*>(&mParent));
        mActiveHandler = g_signal_connect(overWindow, "notify::is-active", G_CALLBACK(+[](GObject* w, GParamSpec*, gpointer self) {
            if (!gtk_window_is_active(GTK_WINDOW(w)))
                static_cast<ToolTip*>(self)->parentWindowDidResignKey();
        }), this);
    }
    gtk_popover_popup(GTK_POPOVER(mPopover));
}

void ToolTip::parentWindowDidResignKey() { closeToolTip(); }

// May be called repeatedly, also with nothing showing. Clearing mParent and the handler id
// together makes the next show connect anew.
void ToolTip::closeToolTip()
{
    if (gtk_widget_get_visible(mPopover))
        gtk_popover_popdown(GTK_POPOVER(mPopover));
    if (mParent && mActiveHandler)
        g_signal_handler_disconnect(mParent, mActiveHandler);
    if (mParent)
        g_object_remove_weak_pointer(G_OBJECT(mParent), reinterpret_cast<gpointer*>(&mParent));
    mParent = nullptr;
    mActiveHandler = 0;
}

bool ToolTip::isVisible() const { return gtk_widget_get_visible(mPopover); }

namespace ViewToolTips {

namespace {
// A count, so that overlapping drags keep tooltips away until the last one ends.
int gDragsRunning = 0;
}

void guard(GtkWidget* view, std::function<bool()> menuIsOpen)
{
    using Test = std::function<bool()>;
    // The predicate lives on the heap and belongs to the signal connection, whose destroy notify
    // deletes it. An empty predicate counts as a closed menu.
    g_signal_connect_data(view, "query-tooltip", G_CALLBACK(+[](GtkWidget* w, int, int, gboolean, GtkTooltip*, gpointer data) -> gboolean {
        const Test& open = *static_cast<Test*>(data);
        if (!dragRunning() && !(open && open()))
            return FALSE; // on to the view's own text
        // Stopping the emission keeps GTK's default handler, which would supply the view's text,
        // from running. The FALSE result then means there is no tooltip to show.
        g_signal_stop_emission_by_name(w, "query-tooltip");
        return FALSE;
    }), new Test(std::move(menuIsOpen)), [](gpointer data, GClosure*) { delete static_cast<Test*>(data); }, GConnectFlags(0));
}

void dragBegan() { ++gDragsRunning; }

void dragEnded()
{
    // An end without a begin leaves the count at 0; at -1 the next drag would only bring it to 0
    // and go unnoticed.
    if (gDragsRunning > 0)
        --gDragsRunning;
}

bool dragRunning() { return gDragsRunning > 0; }

} // namespace ViewToolTips

} // namespace orvane

/*
 * Keeps a two-pane GtkPaned and an ExtendedSplitView model in step, with the second pane able to
 * collapse. A change of the paned's limit passes the new length and divider thickness to the
 * model, then places the divider. A change of its position stores both pane lengths in the model
 * and, unless the code itself moved the divider, applies the owner's limits and reports the end
 * pane's length. While the end pane is collapsed a placeholder box takes its place in the paned.
 * Panes must be set before collapsing or restoring proportions can have an effect.
 */
#include "toolkit/ui/ExtendedSplitViewWidget.h"

#include <cmath>

namespace orvane {

namespace {
// IDs start at 1 because idOf answers 0 for a widget that is neither pane, such as the
// placeholder.
constexpr ExtendedSplitView::ViewID kStartID = 1;
constexpr ExtendedSplitView::ViewID kEndID = 2;
} // namespace

ExtendedSplitViewWidget::ExtendedSplitViewWidget(bool vertical)
    : m_vertical(vertical), m_model(vertical, 1, true)
{
    // A vertical split has an upright divider, so its panes lie side by side and GTK's orientation
    // is the horizontal one.
    m_paned = gtk_paned_new(vertical ? GTK_ORIENTATION_HORIZONTAL : GTK_ORIENTATION_VERTICAL);
    g_object_ref_sink(m_paned);
    gtk_paned_set_wide_handle(GTK_PANED(m_paned), FALSE);
    gtk_paned_set_resize_start_child(GTK_PANED(m_paned), TRUE);
    gtk_paned_set_resize_end_child(GTK_PANED(m_paned), FALSE);
    gtk_paned_set_shrink_start_child(GTK_PANED(m_paned), FALSE);
    // The end pane may be squeezed below its minimum size, so the paned's limit is its length less
    // the handle; sizeChanged derives the divider thickness from that.
    gtk_paned_set_shrink_end_child(GTK_PANED(m_paned), TRUE);
    m_placeholder = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    // The extra reference keeps the placeholder alive while it is out of the paned, ready for the
    // next collapse.
    g_object_ref_sink(m_placeholder);
    m_connections.emplace_back(m_paned, g_signal_connect_swapped(m_paned, "notify::position",
                                                                 G_CALLBACK(+[](ExtendedSplitViewWidget* self) {
                                                                     self->positionChanged();
                                                                 }),
                                                                 this));
    // A double-click on the divider (between the two panes).
    GtkGesture* click = gtk_gesture_click_new();
    // In the capture phase the press is seen here before the widgets inside the panes can claim
    // it.
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
    g_signal_connect(click, "pressed", G_CALLBACK(+[](GtkGestureClick*, int presses, double x, double y, gpointer data) {
        auto* self = static_cast<ExtendedSplitViewWidget*>(data);
        GtkWidget* start = gtk_paned_get_start_child(GTK_PANED(self->m_paned));
        GtkWidget* end = gtk_paned_get_end_child(GTK_PANED(self->m_paned));
        if (presses != 2 || !start || !end)
            return;
        graphene_rect_t a;
        graphene_rect_t b;
        if (!gtk_widget_compute_bounds(start, self->m_paned, &a) || !gtk_widget_compute_bounds(end, self->m_paned, &b))
            return;
        const double at = self->m_vertical ? x : y;
        const double from = self->m_vertical ? a.origin.x + a.size.width : a.origin.y + a.size.height;
        const double to = self->m_vertical ? b.origin.x : b.origin.y;
        // Two pixels of slack make a thin divider easier to hit: with the start pane ending at 200
        // and the end pane beginning at 205, presses from 198 to 207 count.
        if (at >= from - 2 && at <= to + 2)
            self->dividerDoubleClicked();
    }), this);
    gtk_widget_add_controller(m_paned, GTK_EVENT_CONTROLLER(click));
    m_connections.emplace_back(m_paned, g_signal_connect_swapped(m_paned, "notify::max-position",
                                                                 G_CALLBACK(+[](ExtendedSplitViewWidget* self) {
                                                                     self->sizeChanged();
                                                                 }),
                                                                 this));
}

ExtendedSplitViewWidget::~ExtendedSplitViewWidget()
{
    // Disconnecting comes first, so that no notification reaches this object while its members are
    // being released.
    m_connections.clear();
    if (m_paned)
        m_model.viewWillMoveToWindow(false);
    if (m_collapsed)
        g_object_unref(m_collapsed);
    g_object_unref(m_placeholder);
    g_object_unref(m_paned);
}

void ExtendedSplitViewWidget::setSubviews(GtkWidget* start, GtkWidget* end)
{
    m_start = start;
    m_end = end;
    gtk_paned_set_start_child(GTK_PANED(m_paned), start);
    gtk_paned_set_end_child(GTK_PANED(m_paned), end);
    // A fresh model drops the sizes and collapsed state of the previous panes; only the autosave
    // name is carried over.
    m_model = ExtendedSplitView(m_vertical, 1, m_model.autosaveSplitterPosition());
    m_model.addSubview(kStartID, {});
    m_model.addSubview(kEndID, {});
}

ExtendedSplitView::ViewID ExtendedSplitViewWidget::idOf(GtkWidget* w) const
{
    return w == m_start ? kStartID : (w == m_end ? kEndID : 0);
}

GtkWidget* ExtendedSplitViewWidget::widgetOf(ExtendedSplitView::ViewID id) const
{
    return id == kStartID ? m_start : (id == kEndID ? m_end : nullptr);
}

GtkWidget* ExtendedSplitViewWidget::subviewAtIndex(int index) const
{
    return index == 0 ? gtk_paned_get_start_child(GTK_PANED(m_paned))
                      : (index == 1 ? gtk_paned_get_end_child(GTK_PANED(m_paned)) : nullptr);
}

void ExtendedSplitViewWidget::setAutosaveName(const std::string& name)
{
    sizeChanged();
    m_model.setAutosaveName(name);
    // The stored proportions apply once the split has a length.
    m_restorePending = true;
    applyRestoredProportions();
}

// Applies stored proportions once per setAutosaveName. Until the paned has a usable length the
// request stays pending, and sizeChanged tries again; a layout function or a collapsed pane also
// holds it back.
void ExtendedSplitViewWidget::applyRestoredProportions()
{
    int max = 0;
    g_object_get(m_paned, "max-position", &max, nullptr);
    const int length = m_vertical ? gtk_widget_get_width(m_paned) : gtk_widget_get_height(m_paned);
    // Not laid out yet (no length, the paned's limit still unbounded).
    if (!m_restorePending || length <= 0 || max <= 0 || max > length || m_layout || m_collapsed)
        return;
    m_restorePending = false;
    m_model.restoreSplitterPosition();
    const auto sub = m_model.subviews();
    if (sub.size() != 2)
        return;
    const float start = m_model.relevantDimensionForView(sub[0]);
    // Written as a negation so that NaN is turned away along with zero and negative lengths.
    if (!(start > 0))
        return;
    // GTK notifies of the new position during the call. The flag lets positionChanged update the
    // model but stops it from treating the move as the user's.
    m_settingPosition = true;
    gtk_paned_set_position(GTK_PANED(m_paned), std::clamp(int(std::lround(start)), 0, max));
    m_settingPosition = false;
}

// Only the end pane, index 1, can collapse; any other index, or a second collapse, does nothing.
void ExtendedSplitViewWidget::collapseSubviewAtIndex(int index)
{
    if (index != 1 || m_collapsed)
        return;
    // The keyboard focus leaves the pane that goes away, for the other one.
    if (GtkRoot* root = gtk_widget_get_root(m_paned)) {
        // This must precede the swap below, since the ancestor test needs the end pane still in
        // the widget tree. The start pane itself takes the focus only if nothing inside it accepts
        // it.
        GtkWidget* focus = gtk_root_get_focus(root);
        if (focus && (focus == m_end || gtk_widget_is_ancestor(focus, m_end)) && m_start &&
            !gtk_widget_child_focus(m_start, GTK_DIR_TAB_FORWARD))
            gtk_widget_grab_focus(m_start);
    }
    m_model.collapseSubviewAtIndex(1);
    // The paned drops its own reference when the placeholder replaces the pane, so this one keeps
    // the pane alive until it is restored.
    m_collapsed = GTK_WIDGET(g_object_ref(m_end));
    gtk_paned_set_end_child(GTK_PANED(m_paned), m_placeholder);
    relayout();
}

void ExtendedSplitViewWidget::restoreSubviewAtIndex(int index)
{
    if (index != 1 || !m_collapsed)
        return;
    m_model.restoreSubviewAtIndex(1);
    // The paned takes its reference before ours is released; in the other order the pane could be
    // destroyed in between.
    gtk_paned_set_end_child(GTK_PANED(m_paned), m_collapsed);
    g_object_unref(m_collapsed);
    m_collapsed = nullptr;
    relayout();
}

bool ExtendedSplitViewWidget::isSubviewCollapsed(int index) const
{
    // Looks at the remembered panes, not the paned's children as subviewAtIndex does, because a
    // collapsed pane has the placeholder in its slot.
    GtkWidget* w = index == 0 ? m_start : (index == 1 ? m_end : nullptr);
    return w && m_model.isSubviewCollapsed(idOf(w));
}

void ExtendedSplitViewWidget::setDividerHidden(bool hidden)
{
    // The handle shows only while both panes are visible.
    gtk_widget_set_visible(m_placeholder, !hidden);
}

void ExtendedSplitViewWidget::dividerDoubleClicked()
{
    // The owner decides, asked with the end pane's index; without a callback a double-click does
    // nothing.
    if (m_collapseForDoubleClick && m_collapseForDoubleClick(1))
        collapseSubviewAtIndex(1);
}

// Places the divider by the layout function if there is one, even when collapsed; otherwise a
// collapsed split gives the start pane everything, and an open one keeps its position. With a
// limit of 595, a layout answer of 620.4 rounds to 620 and is clamped to 595.
void ExtendedSplitViewWidget::relayout()
{
    int max = 0;
    g_object_get(m_paned, "max-position", &max, nullptr);
    if (max <= 0)
        return;
    double length = m_vertical ? gtk_widget_get_width(m_paned) : gtk_widget_get_height(m_paned);
    int position = max;
    if (m_layout)
        position = int(std::lround(m_layout(length)));
    else if (m_collapsed)
        position = max;
    else
        return;
    m_settingPosition = true;
    gtk_paned_set_position(GTK_PANED(m_paned), std::clamp(position, 0, max));
    m_settingPosition = false;
}

void ExtendedSplitViewWidget::sizeChanged()
{
    int max = 0;
    g_object_get(m_paned, "max-position", &max, nullptr);
    double length = m_vertical ? gtk_widget_get_width(m_paned) : gtk_widget_get_height(m_paned);
    Size size = m_vertical ? Size{length, double(gtk_widget_get_height(m_paned))}
                           : Size{double(gtk_widget_get_width(m_paned)), length};
    m_model.setFrameSize(size);
    // A length of 600 with a limit of 595 gives a thickness of 5. Before layout the limit exceeds
    // the length, and the result is held at 0.
    m_model.setDividerThickness(std::max(0.0, length - max));
    relayout();
    applyRestoredProportions();
}

void ExtendedSplitViewWidget::positionChanged()
{
    int max = 0;
    g_object_get(m_paned, "max-position", &max, nullptr);
    const int position = gtk_paned_get_position(GTK_PANED(m_paned));
    const double startLength = position;
    const double endLength = std::max(0, max - position);
    auto sub = m_model.subviews();
    // The model is updated even for moves made by the code, so its lengths follow each position
    // change.
    if (sub.size() == 2) {
        m_model.setRelevantDimensionForView(sub[0], float(startLength));
        m_model.setRelevantDimensionForView(sub[1], float(endLength));
    }
    if (m_settingPosition)
        return;
    // The owner's limits hold while the user drags.
    if (m_constrain && !m_collapsed) {
        const double length = m_vertical ? gtk_widget_get_width(m_paned) : gtk_widget_get_height(m_paned);
        const int limited = std::clamp(int(std::lround(m_constrain(position, length))), 0, max);
        if (limited != position) {
            m_settingPosition = true;
            gtk_paned_set_position(GTK_PANED(m_paned), limited);
            m_settingPosition = false;
            // The nested notification returned early because of the flag, so the owner is told
            // here. With a limit of 595 and a position held at 450, it hears 145.
            if (m_didResize)
                m_didResize(std::max(0, max - limited));
            return;
        }
    }
    // A placeholder dragged open brings its pane back at the dragged size.
    if (m_collapsed && endLength > 0) {
        // The pane returns only if the model reports a re-expansion. No relayout follows, which
        // leaves the divider where the user dragged it.
        auto r = m_model.reconcileCollapsedSubviews({});
        if (!r.reexpanded.empty()) {
            gtk_paned_set_end_child(GTK_PANED(m_paned), m_collapsed);
            g_object_unref(m_collapsed);
            m_collapsed = nullptr;
        }
    }
    // Nothing is reported while the pane stays collapsed, so the owner doesn't take the
    // placeholder's length for the pane's.
    if (m_didResize && !m_collapsed)
        m_didResize(endLength);
}

} // namespace orvane

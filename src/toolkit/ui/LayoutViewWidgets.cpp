/*
 * Puts the layout models' arithmetic on real widgets: children are measured through GTK, the
 * models get plain rectangles, and the children are allocated from the results. Both container
 * views share one path: GTK calls the static measure and allocate of the custom layout manager,
 * which find the C++ object through a key on the widget and go on to the virtual measureView and
 * allocateView. Adding or moving a child, or asking for the rows again, queues a resize, which
 * brings GTK back to that path.
 */
#include "toolkit/ui/LayoutViewWidgets.h"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {
// The natural width is capped at forWidth but never goes below the minimum: with minimum 40 and
// natural 200, forWidth 120 gives 120 and forWidth 30 gives 40. A negative forWidth sets no cap.
// The height is then asked for at the resulting width, since wrapped text grows as it narrows.
void naturalSize(GtkWidget* w, int forWidth, int& width, int& height)
{
    int m = 0;
    gtk_widget_measure(w, GTK_ORIENTATION_HORIZONTAL, -1, &m, &width, nullptr, nullptr);
    if (forWidth >= 0)
        width = std::max(m, std::min(width, forWidth));
    gtk_widget_measure(w, GTK_ORIENTATION_VERTICAL, width, &m, &height, nullptr, nullptr);
}

void place(GtkWidget* child, double x, double y, double w, double h)
{
    // GTK warns when a widget is allocated without having been measured, so this call is needed
    // although its results go unused.
    int m = 0, n = 0;
    gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &m, &n, nullptr, nullptr);
    const GtkAllocation a{int(std::lround(x)), int(std::lround(y)), int(std::lround(w)), int(std::lround(h))};
    gtk_widget_size_allocate(child, &a, -1);
}

// Null once a destructor has cleared the key, so callers must check it.
template <class T> T* selfOf(GtkWidget* w) { return static_cast<T*>(g_object_get_data(G_OBJECT(w), "orvane-layout-view")); }
} // namespace

// AutoSizingTextFieldWidget

AutoSizingTextFieldWidget::AutoSizingTextFieldWidget()
{
    m_label = gtk_label_new("");
    // The field's own reference keeps the label alive outside any container until the destructor.
    g_object_ref_sink(m_label);
    gtk_label_set_wrap(GTK_LABEL(m_label), TRUE);
    // A word longer than the line is broken, so it does not force a large minimum width.
    gtk_label_set_wrap_mode(GTK_LABEL(m_label), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_xalign(GTK_LABEL(m_label), 0);
    gtk_label_set_yalign(GTK_LABEL(m_label), 0);
    gtk_label_set_selectable(GTK_LABEL(m_label), TRUE);
    gtk_widget_set_valign(m_label, GTK_ALIGN_START);
    // Never less than one line, also when empty.
    gtk_widget_set_size_request(m_label, -1, int(std::ceil(fontLineHeight())));
}

AutoSizingTextFieldWidget::~AutoSizingTextFieldWidget() { g_object_unref(m_label); }

void AutoSizingTextFieldWidget::setStringValue(const std::string& text)
{
    gtk_label_set_text(GTK_LABEL(m_label), text.c_str());
    gtk_widget_queue_resize(m_label);
}

std::string AutoSizingTextFieldWidget::stringValue() const { return gtk_label_get_text(GTK_LABEL(m_label)); }

// Pango metrics come in units of 1/PANGO_SCALE pixel: an ascent of 12288 and a descent of 4096
// become 12 and -4, a line of 16.
double AutoSizingTextFieldWidget::fontLineHeight() const
{
    PangoContext* context = gtk_widget_get_pango_context(m_label);
    PangoFontMetrics* metrics = pango_context_get_metrics(context, nullptr, nullptr);
    const float ascender = float(pango_font_metrics_get_ascent(metrics)) / PANGO_SCALE;
    // Descenders count downward here; as a coordinate below the baseline they are negative.
    const float descender = -float(pango_font_metrics_get_descent(metrics)) / PANGO_SCALE;
    pango_font_metrics_unref(metrics);
    return AutoSizingTextField::heightForText(0, ascender, descender);
}

int AutoSizingTextFieldWidget::heightForWidth(int width) const
{
    // A layout of its own is wrapped here, so any width can be tried without touching the one the
    // label shows.
    PangoLayout* layout = gtk_widget_create_pango_layout(m_label, gtk_label_get_text(GTK_LABEL(m_label)));
    pango_layout_set_width(layout, width * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    g_object_unref(layout);
    const bool empty = gtk_label_get_text(GTK_LABEL(m_label))[0] == '\0';
    // Pango gives even an empty layout a height; 0 is passed instead so that the font line
    // decides. That line goes in as the ascender with descender 0, which keeps the same lower
    // bound.
    return int(std::ceil(AutoSizingTextField::heightForText(empty ? 0 : h, float(fontLineHeight()), 0)));
}

// QVShrinkWrapViewWidget

QVShrinkWrapViewWidget::QVShrinkWrapViewWidget()
    : QVShrinkWrapViewWidget(GTK_ORIENTATION_HORIZONTAL)
{
    // Without these a larger parent would stretch the view, and the padding taken from the first
    // allocation would include the extra room.
    gtk_widget_set_halign(m_view, GTK_ALIGN_START);
    gtk_widget_set_valign(m_view, GTK_ALIGN_START);
}

QVShrinkWrapViewWidget::QVShrinkWrapViewWidget(GtkOrientation orientation)
{
    m_view = gtk_box_new(orientation, 0);
    g_object_ref_sink(m_view);
    // The layout callbacks get only the widget; this key leads them back to the object.
    g_object_set_data(G_OBJECT(m_view), "orvane-layout-view", this);
    gtk_widget_set_layout_manager(m_view, gtk_custom_layout_new(nullptr, measure, allocate));
}

QVShrinkWrapViewWidget::~QVShrinkWrapViewWidget()
{
    // The key goes first: the widget may live on in its parent, and later callbacks must find null
    // instead of a destroyed object.
    g_object_set_data(G_OBJECT(m_view), "orvane-layout-view", nullptr);
    for (const Placed& p : m_children)
        gtk_widget_unparent(p.child);
    g_object_unref(m_view);
}

void QVShrinkWrapViewWidget::addSubview(GtkWidget* child, Point topLeft)
{
    // Parenting is what keeps the child alive; m_children holds only the plain pointer.
    gtk_widget_set_parent(child, m_view);
    m_children.push_back({child, topLeft});
    m_model.didAddSubview();
    gtk_widget_queue_resize(m_view);
}

void QVShrinkWrapViewWidget::moveSubview(GtkWidget* child, Point topLeft)
{
    for (Placed& p : m_children)
        if (p.child == child)
            p.topLeft = topLeft;
    gtk_widget_queue_resize(m_view);
}

// Frames measured from the top (the view is flipped: edge 1 is the top, 3 the bottom).
std::vector<Rect> QVShrinkWrapViewWidget::subviewFrames() const
{
    std::vector<Rect> frames;
    for (const Placed& p : m_children) {
        // Hidden children get no frame, so indexes here differ from those of m_children;
        // allocateView has to skip the same ones.
        if (!gtk_widget_get_visible(p.child))
            continue;
        int w = 0, h = 0;
        naturalSize(p.child, -1, w, h);
        frames.push_back(Rect(p.topLeft.x, p.topLeft.y, w, h));
    }
    return frames;
}

void QVShrinkWrapViewWidget::measure(GtkWidget* w, GtkOrientation o, int forSize, int* min, int* nat, int*, int*)
{
    *min = *nat = 0;
    // A view whose object is gone (its window is being taken down) takes no room.
    if (auto* self = selfOf<QVShrinkWrapViewWidget>(w))
        self->measureView(o, forSize, min, nat);
}

void QVShrinkWrapViewWidget::allocate(GtkWidget* w, int width, int height, int)
{
    if (auto* self = selfOf<QVShrinkWrapViewWidget>(w))
        self->allocateView(width, height);
}

void QVShrinkWrapViewWidget::measureView(GtkOrientation o, int, int* min, int* nat)
{
    // Edges 0 and 2 are left and right. Subviews spanning x 10 to 110 with paddings 8 and 12 need
    // 8 + 100 + 12 = 120; before the padding is known they need 110, their right edge. Minimum and
    // natural are equal, so the view does not offer to shrink.
    const Rect u = QVShrinkWrapView::unionOfFrames(subviewFrames());
    double length = 0;
    if (m_model.hasFetchedPadding() || m_model.paddingSetManually())
        length = o == GTK_ORIENTATION_HORIZONTAL ? m_model.paddingForEdge(0) + u.width() + m_model.paddingForEdge(2)
                                                 : m_model.paddingForEdge(1) + u.height() + m_model.paddingForEdge(3);
    else // not laid out yet: enclose the subviews where they are
        length = o == GTK_ORIENTATION_HORIZONTAL ? u.maxX() : u.maxY();
    *min = *nat = int(std::ceil(std::max(0.0, length)));
}

void QVShrinkWrapViewWidget::allocateView(int width, int height)
{
    const std::vector<Rect> frames = subviewFrames();
    // Read before recalcPadding, which can change the answer; only the layout that first fixes the
    // padding queues another resize.
    const bool measured = m_model.hasFetchedPadding() || m_model.paddingSetManually();
    m_model.recalcPadding(Size{double(width), double(height)}, frames);
    std::size_t i = 0;
    for (const Placed& p : m_children)
        if (gtk_widget_get_visible(p.child)) {
            // Counts visible children only: with the second of three hidden, the third takes
            // frames[1].
            const Rect& f = frames[i++];
            place(p.child, f.minX(), f.minY(), f.width(), f.height());
        }
    // Measured now: the view takes the size that keeps that padding.
    if (!measured)
        g_idle_add_full(G_PRIORITY_DEFAULT, +[](gpointer p) -> gboolean {
            // Put off to an idle because GTK is still allocating at that point. The source holds a
            // reference, so the widget outlasts it even if this object does not.
            gtk_widget_queue_resize(GTK_WIDGET(p));
            return G_SOURCE_REMOVE;
        }, g_object_ref(m_view), g_object_unref);
}

// QVStackViewWidget

QVStackViewWidget::QVStackViewWidget()
    : QVShrinkWrapViewWidget(GTK_ORIENTATION_VERTICAL)
{
    // The stack's own layout replaces the inherited one: no padding.
    model().setNoIntrinsicPadding();
    gtk_widget_set_valign(widget(), GTK_ALIGN_START);
    m_reload = NotificationObserver(kStackViewReloadNotification, nullptr, [this](const Notification&) { adaptToSubviews(); });
}

QVStackViewWidget::~QVStackViewWidget()
{
    // The base destructor clears the key too, but by then this class's members are gone and the
    // virtual calls would reach the base's layout.
    g_object_set_data(G_OBJECT(widget()), "orvane-layout-view", nullptr);
    m_reload.reset();
    // The pending idle holds a plain pointer to this object.
    if (m_postSource)
        g_source_remove(m_postSource);
    clearRows();
}

void QVStackViewWidget::clearRows()
{
    for (const Row& r : m_rows) {
        if (r.separator)
            gtk_widget_unparent(r.separator);
        // A row's owner may have moved it to another parent, which must not lose it here.
        if (gtk_widget_get_parent(r.row) == widget())
            gtk_widget_unparent(r.row);
        g_object_unref(r.row);
    }
    m_rows.clear();
}

// The source is asked at once. With an empty function nothing is asked, and the rows already shown
// stay.
void QVStackViewWidget::setDataSource(DataSource dataSource)
{
    m_dataSource = std::move(dataSource);
    adaptToSubviews();
}

void QVStackViewWidget::addSubview(GtkWidget* row)
{
    // Parenting sinks a floating row first; the reference taken next is the stack's own and is
    // given up in clearRows.
    gtk_widget_set_parent(row, widget());
    if (!m_dataSource)
        m_rows.push_back({GTK_WIDGET(g_object_ref(row)), nullptr});
    gtk_widget_queue_resize(widget());
}

std::vector<GtkWidget*> QVStackViewWidget::managedSubviews() const
{
    // Asks the source afresh, so the answer can differ from the rows on screen until the next
    // rebuild.
    if (m_dataSource)
        return m_dataSource();
    std::vector<GtkWidget*> rows;
    for (const Row& r : m_rows)
        rows.push_back(r.row);
    return rows;
}

std::vector<GtkWidget*> QVStackViewWidget::separators() const
{
    std::vector<GtkWidget*> out;
    for (const Row& r : m_rows)
        if (r.separator)
            out.push_back(r.separator);
    return out;
}

void QVStackViewWidget::rebuild()
{
    if (!m_dataSource)
        return;
    // The rows are asked for again and every subview is replaced. The new rows
    // are held before the old ones are let go: most of them are the same.
    std::vector<Row> rows;
    for (GtkWidget* r : m_dataSource())
        rows.push_back({GTK_WIDGET(g_object_ref(r)), nullptr});
    // Must come before the loop below: a row that stays still has this view as parent, and
    // gtk_widget_set_parent wants a widget without one.
    clearRows();
    for (Row& r : rows) {
        gtk_widget_set_parent(r.row, widget());
        // The switch is read here, so changing it makes or drops separators only at the next
        // rebuild.
        if (m_showsSeparators) {
            r.separator = gtk_separator_new(GTK_ORIENTATION_HORIZONTAL);
            gtk_widget_set_parent(r.separator, widget());
        }
    }
    m_rows = std::move(rows);
}

void QVStackViewWidget::adaptToSubviews()
{
    rebuild();
    gtk_widget_queue_resize(widget());
}

// The pointers lead into m_rows and hold only until that vector changes.
std::vector<const QVStackViewWidget::Row*> QVStackViewWidget::shownRows() const
{
    std::vector<const Row*> shown;
    for (const Row& r : m_rows)
        if (gtk_widget_get_parent(r.row) == widget() && gtk_widget_get_visible(r.row))
            shown.push_back(&r);
    return shown;
}

QVStackLayout::Result QVStackViewWidget::layoutForWidth(int width) const
{
    std::vector<QVStackLayout::Row> rows;
    for (const Row* shown : shownRows()) {
        GtkWidget* r = shown->row;
        // The hexpand flag marks the rows that take the stack's width; the others keep their
        // natural width.
        const bool sizable = gtk_widget_get_hexpand(r);
        int w = 0, h = 0;
        naturalSize(r, sizable ? width : -1, w, h);
        if (sizable) {
            int m = 0;
            // naturalSize caps a width but does not widen it: a row of natural width 100 in a
            // stack of 300 was measured at 100, so its height is asked for again at 300.
            gtk_widget_measure(r, GTK_ORIENTATION_VERTICAL, width, &m, &h, nullptr, nullptr);
        }
        // A sizable row is widened to the stack before it is measured.
        rows.push_back({Rect(0, 0, w, h), sizable});
    }
    return QVStackLayout::layout(Size{double(width), 0}, rows, m_showsSeparators && bool(m_dataSource));
}

void QVStackViewWidget::measureView(GtkOrientation o, int forSize, int* min, int* nat)
{
    // The stack is as wide as the largest minimum of its rows: minimums of 80, 120 and 100 give
    // 120. Natural widths are left out.
    if (o == GTK_ORIENTATION_HORIZONTAL) {
        int widest = 0;
        for (const Row* shown : shownRows()) {
            int m = 0, n = 0;
            gtk_widget_measure(shown->row, GTK_ORIENTATION_HORIZONTAL, -1, &m, &n, nullptr, nullptr);
            widest = std::max(widest, m);
        }
        *min = *nat = widest;
        return;
    }
    int width = forSize;
    // Without a given width the height is worked out at the stack's own measured width.
    if (width < 0) {
        int natural = 0;
        measureView(GTK_ORIENTATION_HORIZONTAL, -1, &width, &natural);
    }
    *min = *nat = int(std::ceil(layoutForWidth(width).size.height));
}

void QVStackViewWidget::allocateView(int width, int)
{
    m_layout = layoutForWidth(width);
    const double total = m_layout.size.height;
    // Same rows in the same order as layoutForWidth just used, so index i fits both lists.
    const std::vector<const Row*> shown = shownRows();
    // A separator whose row has left (or is hidden) shows nothing until the next rebuild.
    for (const Row& r : m_rows)
        if (r.separator)
            gtk_widget_set_child_visible(r.separator, FALSE);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const Rect& f = m_layout.rows[i];
        // The layout counts y upward and GTK downward: in a total of 100, a row whose maxY is 70
        // starts at 30.
        place(shown[i]->row, f.minX(), total - f.maxY(), f.width(), f.height());
        if (GtkWidget* separator = shown[i]->separator; separator && i < m_layout.separators.size()) {
            const Rect& s = m_layout.separators[i];
            gtk_widget_set_child_visible(separator, TRUE);
            place(separator, s.minX(), total - s.maxY(), s.width(), s.height());
        }
    }
    // Told after the layout, with the size before it.
    if (!m_postSource)
        m_oldSize = m_size;
    // Layouts before the idle runs share one notification, which keeps the size before the first:
    // heights going 100, 120, 150 post an old height of 100.
    m_size = m_layout.size;
    if (!m_postSource)
        m_postSource = g_idle_add(+[](gpointer p) -> gboolean {
            auto* stack = static_cast<QVStackViewWidget*>(p);
            // Cleared before posting, so a layout caused by an observer can queue the next
            // notification. Nothing touches the stack after the post.
            stack->m_postSource = 0;
            NotificationCenter::defaultCenter().post(
                kStackViewResizedNotification, stack,
                Value::dictionary({{"oldsize", Value::dictionary({{"width", stack->m_oldSize.width}, {"height", stack->m_oldSize.height}})}}));
            return G_SOURCE_REMOVE;
        }, this);
}

} // namespace orvane

#include "toolkit/ui/LayoutViewWidgets.h"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {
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
    int m = 0, n = 0;
    gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &m, &n, nullptr, nullptr);
    const GtkAllocation a{int(std::lround(x)), int(std::lround(y)), int(std::lround(w)), int(std::lround(h))};
    gtk_widget_size_allocate(child, &a, -1);
}

template <class T> T* selfOf(GtkWidget* w) { return static_cast<T*>(g_object_get_data(G_OBJECT(w), "orvane-layout-view")); }
} // namespace

// AutoSizingTextFieldWidget

AutoSizingTextFieldWidget::AutoSizingTextFieldWidget()
{
    m_label = gtk_label_new("");
    g_object_ref_sink(m_label);
    gtk_label_set_wrap(GTK_LABEL(m_label), TRUE);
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
    PangoLayout* layout = gtk_widget_create_pango_layout(m_label, gtk_label_get_text(GTK_LABEL(m_label)));
    pango_layout_set_width(layout, width * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    g_object_unref(layout);
    const bool empty = gtk_label_get_text(GTK_LABEL(m_label))[0] == '\0';
    return int(std::ceil(AutoSizingTextField::heightForText(empty ? 0 : h, float(fontLineHeight()), 0)));
}

// QVShrinkWrapViewWidget

QVShrinkWrapViewWidget::QVShrinkWrapViewWidget()
{
    m_view = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    g_object_ref_sink(m_view);
    g_object_set_data(G_OBJECT(m_view), "orvane-layout-view", this);
    gtk_widget_set_halign(m_view, GTK_ALIGN_START);
    gtk_widget_set_valign(m_view, GTK_ALIGN_START);
    gtk_widget_set_layout_manager(m_view, gtk_custom_layout_new(nullptr, measure, allocate));
}

QVShrinkWrapViewWidget::~QVShrinkWrapViewWidget()
{
    for (const Placed& p : m_children)
        gtk_widget_unparent(p.child);
    g_object_set_data(G_OBJECT(m_view), "orvane-layout-view", nullptr);
    g_object_unref(m_view);
}

void QVShrinkWrapViewWidget::addSubview(GtkWidget* child, Point topLeft)
{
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
std::vector<Rect> QVShrinkWrapViewWidget::subviewFrames(double) const
{
    std::vector<Rect> frames;
    for (const Placed& p : m_children) {
        if (!gtk_widget_get_visible(p.child))
            continue;
        int w = 0, h = 0;
        naturalSize(p.child, -1, w, h);
        frames.push_back(Rect(p.topLeft.x, p.topLeft.y, w, h));
    }
    return frames;
}

void QVShrinkWrapViewWidget::measure(GtkWidget* w, GtkOrientation o, int, int* min, int* nat, int*, int*)
{
    auto* self = selfOf<QVShrinkWrapViewWidget>(w);
    const std::vector<Rect> frames = self->subviewFrames(0);
    const Rect u = QVShrinkWrapView::unionOfFrames(frames);
    const QVShrinkWrapView& m = self->m_model;
    double length = 0;
    if (m.hasFetchedPadding() || m.paddingSetManually())
        length = o == GTK_ORIENTATION_HORIZONTAL ? m.paddingForEdge(0) + u.width() + m.paddingForEdge(2)
                                                 : m.paddingForEdge(1) + u.height() + m.paddingForEdge(3);
    else // not laid out yet: enclose the subviews where they are
        length = o == GTK_ORIENTATION_HORIZONTAL ? u.maxX() : u.maxY();
    *min = *nat = int(std::ceil(std::max(0.0, length)));
}

void QVShrinkWrapViewWidget::allocate(GtkWidget* w, int width, int height, int)
{
    auto* self = selfOf<QVShrinkWrapViewWidget>(w);
    const std::vector<Rect> frames = self->subviewFrames(height);
    const bool measured = self->m_model.hasFetchedPadding() || self->m_model.paddingSetManually();
    self->m_model.recalcPadding(Size{double(width), double(height)}, frames);
    std::size_t i = 0;
    for (const Placed& p : self->m_children)
        if (gtk_widget_get_visible(p.child)) {
            const Rect& f = frames[i++];
            place(p.child, f.minX(), f.minY(), f.width(), f.height());
        }
    // Measured now: the view takes the size that keeps that padding.
    if (!measured)
        g_idle_add_full(G_PRIORITY_DEFAULT, +[](gpointer p) -> gboolean {
            gtk_widget_queue_resize(GTK_WIDGET(p));
            return G_SOURCE_REMOVE;
        }, g_object_ref(w), g_object_unref);
}

// QVStackViewWidget

QVStackViewWidget::QVStackViewWidget()
{
    m_view = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    g_object_ref_sink(m_view);
    g_object_set_data(G_OBJECT(m_view), "orvane-layout-view", this);
    gtk_widget_set_valign(m_view, GTK_ALIGN_START);
    gtk_widget_set_layout_manager(m_view, gtk_custom_layout_new(nullptr, measure, allocate));
    m_reload = NotificationObserver(kStackViewReloadNotification, nullptr, [this](const Notification&) { adaptToSubviews(); });
}

QVStackViewWidget::~QVStackViewWidget()
{
    m_reload.reset();
    if (m_postSource)
        g_source_remove(m_postSource);
    for (GtkWidget* s : m_separators)
        gtk_widget_unparent(s);
    for (GtkWidget* r : m_rows)
        if (gtk_widget_get_parent(r) == m_view)
            gtk_widget_unparent(r);
    g_object_set_data(G_OBJECT(m_view), "orvane-layout-view", nullptr);
    g_object_unref(m_view);
}

void QVStackViewWidget::setDataSource(DataSource dataSource)
{
    m_dataSource = std::move(dataSource);
    adaptToSubviews();
}

void QVStackViewWidget::addSubview(GtkWidget* row)
{
    gtk_widget_set_parent(row, m_view);
    if (!m_dataSource)
        m_rows.push_back(row);
    gtk_widget_queue_resize(m_view);
}

std::vector<GtkWidget*> QVStackViewWidget::managedSubviews() const { return m_dataSource ? m_dataSource() : m_rows; }

void QVStackViewWidget::rebuild()
{
    if (!m_dataSource)
        return;
    // The rows are asked for again and every subview is replaced.
    for (GtkWidget* s : m_separators)
        gtk_widget_unparent(s);
    m_separators.clear();
    for (GtkWidget* r : m_rows)
        if (gtk_widget_get_parent(r) == m_view)
            gtk_widget_unparent(r);
    m_rows = m_dataSource();
    for (GtkWidget* r : m_rows) {
        gtk_widget_set_parent(r, m_view);
        if (m_showsSeparators) {
            GtkWidget* separator = gtk_separator_new(GTK_ORIENTATION_HORIZONTAL);
            gtk_widget_set_parent(separator, m_view);
            m_separators.push_back(separator);
        }
    }
}

void QVStackViewWidget::adaptToSubviews()
{
    rebuild();
    gtk_widget_queue_resize(m_view);
}

QVStackLayout::Result QVStackViewWidget::layoutForWidth(int width) const
{
    std::vector<QVStackLayout::Row> rows;
    for (GtkWidget* r : m_rows) {
        if (!gtk_widget_get_visible(r))
            continue;
        const bool sizable = gtk_widget_get_hexpand(r);
        int w = 0, h = 0;
        naturalSize(r, sizable ? width : -1, w, h);
        if (sizable) {
            int m = 0;
            gtk_widget_measure(r, GTK_ORIENTATION_VERTICAL, width, &m, &h, nullptr, nullptr);
        }
        // A sizable row is widened to the stack before it is measured.
        rows.push_back({Rect(0, 0, w, h), sizable});
    }
    return QVStackLayout::layout(Size{double(width), 0}, rows, m_showsSeparators && bool(m_dataSource));
}

void QVStackViewWidget::measure(GtkWidget* w, GtkOrientation o, int forSize, int* min, int* nat, int*, int*)
{
    auto* self = selfOf<QVStackViewWidget>(w);
    if (o == GTK_ORIENTATION_HORIZONTAL) {
        int widest = 0;
        for (GtkWidget* r : self->m_rows) {
            int m = 0, n = 0;
            if (gtk_widget_get_visible(r))
                gtk_widget_measure(r, GTK_ORIENTATION_HORIZONTAL, -1, &m, &n, nullptr, nullptr);
            widest = std::max(widest, m);
        }
        *min = *nat = widest;
        return;
    }
    int width = forSize;
    if (width < 0)
        measure(w, GTK_ORIENTATION_HORIZONTAL, -1, &width, nat, nullptr, nullptr);
    *min = *nat = int(std::ceil(self->layoutForWidth(width).size.height));
}

void QVStackViewWidget::allocate(GtkWidget* w, int width, int, int)
{
    auto* self = selfOf<QVStackViewWidget>(w);
    self->m_layout = self->layoutForWidth(width);
    const double total = self->m_layout.size.height;
    std::size_t i = 0;
    for (GtkWidget* r : self->m_rows) {
        if (!gtk_widget_get_visible(r))
            continue;
        const Rect& f = self->m_layout.rows[i];
        place(r, f.minX(), total - f.maxY(), f.width(), f.height());
        if (i < self->m_layout.separators.size() && i < self->m_separators.size()) {
            const Rect& s = self->m_layout.separators[i];
            place(self->m_separators[i], s.minX(), total - s.maxY(), s.width(), s.height());
        }
        ++i;
    }
    // Told after the layout, with the size before it.
    if (!self->m_postSource)
        self->m_oldSize = self->m_size;
    self->m_size = self->m_layout.size;
    if (!self->m_postSource)
        self->m_postSource = g_idle_add(+[](gpointer p) -> gboolean {
            auto* stack = static_cast<QVStackViewWidget*>(p);
            stack->m_postSource = 0;
            NotificationCenter::defaultCenter().post(
                kStackViewResizedNotification, stack,
                Value::dictionary({{"oldsize", Value::dictionary({{"width", stack->m_oldSize.width}, {"height", stack->m_oldSize.height}})}}));
            return G_SOURCE_REMOVE;
        }, self);
}

} // namespace orvane

/*
 * Shows a list model in a GtkColumnView, flat or as a tree, and hands keys, presses, menus and
 * header sorting to an outline or table object that decides what they mean. Changes of the root
 * model reach rootChanged, which updates a relay model; from there they pass, through a tree model
 * when one is in use, to the selection and the column view, whose factories fill the cells in
 * bindCell. A long flat list is told to GTK in two steps, so the relay's count can lag behind its
 * total, and code that addresses a GTK row calls showRow or showAllRows first. Presses are noted
 * before GTK's rows see them and acted on from an idle callback after the release.
 */
#include "toolkit/ui/ExtendedListViewWidget.h"

#include "toolkit/ui/DragOperations.h"
#include "toolkit/ui/ImageAndTextCellWidgets.h"
#include "toolkit/ui/ViewExtras.h"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {
// Used in both directions: on a GtkListItem it holds the cell widget, on the cell widget it holds
// the GtkListItem.
constexpr const char* kListItemKey = "orvane-list-item";
constexpr const char* kCellRootKey = "orvane-cell-root";

// The key's character as the list decisions know it (0: none).
char32_t characterOfKey(guint keyval)
{
    switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_ISO_Enter:
        return ListViewKeys::Return;
    case GDK_KEY_KP_Enter:
        return ListViewKeys::Enter;
    case GDK_KEY_BackSpace:
        return ListViewKeys::Delete;
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete:
        return ListViewKeys::ForwardDelete;
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home:
        return ListViewKeys::Home;
    case GDK_KEY_End:
    case GDK_KEY_KP_End:
        return ListViewKeys::End;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
        return ListViewKeys::LeftArrow;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
        return ListViewKeys::RightArrow;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
        return ListViewKeys::UpArrow;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
        return ListViewKeys::DownArrow;
    default:
        // Gives 0 for a key that has no character, such as a bare Shift; keyPressed then leaves
        // the key to GTK.
        return gdk_keyval_to_unicode(keyval);
    }
}

// Command is the Ctrl key here, Option the Alt key.
unsigned modifierFlagsOf(GdkModifierType state)
{
    unsigned flags = 0;
    if (state & GDK_CONTROL_MASK)
        flags |= EventModifierFlags::Command;
    if (state & GDK_ALT_MASK)
        flags |= EventModifierFlags::Option;
    if (state & GDK_SHIFT_MASK)
        flags |= EventModifierFlags::Shift;
    return flags;
}

// Gives nothing for a null or unmapped widget, or when GTK cannot relate the two widgets, so
// callers can pass the result of a failed lookup straight in.
std::optional<Rect> boundsIn(GtkWidget* w, GtkWidget* in)
{
    graphene_rect_t r;
    if (!w || !gtk_widget_get_mapped(w) || !gtk_widget_compute_bounds(w, in, &r))
        return std::nullopt;
    return Rect(r.origin.x, r.origin.y, r.size.width, r.size.height);
}

// The list view that holds the rows is a direct child of the column view, next to the header; it
// is found by type because GTK has no getter for it.
GtkWidget* innerListView(GtkColumnView* view)
{
    for (GtkWidget* c = gtk_widget_get_first_child(GTK_WIDGET(view)); c; c = gtk_widget_get_next_sibling(c))
        if (GTK_IS_LIST_VIEW(c))
            return c;
    return nullptr;
}
} // namespace

} // namespace orvane

// The top level as the rows' models see it: its items, and its count as last
// told. A change of the top level reaches the tree or the selection only
// through it, once the widget has chosen how the rows are shown. Shown as a
// plain list, it answers one standing object per position instead of the
// items: GTK then keeps a row's widgets when the list is filled anew (a
// search, another collection), and the widget binds them to their new items.
// A long list filled anew is shown to GTK in two steps: first the rows a view
// can show, then, once that frame is painted, the rest.
struct OrvaneListRelay {
    // GObject needs the parent instance first, and the casts between GListModel, GObject and this
    // struct rely on it.
    GObject parent;
    // A strong reference, dropped in finalize.
    GListModel* source;
    guint count; // told to GTK
    guint total; // the top level's count as last told
    // TRUE while the rows are a plain list, FALSE under a tree, which needs the real items to ask
    // for their children.
    gboolean slots;
    // Indexed by position, filled on demand; each non-null entry holds one reference.
    std::vector<GObject*>* slotObjects;
};
struct OrvaneListRelayClass {
    GObjectClass parent;
};
static void orvane_list_relay_list_model_init(GListModelInterface* iface);
G_DEFINE_TYPE_WITH_CODE(OrvaneListRelay, orvane_list_relay, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_LIST_MODEL, orvane_list_relay_list_model_init))
static GQuark slotQuark() { return g_quark_from_static_string("orvane-list-slot"); }
static void orvane_list_relay_init(OrvaneListRelay* self)
{
    self->source = nullptr;
    self->count = 0;
    self->total = 0;
    self->slots = FALSE;
    // GObject allocates the instance as plain memory and runs no C++ constructor, so the vector
    // lives on the heap and finalize deletes it.
    self->slotObjects = new std::vector<GObject*>();
}
static void orvane_list_relay_class_init(OrvaneListRelayClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = +[](GObject* object) {
        auto* self = reinterpret_cast<OrvaneListRelay*>(object);
        for (GObject* o : *self->slotObjects)
            if (o)
                g_object_unref(o);
        delete self->slotObjects;
        g_clear_object(&self->source);
        G_OBJECT_CLASS(orvane_list_relay_parent_class)->finalize(object);
    };
}
static void orvane_list_relay_list_model_init(GListModelInterface* iface)
{
    iface->get_item_type = +[](GListModel*) -> GType { return G_TYPE_OBJECT; };
    iface->get_n_items = +[](GListModel* model) -> guint { return reinterpret_cast<OrvaneListRelay*>(model)->count; };
    iface->get_item = +[](GListModel* model, guint position) -> gpointer {
        auto* self = reinterpret_cast<OrvaneListRelay*>(model);
        // Tests count and not the source's size: rows beyond count are not yet announced, and GTK
        // must not reach them.
        if (position >= self->count)
            return nullptr;
        if (!self->slots)
            return g_list_model_get_item(self->source, position);
        std::vector<GObject*>& slots = *self->slotObjects;
        // Positions can be asked for in any order. Asking for 5 first makes the size 6 and leaves
        // 0 to 4 null until they are wanted.
        if (slots.size() <= position)
            slots.resize(std::size_t(position) + 1, nullptr);
        if (!slots[position]) {
            slots[position] = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
            // The mark must be non-null for itemOfListItem to recognise a standing object, hence
            // position + 1: position 0 would otherwise store a null pointer.
            g_object_set_qdata(slots[position], slotQuark(), GUINT_TO_POINTER(position + 1));
        }
        // The caller owns the returned reference; the vector keeps its own, so the same object
        // answers for this position next time.
        return g_object_ref(slots[position]);
    };
}

namespace orvane {

// What the factory signals need to know about one column. Its address is their user data, so it is
// held by unique_ptr in m_columns and stays put when that vector grows.
struct ExtendedListViewWidget::ColumnState {
    ExtendedListViewWidget* owner = nullptr;
    long index = 0;
    Column column;
    GtkColumnViewColumn* viewColumn = nullptr;
    // The list items now bound to rows, kept up by bind, unbind and teardown. Every lookup of a
    // cell by row or by point goes through this set, so rows GTK has no widgets for are not found.
    std::set<GtkListItem*> bound;
};

ExtendedListViewWidget::ExtendedListViewWidget(Kind kind, GListModel* root, Children children)
    : m_kind(kind), m_children(std::move(children))
{
    if (kind == Kind::Outline)
        m_outline = std::make_unique<ExtendedOutlineView>(*this);
    else
        m_table = std::make_unique<ExtendedTableView>(*this);

    auto* relay = static_cast<OrvaneListRelay*>(g_object_new(orvane_list_relay_get_type(), nullptr));
    relay->source = G_LIST_MODEL(g_object_ref(root));
    // The first fill is announced whole; only later changes in rootChanged are split into two
    // steps.
    relay->count = relay->total = g_list_model_get_n_items(root);
    m_root = adoptGRef(G_LIST_MODEL(relay));
    // The relay does not listen to the root itself. The widget does, so that it can first choose
    // between list and tree and how many rows to announce.
    m_connections.emplace_back(root, g_signal_connect(root, "items-changed", G_CALLBACK(+[](GListModel*, guint position, guint removed, guint added, gpointer self) {
        static_cast<ExtendedListViewWidget*>(self)->rootChanged(position, removed, added);
    }), this));
    // Made without a model; showAsTree puts in the relay or the tree.
    m_selection = GTK_SELECTION_MODEL(gtk_multi_selection_new(nullptr));
    // No top level test is set yet, so an outline with a children function starts as a tree;
    // setTopLevelCanExpand decides again.
    showAsTree(kind == Kind::Outline && m_children);
    // The column view takes over the reference to the selection.
    m_columnView = GTK_COLUMN_VIEW(gtk_column_view_new(m_selection));
    gtk_column_view_set_show_column_separators(m_columnView, FALSE);
    m_scroller = gtk_scrolled_window_new();
    // Own references to the scroller and the overlay, released in the destructor, keep both usable
    // whether or not the overlay sits in a window.
    g_object_ref_sink(m_scroller);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(m_scroller), GTK_WIDGET(m_columnView));
    gtk_widget_set_hexpand(m_scroller, TRUE);
    gtk_widget_set_vexpand(m_scroller, TRUE);
    m_overlay = gtk_overlay_new();
    g_object_ref_sink(m_overlay);
    gtk_overlay_set_child(GTK_OVERLAY(m_overlay), m_scroller);

    // Keys before the rows see them; not while a cell is being edited.
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer self) -> gboolean {
        return static_cast<ExtendedListViewWidget*>(self)->keyPressed(keyval, state);
    }), this);
    gtk_widget_add_controller(GTK_WIDGET(m_columnView), keys);

    // Presses: noted before the rows handle them, acted on after.
    GtkEventController* pointer = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(pointer, GTK_PHASE_CAPTURE);
    g_signal_connect(pointer, "event", G_CALLBACK(+[](GtkEventControllerLegacy*, GdkEvent* event, gpointer self) -> gboolean {
        return static_cast<ExtendedListViewWidget*>(self)->pointerEvent(event);
    }), this);
    gtk_widget_add_controller(GTK_WIDGET(m_columnView), pointer);

    m_connections.emplace_back(m_columnView, g_signal_connect(m_columnView, "activate", G_CALLBACK(+[](GtkColumnView*, guint, gpointer self) {
        auto* view = static_cast<ExtendedListViewWidget*>(self);
        if (view->m_doubleAction)
            view->m_doubleAction();
    }), this));

    if (m_outline) {
        gtk_widget_set_has_tooltip(GTK_WIDGET(m_columnView), TRUE);
        m_connections.emplace_back(m_columnView, g_signal_connect(m_columnView, "query-tooltip", G_CALLBACK(+[](GtkWidget*, int x, int y, gboolean keyboard, GtkTooltip* tooltip, gpointer self) -> gboolean {
            // Keyboard tooltips carry no useful point, and the text is looked up by point.
            if (keyboard)
                return FALSE;
            std::optional<std::string> text = static_cast<ExtendedListViewWidget*>(self)->toolTipAt(x, y);
            if (!text || text->empty())
                return FALSE;
            gtk_tooltip_set_text(tooltip, text->c_str());
            return TRUE;
        }), this));
        // Headers: a click changes the view's sort.
        m_probeA = adoptGRef(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)));
        // Two distinct objects are needed, since GtkSorter calls an item equal to itself without
        // asking the columns. What they contain does not matter.
        m_probeB = adoptGRef(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)));
        m_connections.emplace_back(gtk_column_view_get_sorter(m_columnView),
                                   g_signal_connect(gtk_column_view_get_sorter(m_columnView), "changed",
                                                    G_CALLBACK(+[](GtkSorter*, GtkSorterChange, gpointer self) {
                                                        static_cast<ExtendedListViewWidget*>(self)->sortChanged();
                                                    }), this));
        // The sort is kept when the view leaves its window.
        m_connections.emplace_back(m_columnView, g_signal_connect(m_columnView, "unrealize", G_CALLBACK(+[](GtkWidget*, gpointer self) {
            static_cast<ExtendedListViewWidget*>(self)->m_outline->viewWillMoveToWindow(false);
        }), this));
    }
}

// Puts either the relay itself or a tree model over it into the selection. It does nothing when
// the rows already have the wanted form, but a selection without a model is always given one, as
// in the constructor, where m_tree is null before either form exists.
void ExtendedListViewWidget::showAsTree(bool tree)
{
    if (tree == (m_tree != nullptr) && gtk_multi_selection_get_model(GTK_MULTI_SELECTION(m_selection)))
        return;
    // Set before the model is handed over, because GTK may ask for items as soon as it has it.
    reinterpret_cast<OrvaneListRelay*>(m_root.get())->slots = !tree;
    if (!tree) {
        m_tree = nullptr;
        gtk_multi_selection_set_model(GTK_MULTI_SELECTION(m_selection), m_root.get());
        return;
    }
    // The tree model takes over a reference to its root, hence the extra ref. The first FALSE
    // makes it answer GtkTreeListRow objects, which rowObject and the expanders need; the second
    // leaves new rows collapsed.
    m_tree = gtk_tree_list_model_new(G_LIST_MODEL(g_object_ref(m_root.get())), FALSE, FALSE,
                                     [](gpointer item, gpointer self) -> GListModel* {
                                         auto* view = static_cast<ExtendedListViewWidget*>(self);
                                         // A null answer makes the row a leaf that cannot be
                                         // expanded.
                                         if (view->m_kind != Kind::Outline || !view->m_children)
                                             return nullptr;
                                         return view->m_children(G_OBJECT(item));
                                     },
                                     this, nullptr);
    gtk_multi_selection_set_model(GTK_MULTI_SELECTION(m_selection), G_LIST_MODEL(m_tree));
    g_object_unref(m_tree); // the selection keeps it
}

// Without a test from setTopLevelCanExpand, an outline with a children function counts as a tree.
// The test is run anew on every call, so its answer may change with the contents.
bool ExtendedListViewWidget::wantsTree() const
{
    return m_kind == Kind::Outline && m_children && (!m_topLevelCanExpand || m_topLevelCanExpand());
}

void ExtendedListViewWidget::setTopLevelCanExpand(std::function<bool()> f)
{
    m_topLevelCanExpand = std::move(f);
    showAsTree(wantsTree());
}

// Passes a change of the root on to GTK in one of three ways. If the form stays the same, a full
// replacement by a long flat list announces only the first rows, and any other change is forwarded
// as it came. If the form changes between list and tree, the selection's model is taken out and
// put back, so GTK builds the rows once.
void ExtendedListViewWidget::rootChanged(guint position, guint removed, guint added)
{
    auto* relay = reinterpret_cast<OrvaneListRelay*>(m_root.get());
    const bool tree = wantsTree();
    const guint total = g_list_model_get_n_items(relay->source);
    // The budget is what the view can show. With a budget of 70, a flat list is filled in two
    // steps only from 141 rows on; shorter ones gain too little. A refill is recognised by removed
    // equalling the old total, not count, since the root knows nothing of rows held back.
    const guint budget = firstRowsBudget();
    // The whole top level replaced by a long list, shown as a plain list.
    const bool refill = !tree && position == 0 && removed == relay->total && total > 2 * budget;
    if (tree == (m_tree != nullptr)) {
        // The cells kept by GTK for their positions are bound to their new items.
        std::vector<std::vector<GtkListItem*>> kept;
        // Copied before the signal, because GTK binds and unbinds cells while handling it and so
        // changes the sets. A tree answers real row objects, so GTK rebinds those by itself.
        if (!m_tree)
            for (const auto& c : m_columns)
                kept.emplace_back(c->bound.begin(), c->bound.end());
        if (refill) {
            // GTK is told of the rows it knows, which can be fewer than removed. If 70 of 5000
            // were announced when the next refill comes, it hears that 70 rows went and the new
            // budget came.
            const guint before = relay->count;
            // The counts change before the signal, as GTK reads the model again from inside it.
            relay->count = budget;
            relay->total = total;
            g_list_model_items_changed(m_root.get(), 0, before, budget);
            scheduleRemainingRows();
        } else {
            // Held-back rows are announced first, so that position and removed speak of rows GTK
            // knows. A removal at row 3000 would make no sense to it while only 70 are told.
            showAllRows();
            relay->count = relay->total = total;
            g_list_model_items_changed(m_root.get(), position, removed, added);
        }
        // GTK keeps the widgets of unchanged standing objects without a new bind, so their cells
        // would still show old items. The lookup in bound comes before the item is used, because
        // GTK may have freed it during the signal. Rows before position still show the same items
        // and are left alone.
        for (std::size_t i = 0; i < kept.size() && i < m_columns.size(); ++i)
            for (GtkListItem* li : kept[i])
                if (m_columns[i]->bound.count(li) && gtk_list_item_get_position(li) >= position)
                    bindCell(m_columns[i].get(), li, true);
        return;
    }
    // Shown the other way: the rows are let go, then made once from the new top level.
    m_tree = nullptr;
    // The selection held the last reference to a tree model, so this also frees it, and the relay
    // can change its count with no rows attached.
    gtk_multi_selection_set_model(GTK_MULTI_SELECTION(m_selection), nullptr);
    cancelRemainingRows();
    const guint before = relay->count;
    relay->total = total;
    // Only a flat list is cut to the budget; a tree is always given its whole top level.
    relay->count = !tree && total > 2 * budget ? budget : total;
    g_list_model_items_changed(m_root.get(), 0, before, relay->count);
    showAsTree(tree);
    if (relay->count < relay->total)
        scheduleRemainingRows();
}

// Estimates how many rows fill the view, on the low side of row height so that the guess is rather
// too large. A height of 900 gives 900 / 18 + 20 = 70 rows; 300 gives 36, raised to the minimum of
// 40.
guint ExtendedListViewWidget::firstRowsBudget() const
{
    // The rows the view can show, with a margin; rows are at least about 18 pixels high.
    int height = gtk_widget_get_height(m_scroller);
    // Before its first layout the scroller has no height, so the window's is taken, which is at
    // least as telling.
    if (height <= 0)
        if (GtkRoot* root = gtk_widget_get_root(m_scroller))
            height = gtk_widget_get_height(GTK_WIDGET(root));
    // Neither has been laid out: 1200 gives 66 + 20 = 86 rows.
    if (height <= 0)
        height = 1200;
    return std::max(40u, guint(height / 18) + 20u);
}

// Runs showAllRows once the first rows are on screen: waits for the column view to be mapped if it
// is not, then for the frame clock's after-paint, then for an idle moment. At most one of
// m_mapped, m_afterPaint and m_remainingIdle is pending at a time, and cancelRemainingRows can
// stop each.
void ExtendedListViewWidget::scheduleRemainingRows()
{
    // One wait is enough for several refills, as showAllRows reads the total only when it runs.
    if (m_afterPaint || m_mapped || m_remainingIdle)
        return;
    // After the first frame with the first rows is painted (once shown).
    auto waitForPaint = +[](ExtendedListViewWidget* view) {
        GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(view->m_columnView));
        // With no clock there is no paint to wait for, so the rows would stay held back.
        if (!clock) {
            view->showAllRows();
            return;
        }
        // Keeps the clock alive, so that cancelRemainingRows can disconnect from this very clock
        // even if the widget has since got another.
        view->m_afterPaintClock = GDK_FRAME_CLOCK(g_object_ref(clock));
        view->m_afterPaint = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock* clock, gpointer self) {
            auto* view = static_cast<ExtendedListViewWidget*>(self);
            g_signal_handler_disconnect(clock, view->m_afterPaint);
            view->m_afterPaint = 0;
            g_clear_object(&view->m_afterPaintClock);
            // The rest is not added inside after-paint but at idle priority, so that input and
            // drawing already waiting go first.
            view->m_remainingIdle = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, +[](gpointer self) -> gboolean {
                auto* view = static_cast<ExtendedListViewWidget*>(self);
                // Cleared before showAllRows, which calls cancelRemainingRows; that would
                // otherwise remove the source that is running now.
                view->m_remainingIdle = 0;
                view->showAllRows();
                return G_SOURCE_REMOVE;
            }, view, nullptr);
        }), view);
    };
    if (gtk_widget_get_mapped(GTK_WIDGET(m_columnView))) {
        waitForPaint(this);
        return;
    }
    m_mapped = g_signal_connect(m_columnView, "map", G_CALLBACK(+[](GtkWidget* widget, gpointer self) {
        auto* view = static_cast<ExtendedListViewWidget*>(self);
        g_signal_handler_disconnect(widget, view->m_mapped);
        // Must be 0 before the call below, or its first test would take this finished wait for a
        // pending one and return.
        view->m_mapped = 0;
        // Mapped before the frame clock's next frame: waits for that frame's paint.
        view->scheduleRemainingRows();
    }), this);
}

// May be called at any time, also with nothing pending. The destructor relies on it, since each of
// these callbacks holds a plain pointer to the widget.
void ExtendedListViewWidget::cancelRemainingRows()
{
    if (m_afterPaint && m_afterPaintClock)
        g_signal_handler_disconnect(m_afterPaintClock, m_afterPaint);
    m_afterPaint = 0;
    g_clear_object(&m_afterPaintClock);
    if (m_mapped)
        g_signal_handler_disconnect(m_columnView, m_mapped);
    m_mapped = 0;
    if (m_remainingIdle)
        g_source_remove(m_remainingIdle);
    m_remainingIdle = 0;
}

// Makes sure GTK knows the row before it is selected or scrolled to. Rows already announced,
// negative rows and rows of a tree cost nothing.
void ExtendedListViewWidget::showRow(long row)
{
    if (!m_tree && row >= long(reinterpret_cast<OrvaneListRelay*>(m_root.get())->count))
        showAllRows();
}

// Announces the rows held back as an addition at the end, so the rows already shown keep their
// widgets and selection. With 70 of 5000 told, GTK hears of 4930 added at position 70.
void ExtendedListViewWidget::showAllRows()
{
    auto* relay = reinterpret_cast<OrvaneListRelay*>(m_root.get());
    // Comes before the early return, so that no pending wait survives even when nothing is held
    // back.
    cancelRemainingRows();
    if (relay->count >= relay->total)
        return;
    const guint before = relay->count;
    relay->count = relay->total;
    g_list_model_items_changed(m_root.get(), before, 0, relay->total - before);
}

// Finds the real item behind whatever GTK put in the list item: a tree row, a standing object or
// an item itself. The result holds its own reference; it is null when nothing is bound.
GRef<GObject> ExtendedListViewWidget::itemOfListItem(GtkListItem* li) const
{
    gpointer object = li ? gtk_list_item_get_item(li) : nullptr;
    if (!object)
        return nullptr;
    // GTK returns a new reference here, so it is adopted, not retained.
    if (GTK_IS_TREE_LIST_ROW(object))
        return adoptGRef(G_OBJECT(gtk_tree_list_row_get_item(GTK_TREE_LIST_ROW(object))));
    if (g_object_get_qdata(G_OBJECT(object), slotQuark())) {
        // A standing object: the row shows the item at its position (kept
        // right by GTK as rows come and go).
        auto* relay = reinterpret_cast<OrvaneListRelay*>(m_root.get());
        const guint position = gtk_list_item_get_position(li);
        // During a change a cell can still sit at a position the list no longer has.
        if (position >= relay->total)
            return nullptr;
        return adoptGRef(G_OBJECT(g_list_model_get_item(relay->source, position)));
    }
    return retainGRef(G_OBJECT(object));
}

// Fills one cell from the item at its row. GTK's bind signal calls it with again false;
// rootChanged calls it with again true for a cell GTK kept, whose item has changed underneath.
void ExtendedListViewWidget::bindCell(ColumnState* s, GtkListItem* li, bool again)
{
    auto* cellWidget = GTK_WIDGET(g_object_get_data(G_OBJECT(li), kListItemKey));
    ImageAndTextCellWidget* cell = ImageAndTextCellWidget::fromWidget(cellWidget);
    if (!cell)
        return;
    // An open edit was about the old item and must not rename the new one.
    if (again)
        cell->cancelEditing();
    gpointer row = gtk_list_item_get_item(li);
    auto* root = GTK_WIDGET(g_object_get_data(G_OBJECT(cellWidget), kCellRootKey));
    // An outline shown flat has expanders too; a null row leaves them without arrow or
    // indentation.
    if (GTK_IS_TREE_EXPANDER(root))
        gtk_tree_expander_set_list_row(GTK_TREE_EXPANDER(root), GTK_IS_TREE_LIST_ROW(row) ? GTK_TREE_LIST_ROW(row) : nullptr);
    GRef<GObject> item = s->owner->itemOfListItem(li);
    cell->setText(s->column.text && item ? s->column.text(item) : std::string());
    cell->setImage(s->column.image && item ? s->column.image(item) : nullptr);
    // A repeated bind changes nothing here, since bound is a set.
    s->bound.insert(li);
    // The item is looked up when the edit ends, not captured now, so a cell keeps no item alive.
    // The column state and list item are plain pointers, which is why unbind and the destructor
    // clear this callback.
    cell->setEditEnded([s, li](const std::string& text) {
        GRef<GObject> renamed = s->owner->itemOfListItem(li);
        if (!renamed || !s->owner->m_renamed)
            return;
        s->owner->m_renamed(renamed, s->column.identifier, text);
    });
}

// The order matters. Idle callbacks and handlers that point to this object go first, then the
// outline and table, then the cells' edit callbacks. The column view is let go last, while the
// column states are still there for its factories' unbind and teardown signals.
ExtendedListViewWidget::~ExtendedListViewWidget()
{
    if (m_pressIdle)
        g_source_remove(m_pressIdle);
    cancelRemainingRows();
    // The unrealize handler uses m_outline, which is already gone when the column view leaves the
    // scroller below.
    m_connections.clear();
    m_menuBridge.reset();
    // The sort is saved while the columns can still be asked.
    m_outline.reset();
    m_table.reset();
    for (auto& c : m_columns)
        for (GtkListItem* li : c->bound)
            if (auto* cell = ImageAndTextCellWidget::fromWidget(GTK_WIDGET(g_object_get_data(G_OBJECT(li), kListItemKey))))
                cell->setEditEnded(nullptr);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(m_scroller), nullptr);
    g_object_unref(m_scroller);
    g_object_unref(m_overlay);
}

// Held twice: the column view's activate signal runs this object's copy, and the outline gets its
// own. The copy is taken first because the second use moves f away.
void ExtendedListViewWidget::setDoubleAction(std::function<void()> f)
{
    m_doubleAction = f;
    if (m_outline)
        m_outline->setDoubleAction(std::move(f));
}

// Adds a column at the end; its index is its place in m_columns. Column 0 is special: it takes the
// spare width, carries the expanders of an outline and serves to find a row's frame.
void ExtendedListViewWidget::addColumn(Column column)
{
    auto state = std::make_unique<ColumnState>();
    state->owner = this;
    state->index = long(m_columns.size());
    state->column = std::move(column);
    ColumnState* s = state.get();

    GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
    g_signal_connect(factory, "setup", G_CALLBACK(+[](GtkSignalListItemFactory*, GtkListItem* li, gpointer data) {
        auto* s = static_cast<ColumnState*>(data);
        GtkWidget* cell = ImageAndTextCellWidget::makeOwnedByWidget();
        if (s->column.truncation)
            ImageAndTextCellWidget::fromWidget(cell)->setTextTruncation(*s->column.truncation);
        // Plain pointers without references: the cell lives as the list item's child, or inside
        // the expander that is.
        g_object_set_data(G_OBJECT(cell), kListItemKey, li);
        g_object_set_data(G_OBJECT(li), kListItemKey, cell);
        GtkWidget* root = cell;
        // Goes by the kind and not by m_tree, so that an outline's cells fit both forms of the
        // rows.
        if (s->index == 0 && s->owner->m_kind == Kind::Outline) {
            root = gtk_tree_expander_new();
            gtk_tree_expander_set_child(GTK_TREE_EXPANDER(root), cell);
        }
        // The outermost widget of the cell, either the expander or the cell itself. Its parent is
        // GTK's own cell widget, which the row geometry is measured from.
        g_object_set_data(G_OBJECT(cell), kCellRootKey, root);
        gtk_list_item_set_child(li, root);
        if (s->owner->m_cellSetup)
            s->owner->m_cellSetup(cell, s->index);
    }), s);
    g_signal_connect(factory, "bind", G_CALLBACK(+[](GtkSignalListItemFactory*, GtkListItem* li, gpointer data) {
        bindCell(static_cast<ColumnState*>(data), li, false);
    }), s);
    g_signal_connect(factory, "unbind", G_CALLBACK(+[](GtkSignalListItemFactory*, GtkListItem* li, gpointer data) {
        auto* s = static_cast<ColumnState*>(data);
        s->bound.erase(li);
        if (auto* cell = ImageAndTextCellWidget::fromWidget(GTK_WIDGET(g_object_get_data(G_OBJECT(li), kListItemKey)))) {
            // Cleared before the edit is cancelled, so that recycling a row cannot report a
            // rename.
            cell->setEditEnded(nullptr);
            cell->cancelEditing();
        }
    }), s);
    // Erasing again after unbind is harmless, and it keeps a freed list item out of bound.
    g_signal_connect(factory, "teardown", G_CALLBACK(+[](GtkSignalListItemFactory*, GtkListItem* li, gpointer data) {
        static_cast<ColumnState*>(data)->bound.erase(li);
    }), s);

    // The new column takes over the factory's reference, so the factory is not released here.
    s->viewColumn = gtk_column_view_column_new(s->column.title.c_str(), factory);
    gtk_column_view_column_set_resizable(s->viewColumn, TRUE);
    if (s->index == 0)
        gtk_column_view_column_set_expand(s->viewColumn, TRUE);
    if (m_outline) {
        // The rows are sorted by the data source; this sorter only names the column.
        GtkSorter* sorter = GTK_SORTER(gtk_custom_sorter_new(
            [](gconstpointer, gconstpointer, gpointer data) -> int {
                // Leaves the column's index for sortChanged and always answers LARGER. As that is
                // not EQUAL, GTK asks no further column, and since GTK reverses the answer for a
                // descending column, the result also tells the direction.
                auto* s = static_cast<ColumnState*>(data);
                s->owner->m_probedColumn = s->index;
                return GTK_ORDERING_LARGER;
            },
            s, nullptr));
        gtk_column_view_column_set_sorter(s->viewColumn, sorter);
        g_object_unref(sorter);
    }
    gtk_column_view_append_column(m_columnView, s->viewColumn);
    // The column view holds its own reference, which keeps viewColumn valid.
    g_object_unref(s->viewColumn);
    m_columns.push_back(std::move(state));
}

// Adds a drag source whose content is asked for at each drag, with the point where it starts. The
// returned pointer is borrowed, as the column view owns the controller.
GtkDragSource* ExtendedListViewWidget::addDragSource(DragContent content)
{
    GtkDragSource* drag = gtk_drag_source_new();
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(drag), GTK_PHASE_CAPTURE);
    // Belongs to the drag source and is deleted with it, so the prepare handler can use the plain
    // pointer for as long as it can be called.
    auto* held = new DragContent(std::move(content));
    g_object_set_data_full(G_OBJECT(drag), "orvane-drag-content", held,
                           [](gpointer p) { delete static_cast<DragContent*>(p); });
    g_signal_connect(drag, "prepare", G_CALLBACK(+[](GtkDragSource*, double x, double y, gpointer data) -> GdkContentProvider* {
        auto* content = static_cast<DragContent*>(data);
        // A null provider means that no drag starts from this point.
        return *content ? (*content)(x, y) : nullptr;
    }), held);
    offerDelegateDragOperations(drag);
    gtk_widget_add_controller(GTK_WIDGET(m_columnView), GTK_EVENT_CONTROLLER(drag));
    return drag;
}

// For an outline, the actions come from draggingSourceOperationMask, asked separately for use
// outside and inside the program. A table leaves the source's actions as they are.
void ExtendedListViewWidget::offerDelegateDragOperations(GtkDragSource* source)
{
    if (!m_outline)
        return;
    ExtendedOutlineView* outline = m_outline.get();
    DragOperations::setSourceOperationMask(source, [outline](bool local) { return outline->draggingSourceOperationMask(local); });
}

// Null for a flat list and for a row out of range, so the methods for expanding and collapsing do
// nothing there.
GRef<GtkTreeListRow> ExtendedListViewWidget::rowObject(long row) const
{
    if (!m_tree || row < 0 || row >= numberOfRows())
        return nullptr;
    return adoptGRef(gtk_tree_list_model_get_row(m_tree, guint(row)));
}

// Returns a borrowed pointer, to be used only while the model still holds the item. In a flat list
// it asks the source and not the relay, which would answer a standing object and knows nothing of
// rows held back.
GObject* ExtendedListViewWidget::objectAtRow(long row) const
{
    if (row < 0 || row >= numberOfRows())
        return nullptr;
    if (!m_tree) {
        auto* relay = reinterpret_cast<OrvaneListRelay*>(m_root.get());
        GRef<GObject> item = adoptGRef(G_OBJECT(g_list_model_get_item(relay->source, guint(row))));
        return item.get(); // the model keeps it
    }
    GRef<GtkTreeListRow> r = rowObject(row);
    if (!r)
        return nullptr;
    GRef<GObject> item = adoptGRef(G_OBJECT(gtk_tree_list_row_get_item(r)));
    return item.get(); // the model keeps it
}

// A flat list counts its total, so callers see the whole list even while GTK has only the first
// rows. A tree counts the visible rows, including the children of expanded ones.
long ExtendedListViewWidget::numberOfRows() const
{
    if (!m_tree)
        return long(reinterpret_cast<OrvaneListRelay*>(m_root.get())->total);
    return long(g_list_model_get_n_items(G_LIST_MODEL(m_selection)));
}

// The rows come in ascending order, as the bitset is walked from its smallest value.
std::vector<long> ExtendedListViewWidget::selectedRows() const
{
    std::vector<long> rows;
    GtkBitset* set = gtk_selection_model_get_selection(m_selection);
    GtkBitsetIter iter;
    guint value = 0;
    for (bool ok = gtk_bitset_iter_init_first(&iter, set, &value); ok; ok = gtk_bitset_iter_next(&iter, &value))
        rows.push_back(long(value));
    gtk_bitset_unref(set);
    return rows;
}

// A row out of range leaves the selection as it is; it does not clear it.
void ExtendedListViewWidget::selectRowExclusively(long row)
{
    showRow(row);
    if (row >= 0 && row < numberOfRows())
        gtk_selection_model_select_item(m_selection, guint(row), TRUE);
}

void ExtendedListViewWidget::deselectAll() { gtk_selection_model_unselect_all(m_selection); }

// Uses the list view's own action, which takes the position as an unsigned integer. The row must
// be announced first, or GTK would not know the position.
void ExtendedListViewWidget::scrollRowToVisible(long row)
{
    if (row < 0 || row >= numberOfRows())
        return;
    showRow(row);
    if (GtkWidget* list = innerListView(m_columnView))
        gtk_widget_activate_action(list, "list.scroll-to-item", "u", guint(row));
}

namespace {
constexpr double kDropLineThickness = 2;
// An outline's indentation per level where the expander cannot tell it.
constexpr double kDefaultIndentation = 16;

void addDropMarkStyle()
{
    ViewExtras::addApplicationStyle(
        ".list-drop-line { background-color: @theme_selected_bg_color; }\n"
        ".list-drop-onto { border: 2px solid @theme_selected_bg_color; border-radius: 4px;"
        " background-color: alpha(@theme_selected_bg_color, 0.18); }\n");
}
} // namespace

// Turns on the drop mark; until then setDropIndicator only remembers where it would be. A second
// call does nothing, so the handlers are not connected twice.
void ExtendedListViewWidget::marksDropsItself()
{
    if (m_dropMark)
        return;
    addDropMarkStyle();
    // GTK puts a drop target's widget in the drop-active state while a drag
    // it takes is over it, which themes draw around the whole list: the list
    // leaves that state at once.
    m_connections.emplace_back(m_columnView, g_signal_connect(m_columnView, "state-flags-changed", G_CALLBACK(+[](GtkWidget* view, GtkStateFlags, gpointer) {
        // Unsetting the flag emits this signal again, but the flag is then off and the second call
        // ends here.
        if (gtk_widget_get_state_flags(view) & GTK_STATE_FLAG_DROP_ACTIVE)
            gtk_widget_unset_state_flags(view, GTK_STATE_FLAG_DROP_ACTIVE);
    }), this));
    m_dropMark = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    // Drags and clicks go through the mark to the rows.
    gtk_widget_set_can_target(m_dropMark, FALSE);
    gtk_widget_set_can_focus(m_dropMark, FALSE);
    // Aligned to the start on both axes, so that the margins set in setDropIndicator act as x and
    // y within the overlay.
    gtk_widget_set_halign(m_dropMark, GTK_ALIGN_START);
    gtk_widget_set_valign(m_dropMark, GTK_ALIGN_START);
    gtk_widget_set_visible(m_dropMark, FALSE);
    gtk_overlay_add_overlay(GTK_OVERLAY(m_overlay), m_dropMark);
    // The mark follows the rows when they scroll.
    if (GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(m_scroller)))
        m_connections.emplace_back(v, g_signal_connect(v, "value-changed", G_CALLBACK(+[](GtkAdjustment*, gpointer self) {
            auto* list = static_cast<ExtendedListViewWidget*>(self);
            // Handing in m_drop itself leaves it unchanged and works out the frame anew for the
            // scrolled rows.
            list->setDropIndicator(list->m_drop);
        }), this));
}

// Remembers the indicator and moves, styles or hides the mark to match. An indicator whose row is
// scrolled out of sight hides the mark but stays stored, so scrolling back shows it again.
void ExtendedListViewWidget::setDropIndicator(const ListDropIndicator& indicator)
{
    m_drop = indicator;
    if (!m_dropMark)
        return;
    std::optional<Rect> frame = dropMarkFrame();
    gtk_widget_set_visible(m_dropMark, frame.has_value());
    if (!frame)
        return;
    const bool line = indicator.kind == ListDropIndicator::Kind::Gap;
    gtk_widget_remove_css_class(m_dropMark, line ? "list-drop-onto" : "list-drop-line");
    gtk_widget_add_css_class(m_dropMark, line ? "list-drop-line" : "list-drop-onto");
    // The edges are rounded, not the size, so the mark ends where the row does. From 10.4 to 30.6
    // it covers 10 to 31, which is 21 high; rounding the height of 20.2 would give 20 and fall
    // short.
    const int x = int(std::lround(frame->minX())), y = int(std::lround(frame->minY()));
    // GTK margins cannot be negative, and the size is kept to at least one pixel.
    gtk_widget_set_margin_start(m_dropMark, std::max(0, x));
    gtk_widget_set_margin_top(m_dropMark, std::max(0, y));
    gtk_widget_set_size_request(m_dropMark, std::max(1, int(std::lround(frame->maxX())) - x),
                                std::max(1, int(std::lround(frame->maxY())) - y));
}

// In the column view's coordinates, like rowAtPoint and frameOfCell, while the mark itself is
// placed in the overlay's.
std::optional<Rect> ExtendedListViewWidget::dropIndicatorFrame() const
{
    if (!m_dropMark || !gtk_widget_get_visible(m_dropMark))
        return std::nullopt;
    return boundsIn(m_dropMark, GTK_WIDGET(m_columnView));
}

std::optional<Rect> ExtendedListViewWidget::rowFrameIn(long row, GtkWidget* in) const
{
    // The cell of the first column spans the row's height.
    GtkWidget* cell = cellWidget(0, row);
    auto* root = cell ? GTK_WIDGET(g_object_get_data(G_OBJECT(cell), kCellRootKey)) : nullptr;
    // Measures the parent of the outermost widget, because the text cell itself can be lower than
    // the row. A row without a bound cell has no frame.
    return root ? boundsIn(gtk_widget_get_parent(root), in) : std::nullopt;
}

// Works out the mark in the overlay's coordinates: a box over the visible part of a row for Onto,
// a thin line between two rows for Gap. For a gap, row is the one below it, so it may equal the
// number of rows, meaning the end of the list.
std::optional<Rect> ExtendedListViewWidget::dropMarkFrame() const
{
    const long row = m_drop.row, rows = numberOfRows();
    std::optional<Rect> visible = boundsIn(innerListView(m_columnView), m_overlay);
    if (!visible || m_drop.kind == ListDropIndicator::Kind::None || row < 0 || row > rows)
        return std::nullopt;
    if (m_drop.kind == ListDropIndicator::Kind::Onto) {
        std::optional<Rect> r = row < rows ? rowFrameIn(row, m_overlay) : std::nullopt;
        if (!r)
            return std::nullopt;
        // Cut to what the list shows. A row from 90 to 114 in a list visible from 100 gets a box
        // 14 high at 100; with less than one pixel left there is no mark.
        const double top = std::max(r->minY(), visible->minY()), bottom = std::min(r->maxY(), visible->maxY());
        if (bottom - top < 1)
            return std::nullopt;
        return Rect(visible->minX(), top, visible->width(), bottom - top);
    }
    // The first gap has no row above and the last none below; a row scrolled away has no frame
    // either. lineFrame works with what is there.
    std::optional<Rect> above = row > 0 ? rowFrameIn(row - 1, m_overlay) : std::nullopt;
    std::optional<Rect> below = row < rows ? rowFrameIn(row, m_overlay) : std::nullopt;
    // The line starts where the items of its level begin: the text of a row
    // of that depth, one indentation further in per level.
    double x = visible->minX();
    // The row below the gap is tried first, then the one above; the first with a visible cell
    // settles x.
    for (long r : {row, row - 1}) {
        GtkWidget* cell = cellWidget(0, r);
        std::optional<Rect> content = boundsIn(cell, m_overlay);
        if (!content)
            continue;
        // Stays 0 in a flat list, where there are no tree rows.
        int depth = 0;
        double indentation = kDefaultIndentation;
        auto* root = GTK_WIDGET(g_object_get_data(G_OBJECT(cell), kCellRootKey));
        if (GRef<GtkTreeListRow> treeRow = rowObject(r); treeRow && GTK_IS_TREE_EXPANDER(root)) {
            depth = int(gtk_tree_list_row_get_depth(treeRow.get()));
            GtkWidget* first = gtk_widget_get_first_child(root);
            // The expander puts its indentation or arrow before the cell, so the width of that
            // first child is one level in the current theme.
            if (first && first != cell && gtk_widget_get_width(first) > 0)
                indentation = gtk_widget_get_width(first);
        }
        // Example: the text starts at 60 at depth 2 with an indentation of 16. For a drop at level
        // 1 the line starts at 60 + (1 - 2) * 16 = 44, but never left of the list.
        x = std::max(visible->minX(), content->minX() + (m_drop.level - depth) * indentation);
        break;
    }
    std::optional<Rect> line = ListDropIndicator::lineFrame(above, below, x, visible->maxX(), kDropLineThickness);
    // Only a gap the list shows.
    if (!line || line->maxY() < visible->minY() || line->minY() > visible->maxY())
        return std::nullopt;
    // Keeps the full thickness in view. A gap right at a bottom edge of 300 draws its line at 298.
    const double y = std::clamp(line->minY(), visible->minY(), visible->maxY() - kDropLineThickness);
    return Rect(line->minX(), y, line->width(), kDropLineThickness);
}

// Searches the bound list items by their current position. It returns null for rows GTK has no
// widgets for, typically those scrolled away, so callers must expect null for a valid row.
GtkWidget* ExtendedListViewWidget::cellWidget(long column, long row) const
{
    if (column < 0 || std::size_t(column) >= m_columns.size())
        return nullptr;
    for (GtkListItem* li : m_columns[std::size_t(column)]->bound)
        if (long(gtk_list_item_get_position(li)) == row)
            return GTK_WIDGET(g_object_get_data(G_OBJECT(li), kListItemKey));
    return nullptr;
}

// Has an effect only when the column is editable and the row has a cell at the moment; it does not
// scroll there first.
void ExtendedListViewWidget::editColumn(long column, long row)
{
    if (!isColumnEditable(column))
        return;
    if (ImageAndTextCellWidget* cell = ImageAndTextCellWidget::fromWidget(cellWidget(column, row)))
        cell->beginEditing();
}

// Looking at bound cells is enough, since unbind cancels an edit. keyPressed and pointerEvent rely
// on the answer.
bool ExtendedListViewWidget::isEditing() const
{
    for (const auto& c : m_columns)
        for (GtkListItem* li : c->bound)
            if (auto* cell = ImageAndTextCellWidget::fromWidget(GTK_WIDGET(g_object_get_data(G_OBJECT(li), kListItemKey))))
                if (cell->isEditing())
                    return true;
    return false;
}

void ExtendedListViewWidget::abortEditing()
{
    for (const auto& c : m_columns)
        for (GtkListItem* li : c->bound)
            if (auto* cell = ImageAndTextCellWidget::fromWidget(GTK_WIDGET(g_object_get_data(G_OBJECT(li), kListItemKey))))
                cell->cancelEditing();
}

bool ExtendedListViewWidget::isExpandable(long row) const
{
    GRef<GtkTreeListRow> r = rowObject(row);
    return r && gtk_tree_list_row_is_expandable(r);
}

bool ExtendedListViewWidget::isExpanded(long row) const
{
    GRef<GtkTreeListRow> r = rowObject(row);
    return r && gtk_tree_list_row_get_expanded(r);
}

namespace {
// Expands or collapses a row with everything below it. GTK gives out a row's children only while
// it is expanded, so expanding opens the row before visiting them, and collapsing visits them
// before closing the row.
void setExpandedDeep(GtkTreeListRow* row, bool expanded)
{
    if (expanded)
        gtk_tree_list_row_set_expanded(row, TRUE);
    if (GListModel* children = gtk_tree_list_row_get_children(row)) {
        const guint n = g_list_model_get_n_items(children);
        for (guint i = 0; i < n; ++i)
            if (GtkTreeListRow* child = gtk_tree_list_row_get_child_row(row, i)) {
                // When collapsing, a child that is already closed is skipped, as it offers no
                // children to visit. When expanding, every expandable child is entered.
                if (gtk_tree_list_row_is_expandable(child) && (expanded || gtk_tree_list_row_get_expanded(child)))
                    setExpandedDeep(child, expanded);
                // GTK returned a new reference to the child row.
                g_object_unref(child);
            }
    }
    if (!expanded)
        gtk_tree_list_row_set_expanded(row, FALSE);
}
} // namespace

void ExtendedListViewWidget::expandRow(long row, bool withDescendants)
{
    GRef<GtkTreeListRow> r = rowObject(row);
    if (!r)
        return;
    if (withDescendants)
        setExpandedDeep(r, true);
    else
        gtk_tree_list_row_set_expanded(r, TRUE);
}

void ExtendedListViewWidget::collapseRow(long row, bool withDescendants)
{
    GRef<GtkTreeListRow> r = rowObject(row);
    if (!r)
        return;
    if (withDescendants)
        setExpandedDeep(r, false);
    else
        gtk_tree_list_row_set_expanded(r, FALSE);
}

std::vector<std::string> ExtendedListViewWidget::columnIdentifiers() const
{
    std::vector<std::string> ids;
    for (const auto& c : m_columns)
        ids.push_back(c->column.identifier);
    return ids;
}

// A column out of range counts as not editable, so editColumn needs no check of its own.
bool ExtendedListViewWidget::isColumnEditable(long column) const
{
    return column >= 0 && std::size_t(column) < m_columns.size() && m_columns[std::size_t(column)]->column.editable;
}

// Shows a sort without reporting it as a user's click. With no column, or an identifier that no
// column has, GTK gets null and clears the indicator.
void ExtendedListViewWidget::showSortIndicator(const std::optional<std::string>& column, bool descending)
{
    GtkColumnViewColumn* shown = nullptr;
    for (const auto& c : m_columns)
        if (column && c->column.identifier == *column)
            shown = c->viewColumn;
    // Sorting by column emits the sorter's change signal at once, inside the call; the flag makes
    // sortChanged ignore it.
    m_settingSort = true;
    gtk_column_view_sort_by_column(m_columnView, shown, descending ? GTK_SORT_DESCENDING : GTK_SORT_ASCENDING);
    m_settingSort = false;
}

void ExtendedListViewWidget::sortChanged()
{
    if (m_settingSort || !m_outline)
        return;
    // Asks the headers' sorter which column sorts first, and which way.
    m_probedColumn = -1;
    // An ascending column answers LARGER, giving descending false; GTK turns a descending one into
    // SMALLER, giving true. With no sorted column nothing is probed, so the identifier stays empty
    // and descending is false.
    const GtkOrdering order = gtk_sorter_compare(gtk_column_view_get_sorter(m_columnView), m_probeA.get(), m_probeB.get());
    std::optional<std::string> column;
    if (m_probedColumn >= 0 && std::size_t(m_probedColumn) < m_columns.size())
        column = m_columns[std::size_t(m_probedColumn)]->column.identifier;
    m_outline->setSortColumnIdentifier(column);
    m_outline->setSortDescending(order == GTK_ORDERING_SMALLER);
}

// Only y counts, so a point to the right of the last column still finds its row. It gives -1
// above, below or between the bound rows.
long ExtendedListViewWidget::rowAtPoint(double x, double y) const
{
    for (const auto& c : m_columns)
        for (GtkListItem* li : c->bound) {
            auto* cell = GTK_WIDGET(g_object_get_data(G_OBJECT(li), kListItemKey));
            auto* root = GTK_WIDGET(g_object_get_data(G_OBJECT(cell), kCellRootKey));
            // The row's cell spans the row's height.
            std::optional<Rect> r = boundsIn(gtk_widget_get_parent(root), GTK_WIDGET(m_columnView));
            // The lower edge is left out, so that a point on the border of two rows belongs to one
            // of them.
            if (r && y >= r->minY() && y < r->maxY())
                return long(gtk_list_item_get_position(li));
        }
    (void)x;
    return -1;
}

// Unlike rowAtPoint it needs the point inside a cell in both directions, so a point can have a row
// and no column.
long ExtendedListViewWidget::columnAtPoint(double x, double y) const
{
    for (const auto& c : m_columns)
        for (GtkListItem* li : c->bound) {
            auto* cell = GTK_WIDGET(g_object_get_data(G_OBJECT(li), kListItemKey));
            auto* root = GTK_WIDGET(g_object_get_data(G_OBJECT(cell), kCellRootKey));
            std::optional<Rect> r = boundsIn(gtk_widget_get_parent(root), GTK_WIDGET(m_columnView));
            if (r && r->contains(Point{x, y}))
                return c->index;
        }
    return -1;
}

std::optional<Rect> ExtendedListViewWidget::frameOfCell(long column, long row) const
{
    return boundsIn(cellWidget(column, row), GTK_WIDGET(m_columnView));
}

std::optional<std::string> ExtendedListViewWidget::toolTipAt(double x, double y) const
{
    if (!m_outline)
        return std::nullopt;
    // A point outside the rows passes -1 on to the outline.
    return m_outline->toolTipForRow(rowAtPoint(x, y));
}

// Returning true ends the key here; false lets it go on to the rows or to the cell being edited.
bool ExtendedListViewWidget::keyPressed(guint keyval, GdkModifierType state)
{
    if (isEditing())
        return false;
    // Keys such as End and Page Down must reach the whole list, also when they arrive before the
    // second step of a refill.
    showAllRows();
    const char32_t c = characterOfKey(keyval);
    if (!c)
        return false;
    const std::u32string characters(1, c);
    const unsigned flags = modifierFlagsOf(state);
    return m_outline ? m_outline->keyDown(characters, flags) : m_table->keyDown(characters, flags);
}

// Runs in the capture phase, before GTK's rows. A secondary press is used up by the menu; other
// presses are only recorded and the release schedules pressEnded, so GTK still does its own
// selecting.
bool ExtendedListViewWidget::pointerEvent(GdkEvent* event)
{
    const GdkEventType type = gdk_event_get_event_type(event);
    if (type != GDK_BUTTON_PRESS && type != GDK_BUTTON_RELEASE)
        return false;
    // The event's point in the column view.
    double sx = 0, sy = 0;
    gdk_event_get_position(event, &sx, &sy);
    GtkNative* native = gtk_widget_get_native(GTK_WIDGET(m_columnView));
    if (!native)
        return false;
    double tx = 0, ty = 0;
    // Event positions count from the surface, which can be larger than the window widget, for
    // instance by its shadow. A surface point of 130 with an offset of 26 lies at 104 in the
    // widget.
    gtk_native_get_surface_transform(native, &tx, &ty);
    double x = 0, y = 0;
    if (!gtk_widget_translate_coordinates(GTK_WIDGET(native), GTK_WIDGET(m_columnView), sx - tx, sy - ty, &x, &y))
        return false;
    const guint button = gdk_button_event_get_button(event);
    const GdkModifierType state = gdk_event_get_modifier_state(event);

    if (type == GDK_BUTTON_PRESS && button == GDK_BUTTON_SECONDARY) {
        const long row = rowAtPoint(x, y);
        // The row is -1 for a point outside the rows, so a menu for the empty area is possible.
        // The press is used up even when there is no menu.
        std::shared_ptr<Menu> menu = m_outline ? m_outline->menuForRow(row) : m_table->menuForRow(row);
        if (menu)
            showMenu(menu, x, y);
        return true;
    }
    if (!m_outline)
        return false;
    if (type == GDK_BUTTON_PRESS) {
        // Counted here: the rows' own gestures may take the press from any other.
        GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(m_columnView));
        // Overwritten by the desktop's settings just below.
        int doubleClickTime = 400, doubleClickDistance = 5;
        g_object_get(settings, "gtk-double-click-time", &doubleClickTime, "gtk-double-click-distance", &doubleClickDistance, nullptr);
        const gint64 now = g_get_monotonic_time();
        // The time setting is in milliseconds and the clock in microseconds: 400 becomes 400000.
        // Each press is compared with the one before it, so three quick presses at one spot count
        // 1, 2, 3.
        const bool repeat = m_clickCount > 0 && now - m_lastPressTime <= gint64(doubleClickTime) * 1000 &&
                            std::fabs(x - m_lastPressPoint.x) <= doubleClickDistance &&
                            std::fabs(y - m_lastPressPoint.y) <= doubleClickDistance;
        m_clickCount = repeat ? m_clickCount + 1 : 1;
        m_lastPressTime = now;
        m_lastPressPoint = Point{x, y};

        GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(m_columnView));
        GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
        const bool editing = isEditing();
        const bool focused = focus && (focus == GTK_WIDGET(m_columnView) || gtk_widget_is_ancestor(focus, GTK_WIDGET(m_columnView)));
        const bool active = GTK_IS_WINDOW(root) && gtk_window_is_active(GTK_WINDOW(root));
        PendingPress p;
        // Taken now because the rows are about to change selection and focus, and the outline has
        // to compare with how things were. An edit in a cell does not count as focus on the list.
        p.before = m_outline->stateBeforePress(focused && !editing, active, editing);
        p.press.clickCount = m_clickCount;
        p.press.leftButton = button == GDK_BUTTON_PRIMARY;
        p.press.option = state & GDK_ALT_MASK;
        p.press.location = Point{x, y};
        // Replaces a press whose idle callback has not run yet.
        m_press = p;
        return false;
    }
    // Released: act once the rows have handled the press and release.
    if (m_press && !m_pressIdle)
        m_pressIdle = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, +[](gpointer self) -> gboolean {
            auto* view = static_cast<ExtendedListViewWidget*>(self);
            // Cleared first, so that the next release can schedule again even from within
            // pressEnded.
            view->m_pressIdle = 0;
            view->pressEnded();
            return G_SOURCE_REMOVE;
        }, this, nullptr);
    return false;
}

// Completes the noted press with its row, column and cell frame and gives it to the outline. The
// point is that of the press, not of the release.
void ExtendedListViewWidget::pressEnded()
{
    if (!m_press || !m_outline)
        return;
    PendingPress p = *m_press;
    // Emptied before mouseDown, so that nothing it sets off can handle the same press twice.
    m_press.reset();
    const Point at = p.press.location;
    p.press.row = rowAtPoint(at.x, at.y);
    p.press.column = p.press.row >= 0 ? columnAtPoint(at.x, at.y) : -1;
    // Outside any cell the frame keeps its initial value.
    if (p.press.row >= 0 && p.press.column >= 0)
        p.press.cellFrame = frameOfCell(p.press.column, p.press.row).value_or(Rect());
    m_outline->mouseDown(p.before, p.press);
}

void ExtendedListViewWidget::showMenu(const std::shared_ptr<Menu>& menu, double x, double y)
{
    // The bridge refers to the menu held in m_menuShown, so the old bridge goes before its menu is
    // replaced. m_menuShown then keeps the new menu alive while it is up.
    m_menuBridge.reset();
    m_menuShown = menu;
    m_menuBridge = std::make_unique<MenuBridge>(*m_menuShown);
    // A rectangle of one pixel at the pointer, in the column view's coordinates, for the popup to
    // point to.
    const GdkRectangle at{int(x), int(y), 1, 1};
    m_menuBridge->popup(GTK_WIDGET(m_columnView), &at);
}

} // namespace orvane

/*
 * Edits a toolbar's item set through two list boxes, whose row numbers serve directly as indexes
 * into the set's identifier lists. A button handler reads the selected rows, asks the set for the
 * change and, when it succeeds, goes through didChange, which refills both lists before telling
 * the owner. The refill is what keeps row numbers and identifiers in step, and it also drops the
 * selection. Closing only hides the window, so one editor can be presented again until it is
 * destroyed.
 */
#include "toolkit/ui/ToolbarCustomizer.h"

#include "platform/Localization.h"

namespace orvane {

namespace {

// The swapped connection passes `data` as the first argument, which is why the handlers take the
// customizer and not the button. `name` is the widget's name and stays untranslated; only the
// label is localized.
GtkWidget* button(const std::string& key, const char* name, GCallback cb, gpointer data)
{
    GtkWidget* b = gtk_button_new_with_label(localizedString(key).c_str());
    gtk_widget_set_name(b, name);
    g_signal_connect_swapped(b, "clicked", cb, data);
    return b;
}

} // namespace

// Callers must test for -1 before converting to an unsigned index, where it would become a huge
// number.
int ToolbarEditing::selectedRow(GtkWidget* list)
{
    GtkListBoxRow* row = gtk_list_box_get_selected_row(GTK_LIST_BOX(list));
    return row ? gtk_list_box_row_get_index(row) : -1;
}

GtkWidget* ToolbarEditing::titledList(GtkWidget* list, const std::string& titleKey, int width, int height)
{
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    GtkWidget* label = gtk_label_new(localizedString(titleKey).c_str());
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_widget_add_css_class(label, "heading");
    GtkWidget* sw = gtk_scrolled_window_new();
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(sw), list);
    // The size goes on the scrolled window, so a long list scrolls inside it and does not stretch
    // the editor.
    gtk_widget_set_size_request(sw, width, height);
    gtk_widget_set_vexpand(sw, TRUE);
    gtk_box_append(GTK_BOX(box), label);
    gtk_box_append(GTK_BOX(box), sw);
    return box;
}

// The set is kept by reference and must outlive the editor. `paletteLabel` has to be callable as
// soon as there are items, since the lists are filled here already; `changed` may be empty, and
// `parent` may be null.
ToolbarCustomizer::ToolbarCustomizer(ToolbarItemSet& items, GtkWindow* parent,
                                     std::function<std::string(const std::string&)> paletteLabel,
                                     std::function<void()> changed)
    : m_items(items), m_paletteLabel(std::move(paletteLabel)), m_changed(std::move(changed))
{
    m_window = GTK_WINDOW(gtk_window_new());
    // GTK holds its own reference to a toplevel window. This second one keeps m_window valid until
    // the destructor gives it back.
    g_object_ref_sink(m_window);
    gtk_window_set_title(m_window, localizedString("Customize Toolbar").c_str());
    gtk_widget_set_name(GTK_WIDGET(m_window), "ToolbarCustomizer");
    if (parent)
        gtk_window_set_transient_for(m_window, parent);
    gtk_window_set_modal(m_window, TRUE);
    // Done and the window's close button both end up hiding the window, so the widgets and
    // pointers stay valid for the next present().
    gtk_window_set_hide_on_close(m_window, TRUE);

    GtkWidget* root = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_widget_set_margin_start(root, 12);
    gtk_widget_set_margin_end(root, 12);
    gtk_widget_set_margin_top(root, 12);
    gtk_widget_set_margin_bottom(root, 12);

    GtkWidget* lists = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    m_available = gtk_list_box_new();
    gtk_widget_set_name(m_available, "ToolbarAvailableItems");
    m_current = gtk_list_box_new();
    gtk_widget_set_name(m_current, "ToolbarCurrentItems");
    GtkWidget* middle = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    gtk_widget_set_valign(middle, GTK_ALIGN_CENTER);
    gtk_box_append(GTK_BOX(middle), button("Add", "ToolbarAdd", G_CALLBACK(+[](ToolbarCustomizer* self) {
        int row = ToolbarEditing::selectedRow(self->m_available);
        auto available = self->m_items.availableItemIdentifiers();
        // The identifiers are fetched at the click, so the row is checked against the current list
        // before it is used as an index.
        if (row < 0 || std::size_t(row) >= available.size())
            return;
        int at = ToolbarEditing::selectedRow(self->m_current);
        // A new item goes right after the selected current item, or at the end without a
        // selection: row 2 gives index 3, and no selection among 5 items gives 5.
        std::size_t index = at >= 0 ? std::size_t(at) + 1 : self->m_items.itemIdentifiers().size();
        if (self->m_items.insertItem(available[std::size_t(row)], index))
            self->didChange();
    }), this));
    gtk_box_append(GTK_BOX(middle), button("Remove", "ToolbarRemove", G_CALLBACK(+[](ToolbarCustomizer* self) {
        int row = ToolbarEditing::selectedRow(self->m_current);
        if (row >= 0 && self->m_items.removeItemAtIndex(std::size_t(row)))
            self->didChange();
    }), this));
    gtk_box_append(GTK_BOX(middle), button("Move Up", "ToolbarMoveUp", G_CALLBACK(+[](ToolbarCustomizer* self) {
        int row = ToolbarEditing::selectedRow(self->m_current);
        // The test leaves out both "nothing selected" (-1) and the first row, for which row - 1
        // would wrap around as an unsigned index.
        if (row > 0 && self->m_items.moveItem(std::size_t(row), std::size_t(row - 1))) {
            self->didChange();
            // The rebuild made new rows and lost the selection. Selecting the item's new place
            // lets repeated clicks carry the same item further: from row 3 to 2, then to 1.
            gtk_list_box_select_row(GTK_LIST_BOX(self->m_current), gtk_list_box_get_row_at_index(GTK_LIST_BOX(self->m_current), row - 1));
        }
    }), this));
    gtk_box_append(GTK_BOX(middle), button("Move Down", "ToolbarMoveDown", G_CALLBACK(+[](ToolbarCustomizer* self) {
        int row = ToolbarEditing::selectedRow(self->m_current);
        // There is no check for the last row here: with 4 items, row 3 asks for position 4, and
        // moveItem's answer decides whether anything is refreshed.
        if (row >= 0 && self->m_items.moveItem(std::size_t(row), std::size_t(row + 1))) {
            self->didChange();
            gtk_list_box_select_row(GTK_LIST_BOX(self->m_current), gtk_list_box_get_row_at_index(GTK_LIST_BOX(self->m_current), row + 1));
        }
    }), this));
    gtk_box_append(GTK_BOX(lists), ToolbarEditing::titledList(m_available, "Available Items", 200, 240));
    gtk_box_append(GTK_BOX(lists), middle);
    gtk_box_append(GTK_BOX(lists), ToolbarEditing::titledList(m_current, "Current Items", 200, 240));
    gtk_box_append(GTK_BOX(root), lists);

    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_box_append(GTK_BOX(buttons), button("Restore Default Set", "ToolbarRestoreDefaults", G_CALLBACK(+[](ToolbarCustomizer* self) {
        self->m_items.restoreDefaultItems();
        self->didChange();
    }), this));
    GtkWidget* spacer = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    // The empty spacer takes the spare width and so pushes Done to the far end.
    gtk_widget_set_hexpand(spacer, TRUE);
    gtk_box_append(GTK_BOX(buttons), spacer);
    GtkWidget* done = button("Done", "ToolbarDone", G_CALLBACK(+[](ToolbarCustomizer* self) {
        gtk_window_close(self->m_window);
    }), this);
    gtk_widget_add_css_class(done, "suggested-action");
    gtk_box_append(GTK_BOX(buttons), done);
    gtk_box_append(GTK_BOX(root), buttons);
    gtk_window_set_child(m_window, root);
    rebuildLists();
}

ToolbarCustomizer::~ToolbarCustomizer()
{
    // Destroying makes GTK let go of the window and its contents, and our reference keeps the
    // pointer valid during that call. The buttons carry this object as data, so the window must
    // not outlive it.
    gtk_window_destroy(m_window);
    g_object_unref(m_window);
}

void ToolbarCustomizer::present()
{
    // The set may have changed while the window was hidden.
    rebuildLists();
    gtk_window_present(m_window);
}

void ToolbarCustomizer::didChange()
{
    // The lists are refreshed before the callback, so the owner finds the editor already in step
    // with the set.
    rebuildLists();
    if (m_changed)
        m_changed();
}

void ToolbarCustomizer::rebuildLists()
{
    auto fill = [this](GtkWidget* list, const std::vector<std::string>& ids) {
        // Takes the first row until none is left; asking again each time avoids stepping on from a
        // removed row.
        while (GtkWidget* child = gtk_widget_get_first_child(list))
            gtk_list_box_remove(GTK_LIST_BOX(list), child);
        for (const auto& id : ids) {
            GtkWidget* label = gtk_label_new(m_paletteLabel(id).c_str());
            gtk_widget_set_halign(label, GTK_ALIGN_START);
            gtk_widget_set_margin_start(label, 6);
            gtk_widget_set_margin_top(label, 3);
            gtk_widget_set_margin_bottom(label, 3);
            // The list box wraps each label in a row of its own. Appending in the set's order is
            // what makes the row index equal the item index.
            gtk_list_box_append(GTK_LIST_BOX(list), label);
        }
    };
    fill(m_available, m_items.availableItemIdentifiers());
    fill(m_current, m_items.itemIdentifiers());
}

} // namespace orvane

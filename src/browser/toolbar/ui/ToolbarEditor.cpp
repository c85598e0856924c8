/*
 * Shows a modal window that edits the toolbar's configuration through two lists, the items that
 * can still be inserted and the current set. The editor keeps no copy of the set: handlers turn a
 * selected row number into an index in the configuration, change it there, and on success call
 * changed(), which reloads the toolbar and refills both lists. Row numbers therefore match
 * configuration indices only while each edit ends in changed(). Closing hides the window and
 * notifies the toolbar; the window itself is destroyed with the editor.
 */
#include "browser/toolbar/ui/ToolbarEditor.h"

#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "browser/toolbar/BrowserToolbarModel.h"
#include "browser/toolbar/ToolbarScriptItem.h"
#include "browser/toolbar/ui/BrowserToolbar.h"
#include "platform/Localization.h"
#include "toolkit/ui/ToolbarCustomizer.h"

#include <algorithm>

namespace orvane {

namespace I = ToolbarItemIdentifiers;

namespace {

// The swapped connection passes `data` as the first argument, so callbacks can be captureless
// lambdas that take just the editor.
GtkWidget* button(const std::string& key, GCallback cb, gpointer data)
{
    GtkWidget* b = gtk_button_new_with_label(localizedString(key).c_str());
    g_signal_connect_swapped(b, "clicked", cb, data);
    return b;
}

} // namespace

// Tries the two spaces first, then script items, then the model's specs. An identifier that none
// of them knows is returned unlocalised, so its row still has a visible label.
std::string ToolbarEditor::titleFor(const std::string& identifier)
{
    if (identifier == I::kSpace)
        return localizedString("Space");
    if (identifier == I::kFlexibleSpace)
        return localizedString("Flexible Space");
    if (auto script = ToolbarScriptItem::initWithItemIdentifier(identifier))
        return script->paletteLabel();
    if (auto spec = BrowserToolbarModel::itemSpec(identifier))
        return localizedString(spec->paletteLabel);
    return identifier;
}

ToolbarEditor::ToolbarEditor(BrowserToolbar& toolbar, GtkWindow* parent) : m_toolbar(toolbar)
{
    m_window = GTK_WINDOW(gtk_window_new());
    // GTK keeps its own reference to a toplevel until it is destroyed. This extra one keeps
    // m_window a valid pointer until the destructor releases it.
    g_object_ref_sink(m_window);
    gtk_window_set_title(m_window, localizedString("Customize Toolbar").c_str());
    if (parent)
        gtk_window_set_transient_for(m_window, parent);
    gtk_window_set_modal(m_window, TRUE);

    GtkWidget* root = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_widget_set_margin_start(root, 12);
    gtk_widget_set_margin_end(root, 12);
    gtk_widget_set_margin_top(root, 12);
    gtk_widget_set_margin_bottom(root, 12);
    GtkWidget* intro = gtk_label_new(localizedString("Drag items up or down to reorder them, or use the buttons.").c_str());
    gtk_label_set_wrap(GTK_LABEL(intro), TRUE);
    gtk_box_append(GTK_BOX(root), intro);

    GtkWidget* lists = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    m_available = gtk_list_box_new();
    m_current = gtk_list_box_new();
    GtkWidget* middle = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    gtk_widget_set_valign(middle, GTK_ALIGN_CENTER);
    gtk_box_append(GTK_BOX(middle), button("Add", G_CALLBACK(+[](ToolbarEditor* self) {
        int row = ToolbarEditing::selectedRow(self->m_available);
        // Computed afresh, in the same order that rebuildLists() used to fill the list, so `row`
        // picks the identifier the user sees. The bounds check covers a missing selection
        // (negative) and a list that has become shorter.
        auto items = self->availableItems();
        if (row >= 0 && std::size_t(row) < items.size()) {
            int at = ToolbarEditing::selectedRow(self->m_current);
            // Inserts after the selected current item, or at the end without a selection. With
            // five current items, selecting row 1 gives index 2, and no selection gives 5.
            std::size_t index = at >= 0 ? std::size_t(at) + 1 : self->m_toolbar.configuration().itemIdentifiers().size();
            if (self->m_toolbar.configuration().insertItem(items[std::size_t(row)], index))
                self->changed();
        }
    }), this));
    gtk_box_append(GTK_BOX(middle), button("Remove", G_CALLBACK(+[](ToolbarEditor* self) {
        int row = ToolbarEditing::selectedRow(self->m_current);
        if (row >= 0)
            self->removeItemAtIndex(std::size_t(row));
    }), this));
    gtk_box_append(GTK_BOX(middle), button("Move Up", G_CALLBACK(+[](ToolbarEditor* self) {
        int row = ToolbarEditing::selectedRow(self->m_current);
        // Row 0 must be left out as well as "no selection": 0 - 1 converted to size_t would become
        // a huge index.
        if (row > 0)
            self->moveItem(std::size_t(row), std::size_t(row - 1));
    }), this));
    gtk_box_append(GTK_BOX(middle), button("Move Down", G_CALLBACK(+[](ToolbarEditor* self) {
        int row = ToolbarEditing::selectedRow(self->m_current);
        // For the last row the target equals the item count, so this relies on moveItem() of the
        // configuration to decide whether the move is possible.
        if (row >= 0)
            self->moveItem(std::size_t(row), std::size_t(row + 1));
    }), this));
    gtk_box_append(GTK_BOX(lists), ToolbarEditing::titledList(m_available, "Available Items", 220, 260));
    gtk_box_append(GTK_BOX(lists), middle);
    gtk_box_append(GTK_BOX(lists), ToolbarEditing::titledList(m_current, "Current Items", 220, 260));
    gtk_box_append(GTK_BOX(root), lists);

    if (m_toolbar.enhanced()) {
        // The size choice, only for the enhanced toolbar.
        GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
        gtk_widget_set_margin_start(row, 28);
        gtk_widget_set_margin_end(row, 28);
        gtk_widget_set_margin_top(row, 4);
        gtk_widget_set_margin_bottom(row, 4);
        gtk_box_append(GTK_BOX(row), gtk_label_new(localizedString("Size:").c_str()));
        // The third entry stays null because GTK reads the array up to a null terminator. The
        // order of the names must agree with the index mapping in BrowserToolbarModel, which is
        // used in both directions.
        const char* sizes[] = {nullptr, nullptr, nullptr};
        std::string standard = localizedString("Standard"), compact = localizedString("Compact");
        sizes[0] = standard.c_str();
        sizes[1] = compact.c_str();
        m_sizePopup = gtk_drop_down_new_from_strings(sizes);
        gtk_widget_set_name(m_sizePopup, "OrvaneToolbarSize");
        gtk_widget_set_size_request(m_sizePopup, 130, -1);
        gtk_accessible_update_property(GTK_ACCESSIBLE(m_sizePopup), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                       localizedString("Toolbar size").c_str(), -1);
        g_signal_connect_swapped(m_sizePopup, "notify::selected", G_CALLBACK(+[](ToolbarEditor* self) {
            // Setting the selection from code also emits this notification; without the check,
            // selectSize() would write the preference again.
            if (self->m_selectingSize)
                return;
            guint index = gtk_drop_down_get_selected(GTK_DROP_DOWN(self->m_sizePopup));
            PreferenceManager::sharedInstance().setPref(kOrvanePrefCompactToolbar,
                                                        BrowserToolbarModel::compactForSizePopupIndex(int(index)));
        }), this);
        gtk_box_append(GTK_BOX(row), m_sizePopup);
        gtk_box_append(GTK_BOX(root), row);
    }

    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_box_append(GTK_BOX(buttons), button("Restore Default Set", G_CALLBACK(+[](ToolbarEditor* self) {
        self->restoreDefaultSet();
    }), this));
    GtkWidget* spacer = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_hexpand(spacer, TRUE);
    gtk_box_append(GTK_BOX(buttons), spacer);
    // Done asks the window to close instead of calling the toolbar itself, so it takes the same
    // close-request path as the title bar's close button.
    GtkWidget* done = button("Done", G_CALLBACK(+[](ToolbarEditor* self) { gtk_window_close(self->m_window); }), this);
    gtk_widget_add_css_class(done, "suggested-action");
    gtk_box_append(GTK_BOX(buttons), done);
    gtk_box_append(GTK_BOX(root), buttons);
    gtk_window_set_child(m_window, root);

    g_signal_connect_swapped(m_window, "close-request", G_CALLBACK(+[](ToolbarEditor* self) -> gboolean {
        // The flag lets editorClosed() run once even if another close request arrives. It is set
        // before the calls below, so a nested request finds it already set. Nothing reads `self`
        // after editorClosed().
        if (!self->m_closing) {
            self->m_closing = true;
            gtk_widget_set_visible(GTK_WIDGET(self->m_window), FALSE);
            self->m_toolbar.editorClosed();
        }
        // TRUE stops GTK's default handling, which would destroy the window while the editor still
        // holds it.
        return TRUE;
    }), this);
    rebuildLists();
}

ToolbarEditor::~ToolbarEditor()
{
    // Handlers go first, so that tearing down the widgets cannot call back into an editor that is
    // being destroyed.
    g_signal_handlers_disconnect_by_data(m_window, this);
    if (m_sizePopup)
        g_signal_handlers_disconnect_by_data(m_sizePopup, this);
    gtk_window_destroy(m_window); // the size pop-up goes with it
    g_object_unref(m_window);
}

void ToolbarEditor::present() { gtk_window_present(m_window); }

void ToolbarEditor::selectSize(bool compact)
{
    // The pop-up exists only when the toolbar was in enhanced mode as the editor was built.
    if (!m_sizePopup)
        return;
    // The notification is emitted inside gtk_drop_down_set_selected(), so the flag needs to be set
    // just around that call.
    m_selectingSize = true;
    gtk_drop_down_set_selected(GTK_DROP_DOWN(m_sizePopup), guint(BrowserToolbarModel::sizePopupIndex(compact)));
    m_selectingSize = false;
}

// Depends on the current set through canInsertItem(), so the result is out of date after any edit
// and should not be kept across one.
std::vector<std::string> ToolbarEditor::availableItems() const
{
    std::vector<std::string> out;
    for (const auto& id : m_toolbar.configuration().allowedItemIdentifiers())
        if (m_toolbar.configuration().canInsertItem(id))
            out.push_back(id);
    return out;
}

// Appends at the end whatever row is selected, unlike the Add button. A refused insertion returns
// false and leaves the toolbar and lists alone.
bool ToolbarEditor::addItem(const std::string& identifier)
{
    auto& config = m_toolbar.configuration();
    if (!config.insertItem(identifier, config.itemIdentifiers().size()))
        return false;
    changed();
    return true;
}

bool ToolbarEditor::removeItemAtIndex(std::size_t index)
{
    if (!m_toolbar.configuration().removeItemAtIndex(index))
        return false;
    changed();
    return true;
}

bool ToolbarEditor::moveItem(std::size_t from, std::size_t to)
{
    if (!m_toolbar.configuration().moveItem(from, to))
        return false;
    changed();
    // changed() has replaced every row and so dropped the selection. Selecting the item at its new
    // place lets repeated clicks carry it on: moving row 2 down selects row 3, and the next click
    // moves it to 4.
    gtk_list_box_select_row(GTK_LIST_BOX(m_current), gtk_list_box_get_row_at_index(GTK_LIST_BOX(m_current), int(to)));
    return true;
}

void ToolbarEditor::restoreDefaultSet()
{
    m_toolbar.configuration().restoreDefaultItems();
    changed();
}

// Call this after the configuration has been modified, since both the toolbar and the lists are
// rebuilt from it.
void ToolbarEditor::changed()
{
    m_toolbar.reloadItems();
    rebuildLists();
}

void ToolbarEditor::rebuildLists()
{
    auto fill = [](GtkWidget* list, const std::vector<std::string>& ids) {
        // Removing a row changes the child list, so the loop asks for the first child again each
        // time instead of stepping through siblings.
        while (GtkWidget* child = gtk_widget_get_first_child(list))
            gtk_list_box_remove(GTK_LIST_BOX(list), child);
        for (const auto& id : ids) {
            GtkWidget* label = gtk_label_new(titleFor(id).c_str());
            gtk_widget_set_halign(label, GTK_ALIGN_START);
            gtk_widget_set_margin_start(label, 6);
            gtk_widget_set_margin_top(label, 3);
            gtk_widget_set_margin_bottom(label, 3);
            // The list box wraps each label in a row of its own, so row n stands for ids[n];
            // skipping an identifier here would shift the indices the button handlers use.
            gtk_list_box_append(GTK_LIST_BOX(list), label);
        }
    };
    fill(m_available, availableItems());
    fill(m_current, m_toolbar.configuration().itemIdentifiers());
}

} // namespace orvane

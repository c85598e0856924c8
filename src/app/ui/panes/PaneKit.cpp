/*
 * Builds a preference pane from a table of rows and keeps its controls and the stored preferences
 * in step. loadMainView() makes the controls and must run before the pane has anything to show.
 * From then on a change by the user goes through write() to the host, and a change of a preference
 * comes back through refresh(). Both directions share m_refreshing, which stops values being shown
 * from being stored again.
 */
#include "app/ui/panes/PaneKit.h"

#include <gmodule.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

namespace orvane::panes {
namespace {

// Controls and signal bindings point into m_rows, so that vector must not be changed or
// reallocated once the view is loaded.
class TablePane final : public PreferencePane {
public:
    TablePane(PreferencePaneHost* host, const char* widgetName, std::vector<Row> rows)
        : m_host(host), m_widgetName(widgetName), m_rows(std::move(rows))
    {
    }

    ~TablePane() override
    {
        // Observation ends first, because the callback uses this pane and its widgets.
        m_host->stopObserving(this);
        if (m_view)
            g_object_unref(m_view);
    }

    void* loadMainView() override
    {
        // A second load returns the same view; building again would add every control to
        // m_controls twice and observe the preferences again.
        if (m_view)
            return m_view;
        GtkWidget* grid = gtk_grid_new();
        gtk_widget_set_name(grid, m_widgetName.c_str());
        gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
        gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
        gtk_widget_set_margin_start(grid, 20);
        gtk_widget_set_margin_end(grid, 20);
        gtk_widget_set_margin_top(grid, 16);
        gtk_widget_set_margin_bottom(grid, 20);
        // The next free grid row. Only rows that are really attached advance it, so a skipped row
        // leaves no gap.
        int line = 0;
        std::vector<std::string> keys;
        for (const Row& row : m_rows) {
            GtkWidget* control = makeControl(row);
            // The host may offer no application list; then the label is left out too. The kind is
            // tested because headings and notes also have no control here.
            if (row.kind == Row::Kind::Application && !control)
                continue;
            std::string label = m_host->localizedString(row.label);
            switch (row.kind) {
            case Row::Kind::Heading: {
                GtkWidget* h = gtk_label_new(nullptr);
                // Escaping lets a translated heading contain "&" or "<" without breaking the
                // markup.
                char* markup = g_markup_printf_escaped("<b>%s</b>", label.c_str());
                gtk_label_set_markup(GTK_LABEL(h), markup);
                g_free(markup);
                gtk_label_set_xalign(GTK_LABEL(h), 0);
                if (line > 0)
                    gtk_widget_set_margin_top(h, 8);
                gtk_grid_attach(GTK_GRID(grid), h, 0, line++, 2, 1);
                continue;
            }
            case Row::Kind::Note: {
                GtkWidget* n = gtk_label_new(label.c_str());
                gtk_label_set_wrap(GTK_LABEL(n), true);
                gtk_label_set_max_width_chars(GTK_LABEL(n), 60);
                gtk_label_set_xalign(GTK_LABEL(n), 0);
                gtk_widget_add_css_class(n, "dim-label");
                gtk_grid_attach(GTK_GRID(grid), n, 0, line++, 2, 1);
                continue;
            }
            case Row::Kind::Check:
            case Row::Kind::InvertedCheck:
                // A check button carries its own label, so the label column stays empty.
                gtk_grid_attach(GTK_GRID(grid), control, 1, line++, 1, 1);
                break;
            default: {
                GtkWidget* l = gtk_label_new(label.c_str());
                gtk_label_set_xalign(GTK_LABEL(l), 1);
                gtk_label_set_mnemonic_widget(GTK_LABEL(l), control);
                // The label does not advance the row; the control attached next shares it and
                // does.
                gtk_grid_attach(GTK_GRID(grid), l, 0, line, 1, 1);
                gtk_grid_attach(GTK_GRID(grid), control, 1, line++, 1, 1);
                break;
            }
            }
            if (!row.key)
                continue; // the control keeps itself up to date
            // Only rows with a key get this far, so refresh() and willUnselect() never meet the
            // others. The first of them becomes the initial key view.
            gtk_widget_set_name(control, row.key);
            keys.push_back(row.key);
            m_controls.push_back({&row, control});
            if (!m_initialKeyView)
                m_initialKeyView = control;
        }
        // Turns the floating reference into one the pane owns, so the view survives being taken
        // out of its window; the destructor gives it back.
        m_view = GTK_WIDGET(g_object_ref_sink(grid));
        m_host->observePrefs(this, keys, [this](const std::string& key) { refresh(key); });
        refresh({});
        return m_view;
    }

    void* mainView() override { return m_view; }
    void* initialKeyView() override { return m_initialKeyView; }
    void willSelect() override { refresh({}); }
    // The pane gives way (another pane, the window closing): edits in progress end.
    void willUnselect() override
    {
        // write() compares with the stored text first, so fields that were not edited store
        // nothing.
        for (const Control& c : m_controls)
            if (c.row->kind == Row::Kind::Text)
                write(*c.row, c.widget);
    }

private:
    struct Control {
        const Row* row;
        GtkWidget* widget;
    };

    // Makes the control of a row and connects it to write(), but leaves the stored value to
    // refresh(). Returns null for headings and notes, and for an application list the host does
    // not provide.
    GtkWidget* makeControl(const Row& row)
    {
        std::string label = m_host->localizedString(row.label);
        switch (row.kind) {
        case Row::Kind::Heading:
        case Row::Kind::Note:
            return nullptr;
        case Row::Kind::Application:
            return static_cast<GtkWidget*>(m_host->makeApplicationPopUp(row.applications));
        case Row::Kind::Check:
        case Row::Kind::InvertedCheck: {
            GtkWidget* w = gtk_check_button_new_with_label(label.c_str());
            connect(w, "toggled", row);
            return w;
        }
        case Row::Kind::Text: {
            // The value is stored when the edit ends: Return, the focus leaving
            // the field (Tab, a click elsewhere), the pane giving way (another
            // pane, the window closing). Escape abandons it.
            GtkWidget* w = gtk_entry_new();
            gtk_widget_set_hexpand(w, true);
            gtk_editable_set_width_chars(GTK_EDITABLE(w), 36);
            connect(w, "activate", row);
            // The "leave" signal passes the controller instead of the entry, so connect() does not
            // fit and the handler asks the controller for its widget. The entry takes ownership of
            // the controller.
            GtkEventController* focus = gtk_event_controller_focus_new();
            g_signal_connect_data(focus, "leave", G_CALLBACK(+[](GtkEventControllerFocus* controller, gpointer data) {
                auto* b = static_cast<Binding*>(data);
                b->pane->write(*b->row, gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller)));
            }), new Binding{this, &row}, [](gpointer data, GClosure*) { delete static_cast<Binding*>(data); },
                                  GConnectFlags(0));
            gtk_widget_add_controller(w, focus);
            offerAbandonEditing(w, row);
            return w;
        }
        case Row::Kind::Number: {
            // A stored number outside the range is shown clamped but not rewritten: with a range
            // of 0 to 9999, a stored 20000 shows as 9999 and stays 20000 until the user changes
            // the field.
            GtkWidget* w = gtk_spin_button_new_with_range(row.minimum, row.maximum, 1);
            gtk_widget_set_halign(w, GTK_ALIGN_START);
            connect(w, "value-changed", row);
            return w;
        }
        case Row::Kind::IntChoice:
        case Row::Kind::StringChoice: {
            std::vector<std::string> texts;
            for (const Option& o : row.options)
                texts.push_back(m_host->localizedString(o.label));
            // The pointers are taken in a second loop, once `texts` has stopped growing, because
            // growth could move the strings and leave the pointers dangling. GTK expects a null
            // pointer at the end of the list.
            std::vector<const char*> items;
            for (const std::string& t : texts)
                items.push_back(t.c_str());
            items.push_back(nullptr);
            GtkWidget* w = gtk_drop_down_new_from_strings(items.data());
            gtk_widget_set_halign(w, GTK_ALIGN_START);
            // The new drop-down has already selected its first item by now. Connecting afterwards
            // keeps that default from being stored as if the user had chosen it.
            connect(w, "notify::selected", row);
            return w;
        }
        }
        return nullptr;
    }

    // The data of one signal handler, allocated for each connection and deleted by GLib when the
    // handler goes away.
    struct Binding {
        TablePane* pane;
        const Row* row;
    };

    void connect(GtkWidget* w, const char* signal, const Row& row)
    {
        auto* binding = new Binding{this, &row};
        auto destroy = +[](gpointer data, GClosure*) { delete static_cast<Binding*>(data); };
        // Property notifications pass a GParamSpec before the user data. The two-argument handler
        // below would take that for the Binding, so each form needs its own.
        if (g_str_has_prefix(signal, "notify::"))
            g_signal_connect_data(w, signal, G_CALLBACK(+[](GtkWidget* widget, GParamSpec*, gpointer data) {
                auto* b = static_cast<Binding*>(data);
                b->pane->write(*b->row, widget);
            }), binding, destroy, GConnectFlags(0));
        else
            g_signal_connect_data(w, signal, G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                auto* b = static_cast<Binding*>(data);
                b->pane->write(*b->row, widget);
            }), binding, destroy, GConnectFlags(0));
    }

    // The window's Escape: the field goes back to the stored value.
    void offerAbandonEditing(GtkWidget* w, const Row& row)
    {
        std::string action = kAbandonEditingAction;
        // The constant must have the form "group.action": the part before the dot names the group
        // put on the widget, the part after it the action inside. Since the group sits on the
        // entry itself, the action reaches the field being edited.
        const std::size_t dot = action.find('.');
        GSimpleActionGroup* group = g_simple_action_group_new();
        GSimpleAction* abandon = g_simple_action_new(action.substr(dot + 1).c_str(), nullptr);
        g_signal_connect_data(abandon, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
            auto* b = static_cast<Binding*>(data);
            b->pane->showStoredText(*b->row);
        }), new Binding{this, &row}, [](gpointer data, GClosure*) { delete static_cast<Binding*>(data); },
                              GConnectFlags(0));
        g_action_map_add_action(G_ACTION_MAP(group), G_ACTION(abandon));
        // The group holds its own reference to the action, and the widget its own to the group, so
        // both local references are released.
        g_object_unref(abandon);
        gtk_widget_insert_action_group(w, action.substr(0, dot).c_str(), G_ACTION_GROUP(group));
        g_object_unref(group);
    }

    // Puts the stored text back into the field of this row, found by address. When the focus
    // leaves later, write() finds no difference and stores nothing.
    void showStoredText(const Row& row)
    {
        for (const Control& c : m_controls)
            if (c.row == &row) {
                m_refreshing = true;
                gtk_editable_set_text(GTK_EDITABLE(c.widget), m_host->getStringPref(row.key).c_str());
                m_refreshing = false;
            }
    }

    // The user changed a control, or ended the edit of a text field: store its value.
    void write(const Row& row, GtkWidget* w)
    {
        // GTK sends the same signals whether the user or refresh() changes a control, so changes
        // made by the program are dropped here.
        if (m_refreshing)
            return;
        switch (row.kind) {
        case Row::Kind::Check:
            m_host->setBooleanPref(row.key, gtk_check_button_get_active(GTK_CHECK_BUTTON(w)));
            break;
        case Row::Kind::InvertedCheck:
            m_host->setBooleanPref(row.key, !gtk_check_button_get_active(GTK_CHECK_BUTTON(w)));
            break;
        case Row::Kind::Text: {
            const std::string text = gtk_editable_get_text(GTK_EDITABLE(w));
            // Return stores the text, and the focus leaving asks again; the comparison keeps the
            // second call from setting the same value.
            if (text != m_host->getStringPref(row.key))
                m_host->setStringPref(row.key, text);
            break;
        }
        case Row::Kind::Number:
            m_host->setIntPref(row.key, gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(w)));
            break;
        case Row::Kind::IntChoice:
        case Row::Kind::StringChoice: {
            guint selected = gtk_drop_down_get_selected(GTK_DROP_DOWN(w));
            // "Nothing selected" is the largest guint, so this test catches it as well and the
            // preference keeps its value.
            if (selected >= row.options.size())
                break;
            const std::string& value = row.options[selected].value;
            if (row.kind == Row::Kind::IntChoice)
                m_host->setIntPref(row.key, std::int32_t(std::strtol(value.c_str(), nullptr, 10)));
            else
                m_host->setStringPref(row.key, value);
            break;
        }
        default:
            break;
        }
    }

    // Shows the stored values (of one key, or of all with an empty key).
    void refresh(const std::string& onlyKey)
    {
        // The setters send their signals before they return, so the flag has to stay up for the
        // whole loop.
        m_refreshing = true;
        for (const Control& c : m_controls) {
            const Row& row = *c.row;
            if (!row.key || (!onlyKey.empty() && onlyKey != row.key))
                continue;
            switch (row.kind) {
            case Row::Kind::Check:
                gtk_check_button_set_active(GTK_CHECK_BUTTON(c.widget), m_host->getBooleanPref(row.key));
                break;
            case Row::Kind::InvertedCheck:
                gtk_check_button_set_active(GTK_CHECK_BUTTON(c.widget), !m_host->getBooleanPref(row.key));
                break;
            case Row::Kind::Text: {
                std::string value = m_host->getStringPref(row.key);
                // Setting equal text again would disturb the cursor, for instance when the user's
                // own change comes back from the host.
                if (value != gtk_editable_get_text(GTK_EDITABLE(c.widget)))
                    gtk_editable_set_text(GTK_EDITABLE(c.widget), value.c_str());
                break;
            }
            case Row::Kind::Number:
                gtk_spin_button_set_value(GTK_SPIN_BUTTON(c.widget), m_host->getIntPref(row.key));
                break;
            case Row::Kind::IntChoice:
            case Row::Kind::StringChoice: {
                std::string value = row.kind == Row::Kind::IntChoice ? std::to_string(m_host->getIntPref(row.key))
                                                                     : m_host->getStringPref(row.key);
                // Options are compared as text, so the value of a number option must be in plain
                // decimal form: a stored 1 matches "1" but not "01". Without a match the control
                // shows no selection instead of a wrong one.
                auto it = std::find_if(row.options.begin(), row.options.end(),
                                       [&](const Option& o) { return o.value == value; });
                gtk_drop_down_set_selected(GTK_DROP_DOWN(c.widget), it == row.options.end()
                                                                        ? GTK_INVALID_LIST_POSITION
                                                                        : guint(it - row.options.begin()));
                break;
            }
            default:
                break;
            }
        }
        m_refreshing = false;
    }

    // Not owned; it must outlive the pane, whose destructor still calls it.
    PreferencePaneHost* m_host;
    std::string m_widgetName;
    std::vector<Row> m_rows;
    std::vector<Control> m_controls;
    GtkWidget* m_view = nullptr;
    GtkWidget* m_initialKeyView = nullptr;
    bool m_refreshing = false;
};

} // namespace

PreferencePane* makeTablePane(int interfaceVersion, PreferencePaneHost* host, const char* widgetName,
                              std::vector<Row> rows)
{
    // A pane built for another interface version, or without a host, is refused with null, so the
    // class can use m_host unchecked. Otherwise the new pane belongs to the caller.
    if (interfaceVersion != kPaneInterfaceVersion || !host)
        return nullptr;
    return new TablePane(host, widgetName, std::move(rows));
}

} // namespace orvane::panes

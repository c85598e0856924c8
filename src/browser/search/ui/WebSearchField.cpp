/*
 * Joins an engine button with its menu and a text entry into one widget that hands searches to the
 * action set on it. Text comes in by typing, by setStringValue or by a drop, and its control
 * characters are replaced on each way; Return or a drop then runs the action through sendAction.
 * Changes of engines and plug-ins go to the menu object first and are then passed on by the
 * bridge's sync. The current engine's name comes back through the menu's callback and becomes the
 * placeholder.
 */
#include "browser/search/ui/WebSearchField.h"

#include "platform/Localization.h"
#include "platform/ui/MenuBridge.h"
#include "toolkit/ui/ViewExtras.h"

namespace orvane {

WebSearchField::WebSearchField()
{
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    // Turns the new widget's floating reference into a real one, which mBox adopts without adding
    // another.
    g_object_ref_sink(box);
    mBox = adoptGRef(box);
    gtk_widget_add_css_class(mBox.get(), "linked");
    gtk_widget_add_css_class(mBox.get(), "orvane-web-search-field");
    gtk_widget_set_hexpand(mBox.get(), TRUE);

    mBridge = std::make_unique<MenuBridge>(mMenu.menu());
    mButton = gtk_button_new_from_icon_name("system-search-symbolic");
    gtk_widget_set_name(mButton, "search-engine-button");
    gtk_widget_set_tooltip_text(mButton, localizedString("SearchEngineMenuToolTip").c_str());
    g_signal_connect_swapped(mButton, "clicked", G_CALLBACK(+[](WebSearchField* self) { self->popUpSearchMenu(); }), this);
    gtk_box_append(GTK_BOX(mBox.get()), mButton);

    mEntry = gtk_entry_new();
    gtk_widget_set_hexpand(mEntry, TRUE);
    gtk_widget_set_name(mEntry, "web-search-entry");
    gtk_box_append(GTK_BOX(mBox.get()), mEntry);
    // The entry activates only on Return (or Enter).
    g_signal_connect_swapped(mEntry, "activate", G_CALLBACK(+[](WebSearchField* self) { self->sendAction(true); }), this);
    g_signal_connect_swapped(mEntry, "changed", G_CALLBACK(+[](WebSearchField* self) { self->textChanged(); }), this);
    GtkEventController* keys = gtk_event_controller_key_new();
    // In the capture phase the key is seen before the entry's inner text widget can use it to move
    // the cursor.
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect_swapped(keys, "key-pressed", G_CALLBACK(+[](WebSearchField* self, guint keyval, guint, GdkModifierType state) -> gboolean {
        return self->keyPressed(keyval, state);
    }), this);
    gtk_widget_add_controller(mEntry, keys);

    // Plain text dropped anywhere on the field, as a copy. The entry's own text
    // would insert it at the drop point; the field takes it first.
    GtkDropTarget* drop = gtk_drop_target_new(G_TYPE_STRING, GDK_ACTION_COPY);
    // Kept for the destructor: this controller sits on the box, so clearing the entry's
    // controllers does not reach it.
    mDropTarget = drop;
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(drop), GTK_PHASE_CAPTURE);
    g_signal_connect(drop, "drop", G_CALLBACK(+[](GtkDropTarget*, const GValue* value, double, double, gpointer self) -> gboolean {
        const char* text = G_VALUE_HOLDS_STRING(value) ? g_value_get_string(value) : nullptr;
        if (text)
            static_cast<WebSearchField*>(self)->takeDroppedText(text);
        return TRUE;
    }), this);
    gtk_widget_add_controller(mBox.get(), GTK_EVENT_CONTROLLER(drop));

    // Set before any engines arrive, so the first list already supplies the placeholder.
    mMenu.setCurrentEngineChanged([this](const std::string& name) {
        gtk_entry_set_placeholder_text(GTK_ENTRY(mEntry), name.c_str());
    });
}

// The widgets may outlive this object while a parent still holds them. Their handlers carry a bare
// `this`, so they are disconnected before the members go.
WebSearchField::~WebSearchField()
{
    g_signal_handlers_disconnect_by_data(mEntry, this);
    ViewExtras::disconnectControllerHandlers(mEntry, this);
    g_signal_handlers_disconnect_by_data(mButton, this);
    g_signal_handlers_disconnect_by_data(mDropTarget, this);
    mBridge.reset();
}

// The flag is true only while the action runs for Return, which lets the action tell that from a
// drop. It is reset afterwards, so it says nothing outside the action.
void WebSearchField::sendAction(bool returnKey)
{
    if (!mAction)
        return;
    mTriggeredByReturnKey = returnKey;
    mAction(*this);
    mTriggeredByReturnKey = false;
}

// The dropped text replaces what the field held and is acted on at once, without waiting for
// Return.
void WebSearchField::takeDroppedText(const std::string& text)
{
    setStringValue(text);
    sendAction(false);
}

void WebSearchField::setSearchEngines(const std::vector<Value>& engines)
{
    mMenu.setSearchEngines(engines);
    // The menu object has to change before the sync, otherwise the bridge would pass on the old
    // items. The two setters below keep the same order.
    mBridge->sync();
}

void WebSearchField::setCurrentSearchEngine(const std::string& name)
{
    mMenu.setCurrentSearchEngine(name);
    mBridge->sync();
}

void WebSearchField::setDetectedSearchPlugins(const std::vector<Value>& plugins, const WebSearchFieldMenu::PluginFilter& accept)
{
    indicateDetectedSearchPlugin(mMenu.setDetectedSearchPlugins(plugins, accept));
    mBridge->sync();
}

// The style class is also the stored state: isIndicatingDetectedSearchPlugin reads it back, so
// class and icon have to change together.
void WebSearchField::indicateDetectedSearchPlugin(bool detected)
{
    // The badge: the button's background tinted behind the search glyph.
    if (detected)
        gtk_widget_add_css_class(mButton, "search-plugin-detected");
    else
        gtk_widget_remove_css_class(mButton, "search-plugin-detected");
    gtk_button_set_icon_name(GTK_BUTTON(mButton), detected ? "list-add-symbolic" : "system-search-symbolic");
}

bool WebSearchField::isIndicatingDetectedSearchPlugin() const
{
    return gtk_widget_has_css_class(mButton, "search-plugin-detected");
}

void WebSearchField::setStringValue(const std::string& text)
{
    gtk_editable_set_text(GTK_EDITABLE(mEntry), WebSearchFormatter::stringByReplacingControlCharacters(text).c_str());
}

std::string WebSearchField::stringValue() const { return gtk_editable_get_text(GTK_EDITABLE(mEntry)); }

void WebSearchField::textChanged()
{
    // Setting the text below emits "changed" again; the flag makes that nested call return at
    // once.
    if (mCleaning)
        return;
    std::string replacement;
    if (WebSearchFormatter::isPartialStringValid(stringValue(), &replacement))
        return;
    mCleaning = true;
    const int position = gtk_editable_get_position(GTK_EDITABLE(mEntry));
    gtk_editable_set_text(GTK_EDITABLE(mEntry), replacement.c_str());
    // Cleaning can shorten the text, so the cursor is limited to the new length: "a", two tabs and
    // "b" with the cursor at 4 become "a b", and the cursor goes to 3. Positions count characters,
    // not bytes.
    gtk_editable_set_position(GTK_EDITABLE(mEntry), std::min<int>(position, int(g_utf8_strlen(replacement.c_str(), -1))));
    mCleaning = false;
}

void WebSearchField::selectText()
{
    gtk_widget_grab_focus(mEntry);
    gtk_editable_select_region(GTK_EDITABLE(mEntry), 0, -1);
}

bool WebSearchField::hasFocus() const
{
    GtkRoot* root = gtk_widget_get_root(mEntry);
    GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
    // In a GtkEntry the focus lies on an inner text widget, so a descendant counts too. An entry
    // that is not in a window has no root and answers false.
    return focus && (focus == mEntry || gtk_widget_is_ancestor(focus, mEntry));
}

void WebSearchField::popUpSearchMenu()
{
    mBridge->popup(mButton);
}

// Plain Down opens the menu only with nothing selected and the cursor at the end, which holds for
// an empty field too (0 equals 0). True stops the key here; false leaves it to the entry.
bool WebSearchField::keyPressed(guint keyval, GdkModifierType state)
{
    if ((keyval == GDK_KEY_Down || keyval == GDK_KEY_KP_Down) && !(state & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SHIFT_MASK))) {
        int start = 0, end = 0;
        const bool selection = gtk_editable_get_selection_bounds(GTK_EDITABLE(mEntry), &start, &end);
        const int length = int(g_utf8_strlen(stringValue().c_str(), -1));
        if (!selection && gtk_editable_get_position(GTK_EDITABLE(mEntry)) == length) {
            popUpSearchMenu();
            return true;
        }
    }
    return false;
}

} // namespace orvane

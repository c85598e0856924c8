/*
 * Runs an address entry with an icon strip and a popup of completion rows. A user's edit schedules
 * one idle call, which searches the data source; the source calls back before the search returns,
 * and the rows are rebuilt, the popup opened and the first row perhaps completed into the text.
 * Text put in by setURI, a revert or a completion raises mSettingText, so that it starts no
 * search. The search string, the selected row and the source's rows belong together, and
 * clearResults drops all three. Keys arrive as command names, whose handler tells whether the key
 * is used up.
 */
#include "browser/addressfield/ui/AutoCompleteTextField.h"

#include "browser/addressfield/AutoCompleteFieldRules.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "location/ui/SiteIconTextures.h"
#include "platform/ui/MenuBridge.h"
#include "platform/Utf16.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "toolkit/URLExtras.h"
#include "toolkit/ui/PaintedWidgets.h"
#include "toolkit/ui/QVGradient.h"
#include "toolkit/ui/RQAttachedWindow.h"
#include "toolkit/ui/ViewExtras.h"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

using Rules = AutoCompleteFieldRules;

// The 2px bottom margin of a row is the drawn counterpart of Rules::kRowSpacing, from which the
// popup's height is computed; change both together. The class names are those the constructor and
// reloadRows put on the widgets.
void installStyle()
{
    // The field's frame: a rounded rectangle filled with the background blended
    // 4% toward the text colour, outlined in the separator colour; the selected
    // row paints its highlight itself (paintHighlight) under white texts.
    ViewExtras::addApplicationStyle(
        "entry.location-field { border-radius: 5px; border: 1px solid alpha(currentColor, 0.2);"
        " background-color: mix(@theme_base_color, @theme_text_color, 0.04); box-shadow: none; }"
        "listbox.completion-rows { background: none; }"
        "listbox.completion-rows > row { min-height: 18px; padding: 0 10px; margin: 0 0 2px 0; border-radius: 0; }"
        "listbox.completion-rows > row:selected { background: none; box-shadow: none; color: white; }"
        "listbox.completion-rows > row:selected label { color: white; }"
        ".completion-title { font-size: 12px; }"
        ".completion-url { font-size: 11px; opacity: 0.6; }"
        ".location-icon-strip image { min-width: 14px; min-height: 14px; }");
}

GdkRGBA rgb(int r, int g, int b) { return GdkRGBA{r / 255.f, g / 255.f, b / 255.f, 1}; }

// The highlight of the selected row: a blue gradient from its top down (the
// table is flipped) and a 1-point line directly above and below it.
void paintHighlight(GtkWidget* row, GtkSnapshot* snapshot, const graphene_rect_t& box)
{
    if (!gtk_list_box_row_is_selected(GTK_LIST_BOX_ROW(row)))
        return;
    QVGradient(rgb(81, 112, 246), rgb(26, 67, 243)).drawInRect(snapshot, box, 90, true);
    const GdkRGBA above = rgb(73, 104, 234), below = rgb(14, 55, 231);
    // Both lines lie outside the row's box, in the gap that the 2px row margin leaves (for the
    // first row, in the table's top margin), so they take nothing from the row's own height.
    graphene_rect_t lineAbove = GRAPHENE_RECT_INIT(box.origin.x, box.origin.y - 1, box.size.width, 1);
    graphene_rect_t lineBelow = GRAPHENE_RECT_INIT(box.origin.x, box.origin.y + box.size.height, box.size.width, 1);
    gtk_snapshot_append_color(snapshot, &above, &lineAbove);
    gtk_snapshot_append_color(snapshot, &below, &lineBelow);
}

// GTK counts positions in an entry in characters while std::string counts bytes: "é" is 1 here and
// 2 in size(). A position passed to the entry must come from this count or from GTK.
long codePointLength(const std::string& s)
{
    long n = 0;
    std::size_t pos = 0;
    while (pos < s.size()) {
        Utf16::decodeUtf8(s, pos);
        ++n;
    }
    return n;
}

std::string codePointSuffix(const std::string& s, long from)
{
    std::size_t pos = 0;
    for (long i = 0; i < from && pos < s.size(); ++i)
        Utf16::decodeUtf8(s, pos);
    return s.substr(pos);
}

// In GTK 4 an entry is a wrapper whose typed text lives in a GtkText child; a margin for the text
// has to be set on that child.
GtkWidget* textChild(GtkWidget* entry)
{
    for (GtkWidget* c = gtk_widget_get_first_child(entry); c; c = gtk_widget_get_next_sibling(c))
        if (GTK_IS_TEXT(c))
            return c;
    return nullptr;
}

} // namespace

AutoCompleteTextField::AutoCompleteTextField(AutoCompleteDataSource* dataSource)
    : mDataSource(dataSource ? dataSource : &AutoCompleteDataSource::sharedDataSource())
{
    installStyle();
    // A new widget carries a floating reference; g_object_ref_sink turns it into a real one, which
    // the GRef then owns. The field thus keeps the entry alive even when its parent drops it.
    mEntry = adoptGRef(GTK_WIDGET(g_object_ref_sink(gtk_entry_new())));
    GtkWidget* entry = mEntry.get();
    gtk_widget_set_hexpand(entry, TRUE);
    gtk_widget_set_name(entry, "location-field");
    gtk_widget_add_css_class(entry, "location-field");

    // The icon strip at the right end, over the entry.
    mContainer = adoptGRef(GTK_WIDGET(g_object_ref_sink(gtk_overlay_new())));
    gtk_widget_set_hexpand(mContainer.get(), TRUE);
    gtk_overlay_set_child(GTK_OVERLAY(mContainer.get()), entry);
    mStrip = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_add_css_class(mStrip, "location-icon-strip");
    gtk_widget_set_halign(mStrip, GTK_ALIGN_END);
    gtk_widget_set_valign(mStrip, GTK_ALIGN_CENTER);
    gtk_widget_set_margin_end(mStrip, 3);
    mFeedImage = gtk_image_new_from_icon_name("application-rss+xml-symbolic");
    mSecureImage = gtk_image_new();
    for (GtkWidget* image : {mFeedImage, mSecureImage}) {
        gtk_widget_set_size_request(image, 20, 14);
        gtk_widget_set_visible(image, FALSE);
        gtk_box_append(GTK_BOX(mStrip), image);
        GtkGesture* click = gtk_gesture_click_new();
        // Button 0 lets every mouse button open the menu, not just the primary one.
        gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);
        g_signal_connect(click, "pressed", G_CALLBACK(+[](GtkGestureClick* g, int, double, double, gpointer self) {
            auto* f = static_cast<AutoCompleteTextField*>(self);
            GtkWidget* image = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(g));
            f->showIconMenu(image == f->mFeedImage);
        }), this);
        gtk_widget_add_controller(image, GTK_EVENT_CONTROLLER(click));
        gtk_widget_set_cursor_from_name(image, "default");
    }
    gtk_overlay_add_overlay(GTK_OVERLAY(mContainer.get()), mStrip);

    mConnections.emplace_back(entry, g_signal_connect(entry, "changed", G_CALLBACK(+[](GtkEditable*, gpointer self) {
        auto* f = static_cast<AutoCompleteTextField*>(self);
        // The signal is emitted inside the call that changes the text, so a counter raised around
        // that call is enough to tell the field's own changes from the user's.
        if (f->mSettingText)
            return;
        f->mUserHasTyped = true;
        // Read the text and the caret once the edit is complete.
        if (!f->mChangeIdle)
            f->mChangeIdle = g_idle_add_full(G_PRIORITY_HIGH_IDLE, +[](gpointer self) -> gboolean {
                auto* f = static_cast<AutoCompleteTextField*>(self);
                // Cleared first, so that an edit made during textDidChange can schedule another
                // call and the destructor does not remove a source that is already finished.
                // Replacing a selection emits "changed" for the deletion and again for the
                // insertion; the two share this one call.
                f->mChangeIdle = 0;
                f->textDidChange();
                return G_SOURCE_REMOVE;
            }, f, nullptr);
    }), this));
    // Return gets here after the key handler has let it through, with the address of a selected
    // row already in the entry.
    mConnections.emplace_back(entry, g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkEntry*, gpointer self) {
        auto* f = static_cast<AutoCompleteTextField*>(self);
        if (f->mAction)
            f->mAction();
    }), this));
    // The site icon: a click focuses the field.
    mConnections.emplace_back(entry, g_signal_connect(entry, "icon-release", G_CALLBACK(+[](GtkEntry*, GtkEntryIconPosition pos, gpointer self) {
        if (pos == GTK_ENTRY_ICON_PRIMARY)
            static_cast<AutoCompleteTextField*>(self)->selectAll();
    }), this));

    // The key commands, before the text takes the keys.
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                                                         gpointer self) -> gboolean {
        auto* f = static_cast<AutoCompleteTextField*>(self);
        // Lock keys are masked out, so that the comparisons with one exact set of modifiers also
        // hold while Caps Lock is on.
        const GdkModifierType mods = GdkModifierType(state & (GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK));
        const bool enter = keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter || keyval == GDK_KEY_ISO_Enter;
        if (enter && mods == GDK_ALT_MASK) {
            f->insertNewlineIgnoringFieldEditor();
            return TRUE;
        }
        if (mods == GDK_CONTROL_MASK && (keyval == GDK_KEY_v || keyval == GDK_KEY_V)) {
            GdkClipboard* clipboard = gtk_widget_get_clipboard(f->widget());
            if (gdk_content_formats_contain_gtype(gdk_clipboard_get_formats(clipboard), G_TYPE_STRING)) {
                // The read finishes later, when the entry or the field may be gone. The weak
                // reference answers null for a dead entry, and the "orvane-field" data is null
                // once the field's destructor has run, so both are asked before pasting.
                GWeakRef* ref = g_new0(GWeakRef, 1);
                g_weak_ref_init(ref, f->widget());
                gdk_clipboard_read_text_async(clipboard, nullptr, +[](GObject* source, GAsyncResult* result, gpointer data) {
                    auto* ref = static_cast<GWeakRef*>(data);
                    GCharPtr text(gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr));
                    if (GObject* entry = static_cast<GObject*>(g_weak_ref_get(ref))) {
                        if (auto* field = static_cast<AutoCompleteTextField*>(g_object_get_data(entry, "orvane-field")); field && text)
                            field->pasteText(text.get());
                        g_object_unref(entry);
                    }
                    g_weak_ref_clear(ref);
                    g_free(ref);
                }, ref);
            }
            return TRUE; // nothing but plain text is pasted
        }
        if ((mods == GDK_CONTROL_MASK && (keyval == GDK_KEY_z || keyval == GDK_KEY_y)) ||
            (mods == (GDK_CONTROL_MASK | GDK_SHIFT_MASK) && (keyval == GDK_KEY_z || keyval == GDK_KEY_Z))) {
            f->selectRowAt(-1); // undo or redo: the rows no longer fit the text
            f->clearResults();
            // FALSE passes the key on, and the entry carries out the undo or redo itself.
            return FALSE;
        }
        if (mods != 0 && !(mods == GDK_SHIFT_MASK && keyval == GDK_KEY_ISO_Left_Tab))
            return FALSE;
        const char* command = nullptr;
        switch (keyval) {
        case GDK_KEY_Up: case GDK_KEY_KP_Up: command = "moveUp:"; break;
        case GDK_KEY_Down: case GDK_KEY_KP_Down: command = "moveDown:"; break;
        case GDK_KEY_Page_Up: case GDK_KEY_KP_Page_Up: command = "scrollPageUp:"; break;
        case GDK_KEY_Page_Down: case GDK_KEY_KP_Page_Down: command = "scrollPageDown:"; break;
        case GDK_KEY_Tab: case GDK_KEY_KP_Tab: command = "insertTab:"; break;
        case GDK_KEY_BackSpace: command = "deleteBackward:"; break;
        case GDK_KEY_Delete: case GDK_KEY_KP_Delete: command = "deleteForward:"; break;
        case GDK_KEY_Return: case GDK_KEY_KP_Enter: case GDK_KEY_ISO_Enter: command = "insertNewline:"; break;
        case GDK_KEY_Escape: command = "cancel:"; break;
        default: return FALSE;
        }
        // TRUE ends the key here; FALSE lets it go on to the entry, which then deletes, moves the
        // caret or activates as usual.
        return f->doCommandBySelector(command);
    }), this);
    gtk_widget_add_controller(entry, keys);
    g_object_set_data(G_OBJECT(entry), "orvane-field", this);

    // Leaving the field ends the editing: the rows go.
    GtkEventController* focus = gtk_event_controller_focus_new();
    g_signal_connect(focus, "leave", G_CALLBACK(+[](GtkEventControllerFocus*, gpointer self) {
        static_cast<AutoCompleteTextField*>(self)->clearResults();
    }), this);
    gtk_widget_add_controller(entry, focus);

    // Drops: the dropped address or text becomes the whole text, all of it selected.
    GtkDropTarget* drop = gtk_drop_target_new(G_TYPE_STRING, GDK_ACTION_COPY);
    g_signal_connect(drop, "drop", G_CALLBACK(+[](GtkDropTarget*, const GValue* value, double, double, gpointer self) -> gboolean {
        auto* f = static_cast<AutoCompleteTextField*>(self);
        const char* dropped = g_value_get_string(value);
        if (!dropped)
            return TRUE;
        std::string text = Rules::cleanPastedText(dropped);
        // mSettingText is not raised here, so the drop counts as typing. The selection starts at 0
        // by the time textDidChange runs, which therefore starts no search and clears the rows if
        // none is selected.
        gtk_editable_set_text(GTK_EDITABLE(f->widget()), text.c_str());
        gtk_widget_grab_focus(f->widget());
        gtk_editable_select_region(GTK_EDITABLE(f->widget()), 0, -1);
        return TRUE;
    }), this);
    gtk_widget_add_controller(entry, GTK_EVENT_CONTROLLER(drop));

    // The popup's table.
    mTable = gtk_list_box_new();
    gtk_widget_add_css_class(mTable, "completion-rows");
    gtk_list_box_set_selection_mode(GTK_LIST_BOX(mTable), GTK_SELECTION_SINGLE);
    gtk_list_box_set_activate_on_single_click(GTK_LIST_BOX(mTable), TRUE);
    // Neither the list nor its rows may take the focus: it would leave the entry, and the "leave"
    // handler would clear the rows before a click could enter one.
    gtk_widget_set_can_focus(mTable, FALSE);
    g_signal_connect(mTable, "row-activated", G_CALLBACK(+[](GtkListBox*, GtkListBoxRow* row, gpointer self) {
        static_cast<AutoCompleteTextField*>(self)->onRowClicked(gtk_list_box_row_get_index(row));
    }), this);
    // Held by the field itself, so that the view with its table survives when the popup window is
    // dropped and made again.
    mPopupView = adoptGRef(GTK_WIDGET(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0))));
    gtk_widget_set_margin_top(mTable, 5);
    gtk_widget_set_margin_bottom(mTable, 5);
    gtk_box_append(GTK_BOX(mPopupView.get()), mTable);

    // Preferences and window size.
    auto& prefs = PreferenceManager::sharedInstance();
    bool found = false;
    // A preference that is not set leaves inline completion off but, below, the completion rows
    // on.
    mCompleteWhileTyping = prefs.getBooleanPref(kParunPrefInlineLocationBarAutocomplete, &found) && found;
    bool enabled = prefs.getBooleanPref(kParunPrefLocationBarAutocompleteEnabled, &found);
    mShouldAutocomplete = found ? enabled : true;
    prefs.addObserver(this, kParunPrefInlineLocationBarAutocomplete);
    prefs.addObserver(this, kParunPrefLocationBarAutocompleteEnabled);
    // The indexes are built a while after the first loaded page has painted (or
    // from the first typed text), so that their build does not compete with the start.
    if (!mDataSource->buildStarted())
        mObservers.emplace_back(kURLLoadNotification, nullptr, [this](const Notification&) { startIndexesAfterNextPaint(); });
    mObservers.emplace_back(kPrefChangedNotification, this, [this](const Notification& n) {
        prefChanged(n.userInfo.get(kPrefChangedPrefNameUserInfoKey).asString());
    });
    mObservers.emplace_back("NSWindowDidResizeNotification", nullptr, [this](const Notification& n) {
        // The observer hears of every window, so the field compares the sender with its own root.
        if (n.object && n.object == static_cast<const void*>(gtk_widget_get_root(widget())) && isOpen())
            resizePopup(true);
    });
}

AutoCompleteTextField::~AutoCompleteTextField()
{
    // The idle call holds a bare pointer to this field, so it must not be left to run.
    if (mChangeIdle)
        g_source_remove(mChangeIdle);
    mObservers.clear();
    if (auto* prefs = PreferenceManager::sharedInstanceDontCreate())
        prefs->removeObserver(this);
    if (mDataSource) {
        // The data source may be shared with other fields and outlive this one; it must not keep
        // this field as its delegate.
        mDataSource->delegateGone(this);
        mDataSource->cancelSearch();
    }
    mConnections.clear();
    // The entry lives on in its window until that goes: its focus, key and drop
    // controllers (the focus leaves it as the window is destroyed) must not
    // reach this field any more.
    if (mEntry) {
        ViewExtras::disconnectControllerHandlers(mEntry.get(), this);
        for (GtkWidget* image : {mFeedImage, mSecureImage})
            if (image)
                ViewExtras::disconnectControllerHandlers(image, this);
        g_object_set_data(G_OBJECT(mEntry.get()), "orvane-field", nullptr);
    }
    mPopupWin.reset();
    mMenuBridge.reset();
}

std::string AutoCompleteTextField::text() const { return gtk_editable_get_text(GTK_EDITABLE(mEntry.get())); }

void AutoCompleteTextField::prefChanged(const std::string& name)
{
    auto& prefs = PreferenceManager::sharedInstance();
    bool found = false;
    if (name == kParunPrefInlineLocationBarAutocomplete) {
        mCompleteWhileTyping = prefs.getBooleanPref(kParunPrefInlineLocationBarAutocomplete, &found) && found;
    } else if (name == kParunPrefLocationBarAutocompleteEnabled) {
        bool enabled = prefs.getBooleanPref(kParunPrefLocationBarAutocompleteEnabled, &found);
        mShouldAutocomplete = found ? enabled : true;
    }
}

// ---- Text ----

void AutoCompleteTextField::setURI(const std::string& text)
{
    // Kept as the address that a revert returns to when no mRevertTextSource is set.
    mLastURI = text;
    ++mSettingText;
    if (hasFocus() && this->text() != text) {
        // While edited: the whole text replaced, the caret at its end.
        gtk_editable_delete_text(GTK_EDITABLE(mEntry.get()), 0, -1);
        int pos = 0;
        gtk_editable_insert_text(GTK_EDITABLE(mEntry.get()), text.c_str(), int(text.size()), &pos);
        gtk_editable_set_position(GTK_EDITABLE(mEntry.get()), -1);
    } else {
        gtk_editable_set_text(GTK_EDITABLE(mEntry.get()), text.c_str());
    }
    --mSettingText;
    mUserHasTyped = false;
}

void AutoCompleteTextField::revertText()
{
    std::string address = mRevertTextSource ? mRevertTextSource() : mLastURI;
    clearResults();
    ++mSettingText;
    gtk_editable_set_text(GTK_EDITABLE(mEntry.get()), address.c_str());
    --mSettingText;
    mLastURI = address;
    mUserHasTyped = false;
    gtk_editable_select_region(GTK_EDITABLE(mEntry.get()), 0, -1);
}

void AutoCompleteTextField::setPlaceholder(const std::string& text)
{
    gtk_entry_set_placeholder_text(GTK_ENTRY(mEntry.get()), text.empty() ? nullptr : text.c_str());
    gtk_widget_set_tooltip_text(mEntry.get(), text.c_str());
}

bool AutoCompleteTextField::hasFocus() const
{
    GtkRoot* root = gtk_widget_get_root(mEntry.get());
    GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
    // In GTK 4 the focus is on the GtkText inside the entry rather than on the entry, hence the
    // ancestor test.
    return focus && (focus == mEntry.get() || gtk_widget_is_ancestor(focus, mEntry.get()));
}

void AutoCompleteTextField::selectAll()
{
    gtk_widget_grab_focus(mEntry.get());
    gtk_editable_select_region(GTK_EDITABLE(mEntry.get()), 0, -1);
}

// Searches for the text, or clears the rows, after a user's edit. A caret or selection start at 0
// has no letters in front of it, so no search starts. After a deletion the search runs without
// inline completion: with "example.com" completed from "exa", Backspace removes the selected
// "mple.com", and completing again would put it straight back.
void AutoCompleteTextField::textDidChange()
{
    const std::string current = text();
    int start = 0, end = 0;
    if (!gtk_editable_get_selection_bounds(GTK_EDITABLE(mEntry.get()), &start, &end))
        start = gtk_editable_get_position(GTK_EDITABLE(mEntry.get()));
    if (!current.empty() && start != 0)
        startSearch(current, !mBackspaced);
    else if (mSelectedRow < 0 || mBackspaced)
        clearResults();
    mBackspaced = false;
}

// Replaces everything from character `from` on with `tail` and selects the new part. For "exa"
// typed, a tail "mple.com" and `from` 3, the entry shows "example.com" with characters 3 to 11
// selected, so the next letter typed replaces the tail. With `from` 0 the whole text is replaced
// and nothing is selected. A `from` beyond the text, or a tail already there, changes nothing. The
// tail must not refer to mSearchString or to a result row, because clearResults may drop them
// before the tail is last read.
void AutoCompleteTextField::setStringUndoably(const std::string& tail, long from)
{
    const std::string current = text();
    const long length = codePointLength(current);
    if (from > length)
        return;
    if (codePointSuffix(current, from) == tail)
        return;
    ++mSettingText;
    GtkEditable* e = GTK_EDITABLE(mEntry.get());
    gtk_editable_delete_text(e, int(from), -1);
    int pos = int(from);
    gtk_editable_insert_text(e, tail.c_str(), int(tail.size()), &pos);
    gtk_editable_set_position(e, 0);
    --mSettingText;
    // What the text change means here: no search; the rows go when none is selected.
    if (mSelectedRow < 0)
        clearResults();
    const long newLength = from + codePointLength(tail);
    if (from >= 1 && from <= newLength)
        gtk_editable_select_region(e, int(from), -1);
}

// mSettingText is not raised, so a paste counts as typing and can lead to a search. The cleaned
// text takes the place of the selection; without one, start and end are both the caret and the
// deletion removes nothing.
void AutoCompleteTextField::pasteText(const std::string& pasted)
{
    std::string clean = Rules::cleanPastedText(pasted);
    GtkEditable* e = GTK_EDITABLE(mEntry.get());
    if (!gtk_editable_get_editable(e))
        return;
    int start = 0, end = 0;
    if (!gtk_editable_get_selection_bounds(e, &start, &end))
        start = end = gtk_editable_get_position(e);
    gtk_editable_delete_text(e, start, end);
    int pos = start;
    gtk_editable_insert_text(e, clean.c_str(), int(clean.size()), &pos);
    gtk_editable_set_position(e, pos);
}

void AutoCompleteTextField::insertNewlineIgnoringFieldEditor()
{
    if (mShowingErrorPage && mShowingErrorPage())
        return;
    // Text that makes no address ends in a beep, as does a field without mDownload; on an error
    // page the key is ignored silently.
    std::optional<std::string> address = Rules::downloadAddressForTypedText(text());
    if (address && mDownload)
        mDownload(*address);
    else
        beep();
}

void AutoCompleteTextField::beep() { gtk_widget_error_bell(mEntry.get()); }

// ---- Commands ----

bool AutoCompleteTextField::doCommandBySelector(const std::string& command)
{
    const long rows = rowCount();
    if (command == "insertNewline:") {
        // The row has to be entered while the source still has its rows; false then lets the entry
        // emit "activate", whose handler runs mAction with the new text in place.
        if (mSelectedRow >= 0)
            enterResult(mSelectedRow);
        // The text is opened next: the rows go rather than open again unselected.
        clearResults();
        return false;
    }
    if (command == "moveUp:") {
        if (!isOpen())
            return false;
        // A move up from row 0 gives -1, and completeResult then puts the typed text back.
        selectRowBy(-1);
        completeResult(mSelectedRow);
        return true;
    }
    if (command == "moveDown:") {
        if (isOpen()) {
            selectRowBy(1);
            completeResult(mSelectedRow);
            return true;
        }
        int start = 0, end = 0;
        bool selection = gtk_editable_get_selection_bounds(GTK_EDITABLE(mEntry.get()), &start, &end);
        long caret = gtk_editable_get_position(GTK_EDITABLE(mEntry.get()));
        // With the popup closed, Down at the end of a non-empty text asks for the rows again;
        // elsewhere the key keeps its usual meaning.
        if (!selection && caret == codePointLength(text()) && !text().empty()) {
            startSearch(text(), true);
            return true;
        }
        return false;
    }
    if (command == "scrollToBeginningOfDocument:" || command == "scrollPageUp:") {
        selectRowAt(0);
        completeResult(mSelectedRow);
        return false;
    }
    if (command == "scrollToEndOfDocument:" || command == "scrollPageDown:") {
        // With no rows this is -1, and selectRowAt returns without a change.
        selectRowAt(rows - 1);
        completeResult(mSelectedRow);
        return false;
    }
    if (command == "complete:") {
        selectRowBy(1);
        completeResult(mSelectedRow);
        return true;
    }
    if (command == "insertTab:") {
        if (isOpen()) {
            selectRowBy(1);
            completeResult(mSelectedRow);
            return true;
        }
        return false; // the next key view takes the focus
    }
    if (command == "deleteBackward:" || command == "deleteForward:") {
        // From two characters on, something can remain to search for; the flag carries over to
        // textDidChange, which then searches without completing.
        if (codePointLength(text()) >= 2) {
            selectRowAt(-1);
            mBackspaced = true;
        }
        return false;
    }
    if (command == "cancel:") {
        revertText();
        return true;
    }
    return false;
}

// ---- Searching and rows ----

long AutoCompleteTextField::rowCount() const { return mDataSource ? long(mDataSource->rowCount()) : 0; }

// mSearchString and mCompleteResult must be set before the search, because the source calls
// searchResultsAvailable before performSearchWithString returns, and the work done there reads
// both.
void AutoCompleteTextField::startSearch(const std::string& text, bool complete)
{
    if (!mShouldAutocomplete)
        return;
    mSearchString = text;
    mCompleteResult = complete;
    mDataSource->performSearchWithString(text, this);
}

void AutoCompleteTextField::startIndexesAfterNextPaint()
{
    // Load notifications may keep coming until the build starts; the flag lets just the first one
    // connect to the clock.
    if (mIndexStartScheduled || mDataSource->buildStarted())
        return;
    mIndexStartScheduled = true;
    GdkFrameClock* clock = gtk_widget_get_frame_clock(mEntry.get());
    // An entry that is not realized has no frame clock, so the delay is counted from now.
    if (!clock) {
        mDataSource->startBuildingAfterDelay(AutoCompleteDataSource::kBuildDelayAfterFirstPage);
        return;
    }
    mConnections.emplace_back(clock, g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
        static_cast<AutoCompleteTextField*>(self)->mDataSource->startBuildingAfterDelay(
            AutoCompleteDataSource::kBuildDelayAfterFirstPage);
    }), this));
}

void AutoCompleteTextField::searchResultsAvailable()
{
    if (rowCount() == 0) {
        closePopup();
        return;
    }
    // The order matters: reloadRows makes the list rows and resets the selection, openPopup sizes
    // and shows the popup, and completeDefaultResult then selects the first of the new rows or
    // none.
    reloadRows();
    openPopup();
    completeDefaultResult();
}

void AutoCompleteTextField::completeDefaultResult()
{
    // Both have to agree: the search that ran (a deletion asks for no completion) and the user's
    // preference.
    if (mCompleteResult && mCompleteWhileTyping) {
        selectRowAt(0);
        completeResult(0);
    } else {
        selectRowAt(-1);
    }
}

void AutoCompleteTextField::cancelSearch()
{
    if (mDataSource)
        mDataSource->cancelSearch();
}

// Ends a completion as a whole. The source's rows go together with the selection and the popup,
// because rowCount() and resultForRow() read the source directly and would otherwise answer for
// rows no longer shown.
void AutoCompleteTextField::clearResults()
{
    mSearchString.reset();
    mSelectedRow = -1;
    if (mDataSource)
        mDataSource->cancelSearch();
    closePopup();
}

// Selects a row, or none for -1, and opens the popup if it was hidden. Callers pass a `row` below
// rowCount(), as rowForStep does. Without rows nothing happens and mSelectedRow keeps its value.
void AutoCompleteTextField::selectRowAt(long row)
{
    if (row < -1 || rowCount() == 0)
        return;
    openPopup();
    mSelectedRow = row;
    if (row == -1) {
        gtk_list_box_unselect_all(GTK_LIST_BOX(mTable));
        return;
    }
    if (GtkListBoxRow* r = gtk_list_box_get_row_at_index(GTK_LIST_BOX(mTable), int(row)))
        gtk_list_box_select_row(GTK_LIST_BOX(mTable), r);
}

void AutoCompleteTextField::selectRowBy(long step)
{
    long target = Rules::rowForStep(mSelectedRow, step, rowCount());
    selectRowAt(target);
}

void AutoCompleteTextField::completeResult(long row)
{
    if (row < 0) {
        if (mSearchString) {
            // A copy, because setStringUndoably calls clearResults when no row is selected, and
            // that resets mSearchString.
            std::string typed = *mSearchString;
            setStringUndoably(typed, 0);
            gtk_editable_set_position(GTK_EDITABLE(mEntry.get()), -1);
        }
        return;
    }
    const AutoCompleteResult* result = mDataSource->resultForRow(row);
    if (!result || !mSearchString)
        return;
    if (auto rest = Rules::completionAfterTypedText(*mSearchString, result->url()))
        setStringUndoably(*rest, codePointLength(*mSearchString));
}

void AutoCompleteTextField::enterResult(long row)
{
    const AutoCompleteResult* result = row >= 0 ? mDataSource->resultForRow(row) : nullptr;
    if (!result)
        return;
    // A copy: on a click no row may be selected, in which case setStringUndoably clears the
    // source's rows and would leave `result` dangling.
    std::string url = result->url();
    setStringUndoably(url, 0);
    closePopup();
}

// The row is read before clearResults empties the source, and mAction comes last, with the address
// already in the entry.
void AutoCompleteTextField::onRowClicked(long row)
{
    enterResult(row);
    clearResults();
    if (mAction)
        mAction();
}

void AutoCompleteTextField::reloadRows()
{
    while (GtkWidget* child = gtk_widget_get_first_child(mTable))
        gtk_list_box_remove(GTK_LIST_BOX(mTable), child);
    // The list rows are made in the order of the results, since the index of a clicked list row is
    // used as the index into them.
    for (const AutoCompleteResult& result : mDataSource->results()) {
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
        gtk_widget_set_size_request(box, -1, kRowHeight);
        GtkWidget* image = gtk_image_new();
        if (GRef<GdkPaintable> icon = SiteIconTextures::paintableForReference(result.icon()))
            gtk_image_set_from_paintable(GTK_IMAGE(image), icon.get());
        gtk_image_set_pixel_size(GTK_IMAGE(image), 16);
        gtk_widget_set_size_request(image, 16, 16);
        gtk_widget_set_valign(image, GTK_ALIGN_CENTER);
        GtkWidget* title = gtk_label_new(result.title().c_str());
        gtk_widget_add_css_class(title, "completion-title");
        gtk_label_set_ellipsize(GTK_LABEL(title), PANGO_ELLIPSIZE_MIDDLE);
        GtkWidget* url = gtk_label_new(result.url().c_str());
        gtk_widget_add_css_class(url, "completion-url");
        gtk_label_set_ellipsize(GTK_LABEL(url), PANGO_ELLIPSIZE_END);
        GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
        gtk_box_set_homogeneous(GTK_BOX(texts), TRUE);
        gtk_widget_set_hexpand(texts, TRUE);
        for (GtkWidget* label : {title, url}) {
            // The popup takes the field's width; long texts are shortened to it.
            gtk_label_set_max_width_chars(GTK_LABEL(label), 1);
            gtk_label_set_xalign(GTK_LABEL(label), 0);
            gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
            gtk_widget_set_hexpand(label, TRUE);
            gtk_box_append(GTK_BOX(texts), label);
        }
        gtk_widget_set_valign(url, GTK_ALIGN_BASELINE);
        gtk_widget_set_valign(title, GTK_ALIGN_BASELINE);
        gtk_box_append(GTK_BOX(box), image);
        gtk_box_append(GTK_BOX(box), texts);
        GtkWidget* row = PaintedWidgets::listBoxRowNew(paintHighlight);
        gtk_list_box_row_set_child(GTK_LIST_BOX_ROW(row), box);
        gtk_list_box_append(GTK_LIST_BOX(mTable), row);
        gtk_widget_set_can_focus(row, FALSE);
    }
    // The new list rows come unselected, so an index from the former rows must not stay.
    mSelectedRow = -1;
}

// ---- Popup ----

bool AutoCompleteTextField::isOpen() const { return mPopupWin && mPopupWin->isVisible(); }

void AutoCompleteTextField::updatePopupAppearance()
{
    if (!mPopupWin)
        return;
    // Asked each time the popup opens, so that a change between light and dark appearance is taken
    // up.
    const bool dark = ViewExtras::hasDarkAppearance(mEntry.get());
    const GdkRGBA background = dark ? GdkRGBA{0.17f, 0.17f, 0.17f, 1} : GdkRGBA{1, 1, 1, 1};
    const GdkRGBA border = dark ? GdkRGBA{1, 1, 1, 0.15f} : GdkRGBA{0, 0, 0, 0.15f};
    mPopupWin->setBackgroundColor(background);
    mPopupWin->setBorderColor(border);
}

void AutoCompleteTextField::openPopup()
{
    updatePopupAppearance();
    // Forced, as the popup is not yet visible at its first opening; this call also creates it, and
    // leaves mPopupWin null when the entry has never been in a window.
    resizePopup(true);
    if (mPopupWin && !mPopupWin->isVisible())
        mPopupWin->show();
}

void AutoCompleteTextField::resizePopup(bool force)
{
    const long rows = rowCount();
    if (rows == 0) {
        closePopup();
        return;
    }
    if (!force && !isOpen())
        return;
    GtkWindow* window = GTK_WINDOW(gtk_widget_get_root(mEntry.get()));
    if (!window || !GTK_IS_WINDOW(window))
        return;
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(mEntry.get(), GTK_WIDGET(window), &bounds))
        return;
    const double width = bounds.size.width;
    auto frames = Rules::popupFrames(width, kRowHeight, rows);
    gtk_widget_set_size_request(mPopupView.get(), int(frames.containerWidth), int(frames.containerHeight));
    gtk_widget_set_size_request(mTable, int(frames.containerWidth), int(frames.tableHeight));
    const RQAttachedWindow::Point point{bounds.origin.x + width / 2, bounds.origin.y + bounds.size.height};
    // For a new parent window the popup is made again. The old one is dropped first, because a
    // widget can have just one parent and mPopupView is used again.
    if (!mPopupWin || mPopupParent != window) {
        mPopupWin.reset();
        mPopupWin = RQAttachedWindow::initWithView(mPopupView.get(), point, window, 1, Rules::kPopupDistance);
        mPopupParent = window;
        if (!mPopupWin)
            return;
        mPopupWin->setArrowHeight(0);
        mPopupWin->setViewMargin(1);
        mPopupWin->setBorderWidth(0);
        mPopupWin->setCornerRadius(5);
        mPopupWin->setHasArrow(0);
        gtk_widget_add_css_class(mPopupWin->popover(), "completion-popup");
        // openPopup set the colours before there was a popup, so they are set here for a new one.
        updatePopupAppearance();
    }
    mPopupWin->viewSizeChanged();
    mPopupWin->setPoint(point, 1);
}

void AutoCompleteTextField::closePopup()
{
    if (mPopupWin && mPopupWin->isVisible())
        mPopupWin->hide();
}

// ---- Icons ----

void AutoCompleteTextField::setPageProxyIcon(const std::string& iconName)
{
    mIcon = iconName;
    if (GRef<GdkPaintable> icon = SiteIconTextures::paintableForReference(iconName))
        gtk_entry_set_icon_from_paintable(GTK_ENTRY(mEntry.get()), GTK_ENTRY_ICON_PRIMARY, icon);
    else
        gtk_entry_set_icon_from_icon_name(GTK_ENTRY(mEntry.get()), GTK_ENTRY_ICON_PRIMARY, nullptr);
    // Setting the drag source needs an icon, so it is repeated here for an icon that comes after
    // the address.
    setPageForDragging(mDragURL, mDragTitle);
}

void AutoCompleteTextField::setPageForDragging(const std::string& url, const std::string& title)
{
    mDragURL = url;
    mDragTitle = title;
    // A storage type of zero is GTK_IMAGE_EMPTY: the entry has no icon to drag.
    if (url.empty() || URIUtils::isBlankURL(url) || !gtk_entry_get_icon_storage_type(GTK_ENTRY(mEntry.get()), GTK_ENTRY_ICON_PRIMARY))
        return; // nothing to drag from a blank page
    GBytes* uriList = g_bytes_new(url.c_str(), url.size());
    GdkContentProvider* providers[] = {
        gdk_content_provider_new_for_bytes("text/uri-list", uriList),
        gdk_content_provider_new_typed(G_TYPE_STRING, url.c_str()),
    };
    // The union takes over both providers, so they are not released here; the entry takes its own
    // reference to the union, and ours is given up below.
    GdkContentProvider* provider = gdk_content_provider_new_union(providers, 2);
    g_bytes_unref(uriList);
    gtk_entry_set_icon_drag_source(GTK_ENTRY(mEntry.get()), GTK_ENTRY_ICON_PRIMARY, provider,
                                   GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_LINK));
    g_object_unref(provider);
}

void AutoCompleteTextField::setSecureState(int state)
{
    mSecureState = state;
    // State 1 shows the lock and 2 the broken lock; any other value hides the icon. A named theme
    // icon stands in when there is no image for the reference.
    if (state == 1 || state == 2) {
        if (GRef<GdkPaintable> icon = SiteIconTextures::paintableForReference(state == 1 ? "security_lock" : "security_broken"))
            gtk_image_set_from_paintable(GTK_IMAGE(mSecureImage), icon.get());
        else
            gtk_image_set_from_icon_name(GTK_IMAGE(mSecureImage), state == 1 ? "channel-secure-symbolic" : "channel-insecure-symbolic");
        displaySecureIcon(true);
    } else {
        displaySecureIcon(false);
    }
}

void AutoCompleteTextField::displaySecureIcon(bool show)
{
    mSecureIconShown = show;
    updateStrip();
}

void AutoCompleteTextField::displayFeedIcon(bool show)
{
    mFeedIconShown = show;
    updateStrip();
}

void AutoCompleteTextField::updateStrip()
{
    gtk_widget_set_visible(mFeedImage, mFeedIconShown);
    gtk_widget_set_visible(mSecureImage, mSecureIconShown);
    // Just the width is used here: 0, 22 or 42. It depends on the number of icons and not on the
    // entry's width, which is 0 before the first layout.
    auto strip = Rules::iconStrip(gtk_widget_get_width(mEntry.get()), mFeedIconShown, mSecureIconShown);
    // The text stops short of the strip.
    if (GtkWidget* text = textChild(mEntry.get()))
        gtk_widget_set_margin_end(text, int(strip.width));
}

void AutoCompleteTextField::setFeedIconContextMenu(std::shared_ptr<Menu> menu)
{
    // Done before the assignment, which may release the last reference to the old menu while the
    // bridge still refers to it.
    dropIconMenuBridgeOf(mFeedMenu.get());
    mFeedMenu = std::move(menu);
}

void AutoCompleteTextField::setSecureIconContextMenu(std::shared_ptr<Menu> menu)
{
    dropIconMenuBridgeOf(mSecureMenu.get());
    mSecureMenu = std::move(menu);
}

void AutoCompleteTextField::dropIconMenuBridgeOf(const Menu* menu)
{
    // A bridge never outlives the menu it shows (the feed menu is rebuilt each
    // time it is about to show).
    if (mMenuBridge && menu && &mMenuBridge->menu() == menu)
        mMenuBridge.reset();
}

void AutoCompleteTextField::showIconMenu(bool feed)
{
    // Posted before mFeedMenu is read, so that a receiver can still set a new menu for this
    // showing.
    if (feed)
        NotificationCenter::defaultCenter().post(kWillShowFeedMenuNotification, mStrip);
    std::shared_ptr<Menu> menu = feed ? mFeedMenu : mSecureMenu;
    if (!menu)
        return;
    // The bridge refers to the menu without owning it: mFeedMenu or mSecureMenu keeps it alive
    // after this local pointer is gone.
    mMenuBridge = std::make_unique<MenuBridge>(*menu);
    mMenuBridge->popup(feed ? mFeedImage : mSecureImage);
}

} // namespace orvane

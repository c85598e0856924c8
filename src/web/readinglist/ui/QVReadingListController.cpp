/*
 * Runs the reading list sidebar and the windows that show saved copies. The widgets are built on
 * the first call of view(); after that a search, a filter change or a change notification from the
 * store leads to reload(), which rebuilds the rows from a fresh query. Row i of the list stands
 * for mEntries[i], and the selection code, and so the commands on the selection, rest on that
 * pairing. Captures and saved pages are finished in callbacks that may run late, so these test a
 * weak pointer to mAlive before they touch the controller. Once invalidate() has run, the
 * controller stays off.
 */
#include "web/readinglist/ui/QVReadingListController.h"

#include "toolkit/ui/ViewExtras.h"

#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "toolkit/ui/AlertController.h"
#include "web/readinglist/QVReadingListRules.h"
#include "web/view/ui/QVBrowserView.h"
#include "web/readinglist/ui/QVSavedPageView.h"

#include <algorithm>

namespace orvane {

namespace {

using Rules = QVReadingListRules;
constexpr const char* kEntryIDKey = "orvane-reading-entry";

// Gives an empty string for an entry without an "id", so callers need no separate test for a
// missing column.
std::string entryID(const Dictionary& entry)
{
    auto it = entry.find("id");
    return it == entry.end() ? std::string() : it->second.asString();
}

// The text is set as plain text, not Pango markup, so a page title with "<" or "&" in it appears
// as written. Long text is cut with an ellipsis and kept to one line.
GtkWidget* label(const std::string& text, const char* cssClass = nullptr)
{
    GtkWidget* l = gtk_label_new(text.c_str());
    gtk_label_set_xalign(GTK_LABEL(l), 0);
    gtk_label_set_ellipsize(GTK_LABEL(l), PANGO_ELLIPSIZE_END);
    gtk_label_set_single_line_mode(GTK_LABEL(l), TRUE);
    if (cssClass)
        gtk_widget_add_css_class(l, cssClass);
    return l;
}

} // namespace

// The store is a function-local static, so callers share one and get a plain pointer they must not
// delete. A null result has two meanings: with the preference off, `error` is left untouched; when
// opening failed, `error` goes to initWithDirectory(). After a failure `store` stays empty, so the
// next call tries again.
QVReadingListStore* QVReadingListController::sharedStore(Error* error)
{
    static std::unique_ptr<QVReadingListStore> store;
    if (!PreferenceManager::sharedInstance().readingListEnabled())
        return nullptr;
    std::string directory = PreferenceManager::sharedInstance().profilePath() + "/ReadingList";
    if (store && store->directory() != directory)
        store.reset(); // the profile folder is settled once; only a test process changes it between windows
    if (!store)
        store = QVReadingListStore::initWithDirectory(directory, error);
    return store.get();
}

QVReadingListController::QVReadingListController(QVReadingListStore* store) : mStore(store)
{
    PreferenceManager::sharedInstance().addObserver(this, kOrvanePrefReadingListEnabled);
    mObservers.emplace_back(kPrefChangedNotification, this, [this](const Notification&) { readingListPrefChanged(); });
    // Bound to this one store as the sender, so the list follows changes to its own library,
    // including those made through another controller that shares it.
    mObservers.emplace_back(QVReadingListChanged, store, [this](const Notification&) { reload(); });
}

QVReadingListController::~QVReadingListController()
{
    *mAlive = false;
    invalidate();
    // The view may stay in its window until the window is destroyed, after this
    // controller: none of its signals may reach it then.
    if (mView)
        ViewExtras::disconnectHandlersInTree(mView.get(), this);
    // A pointer that is already null was cleared by GObject when its widget was finalized, and has
    // no weak reference left to remove. For the others the reference must go now, or GObject would
    // later write null into the memory of a deleted controller.
    for (GtkWidget** w : {&mSearch, &mTable, &mOpen, &mRetry, &mEmpty})
        if (*w)
            g_object_remove_weak_pointer(G_OBJECT(*w), reinterpret_cast<gpointer*>(w));
    // Asks for the manager without creating it, so that a controller going away late in shutdown
    // does not bring the preferences up again just to unregister.
    if (auto* prefs = PreferenceManager::sharedInstanceDontCreate())
        prefs->removeObserver(this);
    mObservers.clear();
}

// Both conditions matter: mInvalidated is set by invalidate() and not reset here, so turning the
// preference off and on again does not revive this controller. The user actions and late callbacks
// test this first.
bool QVReadingListController::enabled() const
{
    return !mInvalidated && PreferenceManager::sharedInstance().readingListEnabled();
}

// Acts only on the change to off. mFeatureDisabled is set as well as mInvalidated so that a
// capture already under way can tell a disabled feature from a sidebar that was merely closed.
void QVReadingListController::readingListPrefChanged()
{
    if (!PreferenceManager::sharedInstance().readingListEnabled()) {
        mFeatureDisabled = true;
        invalidate();
    }
}

// Cuts the controller off from its host, its undo actions and its reader windows. It can run
// twice, once when the preference goes off and again from the destructor; the second pass finds no
// host and no readers and does nothing more.
void QVReadingListController::invalidate()
{
    mInvalidated = true;
    // The undo actions hold `this`, so they are removed while mHost can still be asked for the
    // undo manager; after the next statement there is no way to reach it.
    if (mHost)
        if (UndoManager* undo = mHost->readingListUndoManager())
            undo->removeAllActionsWithTarget(this);
    mHost = nullptr;
    // The list is moved out before any window is destroyed, so code that runs during the
    // destruction sees an empty mReaders and cannot disturb this loop. The local vector keeps each
    // saved page alive until all the windows have gone.
    auto readers = std::move(mReaders);
    mReaders.clear();
    for (auto& r : readers) {
        QVSavedPageView* saved = r.saved.get();
        // The callback holds this controller, so it is dropped before the window and its page are
        // taken down.
        saved->setOpenLiveURL(nullptr);
        gtk_window_destroy(r.window);
    }
}

// Null until the view exists and has been placed in a window; showError() passes that null on as
// the alert's parent.
GtkWindow* QVReadingListController::window() const
{
    if (!mView)
        return nullptr;
    GtkRoot* root = gtk_widget_get_root(mView.get());
    return root && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
}

GtkWidget* QVReadingListController::view()
{
    if (!mView)
        loadView();
    return mView.get();
}

void QVReadingListController::loadView()
{
    GtkWidget* root = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
    // A new widget has a floating reference. Sinking it makes a real one, which mView adopts, so
    // the view outlives its removal from a window for as long as the controller holds it.
    g_object_ref_sink(root);
    mView = adoptGRef(root);
    gtk_widget_add_css_class(root, "sidebar");
    // Because mView keeps the object alive, a destroyed view is not a null pointer. This flag is
    // how the other methods learn that its widgets must be left alone.
    g_signal_connect(root, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
        static_cast<QVReadingListController*>(self)->mViewDestroyed = true;
    }), this);
    gtk_widget_set_size_request(root, 240, -1);
    for (auto margin : {gtk_widget_set_margin_top, gtk_widget_set_margin_bottom, gtk_widget_set_margin_start, gtk_widget_set_margin_end})
        margin(root, 12);

    GtkWidget* title = label("Reading List");
    PangoAttrList* bold = pango_attr_list_new();
    pango_attr_list_insert(bold, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    // Pango takes font sizes in units of 1/PANGO_SCALE of a point, so this is 16 points.
    pango_attr_list_insert(bold, pango_attr_size_new(16 * PANGO_SCALE));
    gtk_label_set_attributes(GTK_LABEL(title), bold);
    pango_attr_list_unref(bold);
    gtk_box_append(GTK_BOX(root), title);

    mSearch = gtk_search_entry_new();
    g_object_set(mSearch, "placeholder-text", "Search saved pages", nullptr);
    gtk_accessible_update_property(GTK_ACCESSIBLE(mSearch), GTK_ACCESSIBLE_PROPERTY_LABEL, "Search Reading List", -1);
    g_signal_connect(mSearch, "search-changed", G_CALLBACK(+[](GtkSearchEntry*, gpointer self) {
        static_cast<QVReadingListController*>(self)->reload();
    }), this);
    gtk_box_append(GTK_BOX(root), mSearch);

    GtkWidget* filter = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_add_css_class(filter, "linked");
    const char* segments[] = {"All", "Unread", "Read"};
    for (int i = 0; i < 3; ++i) {
        mFilterButtons[i] = gtk_toggle_button_new_with_label(segments[i]);
        if (i > 0)
            gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(mFilterButtons[i]), GTK_TOGGLE_BUTTON(mFilterButtons[0]));
        g_object_set_data(G_OBJECT(mFilterButtons[i]), "segment", GINT_TO_POINTER(i));
        gtk_box_append(GTK_BOX(filter), mFilterButtons[i]);
    }
    // "All" is made active before the handlers below are connected, so this first change does not
    // start a reload while the list has not been built.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(mFilterButtons[0]), TRUE);
    for (GtkWidget* b : mFilterButtons)
        g_signal_connect(b, "toggled", G_CALLBACK(+[](GtkToggleButton* b, gpointer self) {
            // Choosing another segment emits "toggled" twice, once for the button that goes off
            // and once for the one that comes on. Only the latter sets the filter and reloads, so
            // going from "All" to "Read" runs one query with segment 2.
            if (!gtk_toggle_button_get_active(b))
                return;
            auto* c = static_cast<QVReadingListController*>(self);
            c->mFilterSegment = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "segment"));
            c->reload();
        }), this);
    gtk_box_append(GTK_BOX(root), filter);

    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    using Bound = std::pair<QVReadingListController*, void (QVReadingListController::*)()>;
    auto button = [&](const char* title, void (QVReadingListController::*action)()) {
        GtkWidget* b = gtk_button_new_with_label(title);
        GCallback clicked = G_CALLBACK(+[](GtkButton*, gpointer data) {
            auto* p = static_cast<Bound*>(data);
            (p->first->*(p->second))();
        });
        // A pointer to a member function does not fit in a gpointer, so the controller and the
        // action travel in a heap pair. The closure's destroy notify deletes it when the handler
        // is disconnected or the button goes away.
        g_signal_connect_data(b, "clicked", clicked, new Bound(this, action),
                              [](gpointer data, GClosure*) { delete static_cast<Bound*>(data); }, GConnectFlags(0));
        gtk_box_append(GTK_BOX(buttons), b);
        return b;
    };
    button("Add Page", &QVReadingListController::saveCurrentPage);
    mOpen = button("Open", &QVReadingListController::openSaved);
    mRetry = button("Retry", &QVReadingListController::retry);
    gtk_box_append(GTK_BOX(root), buttons);

    mTable = gtk_list_box_new();
    gtk_list_box_set_selection_mode(GTK_LIST_BOX(mTable), GTK_SELECTION_MULTIPLE);
    // A single click only selects; "row-activated" then comes from a double click or Enter and
    // opens the saved copy.
    gtk_list_box_set_activate_on_single_click(GTK_LIST_BOX(mTable), FALSE);
    gtk_accessible_update_property(GTK_ACCESSIBLE(mTable), GTK_ACCESSIBLE_PROPERTY_LABEL, "Saved pages", -1);
    g_signal_connect(mTable, "selected-rows-changed", G_CALLBACK(+[](GtkListBox*, gpointer self) {
        auto* c = static_cast<QVReadingListController*>(self);
        // While rows are being replaced, the list and mEntries do not match, and selection signals
        // would read the wrong entries. The code that sets mReloading updates the buttons itself
        // at the end.
        if (!c->mReloading)
            c->updateSelectionControls();
    }), this);
    g_signal_connect(mTable, "row-activated", G_CALLBACK(+[](GtkListBox*, GtkListBoxRow*, gpointer self) {
        static_cast<QVReadingListController*>(self)->openSaved();
    }), this);
    GtkEventController* keys = gtk_event_controller_key_new();
    g_signal_connect(keys, "key-pressed", G_CALLBACK(+[](GtkEventControllerKey*, guint key, guint, GdkModifierType, gpointer self) -> gboolean {
        auto* c = static_cast<QVReadingListController*>(self);
        if (key == GDK_KEY_Delete || key == GDK_KEY_BackSpace) {
            c->deleteSelected();
            // TRUE stops the key here, so a delete in the list is not handled again further up.
            return TRUE;
        }
        return FALSE;
    }), this);
    gtk_widget_add_controller(mTable, keys);

    // The context menu: a right click on an unselected row selects it alone.
    GMenu* menu = g_menu_new();
    // The "rl." prefix names the action group put on the root box below, which GTK finds by
    // walking up from the menu's parent. The rest of each name must match both the action table
    // here and the list in contextClick(); a name that is missing there gives a menu item that
    // cannot be used or a failed lookup.
    g_menu_append(menu, "Open Saved Copy", "rl.open-saved");
    g_menu_append(menu, "Open Live Page in New Tab", "rl.open-live");
    g_menu_append(menu, "Mark Read / Unread", "rl.toggle-read");
    g_menu_append(menu, "Star / Unstar", "rl.toggle-star");
    g_menu_append(menu, "Retry Capture of Current Page", "rl.retry");
    g_menu_append(menu, "Delete", "rl.delete");
    GSimpleActionGroup* group = g_simple_action_group_new();
    struct ActionDef {
        const char* name;
        void (QVReadingListController::*action)();
    };
    // The table is static because each action keeps the address of its element and reads it on
    // activation, long after loadView() has returned.
    static const ActionDef actions[] = {{"open-saved", &QVReadingListController::openSaved}, {"open-live", &QVReadingListController::openLive},
                                        {"toggle-read", &QVReadingListController::toggleRead}, {"toggle-star", &QVReadingListController::toggleStar},
                                        {"retry", &QVReadingListController::retry}, {"delete", &QVReadingListController::deleteSelected}};
    for (const auto& def : actions) {
        GSimpleAction* a = g_simple_action_new(def.name, nullptr);
        g_object_set_data(G_OBJECT(a), "controller", this);
        g_object_set_data(G_OBJECT(a), "definition", const_cast<ActionDef*>(&def));
        g_signal_connect(a, "activate", G_CALLBACK(+[](GSimpleAction* a, GVariant*, gpointer) {
            auto* c = static_cast<QVReadingListController*>(g_object_get_data(G_OBJECT(a), "controller"));
            auto* d = static_cast<ActionDef*>(g_object_get_data(G_OBJECT(a), "definition"));
            (c->*(d->action))();
        }), nullptr);
        g_action_map_add_action(G_ACTION_MAP(group), G_ACTION(a));
        g_object_unref(a);
    }
    gtk_widget_insert_action_group(root, "rl", G_ACTION_GROUP(group));
    // The list box takes over the reference to the menu and frees it when it goes. contextClick()
    // fetches the model from here each time it builds a popover.
    g_object_set_data_full(G_OBJECT(mTable), "menu", menu, g_object_unref);
    // "group" is the plain pointer that contextClick() looks up, while "group-ref" owns the
    // reference from creation. Keeping both on the list box means the lookup stays valid for as
    // long as the list box does.
    g_object_set_data(G_OBJECT(mTable), "group", group);
    g_object_set_data_full(G_OBJECT(mTable), "group-ref", group, g_object_unref);
    GtkGesture* click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_SECONDARY);
    g_signal_connect(click, "pressed", G_CALLBACK(contextClick), this);
    gtk_widget_add_controller(mTable, GTK_EVENT_CONTROLLER(click));

    GtkWidget* scroll = gtk_scrolled_window_new();
    // With no horizontal scrolling, rows are held to the sidebar's width, which is what makes
    // their long labels end in an ellipsis.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroll), mTable);
    gtk_widget_set_vexpand(scroll, TRUE);
    GtkWidget* overlay = gtk_overlay_new();
    gtk_overlay_set_child(GTK_OVERLAY(overlay), scroll);
    mEmpty = gtk_label_new("Add the current page to save it here.");
    gtk_label_set_wrap(GTK_LABEL(mEmpty), TRUE);
    gtk_label_set_justify(GTK_LABEL(mEmpty), GTK_JUSTIFY_CENTER);
    gtk_widget_add_css_class(mEmpty, "dim-label");
    gtk_widget_set_halign(mEmpty, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(mEmpty, GTK_ALIGN_CENTER);
    gtk_widget_set_margin_start(mEmpty, 10);
    gtk_widget_set_margin_end(mEmpty, 10);
    // The note lies over the list, so it lets the pointer through to the list box below, where
    // right clicks are handled.
    gtk_widget_set_can_target(mEmpty, FALSE);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), mEmpty);
    gtk_widget_set_vexpand(overlay, TRUE);
    gtk_box_append(GTK_BOX(root), overlay);

    GtkWidget* note = gtk_label_new("Saved on this computer. Opening a copy does not mark it read.");
    gtk_label_set_wrap(GTK_LABEL(note), TRUE);
    gtk_label_set_xalign(GTK_LABEL(note), 0);
    gtk_widget_add_css_class(note, "dim-label");
    gtk_widget_add_css_class(note, "caption");
    gtk_box_append(GTK_BOX(root), note);
    // The window may take the widgets down before this controller goes.
    for (GtkWidget** w : {&mSearch, &mTable, &mOpen, &mRetry, &mEmpty})
        g_object_add_weak_pointer(G_OBJECT(*w), reinterpret_cast<gpointer*>(w));
    // Comes last because reload() returns without doing anything unless the search field, the
    // table and the empty note all exist.
    reload();
}

void QVReadingListController::contextClick(GtkGestureClick* g, int, double x, double y, gpointer self)
{
    auto* c = static_cast<QVReadingListController*>(self);
    if (!c->enabled())
        return;
    GtkListBoxRow* row = gtk_list_box_get_row_at_y(GTK_LIST_BOX(c->mTable), int(y));
    // A right click inside an existing selection keeps it, so a command can act on several rows.
    // One below the last row has no row and leaves the selection as it is.
    if (row && !gtk_list_box_row_is_selected(row)) {
        gtk_list_box_unselect_all(GTK_LIST_BOX(c->mTable));
        gtk_list_box_select_row(GTK_LIST_BOX(c->mTable), row);
    }
    auto selected = c->selectedEntries();
    auto* group = G_ACTION_MAP(g_object_get_data(G_OBJECT(c->mTable), "group"));
    using Cmd = QVReadingListRules::Command;
    // The actions are enabled or disabled for the present selection just before the menu shows;
    // they are not kept up to date in between.
    std::pair<const char*, Cmd> items[] = {{"open-saved", Cmd::OpenSaved}, {"open-live", Cmd::OpenLive}, {"toggle-read", Cmd::ToggleRead},
                                           {"toggle-star", Cmd::ToggleStar}, {"retry", Cmd::Retry}, {"delete", Cmd::Delete}};
    for (auto& [name, command] : items)
        g_simple_action_set_enabled(G_SIMPLE_ACTION(g_action_map_lookup_action(group, name)), Rules::menuItemEnabled(command, selected));
    // The menu lives only while it shows: a list box cannot hold other children
    // when it goes.
    auto* popover = GTK_POPOVER(gtk_popover_menu_new_from_model(G_MENU_MODEL(g_object_get_data(G_OBJECT(c->mTable), "menu"))));
    gtk_widget_set_parent(GTK_WIDGET(popover), c->mTable);
    gtk_popover_set_has_arrow(popover, FALSE);
    g_signal_connect(popover, "closed", G_CALLBACK(+[](GtkPopover* p, gpointer) {
        // Removal waits for the main loop so the popover is not taken apart inside its own signal.
        // The extra reference keeps it valid until then and is released in the callback; the
        // parent test covers a popover that was already detached by the time it runs.
        g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer p) -> gboolean {
            if (gtk_widget_get_parent(GTK_WIDGET(p)))
                gtk_widget_unparent(GTK_WIDGET(p));
            g_object_unref(p);
            return G_SOURCE_REMOVE;
        }, g_object_ref(p), nullptr);
    }), nullptr);
    // The coordinates come from a gesture on the list box, which is also the popover's parent, so
    // they can be used without conversion.
    GdkRectangle at{int(x), int(y), 1, 1};
    gtk_popover_set_pointing_to(popover, &at);
    gtk_popover_popup(popover);
}

GtkWidget* QVReadingListController::rowForEntry(const Dictionary& entry)
{
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    gtk_widget_set_margin_start(box, 6);
    gtk_widget_set_margin_end(box, 6);
    gtk_widget_set_margin_top(box, 6);
    gtk_widget_set_margin_bottom(box, 6);
    gtk_box_append(GTK_BOX(box), label(Rules::titleLine(entry)));
    gtk_box_append(GTK_BOX(box), label(Rules::detailLine(entry), "dim-label"));
    auto state = entry.find("state");
    gtk_box_append(GTK_BOX(box), label(Rules::stateText(state == entry.end() ? "" : state->second.asString()), "dim-label"));
    GtkWidget* row = gtk_list_box_row_new();
    gtk_list_box_row_set_child(GTK_LIST_BOX_ROW(row), box);
    gtk_widget_set_tooltip_text(row, Rules::toolTip(entry).c_str());
    // The row carries its own copy of the identifier, freed with the row, so selectEntries() can
    // find an entry by identity even after its position has changed.
    g_object_set_data_full(G_OBJECT(row), kEntryIDKey, g_strdup(entryID(entry).c_str()), g_free);
    return row;
}

// Replaces all rows and puts the selection back by identifier. With rows A, B, C and B selected, a
// new result of B, C selects row 0, since that is where B now stands. Selected entries that are
// not in the new result drop out of the selection.
void QVReadingListController::reload()
{
    if (!enabled() || !mView || mViewDestroyed || !mTable || !mSearch || !mEmpty)
        return;
    // Must be read before mEntries is replaced, because selectedEntries() takes the entry at each
    // selected row's index.
    std::vector<std::string> selected;
    for (const auto& e : selectedEntries())
        selected.push_back(entryID(e));
    std::string search = gtk_editable_get_text(GTK_EDITABLE(mSearch));
    Error error;
    auto found = mStore->entriesMatching(search, Rules::readFilterForSegment(mFilterSegment), &error);
    // A failed query leaves the old rows, entries and selection in place, still matching each
    // other.
    if (!found) {
        showError(error);
        return;
    }
    mReloading = true;
    mEntries = std::move(*found);
    while (GtkListBoxRow* row = gtk_list_box_get_row_at_index(GTK_LIST_BOX(mTable), 0)) {
        // The loop asks for index 0 until nothing is left, so it ends only if each removal takes
        // effect. A row that does not belong to the table would be returned again and again.
        if (gtk_widget_get_parent(GTK_WIDGET(row)) != mTable)
            break;
        gtk_list_box_remove(GTK_LIST_BOX(mTable), GTK_WIDGET(row));
    }
    for (const auto& entry : mEntries)
        gtk_list_box_append(GTK_LIST_BOX(mTable), rowForEntry(entry));
    mReloading = false;
    selectEntries(selected);
    gtk_widget_set_visible(mEmpty, mEntries.empty());
    gtk_label_set_text(GTK_LABEL(mEmpty), Rules::emptyNote(search).c_str());
    updateSelectionControls();
}

// Selects exactly the listed entries that are shown; identifiers without a row are ignored, and an
// empty list clears the selection. The signals this causes are held back, and the buttons are
// updated once at the end.
void QVReadingListController::selectEntries(const std::vector<std::string>& identifiers)
{
    if (!mTable || mViewDestroyed)
        return;
    mReloading = true;
    gtk_list_box_unselect_all(GTK_LIST_BOX(mTable));
    for (int i = 0; GtkListBoxRow* row = gtk_list_box_get_row_at_index(GTK_LIST_BOX(mTable), i); ++i) {
        const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(row), kEntryIDKey));
        if (id && std::find(identifiers.begin(), identifiers.end(), id) != identifiers.end())
            gtk_list_box_select_row(GTK_LIST_BOX(mTable), row);
    }
    mReloading = false;
    updateSelectionControls();
}

// Works through the toggle button, whose handler stores the segment and reloads. If that segment
// is already active, no signal comes and nothing is reloaded.
void QVReadingListController::setReadFilterSegment(int segment)
{
    if (mView && segment >= 0 && segment < 3)
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(mFilterButtons[segment]), TRUE);
}

// Returns copies in row order, so front() is the topmost selected row, and a reload during a
// caller's loop cannot invalidate what it iterates over. The bounds test covers rows that have no
// entry in mEntries.
std::vector<Dictionary> QVReadingListController::selectedEntries() const
{
    std::vector<Dictionary> result;
    if (!mTable)
        return result;
    for (int i = 0; GtkListBoxRow* row = gtk_list_box_get_row_at_index(GTK_LIST_BOX(mTable), i); ++i)
        if (gtk_list_box_row_is_selected(row) && std::size_t(i) < mEntries.size())
            result.push_back(mEntries[std::size_t(i)]);
    return result;
}

void QVReadingListController::updateSelectionControls()
{
    if (!mOpen || !mRetry || mViewDestroyed || !GTK_IS_WIDGET(mOpen) || !GTK_IS_WIDGET(mRetry))
        return;
    auto selected = selectedEntries();
    gtk_widget_set_sensitive(mOpen, Rules::openButtonEnabled(selected));
    gtk_widget_set_sensitive(mRetry, Rules::retryButtonEnabled(selected));
}

// Silent after invalidate(), so work that finishes late does not raise an alert for a sidebar that
// has been switched off.
void QVReadingListController::showError(const std::optional<Error>& error)
{
    if (!error || mInvalidated)
        return;
    AlertController::sharedController().alert(window(), error->message, "");
}

void QVReadingListController::saveCurrentPage()
{
    if (!enabled() || !mHost)
        return;
    QVBrowserView* browser = mHost->activeBrowserView();
    if (!browser)
        return;
    Error error;
    auto entry = mStore->addURL(browser->currentURI(), browser->pageTitle(), &error);
    if (!entry) {
        showError(error);
        return;
    }
    // The search and filter are cleared first, since either could hide the new entry. The explicit
    // reload() is needed because setting a filter that is already "All" triggers none. Without a
    // view the page is still saved.
    if (mView) {
        gtk_editable_set_text(GTK_EDITABLE(mSearch), "");
        setReadFilterSegment(0);
        reload();
        selectEntries({entryID(*entry)});
        if (GtkListBoxRow* row = gtk_list_box_get_selected_row(GTK_LIST_BOX(mTable)))
            gtk_widget_grab_focus(GTK_WIDGET(row));
    }
    // Only an entry still waiting for its snapshot is captured; one that comes back in another
    // state is left as it is.
    if ((*entry)["state"].asString() == "pending")
        captureEntry(*entry, browser);
}

// Opens a capture job in the store and ends it from the browser's callback. The token names the
// job, so the outcome is recorded against this attempt and not merely against the entry.
void QVReadingListController::captureEntry(const Dictionary& entry, QVBrowserView* browser)
{
    Error error;
    auto token = mStore->beginCaptureForEntry(entryID(entry), &error);
    if (!token) {
        showError(error);
        return;
    }
    // The capture completes into the store even when this sidebar has gone.
    std::weak_ptr<bool> alive = mAlive;
    QVReadingListStore* store = mStore;
    bool* featureDisabled = &mFeatureDisabled;
    browser->capturePage([this, alive, store, token = *token, featureDisabled](std::shared_ptr<const QVPageCapture> capture, std::optional<Error> error) {
        // mAlive goes with the controller, so `live` must be known before featureDisabled, which
        // points into the controller, is read. The store pointer is used in either case, so the
        // capture's outcome is recorded without the sidebar.
        bool live = !alive.expired();
        if ((live && *featureDisabled) || !PreferenceManager::sharedInstance().readingListEnabled()) {
            store->failCapture(token, std::string("Reading List was disabled during capture."));
            return;
        }
        Error storeError;
        if (capture && store->finishCapture(capture.get(), token, &storeError))
            return;
        // A stale token means this job is no longer the one the store wants. The result is dropped
        // without an alert and without marking anything as failed.
        if (capture && storeError.domain == QVReadingListErrorDomain && storeError.code == QVReadingListErrorStaleCapture)
            return;
        // The browser's own error comes first; the store's is used when the page was captured but
        // could not be stored. An empty message is passed on as no message at all.
        Error report = error ? *error : storeError;
        store->failCapture(token, report.message.empty() ? std::nullopt : std::optional<std::string>(report.message));
        if (live)
            showError(report);
    });
}

void QVReadingListController::retry()
{
    if (!enabled() || !mHost)
        return;
    auto selected = selectedEntries();
    QVBrowserView* browser = mHost->activeBrowserView();
    if (selected.empty() || !browser)
        return;
    // The capture takes whatever page the browser shows, so without this test another page could
    // be stored as the snapshot of the selected entry. Only the topmost selected entry is retried.
    if (!Rules::retryMatchesPage(selected.front(), browser->currentURI())) {
        AlertController::sharedController().alert(nullptr, "Open the live page before retrying",
                                                  "Open Live Page, wait for it to finish loading, then choose Retry. The new capture will use "
                                                  "that page and its capture date.");
        return;
    }
    captureEntry(selected.front(), browser);
}

void QVReadingListController::openLive()
{
    if (!enabled() || !mHost)
        return;
    for (const auto& entry : selectedEntries())
        if (mHost)
            mHost->readingListOpenLiveURL(Rules::liveURL(entry));
}

// Opens the topmost selected entry only. The archive is read here, the page is prepared
// asynchronously, and openReader() is reached only if the controller and the entry are still there
// by then.
void QVReadingListController::openSaved()
{
    if (!enabled())
        return;
    auto selected = selectedEntries();
    if (selected.empty())
        return;
    std::string id = entryID(selected.front());
    Error error;
    auto archive = mStore->archiveForEntry(id, &error);
    if (!archive) {
        showError(error);
        return;
    }
    std::weak_ptr<bool> alive = mAlive;
    QVSavedPageView::prepareWebArchive(*archive, [this, alive, id](std::shared_ptr<QVSavedPageView> saved, std::optional<Error> error) {
        // The weak pointer is tested first, since enabled() already reads the controller.
        if (alive.expired() || !enabled())
            return;
        if (!saved) {
            showError(error);
            return;
        }
        Error readError;
        // The entry is read again because it may have changed or been deleted while the page was
        // being prepared. A missing row gives no error, so an empty message means the entry is
        // gone and the reader is quietly not opened.
        auto entry = mStore->entryWithID(id, &readError);
        if (!entry) {
            if (!readError.message.empty())
                showError(readError);
            return;
        }
        if ((*entry)["deleted"].asInteger() != 0)
            return;
        openReader(*entry, saved);
    });
}

void QVReadingListController::openReader(const Dictionary& entry, std::shared_ptr<QVSavedPageView> saved)
{
    GtkWindow* reader = GTK_WINDOW(gtk_window_new());
    std::string title = "Saved — ";
    if (auto it = entry.find("title"); it != entry.end())
        title += it->second.asString();
    gtk_window_set_title(reader, title.c_str());
    gtk_window_set_default_size(reader, 900, 680);
    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_size_request(content, 520, 300);

    GtkWidget* banner = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    for (auto margin : {gtk_widget_set_margin_top, gtk_widget_set_margin_bottom, gtk_widget_set_margin_start, gtk_widget_set_margin_end})
        margin(banner, 10);
    GtkWidget* lines = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    gtk_widget_set_hexpand(lines, TRUE);
    gtk_box_append(GTK_BOX(lines), label(Rules::readerSavedLine(entry, saved->originalURL())));
    gtk_box_append(GTK_BOX(lines), label(Rules::readerNoteLine(saved->missingResourceURLs().size()), "dim-label"));
    gtk_box_append(GTK_BOX(banner), lines);
    GtkWidget* live = gtk_button_new_with_label("Open Live Page");
    gtk_widget_set_valign(live, GTK_ALIGN_CENTER);
    // The button keeps its own copy of the address, so it does not depend on the entry, which is
    // only a reference during this call.
    g_object_set_data_full(G_OBJECT(live), "url", g_strdup(Rules::liveURL(entry).c_str()), g_free);
    g_signal_connect(live, "clicked", G_CALLBACK(+[](GtkButton* b, gpointer self) {
        auto* c = static_cast<QVReadingListController*>(self);
        if (c->enabled() && c->mHost)
            c->mHost->readingListOpenLiveURL(static_cast<const char*>(g_object_get_data(G_OBJECT(b), "url")));
    }), this);
    gtk_box_append(GTK_BOX(banner), live);
    gtk_box_append(GTK_BOX(content), banner);
    gtk_box_append(GTK_BOX(content), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));
    GtkWidget* page = saved->widget();
    gtk_widget_set_size_request(page, -1, -1);
    gtk_widget_set_vexpand(page, TRUE);
    gtk_widget_set_hexpand(page, TRUE);
    gtk_box_append(GTK_BOX(content), page);
    gtk_window_set_child(reader, content);

    std::weak_ptr<bool> alive = mAlive;
    saved->setOpenLiveURL([this, alive](const std::string& url) {
        if (!alive.expired() && enabled() && mHost)
            mHost->readingListOpenLiveURL(url);
    });
    // The shared pointer kept here holds the saved page for as long as its window is open, and
    // lets invalidate() find and close the window.
    mReaders.push_back({reader, saved});
    g_signal_connect(reader, "close-request", G_CALLBACK(+[](GtkWindow* w, gpointer self) -> gboolean {
        auto* c = static_cast<QVReadingListController*>(self);
        for (auto it = c->mReaders.begin(); it != c->mReaders.end();) {
            if (it->window == w) {
                it->saved->setOpenLiveURL(nullptr);
                it = c->mReaders.erase(it);
            } else {
                ++it;
            }
        }
        // FALSE lets GTK go on and destroy the window; the handler only drops the controller's
        // record of it and the page's callback.
        return FALSE;
    }), this);
    gtk_window_present(reader);
}

std::vector<GtkWindow*> QVReadingListController::readerWindows() const
{
    std::vector<GtkWindow*> windows;
    for (const auto& r : mReaders)
        windows.push_back(r.window);
    return windows;
}

void QVReadingListController::toggleRead()
{
    if (!enabled())
        return;
    // Each entry is flipped by its own state, so a mixed selection of one read and one unread
    // entry swaps them. setRead() writes both flags, so the star is passed back unchanged. A
    // failure on one entry is shown and the rest are still tried.
    for (const auto& e : selectedEntries()) {
        Error error;
        if (!mStore->setRead(e.at("read").asInteger() == 0, e.at("star").asInteger() != 0, entryID(e), &error))
            showError(error);
    }
}

void QVReadingListController::toggleStar()
{
    if (!enabled())
        return;
    for (const auto& e : selectedEntries()) {
        Error error;
        if (!mStore->setRead(e.at("read").asInteger() != 0, e.at("star").asInteger() == 0, entryID(e), &error))
            showError(error);
    }
}

// The identifiers are collected before the change, so the undo action can name the same entries
// after their rows have gone.
void QVReadingListController::deleteSelected()
{
    std::vector<std::string> ids;
    for (const auto& e : selectedEntries())
        ids.push_back(entryID(e));
    if (!ids.empty())
        changeDeleted(true, ids);
}

// Serves deletion, undo and redo alike, as each successful run registers its opposite. Deleting a
// and b registers a restore of a and b; running that registers their deletion again. Nothing is
// registered when the store refuses the change.
void QVReadingListController::changeDeleted(bool deleted, const std::vector<std::string>& identifiers)
{
    if (!enabled())
        return;
    if (mTable)
        gtk_widget_grab_focus(mTable);
    Error error;
    if (!mStore->setDeleted(deleted, identifiers, &error)) {
        showError(error);
        return;
    }
    // The window's undo manager, asked each time: it is the one its Undo and Redo use.
    UndoManager* undo = mHost ? mHost->readingListUndoManager() : nullptr;
    if (!undo)
        return;
    // Registered with this controller as the target, which is what lets invalidate() remove it
    // before the captured `this` goes out of use.
    undo->registerUndo(this, [this, deleted, identifiers] { changeDeleted(!deleted, identifiers); });
    undo->setActionName("Delete Reading List Items");
}

} // namespace orvane

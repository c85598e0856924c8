/*
 * Builds and drives the downloads window with GTK: a customisable toolbar over a scrolled list of
 * download rows. Clicks, keys and menu choices are turned into command or key names and handed to
 * the controller, which owns the list of entries and decides what is allowed. In the other
 * direction, rebuildViews makes the stack view ask for its rows again, which reuses or creates a
 * row per entry, and then refreshes the toolbar. Rows and toolbar buttons are looked up in two
 * members, mRows and mToolbar, that must stay in step with the widgets on screen. Closing hides
 * the window, so its widgets live until the destructor.
 */
#include "web/downloads/ui/ProgressDialog.h"

#include "platform/Geometry.h"
#include "platform/Localization.h"
#include "platform/UserDefaults.h"
#include "profile/AppStrings.h"
#include "toolkit/ui/AlertController.h"

namespace orvane {

namespace {
// Names outside the list, an empty one included, get the pause icon. The result points to a string
// literal, so callers neither free nor copy it.
const char* iconForImage(const std::string& image)
{
    if (image == "dl_remove")
        return "list-remove-symbolic";
    if (image == "dl_cancel")
        return "process-stop-symbolic";
    if (image == "dl_reveal")
        return "folder-open-symbolic";
    if (image == "dl_open")
        return "document-open-symbolic";
    if (image == "dl_clearall")
        return "edit-clear-all-symbolic";
    if (image == "dl_trash")
        return "user-trash-symbolic";
    if (image == "dl_resume")
        return "media-playback-start-symbolic";
    return "media-playback-pause-symbolic";
}

void installStyle()
{
    static bool done = false;
    // Without a display the function returns before the flag is set, so a later call can still
    // install the style; once it is set, further windows do not add the provider again.
    if (done || !gdk_display_get_default())
        return;
    done = true;
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css,
                                    ".orvane-download-row { padding: 6px 10px; }"
                                    ".orvane-download-row.selected { background-color: alpha(@theme_selected_bg_color, 0.85); }"
                                    ".orvane-download-row.selected label { color: @theme_selected_fg_color; }"
                                    ".orvane-download-list { background-color: @theme_base_color; }"
                                    ".orvane-download-toolbar button { padding: 2px 6px; }",
                                    -1);
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The display holds its own reference to the provider, so the local one can go.
    g_object_unref(css);
}

// Read by the constructor and written by autosaveWindowFrame; both must use the same key or the
// saved size is lost.
constexpr const char* kFrameKey = "Window Frame ProgressWindow";

void autosaveWindowFrame(GtkWindow* window)
{
    // In GTK 4 the default size follows the user's resizing, so it serves as the current size
    // here. An unset dimension is not positive and is not saved, which keeps an earlier good
    // value. The origin is stored as 0, 0 because no position is restored.
    int w = 0, h = 0;
    gtk_window_get_default_size(window, &w, &h);
    if (w > 0 && h > 0)
        UserDefaults::standard().setString(kFrameKey, stringFromRect(Rect(0, 0, w, h)));
}

using MenuCommand = std::pair<ProgressDialog*, std::string>;

// Actions of the rows' context menu, by the command they run.
const std::vector<std::pair<const char*, const char*>>& menuActions()
{
    // The first text is the action's name inside the "dl" group, the second the command the
    // controller and the entries' menus use. A menu item whose command is missing here gets no
    // line in the context menu, since showContextMenu matches against this table.
    static const std::vector<std::pair<const char*, const char*>> actions = {
        {"reveal", "reveal:"}, {"cancel", "cancel:"}, {"pause", "pause:"}, {"resume", "resume:"},
        {"remove", "remove:"}, {"open", "open:"},     {"trash", "deleteDownloads:"}, {"copySource", "copySourceURL:"}};
    return actions;
}
} // namespace

// Has to run before the controller needs a window. With no display the factory answers nullptr
// instead of touching GTK, so the controller must cope with having no window.
void ProgressDialog::install()
{
    ProgressDlgController::setWindowFactory([](ProgressDlgController& controller) -> std::unique_ptr<ProgressDlgWindow> {
        if (!gdk_display_get_default())
            return nullptr;
        return std::make_unique<ProgressDialog>(controller);
    });
}

ProgressDialog::ProgressDialog(ProgressDlgController& controller)
    : mController(controller)
{
    installStyle();
    mWindow = GTK_WINDOW(gtk_window_new());
    // GTK owns a new toplevel; this extra reference keeps mWindow a valid pointer after
    // gtk_window_destroy, until the destructor releases it.
    g_object_ref_sink(mWindow);
    gtk_window_set_title(mWindow, localizedString("DownloadsWindowTitle").c_str());
    gtk_widget_set_name(GTK_WIDGET(mWindow), "ProgressWindow");
    // The saved frame "ProgressWindow"; only its size applies.
    Rect frame = rectFromString(UserDefaults::standard().stringForKey(kFrameKey));
    // Both dimensions must pass, else the whole saved size is dropped: a saved 150 x 400 opens as
    // 520 x 380, not as 200 x 400.
    if (frame.width() >= 200 && frame.height() >= 120)
        gtk_window_set_default_size(mWindow, int(frame.width()), int(frame.height()));
    else
        gtk_window_set_default_size(mWindow, 520, 380);
    // The user's close button hides the window instead of destroying it, so mWindow and the rows
    // stay usable and the window can be shown again.
    gtk_window_set_hide_on_close(mWindow, TRUE);
    if (GApplication* app = g_application_get_default(); app && GTK_IS_APPLICATION(app))
        gtk_window_set_application(mWindow, GTK_APPLICATION(app));

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // Fills the toolbar at once, before mStack and the action group exist, so nothing reached from
    // buildToolbar may use those two.
    buildToolbar(box);
    gtk_box_append(GTK_BOX(box), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));
    mScroller = gtk_scrolled_window_new();
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(mScroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_widget_set_vexpand(mScroller, TRUE);
    mList = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_add_css_class(mList, "orvane-download-list");
    gtk_widget_set_vexpand(mList, TRUE);
    mStack = std::make_unique<QVStackViewWidget>();
    gtk_widget_set_name(mStack->widget(), "download-rows");
    mStack->setShowsSeparators(true);
    gtk_box_append(GTK_BOX(mList), mStack->widget());
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(mScroller), mList);
    gtk_box_append(GTK_BOX(box), mScroller);
    gtk_window_set_child(mWindow, box);

    // A click on no row deselects everything.
    GtkGesture* click = gtk_gesture_click_new();
    g_signal_connect(click, "pressed", G_CALLBACK(+[](GtkGestureClick*, int, double x, double y, gpointer p) {
        auto* self = static_cast<ProgressDialog*>(p);
        // Climbs from the deepest widget under the pointer towards the list. A click on a label
        // inside a row meets the row's CSS class on the way up and leaves the selection alone; a
        // click on empty space reaches the list or nothing and clears it.
        for (GtkWidget* w = gtk_widget_pick(self->mList, x, y, GTK_PICK_DEFAULT); w && w != self->mList; w = gtk_widget_get_parent(w))
            if (gtk_widget_has_css_class(w, "orvane-download-row"))
                return; // the row took the click
        self->mController.clickOnNoRow();
    }), this);
    gtk_widget_add_controller(mList, GTK_EVENT_CONTROLLER(click));

    GtkEventController* keys = gtk_event_controller_key_new();
    // Before the focused button: arrows select rows instead of moving the focus.
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer p) -> gboolean {
        // A true result stops the key here, before the focused widget sees it; false lets it
        // travel on.
        return static_cast<ProgressDialog*>(p)->keyPressed(keyval, state);
    }), this);
    gtk_widget_add_controller(GTK_WIDGET(mWindow), keys);

    // Hiding is the moment the size is saved, whether through close() or the window's own button.
    // The handler does not use its data, but passing this lets the destructor disconnect it
    // together with the others.
    g_signal_connect(mWindow, "notify::visible", G_CALLBACK(+[](GObject* w, GParamSpec*, gpointer) {
        if (!gtk_widget_get_visible(GTK_WIDGET(w)))
            autosaveWindowFrame(GTK_WINDOW(w));
    }), this);
    // Runs on both gaining and losing focus, so the buttons' state is checked again each time the
    // window changes between active and inactive.
    g_signal_connect(mWindow, "notify::is-active", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer p) {
        static_cast<ProgressDialog*>(p)->revalidateToolbar();
    }), this);

    // The rows' context menu.
    GSimpleActionGroup* group = g_simple_action_group_new();
    for (const auto& [name, action] : menuActions()) {
        GSimpleAction* a = g_simple_action_new(name, nullptr);
        std::string command = action;
        g_signal_connect_data(a, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer p) {
            auto* pair = static_cast<MenuCommand*>(p);
            ProgressDlgController& c = pair->first->mController;
            // Copying the address bypasses performAction and goes straight to the first selected
            // entry; with several selected the others are ignored, and with none nothing happens.
            if (pair->second == "copySourceURL:") {
                auto selected = c.selectedProgressViewControllers();
                if (!selected.empty())
                    selected.front()->copySourceURL();
                return;
            }
            // The pair is allocated for this handler and freed by the closure's destroy callback,
            // so it lives exactly as long as the connection.
            c.performAction(pair->second);
        }), new MenuCommand(this, command),
            +[](gpointer p, GClosure*) { delete static_cast<MenuCommand*>(p); }, GConnectFlags(0));
        g_action_map_add_action(G_ACTION_MAP(group), G_ACTION(a));
        g_object_unref(a);
    }
    GSimpleAction* customize = g_simple_action_new("customizeToolbar", nullptr);
    g_signal_connect(customize, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer p) {
        static_cast<ProgressDialog*>(p)->runToolbarCustomizationPalette();
    }), this);
    g_action_map_add_action(G_ACTION_MAP(group), G_ACTION(customize));
    g_object_unref(customize);
    // The creation reference is kept here for showContextMenu, which enables and disables the
    // actions; the window takes its own reference when the group is inserted.
    mActions = G_ACTION_GROUP(group);
    // The prefix makes an action named "reveal" reachable as "dl.reveal" from widgets below the
    // window, which is how the popovers of the rows and of the toolbar find it.
    gtk_widget_insert_action_group(GTK_WIDGET(mWindow), "dl", mActions);

    mStack->setDataSource([this] { return subviewsForStackView(); });
    revalidateToolbar();
}

ProgressDialog::~ProgressDialog()
{
    // The customizer goes first because it was given the window and a callback into this object.
    // The rows follow while the window still exists.
    mCustomizer.reset();
    mRows.clear();
    // Must precede the destroy call: tearing down the window can change its visibility and focus,
    // and those handlers would then run on a half-destroyed object.
    g_signal_handlers_disconnect_by_data(mWindow, this);
    gtk_window_destroy(mWindow);
    // Balances the reference taken in the constructor; mWindow must not be used after this.
    g_object_unref(mWindow);
    mStack.reset();
    g_object_unref(mActions);
}

void ProgressDialog::buildToolbar(GtkWidget* box)
{
    mToolbarBox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_widget_set_name(mToolbarBox, ProgressDlgController::kToolbarIdentifier);
    gtk_widget_add_css_class(mToolbarBox, "orvane-download-toolbar");
    gtk_widget_set_margin_start(mToolbarBox, 6);
    gtk_widget_set_margin_end(mToolbarBox, 6);
    gtk_widget_set_margin_top(mToolbarBox, 4);
    gtk_widget_set_margin_bottom(mToolbarBox, 4);
    // A secondary click on the toolbar offers its customisation.
    GtkGesture* menuClick = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(menuClick), GDK_BUTTON_SECONDARY);
    // In the capture phase the toolbar sees the secondary press before the buttons inside it, so
    // claiming it opens the menu even when the pointer is over a button.
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(menuClick), GTK_PHASE_CAPTURE);
    g_signal_connect(menuClick, "pressed", G_CALLBACK(+[](GtkGestureClick* g, int, double x, double y, gpointer p) {
        gtk_gesture_set_state(GTK_GESTURE(g), GTK_EVENT_SEQUENCE_CLAIMED);
        static_cast<ProgressDialog*>(p)->showToolbarContextMenu(x, y);
    }), this);
    gtk_widget_add_controller(mToolbarBox, GTK_EVENT_CONTROLLER(menuClick));
    gtk_box_append(GTK_BOX(box), mToolbarBox);
    reloadToolbarItems();
}

void ProgressDialog::reloadToolbarItems()
{
    // The entries hold plain pointers to buttons that the loop below removes and may free, so they
    // are dropped before the widgets.
    mToolbar.clear();
    for (GtkWidget* child = gtk_widget_get_first_child(mToolbarBox); child;) {
        // Taken before the removal, since a removed child no longer has a sibling to continue
        // from.
        GtkWidget* next = gtk_widget_get_next_sibling(child);
        // The context menu's popover is attached with gtk_widget_set_parent, not added as a box
        // item, and detaches itself once closed, so it is left in place here.
        if (!GTK_IS_POPOVER(child))
            gtk_box_remove(GTK_BOX(mToolbarBox), child);
        child = next;
    }
    for (const std::string& id : mController.toolbarItems().itemIdentifiers())
        addToolbarItem(id);
    // New buttons start insensitive; this gives them their real state, tooltips and, for the
    // pause/resume button, its current action.
    revalidateToolbar();
}

void ProgressDialog::addToolbarItem(const std::string& id)
{
    // Spacers are put in the box but not in mToolbar, so they are never validated or clicked. A
    // "flexiblespace" takes the free width and pushes later items to the far end, while a "space"
    // asks for 16 pixels.
    if (ToolbarItemSet::isSpacer(id)) {
        GtkWidget* space = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_widget_set_hexpand(space, id == "flexiblespace");
        if (id == "space")
            gtk_widget_set_size_request(space, 16, -1);
        gtk_box_append(GTK_BOX(mToolbarBox), space);
        return;
    }
    auto item = mController.toolbarItemForItemIdentifier(id, true);
    // An identifier the controller has no item for is passed over, leaving the rest of the toolbar
    // intact.
    if (!item)
        return;
    ToolbarButton b;
    b.identifier = id;
    b.action = item->action;
    b.button = gtk_button_new();
    gtk_widget_set_name(b.button, id.c_str());
    gtk_button_set_has_frame(GTK_BUTTON(b.button), FALSE);
    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    b.image = gtk_image_new_from_icon_name(iconForImage(item->image));
    b.label = gtk_label_new(localizedString(item->labelKey).c_str());
    gtk_widget_add_css_class(b.label, "caption");
    gtk_box_append(GTK_BOX(content), b.image);
    gtk_box_append(GTK_BOX(content), b.label);
    gtk_button_set_child(GTK_BUTTON(b.button), content);
    gtk_widget_set_sensitive(b.button, FALSE);
    g_signal_connect(b.button, "clicked", G_CALLBACK(+[](GtkButton* button, gpointer p) {
        auto* self = static_cast<ProgressDialog*>(p);
        // The action is looked up at the time of the click instead of being bound at creation,
        // because revalidateToolbar swaps the one of the pause/resume button between pausing and
        // resuming.
        for (const auto& tb : self->mToolbar)
            if (tb.button == GTK_WIDGET(button) && !tb.action.empty()) {
                std::string action = tb.action; // the toolbar may change while it acts
                self->mController.performAction(action);
                return;
            }
    }), this);
    gtk_box_append(GTK_BOX(mToolbarBox), b.button);
    mToolbar.push_back(b);
}

void ProgressDialog::showToolbarContextMenu(double x, double y)
{
    GMenu* menu = g_menu_new();
    g_menu_append(menu, localizedString("Customize Toolbar…").c_str(), "dl.customizeToolbar");
    GtkWidget* popover = gtk_popover_menu_new_from_model(G_MENU_MODEL(menu));
    g_object_unref(menu);
    gtk_widget_set_parent(popover, mToolbarBox);
    GdkRectangle at = {int(x), int(y), 1, 1};
    gtk_popover_set_pointing_to(GTK_POPOVER(popover), &at);
    gtk_popover_set_has_arrow(GTK_POPOVER(popover), FALSE);
    g_signal_connect(popover, "closed", G_CALLBACK(+[](GtkPopover* p, gpointer) {
        // The popover is detached in a later turn of the main loop, because "closed" is emitted
        // while it is still being dismissed and the chosen action must still be found through its
        // parents. The added reference keeps it alive until then and is released after the
        // unparenting.
        g_idle_add_once(+[](gpointer w) { gtk_widget_unparent(GTK_WIDGET(w)); g_object_unref(w); }, g_object_ref(p));
    }), nullptr);
    gtk_popover_popup(GTK_POPOVER(popover));
}

void ProgressDialog::runToolbarCustomizationPalette()
{
    // Created at the first request and then kept, so later requests present the same customizer.
    // Its callback rebuilds the toolbar from the changed item set.
    if (!mCustomizer)
        mCustomizer = std::make_unique<ToolbarCustomizer>(mController.toolbarItems(), mWindow,
                                                          &ProgressDlgController::toolbarPaletteLabel,
                                                          [this] { reloadToolbarItems(); });
    mCustomizer->present();
}

// Answers nullptr for spacers and for items not in the toolbar now. The pointer is good only until
// the next reloadToolbarItems, which replaces the buttons.
GtkWidget* ProgressDialog::toolbarButton(const std::string& identifier) const
{
    for (const auto& b : mToolbar)
        if (b.identifier == identifier)
            return b.button;
    return nullptr;
}

ProgressView* ProgressDialog::rowFor(const ProgressViewController* entry) const
{
    auto it = mRows.find(entry);
    return it == mRows.end() ? nullptr : it->second.get();
}

void ProgressDialog::revalidateToolbar()
{
    for (auto& b : mToolbar) {
        auto state = mController.validateToolbarItem(b.identifier);
        gtk_widget_set_sensitive(b.button, state.enabled);
        std::string tip = localizedString(state.toolTipKey);
        // A result equal to its key counts as no text, so the button keeps the tooltip it had
        // instead of showing a raw key.
        if (tip != state.toolTipKey)
            gtk_widget_set_tooltip_text(b.button, tip.c_str());
        // This one button serves two commands, so its action, label and icon are changed together;
        // were one left behind, the button would show one command and run the other. The other
        // buttons keep what addToolbarItem gave them.
        if (b.identifier == "pauseresumebutton") {
            b.action = state.action;
            gtk_label_set_text(GTK_LABEL(b.label), localizedString(state.labelKey).c_str());
            gtk_image_set_from_icon_name(GTK_IMAGE(b.image), iconForImage(state.image));
        }
    }
}

void ProgressDialog::rebuildViews()
{
    mStack->adaptToSubviews();
    revalidateToolbar();
}

// Moves the rows to keep from mRows into a new map while walking the controller's list. With rows
// for A, B and D and a list of A, C, B, the widgets of A and B are reused, C gets a new one, D is
// destroyed, and the result is in the order A, C, B.
std::vector<GtkWidget*> ProgressDialog::subviewsForStackView()
{
    // Rows of entries that left go; the others keep their widgets, in list order.
    std::map<const ProgressViewController*, std::unique_ptr<ProgressView>> rows;
    std::vector<GtkWidget*> order;
    for (size_t i = 0; i < mController.count(); ++i) {
        ProgressViewController* entry = mController.progressViewControllerAtIndex(i);
        auto it = mRows.find(entry);
        std::unique_ptr<ProgressView> row;
        // The map's key is just an address, so finding it does not prove the row is still the
        // entry's own. The entry must point back to the same row before it is reused.
        if (it != mRows.end() && entry->row() == it->second.get()) {
            row = std::move(it->second);
            mRows.erase(it);
        } else {
            // The outdated row is destroyed before its successor is built, so its destructor
            // cannot run after the entry has been tied to the new row.
            if (it != mRows.end())
                mRows.erase(it);
            row = std::make_unique<ProgressView>(entry, this);
        }
        // Reused rows need this too, since the entry may have changed since they were last drawn.
        row->stateChanged();
        order.push_back(row->widget());
        rows[entry] = std::move(row);
    }
    // Rows left here belong to entries that are gone or going; their destructors
    // only let go of an entry that still points at them.
    mRows.clear();
    mRows = std::move(rows);
    return order;
}

void ProgressDialog::showWindow(bool focus)
{
    if (focus) {
        gtk_window_present(mWindow);
        return;
    }
    // Shown without taking the keyboard from the window that has it.
    GtkWindow* active = nullptr;
    // The active window is noted before ours is shown, as showing may move the focus. If ours is
    // already active, or no window of the program is, nothing is presented afterwards.
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        auto* w = GTK_WINDOW(g_list_model_get_item(toplevels, i));
        if (gtk_window_is_active(w) && w != mWindow)
            active = w;
        // The list model hands out a new reference for each item. Releasing it leaves the noted
        // window valid, because GTK keeps its toplevels alive itself.
        g_object_unref(w);
    }
    gtk_widget_set_visible(GTK_WIDGET(mWindow), TRUE);
    if (active)
        gtk_window_present(active);
}

bool ProgressDialog::isVisible() const { return gtk_widget_get_visible(GTK_WIDGET(mWindow)); }

bool ProgressDialog::isKeyWindow() const { return isVisible() && gtk_window_is_active(mWindow); }

// Has the same effect as the user closing the window: it is hidden, its size is saved, and
// showWindow can bring it back.
void ProgressDialog::close() { gtk_widget_set_visible(GTK_WIDGET(mWindow), FALSE); }

void ProgressDialog::scrollIntoView(size_t index)
{
    ProgressViewController* entry = mController.progressViewControllerAtIndex(index);
    ProgressView* row = rowFor(entry);
    if (!row)
        return;
    graphene_rect_t bounds;
    // The bounds are measured against the list, which is the scrolled content, so they compare
    // directly with the adjustment's value. When they cannot be computed the view stays where it
    // is.
    if (!gtk_widget_compute_bounds(row->widget(), mList, &bounds))
        return;
    GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(mScroller));
    double top = gtk_adjustment_get_value(v), page = gtk_adjustment_get_page_size(v);
    double y = bounds.origin.y, h = bounds.size.height;
    if (y >= top && y + h <= top + page)
        return;
    // Moves no further than needed. With a page of 300 at position 0, a row at 320 of height 50
    // gives 320 - 300 + 50 = 70, which puts its lower edge at the bottom of the page. A row above
    // the visible part is aligned with the top instead.
    gtk_adjustment_set_value(v, y < top ? y : y - page + h);
}

void ProgressDialog::showErrorSheet(const QVDownloadRules::ErrorText& text)
{
    mSheetOpen = true;
    AlertController::Identifier id("DownloadError");
    // A hidden window is not used as the parent; the alert then stands alone. The identifier
    // object above is a named local so that it lasts through this call, and mSheetOpen is true for
    // just as long.
    AlertController::sharedController().alert(isVisible() ? mWindow : nullptr, text.message, text.informative);
    mSheetOpen = false;
}

int ProgressDialog::confirmQuitWithDownloads()
{
    AlertController::Identifier id("QuitWithDownloadsMsg");
    return AlertController::sharedController().confirmDestructive(mWindow, AppStrings::text("QuitWithDownloadsMsg"),
                                                                  AppStrings::text("QuitWithDownloadsExpl"),
                                                                  AppStrings::text("DontQuitButtonText"),
                                                                  AppStrings::text("QuitButtonText"), std::nullopt);
}

void ProgressDialog::beep() { gtk_widget_error_bell(GTK_WIDGET(mWindow)); }

bool ProgressDialog::keyPressed(guint keyval, GdkModifierType state)
{
    const bool ctrl = state & GDK_CONTROL_MASK;
    const bool shift = state & GDK_SHIFT_MASK;
    // The two Ctrl shortcuts are tested before the general Ctrl and Alt exit below, which would
    // otherwise let them pass unhandled.
    if (ctrl && keyval == GDK_KEY_period) {
        mController.cancel();
        return true;
    }
    if (ctrl && (keyval == GDK_KEY_Down || keyval == GDK_KEY_KP_Down)) {
        mController.open();
        return true;
    }
    if (ctrl || (state & GDK_ALT_MASK))
        return false; // menus and window shortcuts
    std::string key;
    switch (keyval) {
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete:
    case GDK_KEY_BackSpace:
        key = "Delete";
        break;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
        key = "Up";
        break;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
        key = "Down";
        break;
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up:
        key = "PageUp";
        break;
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down:
        key = "PageDown";
        break;
    // Left to GTK, so focus can still move by keyboard and Escape keeps its usual meaning.
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
    case GDK_KEY_Escape:
        return false;
    default:
        // A letter such as "a" has a character and reaches the controller as "other"; F5 or a lone
        // Shift has none and is passed on.
        if (gdk_keyval_to_unicode(keyval) == 0)
            return false; // modifier keys and the like
        key = "other";
        break;
    }
    mController.keyDown(key, shift);
    return true;
}

void ProgressDialog::showContextMenu(ProgressView* row, double x, double y)
{
    ProgressViewController* entry = row->controller();
    GMenu* menu = g_menu_new();
    GMenu* commands = g_menu_new();
    for (const auto& item : entry->contextualMenu()) {
        // An item without an action is a separator: it closes the current section and opens a new
        // one. The items reveal, separator, remove thus become two sections of one command each.
        if (item.action.empty()) {
            g_menu_append_section(menu, nullptr, G_MENU_MODEL(commands));
            g_object_unref(commands);
            commands = g_menu_new();
            continue;
        }
        for (const auto& [name, action] : menuActions())
            if (item.action == action) {
                std::string detailed = std::string("dl.") + name;
                g_menu_append(commands, localizedString(item.titleKey).c_str(), detailed.c_str());
                GAction* a = g_action_map_lookup_action(G_ACTION_MAP(mActions), name);
                // An item aimed at the entry itself is enabled without asking the controller; for
                // the rest the controller decides.
                bool enabled = item.targetsEntry || mController.validateMenuItem(action);
                // The actions are shared by all rows, so their state is set anew each time a menu
                // is built, before the popover appears.
                g_simple_action_set_enabled(G_SIMPLE_ACTION(a), enabled);
            }
    }
    // The last section has no separator after it, so it is added here. The menu holds its own
    // reference to each section, which is why the local ones are released.
    g_menu_append_section(menu, nullptr, G_MENU_MODEL(commands));
    g_object_unref(commands);
    GtkWidget* popover = gtk_popover_menu_new_from_model(G_MENU_MODEL(menu));
    g_object_unref(menu);
    // Attached to the row so that it points at the clicked spot in the row's own coordinates and
    // finds the "dl" actions further up, on the window.
    gtk_widget_set_parent(popover, row->widget());
    GdkRectangle at = {int(x), int(y), 1, 1};
    gtk_popover_set_pointing_to(GTK_POPOVER(popover), &at);
    gtk_popover_set_has_arrow(GTK_POPOVER(popover), FALSE);
    g_signal_connect(popover, "closed", G_CALLBACK(+[](GtkPopover* p, gpointer) {
        g_idle_add_once(+[](gpointer w) { gtk_widget_unparent(GTK_WIDGET(w)); g_object_unref(w); }, g_object_ref(p));
    }), nullptr);
    gtk_popover_popup(GTK_POPOVER(popover));
}

} // namespace orvane

/*
 * Builds a GTK row of buttons, spacers and the address/search split from a list of identifiers and
 * keeps it in step with its host. setupToolbar sets the mode, loads a configuration and calls
 * reloadItems, which discards the old widgets and has addItem make new ones; it must run before
 * anything that reads the configuration. Clicks reach the host as action strings, and validation
 * asks the host for item state on a timer, on tab changes and after clicks. The throbber's timer
 * borrows an item's image and the frame list, so it is stopped before either is dropped.
 */
#include "browser/toolbar/ui/BrowserToolbar.h"

#include "browser/search/ui/WebSearchField.h"

#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "browser/core/BrowserTabView.h"
#include "browser/toolbar/LocationSplitLayout.h"
#include "browser/toolbar/ThrobberHandler.h"
#include "browser/toolbar/ToolbarScriptItem.h"
#include "browser/toolbar/ui/ToolbarEditor.h"
#include "browser/toolbar/ui/ToolbarImages.h"
#include "platform/Localization.h"
#include "platform/Menu.h"
#include "platform/ui/MenuBridge.h"
#include "toolkit/ui/ExtendedSplitViewWidget.h"
#include "toolkit/ui/ViewExtras.h"

namespace orvane {

namespace I = ToolbarItemIdentifiers;

namespace {

constexpr unsigned kValidateIntervalMs = 300;
constexpr double kClickHoldSeconds = 0.45;

// Reads the keyboard's state at the time of the call, not the state stored in a click event. It
// answers false for a widget that is outside a window or when no keyboard is found.
bool shiftHeld(GtkWidget* widget)
{
    GtkRoot* root = gtk_widget_get_root(widget);
    if (!root)
        return false;
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(root));
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* keyboard = seat ? gdk_seat_get_keyboard(seat) : nullptr;
    if (!surface || !keyboard)
        return false;
    return (gdk_device_get_modifier_state(keyboard) & GDK_SHIFT_MASK) != 0;
}

// Key under which a button carries its own copy of its item identifier, so click handlers need no
// pointer to an Item that a rebuild would destroy.
const char* const kItemKey = "orvane-toolbar-item";

} // namespace

BrowserToolbar::BrowserToolbar(BrowserToolbarHost& host, GtkWidget* container, GtkWidget* addressField)
    : m_host(host), m_container(container), m_addressField(addressField),
      m_self(std::make_shared<BrowserToolbar*>(this))
{
    gtk_widget_add_css_class(m_container, "orvane-toolbar");

    // The location item: address field and search field in one split.
    m_webSearchField = std::make_unique<WebSearchField>();
    m_searchField = m_webSearchField->widget();
    // Return searches, also with an empty field (the engine's own site).
    m_webSearchField->setAction([this](WebSearchField& field) { m_host.performSearch(field.stringValue()); });
    // Taking the field out of its old parent may drop the last reference, so one is held until the
    // split view has it.
    g_object_ref(m_addressField);
    if (GtkWidget* parent = gtk_widget_get_parent(m_addressField)) {
        if (GTK_IS_BOX(parent))
            gtk_box_remove(GTK_BOX(parent), m_addressField);
        else
            gtk_widget_unparent(m_addressField);
    }
    gtk_widget_set_hexpand(m_addressField, TRUE);
    m_split = std::make_unique<ExtendedSplitViewWidget>(true);
    m_split->setAutosaveSplitterPosition(false);
    m_split->setSubviews(m_addressField, m_searchField);
    g_object_unref(m_addressField);
    // Runs when the split view lays itself out. The search width is recorded so that the resize
    // callback below can tell a user's drag from a width this layout chose itself.
    m_split->setLayout([this](double width) {
        auto l = LocationSplitLayout::layout(width, 1, m_enhanced, m_split->isSubviewCollapsed(1),
                                             m_preferredSearchBarWidth);
        m_laidOutSearchBarWidth = l.searchWidth;
        return l.addressWidth;
    });
    m_split->setConstrainPosition([this](double proposed, double width) {
        return LocationSplitLayout::dragPosition(m_enhanced, proposed, width);
    });
    m_split->setCollapseForDoubleClick(
        [this](int index) { return LocationSplitLayout::shouldCollapseForDoubleClick(index, m_enhanced); });
    // If a narrow window squeezes the search field from 192 to 171, the recorded width is 171 too
    // and the preference stays 192, so the field grows back later. A drag to 250 differs from the
    // recorded width and becomes the new preference.
    m_split->setDidResize([this](double searchWidth) {
        if (m_enhanced || m_split->isSubviewCollapsed(1))
            return;
        m_preferredSearchBarWidth =
            LocationSplitLayout::preferredWidthAfterResize(searchWidth, m_laidOutSearchBarWidth, m_preferredSearchBarWidth);
        m_laidOutSearchBarWidth = searchWidth;
    });
    m_locationBox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    // The toolbar keeps its own reference because clearItems takes this box out of its parent at
    // every rebuild; the destructor releases it.
    g_object_ref_sink(m_locationBox);
    gtk_widget_set_hexpand(m_locationBox, TRUE);
    gtk_widget_set_size_request(m_locationBox, int(LocationSplitLayout::kLocationItemMinimumWidth), -1);
    gtk_widget_set_hexpand(m_split->widget(), TRUE);
    gtk_box_append(GTK_BOX(m_locationBox), m_split->widget());

    // Secondary click: the customisation editor.
    GtkGesture* click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_SECONDARY);
    g_signal_connect_swapped(click, "pressed", G_CALLBACK(+[](BrowserToolbar* self, int, double x, double y) {
        self->popupContextMenu(x, y);
    }), this);
    gtk_widget_add_controller(m_container, GTK_EVENT_CONTROLLER(click));

    // The callback captures this object, so the destructor clears the observers before it takes
    // the items apart.
    m_observers.emplace_back(kBrowserTabsChangedNotification, nullptr, [this](const Notification&) {
        // Only while shown: a closing window announces its tabs too.
        if (gtk_widget_get_mapped(m_container))
            validateVisibleItems();
    });
    if (auto* prefs = PreferenceManager::sharedInstanceDontCreate()) {
        prefs->addObserver(this, kOrvanePrefCompactToolbar);
        m_observers.emplace_back(kPrefChangedNotification, this, [this](const Notification& n) {
            if (n.userInfo.get(kPrefChangedPrefNameUserInfoKey).asString() == kOrvanePrefCompactToolbar)
                applyToolbarStyle();
        });
    }
    // Polling picks up host state that changes without a notification. Nothing is validated while
    // the container is unmapped, and the destructor removes the source because it holds a bare
    // pointer.
    m_validateTimer = g_timeout_add(kValidateIntervalMs, [](gpointer p) -> gboolean {
        auto* self = static_cast<BrowserToolbar*>(p);
        if (gtk_widget_get_mapped(self->m_container))
            self->validateVisibleItems();
        return G_SOURCE_CONTINUE;
    }, this);
}

// The shared pointer is emptied first, so a script or menu callback that arrives during or after
// destruction finds no toolbar. The throbber stops before clearItems because stopping it still
// writes to an item's image, and the location box is released after it has left the container.
BrowserToolbar::~BrowserToolbar()
{
    *m_self = nullptr;
    if (m_validateTimer)
        g_source_remove(m_validateTimer);
    if (auto* prefs = PreferenceManager::sharedInstanceDontCreate())
        prefs->removeObserver(this);
    m_observers.clear();
    m_connections.clear();
    m_editor.reset();
    stopThrobber();
    clearItems();
    m_historyBridge.reset();
    m_contextBridge.reset();
    m_split.reset();
    g_object_unref(m_locationBox);
    if (m_trailing)
        g_object_unref(m_trailing);
}

// Takes its own reference on the widget, which keeps it alive while reloadItems removes it and
// appends it again. The old widget is taken out only if it still sits in this container, since it
// may have been moved elsewhere. Null just removes the old one.
void BrowserToolbar::setTrailingWidget(GtkWidget* widget)
{
    if (m_trailing) {
        if (gtk_widget_get_parent(m_trailing) == m_container)
            gtk_box_remove(GTK_BOX(m_container), m_trailing);
        g_object_unref(m_trailing);
    }
    m_trailing = widget ? GTK_WIDGET(g_object_ref_sink(widget)) : nullptr;
    if (m_trailing)
        gtk_box_append(GTK_BOX(m_container), m_trailing);
}

bool BrowserToolbar::dark() const { return ViewExtras::hasDarkAppearance(m_container); }

void BrowserToolbar::setAutosavesConfiguration(bool on)
{
    // Remembered here as well because setupToolbar creates a new configuration each time and has
    // to pass the choice on.
    m_autosavesConfiguration = on;
    if (m_configuration)
        m_configuration->setAutosavesConfiguration(on);
}

void BrowserToolbar::setupToolbar(bool enhanced)
{
    // The running throbber reads m_throbberImages, so it has to stop before the textures are
    // released. The emptied list makes startThrobber load frames for the new mode.
    stopThrobber();
    for (GdkTexture* t : m_throbberImages)
        g_object_unref(t);
    m_throbberImages.clear();
    // Set before the steps below because item creation, the split's layout and the styling all
    // read it.
    m_enhanced = enhanced;
    m_configuration = std::make_unique<ToolbarConfiguration>(enhanced, ToolbarScriptItem::scriptItemIdentifiers());
    m_configuration->setAutosavesConfiguration(m_autosavesConfiguration);
    m_configuration->load();
    if (enhanced) {
        auto collapsed = BrowserToolbarModel::collapseNavigationItems(m_configuration->itemIdentifiers());
        if (collapsed != m_configuration->itemIdentifiers())
            m_configuration->setItemIdentifiers(collapsed);
    }
    // The search field is folded away in the enhanced mode.
    if (enhanced || m_classicSearchBarHidden)
        m_split->collapseSubviewAtIndex(1);
    else
        m_split->restoreSubviewAtIndex(1);
    m_split->setDividerHidden(LocationSplitLayout::shouldHideDivider(enhanced));
    reloadItems();
    applyToolbarStyle();
    if (m_loading)
        startThrobber();
}

void BrowserToolbar::setSearchBarHidden(bool hidden)
{
    // Remembered in the enhanced mode too, where the search field stays folded; the next
    // setupToolbar for the classic toolbar applies it.
    m_classicSearchBarHidden = hidden;
    if (!m_enhanced) {
        if (hidden)
            m_split->collapseSubviewAtIndex(1);
        else
            m_split->restoreSubviewAtIndex(1);
    }
}

void BrowserToolbar::setPreferredSearchBarWidth(double w)
{
    // A width of 90 is stored as 128, the least that either side gets in a drag.
    m_preferredSearchBarWidth = std::max(w, LocationSplitLayout::kMinimumSideWidth);
    m_split->relayout();
}

void BrowserToolbar::applyToolbarStyle()
{
    bool compact = false;
    if (auto* prefs = PreferenceManager::sharedInstanceDontCreate())
        compact = prefs->getBooleanPref(kOrvanePrefCompactToolbar);
    // Both classes are removed first so that the method can run again after a change of mode or
    // preference without leaving an old one behind.
    gtk_widget_remove_css_class(m_container, "enhanced");
    gtk_widget_remove_css_class(m_container, "compact");
    if (m_enhanced)
        gtk_widget_add_css_class(m_container, "enhanced");
    if (m_enhanced && compact)
        gtk_widget_add_css_class(m_container, "compact");
    // The compact look belongs to the enhanced mode, so a classic toolbar keeps the margin of 4
    // even when the preference is on.
    const int margin = (m_enhanced && compact) ? 1 : 4;
    gtk_widget_set_margin_top(m_container, margin);
    gtk_widget_set_margin_bottom(m_container, margin);
    // Items without an image of their own, such as spacers, the navigation group, the location
    // item and script buttons, have a null image and are passed over.
    for (auto& item : m_items)
        if (item->image)
            gtk_image_set_pixel_size(GTK_IMAGE(item->image), m_enhanced ? 16 : 20);
    if (m_editor)
        m_editor->selectSize(compact);
}

// Widgets belong to their GTK parents and an Item merely points at them, so the pointers are
// dropped together with the widgets. Callers stop the throbber first because its callback holds
// the image of one of these items.
void BrowserToolbar::clearItems()
{
    // Group members go with their group.
    for (auto& item : m_items)
        if (item->widget && item->topLevel)
            gtk_box_remove(GTK_BOX(m_container), item->widget);
    m_items.clear();
    // The location item's box is kept; take it out of the toolbar too.
    if (GtkWidget* parent = gtk_widget_get_parent(m_locationBox))
        gtk_box_remove(GTK_BOX(parent), m_locationBox);
}

// Needs the configuration made by setupToolbar. The widgets are rebuilt from scratch, so a widget
// pointer obtained earlier is no longer valid, apart from the location box and the trailing
// widget.
void BrowserToolbar::reloadItems()
{
    stopThrobber();
    clearItems();
    for (const auto& id : m_configuration->itemIdentifiers())
        addItem(id, m_container);
    if (m_trailing) {
        // Kept last.
        if (gtk_widget_get_parent(m_trailing) == m_container)
            gtk_box_remove(GTK_BOX(m_container), m_trailing);
        gtk_box_append(GTK_BOX(m_container), m_trailing);
    }
    // New buttons would otherwise show unchecked state until the next timer tick, up to 300 ms
    // later.
    validateVisibleItems();
    if (m_loading)
        startThrobber();
}

// Fills in item.image and returns a button without a parent; the caller stores it in the item and
// appends it.
GtkWidget* BrowserToolbar::makeButton(Item& item)
{
    GtkWidget* button = gtk_button_new();
    gtk_widget_add_css_class(button, "flat");
    gtk_widget_add_css_class(button, "toolbar-button");
    gtk_widget_set_focus_on_click(button, FALSE);
    gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
    const int size = m_enhanced ? 24 : 32;
    gtk_widget_set_size_request(button, size, size);
    item.image = gtk_image_new();
    gtk_image_set_pixel_size(GTK_IMAGE(item.image), m_enhanced ? 16 : 20);
    gtk_button_set_child(GTK_BUTTON(button), item.image);
    std::string label = item.spec ? localizedString(item.spec->label) : std::string();
    gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(), -1);
    if (item.spec && !item.spec->toolTip.empty() && item.identifier != I::kThrobber)
        gtk_widget_set_tooltip_text(button, localizedString(item.spec->toolTip).c_str());
    else if (item.identifier == I::kThrobber)
        gtk_widget_set_tooltip_text(button, localizedString("ThrobberPage", "WebsiteDefaults").c_str());
    // The copied string is freed together with the button.
    g_object_set_data_full(G_OBJECT(button), kItemKey, g_strdup(item.identifier.c_str()), g_free);
    g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton* b, gpointer p) {
        auto* self = static_cast<BrowserToolbar*>(p);
        // The C string becomes a temporary std::string for the call, so the identifier stays valid
        // even if the action rebuilds the toolbar and destroys this button.
        self->itemClicked(static_cast<const char*>(g_object_get_data(G_OBJECT(b), kItemKey)));
    }), this);
    if (item.spec && !item.spec->clickHoldAction.empty()) {
        // Holding back or forward shows the history menu.
        GtkGesture* hold = gtk_gesture_long_press_new();
        // GTK multiplies its long-press time by this factor: 0.45 / 0.5 is 0.9, which gives 450 ms
        // with the default setting of 500 ms.
        gtk_gesture_long_press_set_delay_factor(GTK_GESTURE_LONG_PRESS(hold), kClickHoldSeconds / 0.5);
        // In the capture phase the hold sees the press before the button's own click gesture.
        // Claiming the sequence when it fires cancels that click, so letting go does not also go
        // back or forward.
        gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(hold), GTK_PHASE_CAPTURE);
        g_object_set_data(G_OBJECT(hold), "back", GINT_TO_POINTER(item.identifier == I::kBack));
        g_signal_connect(hold, "pressed", G_CALLBACK(+[](GtkGestureLongPress* g, double, double, gpointer p) {
            auto* self = static_cast<BrowserToolbar*>(p);
            gtk_gesture_set_state(GTK_GESTURE(g), GTK_EVENT_SEQUENCE_CLAIMED);
            GtkWidget* w = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(g));
            self->showHistoryMenu(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(g), "back")), w);
        }), this);
        gtk_widget_add_controller(button, GTK_EVENT_CONTROLLER(hold));
    }
    setItemImage(item, item.spec ? item.spec->image : std::string());
    return button;
}

// Empty when the toolbar has no such item, and also while the throbber runs, because startThrobber
// clears the recorded name.
std::string BrowserToolbar::itemImageName(const std::string& identifier) const
{
    for (const auto& item : m_items)
        if (item->identifier == identifier)
            return item->imageName;
    return {};
}

void BrowserToolbar::setItemImage(Item& item, const std::string& imageName)
{
    // Validation comes through here several times a second, so an unchanged name returns before a
    // texture is loaded. Code that changes the picture in another way has to reset the recorded
    // name.
    if (!item.image || imageName == item.imageName)
        return;
    item.imageName = imageName;
    // This method owns the returned texture and releases it on both paths below; the image widget
    // holds its own reference to what it shows.
    GdkTexture* texture = ToolbarImages::toolbarImageNamed(imageName, m_enhanced, dark());
    // Names starting with "throbber-" keep their texture in the classic mode too, as the animation
    // frames are textures. Without a texture the image is cleared further down.
    if (texture && !m_enhanced && imageName.rfind("throbber-", 0) != 0) {
        // The classic toolbar draws the theme's own icon, which follows the theme's colours.
        g_object_unref(texture);
        gtk_image_set_from_icon_name(GTK_IMAGE(item.image), ToolbarImages::iconNameFor(imageName).c_str());
        return;
    }
    gtk_image_set_from_paintable(GTK_IMAGE(item.image), texture ? GDK_PAINTABLE(texture) : nullptr);
    if (texture)
        g_object_unref(texture);
}

// Appends the widget to the parent and records an Item. Identifiers that the mode does not make,
// or that have no table row and no special case here, are skipped silently, so the toolbar can
// show fewer items than the configuration lists.
void BrowserToolbar::addItem(const std::string& identifier, GtkWidget* parent)
{
    if (!BrowserToolbarModel::makesItem(identifier, m_enhanced))
        return;
    auto item = std::make_unique<Item>();
    item->identifier = identifier;
    // Tells clearItems which widgets to remove from the container itself; members of the
    // navigation group have the group's box as their parent.
    item->topLevel = parent == m_container;
    item->spec = BrowserToolbarModel::itemSpec(identifier);
    if (identifier == I::kNavigation) {
        // The group: back, forward and reload/stop side by side.
        item->widget = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
        gtk_widget_set_valign(item->widget, GTK_ALIGN_CENTER);
        gtk_box_append(GTK_BOX(parent), item->widget);
        // The box is kept in a local variable because the item is moved into the list before the
        // members are added.
        GtkWidget* group = item->widget;
        m_items.push_back(std::move(item));
        for (const char* member : {I::kBack, I::kForward, I::kReloadStop})
            addItem(member, group);
        return;
    }
    if (identifier == I::kLocation) {
        item->widget = nullptr; // the location box is kept across rebuilds
        gtk_box_append(GTK_BOX(parent), m_locationBox);
        m_items.push_back(std::move(item));
        return;
    }
    if (identifier == I::kSpace || identifier == I::kFlexibleSpace) {
        item->widget = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        // The fixed space is 8 wide; the flexible one is at least 16 and takes a share of the
        // spare width.
        gtk_widget_set_size_request(item->widget, identifier == I::kSpace ? 8 : 16, -1);
        gtk_widget_set_hexpand(item->widget, identifier == I::kFlexibleSpace);
        gtk_box_append(GTK_BOX(parent), item->widget);
        m_items.push_back(std::move(item));
        return;
    }
    if (BrowserToolbarModel::isScriptItem(identifier)) {
        auto script = ToolbarScriptItem::initWithItemIdentifier(identifier);
        if (!script)
            return;
        GtkWidget* button = gtk_button_new_from_icon_name("application-x-executable-symbolic");
        gtk_widget_add_css_class(button, "flat");
        gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
        gtk_widget_set_tooltip_text(button, script->toolTip().c_str());
        gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL, script->label().c_str(), -1);
        // Script buttons bypass makeButton because they have no table row, so they set the
        // identifier and the click handler themselves.
        g_object_set_data_full(G_OBJECT(button), kItemKey, g_strdup(identifier.c_str()), g_free);
        g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton* b, gpointer p) {
            static_cast<BrowserToolbar*>(p)->runScriptItem(static_cast<const char*>(g_object_get_data(G_OBJECT(b), kItemKey)));
        }), this);
        item->widget = button;
        gtk_box_append(GTK_BOX(parent), button);
        m_items.push_back(std::move(item));
        return;
    }
    if (!item->spec)
        return;
    item->widget = makeButton(*item);
    gtk_widget_set_name(item->widget, identifier.c_str());
    gtk_box_append(GTK_BOX(parent), item->widget);
    m_items.push_back(std::move(item));
}

void BrowserToolbar::itemClicked(const std::string& identifier)
{
    auto spec = BrowserToolbarModel::itemSpec(identifier);
    if (!spec || spec->action.empty())
        return;
    std::string action = spec->action;
    // The combined button's action follows the current loading state, not the table: a click
    // during a load sends "stop:", otherwise "reload:".
    if (identifier == I::kReloadStop)
        action = m_loading ? "stop:" : "reload:";
    GtkWidget* w = itemWidget(identifier);
    // Shift is read before the host acts. An identifier with no widget on the toolbar counts as
    // Shift not held.
    m_host.performToolbarAction(action, w && shiftHeld(w));
    // The action may have changed what is possible, so the buttons are brought up to date without
    // waiting for the timer.
    validateVisibleItems();
}

void BrowserToolbar::runScriptItem(const std::string& identifier)
{
    auto script = ToolbarScriptItem::initWithItemIdentifier(identifier);
    if (!script)
        return;
    // The program can outlive the window, so the callback holds a weak pointer and does nothing
    // once the toolbar is gone.
    std::weak_ptr<BrowserToolbar*> weak = m_self;
    script->runScript([weak](const ToolbarScriptItem::Result& r) {
        auto self = weak.lock();
        if (!self || !*self)
            return;
        GtkWidget* container = (*self)->m_container;
        // A failed start just rings the bell, since runScript has already logged the reason.
        // Success and cancellation show nothing.
        if (r.kind == ToolbarScriptItem::Result::Kind::LoadFailed) {
            gtk_widget_error_bell(container);
        } else if (r.kind == ToolbarScriptItem::Result::Kind::Failed) {
            GtkWindow* parent = (*self)->m_host.toolbarWindow();
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            GtkWidget* alert = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                                      GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s",
                                                      localizedString("The script could not run").c_str());
            // The message is passed as an argument to "%s", so a percent sign in it is not read as
            // a format.
            gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(alert), "%s", r.message.c_str());
            gtk_dialog_add_button(GTK_DIALOG(alert), localizedString("OK").c_str(), GTK_RESPONSE_OK);
            g_signal_connect(alert, "response", G_CALLBACK(gtk_window_destroy), nullptr);
            G_GNUC_END_IGNORE_DEPRECATIONS
            gtk_window_present(GTK_WINDOW(alert));
        }
    });
}

// Returns the first match, which matters for spacers because they may repeat. The location item's
// own widget pointer is null, so its lasting box is returned instead.
GtkWidget* BrowserToolbar::itemWidget(const std::string& identifier) const
{
    for (const auto& item : m_items)
        if (item->identifier == identifier)
            return identifier == I::kLocation ? m_locationBox : item->widget;
    return nullptr;
}

// Lists what was built, in order of creation. A navigation group appears as itself followed by
// back, forward and reload/stop, so the result can be longer than the configured list.
std::vector<std::string> BrowserToolbar::visibleItemIdentifiers() const
{
    std::vector<std::string> out;
    for (const auto& item : m_items)
        out.push_back(item->identifier);
    return out;
}

void BrowserToolbar::validateItem(Item& item)
{
    // Spacers, the navigation group, the location item and script buttons have no row with an
    // action or no button, so they are never sent to the host.
    if (!item.spec || !item.widget || !GTK_IS_BUTTON(item.widget) || item.spec->action.empty())
        return;
    if (item.identifier == I::kLocation || item.identifier == I::kThrobber)
        return;
    // Downloads stays enabled without asking the host.
    if (item.identifier == I::kDownloads) {
        gtk_widget_set_sensitive(item.widget, TRUE);
        return;
    }
    auto v = m_host.validateToolbarItem(item.identifier, item.spec->action, m_loading);
    gtk_widget_set_sensitive(item.widget, v.enabled);
    // No tool tip in the answer means that the present one stays. The comparison avoids setting
    // the same text again at every timer tick.
    if (v.toolTip) {
        const char* current = gtk_widget_get_tooltip_text(item.widget);
        if (!current || *v.toolTip != current)
            gtk_widget_set_tooltip_text(item.widget, v.toolTip->c_str());
    }
    if (v.image)
        setItemImage(item, *v.image);
    // Just the accessible label is taken from here; the picture comes through v.image above.
    if (v.reloadStop) {
        std::string label = localizedString(v.reloadStop->label);
        gtk_accessible_update_property(GTK_ACCESSIBLE(item.widget), GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(), -1);
    }
}

void BrowserToolbar::validateVisibleItems()
{
    for (auto& item : m_items)
        validateItem(*item);
}

void BrowserToolbar::setLoading(bool loading)
{
    // Set first because the validation at the end passes it to the host and clicks choose between
    // stop and reload by it.
    m_loading = loading;
    for (auto& item : m_items)
        if (item->identifier == I::kReloadStop)
            setItemImage(*item, BrowserToolbarModel::reloadStopAppearance(loading).image);
    // A second call with true starts the animation again from the beginning, because startThrobber
    // stops a running one first.
    if (loading)
        startThrobber();
    else
        stopThrobber();
    validateVisibleItems();
}

void BrowserToolbar::startThrobber()
{
    Item* throbber = nullptr;
    for (auto& item : m_items)
        if (item->spec && item->spec->tag == kThrobberItemTag)
            throbber = item.get();
    // Without a throbber item nothing starts, but m_loading remains set, so reloadItems starts the
    // animation if the item is added during a load.
    if (!throbber)
        return;
    stopThrobber();
    // The frames are loaded once and kept until the next setupToolbar.
    if (m_throbberImages.empty())
        m_throbberImages = ToolbarImages::throbberImages(m_enhanced, dark());
    // The callback holds bare pointers to the image widget and the frame list, so both have to
    // outlive the handler.
    GtkWidget* image = throbber->image;
    std::vector<GdkTexture*>* frames = &m_throbberImages;
    m_throbber = std::make_unique<ThrobberHandler>(m_throbberImages.size(), [image, frames](std::size_t f) {
        if (f < frames->size())
            gtk_image_set_from_paintable(GTK_IMAGE(image), GDK_PAINTABLE((*frames)[f]));
    });
    // The timer paints the image without going through setItemImage. With an old name left here,
    // setting "throbber-00" on stopping would look unchanged and the last frame would stay on
    // screen.
    throbber->imageName.clear();
}

// Does nothing when no animation runs. Otherwise it puts the resting picture back, so it has to be
// called while the items still exist.
void BrowserToolbar::stopThrobber()
{
    if (!m_throbber)
        return;
    m_throbber->stopThrobber();
    m_throbber.reset();
    for (auto& item : m_items)
        if (item->spec && item->spec->tag == kThrobberItemTag)
            setItemImage(*item, "throbber-00");
}

void BrowserToolbar::showHistoryMenu(bool back, GtkWidget* button)
{
    std::weak_ptr<BrowserToolbar*> weak = m_self;
    // A menu item's tag carries the session history index to go to.
    m_historyTarget = std::make_unique<MenuCallbackTarget>([weak](const std::string&, MenuItem& sender) {
        auto self = weak.lock();
        if (self && *self)
            (*self)->m_host.goToSessionHistoryIndex(int(sender.tag()));
    });
    // The bridge was built on the old menu, so it goes before that menu is replaced.
    m_historyBridge.reset();
    m_historyMenu = m_host.sessionHistoryMenu(back, m_historyTarget.get());
    // The pull-down's title item is not shown.
    m_historyMenu->itemAtIndex(0)->setHidden(true);
    // The menu is built even without a button in a window; that case just ends before the pop-up,
    // which needs a place to appear.
    if (!button || !gtk_widget_get_root(button))
        return;
    m_historyBridge = std::make_unique<MenuBridge>(*m_historyMenu);
    m_historyBridge->popup(button);
}

void BrowserToolbar::popupContextMenu(double x, double y)
{
    std::weak_ptr<BrowserToolbar*> weak = m_self;
    m_contextTarget = std::make_unique<MenuCallbackTarget>([weak](const std::string& action, MenuItem&) {
        auto self = weak.lock();
        if (self && *self && action == "runToolbarCustomizationPalette:")
            (*self)->runCustomizationPalette();
    });
    // Same order as for the history menu: the bridge is dropped before the menu it refers to.
    m_contextBridge.reset();
    m_contextMenu = std::make_unique<Menu>();
    m_contextMenu->addItem(localizedString("Customize Toolbar…"), "runToolbarCustomizationPalette:")
        .setTarget(m_contextTarget.get());
    m_contextBridge = std::make_unique<MenuBridge>(*m_contextMenu);
    // A rectangle of one pixel at the click, in the container's coordinates, makes the menu open
    // at the pointer.
    GdkRectangle rect{int(x), int(y), 1, 1};
    m_contextBridge->popup(m_container, &rect);
}

void BrowserToolbar::runCustomizationPalette()
{
    // One editor exists at a time, so asking again brings the open one forward.
    if (m_editor) {
        m_editor->present();
        return;
    }
    m_editor = std::make_unique<ToolbarEditor>(*this, m_host.toolbarWindow());
    m_editor->present();
    // Run after the editor exists because this also passes the current compact choice to its size
    // selector.
    applyToolbarStyle();
}

void BrowserToolbar::editorClosed()
{
    // Dropped on the next turn: the editor's own signal handler is still running.
    auto* editor = m_editor.release();
    // The idle callback now owns the editor. m_editor is already empty, so a new request before
    // the deletion creates a fresh editor.
    g_idle_add_once([](gpointer p) { delete static_cast<ToolbarEditor*>(p); }, editor);
}

} // namespace orvane

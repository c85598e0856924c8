/*
 * Shows the browser's tabs as a vertical list of rows with a collapse button and a new-tab button,
 * and turns clicks, keys, menus and drops on it into tab operations. The tab view holds the truth:
 * tab-change notifications and model changes lead to reloadTabs, which binds row i to tab i again.
 * User actions go the other way, to the tab view or the owner's callbacks, and the list is then
 * rebuilt from the result. mSynchronizing keeps the two directions from feeding each other, so it
 * has to be set around code that changes either side. Hover, collapse, drag and context-menu
 * states are reported to the model, which decides width and compactness. Work that could destroy a
 * row or outlive the sidebar is delayed on a cancellable target or guarded by mAlive.
 */
#include "browser/tabstrip/ui/VerticalTabSidebar.h"

#include "browser/core/BrowserTabView.h"
#include "browser/tabstrip/ui/BrowserContainerView.h"
#include "browser/tabstrip/ui/TabButtonView.h"
#include "platform/ui/PasteboardBridge.h"
#include "location/ui/SiteIconTextures.h"
#include "platform/Localization.h"
#include "platform/Menu.h"
#include "platform/ui/MenuBridge.h"
#include "platform/RunLoop.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "toolkit/ui/DragOperations.h"
#include "toolkit/ui/ViewExtras.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace orvane {

namespace {

// Marks dragged text as a tab row. The tag follows it in decimal, so tab 42 travels as this prefix
// plus "42", and a drop whose text does not begin with the prefix is refused.
constexpr const char* kRowDragPrefix = "org.orvane.Orvane.vertical-tab:";

// Gives the model its access to preferences and timers. The target pointer is only a key for
// delayed calls, which lets the sidebar's destructor cancel whatever is still pending under it.
VerticalTabSidebarModel::Environment preferenceEnvironment(const void* target)
{
    VerticalTabSidebarModel::Environment env;
    // The manager is looked up on every call and may be absent; reads then yield false or 0 and
    // writes are dropped.
    env.boolPref = [](const char* key) {
        auto* prefs = PreferenceManager::sharedInstanceDontCreate();
        return prefs && prefs->getBooleanPref(key);
    };
    env.intPref = [](const char* key) -> std::int64_t {
        auto* prefs = PreferenceManager::sharedInstanceDontCreate();
        return prefs ? prefs->getIntPref(key) : 0;
    };
    env.setBoolPref = [](const char* key, bool v) {
        if (auto* prefs = PreferenceManager::sharedInstanceDontCreate())
            prefs->setPref(key, v);
    };
    // The value is narrowed to 32 bits before it is stored, so callers have to stay within that
    // range.
    env.setIntPref = [](const char* key, std::int64_t v) {
        if (auto* prefs = PreferenceManager::sharedInstanceDontCreate())
            prefs->setPref(key, std::int32_t(v));
    };
    env.performAfterDelay = [target](double seconds, std::function<void()> fn) {
        // Cancelling first means one delayed call at most is pending for the target: a new request
        // replaces the old one and restarts the wait.
        RunLoop::cancelPreviousPerformRequests(target);
        RunLoop::performAfterDelay(target, seconds, std::move(fn));
    };
    env.cancelDelayedCalls = [target] { RunLoop::cancelPreviousPerformRequests(target); };
    return env;
}

void setVisibleIfChanged(GtkWidget* w, bool visible)
{
    // Compares the widget's own flag, not whether its ancestors show, so the result holds even
    // while the sidebar is hidden.
    if (gtk_widget_get_visible(w) != visible)
        gtk_widget_set_visible(w, visible);
}

void ensureStyle()
{
    ViewExtras::addApplicationStyle(
        "vertical-tab-sidebar { background-color: mix(@theme_bg_color, @theme_base_color, 0.5); }"
        "vertical-tab-sidebar list { background: none; }"
        "vertical-tab-sidebar row { padding: 0; min-height: 36px; }"
        "vertical-tab-sidebar button.vertical-tab-close { min-width: 16px; min-height: 16px; padding: 0; }");
}

} // namespace

// ---- Rows ----

VerticalTabCell::VerticalTabCell(VerticalTabSidebar& sidebar) : mSidebar(sidebar)
{
    mView = FrameView::create(this, "vertical-tab", GTK_ACCESSIBLE_ROLE_RADIO);
    // Takes a reference of the cell's own, so the view survives its list row being removed and
    // lives until the destructor drops it.
    g_object_ref_sink(mView);
    FrameView::setHeight(mView, VerticalTabLayout::kRowHeight);
    mIcon = gtk_picture_new();
    gtk_picture_set_can_shrink(GTK_PICTURE(mIcon), TRUE);
    mTitle = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(mTitle), 0);
    gtk_label_set_ellipsize(GTK_LABEL(mTitle), PANGO_ELLIPSIZE_END);
    gtk_label_set_single_line_mode(GTK_LABEL(mTitle), TRUE);
    mClose = gtk_button_new_from_icon_name("window-close-symbolic");
    gtk_button_set_has_frame(GTK_BUTTON(mClose), FALSE);
    gtk_widget_add_css_class(mClose, "vertical-tab-close");
    // Keeps the close button out of keyboard focus; from the keyboard a tab is closed with the
    // list's Delete and BackSpace handler.
    gtk_widget_set_focusable(mClose, FALSE);
    gtk_accessible_update_property(GTK_ACCESSIBLE(mClose), GTK_ACCESSIBLE_PROPERTY_LABEL, localizedString("Close Tab").c_str(), -1);
    gtk_widget_set_visible(mClose, FALSE);
    g_signal_connect_swapped(mClose, "clicked", G_CALLBACK(+[](VerticalTabCell* cell) {
        // Tag and sidebar are copied out because the delayed call must not touch the cell. It
        // finds the tab again by tag, so rows may shift in the meantime without the wrong tab
        // being closed.
        std::int64_t tag = cell->mTag;
        VerticalTabSidebar* sidebar = &cell->mSidebar;
        // The row may go with its tab: close once the click is handled.
        RunLoop::performAfterDelay(sidebar->list(), 0, [sidebar, tag] {
            sidebar->closeTabByTag(tag);
        });
    }), this);
    mSpinner = gtk_spinner_new();
    gtk_widget_set_visible(mSpinner, FALSE);
    for (GtkWidget* w : {mIcon, mSpinner, mTitle, mClose})
        FrameView::addChild(mView, w);

    // A right click opens the tab's menu.
    GtkGesture* secondary = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(secondary), GDK_BUTTON_SECONDARY);
    g_signal_connect(secondary, "pressed", G_CALLBACK(+[](GtkGestureClick* g, int, double, double, gpointer self) {
        auto* cell = static_cast<VerticalTabCell*>(self);
        // The index is asked from the list at click time. The press is claimed only if a menu was
        // shown; otherwise it stays available to other gestures.
        GtkWidget* row = gtk_widget_get_parent(cell->mView);
        if (row && GTK_IS_LIST_BOX_ROW(row) && cell->mSidebar.showMenuForRow(gtk_list_box_row_get_index(GTK_LIST_BOX_ROW(row))))
            gtk_gesture_set_state(GTK_GESTURE(g), GTK_EVENT_SEQUENCE_CLAIMED);
    }), this);
    gtk_widget_add_controller(mView, GTK_EVENT_CONTROLLER(secondary));

    GtkEventController* motion = gtk_event_controller_motion_new();
    g_signal_connect_swapped(motion, "enter", G_CALLBACK(+[](VerticalTabCell* cell) { cell->setHovered(true); }), this);
    g_signal_connect_swapped(motion, "leave", G_CALLBACK(+[](VerticalTabCell* cell) { cell->setHovered(false); }), this);
    gtk_widget_add_controller(mView, motion);
}

VerticalTabCell::~VerticalTabCell()
{
    // The handlers carry a raw pointer to this cell, while the list row can still hold the view
    // after the cell is gone. They are cut, and the owner detached, before the reference is
    // released.
    FrameView::disconnectHandlers(mView, this);
    FrameView::disconnectHandlers(mClose, this);
    FrameView::detachOwner(mView);
    g_object_unref(mView);
}

void VerticalTabCell::setHovered(bool hovered)
{
    mHovered = hovered;
    applyVisibility();
}

// Recomputes which pieces show from the hover, busy and compact states. Call it after changing one
// of these; configureItem and setHovered both do.
void VerticalTabCell::applyVisibility()
{
    // Which pieces show does not depend on the row's size: decided here, outside
    // the allocation, which only places them.
    auto f = VerticalTabLayout::rowFrames(0, VerticalTabLayout::kRowHeight, mRailWidth, mCompact, mHovered, mBusy);
    setVisibleIfChanged(mIcon, !f.iconHidden);
    setVisibleIfChanged(mSpinner, !f.spinnerHidden);
    // The close button follows the hover state directly and not a flag of the computed frames.
    setVisibleIfChanged(mClose, mHovered);
    setVisibleIfChanged(mTitle, !f.titleHidden);
    // A hover or busy change can move the pieces while the row keeps its size, so a new allocation
    // is requested explicitly.
    gtk_widget_queue_allocate(mView);
}

// Binds the cell to a tab. Cells are reused by position, so everything that depends on the tab is
// written again here; a null item gives tag 0, the "Untitled" label, the globe icon and no
// spinner.
void VerticalTabCell::configureItem(BrowserTabViewItem* item, bool compact, double railWidth, bool selected)
{
    mTag = item ? item->tag() : 0;
    mCompact = compact;
    mRailWidth = railWidth;
    std::string title = item && !item->label().empty() ? item->label() : localizedString("Untitled");
    std::string icon = item && !item->tabIcon().empty() ? item->tabIcon() : "globe_ico";
    if (gtk_label_get_text(GTK_LABEL(mTitle)) != title)
        gtk_label_set_text(GTK_LABEL(mTitle), title.c_str());
    // The name of the icon on show is kept on the picture widget, so the paintable is fetched only
    // when the name changes. Replacing the entry frees the old string through g_free.
    const char* shownIcon = static_cast<const char*>(g_object_get_data(G_OBJECT(mIcon), "orvane-icon"));
    if (!shownIcon || icon != shownIcon) {
        GRef<GdkPaintable> p = SiteIconTextures::paintableForReference(icon);
        gtk_picture_set_paintable(GTK_PICTURE(mIcon), p.get());
        g_object_set_data_full(G_OBJECT(mIcon), "orvane-icon", g_strdup(icon.c_str()), g_free);
    }
    gtk_widget_set_tooltip_text(mView, title.c_str());
    gtk_accessible_update_property(GTK_ACCESSIBLE(mView), GTK_ACCESSIBLE_PROPERTY_LABEL, title.c_str(), -1);
    // The row has the radio role, so the selected tab is announced through the checked state.
    gtk_accessible_update_state(GTK_ACCESSIBLE(mView), GTK_ACCESSIBLE_STATE_CHECKED,
                                selected ? GTK_ACCESSIBLE_TRISTATE_TRUE : GTK_ACCESSIBLE_TRISTATE_FALSE, -1);
    // Has to be settled before applyVisibility below, which uses it to choose between icon and
    // spinner.
    mBusy = item && mSidebar.isItemBusy(item);
    if (mBusy)
        gtk_spinner_start(GTK_SPINNER(mSpinner));
    else
        gtk_spinner_stop(GTK_SPINNER(mSpinner));
    applyVisibility();
}

void VerticalTabCell::frameViewLayout(double width, double height)
{
    auto f = VerticalTabLayout::rowFrames(width, height, mRailWidth, mCompact, mHovered, mBusy);
    FrameView::place(mIcon, f.icon);
    // The spinner gets the icon's rectangle, so it turns exactly where the icon was.
    FrameView::place(mSpinner, f.icon);
    FrameView::place(mClose, f.closeButton);
    FrameView::place(mTitle, f.title);
}

// ---- Sidebar ----

VerticalTabSidebar::VerticalTabSidebar(BrowserTabView& tabs, BrowserContainerView& container, Callbacks callbacks)
    : mTabs(tabs), mContainer(container), mCallbacks(std::move(callbacks))
{
    ensureStyle();
    // Must exist before the view's handlers and the first reloadTabs, which use it without a null
    // check.
    mModel = std::make_unique<VerticalTabSidebarModel>(preferenceEnvironment(this), this);
    mView = FrameView::create(this, "vertical-tab-sidebar", GTK_ACCESSIBLE_ROLE_GROUP);
    g_object_ref_sink(mView);

    mCollapseButton = gtk_button_new_from_icon_name("sidebar-show-symbolic");
    gtk_button_set_has_frame(GTK_BUTTON(mCollapseButton), FALSE);
    g_signal_connect_swapped(mCollapseButton, "clicked", G_CALLBACK(+[](VerticalTabSidebar* s) { s->toggleCollapsed(); }), this);
    mNewTabButton = gtk_button_new_from_icon_name("list-add-symbolic");
    gtk_button_set_has_frame(GTK_BUTTON(mNewTabButton), FALSE);
    std::string newTabLabel = localizedString("New Tab");
    gtk_widget_set_tooltip_text(mNewTabButton, newTabLabel.c_str());
    gtk_accessible_update_property(GTK_ACCESSIBLE(mNewTabButton), GTK_ACCESSIBLE_PROPERTY_LABEL, newTabLabel.c_str(), -1);
    g_signal_connect_swapped(mNewTabButton, "clicked", G_CALLBACK(+[](VerticalTabSidebar* s) { s->newTab(); }), this);

    mScroll = gtk_scrolled_window_new();
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(mScroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(mScroll), TRUE);
    gtk_scrolled_window_set_has_frame(GTK_SCROLLED_WINDOW(mScroll), FALSE);
    mList = gtk_list_box_new();
    gtk_list_box_set_selection_mode(GTK_LIST_BOX(mList), GTK_SELECTION_SINGLE);
    gtk_widget_add_css_class(mList, "navigation-sidebar");
    gtk_accessible_update_property(GTK_ACCESSIBLE(mList), GTK_ACCESSIBLE_PROPERTY_LABEL, localizedString("Browser Tabs").c_str(), -1);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(mScroll), mList);
    // GTK also emits this for selections made by code, including those in reloadTabs and a null
    // row when the selection is lost; rowSelected filters both out.
    g_signal_connect_swapped(mList, "row-selected", G_CALLBACK(+[](VerticalTabSidebar* s, GtkListBoxRow* row) { s->rowSelected(row); }), this);

    GtkEventController* keys = gtk_event_controller_key_new();
    g_signal_connect(keys, "key-pressed", G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType,
                                                         gpointer self) -> gboolean {
        if (keyval != GDK_KEY_BackSpace && keyval != GDK_KEY_Delete && keyval != GDK_KEY_KP_Delete)
            return FALSE;
        auto* s = static_cast<VerticalTabSidebar*>(self);
        // Without a selected row the key is left for other handlers.
        if (!gtk_list_box_get_selected_row(GTK_LIST_BOX(s->mList)))
            return FALSE;
        // Closing is put off until the key event is finished, since it can remove the row or the
        // whole window. The list is the timer's target, separate from the model's timers, so a
        // hover delay does not cancel a pending close.
        RunLoop::performAfterDelay(s->mList, 0, [s] { s->closeSelectedTab(); });
        return TRUE;
    }), this);
    gtk_widget_add_controller(mList, keys);

    // Rows dragged inside the list reorder the tabs; links and bookmarks dropped
    // on a row load in its tab, below the rows they open new tabs.
    GtkDropTargetAsync* drop = gtk_drop_target_async_new(PasteboardBridge::newDropFormats(),
                                                         GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_LINK | GDK_ACTION_MOVE));
    // Picks the action offered for a drop, 0 meaning refusal. GDK returns a drag only when it
    // began in this application; together with the model's dragging flag that marks one of this
    // list's own rows, which can only be moved.
    auto actionFor = +[](VerticalTabSidebar* s, GdkDrop* d) -> GdkDragAction {
        if (s->mModel->isDragging() && gdk_drop_get_drag(d))
            return GDK_ACTION_MOVE;
        if (!BrowserTabView::mayAcceptDragTypes(TabButtonView::pasteboardTypesOfDrop(d)))
            return GdkDragAction(0);
        return DragOperations::chooseAction(d, {GDK_ACTION_COPY, GDK_ACTION_LINK, GDK_ACTION_MOVE});
    };
    // The callbacks passed to GTK cannot capture variables, so the function pointer travels on the
    // drop target, where the motion and drop handlers read it back.
    g_object_set_data(G_OBJECT(drop), "orvane-action-for", reinterpret_cast<gpointer>(actionFor));
    auto dropMotion = +[](GtkDropTargetAsync* t, GdkDrop* d, double, double, gpointer self) -> GdkDragAction {
        auto fn = reinterpret_cast<GdkDragAction (*)(VerticalTabSidebar*, GdkDrop*)>(g_object_get_data(G_OBJECT(t), "orvane-action-for"));
        return fn(static_cast<VerticalTabSidebar*>(self), d);
    };
    g_signal_connect(drop, "drag-enter", G_CALLBACK(dropMotion), this);
    g_signal_connect(drop, "drag-motion", G_CALLBACK(dropMotion), this);
    g_signal_connect(drop, "drop", G_CALLBACK(+[](GtkDropTargetAsync* target, GdkDrop* d, double, double y, gpointer self) -> gboolean {
        auto* s = static_cast<VerticalTabSidebar*>(self);
        // Reading the drop finishes after this handler returns, so the drop is held by a reference
        // and the sidebar is watched through a weak pointer.
        GRef<GdkDrop> held = retainGRef(d);
        std::weak_ptr<bool> alive = s->mAlive;
        // Two different positions are taken from y: dropRow is the gap in which a moved row lands,
        // onRow the row under the pointer or -1. Lower on row 2 they are 3 and 2.
        int dropRow = s->dropRowAt(y);
        int onRow = s->rowIndexAt(y);
        if (s->mModel->isDragging() && gdk_drop_get_drag(d)) {
            // A row of this list: its tag travels as text.
            struct Ctx {
                VerticalTabSidebar* sidebar;
                std::weak_ptr<bool> alive;
                GRef<GdkDrop> drop;
                int row;
            };
            gdk_drop_read_value_async(d, G_TYPE_STRING, G_PRIORITY_DEFAULT, nullptr, +[](GObject* src, GAsyncResult* res, gpointer data) {
                // Takes ownership of the context first, so it is freed on every path out of the
                // callback.
                std::unique_ptr<Ctx> ctx(static_cast<Ctx*>(data));
                const GValue* value = gdk_drop_read_value_finish(GDK_DROP(src), res, nullptr);
                bool ok = false;
                if (value && G_VALUE_HOLDS_STRING(value) && !ctx->alive.expired()) {
                    std::string_view text = g_value_get_string(value) ? g_value_get_string(value) : "";
                    std::string_view prefix = kRowDragPrefix;
                    std::int64_t tag = 0;
                    if (text.substr(0, prefix.size()) == prefix) {
                        std::string_view digits = text.substr(prefix.size());
                        if (std::from_chars(digits.data(), digits.data() + digits.size(), tag).ec == std::errc())
                            ok = ctx->sidebar->acceptRowDrop(tag, std::size_t(ctx->row));
                    }
                }
                // GDK needs the drop finished in every case, also when the sidebar is gone or the
                // text was not a row tag; action 0 reports that nothing was taken.
                gdk_drop_finish(ctx->drop.get(), ok ? GDK_ACTION_MOVE : GdkDragAction(0));
            }, new Ctx{s, alive, held, dropRow});
            return TRUE;
        }
        GdkDragAction chosen = reinterpret_cast<GdkDragAction (*)(VerticalTabSidebar*, GdkDrop*)>(
            g_object_get_data(G_OBJECT(target), "orvane-action-for"))(s, d);
        if (!chosen)
            return FALSE;
        // Read now, because the modifier state belongs to the current event and is no longer
        // available once the asynchronous read completes.
        bool command = gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(target)) & GDK_CONTROL_MASK;
        PasteboardBridge::readDrop(d, [s, alive, held, command, chosen, onRow](std::shared_ptr<Pasteboard> pb) {
            bool ok = false;
            // If the sidebar went away during the read, nothing is loaded, but the drop is still
            // finished with action 0.
            if (!alive.expired())
                ok = s->acceptLinkDrop(TabLinkDrop{pb.get(), TabButtonView::currentLinkDragSource(), command}, onRow);
            gdk_drop_finish(held.get(), ok ? chosen : GdkDragAction(0));
            pb->releaseGlobally();
        });
        return TRUE;
    }), this);
    gtk_widget_add_controller(mList, GTK_EVENT_CONTROLLER(drop));

    for (GtkWidget* w : {mScroll, mCollapseButton, mNewTabButton})
        FrameView::addChild(mView, w);

    GtkEventController* motion = gtk_event_controller_motion_new();
    g_signal_connect_swapped(motion, "enter", G_CALLBACK(+[](VerticalTabSidebar* s) { s->mModel->pointerEntered(); }), this);
    g_signal_connect_swapped(motion, "leave", G_CALLBACK(+[](VerticalTabSidebar* s) { s->mModel->pointerLeft(); }), this);
    gtk_widget_add_controller(mView, motion);
    // A sidebar that is hidden while hover-expanded ends the expansion here, without relying on a
    // leave event.
    g_signal_connect_swapped(mView, "unmap", G_CALLBACK(+[](VerticalTabSidebar* s) { s->mModel->endHoverExpansion(); }), this);

    // Changes caused by the sidebar's own work are skipped; rowSelected does a single reload after
    // its selection instead.
    mTabsObserver = NotificationObserver(kBrowserTabsChangedNotification, &mTabs, [this](const Notification&) {
        if (!mSynchronizing)
            reloadTabs();
    });
    reloadTabs();
}

VerticalTabSidebar::~VerticalTabSidebar()
{
    *mAlive = false;
    // The model is cut off from its host first, so the teardown below cannot call back into a
    // half-destroyed sidebar.
    mModel->detachHost();
    // The bridge was built on a reference to the menu, so it has to go before the menu.
    mRowMenuBridge.reset();
    mRowMenu.reset();
    // Two timer targets are in use: this for the model's delays, the list for closes put off by
    // clicks and keys. Both need cancelling, as their closures hold the raw sidebar pointer.
    RunLoop::cancelPreviousPerformRequests(this);
    RunLoop::cancelPreviousPerformRequests(mList);
    mTabsObserver = NotificationObserver();
    for (GtkWidget* w : {mList, mView, mCollapseButton, mNewTabButton})
        FrameView::disconnectHandlers(w, this);
    // The drag sources on the rows also carry the sidebar pointer, so each row is handled as well.
    for (GtkWidget* row = gtk_widget_get_first_child(mList); row; row = gtk_widget_get_next_sibling(row))
        FrameView::disconnectHandlers(row, this);
    FrameView::detachOwner(mView);
    if (GtkWidget* parent = gtk_widget_get_parent(mView))
        FrameView::removeChild(parent, mView);
    g_object_unref(mView);
    // Cells hold their own references to their views, so they can be released after the sidebar's
    // widget tree.
    mCells.clear();
}

bool VerticalTabSidebar::isItemBusy(BrowserTabViewItem* item) const { return mCallbacks.isBusy && mCallbacks.isBusy(item); }

void VerticalTabSidebar::constrainWidthToContainer(double width)
{
    // The band is measured before the width is constrained, so the model works with its current
    // height. Margins are added because the widget's height leaves them out: a band 30 high with
    // margins of 4 above and below counts as 38. A hidden band leaves the last measurement in
    // place.
    if (mCallbacks.compactBandSource)
        if (GtkWidget* band = mCallbacks.compactBandSource(); band && gtk_widget_get_visible(band)) {
            double h = gtk_widget_get_height(band) + gtk_widget_get_margin_top(band) + gtk_widget_get_margin_bottom(band);
            mModel->measureCompactBand(h);
        }
    mModel->constrainWidthToContainer(width);
}

// The pointers are borrowed: a later reloadTabs with fewer tabs destroys the surplus cells.
std::vector<VerticalTabCell*> VerticalTabSidebar::rows() const
{
    std::vector<VerticalTabCell*> r;
    for (const auto& c : mCells)
        r.push_back(c.get());
    return r;
}

// Brings the list in line with the tab view. Rows are added or removed at the end only, then all
// are bound again: closing A of A, B, C drops the third row and rebinds the first two to B and C.
void VerticalTabSidebar::reloadTabs()
{
    // Set until the end, because removing or selecting rows below emits "row-selected", which
    // would otherwise be taken for a user's choice.
    mSynchronizing = true;
    std::size_t n = mTabs.numberOfTabViewItems();
    while (mCells.size() < n) {
        auto cell = std::make_unique<VerticalTabCell>(*this);
        GtkWidget* row = gtk_list_box_row_new();
        gtk_list_box_row_set_child(GTK_LIST_BOX_ROW(row), cell->widget());
        // Dragging a row moves its tab.
        GtkDragSource* source = gtk_drag_source_new();
        gtk_drag_source_set_actions(source, GDK_ACTION_MOVE);
        VerticalTabCell* raw = cell.get();
        // The drag source gets the cell and not a tag, since the cell may be bound to another tab
        // later; the tag is read when a drag is prepared.
        g_object_set_data(G_OBJECT(source), "orvane-cell", raw);
        g_signal_connect(source, "prepare", G_CALLBACK(+[](GtkDragSource* src, double, double, gpointer) -> GdkContentProvider* {
            auto* c = static_cast<VerticalTabCell*>(g_object_get_data(G_OBJECT(src), "orvane-cell"));
            std::string text = kRowDragPrefix + std::to_string(c->tag());
            return gdk_content_provider_new_typed(G_TYPE_STRING, text.c_str());
        }), nullptr);
        g_signal_connect_swapped(source, "drag-begin", G_CALLBACK(+[](VerticalTabSidebar* s) { s->mModel->setDragging(true); }), this);
        g_signal_connect_swapped(source, "drag-end", G_CALLBACK(+[](VerticalTabSidebar* s) { s->mModel->setDragging(false); }), this);
        gtk_widget_add_controller(row, GTK_EVENT_CONTROLLER(source));
        gtk_list_box_append(GTK_LIST_BOX(mList), row);
        mCells.push_back(std::move(cell));
    }
    while (mCells.size() > n) {
        GtkWidget* row = gtk_widget_get_parent(mCells.back()->widget());
        // The row leaves the list before its cell is destroyed, so the list does not keep a row
        // whose owner is gone.
        gtk_list_box_remove(GTK_LIST_BOX(mList), row);
        mCells.pop_back();
    }
    BrowserTabViewItem* selected = mTabs.selectedTabViewItem();
    bool compact = mModel->rowsCompact();
    for (std::size_t i = 0; i < n; ++i) {
        BrowserTabViewItem* item = mTabs.tabViewItemAtIndex(i);
        mCells[i]->configureItem(item, compact, mModel->collapsedWidth(), item == selected);
    }
    std::size_t index = mTabs.indexOfTabViewItem(selected);
    if (index != kTabNotFound) {
        GtkListBoxRow* row = gtk_list_box_get_row_at_index(GTK_LIST_BOX(mList), int(index));
        if (row && gtk_list_box_get_selected_row(GTK_LIST_BOX(mList)) != row)
            gtk_list_box_select_row(GTK_LIST_BOX(mList), row);
        // Scrolls only when a different tab became selected. Otherwise each title or loading
        // update would pull the list back from where the user scrolled it.
        if (selected->tag() != mSelectedTag && row) {
            mSelectedTag = selected->tag();
            // Scroll the row into view.
            GtkAdjustment* adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(mScroll));
            // Works from the fixed row height, so it does not depend on new rows having been
            // allocated. With rows 36 high, a page of 200 and the list at 0, row 10 spans 360 to
            // 396, and the value becomes 396 - 200 = 196.
            double top = double(index) * VerticalTabLayout::kRowHeight;
            double page = gtk_adjustment_get_page_size(adj), value = gtk_adjustment_get_value(adj);
            if (top < value)
                gtk_adjustment_set_value(adj, top);
            else if (page > 0 && top + VerticalTabLayout::kRowHeight > value + page)
                gtk_adjustment_set_value(adj, top + VerticalTabLayout::kRowHeight - page);
        }
    }
    std::string label = localizedString(mModel->isCollapsed() ? "Expand Tabs" : "Collapse Tabs");
    gtk_widget_set_tooltip_text(mCollapseButton, label.c_str());
    gtk_accessible_update_property(GTK_ACCESSIBLE(mCollapseButton), GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(), -1);
    // The scroller shows unless the sidebar is a collapsed rail.
    GtkPolicyType policy = mModel->rowsCompact() ? GTK_POLICY_EXTERNAL : GTK_POLICY_AUTOMATIC;
    GtkPolicyType hp, vp;
    gtk_scrolled_window_get_policy(GTK_SCROLLED_WINDOW(mScroll), &hp, &vp);
    if (vp != policy)
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(mScroll), GTK_POLICY_NEVER, policy);
    gtk_widget_queue_allocate(mView);
    mSynchronizing = false;
}

// Passes the user's choice of a row to the tab view. A null row, a selection made by reloadTabs
// and an index beyond the current tabs are ignored.
void VerticalTabSidebar::rowSelected(GtkListBoxRow* row)
{
    if (mSynchronizing || !row)
        return;
    int index = gtk_list_box_row_get_index(row);
    if (index < 0 || std::size_t(index) >= mTabs.numberOfTabViewItems())
        return;
    // Notifications sent while the tab is being selected must not rebuild the list under this
    // handler; the reload afterwards picks up whatever changed.
    mSynchronizing = true;
    mTabs.tabViewItemAtIndex(std::size_t(index))->selectTab();
    mSynchronizing = false;
    reloadTabs();
}

void VerticalTabSidebar::relayoutAnimated(bool animated)
{
    mContainer.layoutVerticalTabsAnimated(animated);
    // Rows are bound again after the container's layout, because their compact look and the
    // collapse button's label depend on the model's state.
    reloadTabs();
}

void VerticalTabSidebar::newTab()
{
    if (mCallbacks.newTab)
        mCallbacks.newTab();
}

void VerticalTabSidebar::closeSelectedTab() { closeTabItemOrWindow(mTabs.selectedTabViewItem()); }

void VerticalTabSidebar::closeTabByTag(std::int64_t tag) { closeTabItemOrWindow(mTabs.itemWithTag(tag)); }

// Closes a tab of this tab view, or asks for the window to close if it is the last one, so the
// strip is not left empty. Null items and items that are no longer in this view give false.
bool VerticalTabSidebar::closeTabItemOrWindow(BrowserTabViewItem* item)
{
    if (!item || item->tabView() != &mTabs || mTabs.indexOfTabViewItem(item) == kTabNotFound)
        return false;
    if (mTabs.numberOfTabViewItems() == 1) {
        if (mCallbacks.closeWindow)
            mCallbacks.closeWindow();
    } else {
        item->closeTab();
    }
    return true;
}

// Builds the menu for a row, owned by the caller; null for a row out of range or when the owner
// supplies no menu.
std::unique_ptr<Menu> VerticalTabSidebar::menuForRow(long row)
{
    if (row < 0 || std::size_t(row) >= mTabs.numberOfTabViewItems() || !mCallbacks.tabMenu)
        return nullptr;
    std::unique_ptr<Menu> menu = mCallbacks.tabMenu();
    if (menu)
        for (const auto& item : menu->items())
            item->setTag(long(mTabs.tabViewItemAtIndex(std::size_t(row))->tag()));
    return menu;
}

bool VerticalTabSidebar::showMenuForRow(long row)
{
    std::unique_ptr<Menu> menu = menuForRow(row);
    if (!menu)
        return false;
    // The old bridge refers to the old menu, so it is destroyed before the assignment below
    // replaces that menu.
    mRowMenuBridge.reset();
    mRowMenu = std::move(menu);
    mRowMenuBridge = std::make_unique<MenuBridge>(*mRowMenu);
    // Tells the model that a menu is open until the popover's "closed" signal clears the state
    // again.
    mModel->setContextMenuOpen(true);
    mRowMenuBridge->popup(mCells[std::size_t(row)]->widget());
    if (GtkWidget* popover = mRowMenuBridge->popover())
        g_signal_connect_swapped(popover, "closed", G_CALLBACK(+[](VerticalTabSidebar* s) { s->mModel->setContextMenuOpen(false); }), this);
    return true;
}

bool VerticalTabSidebar::acceptLinkDrop(const TabLinkDrop& drop, int row)
{
    // On a row: its tab; below the rows: none (new tabs).
    BrowserTabViewItem* onTab = row >= 0 && std::size_t(row) < mTabs.numberOfTabViewItems() ? mTabs.tabViewItemAtIndex(std::size_t(row)) : nullptr;
    if (!mTabs.shouldAcceptDrag(drop))
        return false;
    return mTabs.handleDrop(drop, onTab);
}

// Moves the tab with this tag to the gap dropRow, which runs from 0 to the number of tabs. The tag
// is looked up afresh, as the tab may have closed during the drag; the drop then fails.
bool VerticalTabSidebar::acceptRowDrop(std::int64_t tag, std::size_t dropRow)
{
    BrowserTabViewItem* item = mTabs.itemWithTag(tag);
    std::size_t source = item ? mTabs.indexOfTabViewItem(item) : kTabNotFound;
    if (source == kTabNotFound)
        return false;
    // A gap is not yet a tab index, as the moved tab itself occupies a place, so the source
    // position goes into the conversion.
    std::size_t target = VerticalTabLayout::rowDropTarget(source, dropRow, mTabs.numberOfTabViewItems());
    mTabs.moveTabViewItem(item, std::ptrdiff_t(target));
    reloadTabs();
    return true;
}

// Gives the gap nearest to y. For row 2 spanning 72 to 108 the middle is 90, so y = 80 gives 2 and
// y = 95 gives 3; below the last row it is the number of tabs.
int VerticalTabSidebar::dropRowAt(double y) const
{
    GtkListBoxRow* row = gtk_list_box_get_row_at_y(GTK_LIST_BOX(mList), int(y));
    if (!row)
        return int(mTabs.numberOfTabViewItems());
    int index = gtk_list_box_row_get_index(row);
    graphene_rect_t bounds;
    if (gtk_widget_compute_bounds(GTK_WIDGET(row), mList, &bounds) && y > bounds.origin.y + bounds.size.height / 2)
        ++index;
    return index;
}

// Unlike dropRowAt, this gives the row that contains y; -1 below the rows makes a dropped link
// open new tabs.
int VerticalTabSidebar::rowIndexAt(double y) const
{
    GtkListBoxRow* row = gtk_list_box_get_row_at_y(GTK_LIST_BOX(mList), int(y));
    return row ? gtk_list_box_row_get_index(row) : -1;
}

void VerticalTabSidebar::frameViewLayout(double width, double height)
{
    auto f = VerticalTabLayout::sidebarFrames(mModel->collapsedWidth(), width, height);
    FrameView::place(mCollapseButton, f.collapseButton);
    FrameView::place(mScroll, f.scroll);
    FrameView::place(mNewTabButton, f.newTabButton);
}

// Draws a faint line one pixel wide inside the right edge, at x = 239 for a width of 240, only
// while hovering has expanded the sidebar.
void VerticalTabSidebar::frameViewDrawOver(GtkSnapshot* snapshot, double width, double height)
{
    if (!mModel->isHoverExpanded())
        return;
    GdkRGBA line{0, 0, 0, 0.15f};
    graphene_rect_t r = GRAPHENE_RECT_INIT(float(width - 1), 0, 1, float(height));
    gtk_snapshot_append_color(snapshot, &line, &r);
}

bool VerticalTabSidebar::sidebarCanExpand() const
{
    // gtk_widget_is_visible also checks the ancestors, so a sidebar inside a hidden parent, or one
    // not placed in a window, cannot expand.
    return gtk_widget_is_visible(mView) && gtk_widget_get_root(mView) != nullptr;
}

double VerticalTabSidebar::sidebarCurrentWidth() const { return gtk_widget_get_width(mView); }

void VerticalTabSidebar::sidebarHoverChanged()
{
    reloadTabs();
    // The edge line depends on the hover state, so a redraw is requested in addition to the
    // reload's new allocation.
    gtk_widget_queue_draw(mView);
}

} // namespace orvane

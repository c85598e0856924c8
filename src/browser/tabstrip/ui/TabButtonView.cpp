/*
 * Draws one tab of the strip as a GTK widget and turns clicks, keys, drops and drags on it into
 * actions on its tab item. The constructor builds the close button, the icon-and-label cell and
 * the event controllers, whose callbacks hold a raw pointer to the button. The destructor
 * therefore has to unhook them, and work that finishes later tests mAlive first. Layout stores the
 * label rectangle, which hit testing and the focus ring reuse. Hover, selection, divider and
 * drop-target flags are set by events or setters and read at the next draw. Slides report their
 * end through a notification.
 */
#include "browser/tabstrip/ui/TabButtonView.h"

#include "browser/tabstrip/TabBarLayout.h"
#include "location/ui/SiteIconTextures.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/MenuBridge.h"
#include "platform/ui/PasteboardBridge.h"
#include "toolkit/PasteboardExtras.h"
#include "toolkit/SlidingAnimation.h"
#include "toolkit/ui/DragOperations.h"
#include "toolkit/ui/ImageAndTextCellWidgets.h"
#include "toolkit/ui/ImageExtras.h"
#include "toolkit/ui/QVSlidingViewAnimation.h"
#include "toolkit/ui/RolloverImageButton.h"
#include "toolkit/ui/ToolTip.h"
#include "toolkit/ui/ViewExtras.h"

#include <cmath>

namespace orvane {

namespace {

constexpr double kSlideDuration = 0.4;
// Used for the close button's layout size and also as the greatest height of the icon in the label
// cell.
constexpr double kCloseSize = 16;

// Shared by all tab buttons: set when a link drag starts from a tab's icon, cleared when that drag
// ends or its button is destroyed. It lets a button recognise its own link coming back.
const TabButtonView* gLinkDragSource = nullptr;

using ViewExtras::fill;
using ViewExtras::rgba;

const GdkRGBA kAccent = rgba(0.21, 0.52, 0.89);
const GdkRGBA kDarkActiveTabColor = rgba(0.22, 0.22, 0.23);
const GdkRGBA kDarkTabEdgeColor = rgba(0, 0, 0, 0.55);

// The tabbutton selector matches the CSS name given to FrameView::create in the constructor.
// Padding, border and minimum size are reset so that the theme can't push the close button past
// the 16 points that layout gives it.
void installStyle()
{
    ViewExtras::addApplicationStyle(
        "tabbutton .tab-label { font-size: 0.85em; }"
        "tabbutton button.tab-close { padding: 0; margin: 0; min-width: 16px; min-height: 16px; border: none;"
        " background: none; box-shadow: none; outline: none; }"
        "tabbutton spinner { min-width: 16px; min-height: 16px; }");
}

// The label's title for a link: runs of control characters become one space.
std::string linkTitle(const std::string& label)
{
    std::string out;
    bool inRun = false;
    for (char c : label) {
        // The cast matters for UTF-8: where char is signed, bytes from 0x80 up are negative and
        // would count as control characters, which would destroy accented letters.
        bool control = static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
        if (control) {
            // A run adds its space at its first character, so "a\r\n\tb" becomes "a b". An
            // ordinary space is not a control character, so "a \nb" keeps two spaces.
            if (!inRun)
                out += ' ';
            inRun = true;
        } else {
            out += c;
            inRun = false;
        }
    }
    return out;
}

// Whether a drag over a button may carry links for it (its own icon's never).
bool dropAccepted(TabButtonView* b, GdkDrop* d)
{
    if (!b->tabViewItem())
        return false;
    // gdk_drop_get_drag is null for drags from other applications, so the comparison with the
    // shared source counts for drags that began in this process.
    if (gdk_drop_get_drag(d) && gLinkDragSource == b)
        return false;
    return BrowserTabView::mayAcceptDragTypes(TabButtonView::pasteboardTypesOfDrop(d));
}

// Hovering and dropping both ask here, so the action shown during the drag and the one that
// finishes the drop follow the same choice.
GdkDragAction dropAction(GdkDrop* d)
{
    return DragOperations::chooseAction(d, {GDK_ACTION_COPY, GDK_ACTION_LINK, GDK_ACTION_MOVE});
}

} // namespace

// Null while no link is being dragged from a tab's icon.
const TabButtonView* TabButtonView::currentLinkDragSource() { return gLinkDragSource; }

// Works from the formats the drop offers, without reading data, so it is cheap enough to run on
// each drag motion. A type can appear twice: "text/plain" and "text/plain;charset=utf-8" both add
// the string type. MIME types without a counterpart are left out.
std::vector<std::string> TabButtonView::pasteboardTypesOfDrop(GdkDrop* drop)
{
    std::vector<std::string> types;
    gsize n = 0;
    const char* const* mimes = gdk_content_formats_get_mime_types(gdk_drop_get_formats(drop), &n);
    for (gsize i = 0; i < n; ++i) {
        std::string mime = mimes[i];
        if (mime == PasteboardBridge::kURIListMimeType || mime == PasteboardBridge::kItemsMimeType)
            types.push_back(kPasteboardTypeURL); // read for real at the drop
        else if (mime.rfind("text/plain", 0) == 0)
            types.push_back(kPasteboardTypeString);
        else if (auto t = PasteboardBridge::pasteboardTypeForMimeType(mime))
            types.push_back(*t);
    }
    return types;
}

TabButtonView::TabButtonView(BrowserTabViewItem* item, std::function<void(BrowserTabViewItem*)> onClose)
    : mItem(item), mOnClose(std::move(onClose))
{
    installStyle();
    // The new widget's floating reference becomes an owned one, so the widget outlives its removal
    // from a strip for as long as this button exists.
    mView = adoptGRef(GTK_WIDGET(g_object_ref_sink(FrameView::create(this, "tabbutton", GTK_ACCESSIBLE_ROLE_RADIO))));
    gtk_widget_add_css_class(mView.get(), "tab-button");
    // Keyboard navigation can reach the tab, but a click on it leaves the focus where it was, for
    // instance in the page.
    gtk_widget_set_focusable(mView.get(), TRUE);
    gtk_widget_set_focus_on_click(mView.get(), FALSE);
    // setSelected returns early when nothing changes, so the unchecked starting state has to be
    // announced here.
    gtk_accessible_update_state(GTK_ACCESSIBLE(mView.get()), GTK_ACCESSIBLE_STATE_CHECKED, GTK_ACCESSIBLE_TRISTATE_FALSE, -1);

    mCloseButton = std::make_unique<RolloverImageButton>();
    mClose = mCloseButton->widget();
    gtk_widget_add_css_class(mClose, "tab-close");
    gtk_widget_set_focus_on_click(mClose, FALSE);
    // release() gives up the local reference, so the raw pointer stays valid after the temporary
    // holder is gone.
    mCloseButton->setImageResolver([](const std::string& name) -> GdkPaintable* {
        return SiteIconTextures::paintableForReference(name).release();
    });
    mCloseButton->setImage("tab_close");
    mCloseButton->setHoverImage("tab_close_hover");
    mCloseButton->setPressedImage("tab_close_pressed");
    gtk_widget_set_tooltip_text(mClose, localizedString("CloseTabButtonHelpText").c_str());
    gtk_accessible_update_property(GTK_ACCESSIBLE(mClose), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   localizedString("CloseTabButtonDescription").c_str(), -1);
    g_signal_connect(mClose, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
        auto* b = static_cast<TabButtonView*>(self);
        if (b->mOnClose)
            b->mOnClose(b->mItem);
    }), this);
    FrameView::addChild(mView.get(), mClose);

    // The icon (or the spinner) and the label. The label is cut at its end
    // by the cell, like every tab label: do not give the tab a middle cut (the
    // window title and the all-tabs menu keep theirs).
    mLabelCell = std::make_unique<TruncatingTextAndImageCellWidget>();
    gtk_widget_add_css_class(mLabelCell->widget(), "tab-label");
    mLabelCell->cell().setMaxImageHeight(float(kCloseSize));
    // Pointer events pass through the text to the tab itself. The icon is left as a target because
    // the drag source sits on it.
    gtk_widget_set_can_target(mLabelCell->labelArea(), FALSE);
    FrameView::addChild(mView.get(), mLabelCell->widget());
    updateCloseImage();

    GtkGesture* click = gtk_gesture_click_new();
    // Button 0 means any button; by default the gesture would hear the primary one alone, and
    // pressed() also needs the secondary one for the menu.
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);
    g_signal_connect(click, "pressed", G_CALLBACK(+[](GtkGestureClick* g, int, double x, double y, gpointer self) {
        static_cast<TabButtonView*>(self)->pressed(int(gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(g))), x, y);
    }), this);
    g_signal_connect(click, "released", G_CALLBACK(+[](GtkGestureClick*, int, double, double, gpointer self) {
        static_cast<TabButtonView*>(self)->released();
    }), this);
    g_signal_connect(click, "cancel", G_CALLBACK(+[](GtkGesture*, GdkEventSequence*, gpointer self) {
        // The icon was dragged away: the tab is not selected.
        static_cast<TabButtonView*>(self)->mSelectTabOnMouseUp = false;
    }), this);
    gtk_widget_add_controller(mView.get(), GTK_EVENT_CONTROLLER(click));

    GtkEventController* motion = gtk_event_controller_motion_new();
    g_signal_connect(motion, "enter", G_CALLBACK(+[](GtkEventControllerMotion*, double, double, gpointer self) {
        auto* b = static_cast<TabButtonView*>(self);
        b->mMouseWithin = true;
        gtk_widget_queue_draw(b->mView.get());
    }), this);
    g_signal_connect(motion, "leave", G_CALLBACK(+[](GtkEventControllerMotion*, gpointer self) {
        auto* b = static_cast<TabButtonView*>(self);
        b->mMouseWithin = false;
        gtk_widget_queue_draw(b->mView.get());
    }), this);
    gtk_widget_add_controller(mView.get(), motion);

    GtkEventController* keys = gtk_event_controller_key_new();
    g_signal_connect(keys, "key-pressed", G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType,
                                                        gpointer self) -> gboolean {
        auto* b = static_cast<TabButtonView*>(self);
        // Keys typed while the close button has the focus bubble up to this controller too. The
        // focus test leaves the space bar to the close button there, so that closing a tab doesn't
        // also select it.
        if (keyval != GDK_KEY_space || !gtk_widget_has_focus(b->mView.get()))
            return FALSE;
        b->selectTab();
        return TRUE;
    }), this);
    gtk_widget_add_controller(mView.get(), keys);

    // No pointer to the button is passed, so this handler needs no unhooking in the destructor: it
    // works on the widget it is called with.
    g_signal_connect(mView.get(), "notify::has-focus", G_CALLBACK(+[](GObject* w, GParamSpec*, gpointer) {
        gtk_widget_queue_draw(GTK_WIDGET(w));
    }), nullptr);
    // The window is known once the widget sits in a realized tree. Following realize and unrealize
    // keeps the active-state handler on the current window when the button leaves one strip and
    // joins another.
    g_signal_connect(mView.get(), "realize", G_CALLBACK(+[](GtkWidget* w, gpointer self) {
        GtkRoot* root = gtk_widget_get_root(w);
        static_cast<TabButtonView*>(self)->watchWindow(root && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr);
    }), this);
    g_signal_connect(mView.get(), "unrealize", G_CALLBACK(+[](GtkWidget*, gpointer self) {
        static_cast<TabButtonView*>(self)->watchWindow(nullptr);
    }), this);
    installDragAndDrop();
    // No tooltip over the tab menu, during drags or while the button slides.
    std::weak_ptr<bool> alive = mAlive;
    // The liveness flag is tested before any member is touched, so a call that comes after the
    // destructor has run answers false and reads nothing of the button.
    auto quiet = [this, alive] {
        return !alive.expired() && *alive.lock() && ((mMenuBridge && mMenuBridge->isOpen()) || isSliding());
    };
    ViewToolTips::guard(mView.get(), quiet);
    ViewToolTips::guard(mClose, quiet);
}

// Moves the active-state handler from the old window to the new one; null just stops watching. The
// old handler goes first, so repeated calls never leave two connected, and the id is zeroed so
// that it can't be disconnected twice.
void TabButtonView::watchWindow(GtkWindow* window)
{
    if (mWindow && mWindowActiveHandler)
        g_signal_handler_disconnect(mWindow, mWindowActiveHandler);
    mWindow = window;
    mWindowActiveHandler = 0;
    if (!window)
        return;
    // The hover looks show only in the key window.
    mWindowActiveHandler = g_signal_connect(window, "notify::is-active", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
        auto* b = static_cast<TabButtonView*>(self);
        b->updateCloseImage();
        gtk_widget_queue_draw(b->mView.get());
    }), this);
}

// The order matters: mAlive turns false first for pending callbacks, signals are cut before the
// widget leaves its parent, and the slide is stopped while the members it uses still exist.
TabButtonView::~TabButtonView()
{
    *mAlive = false;
    // The drag-end handler is about to be disconnected, so the dragBegan call made at the start of
    // the drag is balanced here.
    if (mLinkDragRunning)
        ViewToolTips::dragEnded();
    watchWindow(nullptr);
    // Must come before removeFromSuperview: taking a realized widget out of its parent unrealizes
    // it, and that handler would call back into a button that is half torn down.
    g_signal_handlers_disconnect_by_data(mView.get(), this);
    if (gLinkDragSource == this)
        gLinkDragSource = nullptr;
    // A running slide still reports through finishAnimation, which posts its notification with
    // this button as sender. Observers can therefore drop their pointer to it before the memory
    // goes.
    stopSliding();
    mViewAnimation.reset();
    mMenuBridge.reset();
    FrameView::detachOwner(mView.get());
    g_signal_handlers_disconnect_by_data(mClose, this);
    removeFromSuperview();
    // Every controller of the button points here.
    for (GtkWidget* w : {mView.get(), iconWidget()}) {
        GListModel* controllers = gtk_widget_observe_controllers(w);
        // The observed model changes as controllers are removed, so they are collected first and
        // removed in a second pass.
        std::vector<GtkEventController*> list;
        for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
            auto* c = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
            list.push_back(c);
            // g_list_model_get_item returned a new reference. It can be dropped at once because
            // the widget keeps the controller alive until it is removed below.
            g_object_unref(c);
        }
        g_object_unref(controllers);
        for (GtkEventController* c : list) {
            g_signal_handlers_disconnect_by_data(c, this);
            gtk_widget_remove_controller(w, c);
        }
    }
    // The cell's widget leaves the button before the cell goes.
    if (gtk_widget_get_parent(mLabelCell->widget()))
        FrameView::removeChild(mView.get(), mLabelCell->widget());
}

// ---- Contents ----

void TabButtonView::setLabel(const std::string& label)
{
    mLabelText = label;
    mLabelCell->setStringValue(label);
    // During a slide the tooltip stays off; restoreTooltips later sets it from mLabelText, so a
    // title that changes meanwhile is not lost.
    if (!isSliding())
        gtk_widget_set_tooltip_text(mView.get(), label.c_str());
    gtk_accessible_update_property(GTK_ACCESSIBLE(mView.get()), GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(), -1);
}

// An empty name falls back to the globe icon. `draggable` also decides whether a press on the icon
// waits for the release before selecting, and an icon that can't be dragged is drawn at 60
// percent.
void TabButtonView::setIcon(const std::string& iconName, bool draggable)
{
    mIconName = iconName;
    mDraggable = draggable;
    GRef<GdkPaintable> p = SiteIconTextures::paintableForReference(iconName.empty() ? "globe_ico" : iconName);
    mLabelCell->setImage(p.get());
    mLabelCell->setImageAlpha(draggable ? 1.0f : 0.6f);
}

void TabButtonView::setCloseButtonEnabled(bool enabled)
{
    // updateCloseImage reads the widget's sensitivity, so the new state has to be set before it
    // runs.
    mCloseButton->setEnabled(enabled);
    updateCloseImage();
}

bool TabButtonView::closeButtonEnabled() const { return gtk_widget_get_sensitive(mClose); }

void TabButtonView::startLoadAnimation()
{
    mLoading = true;
    mLabelCell->addProgressIndicator();
}

void TabButtonView::stopLoadAnimation()
{
    mLoading = false;
    mLabelCell->removeProgressIndicator();
}

void TabButtonView::removeFromSuperview()
{
    // Does nothing for a button without a parent, so it may be called twice. mView's own reference
    // keeps the widget for later use.
    if (GtkWidget* parent = gtk_widget_get_parent(mView.get()))
        FrameView::removeChild(parent, mView.get());
}

void TabButtonView::setSelected(bool selected)
{
    if (selected == mSelected)
        return;
    mSelected = selected;
    if (selected)
        gtk_widget_add_css_class(mView.get(), "selected");
    else
        gtk_widget_remove_css_class(mView.get(), "selected");
    gtk_accessible_update_state(GTK_ACCESSIBLE(mView.get()), GTK_ACCESSIBLE_STATE_CHECKED,
                                selected ? GTK_ACCESSIBLE_TRISTATE_TRUE : GTK_ACCESSIBLE_TRISTATE_FALSE, -1);
    // The layout depends on the selection, since buttonContents takes mSelected, so a redraw alone
    // would leave the label and close button at their old places.
    gtk_widget_queue_allocate(mView.get());
    gtk_widget_queue_draw(mView.get());
}

void TabButtonView::setDrawsLeftDivider(bool on)
{
    if (on != mNeedsLeftDivider) {
        mNeedsLeftDivider = on;
        gtk_widget_queue_draw(mView.get());
    }
}

void TabButtonView::setDrawsRightDivider(bool on)
{
    if (on != mNeedsRightDivider) {
        mNeedsRightDivider = on;
        gtk_widget_queue_draw(mView.get());
    }
}

void TabButtonView::setMenu(std::unique_ptr<Menu> menu)
{
    // The bridge was built on the old menu, so it has to go before that menu is replaced.
    mMenuBridge.reset();
    mMenu = std::move(menu);
    if (!mMenu)
        return;
    // The tab's tag on each item lets a menu action find the tab it was opened for. A menu with
    // items needs mItem to be set.
    for (const auto& item : mMenu->items())
        item->setTag(long(mItem->tag()));
    mMenuBridge = std::make_unique<MenuBridge>(*mMenu);
}

void TabButtonView::updateCloseImage()
{
    // The rollover button picks its image; a disabled one is faded.
    gtk_widget_set_opacity(gtk_button_get_child(GTK_BUTTON(mClose)), gtk_widget_get_sensitive(mClose) ? 1.0 : 0.35);
}

// False as well while the button is in no window, so a detached button never draws the hover look.
bool TabButtonView::windowIsKey() const
{
    GtkRoot* root = gtk_widget_get_root(mView.get());
    return root && GTK_IS_WINDOW(root) && gtk_window_is_active(GTK_WINDOW(root));
}

// ---- Layout and drawing ----

Rect TabButtonView::iconFrame() const { return Rect(mLabelRect.minX(), mLabelRect.minY(), 16, 16); }

GtkWidget* TabButtonView::labelWidget() const { return mLabelCell->labelArea(); }

GtkWidget* TabButtonView::iconWidget() const { return mLabelCell->imageWidget(); }

// Runs again whenever the size or the selection changes. mLabelRect is kept because iconFrame, and
// with it the press test and the drag image, and the focus ring all measure from it.
void TabButtonView::frameViewLayout(double width, double height)
{
    TabBarLayout::ButtonContents c = TabBarLayout::buttonContents(width, height, Size{kCloseSize, kCloseSize}, mSelected);
    mLabelRect = c.label;
    FrameView::place(mClose, c.closeButton);
    // The cell puts the icon square at the left and the label 2 points on.
    FrameView::place(mLabelCell->widget(), mLabelRect);
}

// With `lines` a dark line and a faint light one stand side by side, two points wide; otherwise
// there is a single one-point line. At a height of 24 the pair runs from y 4 to 15 and the single
// line from 5 to 20. Callers place the right divider at the width less 2 or less 1 to match.
void TabButtonView::drawDividerAtX(GtkSnapshot* snapshot, double x, double height, bool lines)
{
    if (lines) {
        fill(snapshot, Rect(x, 4, 1, height - 13), rgba(0, 0, 0, 0.45));
        fill(snapshot, Rect(x + 1, 4, 1, height - 13), rgba(1, 1, 1, 0.06));
    } else {
        fill(snapshot, Rect(x, 5, 1, height - 9), rgba(0, 0, 0, 0.18));
    }
}

void TabButtonView::frameViewDraw(GtkSnapshot* snapshot, double w, double h)
{
    bool unified = mUnifiedChrome && mUnifiedChrome();
    bool dark = ViewExtras::hasDarkAppearance(mView.get());
    // The selected tab and a drop target have looks of their own, so neither gets the hover tint.
    bool hover = !mSelected && mMouseWithin && !mIsDragTarget && windowIsKey();
    if (unified) {
        if (mSelected) {
            fill(snapshot, Rect(1, 1, w - 2, h - 2), rgba(1, 1, 1, dark ? 0.12 : 0.18));
            GdkRGBA edge = rgba(0, 0, 0, dark ? 0.35 : 0.2);
            fill(snapshot, Rect(0, 0, w, 1), edge);
            fill(snapshot, Rect(0, h - 1, w, 1), edge);
            fill(snapshot, Rect(0, 1, 1, h - 2), edge);
            fill(snapshot, Rect(w - 1, 1, 1, h - 2), edge);
        } else if (hover) {
            fill(snapshot, Rect(0, 0, w, h), rgba(1, 1, 1, 0.06));
        }
        if (mNeedsLeftDivider)
            drawDividerAtX(snapshot, 0, h, true);
        if (mNeedsRightDivider)
            drawDividerAtX(snapshot, w - 2, h, true);
    } else if (dark) {
        if (mNeedsLeftDivider)
            drawDividerAtX(snapshot, 0, h, true);
        if (mNeedsRightDivider)
            drawDividerAtX(snapshot, w - 2, h, true);
        if (hover)
            fill(snapshot, Rect(0, 1, w, h - 7), rgba(1, 1, 1, 0.06));
        // Painted after the dividers on purpose: the opaque sheet covers them, so the selected tab
        // shows its own edges instead.
        if (mSelected) {
            fill(snapshot, Rect(0, 1, w, h - 2), kDarkActiveTabColor);
            fill(snapshot, Rect(1, 1, w - 2, 1), rgba(1, 1, 1, 0.07));
            fill(snapshot, Rect(0, 0, w, 1), kDarkTabEdgeColor);
            fill(snapshot, Rect(0, h - 1, w, 1), kDarkTabEdgeColor);
            fill(snapshot, Rect(0, 1, 1, h - 6), kDarkTabEdgeColor);
            fill(snapshot, Rect(w - 1, 1, 1, h - 6), kDarkTabEdgeColor);
        }
    } else {
        // Light: a raised sheet for the selected tab, joined to the page below.
        double right = w;
        if (mNeedsLeftDivider)
            drawDividerAtX(snapshot, 0, h, false);
        // The divider takes the last point and the sheet ends before it. With a width of 100,
        // `right` becomes 99: the divider fills 99 to 100, the sheet 1 to 98 and its right edge 98
        // to 99.
        if (mNeedsRightDivider) {
            right -= 1;
            drawDividerAtX(snapshot, right, h, false);
        }
        if (hover)
            fill(snapshot, Rect(0, 2, right, h - 2), rgba(1, 1, 1, 0.35));
        if (mSelected) {
            fill(snapshot, Rect(1, 1, right - 2, h - 1), rgba(0.97, 0.97, 0.98));
            fill(snapshot, Rect(0, 1, 1, h - 1), rgba(0, 0, 0, 0.22));
            fill(snapshot, Rect(right - 1, 1, 1, h - 1), rgba(0, 0, 0, 0.22));
            fill(snapshot, Rect(1, 0, right - 2, 1), rgba(0, 0, 0, 0.22));
        }
    }
    if (mIsDragTarget) {
        GskRoundedRect rounded;
        // The highlight stops 4 points above the bottom, and the lower bound of 0 keeps the
        // rectangle valid when the tab is allocated less height than that.
        graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, float(w), float(std::max(0.0, h - 4)));
        gsk_rounded_rect_init_from_rect(&rounded, &bounds, 2);
        gtk_snapshot_push_rounded_clip(snapshot, &rounded);
        // A copy, because the shared accent colour must stay opaque for the focus ring.
        GdkRGBA accent = kAccent;
        accent.alpha = 0.5f;
        gtk_snapshot_append_color(snapshot, &accent, &bounds);
        gtk_snapshot_pop(snapshot);
    }
}

void TabButtonView::frameViewDrawOver(GtkSnapshot* snapshot, double, double)
{
    // GTK reports visible focus during keyboard use, so the ring doesn't appear after mouse
    // clicks.
    if (!gtk_widget_has_visible_focus(mView.get()))
        return;
    GdkRGBA accent = kAccent;
    Rect r = mLabelRect;
    // The ring lies one point outside the label. For a label from x 20 to 100, the top and bottom
    // lines run from 19 to 101 and cover the corners, so the side lines need just the label's
    // height.
    fill(snapshot, Rect(r.minX() - 1, r.minY() - 1, r.width() + 2, 1), accent);
    fill(snapshot, Rect(r.minX() - 1, r.maxY(), r.width() + 2, 1), accent);
    fill(snapshot, Rect(r.minX() - 1, r.minY(), 1, r.height()), accent);
    fill(snapshot, Rect(r.maxX(), r.minY(), 1, r.height()), accent);
}

// ---- Events ----

void TabButtonView::selectTab()
{
    if (mItem)
        mItem->selectTab();
}

// The secondary button opens the menu without selecting the tab, and the primary one selects it at
// once, except on a draggable icon. There the selection waits for released(), because the press
// may turn into a link drag that should leave the current tab alone.
void TabButtonView::pressed(int button, double x, double y)
{
    if (button == GDK_BUTTON_SECONDARY) {
        if (mMenuBridge) {
            GdkRectangle at{int(x), int(y), 1, 1};
            mMenuBridge->popup(mView.get(), &at);
        }
        return;
    }
    if (button != GDK_BUTTON_PRIMARY)
        return;
    if (mDraggable && iconFrame().contains(Point{x, y})) {
        mSelectTabOnMouseUp = true;
        return;
    }
    mSelectTabOnMouseUp = false;
    selectTab();
}

void TabButtonView::released()
{
    // The flag is set solely by a primary press on a draggable icon and cleared when a drag takes
    // over, so other releases end here.
    if (!mSelectTabOnMouseUp)
        return;
    mSelectTabOnMouseUp = false;
    selectTab();
}

void TabButtonView::updateHoverState(bool inside)
{
    mMouseWithin = inside;
    gtk_widget_queue_draw(mView.get());
}

// Overwrites the hover flag too, so a tab whose drag has left or dropped is not drawn as hovered
// until the pointer enters again.
void TabButtonView::setDragTarget(bool on)
{
    mMouseWithin = on;
    if (on != mIsDragTarget) {
        mIsDragTarget = on;
        gtk_widget_queue_draw(mView.get());
    }
}

// Uses the label as the cell drew it, which may be cut, and falls back to the full title when the
// cell has drawn none. The result can be null, which the prepare handler checks.
GRef<GdkTexture> TabButtonView::dragImage() const
{
    const Rect icon = iconFrame();
    GRef<GdkTexture> texture = ImageExtras::textureFromPaintable(gtk_picture_get_paintable(GTK_PICTURE(iconWidget())),
                                                                 int(icon.width()), int(icon.height()));
    const std::string& shown = mLabelCell->drawnLabel().empty() ? mLabelText : mLabelCell->drawnLabel();
    return ImageExtras::dragImageWithIcon(texture.get(), shown.c_str());
}

void TabButtonView::installDragAndDrop()
{
    // The icon of a draggable tab carries the page's link away.
    GtkDragSource* source = gtk_drag_source_new();
    gtk_drag_source_set_actions(source, GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_LINK));
    // Returning null means no drag starts. Those paths leave mSelectTabOnMouseUp alone, so
    // releasing the button still selects the tab; it is cleared once there is an item to drag.
    g_signal_connect(source, "prepare", G_CALLBACK(+[](GtkDragSource*, double x, double y, gpointer self) -> GdkContentProvider* {
        auto* b = static_cast<TabButtonView*>(self);
        if (!b->mDraggable || !b->mItem || !b->mItem->view())
            return nullptr;
        // The icon and the label as the tab shows them.
        b->mDragImage = b->dragImage();
        if (!b->mDragImage)
            return nullptr;
        // The coordinates are relative to the icon, which carries this controller, not to the
        // whole tab.
        b->mDragHotSpot.x = x;
        b->mDragHotSpot.y = y;
        std::string url = b->mItem->view()->currentURI();
        if (url.empty())
            return nullptr;
        // A temporary pasteboard serves just to build the item. It is released before the null
        // test, so a failure doesn't leave it behind.
        auto pb = Pasteboard::pasteboardWithUniqueName();
        PasteboardLinks::declareURLPasteboardWithAdditionalTypes(*pb, {}, nullptr);
        PasteboardLinks::setDataForURL(*pb, url, linkTitle(b->mLabelText));
        auto item = PasteboardLinks::firstItemForWriting(*pb);
        pb->releaseGlobally();
        if (!item)
            return nullptr;
        b->mSelectTabOnMouseUp = false;
        return PasteboardBridge::newContentProviderForItems({item});
    }), this);
    g_signal_connect(source, "drag-begin", G_CALLBACK(+[](GtkDragSource* s, GdkDrag*, gpointer self) {
        auto* b = static_cast<TabButtonView*>(self);
        gLinkDragSource = b;
        // mLinkDragRunning pairs one dragBegan with one dragEnded, whether the end comes from
        // drag-end or from the destructor.
        if (!b->mLinkDragRunning)
            ViewToolTips::dragBegan();
        b->mLinkDragRunning = true;
        if (b->mDragImage)
            gtk_drag_source_set_icon(s, GDK_PAINTABLE(b->mDragImage.get()), int(b->mDragHotSpot.x), int(b->mDragHotSpot.y));
        // The drag source holds its own reference to the icon, so the image need not stay here
        // after the start.
        b->mDragImage = nullptr;
    }), this);
    g_signal_connect(source, "drag-end", G_CALLBACK(+[](GtkDragSource*, GdkDrag*, gboolean, gpointer self) {
        auto* b = static_cast<TabButtonView*>(self);
        if (b->mLinkDragRunning)
            ViewToolTips::dragEnded();
        b->mLinkDragRunning = false;
        // Cleared only if it still names this button, so a drag that another tab has started since
        // keeps its source.
        if (gLinkDragSource == self)
            gLinkDragSource = nullptr;
    }), this);
    gtk_widget_add_controller(iconWidget(), GTK_EVENT_CONTROLLER(source));

    // Dropped links load in this tab (or open new tabs with Command).
    GtkDropTargetAsync* drop = gtk_drop_target_async_new(PasteboardBridge::newDropFormats(),
                                                         GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_LINK | GDK_ACTION_MOVE));
    g_signal_connect(drop, "drag-enter", G_CALLBACK(+[](GtkDropTargetAsync*, GdkDrop* d, double, double, gpointer self) -> GdkDragAction {
        auto* b = static_cast<TabButtonView*>(self);
        if (!dropAccepted(b, d))
            return GdkDragAction(0);
        b->setDragTarget(true);
        return dropAction(d);
    }), this);
    g_signal_connect(drop, "drag-motion", G_CALLBACK(+[](GtkDropTargetAsync*, GdkDrop* d, double, double, gpointer self) -> GdkDragAction {
        auto* b = static_cast<TabButtonView*>(self);
        return dropAccepted(b, d) ? dropAction(d) : GdkDragAction(0);
    }), this);
    g_signal_connect(drop, "drag-leave", G_CALLBACK(+[](GtkDropTargetAsync*, GdkDrop*, gpointer self) {
        static_cast<TabButtonView*>(self)->setDragTarget(false);
    }), this);
    g_signal_connect(drop, "drop", G_CALLBACK(+[](GtkDropTargetAsync* target, GdkDrop* d, double, double, gpointer self) -> gboolean {
        auto* b = static_cast<TabButtonView*>(self);
        b->setDragTarget(false);
        if (!dropAccepted(b, d))
            return FALSE;
        // The modifier is read now because the data arrives later, when the key may already be up.
        // Control plays the part of Command here.
        GdkModifierType state = gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(target));
        bool command = state & GDK_CONTROL_MASK;
        // Stays null for a drag from another application, even if the shared pointer happens to be
        // set.
        const void* source = gdk_drop_get_drag(d) ? static_cast<const void*>(gLinkDragSource) : nullptr;
        GdkDragAction chosen = dropAction(d);
        std::weak_ptr<bool> alive = b->mAlive;
        // Reading the data is asynchronous, so the drop is kept referenced until the callback has
        // finished it.
        GRef<GdkDrop> held = retainGRef(d);
        // By then the tab may be closed, so mAlive is tested before `b` is used. The drop is
        // finished in either case, with action 0 when nothing took it; otherwise the drag's source
        // would be left waiting.
        PasteboardBridge::readDrop(d, [b, alive, held, command, source, chosen](std::shared_ptr<Pasteboard> pb) {
            bool ok = false;
            if (!alive.expired() && *alive.lock() && b->mItem)
                ok = b->mItem->handleDrop(TabLinkDrop{pb.get(), source, command});
            gdk_drop_finish(held.get(), ok ? chosen : GdkDragAction(0));
            pb->releaseGlobally();
        });
        // TRUE promises GTK that gdk_drop_finish will follow, which the callback above does.
        return TRUE;
    }), this);
    gtk_widget_add_controller(mView.get(), GTK_EVENT_CONTROLLER(drop));
}

// ---- Sliding ----

bool TabButtonView::isSliding() const { return mViewAnimation && mViewAnimation->isAnimating(); }

// Slides along x from wherever the button is now, keeping its y. mSlideAnimationDirection is 1 for
// right, 0 for left and 2 after a slide has ended. A button at 100 on its way right ignores a call
// with 200 and carries on to its old end; a call with 50 stops it and turns it round.
void TabButtonView::slideToLocation(double x)
{
    const Rect frame = FrameView::frameOf(mView.get());
    const double current = frame.minX();
    if (mSlideAnimationDirection == 1 && x > current)
        return;
    // A running slide ends unfinished first.
    stopSliding();
    // Both dividers show while the tab moves apart from its neighbours. finishAnimation leaves
    // them on, so they last until the divider setters change them.
    mNeedsLeftDivider = mNeedsRightDivider = true;
    if (!mViewAnimation) {
        try {
            mViewAnimation = std::make_unique<QVSlidingViewAnimation>(mView.get());
        } catch (const QVSlidingViewAnimation::InvalidAnimationTarget&) {
            return; // not in a strip: nothing to slide in
        }
        mViewAnimation->setDuration(kSlideDuration);
        mViewAnimation->setAnimationEnded([this](bool completely) { finishAnimation(completely); });
    }
    mViewAnimation->setStartLocation({current, frame.minY()});
    mViewAnimation->setEndLocation({x, frame.minY()});
    // Has to follow stopSliding, whose finishAnimation resets the direction to 2 and brings back
    // the tooltips that are removed next.
    mSlideAnimationDirection = x > current ? 1 : 0;
    gtk_widget_set_tooltip_text(mView.get(), nullptr);
    gtk_widget_set_tooltip_text(mClose, nullptr);
    mViewAnimation->startAnimation();
}

void TabButtonView::stopSliding()
{
    if (isSliding())
        mViewAnimation->stopAnimation(); // tells finishAnimation
}

// Runs for completed and interrupted slides alike; observers tell them apart by the value in the
// dictionary. The post comes last so that an observer starting a new slide from it doesn't have
// its direction or tooltips overwritten here.
void TabButtonView::finishAnimation(bool completely)
{
    mSlideAnimationDirection = 2;
    restoreTooltips();
    NotificationCenter::defaultCenter().post(kSlidingTabAnimationFinishedNotification, this,
                                             Value::dictionary({{kSlidingTabAnimationFinishedCompletelyKey, Value(completely)}}));
}

void TabButtonView::restoreTooltips()
{
    gtk_widget_set_tooltip_text(mView.get(), mLabelText.c_str());
    gtk_widget_set_tooltip_text(mClose, localizedString("CloseTabButtonHelpText").c_str());
}

} // namespace orvane

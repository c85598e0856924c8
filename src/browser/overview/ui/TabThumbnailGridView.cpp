/*
 * Shows a window's tabs as a grid of thumbnails and turns a click or key press on one into a tab
 * switch. attached() builds a ThumbnailView per tab and schedules loadNextThumbnail, which handles
 * one snapshot per run and then schedules itself again. Tabs may close meanwhile, so thumbnails
 * hold a tag rather than a tab pointer, and validateTabExists checks it before a snapshot or a
 * choice. The grid owns the thumbnails while the load queue only borrows them, so the two must be
 * kept in step.
 */
#include "browser/overview/ui/TabThumbnailGridView.h"

#include "browser/core/BrowserTabView.h"
#include "browser/overview/TabOverviewLayout.h"
#include "browser/core/ui/EventModifiers.h"
#include "browser/core/ui/BrowserWindowHost.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "platform/RunLoop.h"
#include "toolkit/ui/QVGradient.h"
#include "web/view/ui/QVBrowserView.h"

#include <algorithm>

namespace orvane {

namespace {

// Caps Lock counts as a modifier for choosing with Space.
constexpr unsigned kAlphaShiftKeyMask = 0x10000;

// Any nonzero result keeps Space from choosing, so Caps Lock, Hyper and Meta are added to the
// flags modifierFlagsFromGdk gives.
unsigned eventFlags(GdkModifierType state)
{
    unsigned flags = modifierFlagsFromGdk(state);
    if (state & GDK_LOCK_MASK)
        flags |= kAlphaShiftKeyMask;
    if (state & (GDK_HYPER_MASK | GDK_META_MASK))
        flags |= 0x800000;
    return flags;
}

} // namespace

// ---- ThumbnailView ----

ThumbnailView::ThumbnailView(TabThumbnailGridView* delegate, BrowserTabViewItem* item, Size placeholder)
    : mPlaceholder(placeholder), mTag(item ? item->tag() : 0), mDelegate(delegate)
{
    mView = FrameView::create(this, "tab-thumbnail", GTK_ACCESSIBLE_ROLE_BUTTON);
    // Turns the floating reference into one this object owns, so the widget survives its removal
    // from the grid until the destructor drops it.
    g_object_ref_sink(mView);
    gtk_widget_set_focusable(mView, TRUE);
    gtk_widget_set_can_focus(mView, TRUE);
    mTitle = gtk_label_new("");
    gtk_label_set_ellipsize(GTK_LABEL(mTitle), PANGO_ELLIPSIZE_END);
    gtk_label_set_justify(GTK_LABEL(mTitle), GTK_JUSTIFY_CENTER);
    gtk_label_set_single_line_mode(GTK_LABEL(mTitle), TRUE);
    gtk_widget_set_halign(mTitle, GTK_ALIGN_CENTER);
    FrameView::addChild(mView, mTitle);
    if (item)
        setTitle(item->label());

    GtkGesture* click = gtk_gesture_click_new();
    g_signal_connect(click, "released", G_CALLBACK(+[](GtkGestureClick*, int, double x, double y, gpointer self) {
        auto* t = static_cast<ThumbnailView*>(self);
        if (x >= 0 && y >= 0 && x < gtk_widget_get_width(t->mView) && y < gtk_widget_get_height(t->mView))
            t->selectTabLater();
    }), this);
    gtk_widget_add_controller(mView, GTK_EVENT_CONTROLLER(click));

    GtkEventController* keys = gtk_event_controller_key_new();
    g_signal_connect(keys, "key-pressed", G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                                                         gpointer self) -> gboolean {
        if (keyval != GDK_KEY_space && keyval != GDK_KEY_KP_Space)
            return FALSE;
        if (!TabOverviewLayout::spaceChooses(eventFlags(state)))
            return FALSE;
        static_cast<ThumbnailView*>(self)->selectTabLater();
        return TRUE;
    }), this);
    gtk_widget_add_controller(mView, keys);

    GtkEventController* focus = gtk_event_controller_focus_new();
    g_signal_connect_swapped(focus, "enter", G_CALLBACK(gtk_widget_queue_draw), mView);
    g_signal_connect_swapped(focus, "leave", G_CALLBACK(gtk_widget_queue_draw), mView);
    gtk_widget_add_controller(mView, focus);
}

ThumbnailView::~ThumbnailView()
{
    FrameView::disconnectHandlers(mView, this);
    FrameView::detachOwner(mView);
    // The grid's widget holds the child as well, so it must be removed there before this object's
    // own reference goes.
    if (GtkWidget* parent = gtk_widget_get_parent(mView))
        FrameView::removeChild(parent, mView);
    g_object_unref(mView);
}

void ThumbnailView::setThumbnail(GdkTexture* image)
{
    if (image == mThumbnail.get())
        return;
    mThumbnail = retainGRef(image);
    gtk_widget_queue_draw(mView);
}

void ThumbnailView::setTitle(const std::string& title)
{
    gtk_label_set_text(GTK_LABEL(mTitle), title.c_str());
    gtk_widget_set_tooltip_text(mView, title.c_str());
    gtk_accessible_update_property(GTK_ACCESSIBLE(mView), GTK_ACCESSIBLE_PROPERTY_LABEL, title.c_str(), -1);
}

std::string ThumbnailView::title() const { return gtk_label_get_text(GTK_LABEL(mTitle)); }

void ThumbnailView::selectTab()
{
    if (mDelegate)
        mDelegate->thumbnailViewWasSelected(*this);
}

void ThumbnailView::selectTabLater()
{
    // Choosing may free this thumbnail (and the grid): not inside its own event.
    if (TabThumbnailGridView* grid = mDelegate) {
        // The tag is copied because this thumbnail may be gone when the callback runs; the grid
        // then finds no match and does nothing. The request is made in the grid's name, so
        // detached() can cancel it.
        std::int64_t tag = mTag;
        RunLoop::performAfterDelay(grid, 0, [grid, tag] { grid->thumbnailWithTagWasSelected(tag); }, "choose");
    }
}

void ThumbnailView::frameViewLayout(double width, double height)
{
    // Widget coordinates grow downwards, so the title strip at the bottom starts at height minus
    // 20.
    FrameView::place(mTitle, Rect(0, height - TabOverviewLayout::kTitleHeight, width, TabOverviewLayout::kTitleHeight));
}

void ThumbnailView::frameViewDraw(GtkSnapshot* snapshot, double width, double height)
{
    // Without a snapshot the placeholder's size stands in, so the white box can have the
    // proportions of the front tab's view.
    Size image = mThumbnail ? Size{double(gdk_texture_get_width(mThumbnail.get())), double(gdk_texture_get_height(mThumbnail.get()))}
                            : mPlaceholder;
    // imageRect counts y upwards, and the flip turns its result into widget coordinates. A 400 by
    // 260 image in a 200 by 150 thumbnail yields x 5, y 25, width 190, height 120, and y becomes
    // 150 - 25 - 120 = 5.
    Rect r = flippedRect(TabOverviewLayout::imageRect(Size{width, height}, image), height);
    if (r.isEmpty())
        return;
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(float(r.minX()), float(r.minY()), float(r.width()), float(r.height()));
    GskRoundedRect outline;
    gsk_rounded_rect_init_from_rect(&outline, &bounds, 0);
    GdkRGBA shadow{0, 0, 0, 0.5f};
    gtk_snapshot_append_outset_shadow(snapshot, &outline, &shadow, 0, 3, 0, 5);
    if (mThumbnail) {
        gtk_snapshot_append_texture(snapshot, mThumbnail.get(), &bounds);
    } else {
        GdkRGBA white{1, 1, 1, 1};
        gtk_snapshot_append_color(snapshot, &white, &bounds);
    }
    if (gtk_widget_has_focus(mView)) {
        // The ring's outline lies 3 points outside the image and its border is 3 wide, so it
        // surrounds the image without covering it.
        graphene_rect_t ring = GRAPHENE_RECT_INIT(bounds.origin.x - 3, bounds.origin.y - 3, bounds.size.width + 6, bounds.size.height + 6);
        GskRoundedRect ringOutline;
        gsk_rounded_rect_init_from_rect(&ringOutline, &ring, 3);
        GdkRGBA accent{0.21f, 0.52f, 0.89f, 1};
        const float widths[4] = {3, 3, 3, 3};
        const GdkRGBA colors[4] = {accent, accent, accent, accent};
        gtk_snapshot_append_border(snapshot, &ringOutline, widths, colors);
    }
}

// ---- TabThumbnailGridView ----

TabThumbnailGridView::TabThumbnailGridView(BrowserWindowHost& controller) : mController(controller)
{
    mView = FrameView::create(this, "tab-overview");
    g_object_ref_sink(mView);
    GtkEventController* keys = gtk_event_controller_key_new();
    // Capturing lets the grid see Tab before the focused thumbnail and GTK's own focus movement,
    // which could leave the ring.
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                                                         gpointer self) -> gboolean {
        if (keyval != GDK_KEY_Tab && keyval != GDK_KEY_ISO_Left_Tab && keyval != GDK_KEY_KP_Tab)
            return FALSE;
        // Shift-Tab may arrive as ISO_Left_Tab or as Tab with the Shift bit, and both go
        // backwards.
        static_cast<TabThumbnailGridView*>(self)->focusNext(keyval == GDK_KEY_ISO_Left_Tab || (state & GDK_SHIFT_MASK));
        return TRUE;
    }), this);
    gtk_widget_add_controller(mView, keys);
}

TabThumbnailGridView::~TabThumbnailGridView()
{
    FrameView::disconnectHandlers(mView, this);
    // Thumbnails take their widgets out of mView as they are destroyed, so they must go while
    // mView is still alive.
    detached();
    FrameView::detachOwner(mView);
    g_object_unref(mView);
}

void TabThumbnailGridView::attached()
{
    if (mAttached)
        return;
    mAttached = true;
    createThumbnailViews();
}

void TabThumbnailGridView::detached()
{
    mAttached = false;
    // Pending loads and choices would otherwise run against a grid that has been emptied or freed.
    RunLoop::cancelPreviousPerformRequests(this);
    mToLoad.clear();
    mThumbnails.clear();
}

void TabThumbnailGridView::createThumbnailViews()
{
    BrowserTabView& tabs = mController.tabBrowser();
    // Square fallback for when there is no front view or it has no size yet.
    Size placeholder{1, 1};
    if (BrowserWrapper* front = mController.browserWrapper(); front && front->widget()) {
        double w = gtk_widget_get_width(front->widget()), h = gtk_widget_get_height(front->widget());
        if (w > 0 && h > 0)
            placeholder = Size{w, h};
    }
    mThumbnails.clear();
    mToLoad.clear();
    for (BrowserTabViewItem* item : tabs.tabViewItems()) {
        auto thumbnail = std::make_unique<ThumbnailView>(this, item, placeholder);
        FrameView::addChild(mView, thumbnail->widget());
        mToLoad.push_back(thumbnail.get());
        mThumbnails.push_back(std::move(thumbnail));
    }
    layoutThumbnails();
    std::size_t selected = tabs.indexOfTabViewItem(tabs.selectedTabViewItem());
    // With no selected tab the first thumbnail takes the role. The index is not adjusted when
    // thumbnails are removed later, so its readers check or wrap it.
    mInitialIndex = selected == kTabNotFound ? 0 : selected;
    // Loading starts from the run loop, so building the grid does not wait for any snapshot.
    RunLoop::performAfterDelay(this, 0, [this] { loadNextThumbnail(); });
}

void TabThumbnailGridView::focusInitialThumbnail()
{
    if (mInitialIndex < mThumbnails.size())
        gtk_widget_grab_focus(mThumbnails[mInitialIndex]->widget());
}

void TabThumbnailGridView::focusNext(bool backwards)
{
    std::size_t n = mThumbnails.size();
    if (!n)
        return;
    GtkWidget* focus = gtk_root_get_focus(gtk_widget_get_root(mView));
    std::size_t current = n;
    for (std::size_t i = 0; i < n; ++i)
        if (focus && (focus == mThumbnails[i]->widget() || gtk_widget_is_ancestor(focus, mThumbnails[i]->widget())))
            current = i;
    // With the focus elsewhere the ring starts at the initial thumbnail; the modulo keeps that
    // index valid after removals, so 4 with 4 thumbnails left becomes 0.
    std::size_t next = current == n ? mInitialIndex % n
                                    : (backwards ? TabOverviewLayout::previousInRing(current, n) : TabOverviewLayout::nextInRing(current, n));
    gtk_widget_grab_focus(mThumbnails[next]->widget());
}

void TabThumbnailGridView::loadNextThumbnail()
{
    if (!mAttached || mToLoad.empty())
        return;
    ThumbnailView* thumbnail = mToLoad.front();
    // Taken off the queue before validation, which may destroy the thumbnail.
    mToLoad.erase(mToLoad.begin());
    if (!validateTabExists(*thumbnail))
        return; // the ones still waiting keep their placeholders
    // The view may be no BrowserWrapper, or have no page view or snapshot; the placeholder then
    // stays and loading goes on.
    BrowserTabViewItem* item = mController.tabBrowser().itemWithTag(thumbnail->representedTag());
    if (auto* w = item ? dynamic_cast<BrowserWrapper*>(item->view()) : nullptr; w && w->browserView())
        if (GdkTexture* snapshot = w->browserView()->snapshot())
            thumbnail->setThumbnail(snapshot);
    RunLoop::performAfterDelay(this, 0, [this] { loadNextThumbnail(); });
}

// On false the thumbnail has been destroyed along with its place in the grid, so the caller's
// reference is dead and must not be used again.
bool TabThumbnailGridView::validateTabExists(ThumbnailView& thumbnail)
{
    if (mController.tabBrowser().itemWithTag(thumbnail.representedTag()))
        return true;
    removeThumbnail(thumbnail);
    layoutThumbnails();
    return false;
}

void TabThumbnailGridView::removeThumbnail(ThumbnailView& thumbnail)
{
    // The queue holds raw pointers, so the entry goes before the thumbnail it points to is freed.
    std::erase(mToLoad, &thumbnail);
    auto it = std::find_if(mThumbnails.begin(), mThumbnails.end(), [&](const auto& t) { return t.get() == &thumbnail; });
    if (it != mThumbnails.end())
        mThumbnails.erase(it);
}

void TabThumbnailGridView::thumbnailViewWasSelected(ThumbnailView& thumbnail)
{
    if (!validateTabExists(thumbnail))
        return;
    BrowserTabView& tabs = mController.tabBrowser();
    BrowserTabViewItem* item = tabs.itemWithTag(thumbnail.representedTag());
    tabs.selectTabViewItem(item);
    // Closing the overview frees this grid: nothing may follow.
    mController.toggleTabThumbnailView();
}

void TabThumbnailGridView::thumbnailWithTagWasSelected(std::int64_t tag)
{
    for (const auto& t : mThumbnails)
        if (t->representedTag() == tag) {
            // The call may change mThumbnails or free the grid, so the loop must not go on.
            thumbnailViewWasSelected(*t);
            return;
        }
}

void TabThumbnailGridView::layoutThumbnails()
{
    auto g = TabOverviewLayout::gridSizeFor(mThumbnails.size());
    mNumCols = g.columns;
    mNumRows = g.rows;
    // frameViewLayout does the actual placing when GTK next allocates the widget.
    gtk_widget_queue_allocate(mView);
}

void TabThumbnailGridView::frameViewLayout(double width, double height)
{
    auto frames = TabOverviewLayout::thumbnailFrames(mThumbnails.size(), width, height);
    for (std::size_t i = 0; i < frames.size(); ++i)
        FrameView::place(mThumbnails[i]->widget(), frames[i]);
}

void TabThumbnailGridView::frameViewDraw(GtkSnapshot* snapshot, double width, double height)
{
    // Upward from 250/255 white at the bottom to 200/255 at the top.
    QVGradient(QVGradient::white(250.0 / 255), QVGradient::white(200.0 / 255))
        .drawInRect(snapshot, GRAPHENE_RECT_INIT(0, 0, float(width), float(height)), 90);
}

} // namespace orvane

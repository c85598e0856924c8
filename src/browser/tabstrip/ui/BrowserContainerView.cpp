/*
 * Arranges the tab content with either the horizontal strip above it or the vertical sidebar
 * beside it. Two widths carry the state: mPlaceholderWidth is the room taken from the content,
 * mSidebarWidth the width the sidebar is given. layoutVerticalTabsAnimated works out their targets
 * and applies them at once or frame by frame, and frameViewLayout places the widgets from them.
 * Divider drags change the placeholder width through the sidebar's model. Each layout gets a
 * generation number, so that an older animation stops when a newer layout starts.
 */
#include "browser/tabstrip/ui/BrowserContainerView.h"

#include "browser/core/BrowserTabView.h"
#include "browser/tabstrip/VerticalTabSidebarModel.h"
#include "browser/tabstrip/ui/BrowserTabBarView.h"
#include "browser/tabstrip/ui/VerticalTabSidebar.h"
#include "platform/Menu.h"
#include "platform/RunLoop.h"

#include <algorithm>

namespace orvane {

namespace {
constexpr double kDividerThickness = 1;
constexpr double kAnimationDuration = 0.2;

bool animationsEnabled()
{
    GtkSettings* settings = gtk_settings_get_default();
    // Stays TRUE when there is no default settings object to ask.
    gboolean enabled = TRUE;
    if (settings)
        g_object_get(settings, "gtk-enable-animations", &enabled, nullptr);
    return enabled;
}
} // namespace

// Belongs to the tick callback, whose destroy function deletes it however the animation ends.
struct BrowserContainerView::Animation {
    BrowserContainerView* view;
    // Expires with the view, so a frame that comes later leaves the view pointer alone.
    std::weak_ptr<bool> alive;
    std::uint64_t generation;
    // Taken from the frame clock at the first tick; 0 means not started.
    gint64 start = 0;
    double fromPlaceholder, toPlaceholder, fromSidebar, toSidebar;
};

BrowserContainerView::BrowserContainerView(BrowserTabView& tabs, BrowserTabBarView& strip, GtkWidget* tabContent, Callbacks callbacks)
    : mTabs(tabs), mStrip(strip), mTabContent(tabContent), mCallbacks(std::move(callbacks))
{
    mView = FrameView::create(this, "browser-container");
    // Holds a reference of its own until the destructor, whatever the parent does.
    g_object_ref_sink(mView);
    gtk_widget_set_hexpand(mView, TRUE);
    gtk_widget_set_vexpand(mView, TRUE);
    FrameView::addChild(mView, mStrip.widget());
    FrameView::addChild(mView, mTabContent);
}

BrowserContainerView::~BrowserContainerView()
{
    *mAlive = false;
    // The layout deferred by frameViewLayout captures this and must not run any more.
    RunLoop::cancelPreviousPerformRequests(this);
    FrameView::disconnectHandlers(mDivider, this);
    mVerticalTabs.reset();
    // Others may still hold the widget after the last line, so it must forget this object first.
    FrameView::detachOwner(mView);
    g_object_unref(mView);
}

bool BrowserContainerView::isVerticalMode() const { return mTabs.usesVerticalTabs() && mTabs.isVisible(); }

double BrowserContainerView::splitTop() const
{
    return !mTabs.usesVerticalTabs() && mStrip.isVisible() ? mStrip.tabBarHeight() : 0;
}

void BrowserContainerView::createTabSplitView()
{
    // Built at the first vertical layout and kept from then on; leaving vertical mode just hides
    // it.
    if (mVerticalTabs)
        return;
    VerticalTabSidebar::Callbacks cb;
    cb.isBusy = mCallbacks.isBusy;
    cb.newTab = mCallbacks.newTab;
    cb.closeWindow = mCallbacks.closeWindow;
    cb.compactBandSource = mCallbacks.toolbar;
    cb.tabMenu = mCallbacks.tabMenu;
    mVerticalTabs = std::make_unique<VerticalTabSidebar>(mTabs, *this, std::move(cb));
    // The divider: a thin line drawn by the container, with a grip above the sidebar.
    mDivider = gtk_drawing_area_new();
    gtk_widget_add_css_class(mDivider, "vertical-tab-divider");
    gtk_widget_set_cursor_from_name(mDivider, "col-resize");
    GtkGesture* drag = gtk_gesture_drag_new();
    g_signal_connect(drag, "drag-begin", G_CALLBACK(+[](GtkGestureDrag*, double, double, gpointer self) {
        auto* c = static_cast<BrowserContainerView*>(self);
        // Read before the resize begins, since that runs a layout which may change the width.
        c->mDragStart = c->mPlaceholderWidth;
        c->mTrackingDivider = true;
        c->beginVerticalTabResize();
    }), this);
    g_signal_connect(drag, "drag-update", G_CALLBACK(+[](GtkGestureDrag*, double dx, double, gpointer self) {
        auto* c = static_cast<BrowserContainerView*>(self);
        // The gesture reports dx from the point of the press, not from the last event, so it is
        // added to the starting width.
        c->dragDividerTo(c->mDragStart + dx);
    }), this);
    g_signal_connect(drag, "drag-end", G_CALLBACK(+[](GtkGestureDrag*, double, double, gpointer self) {
        auto* c = static_cast<BrowserContainerView*>(self);
        c->mTrackingDivider = false;
        c->endVerticalTabResize();
    }), this);
    gtk_widget_add_controller(mDivider, GTK_EVENT_CONTROLLER(drag));
    // Starting from the current widths keeps the first animated layout from growing out of zero.
    mPlaceholderWidth = mVerticalTabs->reservedWidth();
    mSidebarWidth = mVerticalTabs->displayedWidth();
    FrameView::addChild(mView, mVerticalTabs->widget());
    FrameView::addChild(mView, mDivider);
}

void BrowserContainerView::layoutVerticalTabsAnimated(bool animated)
{
    // Callbacks made during a layout may ask for another; such a nested request is dropped.
    if (mLayingOutTabs)
        return;
    mLayingOutTabs = true;
    // An animation still running sees the new number at its next frame and stops.
    std::uint64_t generation = ++mTabLayoutGeneration;
    mAnimatingTabs = animated && animationsEnabled();
    double width = gtk_widget_get_width(mView);
    // Before the first allocation the width is 0, so the last known one or 1000 stands in.
    if (width <= 0)
        width = mLastWidth > 0 ? mLastWidth : 1000;
    bool vertical = isVerticalMode();
    if (vertical) {
        mStrip.setVisible(false);
        createTabSplitView();
        // Sets the available width that the target widths below are computed from, so it has to
        // come first.
        mVerticalTabs->constrainWidthToContainer(width);
        gtk_widget_set_visible(mVerticalTabs->widget(), TRUE);
        gtk_widget_set_visible(mDivider, TRUE);
    } else if (mVerticalTabs) {
        mVerticalTabs->model().endHoverExpansion();
        gtk_widget_set_visible(mVerticalTabs->widget(), FALSE);
        gtk_widget_set_visible(mDivider, FALSE);
    }
    if (mVerticalTabs) {
        double toPlaceholder = vertical ? mVerticalTabs->reservedWidth() : 0;
        // A collapsed sidebar open under the pointer is wider than its placeholder: with a rail of
        // 56 and a width of 220, the content starts at 57 and the sidebar covers the rest of its
        // 220. In the other states both widths are equal.
        double toSidebar = mVerticalTabs->isCollapsed() ? mVerticalTabs->displayedWidth() : toPlaceholder;
        if (mAnimatingTabs && vertical) {
            // Begins at the widths reached so far, so interrupting an animation causes no jump.
            auto* a = new Animation{this, mAlive, generation, 0, mPlaceholderWidth, toPlaceholder, mSidebarWidth, toSidebar};
            gtk_widget_add_tick_callback(mView, +[](GtkWidget*, GdkFrameClock* clock, gpointer data) -> gboolean {
                auto* a = static_cast<Animation*>(data);
                if (a->alive.expired())
                    return G_SOURCE_REMOVE;
                BrowserContainerView* c = a->view;
                if (c->mTabLayoutGeneration != a->generation)
                    return G_SOURCE_REMOVE; // a newer layout took over
                gint64 now = gdk_frame_clock_get_frame_time(clock);
                if (!a->start)
                    a->start = now;
                // Frame times are in microseconds. After 50 ms of the 0.2 s, t is 0.25, and a
                // width going from 56 to 220 stands at 97.
                double t = std::clamp(double(now - a->start) / (kAnimationDuration * G_USEC_PER_SEC), 0.0, 1.0);
                c->mPlaceholderWidth = a->fromPlaceholder + (a->toPlaceholder - a->fromPlaceholder) * t;
                c->mSidebarWidth = a->fromSidebar + (a->toSidebar - a->fromSidebar) * t;
                gtk_widget_queue_allocate(c->mView);
                if (t < 1)
                    return G_SOURCE_CONTINUE;
                c->finishLayout(a->generation);
                return G_SOURCE_REMOVE;
            }, a, [](gpointer p) { delete static_cast<Animation*>(p); });
            // Without a frame clock (not shown) the animation ends at once.
            if (!gtk_widget_get_mapped(mView)) {
                mPlaceholderWidth = toPlaceholder;
                mSidebarWidth = toSidebar;
                finishLayout(generation);
            }
        } else {
            mPlaceholderWidth = toPlaceholder;
            mSidebarWidth = toSidebar;
            positionVerticalTabList();
            finishLayout(generation);
        }
    }
    if (mCallbacks.chromeGeometryChanged)
        mCallbacks.chromeGeometryChanged();
    gtk_widget_queue_allocate(mView);
    gtk_widget_queue_draw(mStrip.widget());
    // Released last, so that the callback above is still covered by the guard.
    mLayingOutTabs = false;
}

void BrowserContainerView::finishLayout(std::uint64_t generation)
{
    // A layout that has been overtaken must not end the newer one's animation or be counted as
    // completed.
    if (generation != mTabLayoutGeneration)
        return;
    ++mCompletedLayouts;
    mAnimatingTabs = false;
    if (mVerticalTabs && gtk_widget_get_visible(mVerticalTabs->widget()))
        positionVerticalTabList();
    if (mCallbacks.chromeGeometryChanged)
        mCallbacks.chromeGeometryChanged();
}

void BrowserContainerView::positionVerticalTabList()
{
    if (!mVerticalTabs)
        return;
    // While expanded the sidebar follows the divider exactly; while collapsed a hover expansion
    // may make it wider.
    mSidebarWidth = mVerticalTabs->isCollapsed() ? mVerticalTabs->displayedWidth() : mPlaceholderWidth;
    gtk_widget_queue_allocate(mView);
}

bool BrowserContainerView::verticalTabsAreCollapsed() const { return mVerticalTabs && mVerticalTabs->isCollapsed(); }

void BrowserContainerView::toggleVerticalTabs()
{
    if (!isVerticalMode() || !mVerticalTabs || !gtk_widget_get_visible(mVerticalTabs->widget()))
        return;
    mVerticalTabs->toggleCollapsed();
}

void BrowserContainerView::beginVerticalTabResize()
{
    // The model comes first: it ends any hover expansion, and the layout then uses the plain rail
    // width.
    if (mVerticalTabs)
        mVerticalTabs->model().beginDividerDrag();
    // The immediate layout also stops a running animation, during which tabSplitDidResize would
    // ignore the drag.
    layoutVerticalTabsAnimated(false);
}

void BrowserContainerView::endVerticalTabResize()
{
    if (mVerticalTabs)
        mVerticalTabs->model().endDividerDrag();
    layoutVerticalTabsAnimated(false);
}

void BrowserContainerView::dragDividerTo(double proposed)
{
    if (!mVerticalTabs)
        return;
    double width = gtk_widget_get_width(mView);
    if (width <= 0)
        width = mLastWidth;
    mPlaceholderWidth = VerticalTabLayout::constrainDividerPosition(mVerticalTabs->collapsedWidth(), proposed, width);
    // Marks the change as a divider move even when no gesture is running, then puts the earlier
    // state back.
    bool was = mTrackingDivider;
    mTrackingDivider = true;
    tabSplitDidResize();
    mTrackingDivider = was;
}

void BrowserContainerView::tabSplitDidResize()
{
    // While a layout or an animation sets the widths, reading them back as a user's choice would
    // store passing values.
    if (mLayingOutTabs || mAnimatingTabs || !mVerticalTabs || !gtk_widget_get_visible(mVerticalTabs->widget()))
        return;
    if (mTrackingDivider) {
        double w = mPlaceholderWidth;
        auto& model = mVerticalTabs->model();
        // The collapsed state is settled first, as it decides whether the width is remembered.
        // With a rail of 56, dragging to 100 snaps to 56 and collapses, and the saved width stays;
        // dragging to 200 expands and saves 200.
        model.setCollapsedFromDivider(VerticalTabLayout::dividerWidthCollapses(model.collapsedWidth(), w));
        if (!model.isCollapsed())
            model.rememberExpandedWidth(w);
        // Read back from the model, which may allow less than the dragged width.
        mPlaceholderWidth = model.reservedWidth();
    }
    positionVerticalTabList();
}

void BrowserContainerView::frameViewLayout(double width, double height)
{
    if (width != mLastWidth) {
        // The new layout is put off to the run loop because it shows, hides and reallocates
        // widgets, which must not happen inside GTK's allocation pass. This pass still uses the
        // old widths.
        mLastWidth = width;
        // The sidebar's limits follow the container's width.
        if (mVerticalTabs && isVerticalMode())
            RunLoop::performAfterDelay(this, 0, [this] { layoutVerticalTabsAnimated(false); });
    }
    double top = 0;
    if (!mTabs.usesVerticalTabs() && mStrip.isVisible()) {
        top = mStrip.tabBarHeight();
        FrameView::place(mStrip.widget(), Rect(0, 0, width, top));
    }
    double H = std::max(height - top, 0.0);
    if (mVerticalTabs && isVerticalMode()) {
        // Keeps the divider inside a very narrow container: at a width of 50, a placeholder of 56
        // becomes 49.
        double p = std::min(mPlaceholderWidth, std::max(width - kDividerThickness, 0.0));
        FrameView::place(mTabContent, Rect(p + kDividerThickness, top, std::max(width - p - kDividerThickness, 0.0), H));
        FrameView::place(mVerticalTabs->widget(), Rect(0, top, std::max(mSidebarWidth, 1.0), H));
        // The grip is 6 wide around a line of 1, from one point left of it to four points right,
        // to be easier to catch.
        FrameView::place(mDivider, Rect(p - 1, top, 6, H));
    } else {
        FrameView::place(mTabContent, Rect(0, top, width, H));
    }
}

void BrowserContainerView::frameViewDraw(GtkSnapshot* snapshot, double, double height)
{
    if (!mVerticalTabs || !isVerticalMode())
        return;
    // Gives 0 here, since vertical mode has no strip on top, so the line runs the full height.
    double top = splitTop();
    GdkRGBA line{0, 0, 0, 0.18f};
    graphene_rect_t r = GRAPHENE_RECT_INIT(float(mPlaceholderWidth), float(top), float(kDividerThickness), float(height - top));
    gtk_snapshot_append_color(snapshot, &line, &r);
}

} // namespace orvane

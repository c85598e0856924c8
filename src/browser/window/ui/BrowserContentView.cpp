/*
 * Arranges the widgets of a browser window's content inside one root frame view. Every setter
 * changes the widget tree and then calls layout(), which only sets the minimum height and queues
 * an allocation; the placing happens in frameViewLayout(), where ContentLayout computes the
 * frames. While a reading-list pane shows, the tab container moves from the root into a nested
 * split with a layout owner of its own. The tab overview hides the other pieces, remembers which
 * bars were showing and puts them back when it closes.
 */
#include "browser/window/ui/BrowserContentView.h"

#include "browser/window/ContentLayout.h"
#include "browser/overview/ui/TabThumbnailGridView.h"
#include "platform/UserDefaults.h"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// The divider between the tab container and the reading-list pane is thin.
constexpr double kDividerThickness = 1;
// Its grip is wider than the line it draws.
constexpr double kDividerGrip = 7;

// The height a widget asks for at the given width; a width of -1 measures it without a width
// limit.
double naturalHeight(GtkWidget* widget, int forWidth)
{
    int minimum = 0, natural = 0;
    gtk_widget_measure(widget, GTK_ORIENTATION_VERTICAL, forWidth, &minimum, &natural, nullptr, nullptr);
    return std::max(minimum, natural);
}

// Unflipped rectangles of the layout, to GTK's flipped coordinates in a view of height H.
Rect flipped(const Rect& r, double H) { return Rect(r.minX(), H - r.minY() - r.height(), r.width(), r.height()); }

// Asks for the widget's own visible flag, not its ancestors', so a bar counts as shown even before
// the window appears.
bool shown(GtkWidget* w) { return w && gtk_widget_get_visible(w); }

} // namespace

// Lays out the inside of the split. It asks the view for the current widgets on each pass instead
// of keeping them, so a tab container that is swapped or absent needs no update here.
class ReadingSplitOwner : public FrameViewOwner {
public:
    explicit ReadingSplitOwner(BrowserContentView& view) : m_view(view) {}
    void frameViewLayout(double width, double height) override
    {
        auto frames = ContentLayout::splitFrames(width, height, kDividerThickness, m_view.readingListPreferredWidth());
        // The split's own coordinates are flipped like every GTK widget's; its
        // frames are full height, so only x matters.
        if (GtkWidget* c = m_view.tabContainer())
            FrameView::place(c, frames.tabContainer);
        if (GtkWidget* pane = m_view.readingListView())
            FrameView::place(pane, frames.readingPane);
        // The grip is centred on the line: with a container 600 wide the line covers 600 to 601,
        // and the grip starts at 600 + 0.5 - 3.5 = 597 and ends at 604.
        if (GtkWidget* d = m_view.readingListDivider())
            FrameView::place(d, Rect(frames.tabContainer.width() + kDividerThickness / 2 - kDividerGrip / 2, 0, kDividerGrip, height));
    }

private:
    BrowserContentView& m_view;
};

BrowserContentView::BrowserContentView()
{
    mRoot = FrameView::create(this, "browser-content");
    // Takes a reference of this view's own, given back in the destructor, so the root stays valid
    // when a parent lets go of it.
    g_object_ref_sink(mRoot);
    gtk_widget_set_hexpand(mRoot, TRUE);
    gtk_widget_set_vexpand(mRoot, TRUE);
    FrameView::setHeight(mRoot, ContentLayout::kMinimumContentHeight);
}

BrowserContentView::~BrowserContentView()
{
    // The handlers carry a bare pointer to this view, and a bar held elsewhere can outlive it.
    for (GtkWidget* w : {mBookmarkBar, mStatusBar, mDivider})
        FrameView::disconnectHandlers(w, this);
    // The grid leaves the root while its widget still exists, hears that it is detached, and only
    // then is destroyed.
    if (mGrid) {
        FrameView::removeChild(mRoot, mGrid->widget());
        mGrid->detached();
        mGrid.reset();
    }
    // Another holder may keep the root alive past this object, so its link back here is cut before
    // the reference is dropped.
    FrameView::detachOwner(mRoot);
    if (mReadingSplit) {
        FrameView::detachOwner(mReadingSplit);
        g_object_unref(mReadingSplit);
    }
    g_object_unref(mRoot);
}

void BrowserContentView::setTabContainer(GtkWidget* container)
{
    if (mTabContainer == container)
        return;
    // The container's parent depends on whether the reading-list pane shows.
    GtkWidget* parent = mReadingSplit ? mReadingSplit : mRoot;
    if (mTabContainer)
        FrameView::removeChild(parent, mTabContainer);
    mTabContainer = container;
    if (container) {
        FrameView::addChild(parent, container);
        if (mStatusBar)
            FrameView::raiseChild(mRoot, mStatusBar);
    }
    layout();
}

// Shared by both bars. The slot is the member itself, so it already holds the new bar when
// layout() runs at the end.
void BrowserContentView::setBar(GtkWidget*& slot, GtkWidget* bar)
{
    if (slot == bar)
        return;
    if (slot) {
        g_signal_handlers_disconnect_by_data(slot, this);
        FrameView::removeChild(mRoot, slot);
    }
    slot = bar;
    if (bar) {
        FrameView::addChild(mRoot, bar);
        // Showing or hiding a bar changes the room of everything else.
        g_signal_connect_swapped(bar, "notify::visible", G_CALLBACK(+[](BrowserContentView* self) { self->layout(); }), this);
    }
    layout();
}

void BrowserContentView::setBookmarkBar(GtkWidget* bar) { setBar(mBookmarkBar, bar); }

void BrowserContentView::setStatusBar(GtkWidget* bar) { setBar(mStatusBar, bar); }

void BrowserContentView::layout()
{
    // The window keeps room for 100 points of page below a shown bookmark bar.
    double width = gtk_widget_get_width(mRoot);
    // Before the first allocation the width is 0, and the bar is then measured without a width
    // limit.
    double B = shown(mBookmarkBar) ? naturalHeight(mBookmarkBar, width > 0 ? int(width) : -1) : 0;
    FrameView::setHeight(mRoot, ContentLayout::kMinimumContentHeight + B);
    gtk_widget_queue_allocate(mRoot);
}

// Works in unflipped coordinates and flips each result. In a view 800 high, a bookmark bar 28 high
// goes in at y 772 and comes out at 800 - 772 - 28 = 0, the top edge.
void BrowserContentView::frameViewLayout(double width, double height)
{
    ContentLayout::Input in;
    in.bounds = Rect(0, 0, width, height);
    in.oldSize = Size{width, height};
    in.windowContentHeight = height;
    if (mBookmarkBar) {
        double h = naturalHeight(mBookmarkBar, int(width));
        // A hidden bar is passed on too, with its hidden flag set, so the layout rules decide what
        // becomes of its room.
        in.bookmarkBar = {true, !gtk_widget_get_visible(mBookmarkBar), Rect(0, height - h, width, h)};
    }
    if (mStatusBar) {
        double h = naturalHeight(mStatusBar, int(width));
        in.statusBar = {true, !gtk_widget_get_visible(mStatusBar), Rect(0, 0, width, h)};
    }
    in.hasOverviewGrid = mGrid != nullptr;
    ContentLayout::Output out = ContentLayout::layout(in);
    if (out.bookmarkBarFrame && mBookmarkBar)
        FrameView::place(mBookmarkBar, flipped(*out.bookmarkBarFrame, height));
    if (out.statusBarFrame && mStatusBar)
        FrameView::place(mStatusBar, flipped(*out.statusBarFrame, height));
    // With a split, the container inside it is placed by the split's own owner.
    if (GtkWidget* content = mReadingSplit ? mReadingSplit : mTabContainer)
        FrameView::place(content, flipped(out.contentFrame, height));
    if (out.overviewFrame && mGrid) {
        // Everything below the bookmark bar.
        double bottomOfBookmarkBar = out.contentFrame.maxY();
        // The content's top edge becomes the grid's top: with a height of 800 and a content top of
        // 772, the grid starts 28 below the root's top.
        FrameView::place(mGrid->widget(), Rect(0, height - bottomOfBookmarkBar, out.overviewFrame->width(), out.overviewFrame->height()));
    }
}

// ---- Reading-list split ----

void BrowserContentView::setReadingListView(GtkWidget* view)
{
    if (view && mReadingSplit)
        return; // a second pane does not replace the first
    if (!view && !mReadingSplit)
        return;
    if (view) {
        if (mTabContainer) {
            // Leaving the root may drop the last reference, so an extra one carries the container
            // over to its new parent.
            g_object_ref(mTabContainer);
            FrameView::removeChild(mRoot, mTabContainer);
        }
        // The split gets a bare pointer to this owner, so the owner is made first and on removal
        // goes last.
        mSplitOwner = std::make_unique<ReadingSplitOwner>(*this);
        mReadingSplit = FrameView::create(mSplitOwner.get(), "reading-split");
        g_object_ref_sink(mReadingSplit);
        if (mTabContainer) {
            FrameView::addChild(mReadingSplit, mTabContainer);
            g_object_unref(mTabContainer);
        }
        mReadingListView = view;
        FrameView::addChild(mReadingSplit, view);
        // The stored width is read only while this view has no positive width yet; showing the
        // pane again keeps the width of the last drag. A missing value is passed as none, apart
        // from any stored number.
        if (mReadingPreferredWidth <= 0) {
            Value stored = UserDefaults::standard().objectForKey(ContentLayout::kReadingListWidthDefaultsKey);
            mReadingPreferredWidth = ContentLayout::readingListWidthFromStored(
                stored.isNull() ? std::nullopt
                                : std::optional<double>(UserDefaults::standard().doubleForKey(ContentLayout::kReadingListWidthDefaultsKey)));
        }
        // The divider: a thin line with a wider grip that follows drags.
        mDivider = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_widget_add_css_class(mDivider, "reading-list-divider");
        GtkWidget* line = gtk_separator_new(GTK_ORIENTATION_VERTICAL);
        gtk_widget_set_hexpand(line, TRUE);
        gtk_widget_set_halign(line, GTK_ALIGN_CENTER);
        gtk_box_append(GTK_BOX(mDivider), line);
        gtk_widget_set_cursor_from_name(mDivider, "col-resize");
        GtkGesture* drag = gtk_gesture_drag_new();
        g_signal_connect(drag, "drag-begin", G_CALLBACK(+[](GtkGestureDrag*, double, double, gpointer self) {
            auto* v = static_cast<BrowserContentView*>(self);
            v->mDragStartPosition = v->mTabContainer ? FrameView::frameOf(v->mTabContainer).width() : 0;
        }), this);
        g_signal_connect(drag, "drag-update", G_CALLBACK(+[](GtkGestureDrag*, double dx, double, gpointer self) {
            auto* v = static_cast<BrowserContentView*>(self);
            v->dragReadingListDividerTo(v->mDragStartPosition + dx);
        }), this);
        // The widget takes over the gesture, so it needs no unref here.
        gtk_widget_add_controller(mDivider, GTK_EVENT_CONTROLLER(drag));
        // Added after the container and the pane, because the grip overlaps the edges of both.
        FrameView::addChild(mReadingSplit, mDivider);
        FrameView::addChild(mRoot, mReadingSplit);
        if (mStatusBar)
            FrameView::raiseChild(mRoot, mStatusBar);
        // A pane added during the overview must stay covered; closing the overview makes the split
        // visible.
        if (mGrid) {
            gtk_widget_set_visible(mReadingSplit, FALSE);
            FrameView::raiseChild(mRoot, mGrid->widget());
        }
    } else {
        // The same move in reverse, again with a reference held while the container has no parent.
        if (mTabContainer) {
            g_object_ref(mTabContainer);
            FrameView::removeChild(mReadingSplit, mTabContainer);
        }
        FrameView::disconnectHandlers(mDivider, this);
        FrameView::removeChild(mRoot, mReadingSplit);
        // The split must lose its owner before mSplitOwner is reset below, as another reference
        // could keep the widget alive.
        FrameView::detachOwner(mReadingSplit);
        g_object_unref(mReadingSplit);
        mReadingSplit = nullptr;
        mDivider = nullptr;
        mReadingListView = nullptr;
        mSplitOwner.reset();
        if (mTabContainer) {
            FrameView::addChild(mRoot, mTabContainer);
            g_object_unref(mTabContainer);
            if (mStatusBar)
                FrameView::raiseChild(mRoot, mStatusBar);
            // Without the split around it, the container has to be hidden itself while the
            // overview shows.
            if (mGrid) {
                gtk_widget_set_visible(mTabContainer, FALSE);
                FrameView::raiseChild(mRoot, mGrid->widget());
            }
        }
    }
    layout();
}

void BrowserContentView::dragReadingListDividerTo(double position)
{
    if (!mReadingSplit)
        return;
    // Before the split has been allocated its width is 0, and the frame it was given serves
    // instead.
    double W = gtk_widget_get_width(mReadingSplit);
    if (W <= 0)
        W = FrameView::frameOf(mReadingSplit).width();
    // The width follows the proposed position; the split's rule keeps the
    // divider within its range when it lays the pane out.
    mReadingPreferredWidth = ContentLayout::preferredWidthForDividerPosition(position, W, kDividerThickness);
    // Each step of a drag is stored, so a view that shows its first pane later starts from this
    // width.
    UserDefaults::standard().setDouble(ContentLayout::kReadingListWidthDefaultsKey, mReadingPreferredWidth);
    gtk_widget_queue_allocate(mReadingSplit);
}

// ---- Tab overview ----

bool BrowserContentView::tabThumbnailGridViewIsVisible() const
{
    // Having a grid is not enough, since it exists before it is added to the root.
    return mGrid && gtk_widget_get_parent(mGrid->widget()) == mRoot;
}

void BrowserContentView::toggleTabThumbnailGridView()
{
    if (tabThumbnailGridViewIsVisible())
        hideTabThumbnailGridView();
    else
        showTabThumbnailGridView();
}

void BrowserContentView::showTabThumbnailGridView()
{
    // A missing factory or an empty answer ends the method before anything is hidden, leaving the
    // page as it was.
    if (!mGrid) {
        if (!mOverviewFactory)
            return;
        mGrid = mOverviewFactory();
        if (!mGrid)
            return;
    }
    // Both flags must be taken before the bars are hidden below. A missing bar counts as hidden.
    mStatusBarWasHidden = !shown(mStatusBar);
    mBookmarksToolbarWasHidden = !shown(mBookmarkBar);
    if (mStatusBar)
        gtk_widget_set_visible(mStatusBar, FALSE);
    if (mBookmarkBar)
        gtk_widget_set_visible(mBookmarkBar, FALSE);
    if (mTabContainer)
        gtk_widget_set_visible(mTabContainer, FALSE);
    if (mReadingSplit)
        gtk_widget_set_visible(mReadingSplit, FALSE);
    FrameView::addChild(mRoot, mGrid->widget());
    layout();
    // Comes after the grid has joined the root, since a widget outside a window cannot take its
    // focus.
    mGrid->attached();
    mGrid->focusInitialThumbnail();
}

void BrowserContentView::hideTabThumbnailGridView()
{
    if (!mGrid)
        return;
    FrameView::removeChild(mRoot, mGrid->widget());
    mGrid->detached();
    if (mTabContainer)
        gtk_widget_set_visible(mTabContainer, TRUE);
    if (mReadingSplit)
        gtk_widget_set_visible(mReadingSplit, TRUE);
    // Only a bar that was showing when the overview opened returns; one the user had hidden stays
    // hidden.
    if (mStatusBar && !mStatusBarWasHidden)
        gtk_widget_set_visible(mStatusBar, TRUE);
    if (mBookmarkBar && !mBookmarksToolbarWasHidden)
        gtk_widget_set_visible(mBookmarkBar, TRUE);
    // Dropping the grid before the last layout() makes that pass place the normal content, and the
    // next overview gets a new grid from the factory.
    mGrid.reset();
    layout();
}

} // namespace orvane

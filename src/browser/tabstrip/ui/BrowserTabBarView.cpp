/*
 * Runs the horizontal tab strip: places the tabs' buttons, paints the bar behind them, scrolls
 * when they do not all fit, takes dropped links and lets a tab be dragged to a new place. The tab
 * view owns the list; syncButtons mirrors it into child widgets, and frameViewLayout asks
 * TabBarLayout which range to show and stores the answer as the start of the next layout. A
 * reorder runs from dragBegan through dragMoved and beginReorder to endReorder, whose glide ends
 * in finishDraggingTabAnimation. While mTabIsCurrentlyDragging is set, glide included, layout and
 * rebuilding stand still because the drag places the buttons itself. Work that outlives a call is
 * tied to this object by mAlive, RunLoop requests or source ids, which the destructor cancels.
 */
#include "browser/tabstrip/ui/BrowserTabBarView.h"

#include "browser/tabstrip/ui/TabButtonView.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"
#include "platform/ui/MenuBridge.h"
#include "platform/ui/PasteboardBridge.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "toolkit/ui/ToolTip.h"
#include "toolkit/SlidingAnimation.h"
#include "toolkit/ui/DragOperations.h"
#include "toolkit/ui/ViewExtras.h"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

constexpr double kScrollButtonWidth = 20;
constexpr double kMenuButtonWidth = 22;
constexpr double kDividerWidth = 2;
// Tabs outside the shown range and unused overflow buttons stay children of the strip and are
// parked at this x, so no widget has to be added or removed to scroll.
constexpr double kOffscreen = -100000;
// Seconds; endReorder multiplies it by G_USEC_PER_SEC to compare it with frame clock times.
constexpr double kGlideDuration = 0.2;
// Horizontal distance from the press before a drag begins, so that a slightly shaky click still
// counts as a click.
constexpr double kDragThreshold = 6;

using ViewExtras::fill;
using ViewExtras::rgba;

// Null for a null item and for a button view of another type, so callers have to test the result.
TabButtonView* buttonOf(BrowserTabViewItem* item) { return item ? dynamic_cast<TabButtonView*>(item->buttonView()) : nullptr; }

// Enter, motion and drop all take their action from here, so the source sees the same rule applied
// during the drag and at its end.
GdkDragAction dropAction(GdkDrop* d)
{
    return DragOperations::chooseAction(d, {GDK_ACTION_COPY, GDK_ACTION_LINK, GDK_ACTION_MOVE});
}

} // namespace

BrowserTabBarView::BrowserTabBarView(BrowserTabView& tabView) : mTabView(tabView)
{
    ViewExtras::addApplicationStyle("tabbar button.tab-overflow { padding: 0; margin: 0; min-width: 16px; min-height: 16px; }");
    // ref_sink turns the new widget's floating reference into a real one, which adoptGRef takes
    // over without adding another. The strip thus keeps its widget whether or not it has a parent.
    mView = adoptGRef(GTK_WIDGET(g_object_ref_sink(FrameView::create(this, "tabbar"))));
    gtk_widget_add_css_class(mView.get(), "tab-strip");
    gtk_widget_set_hexpand(mView.get(), TRUE);
    FrameView::setHeight(mView.get(), tabBarHeight());
    // Starts hidden; setVisible(true) shows it and renews the tabs at that moment.
    gtk_widget_set_visible(mView.get(), FALSE);

    // These need mView to exist, since newOverflowButton adds them to it. They are siblings of the
    // tab buttons, so code that walks the children has to tell the three apart from tabs.
    mOverflowLeftButton = newOverflowButton("pan-start-symbolic", "Scroll Tabs Left");
    mOverflowRightButton = newOverflowButton("pan-end-symbolic", "Scroll Tabs Right");
    mOverflowMenuButton = newOverflowButton("pan-down-symbolic", "Show All Tabs");

    GtkGesture* click = gtk_gesture_click_new();
    g_signal_connect(click, "pressed", G_CALLBACK(+[](GtkGestureClick*, int count, double x, double y, gpointer self) {
        static_cast<BrowserTabBarView*>(self)->backgroundPressed(count, x, y);
    }), this);
    gtk_widget_add_controller(mView.get(), GTK_EVENT_CONTROLLER(click));

    // Discrete scrolling reports whole wheel steps, which suits a strip that moves by tabs rather
    // than by pixels.
    GtkEventController* wheel = gtk_event_controller_scroll_new(
        GtkEventControllerScrollFlags(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES | GTK_EVENT_CONTROLLER_SCROLL_DISCRETE));
    g_signal_connect(wheel, "scroll", G_CALLBACK(+[](GtkEventControllerScroll*, double dx, double dy, gpointer self) -> gboolean {
        auto* s = static_cast<BrowserTabBarView*>(self);
        // With all tabs in view the event is passed on, so a widget further up can still use it.
        if (!s->mOverflowTabs)
            return FALSE;
        // GTK counts a turn away from the user as negative, the strip's rule the other way.
        int direction = TabBarLayout::wheelDirection(-dx, -dy);
        if (direction > 0)
            s->scrollRight(false);
        else if (direction < 0)
            s->scrollLeft(false);
        return direction != 0;
    }), this);
    gtk_widget_add_controller(mView.get(), wheel);

    // The widget owns the controller once it is added; mDragGesture is a borrowed pointer kept for
    // setting its state and resetting it.
    mDragGesture = gtk_gesture_drag_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(mDragGesture), GDK_BUTTON_PRIMARY);
    g_signal_connect(mDragGesture, "drag-begin", G_CALLBACK(+[](GtkGestureDrag*, double x, double y, gpointer self) {
        static_cast<BrowserTabBarView*>(self)->dragBegan(x, y);
    }), this);
    // The offset counts from the press, not from the previous event, which is why dragMoved adds
    // it to mPressX. Vertical movement is ignored.
    g_signal_connect(mDragGesture, "drag-update", G_CALLBACK(+[](GtkGestureDrag*, double ox, double, gpointer self) {
        static_cast<BrowserTabBarView*>(self)->dragMoved(ox);
    }), this);
    g_signal_connect(mDragGesture, "drag-end", G_CALLBACK(+[](GtkGestureDrag*, double, double, gpointer self) {
        auto* s = static_cast<BrowserTabBarView*>(self);
        s->mPressedButton = nullptr;
        // After Escape the glide is already running, and a second endReorder would start another
        // one with a different landing slot.
        if (s->mTabIsCurrentlyDragging && !s->mGlideTick)
            s->endReorder(false);
    }), this);
    gtk_widget_add_controller(mView.get(), GTK_EVENT_CONTROLLER(mDragGesture));

    installDragAndDrop();
    // No sender is named, so slides of buttons in other strips arrive here too;
    // slidingTabAnimationEnded filters them by its own set.
    mSlideObserver = NotificationObserver(kSlidingTabAnimationFinishedNotification, nullptr,
                                          [this](const Notification& n) { slidingTabAnimationEnded(n); });
}

BrowserTabBarView::~BrowserTabBarView()
{
    *mAlive = false;
    // Pairs with the dragBegan call in beginReorder, for a strip destroyed in the middle of a
    // drag.
    if (mTabIsCurrentlyDragging)
        ViewToolTips::dragEnded();
    mSlideObserver.reset();
    stopRepeating();
    removeEscapeWatch();
    if (mGlideTick)
        gtk_widget_remove_tick_callback(mView.get(), mGlideTick);
    // Drops the delayed blocks that captured this, such as the ones from the overflow menu and
    // from a closed dragged tab.
    RunLoop::cancelPreviousPerformRequests(this);
    mOverflowMenuBridge.reset();
    // The widget can outlive this object while a parent still holds it, so it must stop calling
    // back for layout and drawing.
    FrameView::detachOwner(mView.get());
    // Buttons belong to their items (the list may be gone already): take
    // them out of the strip without asking it.
    for (GtkWidget* child = gtk_widget_get_first_child(mView.get()); child;) {
        // Taken before the unparenting, which clears the child's sibling links.
        GtkWidget* next = gtk_widget_get_next_sibling(child);
        if (child != mOverflowLeftButton && child != mOverflowRightButton && child != mOverflowMenuButton)
            gtk_widget_unparent(child);
        child = next;
    }
    // The observed list changes as controllers are removed, so the pointers are collected first
    // and the removal runs over the copy.
    GListModel* controllers = gtk_widget_observe_controllers(mView.get());
    std::vector<GtkEventController*> list;
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
        auto* c = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
        list.push_back(c);
        // get_item returned a reference of its own. Dropping it leaves the pointer valid, since
        // the widget still holds the controller until it is removed below.
        g_object_unref(c);
    }
    g_object_unref(controllers);
    for (GtkEventController* c : list) {
        // Disconnected before the removal, which may cancel a running gesture and emit signals
        // with this as their data.
        g_signal_handlers_disconnect_by_data(c, this);
        gtk_widget_remove_controller(mView.get(), c);
    }
    // The overflow buttons stay in the widget, so it is enough to cut their handlers' link to this
    // object.
    for (GtkWidget* b : {mOverflowLeftButton, mOverflowRightButton, mOverflowMenuButton}) {
        GListModel* bc = gtk_widget_observe_controllers(b);
        std::vector<GtkEventController*> l;
        for (guint i = 0; i < g_list_model_get_n_items(bc); ++i) {
            auto* c = static_cast<GtkEventController*>(g_list_model_get_item(bc, i));
            l.push_back(c);
            g_object_unref(c);
        }
        g_object_unref(bc);
        for (GtkEventController* c : l)
            g_signal_handlers_disconnect_by_data(c, this);
    }
}

// ---- Visibility and rebuilding ----

bool BrowserTabBarView::isVisible() const { return gtk_widget_get_visible(mView.get()); }

// A change asked for during a drag is dropped, not queued. The tab view is asked to decide again
// when the dragged tab closes or when a drag finishes with one tab left.
void BrowserTabBarView::setVisible(bool visible)
{
    if (mTabIsCurrentlyDragging || visible == isVisible())
        return;
    gtk_widget_set_visible(mView.get(), visible);
    if (visible)
        tabStructureChanged();
}

// Preferences are read on every call, so a changed setting takes effect at the next rebuild.
// Without a preference manager the compact height is used, and none is created just to ask.
double BrowserTabBarView::tabBarHeight() const
{
    PreferenceManager* prefs = PreferenceManager::sharedInstanceDontCreate();
    if (!prefs)
        return TabBarLayout::kCompactBarHeight;
    return TabBarLayout::tabBarHeight(prefs->enhancedModeEnabled(), prefs->getBooleanPref(kOrvanePrefCompactToolbar));
}

void BrowserTabBarView::setUnifiedChromeTest(std::function<bool()> test)
{
    mUnifiedChrome = std::move(test);
    // Hands the new test to the existing buttons at once; later ones get it in the same pass that
    // adds them.
    syncButtons();
}

// The flag is ignored. During a drag nothing is rebuilt, because a fresh layout would pull the
// floating and sliding buttons back to their slots; finishDraggingTabAnimation asks for the update
// afterwards.
void BrowserTabBarView::rebuildTabBar(bool)
{
    if (mTabIsCurrentlyDragging)
        return;
    FrameView::setHeight(mView.get(), tabBarHeight());
    syncButtons();
    // Layout is only requested here: frameViewLayout runs later, when GTK allocates the widget.
    gtk_widget_queue_allocate(mView.get());
    gtk_widget_queue_draw(mView.get());
}

// Works in three passes: drop children whose tab is gone, add the missing buttons, then put the
// siblings in list order. Buttons already in place are not touched, so repeating the call is
// cheap.
void BrowserTabBarView::syncButtons()
{
    // Every tab's button is a child of the strip, in list order; the layout
    // moves the ones outside the shown range out of sight.
    std::vector<GtkWidget*> wanted;
    BrowserTabViewItem* selected = mTabView.selectedTabViewItem();
    for (BrowserTabViewItem* item : mTabView.tabViewItems())
        if (TabButtonView* b = buttonOf(item)) {
            b->setUnifiedChromeTest(mUnifiedChrome);
            b->setSelected(item == selected);
            wanted.push_back(b->widget());
        }
    for (GtkWidget* child = gtk_widget_get_first_child(mView.get()); child;) {
        // Saved first, since removing the child would lose the way to the next one.
        GtkWidget* next = gtk_widget_get_next_sibling(child);
        bool overflowButton = child == mOverflowLeftButton || child == mOverflowRightButton || child == mOverflowMenuButton;
        if (!overflowButton && std::find(wanted.begin(), wanted.end(), child) == wanted.end())
            FrameView::removeChild(mView.get(), child);
        child = next;
    }
    for (GtkWidget* w : wanted)
        if (gtk_widget_get_parent(w) != mView.get()) {
            // A GTK widget can have just one parent, so a button still sitting in another
            // container has to leave it first.
            if (gtk_widget_get_parent(w))
                gtk_widget_unparent(w);
            // Parked before it is added, so it does not show at an old position until the next
            // layout gives it a frame.
            FrameView::place(w, Rect(kOffscreen, 0, 100, tabBarHeight()));
            FrameView::addChild(mView.get(), w);
        }
    // List order (keyboard order follows it).
    GtkWidget* previous = nullptr;
    for (GtkWidget* w : wanted) {
        // A null previous means first place. With children L R M A C B (L, R and M the overflow
        // buttons) and tabs A B C, A moves to the front, B goes after A and C after B, giving A B
        // C L R M.
        if (gtk_widget_get_prev_sibling(w) != previous)
            gtk_widget_insert_after(w, mView.get(), previous);
        previous = w;
    }
}

// Layout, drawing and dragging all measure through this, so the divider positions and the drag
// limits agree with where the buttons were placed.
TabBarLayout::Metrics BrowserTabBarView::metrics(double width, double height) const
{
    TabBarLayout::Metrics m;
    m.width = width;
    m.height = height;
    m.scrollLeftWidth = kScrollButtonWidth;
    m.scrollRightWidth = kScrollButtonWidth;
    m.dividerWidth = kDividerWidth;
    m.menuButtonWidth = kMenuButtonWidth;
    return m;
}

void BrowserTabBarView::frameViewLayout(double width, double height)
{
    if (mTabIsCurrentlyDragging)
        return;
    auto items = mTabView.tabViewItems();
    long n = long(items.size());
    std::size_t sel = mTabView.indexOfTabViewItem(mTabView.selectedTabViewItem());
    // No selection is passed on as an empty optional, as kTabNotFound is not a usable index.
    std::optional<long> selected = sel == kTabNotFound ? std::nullopt : std::optional<long>(long(sel));
    // True just for a change of width after an earlier layout; a negative mLaidOutWidth means
    // there was none. Going from 800 to 750 sets it, while a second layout at 800 after a scroll
    // does not.
    bool preserve = mLaidOutWidth >= 0 && width != mLaidOutWidth;
    mLaidOutWidth = width;
    TabBarLayout::Result r = TabBarLayout::layout(metrics(width, height), n, selected,
                                                  {mOverflowTabs, mLeftMostVisibleTabIndex, mNumberOfVisibleTabs}, preserve);
    // The result replaces the requested range, so a leftmost index set by scrolling lasts only as
    // far as TabBarLayout accepts it.
    mOverflowTabs = r.overflow;
    mLeftMostVisibleTabIndex = r.firstShown;
    mNumberOfVisibleTabs = r.shownCount;
    auto dividers = TabBarLayout::dividers(r.firstShown, r.shownCount, selected);
    for (long i = 0; i < n; ++i) {
        TabButtonView* b = buttonOf(items[std::size_t(i)]);
        // A button that syncButtons has not placed here yet, or that has moved to another parent,
        // is not this strip's to position.
        if (!b || gtk_widget_get_parent(b->widget()) != mView.get())
            continue;
        // Turns a list index into a position in the shown range. With firstShown 3 and shownCount
        // 4, tab 5 gets position 2 and is shown, tab 7 gets 4 and is parked, and tab 2 gets -1 and
        // is parked.
        long shown = i - r.firstShown;
        bool isShown = shown >= 0 && shown < r.shownCount;
        // A parked button must not take the keyboard focus, which would then be somewhere the user
        // cannot see.
        gtk_widget_set_can_focus(b->widget(), isShown);
        if (!isShown) {
            FrameView::place(b->widget(), Rect(kOffscreen, 0, r.tabWidth, height));
            continue;
        }
        FrameView::place(b->widget(), r.buttonFrames[std::size_t(shown)]);
        b->setDrawsLeftDivider(dividers[std::size_t(shown)].left);
        b->setDrawsRightDivider(dividers[std::size_t(shown)].right);
    }
    // The same rule for the overflow buttons, which are parked when all tabs fit.
    for (GtkWidget* w : {mOverflowLeftButton, mOverflowRightButton, mOverflowMenuButton})
        gtk_widget_set_can_focus(w, r.overflow);
    if (r.overflow) {
        FrameView::place(mOverflowLeftButton, r.scrollLeftFrame);
        FrameView::place(mOverflowRightButton, r.scrollRightFrame);
        FrameView::place(mOverflowMenuButton, r.menuButtonFrame);
        gtk_widget_set_sensitive(mOverflowLeftButton, r.scrollLeftEnabled);
        gtk_widget_set_sensitive(mOverflowRightButton, r.scrollRightEnabled);
    } else {
        for (GtkWidget* w : {mOverflowLeftButton, mOverflowRightButton, mOverflowMenuButton})
            FrameView::place(w, Rect(kOffscreen, 0, 20, 19));
    }
}

// ---- Drawing ----

void BrowserTabBarView::frameViewDraw(GtkSnapshot* snapshot, double w, double h)
{
    bool unified = mUnifiedChrome && mUnifiedChrome();
    bool dark = ViewExtras::hasDarkAppearance(mView.get());
    TabButtonView* selected = buttonOf(mTabView.selectedTabViewItem());
    // Stays empty during a drag, when the selected tab may be floating, and when no selected
    // button is in the strip; the bar is then painted in one piece.
    Rect active;
    if (!mTabIsCurrentlyDragging && selected && gtk_widget_get_parent(selected->widget()) == mView.get())
        active = FrameView::frameOf(selected->widget());
    // Paints one stretch of bar over the full height. Empty stretches are skipped, as when the
    // selected tab touches an end of the strip.
    auto paintBar = [&](const Rect& r) {
        if (r.isEmpty())
            return;
        if (dark) {
            fill(snapshot, r, rgba(0.11, 0.11, 0.12));
            fill(snapshot, Rect(r.minX(), h - 6, r.width(), 6), rgba(0.22, 0.22, 0.23));
            GdkRGBA edge = rgba(0, 0, 0, 0.55);
            fill(snapshot, Rect(r.minX(), 0, r.width(), 1), edge);
            fill(snapshot, Rect(r.minX(), h - 6, r.width(), 1), edge);
            fill(snapshot, Rect(r.minX(), h - 1, r.width(), 1), edge);
        } else {
            graphene_rect_t g = GRAPHENE_RECT_INIT(float(r.minX()), 0, float(r.width()), float(h));
            graphene_point_t top = GRAPHENE_POINT_INIT(0, 0), bottom = GRAPHENE_POINT_INIT(0, float(h));
            GskColorStop stops[2] = {{0, rgba(0.86, 0.86, 0.87)}, {1, rgba(0.78, 0.78, 0.80)}};
            gtk_snapshot_append_linear_gradient(snapshot, &g, &top, &bottom, stops, 2);
            fill(snapshot, Rect(r.minX(), h - 1, r.width(), 1), rgba(0, 0, 0, 0.2));
        }
    };
    // In unified chrome the strip paints no background, so what lies behind it shows through.
    if (!unified) {
        if (active.isEmpty()) {
            paintBar(Rect(0, 0, w, h));
        } else {
            // The bar leaves out the selected tab's area. If that tab is parked at -100000 with
            // width 100, the second stretch starts at -99900 and is w + 99900 wide, so it still
            // reaches w and covers the whole visible strip.
            paintBar(Rect(0, 0, active.minX(), h));
            paintBar(Rect(active.maxX(), 0, w - active.maxX(), h));
        }
    }
    bool lines = unified || dark;
    Rect tabs = TabBarLayout::tabsRect(metrics(w, h), mOverflowTabs);
    TabButtonView* first = tabButtonAtIndex(std::size_t(mLeftMostVisibleTabIndex));
    // Draws the line at the left end of the tabs. It is left out when the first shown tab is the
    // selected one, or while that tab is sliding and its edge is not at the end.
    if (first && first != selected && !first->isSliding())
        TabButtonView::drawDividerAtX(snapshot, tabs.minX(), h, lines);
    // One scroll button's width past the tabs: if they end at 556, the line is at 576.
    if (mOverflowTabs)
        TabButtonView::drawDividerAtX(snapshot, tabs.maxX() + kScrollButtonWidth, h, lines);
}

void BrowserTabBarView::frameViewDrawOver(GtkSnapshot* snapshot, double w, double h)
{
    if (!mDragOverBar)
        return;
    // The empty ends of the strip show where the links will open.
    double left = 0, right = w;
    if (TabButtonView* first = tabButtonAtIndex(std::size_t(mLeftMostVisibleTabIndex)))
        left = FrameView::frameOf(first->widget()).minX();
    // Without shown tabs the rightmost index can be negative, and as an unsigned index it would
    // become huge; the limit keeps it at 0.
    if (TabButtonView* last = tabButtonAtIndex(std::size_t(std::max(0L, rightmostVisibleTabIndex()))))
        right = FrameView::frameOf(last->widget()).maxX();
    GdkRGBA accent = rgba(0.21, 0.52, 0.89, 0.3);
    fill(snapshot, Rect(0, 0, left, h - 5), accent);
    // With w 800 and the last shown tab ending at 500, the right area is 300 wide; a strip full of
    // tabs gives no width to fill.
    fill(snapshot, Rect(right, 0, w - right, h - 5), accent);
}

// ---- Range and scrolling ----

bool BrowserTabBarView::tabIndexIsVisible(long index) const
{
    return index >= mLeftMostVisibleTabIndex && index <= rightmostVisibleTabIndex();
}

void BrowserTabBarView::setLeftmostVisibleTabIndex(long index)
{
    // Scrolling at either end yields the same index, and then nothing is rebuilt. The index is not
    // checked here; the next layout replaces it with the range it settles on.
    if (index == mLeftMostVisibleTabIndex)
        return;
    mLeftMostVisibleTabIndex = index;
    tabStructureChanged();
}

void BrowserTabBarView::scrollTabIndexToVisible(std::size_t index)
{
    // Without overflow there is no range to move, and during a drag the slots recorded by
    // beginReorder have to stay where they are.
    if (mTabIsCurrentlyDragging || !mOverflowTabs)
        return;
    setLeftmostVisibleTabIndex(TabBarLayout::scrollIndexToVisible(mLeftMostVisibleTabIndex, mNumberOfVisibleTabs, long(index)));
}

void BrowserTabBarView::scrollLeft(bool page)
{
    setLeftmostVisibleTabIndex(TabBarLayout::scrollLeft(mLeftMostVisibleTabIndex, mNumberOfVisibleTabs, page));
}

void BrowserTabBarView::scrollRight(bool page)
{
    setLeftmostVisibleTabIndex(TabBarLayout::scrollRight(mLeftMostVisibleTabIndex, mNumberOfVisibleTabs,
                                                         long(mTabView.numberOfTabViewItems()), page));
}

GtkWidget* BrowserTabBarView::newOverflowButton(const char* iconName, const char* tooltipKey)
{
    GtkWidget* b = gtk_button_new_from_icon_name(iconName);
    gtk_button_set_has_frame(GTK_BUTTON(b), FALSE);
    gtk_widget_add_css_class(b, "tab-overflow");
    // A click on a scroll button leaves the keyboard focus where it was.
    gtk_widget_set_focus_on_click(b, FALSE);
    std::string text = localizedString(tooltipKey);
    gtk_widget_set_tooltip_text(b, text.c_str());
    // The button shows just an icon, so assistive tools need the text as its label. The -1 ends
    // the variable argument list.
    gtk_accessible_update_property(GTK_ACCESSIBLE(b), GTK_ACCESSIBLE_PROPERTY_LABEL, text.c_str(), -1);
    FrameView::place(b, Rect(kOffscreen, 0, 20, 19));
    FrameView::addChild(mView.get(), b);
    // Acts on the press, and the scroll buttons again while held.
    GtkGesture* press = gtk_gesture_click_new();
    // In the capture phase the press is seen before the button's own gesture claims it.
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(press), GTK_PHASE_CAPTURE);
    g_signal_connect(press, "pressed", G_CALLBACK(+[](GtkGestureClick* g, int, double, double, gpointer self) {
        auto* s = static_cast<BrowserTabBarView*>(self);
        GtkWidget* button = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(g));
        if (!gtk_widget_get_sensitive(button))
            return;
        // Alt held at the press scrolls by pages, and the repeats keep that choice even if Alt is
        // let go.
        bool page = gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(g)) & GDK_ALT_MASK;
        if (button == s->mOverflowMenuButton)
            s->showOverflowMenu();
        else
            s->startRepeating(button == s->mOverflowLeftButton ? -1 : 1, page);
    }), this);
    // The button itself takes the press over; the repeat runs while it shows pressed.
    g_signal_connect(press, "released", G_CALLBACK(+[](GtkGestureClick*, int, double, double, gpointer self) {
        static_cast<BrowserTabBarView*>(self)->stopRepeating();
    }), this);
    gtk_widget_add_controller(b, GTK_EVENT_CONTROLLER(press));
    return b;
}

// Steps once at the press and then by timer. Held for 0.8 s, it steps at about 0, 0.4, 0.55 and
// 0.7 s.
void BrowserTabBarView::startRepeating(int direction, bool page)
{
    // Ends an earlier repeat, whose source id would otherwise be overwritten and could no longer
    // be removed.
    stopRepeating();
    mRepeatDirection = direction;
    mRepeatPage = page;
    direction < 0 ? scrollLeft(page) : scrollRight(page);
    // Held: again after 0.4 s, then every 0.15 s.
    mRepeatSource = g_timeout_add(400, +[](gpointer self) -> gboolean {
        auto* s = static_cast<BrowserTabBarView*>(self);
        // This one-shot source ends when the callback returns. Clearing its id first keeps
        // stopRepeating from removing a source that no longer exists.
        s->mRepeatSource = 0;
        if (!s->repeatStep())
            return G_SOURCE_REMOVE;
        // The faster timer takes over the same field, so stopRepeating works in either phase.
        s->mRepeatSource = g_timeout_add(150, +[](gpointer p) -> gboolean {
            auto* t = static_cast<BrowserTabBarView*>(p);
            if (t->repeatStep())
                return G_SOURCE_CONTINUE;
            t->mRepeatSource = 0;
            return G_SOURCE_REMOVE;
        }, s);
        return G_SOURCE_REMOVE;
    }, this);
}

bool BrowserTabBarView::repeatStep()
{
    GtkWidget* button = mRepeatDirection < 0 ? mOverflowLeftButton : mOverflowRightButton;
    // The button's pressed look decides whether to go on. This also ends the repeat when the
    // button's own gesture takes the press over and no release arrives here, or when the pointer
    // has left the button.
    if (!(gtk_widget_get_state_flags(button) & GTK_STATE_FLAG_ACTIVE))
        return false;
    mRepeatDirection < 0 ? scrollLeft(mRepeatPage) : scrollRight(mRepeatPage);
    return true;
}

void BrowserTabBarView::stopRepeating()
{
    if (mRepeatSource)
        g_source_remove(mRepeatSource);
    mRepeatSource = 0;
}

void BrowserTabBarView::showOverflowMenu()
{
    // The bridge was built on the old menu, so it has to go before the next line replaces that
    // menu.
    mOverflowMenuBridge.reset();
    mOverflowMenu = std::make_unique<Menu>();
    // Made once and reused by later menus. It finds the tab by tag rather than by pointer, so a
    // tab closed in the meantime is simply not found.
    if (!mOverflowMenuTarget)
        mOverflowMenuTarget = std::make_unique<MenuCallbackTarget>(
            [this](const std::string&, MenuItem& sender) {
                // The menu may be rebuilt by the selection: select after it closes.
                std::int64_t tag = sender.tag();
                RunLoop::performAfterDelay(this, 0, [this, tag] {
                    if (BrowserTabViewItem* item = mTabView.itemWithTag(tag))
                        item->selectTab();
                });
            },
            [](MenuItem&) { return true; }, std::vector<std::string>{"selectTab:"});
    auto items = mTabView.tabViewItems();
    for (BrowserTabViewItem* item : items) {
        MenuItem& entry = mOverflowMenu->addItem(item->menuItem().title(), "selectTab:");
        entry.setTag(long(item->tag()));
        entry.setImage(item->menuItem().image());
        entry.setState(item == mTabView.selectedTabViewItem() ? ControlState::On : ControlState::Off);
        entry.setTarget(mOverflowMenuTarget.get());
    }
    // Computed from the range shown at the moment the menu opens, so the separators match the
    // strip as the user sees it.
    auto separators = TabBarLayout::overflowMenuSeparatorIndices(mLeftMostVisibleTabIndex, mNumberOfVisibleTabs, long(items.size()));
    for (long index : separators)
        mOverflowMenu->insertItem(MenuItem::separatorItem(), int(index));
    mOverflowMenuBridge = std::make_unique<MenuBridge>(*mOverflowMenu);
    mOverflowMenuBridge->popup(mOverflowMenuButton);
}

// ---- Buttons ----

TabButtonView* BrowserTabBarView::tabButtonAtIndex(std::size_t index) const { return buttonOf(mTabView.tabViewItemAtIndex(index)); }

TabButtonView* BrowserTabBarView::buttonAtPoint(Point p) const
{
    for (BrowserTabViewItem* item : mTabView.tabViewItems()) {
        TabButtonView* b = buttonOf(item);
        // The dragged tab is skipped because it floats over others and would hide the one beneath.
        // Buttons without a place in this strip have no meaningful frame here.
        if (b && b != mDraggingTab && gtk_widget_get_parent(b->widget()) == mView.get() &&
            FrameView::frameOf(b->widget()).contains(p))
            return b;
    }
    return nullptr;
}

TabButtonView* BrowserTabBarView::buttonForTag(std::int64_t tag) const { return buttonOf(mTabView.itemWithTag(tag)); }

// The gesture sits on the strip and can also see presses on its children, so a press on a tab or
// an overflow button is sorted out before it counts as background.
void BrowserTabBarView::backgroundPressed(int count, double x, double y)
{
    Point p{x, y};
    if (buttonAtPoint(p))
        return;
    for (GtkWidget* b : {mOverflowLeftButton, mOverflowRightButton, mOverflowMenuButton})
        if (FrameView::frameOf(b).contains(p))
            return;
    // Used if the setting cannot be read.
    int doubleClickMs = 400;
    g_object_get(gtk_widget_get_settings(mView.get()), "gtk-double-click-time", &doubleClickMs, nullptr);
    double time = double(g_get_monotonic_time()) / G_USEC_PER_SEC;
    // Both times are in seconds. Dividing by 1000.0 turns 400 into 0.4, where an integer division
    // would give 0.
    if (mBackgroundClicks.click(time, count, doubleClickMs / 1000.0))
        NotificationCenter::defaultCenter().post(kTabBarBackgroundDoubleClickedNotification, &mTabView);
}

// ---- Dropped links ----

void BrowserTabBarView::installDragAndDrop()
{
    GtkDropTargetAsync* drop = gtk_drop_target_async_new(PasteboardBridge::newDropFormats(),
                                                         GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_LINK | GDK_ACTION_MOVE));
    // Runs when a drag comes over the strip. Returning no action refuses types the tab view cannot
    // take, and mDragOverBar then stays off, so no highlight is drawn.
    g_signal_connect(drop, "drag-enter", G_CALLBACK(+[](GtkDropTargetAsync*, GdkDrop* d, double, double, gpointer self) -> GdkDragAction {
        auto* s = static_cast<BrowserTabBarView*>(self);
        if (!BrowserTabView::mayAcceptDragTypes(TabButtonView::pasteboardTypesOfDrop(d)))
            return GdkDragAction(0);
        s->mDragOverBar = true;
        gtk_widget_queue_draw(s->mView.get());
        return dropAction(d);
    }), this);
    // GTK asks again as the pointer moves, and the action may change with the modifier keys, so it
    // is worked out anew.
    g_signal_connect(drop, "drag-motion", G_CALLBACK(+[](GtkDropTargetAsync*, GdkDrop* d, double, double, gpointer) -> GdkDragAction {
        return BrowserTabView::mayAcceptDragTypes(TabButtonView::pasteboardTypesOfDrop(d)) ? dropAction(d) : GdkDragAction(0);
    }), this);
    g_signal_connect(drop, "drag-leave", G_CALLBACK(+[](GtkDropTargetAsync*, GdkDrop*, gpointer self) {
        auto* s = static_cast<BrowserTabBarView*>(self);
        s->mDragOverBar = false;
        gtk_widget_queue_draw(s->mView.get());
    }), this);
    g_signal_connect(drop, "drop", G_CALLBACK(+[](GtkDropTargetAsync* target, GdkDrop* d, double, double, gpointer self) -> gboolean {
        auto* s = static_cast<BrowserTabBarView*>(self);
        // The highlight ends here as well, without relying on a leave signal at the drop.
        s->mDragOverBar = false;
        gtk_widget_queue_draw(s->mView.get());
        if (!BrowserTabView::mayAcceptDragTypes(TabButtonView::pasteboardTypesOfDrop(d)))
            return FALSE;
        // Read now, because the data arrives later, when the key may already be up.
        bool command = gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(target)) & GDK_CONTROL_MASK;
        // gdk_drop_get_drag is non-null only for a drag started in this application. For one from
        // outside, the source is null rather than a leftover from an earlier link drag.
        const void* source = gdk_drop_get_drag(d) ? static_cast<const void*>(TabButtonView::currentLinkDragSource()) : nullptr;
        GdkDragAction chosen = dropAction(d);
        // The strip may be destroyed before the data has been read. The callback then finds the
        // flag false or gone and does not touch s.
        std::weak_ptr<bool> alive = s->mAlive;
        // Keeps the drop alive until gdk_drop_finish, past the end of this signal handler.
        GRef<GdkDrop> held = retainGRef(d);
        PasteboardBridge::readDrop(d, [s, alive, held, command, source, chosen](std::shared_ptr<Pasteboard> pb) {
            bool ok = false;
            if (auto a = alive.lock(); a && *a)
                ok = s->mTabView.handleDrop(TabLinkDrop{pb.get(), source, command}, nullptr);
            // Reached on both outcomes: having returned TRUE, the handler owes the source an end
            // to the drop, and no action tells it that nothing was taken.
            gdk_drop_finish(held.get(), ok ? chosen : GdkDragAction(0));
            pb->releaseGlobally();
        });
        return TRUE;
    }), this);
    gtk_widget_add_controller(mView.get(), GTK_EVENT_CONTROLLER(drop));
}

// ---- Reordering by dragging ----

void BrowserTabBarView::dragBegan(double x, double y)
{
    // The flag stays set during the glide, so a new press cannot start a second drag before the
    // first tab has landed.
    mPressedButton = mTabIsCurrentlyDragging ? nullptr : buttonAtPoint(Point{x, y});
    mPressX = x;
    // Denying the sequence leaves presses on the background or on overflow buttons to the other
    // gestures.
    if (!mPressedButton)
        gtk_gesture_set_state(mDragGesture, GTK_EVENT_SEQUENCE_DENIED);
}

void BrowserTabBarView::dragMoved(double offsetX)
{
    // Once the tab glides into its slot, leftover movement must not pull it away.
    if (mGlideTick)
        return;
    if (!mTabIsCurrentlyDragging) {
        // Pressed at 100, the pointer at 105 changes nothing; at 106 the drag begins.
        if (!mPressedButton || std::fabs(offsetX) < kDragThreshold)
            return;
        // Claiming the sequence takes it from the button beneath, so the release does not also
        // count as a click on the tab.
        gtk_gesture_set_state(mDragGesture, GTK_EVENT_SEQUENCE_CLAIMED);
        beginReorder();
        // beginReorder refuses a tab that has left the list or the shown range.
        if (!mTabIsCurrentlyDragging)
            return;
    }
    moveDraggedTab(mPressX + offsetX);
}

void BrowserTabBarView::beginReorder()
{
    TabButtonView* button = mPressedButton;
    std::size_t index = button ? mTabView.indexOfTabViewItem(button->tabViewItem()) : kTabNotFound;
    if (index == kTabNotFound || !tabIndexIsVisible(long(index)))
        return;
    // Records the tabs' tags and left edges as they are at the start. The slots stay fixed while
    // buttons move between them, so slotX(i) is where the tab at place i has to come to rest.
    std::vector<TabDragReorder::Tag> order;
    std::vector<double> slots;
    for (BrowserTabViewItem* item : mTabView.tabViewItems()) {
        order.push_back(item->tag());
        TabButtonView* b = buttonOf(item);
        slots.push_back(b ? FrameView::frameOf(b->widget()).minX() : kOffscreen);
    }
    mReorder.begin(order, slots, long(index), rightmostVisibleTabIndex());
    mTabIsCurrentlyDragging = true;
    ViewToolTips::dragBegan();
    mDraggingTab = button;
    mCurrentlySlidingTabs.clear();
    Rect frame = FrameView::frameOf(button->widget());
    // Where inside the tab it was grabbed: a tab at 100 pressed at 130 gives 30, so the same spot
    // can stay under the pointer as it moves.
    mHorizontalGrabOffset = mPressX - frame.minX();
    mLastPointerX = mPressX;
    // Lets the tab be drawn above its neighbours. This disturbs the sibling order, which
    // syncButtons puts right when it next runs.
    FrameView::raiseChild(mView.get(), button->widget());
    // The neighbours draw the lines on the sides of the gap that the lifted tab leaves.
    if (index > 0 && tabIndexIsVisible(long(index) - 1))
        if (TabButtonView* left = tabButtonAtIndex(index - 1))
            left->setDrawsRightDivider(true);
    if (long(index) < rightmostVisibleTabIndex())
        if (TabButtonView* right = tabButtonAtIndex(index + 1))
            right->setDrawsLeftDivider(true);

    // Escape puts the tab back.
    if (GtkRoot* root = gtk_widget_get_root(mView.get())) {
        // The watch sits on the window, in the capture phase, because the focus may be anywhere in
        // it. The window is remembered, so the controller can be taken off it again.
        mEscapeWatchWindow = GTK_WIDGET(root);
        mEscapeWatch = gtk_event_controller_key_new();
        gtk_event_controller_set_propagation_phase(mEscapeWatch, GTK_PHASE_CAPTURE);
        g_signal_connect(mEscapeWatch, "key-pressed", G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType,
                                                                    gpointer self) -> gboolean {
            auto* s = static_cast<BrowserTabBarView*>(self);
            if (keyval != GDK_KEY_Escape || !s->mTabIsCurrentlyDragging || s->mGlideTick)
                return FALSE;
            // This has to come before the reset. Resetting the gesture can emit drag-end, whose
            // handler would otherwise end the drag as a normal drop; with the glide running it
            // does nothing.
            s->endReorder(true);
            gtk_event_controller_reset(GTK_EVENT_CONTROLLER(s->mDragGesture));
            return TRUE;
        }), this);
        gtk_widget_add_controller(mEscapeWatchWindow, mEscapeWatch);
    }
}

void BrowserTabBarView::moveDraggedTab(double pointerX)
{
    if (!mDraggingTab)
        return;
    double w = gtk_widget_get_width(mView.get()), h = gtk_widget_get_height(mView.get());
    Rect tabs = TabBarLayout::tabsRect(metrics(w, h), mOverflowTabs);
    Rect frame = FrameView::frameOf(mDraggingTab->widget());
    // The limits are those of the left edge: tabs from 20 to 556 and a dragged tab 100 wide give
    // 20 to 456, which keeps the tab off the scroll buttons.
    double x = TabDragReorder::floatingX(pointerX, mHorizontalGrabOffset, tabs.minX(), tabs.maxX() - frame.width());
    frame.origin.x = x;
    FrameView::place(mDraggingTab->widget(), frame);
    double dx = pointerX - mLastPointerX;
    mLastPointerX = pointerX;
    // Without horizontal movement there is no direction in which a neighbour should make way.
    if (dx == 0)
        return;
    // Lists the frames in the reorder's own order, not the tab view's, which stays unchanged until
    // the drop. These are current positions, so a tab still sliding counts where it is now.
    std::vector<TabDragReorder::Frame> frames;
    for (TabDragReorder::Tag tag : mReorder.order()) {
        TabButtonView* b = buttonForTag(tag);
        // A tab without a button still gets an entry, as the frames have to match the order index
        // by index.
        Rect f = b ? FrameView::frameOf(b->widget()) : Rect(kOffscreen, 0, 0, 0);
        frames.push_back({f.minX(), f.width()});
    }
    // Passes the centre and the left edge of the floating tab: at x 150 and width 100 these are
    // 200 and 150. No result means it is not over a tab it should change places with.
    auto target = mReorder.targetIndex(x + frame.width() / 2, x, frames);
    if (!target)
        return;
    TabButtonView* targetButton = buttonForTag(mReorder.order()[std::size_t(*target)]);
    int direction = targetButton ? targetButton->slideAnimationDirection() : 2;
    for (const TabDragReorder::Slide& slide : mReorder.moveGap(*target, dx, direction))
        if (TabButtonView* b = buttonForTag(slide.tab)) {
            b->slideToLocation(mReorder.slotX(slide.toSlot));
            // Remembered so that the end of the drag can stop slides still running.
            mCurrentlySlidingTabs.insert(b);
        }
}

// Commits the new place to the tab view first and then starts the glide, so the list is already
// right while the button is still moving. The drag state is cleared only when the glide ends.
void BrowserTabBarView::endReorder(bool escape)
{
    if (!mTabIsCurrentlyDragging || !mDraggingTab)
        return;
    long landing = mReorder.landingSlot(escape);
    BrowserTabViewItem* item = mDraggingTab->tabViewItem();
    std::size_t current = mTabView.indexOfTabViewItem(item);
    if (item && current != kTabNotFound && long(current) != landing) {
        // Moving an item can make the tab view report changes while the drag flag is set. This
        // mark keeps tabViewClosedTabViewItem from taking the move for a tab closed in mid-drag.
        mIsReorganizingTabViewItems = true;
        mTabView.moveTabViewItem(item, landing);
        mTabView.selectTabViewItem(item);
        mIsReorganizingTabViewItems = false;
    }
    // The neighbours may have made way during the drag, so each one goes back to the slot of its
    // place in the list.
    if (escape)
        for (TabDragReorder::Tag tag : mReorder.order())
            if (TabButtonView* b = buttonForTag(tag); b && b != mDraggingTab) {
                long slot = long(mTabView.indexOfTabViewItem(b->tabViewItem()));
                b->slideToLocation(mReorder.slotX(slot));
            }
    // The floating tab glides into its slot.
    mGlideFrom = FrameView::frameOf(mDraggingTab->widget()).minX();
    mGlideTo = mReorder.slotX(landing);
    // Zero means that the first tick sets the start, so the glide is timed from the first frame it
    // can draw.
    mGlideStart = 0;
    mGlideTick = gtk_widget_add_tick_callback(mView.get(), +[](GtkWidget*, GdkFrameClock* clock, gpointer data) -> gboolean {
        auto* s = static_cast<BrowserTabBarView*>(data);
        gint64 now = gdk_frame_clock_get_frame_time(clock);
        if (!s->mGlideStart)
            s->mGlideStart = now;
        // The glide lasts 200000 microseconds, so 50000 after the start t is 0.25. A late frame at
        // 220000 gives 1.1, which is cut to 1 for the step, and the tab lands exactly on its slot.
        double t = double(now - s->mGlideStart) / (kGlideDuration * G_USEC_PER_SEC);
        s->glideStep(SlidingAnimation::easeInOut(std::min(1.0, t)));
        if (t >= 1) {
            // Cleared first, since endDragState would otherwise remove this callback itself while
            // it is still running.
            s->mGlideTick = 0;
            s->finishDraggingTabAnimation();
            return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
    }, this, nullptr);
}

void BrowserTabBarView::glideStep(double progress)
{
    if (!mDraggingTab)
        return;
    Rect f = FrameView::frameOf(mDraggingTab->widget());
    f.origin.x = SlidingAnimation::positionAt({mGlideFrom, 0}, {mGlideTo, 0}, progress).x;
    FrameView::place(mDraggingTab->widget(), f);
}

// Shared by a finished drag and by a dragged tab that was closed. It leaves mReorder to the
// callers, which end it right after.
void BrowserTabBarView::endDragState()
{
    if (mTabIsCurrentlyDragging)
        ViewToolTips::dragEnded();
    mTabIsCurrentlyDragging = false;
    if (mGlideTick) {
        gtk_widget_remove_tick_callback(mView.get(), mGlideTick);
        mGlideTick = 0;
    }
    // The set is copied and emptied first. If stopSliding reports the end of a slide,
    // slidingTabAnimationEnded finds nothing to erase and cannot change the set under this loop.
    auto sliding = mCurrentlySlidingTabs;
    mCurrentlySlidingTabs.clear();
    for (TabButtonView* b : sliding)
        b->stopSliding();
    removeEscapeWatch();
    mDraggingTab = nullptr;
}

void BrowserTabBarView::finishDraggingTabAnimation()
{
    // Comes first, because rebuilding and layout return early while the drag flag is set.
    endDragState();
    mReorder.end();
    tabStructureChanged();
    // The strip ignores setVisible during a drag, so whether a single tab still needs a strip is
    // settled now.
    if (mTabView.numberOfTabViewItems() == 1)
        mTabView.showOrHideTabsAsAppropriate();
}

void BrowserTabBarView::currentlyDraggingTabClosed()
{
    endDragState();
    mPressedButton = nullptr;
    mReorder.end();
    // Ends the tracking of a pointer that may still be down. The drag flag is already off, so a
    // drag-end from this does not start a glide.
    gtk_event_controller_reset(GTK_EVENT_CONTROLLER(mDragGesture));
    // Put off until the tab view's close call has returned, so the strip is renewed from the
    // finished list.
    RunLoop::performAfterDelay(this, 0, [this] {
        tabStructureChanged();
        mTabView.showOrHideTabsAsAppropriate();
    });
}

void BrowserTabBarView::removeEscapeWatch()
{
    // Does nothing when no watch is installed, so it can be called from the destructor and from
    // endDragState alike. Removing the controller gives up the window's reference to it, hence the
    // cleared pointers.
    if (mEscapeWatch && mEscapeWatchWindow) {
        g_signal_handlers_disconnect_by_data(mEscapeWatch, this);
        gtk_widget_remove_controller(mEscapeWatchWindow, mEscapeWatch);
    }
    mEscapeWatch = nullptr;
    mEscapeWatchWindow = nullptr;
}

void BrowserTabBarView::tabViewAddedTabViewItem(BrowserTabViewItem&)
{
    if (!mTabIsCurrentlyDragging) {
        tabStructureChanged();
        return;
    }
    // A tab opened in front does not take the selection from the dragged one.
    TabDragReorder::Tag dragged = mReorder.draggedTab();
    RunLoop::performAfterDelay(this, 0, [this, dragged] {
        if (BrowserTabViewItem* item = mTabView.itemWithTag(dragged))
            mTabView.selectTabViewItem(item);
    });
}

void BrowserTabBarView::tabViewClosedTabViewItem(BrowserTabViewItem& item, std::size_t)
{
    // The button goes away with its item, and dragMoved would otherwise start a drag with a
    // dangling pointer.
    if (mPressedButton && mPressedButton->tabViewItem() == &item)
        mPressedButton = nullptr;
    if (!mTabIsCurrentlyDragging || mIsReorganizingTabViewItems) {
        tabStructureChanged();
        return;
    }
    TabButtonView* closed = buttonOf(&item);
    // The closing button must not be left in the set, where endDragState would call stopSliding on
    // it.
    mCurrentlySlidingTabs.erase(closed);
    if (closed == mDraggingTab) {
        currentlyDraggingTabClosed();
        return;
    }
    // Another tab closed during the drag: the reorder drops its tag and names the tabs that have
    // to move up to fill the place. The full rebuild waits until the drag ends.
    for (const TabDragReorder::Slide& slide : mReorder.tabClosed(item.tag()))
        if (TabButtonView* b = buttonForTag(slide.tab); b && b != closed) {
            b->slideToLocation(mReorder.slotX(slide.toSlot));
            mCurrentlySlidingTabs.insert(b);
        }
}

void BrowserTabBarView::slidingTabAnimationEnded(const Notification& n)
{
    auto* button = static_cast<TabButtonView*>(const_cast<void*>(n.object));
    // The sender is used just as a key until it is found in the set, so a button this strip is not
    // sliding is ignored.
    if (!mCurrentlySlidingTabs.erase(button))
        return;
    // During a drag a finished slide is only crossed off, as the renewal comes with the end of the
    // drag.
    if (mCurrentlySlidingTabs.empty() && !mTabIsCurrentlyDragging)
        tabStructureChanged();
}

} // namespace orvane

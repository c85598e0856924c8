#pragma once
// The horizontal tab strip: one TabButtonView per tab from left to right, at
// most 175 points wide each; when the tabs no longer fit at 100 points each it
// shows a scrolled range of whole tabs between a scroll-left and a
// scroll-right button, followed by a button for the all-tabs menu. The strip
// never asks for width of its own, so however many tabs a window has it never
// grows past its window. It paints the bar around the selected tab, takes
// dropped links (new tabs), reports a double click on its empty background,
// scrolls with the wheel, and reorders tabs dragged along it (the dragged tab
// floats under the pointer while the others slide aside; Escape puts it back).

#include "browser/core/BrowserTabView.h"
#include "browser/tabstrip/TabBarLayout.h"
#include "browser/tabstrip/TabDragReorder.h"
#include "browser/core/ui/FrameView.h"
#include "platform/GRef.h"
#include "platform/Menu.h"
#include "platform/NotificationCenter.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <set>

namespace orvane {

class MenuBridge;
class TabButtonView;

constexpr const char* kTabBarBackgroundDoubleClickedNotification = "kTabBarBackgroundDoubleClickedNotification";

class BrowserTabBarView : public TabStrip, public FrameViewOwner {
public:
    explicit BrowserTabBarView(BrowserTabView& tabView);
    ~BrowserTabBarView() override;

    GtkWidget* widget() const { return mView.get(); }

    // TabStrip
    bool isVisible() const override;
    void setVisible(bool visible) override;
    bool tabIsCurrentlyDragging() const override { return mTabIsCurrentlyDragging; }
    void tabViewAddedTabViewItem(BrowserTabViewItem& item) override;
    void tabViewClosedTabViewItem(BrowserTabViewItem& item, std::size_t index) override;
    void scrollTabIndexToVisible(std::size_t index) override;
    void tabStructureChanged() override { rebuildTabBar(true); }
    void tabSelectionChanged() override { rebuildTabBar(false); }
    void rebuildTabBar(bool structureChange);

    // 30 points in the enhanced browsing mode without the compact toolbar, else 24.
    double tabBarHeight() const;
    // Whether the window paints the unified chrome band under the strip.
    void setUnifiedChromeTest(std::function<bool()> test);

    bool overflowTabs() const { return mOverflowTabs; }
    long leftmostVisibleTabIndex() const { return mLeftMostVisibleTabIndex; }
    long numberOfVisibleTabs() const { return mNumberOfVisibleTabs; }
    long rightmostVisibleTabIndex() const { return mLeftMostVisibleTabIndex + mNumberOfVisibleTabs - 1; }
    bool tabIndexIsVisible(long index) const;
    void setLeftmostVisibleTabIndex(long index);
    // The scroll buttons' actions; `page` (Option held) scrolls by a range.
    void scrollLeft(bool page);
    void scrollRight(bool page);
    // The all-tabs menu under its button.
    void showOverflowMenu();
    Menu* overflowMenu() const { return mOverflowMenu.get(); }
    MenuBridge* overflowMenuBridge() const { return mOverflowMenuBridge.get(); }
    GtkWidget* scrollLeftButton() const { return mOverflowLeftButton; }
    GtkWidget* scrollRightButton() const { return mOverflowRightButton; }
    GtkWidget* overflowMenuButton() const { return mOverflowMenuButton; }

    TabButtonView* tabButtonAtIndex(std::size_t index) const;
    // The shown tab button whose frame holds the point (strip coordinates).
    TabButtonView* buttonAtPoint(Point p) const;
    bool isDragHighlighted() const { return mDragOverBar; }

    // FrameViewOwner
    void frameViewLayout(double width, double height) override;
    void frameViewDraw(GtkSnapshot* snapshot, double width, double height) override;
    void frameViewDrawOver(GtkSnapshot* snapshot, double width, double height) override;

private:
    TabBarLayout::Metrics metrics(double width, double height) const;
    void syncButtons();
    GtkWidget* newOverflowButton(const char* iconName, const char* tooltipKey);
    void startRepeating(int direction, bool page);
    void stopRepeating();
    // One more step while the scroll button is held; false once it is let go.
    bool repeatStep();
    void backgroundPressed(int count, double x, double y);
    void installDragAndDrop();
    TabButtonView* buttonForTag(std::int64_t tag) const;
    // Reordering.
    void dragBegan(double x, double y);
    void dragMoved(double offsetX);
    void beginReorder();
    void moveDraggedTab(double pointerX);
    void endReorder(bool escape);
    void glideStep(double progress);
    // The glide, the slides and the Escape watch end; no tab is dragged.
    void endDragState();
    void finishDraggingTabAnimation();
    void currentlyDraggingTabClosed();
    void removeEscapeWatch();
    void slidingTabAnimationEnded(const Notification& n);

    BrowserTabView& mTabView;
    GRef<GtkWidget> mView;
    std::function<bool()> mUnifiedChrome;
    GtkWidget* mOverflowLeftButton = nullptr;
    GtkWidget* mOverflowRightButton = nullptr;
    GtkWidget* mOverflowMenuButton = nullptr;
    bool mDragOverBar = false;
    bool mOverflowTabs = false;
    long mLeftMostVisibleTabIndex = 0;
    long mNumberOfVisibleTabs = 0;
    double mLaidOutWidth = -1;
    TabBarLayout::BackgroundClicks mBackgroundClicks;
    std::unique_ptr<Menu> mOverflowMenu;
    std::unique_ptr<MenuBridge> mOverflowMenuBridge;
    std::unique_ptr<MenuCallbackTarget> mOverflowMenuTarget;
    guint mRepeatSource = 0;
    int mRepeatDirection = 0;
    bool mRepeatPage = false;

    // Reordering by dragging.
    GtkGesture* mDragGesture = nullptr;
    TabButtonView* mPressedButton = nullptr;
    double mPressX = 0;
    bool mTabIsCurrentlyDragging = false;
    bool mIsReorganizingTabViewItems = false;
    TabButtonView* mDraggingTab = nullptr;
    double mHorizontalGrabOffset = 0;
    double mLastPointerX = 0;
    TabDragReorder mReorder;
    std::set<TabButtonView*> mCurrentlySlidingTabs;
    GtkEventController* mEscapeWatch = nullptr;
    GtkWidget* mEscapeWatchWindow = nullptr;
    guint mGlideTick = 0;
    gint64 mGlideStart = 0;
    double mGlideFrom = 0, mGlideTo = 0;
    NotificationObserver mSlideObserver;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

} // namespace orvane

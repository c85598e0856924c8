#pragma once
// The view between the window's content layout and the tabs: the tab view (the
// tabs' pages) with the horizontal tab strip above it or, with vertical tabs,
// the sidebar to its left. The sidebar's width is reserved by a placeholder
// beside the tab view, split from it by a divider the user can drag (snapping
// to the rail, kept within the sidebar's limits); the sidebar itself floats
// over the placeholder, so that a rail expanded on hover overlays the page
// without moving it. Width changes animate; a newer layout supersedes an
// animation still running (a generation counter).

#include "browser/core/ui/FrameView.h"

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace orvane {

class BrowserTabView;
class BrowserTabBarView;
class VerticalTabSidebar;

class BrowserContainerView : private FrameViewOwner {
public:
    struct Callbacks {
        std::function<void()> chromeGeometryChanged; // the window renews its chrome band
        std::function<bool(class BrowserTabViewItem*)> isBusy;
        std::function<void()> newTab;
        std::function<void()> closeWindow;
        std::function<GtkWidget*()> toolbar;
        std::function<std::unique_ptr<class Menu>()> tabMenu;
    };
    BrowserContainerView(BrowserTabView& tabs, BrowserTabBarView& strip, GtkWidget* tabContent, Callbacks callbacks);
    ~BrowserContainerView() override;
    BrowserContainerView(const BrowserContainerView&) = delete;
    BrowserContainerView& operator=(const BrowserContainerView&) = delete;

    GtkWidget* widget() const { return mView; }

    void layoutVerticalTabsAnimated(bool animated);
    void resizeSubviews() { layoutVerticalTabsAnimated(false); }
    bool verticalTabsAreCollapsed() const;
    void toggleVerticalTabs();
    void beginVerticalTabResize();
    void endVerticalTabResize();
    // A divider drag's step to a proposed position (the container's x).
    void dragDividerTo(double proposed);

    VerticalTabSidebar* verticalTabs() const { return mVerticalTabs.get(); }
    GtkWidget* divider() const { return mDivider; }
    double placeholderWidth() const { return mPlaceholderWidth; }
    double sidebarWidth() const { return mSidebarWidth; }
    bool isAnimating() const { return mAnimatingTabs; }
    std::uint64_t layoutGeneration() const { return mTabLayoutGeneration; }
    // How many layouts finished and acted (a superseded animation does not).
    std::uint64_t completedLayouts() const { return mCompletedLayouts; }
    bool isVerticalMode() const;

private:
    struct Animation;
    void frameViewLayout(double width, double height) override;
    void frameViewDraw(GtkSnapshot* snapshot, double width, double height) override;
    void createTabSplitView();
    void positionVerticalTabList();
    void tabSplitDidResize();
    void finishLayout(std::uint64_t generation);
    double splitTop() const;

    BrowserTabView& mTabs;
    BrowserTabBarView& mStrip;
    GtkWidget* mTabContent;
    Callbacks mCallbacks;
    GtkWidget* mView = nullptr;
    GtkWidget* mDivider = nullptr;
    std::unique_ptr<VerticalTabSidebar> mVerticalTabs;
    double mPlaceholderWidth = 0;
    double mSidebarWidth = 0;
    double mDragStart = 0;
    double mLastWidth = -1;
    bool mLayingOutTabs = false;
    bool mAnimatingTabs = false;
    bool mTrackingDivider = false;
    std::uint64_t mTabLayoutGeneration = 0;
    std::uint64_t mCompletedLayouts = 0;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

} // namespace orvane

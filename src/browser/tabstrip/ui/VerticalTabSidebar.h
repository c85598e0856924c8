#pragma once
// The vertical tab sidebar: the window's tabs listed top to bottom at the left
// of the page, between a collapse button and a new-tab button. Collapsed, it is
// a narrow rail of site icons that may expand over the page while the pointer
// rests on it. Rows select, close (button, Delete), reorder by dragging and
// open the tab's menu. Its state lives in VerticalTabSidebarModel; the tab
// container (BrowserContainerView) reserves its width and places it.

#include "browser/core/BrowserTabView.h"
#include "browser/tabstrip/VerticalTabSidebarModel.h"
#include "browser/core/ui/FrameView.h"
#include "platform/NotificationCenter.h"

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace orvane {

class BrowserTabView;
class BrowserTabViewItem;
class BrowserContainerView;
class VerticalTabSidebar;
class Menu;
class MenuBridge;

class VerticalTabCell : private FrameViewOwner {
public:
    explicit VerticalTabCell(VerticalTabSidebar& sidebar);
    ~VerticalTabCell() override;
    VerticalTabCell(const VerticalTabCell&) = delete;
    VerticalTabCell& operator=(const VerticalTabCell&) = delete;

    GtkWidget* widget() const { return mView; }
    void configureItem(BrowserTabViewItem* item, bool compact, double railWidth, bool selected);
    std::int64_t tag() const { return mTag; }
    GtkWidget* closeButton() const { return mClose; }
    GtkWidget* titleLabel() const { return mTitle; }
    GtkWidget* iconView() const { return mIcon; }
    bool isHovered() const { return mHovered; }
    void setHovered(bool hovered);

private:
    void frameViewLayout(double width, double height) override;
    void applyVisibility();

    VerticalTabSidebar& mSidebar;
    GtkWidget* mView = nullptr;
    GtkWidget* mIcon = nullptr;
    GtkWidget* mTitle = nullptr;
    GtkWidget* mClose = nullptr;
    GtkWidget* mSpinner = nullptr;
    std::int64_t mTag = 0;
    bool mCompact = false;
    bool mHovered = false;
    bool mBusy = false;
    double mRailWidth = VerticalTabLayout::kRailWidth;
};

class VerticalTabSidebar : private FrameViewOwner, public VerticalTabSidebarModel::Host {
public:
    // Asked for the tab's busy state (its page loads) and to open a new tab.
    struct Callbacks {
        std::function<bool(BrowserTabViewItem*)> isBusy;
        std::function<void()> newTab;
        std::function<void()> closeWindow; // through the window's normal close path
        std::function<GtkWidget*()> compactBandSource; // the toolbar, measured for the compact rail
        std::function<std::unique_ptr<Menu>()> tabMenu; // a new copy of the tab menu
    };
    VerticalTabSidebar(BrowserTabView& tabs, BrowserContainerView& container, Callbacks callbacks);
    ~VerticalTabSidebar() override;
    VerticalTabSidebar(const VerticalTabSidebar&) = delete;
    VerticalTabSidebar& operator=(const VerticalTabSidebar&) = delete;

    GtkWidget* widget() const { return mView; }
    VerticalTabSidebarModel& model() { return *mModel; }
    const VerticalTabSidebarModel& model() const { return *mModel; }

    // The container's questions and requests.
    bool isCollapsed() const { return mModel->isCollapsed(); }
    double collapsedWidth() const { return mModel->collapsedWidth(); }
    double reservedWidth() const { return mModel->reservedWidth(); }
    double displayedWidth() const { return mModel->displayedWidth(); }
    void constrainWidthToContainer(double width);
    void toggleCollapsed() { mModel->toggleCollapsed(); }

    void reloadTabs();
    void relayoutAnimated(bool animated);
    void newTab();
    void closeSelectedTab();
    // The shared close step: the last tab closes the window.
    bool closeTabItemOrWindow(BrowserTabViewItem* item);
    void closeTabByTag(std::int64_t tag);
    bool isItemBusy(BrowserTabViewItem* item) const;
    // The tab menu of a row (its items carry the row's tab), or null outside the rows.
    std::unique_ptr<Menu> menuForRow(long row);
    // Shows it at the row; the sidebar stays expanded while it is open.
    bool showMenuForRow(long row);
    MenuBridge* rowMenuBridge() const { return mRowMenuBridge.get(); }
    // A row dragged from this sidebar dropped at the gap above `dropRow`.
    bool acceptRowDrop(std::int64_t tag, std::size_t dropRow);
    // Links or bookmarks dropped at a row (on it: its tab; past the rows: new tabs).
    bool acceptLinkDrop(const TabLinkDrop& drop, int row);

    // For tests and the window: the rows and the buttons.
    std::vector<VerticalTabCell*> rows() const;
    GtkWidget* collapseButton() const { return mCollapseButton; }
    GtkWidget* newTabButton() const { return mNewTabButton; }
    GtkWidget* list() const { return mList; }

private:
    void frameViewLayout(double width, double height) override;
    void frameViewDrawOver(GtkSnapshot* snapshot, double width, double height) override;
    bool sidebarCanExpand() const override;
    double sidebarCurrentWidth() const override;
    void sidebarRelayoutAnimated() override { relayoutAnimated(true); }
    void sidebarReloadRows() override { reloadTabs(); }
    void sidebarHoverChanged() override;
    void rowSelected(GtkListBoxRow* row);
    int dropRowAt(double y) const;
    int rowIndexAt(double y) const;

    BrowserTabView& mTabs;
    BrowserContainerView& mContainer;
    Callbacks mCallbacks;
    std::unique_ptr<VerticalTabSidebarModel> mModel;
    GtkWidget* mView = nullptr;
    GtkWidget* mScroll = nullptr;
    GtkWidget* mList = nullptr;
    GtkWidget* mCollapseButton = nullptr;
    GtkWidget* mNewTabButton = nullptr;
    std::vector<std::unique_ptr<VerticalTabCell>> mCells;
    std::unique_ptr<Menu> mRowMenu;
    std::unique_ptr<MenuBridge> mRowMenuBridge;
    bool mSynchronizing = false;
    std::int64_t mSelectedTag = -1;
    NotificationObserver mTabsObserver;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

} // namespace orvane

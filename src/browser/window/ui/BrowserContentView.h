#pragma once
// The content of a browser window below its toolbar: the bookmark bar at the
// top, the status bar at the bottom and, between them, the tab container, split
// with the reading-list pane when that shows. The window's controller hands it
// the pieces; this view places them by the window's content layout
// (browser/ContentLayout), keeps the window tall enough for them, and swaps the
// whole content for the tab overview and back.

#include "browser/core/ui/FrameView.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>

namespace orvane {

class TabThumbnailGridView;

class BrowserContentView : private FrameViewOwner {
public:
    BrowserContentView();
    ~BrowserContentView() override;
    BrowserContentView(const BrowserContentView&) = delete;
    BrowserContentView& operator=(const BrowserContentView&) = delete;

    GtkWidget* widget() const { return mRoot; }

    // The tab container (tab strip and the tabs' content): always present.
    void setTabContainer(GtkWidget* container);
    GtkWidget* tabContainer() const { return mTabContainer; }

    // The bookmark bar, or null for none.
    void setBookmarkBar(GtkWidget* bar);
    GtkWidget* bookmarkBar() const { return mBookmarkBar; }

    // The status bar, or null for none.
    void setStatusBar(GtkWidget* bar);
    GtkWidget* statusBar() const { return mStatusBar; }

    // The reading-list pane beside the tab container, or null to remove it. While
    // a pane shows, another view does not replace it (remove it first).
    void setReadingListView(GtkWidget* view);
    GtkWidget* readingListView() const { return mReadingListView; }
    bool readingListVisible() const { return mReadingSplit != nullptr; }
    // The pane's width as the user left it (the divider), and the divider itself.
    double readingListPreferredWidth() const { return mReadingPreferredWidth; }
    GtkWidget* readingListDivider() const { return mDivider; }
    // Moves the divider to a position (the split's coordinates, from its left
    // edge) as a drag of the user would.
    void dragReadingListDividerTo(double position);

    // The tab overview: the factory makes the grid when it is shown.
    using OverviewFactory = std::function<std::unique_ptr<TabThumbnailGridView>()>;
    void setOverviewFactory(OverviewFactory factory) { mOverviewFactory = std::move(factory); }
    void toggleTabThumbnailGridView();
    bool tabThumbnailGridViewIsVisible() const;
    TabThumbnailGridView* tabThumbnailGridView() const { return mGrid.get(); }

    // Lays the content out again for its current size.
    void layout();

private:
    void frameViewLayout(double width, double height) override;
    void showTabThumbnailGridView();
    void hideTabThumbnailGridView();
    void setBar(GtkWidget*& slot, GtkWidget* bar);

    GtkWidget* mRoot = nullptr; // places bookmark bar, tab container or split, status bar, grid
    GtkWidget* mTabContainer = nullptr;
    GtkWidget* mBookmarkBar = nullptr;
    GtkWidget* mStatusBar = nullptr;
    GtkWidget* mReadingListView = nullptr;
    GtkWidget* mReadingSplit = nullptr; // tab container | divider | reading list, while the pane shows
    GtkWidget* mDivider = nullptr;
    double mReadingPreferredWidth = 0;
    double mDragStartPosition = 0;
    std::unique_ptr<TabThumbnailGridView> mGrid;
    OverviewFactory mOverviewFactory;
    bool mStatusBarWasHidden = false;
    bool mBookmarksToolbarWasHidden = false;
    std::unique_ptr<FrameViewOwner> mSplitOwner;
};

} // namespace orvane

#pragma once
// The content of a browser window below its toolbar: the bookmark bar at the
// top, the status bar at the bottom and, between them, the tab container, split
// with the reading-list pane when that shows. The window's controller hands it
// the pieces; this view places them.

#include <gtk/gtk.h>

namespace orvane {

class BrowserContentView {
public:
    BrowserContentView();
    ~BrowserContentView();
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

    // The reading-list pane beside the tab container, or null to remove it.
    void setReadingListView(GtkWidget* view);
    GtkWidget* readingListView() const { return mReadingListView; }

private:
    void replaceChild(GtkWidget*& slot, GtkWidget* widget, GtkWidget* parent, GtkWidget* after);

    GtkWidget* mRoot = nullptr;   // vertical: bookmark bar, split, status bar
    GtkWidget* mSplit = nullptr;  // tab container | reading list
    GtkWidget* mTabContainer = nullptr;
    GtkWidget* mBookmarkBar = nullptr;
    GtkWidget* mStatusBar = nullptr;
    GtkWidget* mReadingListView = nullptr;
};

} // namespace orvane

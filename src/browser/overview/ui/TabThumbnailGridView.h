#pragma once
// The tab overview: every tab of a window as a thumbnail of its page in a grid
// that takes the place of the window's content. Thumbnails start as white
// placeholders; the pages' snapshots replace them one per main-loop turn.
// Choosing a thumbnail (click, or Space without modifiers) selects its tab and
// closes the overview. Tab walks the thumbnails in a ring.

#include "browser/core/ui/FrameView.h"
#include "platform/GRef.h"

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class BrowserWindowHost;
class BrowserTabViewItem;
class TabThumbnailGridView;

class ThumbnailView : private FrameViewOwner {
public:
    ThumbnailView(TabThumbnailGridView* delegate, BrowserTabViewItem* item, Size placeholder);
    ~ThumbnailView() override;
    ThumbnailView(const ThumbnailView&) = delete;
    ThumbnailView& operator=(const ThumbnailView&) = delete;

    GtkWidget* widget() const { return mView; }
    // The tab, named by its tag (the tab may close while the overview shows).
    std::int64_t representedTag() const { return mTag; }
    void setThumbnail(GdkTexture* image);
    GdkTexture* thumbnail() const { return mThumbnail.get(); }
    bool hasSnapshot() const { return mThumbnail != nullptr; }
    void setTitle(const std::string& title);
    std::string title() const;
    void selectTab();
    // The same after the event being handled (a click or Space on the thumbnail).
    void selectTabLater();
    void setDelegate(TabThumbnailGridView* delegate) { mDelegate = delegate; }

private:
    void frameViewLayout(double width, double height) override;
    void frameViewDraw(GtkSnapshot* snapshot, double width, double height) override;

    GtkWidget* mView = nullptr;
    GtkWidget* mTitle = nullptr;
    GRef<GdkTexture> mThumbnail;
    Size mPlaceholder;
    std::int64_t mTag = 0;
    TabThumbnailGridView* mDelegate = nullptr;
};

class TabThumbnailGridView : private FrameViewOwner {
public:
    explicit TabThumbnailGridView(BrowserWindowHost& controller);
    ~TabThumbnailGridView() override;
    TabThumbnailGridView(const TabThumbnailGridView&) = delete;
    TabThumbnailGridView& operator=(const TabThumbnailGridView&) = delete;

    GtkWidget* widget() const { return mView; }

    // The grid entered or left its place in the window: thumbnails are made or dropped.
    void attached();
    void detached();
    // Gives the keyboard focus to the selected tab's thumbnail.
    void focusInitialThumbnail();

    std::size_t numberOfColumns() const { return mNumCols; }
    std::size_t numberOfRows() const { return mNumRows; }
    const std::vector<std::unique_ptr<ThumbnailView>>& thumbnails() const { return mThumbnails; }

    bool validateTabExists(ThumbnailView& thumbnail);
    void thumbnailViewWasSelected(ThumbnailView& thumbnail);
    void thumbnailWithTagWasSelected(std::int64_t tag);
    void layoutThumbnails();
    // Moves the focus around the ring (Tab, Shift-Tab).
    void focusNext(bool backwards);

private:
    void frameViewLayout(double width, double height) override;
    void frameViewDraw(GtkSnapshot* snapshot, double width, double height) override;
    void createThumbnailViews();
    void removeThumbnail(ThumbnailView& thumbnail);
    void loadNextThumbnail();

    BrowserWindowHost& mController;
    GtkWidget* mView = nullptr;
    std::size_t mNumCols = 0;
    std::size_t mNumRows = 0;
    std::vector<std::unique_ptr<ThumbnailView>> mThumbnails;
    std::vector<ThumbnailView*> mToLoad;
    std::size_t mInitialIndex = 0;
    bool mAttached = false;
};

} // namespace orvane

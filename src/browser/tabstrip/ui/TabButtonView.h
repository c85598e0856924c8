#pragma once
// One tab's button in the horizontal tab strip: a close button at its left,
// the site icon (or a turning indicator while the page loads) and the label
// cut at its end to fit (a TruncatingTextAndImageCell). It draws the selected, hovered and drop-target
// looks of the light and dark appearance (or its slice of the unified chrome),
// selects its tab on press (on release when the press was on a draggable
// icon, whose drag then carries the page's link away), takes dropped links,
// shows the tab menu on a right click, presents itself to accessibility as a
// radio button, and slides to a new place when the strip reorders.

#include "browser/core/BrowserTabView.h"
#include "browser/core/ui/FrameView.h"
#include "platform/GRef.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvane {

class Menu;
class MenuBridge;
class QVSlidingViewAnimation;
class RolloverImageButton;
class TruncatingTextAndImageCellWidget;

// Posted with the button as object when a slide ends; "SlidingTabAnimationDidFinishCompletely"
// tells whether it ran to its end.
constexpr const char* kSlidingTabAnimationFinishedNotification = "SlidingTabAnimationFinishedNotification";
constexpr const char* kSlidingTabAnimationFinishedCompletelyKey = "SlidingTabAnimationDidFinishCompletely";

class TabButtonView : public TabButton, public FrameViewOwner {
public:
    // `onClose` runs when the close button is clicked.
    TabButtonView(BrowserTabViewItem* item, std::function<void(BrowserTabViewItem*)> onClose);
    ~TabButtonView() override;

    GtkWidget* widget() const { return mView.get(); }
    BrowserTabViewItem* tabViewItem() const { return mItem; }

    // TabButton
    void setLabel(const std::string& label) override;
    void setIcon(const std::string& iconName, bool draggable) override;
    void setCloseButtonEnabled(bool enabled) override;
    void startLoadAnimation() override;
    void stopLoadAnimation() override;
    void removeFromSuperview() override;

    void setSelected(bool selected);
    bool isSelected() const { return mSelected; }
    void setDrawsLeftDivider(bool on);
    void setDrawsRightDivider(bool on);
    bool drawsLeftDivider() const { return mNeedsLeftDivider; }
    bool drawsRightDivider() const { return mNeedsRightDivider; }
    // Whether the window paints the unified chrome band under the strip.
    void setUnifiedChromeTest(std::function<bool()> test) { mUnifiedChrome = std::move(test); }

    // The tab menu: every item gets the tab's tag; a right click shows it.
    void setMenu(std::unique_ptr<Menu> menu);
    Menu* menu() const { return mMenu.get(); }
    MenuBridge* menuBridge() const { return mMenuBridge.get(); }

    const std::string& label() const { return mLabelText; }
    bool isDraggable() const { return mDraggable; }
    bool isLoading() const { return mLoading; }
    bool closeButtonEnabled() const;
    GtkWidget* closeButton() const { return mClose; }
    RolloverImageButton* closeRolloverButton() const { return mCloseButton.get(); }
    // The cell that draws the icon (or the spinner) and the label.
    TruncatingTextAndImageCellWidget* labelCell() const { return mLabelCell.get(); }
    GtkWidget* labelWidget() const;
    GtkWidget* iconWidget() const;
    // Where the icon and label draw, in the button's coordinates.
    Rect labelRect() const { return mLabelRect; }
    Rect iconFrame() const;

    // Hover and drop looks.
    void updateHoverState(bool inside);
    void setDragTarget(bool on);
    bool isDragTarget() const { return mIsDragTarget; }

    // Slides to x in the strip (0.4 s, eased); a running slide stops first.
    void slideToLocation(double x);
    void stopSliding();
    // 0 sliding left, 1 sliding right, 2 at rest.
    int slideAnimationDirection() const { return mSlideAnimationDirection; }
    bool isSliding() const;
    // The animation of the last slide (null before the first).
    QVSlidingViewAnimation* slideAnimation() const { return mViewAnimation.get(); }

    // What a drag of the icon shows: the icon and the label as shown.
    GRef<GdkTexture> dragImage() const;
    // The tab button whose icon is being dragged away as a link (else null).
    static const TabButtonView* currentLinkDragSource();
    // The pasteboard types a drop offers, as far as they show before reading it.
    static std::vector<std::string> pasteboardTypesOfDrop(GdkDrop* drop);

    // FrameViewOwner
    void frameViewLayout(double width, double height) override;
    void frameViewDraw(GtkSnapshot* snapshot, double width, double height) override;
    void frameViewDrawOver(GtkSnapshot* snapshot, double width, double height) override;

    static void drawDividerAtX(GtkSnapshot* snapshot, double x, double height, bool lines);

private:
    void pressed(int button, double x, double y);
    void released();
    void selectTab();
    void finishAnimation(bool completely);
    void updateCloseImage();
    void restoreTooltips();
    bool windowIsKey() const;
    void installDragAndDrop();

    BrowserTabViewItem* mItem;
    std::function<void(BrowserTabViewItem*)> mOnClose;
    std::function<bool()> mUnifiedChrome;
    GRef<GtkWidget> mView;
    std::unique_ptr<RolloverImageButton> mCloseButton;
    GtkWidget* mClose = nullptr; // its widget
    std::unique_ptr<TruncatingTextAndImageCellWidget> mLabelCell;
    Rect mLabelRect;
    std::string mLabelText;
    std::string mIconName;
    bool mDraggable = false;
    bool mLoading = false;
    bool mSelected = false;
    bool mMouseWithin = false;
    bool mIsDragTarget = false;
    bool mLinkDragRunning = false; // its icon's link is being dragged away
    bool mSelectTabOnMouseUp = false;
    bool mNeedsLeftDivider = false;
    bool mNeedsRightDivider = true;
    int mSlideAnimationDirection = 2;
    std::unique_ptr<QVSlidingViewAnimation> mViewAnimation;
    GRef<GdkTexture> mDragImage; // from the drag's preparation to its start
    Point mDragHotSpot;
    std::unique_ptr<Menu> mMenu;
    std::unique_ptr<MenuBridge> mMenuBridge;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
    // The window it shows in: its key state changes the hover looks.
    GtkWindow* mWindow = nullptr;
    gulong mWindowActiveHandler = 0;
    void watchWindow(GtkWindow* window);
};

} // namespace orvane

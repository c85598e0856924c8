#pragma once
// A translucent rounded bubble holding one view, optionally with an arrow whose
// tip points at a point of a parent window, placed on one of twelve sides of the
// point or on a side that fits (AttachedWindowGeometry holds the arithmetic). It
// is drawn in a popover of the parent window, never takes the keyboard from it,
// and sends closing and menu validation to the parent.

#include "platform/GRef.h"
#include "toolkit/AttachedWindowGeometry.h"

#include <gtk/gtk.h>

#include <memory>

namespace orvane {

class MenuItem;

class RQAttachedWindow {
public:
    using Point = AttachedWindowGeometry::Point;
    // No view: no bubble. `point` is in the parent window's coordinates (y
    // downward, as the toolkit measures); side 12 picks one that fits.
    static std::unique_ptr<RQAttachedWindow> initWithView(GtkWidget* view, Point point, GtkWindow* parentWindow,
                                                          int side = AttachedWindowGeometry::kAutomaticSide,
                                                          double distance = 0);
    ~RQAttachedWindow();
    RQAttachedWindow(const RQAttachedWindow&) = delete;
    RQAttachedWindow& operator=(const RQAttachedWindow&) = delete;

    void show();
    void hide();
    bool isVisible() const;
    void setPoint(Point point, int side);
    // Measures the view again after its size changed and lays the bubble out anew.
    void viewSizeChanged();

    const GdkRGBA& windowBackgroundColor() const { return mBackground; }
    void setBackgroundColor(const GdkRGBA& color);
    const GdkRGBA& borderColor() const { return mBorderColor; }
    void setBorderColor(const GdkRGBA& color);
    double borderWidth() const { return mAppearance.borderWidth; }
    void setBorderWidth(double width);
    double viewMargin() const { return mAppearance.viewMargin; }
    void setViewMargin(double margin);
    double arrowBaseWidth() const { return mAppearance.arrowBaseWidth; }
    void setArrowBaseWidth(double width);
    double arrowHeight() const { return mAppearance.arrowHeight; }
    void setArrowHeight(double height);
    bool hasArrow() const { return mAppearance.hasArrow; }
    void setHasArrow(float hasArrow); // the whole part counts: 0 NO, 1 YES
    double cornerRadius() const { return mAppearance.cornerRadius; }
    void setCornerRadius(double radius);
    bool drawsRoundCornerBesideArrow() const { return mAppearance.drawsRoundCornerBesideArrow; }
    void setDrawsRoundCornerBesideArrow(float draws);
    // An image that fills the bubble as a repeated pattern in place of the
    // colour; null changes nothing.
    void setBackgroundImage(GdkTexture* image);
    GdkTexture* backgroundImage() const { return mBackgroundImage.get(); }

    int side() const { return mSide; }
    // The bubble's frames as last computed (window in the parent's coordinates, y upward).
    const AttachedWindowGeometry::Frames& frames() const { return mFrames; }
    GtkWidget* popover() const { return mPopover; }

    // Never the key or main window; closing and menu validation go to the parent.
    bool canBecomeKeyWindow() const { return false; }
    bool canBecomeMainWindow() const { return false; }
    void performClose();
    // The bubble never has the keyboard: menu items are validated by the
    // parent window's responders.
    bool validateMenuItem(MenuItem& item) const;

private:
    RQAttachedWindow(GtkWidget* view, Point point, GtkWindow* parentWindow, int side, double distance);
    void updateGeometry();
    void updateBackground();
    void redisplay();
    static void draw(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer self);

    GtkWidget* mView;
    GtkWindow* mParentWindow;
    GtkWidget* mPopover = nullptr;
    GtkWidget* mCanvas = nullptr;
    GtkWidget* mOverlay = nullptr;
    Point mPoint;
    int mSide;
    double mDistance;
    AttachedWindowGeometry::Appearance mAppearance;
    AttachedWindowGeometry::Size mViewSize;
    AttachedWindowGeometry::Frames mFrames;
    GdkRGBA mBackground{0.1f, 0.1f, 0.1f, 0.75f};
    GdkRGBA mBorderColor{1, 1, 1, 1};
    GRef<GdkTexture> mBackgroundImage;
    bool mResizing = false;
};

} // namespace orvane

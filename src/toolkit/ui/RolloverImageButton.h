#pragma once
// An image button that shows a second image while the pointer is over it, as
// long as it is enabled and its window is the active one (RolloverImageRules).
// A click into an inactive window only activates the window.

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace orvane {

class RolloverImageButton {
public:
    RolloverImageButton();
    ~RolloverImageButton();
    RolloverImageButton(const RolloverImageButton&) = delete;
    RolloverImageButton& operator=(const RolloverImageButton&) = delete;

    GtkWidget* widget() const { return mButton; }
    // Names of the two images: icon names of the theme, or whatever the
    // resolver turns into pictures (set it first).
    using ImageResolver = std::function<GdkPaintable*(const std::string& name)>; // answers a new reference or null
    void setImageResolver(ImageResolver resolver);
    void setImage(const std::string& iconName);
    void setHoverImage(const std::string& iconName);
    // Shown while the button is held down (none: the normal image).
    void setPressedImage(const std::string& name);
    void setEnabled(bool enabled);
    void setTrackingEnabled(bool enabled);
    bool showsHoverImage() const { return mShowingHover; }
    const std::string& shownImage() const;

    // What the pointer and window tell it (also called by its own controllers).
    void pointerMoved(bool inside);
    void windowActiveChanged();

    // Whether the pointer is over the button now (asked of the display).
    bool isMouseInside() const;

private:
    void updateImage();
    bool windowIsActive() const;
    void watchWindow(GtkWindow* window);

    GtkWidget* mButton;
    GtkWidget* mPicture;
    std::string mImage, mHoverImage, mPressedImage;
    ImageResolver mResolver;
    std::string mShownName;
    bool mTrackingEnabled = true;
    bool mPointerInside = false;
    bool mShowingHover = false;
    GtkWindow* mWindow = nullptr;
    gulong mActiveHandler = 0;
    GtkEventController* mWindowMotion = nullptr; // on mWindow
};

} // namespace orvane

#pragma once
// A button that pops its menu up just below itself on a press, or on Space, Up
// or Down arrow while it has the focus, after posting
// "PopupMenuButtonWillDisplayMenu" (so that the owner can rebuild the menu). A
// disabled button does neither; a right-click shows no menu.

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace orvane {

class PopupMenuButton {
public:
    explicit PopupMenuButton(const std::string& label);
    // Shows an icon of the theme in place of the label.
    void setIconName(const std::string& iconName);
    ~PopupMenuButton();
    PopupMenuButton(const PopupMenuButton&) = delete;
    PopupMenuButton& operator=(const PopupMenuButton&) = delete;

    GtkWidget* widget() const { return mButton; }
    // The menu (kept by the button; the owner may change it before it shows).
    void setMenu(GMenuModel* menu);
    GtkWidget* popover() const { return mPopover; }
    // Shows the owner's own menu instead (one that validates its items as it
    // opens), pointing at `at` of the button.
    using Presenter = std::function<void(GtkWidget* button, const GdkRectangle& at)>;
    void setMenuPresenter(Presenter presenter) { mPresenter = std::move(presenter); }
    // A press: posts the notification and shows the menu below the button.
    void mouseDown();
    // Answers whether the key was taken.
    bool keyDown(guint keyval);

private:
    GtkWidget* mButton;
    GtkWidget* mPopover = nullptr;
    Presenter mPresenter;
};

} // namespace orvane

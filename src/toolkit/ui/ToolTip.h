#pragma once
// A page's tooltip text (the title of what is under the mouse) in a small pale
// yellow window next to the mouse, shown in a popover of the page's window;
// ToolTipLayout holds its size and place. It closes when the window stops being
// the active one.

#include <gtk/gtk.h>

#include <string>

namespace orvane {

class ToolTip {
public:
    ToolTip();
    ~ToolTip();
    ToolTip(const ToolTip&) = delete;
    ToolTip& operator=(const ToolTip&) = delete;

    // `x`, `y` in the window's coordinates; an empty text shows nothing.
    void showToolTipAtPoint(double x, double y, const std::string& text, GtkWindow* overWindow);
    void closeToolTip();
    bool isVisible() const;
    GtkWidget* popover() const { return mPopover; }
    GtkWidget* textView() const { return mTextView; }

private:
    void parentWindowDidResignKey();

    GtkWidget* mPopover = nullptr;
    GtkWidget* mTextView = nullptr;
    GtkWindow* mParent = nullptr;
    gulong mActiveHandler = 0;
};

} // namespace orvane

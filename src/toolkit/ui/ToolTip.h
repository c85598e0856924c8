#pragma once
// A page's tooltip text (the title of what is under the mouse) in a small pale
// yellow window next to the mouse, shown in a popover of the page's window;
// ToolTipLayout holds its size and place. It closes when the window stops being
// the active one.

#include <gtk/gtk.h>

#include <functional>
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

// The platform's own tooltips of views (gtk_widget_set_tooltip_text) stay away
// while the view's context menu is open (its popover would inherit the view's
// tooltip and show it over the first items) and while a drag of the program
// runs; a query then hides one that is up.
namespace ViewToolTips {
// `menuIsOpen` answers whether the view's own menu is open (may be empty).
void guard(GtkWidget* view, std::function<bool()> menuIsOpen);
// Drags of the program (moving tabs, carrying links and bookmarks) bracket
// themselves with these.
void dragBegan();
void dragEnded();
bool dragRunning();
} // namespace ViewToolTips

} // namespace orvane

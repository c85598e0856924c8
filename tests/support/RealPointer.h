#pragma once
// Real pointer input for web and ui tests: moves the X pointer and presses buttons
// through the XTest extension of the (virtual) display, so the events travel the
// whole path a user's click takes and pages see them as trusted. The window is moved
// to a corner of its own and raised first, so other tests' windows on the same
// display do not catch the click.

#include <gtk/gtk.h>

#include <string>

namespace orvane::test {

class RealPointer {
public:
    // Whether the display is an X display with XTest (the tests' Xvfb is).
    static bool available();
    // Clicks `button` (1 left, 2 middle, 3 right) at (x, y) in `widget`'s coordinates;
    // answers false when the widget is not on screen.
    static bool click(GtkWidget* widget, double x, double y, unsigned button);
    // Moves the pointer to (x, y) in `widget`'s coordinates.
    static bool moveTo(GtkWidget* widget, double x, double y);
    // Moves the pointer to (x, y) of a widget in any surface (a popover's
    // too) without placing its window first.
    static bool moveToInPlace(GtkWidget* widget, double x, double y);
    // Presses or releases `button` where the pointer is (drags: press, moves, release).
    static bool press(unsigned button);
    static bool release(unsigned button);
    // The entry showing `text` in the open popover menu `popover`, once a click
    // can reach it: mapped, laid out and within the shown area of the menu's surface. A
    // popover is mapped before its first layout, and a click at an entry not yet
    // laid out lands on the popover's corner instead. Null until then.
    static GtkWidget* clickableMenuEntry(GtkWidget* popover, const std::string& text);
    // The image the desktop shows for the drag that a drag source of the
    // widget runs now (null when none runs).
    static GdkPaintable* shownDragImage(GtkWidget* widget);
};

} // namespace orvane::test

#pragma once
// Real key and pointer events for desktop tests (t_*_desktoptest, run by
// support/with-desktop on a private display with a window manager). Events go
// through the X server's XTest extension (xdotool), so they travel GTK's whole
// path: capture controllers, the focused widget (a web page or a text field),
// shortcut controllers and the window's own bindings.
//
//   test::activateWindow(window);       // presented and given the focus by the window manager
//   test::pressKeys("ctrl+shift+w");    // xdotool key names
//   test::clickAt(window, x, y);        // a click at a point of the window

#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace orvane::test {

// Whether the display has a window manager (the test runs under with-desktop).
bool desktopAvailable();
// Presents the window and waits until it is the active window.
bool activateWindow(GtkWindow* window, double seconds = 10);
// Presses and releases a key combination (xdotool syntax, e.g. "ctrl+bracketleft",
// "alt+Left", "F5"), then lets the main loop handle the events.
bool pressKeys(const std::string& keys);
// Moves the pointer to a point of the window (in its coordinates) and clicks button 1.
bool clickAt(GtkWindow* window, double x, double y);
// Moves the pointer to a point of the window (in its coordinates) without clicking.
bool movePointerTo(GtkWindow* window, double x, double y);
// The same on any surface of the program (a popover, a menu).
bool movePointerTo(GtkNative* native, double x, double y);
// Runs xdotool with the arguments while the main loop keeps running; answers its success.
bool runXdotool(const std::vector<std::string>& args, std::string* output = nullptr);

} // namespace orvane::test

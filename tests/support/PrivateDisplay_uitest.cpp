// The private display's window look-ups: activating a process's window by its
// title (or any of its windows) gives that window, and no other, the keyboard.

#include "platform/RunLoop.h"
#include "support/PrivateDisplay.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <gdk/x11/gdkx.h>
#include <unistd.h>

#include <string>

using namespace orvane;

namespace {

// Made before the test main starts GTK, so GTK opens this display.
test::PrivateDisplay display(test::PrivateDisplay::ForThisProcess);

// A window presented a second from now, as a program's dialog comes up a
// moment after the program has said that it asks.
GtkWindow* windowPresentedSoon(const char* title)
{
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_title(window, title);
    gtk_window_set_default_size(window, 300, 200);
    g_timeout_add_once(1000, [](gpointer w) { gtk_window_present(GTK_WINDOW(w)); }, window);
    return window;
}

std::string xid(GtkWindow* window)
{
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    return surface ? std::to_string(gdk_x11_surface_get_xid(surface)) : std::string();
}

// The top-level window that has the keyboard focus, as the X server tells.
std::string focusedWindow()
{
    auto out = display.xdotoolOutput({"getwindowfocus"});
    return out ? out->substr(0, out->find('\n')) : std::string();
}

} // namespace

// The window asked for, once it is there, gets the keyboard: not another
// window of the process that is there already, nor the screen's root window
// (which every search by title pattern also finds).
TEST(PrivateDisplay, ActivatingAProcesssWindowWaitsForItAndGivesItTheKeyboard)
{
    ASSERT_TRUE(display.ok());
    const int pid = getpid();
    GtkWindow* first = windowPresentedSoon("First");
    ASSERT_TRUE(display.activateWindowOfProcess(pid, ""));
    EXPECT_EQ(focusedWindow(), xid(first));

    GtkWindow* second = windowPresentedSoon("Second");
    ASSERT_TRUE(display.activateWindowOfProcess(pid, "Second"));
    EXPECT_EQ(focusedWindow(), xid(second));
    EXPECT_TRUE(RunLoop::runUntil([&] { return gtk_window_is_active(second); }, 5));

    // Both there: the one named.
    ASSERT_TRUE(display.activateWindowOfProcess(pid, "First"));
    EXPECT_EQ(focusedWindow(), xid(first));
    EXPECT_TRUE(RunLoop::runUntil([&] { return gtk_window_is_active(first); }, 5));
    gtk_window_destroy(second);
    gtk_window_destroy(first);
}

/*
 * Opens a menu as a real GTK popover and checks that the watch sees it, and that cancelling closes
 * it at once. It needs a display, since gtk_init ends the process without one.
 */
#include "platform/RunLoop.h"
#include "platform/ui/MenuBridge.h"
#include "toolkit/MenuExtras.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

using namespace orvane;

TEST(MenuTrackingWatch, CancelAllTrackingClosesAnOpenMenuBeforeSomethingModal)
{
    gtk_init();
    MenuExtras::setUpMenuTrackingWatch();
    GtkWidget* window = gtk_window_new();
    GtkWidget* button = gtk_button_new_with_label("Bookmarks");
    gtk_window_set_child(GTK_WINDOW(window), button);
    gtk_window_present(GTK_WINDOW(window));
    // Presenting only requests the window; the button is mapped while the loop runs, and the popup
    // needs it on screen.
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(button); }, 5));

    struct Rebuilding : MenuDelegate {
        std::vector<bool> trackingWhenAsked;
        // Keeps one entry per request, so the key search and the later popup can be told apart by
        // index.
        void menuNeedsUpdate(Menu&) override { trackingWhenAsked.push_back(MenuExtras::currentyInMenuTracking()); }
    } delegate;

    Menu bookmarks("Bookmarks");
    bookmarks.setDelegate(&delegate);
    MenuCallbackTarget target;
    bookmarks.addItem("Orvane Home", "openMenuBookmark:", "1").setTarget(&target);
    MenuBridge bridge(bookmarks);
    bridge.installAccelerators(window);

    // Searching the key equivalents is not showing the menu.
    EXPECT_TRUE(bookmarks.performKeyEquivalent("1", EventModifierFlags::Command));
    ASSERT_EQ(delegate.trackingWhenAsked.size(), 1u);
    EXPECT_FALSE(delegate.trackingWhenAsked[0]);

    MenuExtras::cancelAllTracking(); // nothing open: nothing happens
    bridge.popup(button);
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(bridge.popover()); }, 5));
    EXPECT_TRUE(MenuExtras::currentyInMenuTracking());
    // Shown for real: asked to update while the menu tracks.
    ASSERT_EQ(delegate.trackingWhenAsked.size(), 2u);
    EXPECT_TRUE(delegate.trackingWhenAsked[1]);

    MenuExtras::cancelAllTracking();
    // The loop does not run in between, so the popover must be hidden by the time the cancel
    // returns.
    EXPECT_FALSE(gtk_widget_get_visible(bridge.popover()));
    EXPECT_FALSE(MenuExtras::currentyInMenuTracking());
    EXPECT_FALSE(bridge.isOpen());

    gtk_window_destroy(GTK_WINDOW(window));
    // Lets the loop handle what is still queued while the bridge and its menu are alive.
    RunLoop::runFor(0.05);
}

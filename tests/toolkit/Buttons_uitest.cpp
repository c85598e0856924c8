// The pop-up menu button in a real window (the rollover button, which needs an
// active window, is tried on the desktop: Buttons_desktoptest).

#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "support/RealPointer.h"
#include "toolkit/ButtonRules.h"
#include "toolkit/ui/PopupMenuButton.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

using namespace orvane;

// Calls the button's mouse and key handlers directly first, then repeats the opening with a real
// pointer press; one counter runs through all the steps, so each expected value includes the
// earlier openings.
TEST(Buttons, PopupMenuButtonAnnouncesAndShowsItsMenuOnlyWhenEnabled)
{
    GtkWidget* window = gtk_window_new();
    PopupMenuButton button("Actions");
    gtk_window_set_child(GTK_WINDOW(window), button.widget());
    GMenu* menu = g_menu_new();
    g_menu_append(menu, "First", "app.first");
    button.setMenu(G_MENU_MODEL(menu));
    gtk_window_present(GTK_WINDOW(window));
    RunLoop::runUntil([&] { return gtk_widget_get_mapped(button.widget()); }, 5);
    // The window's surface learns its monitor a moment after it maps.
    RunLoop::runUntil([] { return false; }, 0.3);
    int announced = 0;
    // Only the address matters: it identifies the registration when it is removed below.
    int observer = 0;
    // The callback captures the local counter by reference, so it must be unregistered before this
    // scope ends.
    NotificationCenter::defaultCenter().addObserver(&observer, PopupMenuButtonRules::kPopupMenuButtonWillDisplayMenuNotification,
                                                    &button, [&](const Notification&) { ++announced; });

    // Direct calls bypass GTK's own filtering of input to insensitive widgets, so the button's
    // handlers themselves must refuse to open.
    gtk_widget_set_sensitive(button.widget(), FALSE);
    button.mouseDown();
    EXPECT_TRUE(button.keyDown(GDK_KEY_space)) << "a disabled button still swallows the key";
    EXPECT_EQ(announced, 0);
    EXPECT_FALSE(gtk_widget_get_visible(button.popover()));

    gtk_widget_set_sensitive(button.widget(), TRUE);
    EXPECT_FALSE(button.keyDown(GDK_KEY_a));
    EXPECT_EQ(announced, 0);
    EXPECT_TRUE(button.keyDown(GDK_KEY_Down));
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(gtk_widget_get_visible(button.popover()));
    // Closed again so that the visibility check after the press cannot be met by the popover the
    // Down key opened.
    gtk_popover_popdown(GTK_POPOVER(button.popover()));
    // A press: announced and shown before the button is released.
    ASSERT_TRUE(test::RealPointer::available());
    ASSERT_TRUE(test::RealPointer::moveTo(button.widget(), 5, 5));
    ASSERT_TRUE(test::RealPointer::press(1));
    // One announcement from the Down key plus one from this press makes 2; the loop must run for
    // the pointer event to arrive.
    EXPECT_TRUE(RunLoop::runUntil([&] { return announced == 2 && gtk_widget_get_visible(button.popover()); }, 5)) << announced;
    ASSERT_TRUE(test::RealPointer::release(1));
    gtk_popover_popdown(GTK_POPOVER(button.popover()));

    NotificationCenter::defaultCenter().removeObserver(&observer);
    g_object_unref(menu);
    // Detaches the widget while the button object, which lives until the end of the scope, still
    // exists.
    gtk_window_set_child(GTK_WINDOW(window), nullptr);
    gtk_window_destroy(GTK_WINDOW(window));
}

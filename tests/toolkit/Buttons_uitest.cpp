// The rollover and pop-up menu buttons in a real window.

#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "toolkit/ButtonRules.h"
#include "toolkit/ui/PopupMenuButton.h"
#include "toolkit/ui/RolloverImageButton.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

using namespace orvane;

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
    int observer = 0;
    NotificationCenter::defaultCenter().addObserver(&observer, PopupMenuButtonRules::kPopupMenuButtonWillDisplayMenuNotification,
                                                    &button, [&](const Notification&) { ++announced; });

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
    gtk_popover_popdown(GTK_POPOVER(button.popover()));
    // A click: announced, then shown.
    g_signal_emit_by_name(button.widget(), "clicked");
    EXPECT_EQ(announced, 2);
    EXPECT_TRUE(gtk_widget_get_visible(button.popover()));
    gtk_popover_popdown(GTK_POPOVER(button.popover()));

    NotificationCenter::defaultCenter().removeObserver(&observer);
    g_object_unref(menu);
    gtk_window_set_child(GTK_WINDOW(window), nullptr);
    gtk_window_destroy(GTK_WINDOW(window));
}

TEST(Buttons, RolloverButtonShowsTheHoverImageOnlyWhenEnabled)
{
    GtkWidget* window = gtk_window_new();
    RolloverImageButton button;
    button.setImage("window-close-symbolic");
    button.setHoverImage("edit-delete-symbolic");
    gtk_window_set_child(GTK_WINDOW(window), button.widget());
    gtk_window_present(GTK_WINDOW(window));
    RunLoop::runUntil([&] { return gtk_widget_get_mapped(button.widget()); }, 5);
    const bool active = gtk_window_is_active(GTK_WINDOW(window));
    button.pointerMoved(true);
    EXPECT_EQ(button.showsHoverImage(), active) << "hover only in the active window";
    button.setEnabled(false);
    EXPECT_FALSE(button.showsHoverImage()) << "disabling while hovered shows the normal image at once";
    EXPECT_EQ(button.shownImage(), "window-close-symbolic");
    button.setEnabled(true);
    EXPECT_EQ(button.showsHoverImage(), active);
    button.pointerMoved(false);
    EXPECT_FALSE(button.showsHoverImage());
    gtk_window_set_child(GTK_WINDOW(window), nullptr);
    gtk_window_destroy(GTK_WINDOW(window));
}

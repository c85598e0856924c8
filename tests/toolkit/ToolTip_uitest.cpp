// The page tooltip in a real window: shown next to the point at its computed
// size, nothing for an empty text, closed on request.

#include "platform/RunLoop.h"
#include "toolkit/ui/ToolTip.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

using namespace orvane;

TEST(ToolTip, ShowsTheTextBesideThePointAndCloses)
{
    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 600, 400);
    gtk_window_set_child(GTK_WINDOW(window), gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(window) && gtk_widget_get_height(window) > 0; }, 5));
    {
        ToolTip tip;
        tip.showToolTipAtPoint(100, 100, "", GTK_WINDOW(window));
        EXPECT_FALSE(tip.isVisible());
        tip.showToolTipAtPoint(100, 100, "A link's title", GTK_WINDOW(window));
        ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(tip.popover()) && gtk_widget_get_width(tip.popover()) > 0; }, 5));
        EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(tip.textView())), "A link's title");
        // The text view is 2 below the top and 2 above the bottom of the content.
        EXPECT_EQ(gtk_widget_get_margin_top(tip.textView()) + gtk_widget_get_margin_bottom(tip.textView()), 4);
        EXPECT_LE(gtk_widget_get_width(tip.textView()), 260);
        // Its top-left corner 20 under the point.
        GdkRectangle at;
        ASSERT_TRUE(gtk_popover_get_pointing_to(GTK_POPOVER(tip.popover()), &at));
        EXPECT_EQ(at.x, 100);
        EXPECT_EQ(at.y, 120);
        // Near the window's bottom: above the point, its bottom 8 above it.
        tip.showToolTipAtPoint(100, 390, "Low", GTK_WINDOW(window));
        ASSERT_TRUE(gtk_popover_get_pointing_to(GTK_POPOVER(tip.popover()), &at));
        RunLoop::runUntil([&] { return gtk_widget_get_height(tip.popover()) > 0; }, 5);
        EXPECT_EQ(at.y, 390 - 8 - (gtk_widget_get_height(tip.textView()) + 4));
        tip.closeToolTip();
        EXPECT_FALSE(tip.isVisible());
    }
    gtk_window_destroy(GTK_WINDOW(window));
}

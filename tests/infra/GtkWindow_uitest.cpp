// The ui label's pipeline: GTK starts on the virtual display and maps a window.
#include "platform/RunLoop.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

using namespace orvane;

// Takes one window with one button through presenting, layout, activation and destruction, running
// the main loop after each step until its effect shows or a time limit passes.
TEST(GtkPipeline, MapsAWindowWithAButtonThatReceivesActivation)
{
    ASSERT_TRUE(gtk_is_initialized());
    GtkWidget* window = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(window), "Smoke");
    gtk_window_set_default_size(GTK_WINDOW(window), 320, 200);
    GtkWidget* button = gtk_button_new_with_label("Press");
    int clicks = 0;
    // The unary plus turns the captureless lambda into a plain function pointer, as G_CALLBACK
    // needs. The counter goes in by address, so it has to outlive the button.
    g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) { ++*static_cast<int*>(data); }),
                     &clicks);
    gtk_window_set_child(GTK_WINDOW(window), button);
    gtk_window_present(GTK_WINDOW(window));

    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(window); }, 10));
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_width(button) > 0; }, 10));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "Smoke");

    gtk_widget_activate(button); // a mapped button shows itself pressed, then clicks
    EXPECT_TRUE(RunLoop::runUntil([&] { return clicks == 1; }, 5));

    gtk_window_destroy(GTK_WINDOW(window));
    // This list holds the toplevels of the whole process, so a window left open elsewhere would
    // also keep it from emptying.
    EXPECT_TRUE(RunLoop::runUntil([&] { return g_list_model_get_n_items(gtk_window_get_toplevels()) == 0; }, 5));
}

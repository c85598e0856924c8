// The rollover button in a window that really becomes active (a window manager
// runs): the hover image shows under the real pointer only while the button is
// enabled and its window is the active one, and follows the window's activation.

#include "platform/RunLoop.h"
#include "support/RealInput.h"
#include "support/RealPointer.h"
#include "support/WebTestUtil.h"
#include "toolkit/ui/RolloverImageButton.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

using namespace orvane;
using namespace orvane::test;

TEST(Buttons, RolloverButtonShowsTheHoverImageUnderThePointerInTheActiveWindow)
{
    ensureGtk();
    ASSERT_TRUE(desktopAvailable()) << "run under tests/support/with-desktop";
    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 120);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    GtkWidget* beside = gtk_label_new("beside");
    gtk_widget_set_size_request(beside, 100, 40);
    {
        RolloverImageButton button;
        button.setImage("window-close-symbolic");
        button.setHoverImage("edit-delete-symbolic");
        gtk_widget_set_size_request(button.widget(), 40, 40);
        gtk_box_append(GTK_BOX(box), button.widget());
        gtk_box_append(GTK_BOX(box), beside);
        gtk_window_set_child(GTK_WINDOW(window), box);
        ASSERT_TRUE(activateWindow(GTK_WINDOW(window)));
        ASSERT_TRUE(waitForPaintedFrames(window, 10));
        auto shows = [&](const char* image) { return RunLoop::runUntil([&] { return button.shownImage() == image; }, 5); };

        ASSERT_TRUE(RealPointer::moveToInPlace(beside, 50, 20));
        ASSERT_TRUE(RealPointer::moveToInPlace(button.widget(), 20, 20));
        EXPECT_TRUE(shows("edit-delete-symbolic")) << "no hover image under the pointer";
        button.setEnabled(false);
        EXPECT_EQ(button.shownImage(), "window-close-symbolic") << "disabling while hovered shows the normal image at once";
        button.setEnabled(true);
        EXPECT_EQ(button.shownImage(), "edit-delete-symbolic") << "enabling with the pointer inside shows the hover image";
        button.setHoverImage("list-add-symbolic");
        EXPECT_EQ(button.shownImage(), "list-add-symbolic") << "a new hover image shows at once";
        ASSERT_TRUE(RealPointer::moveToInPlace(beside, 50, 20));
        EXPECT_TRUE(shows("window-close-symbolic"));

        // Another window in front: no hover image under the pointer; back in
        // front, it shows without a move.
        ASSERT_TRUE(RealPointer::moveToInPlace(button.widget(), 20, 20));
        EXPECT_TRUE(shows("list-add-symbolic"));
        GtkWidget* other = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(other), 100, 100);
        ASSERT_TRUE(activateWindow(GTK_WINDOW(other)));
        EXPECT_TRUE(shows("window-close-symbolic")) << "hover image in a window that is not active";
        gtk_window_destroy(GTK_WINDOW(other));
        ASSERT_TRUE(activateWindow(GTK_WINDOW(window)));
        EXPECT_TRUE(shows("list-add-symbolic")) << "not back when the window became active again";
        gtk_window_set_child(GTK_WINDOW(window), nullptr);
    }
    gtk_window_destroy(GTK_WINDOW(window));
}

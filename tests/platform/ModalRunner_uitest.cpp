/*
 * Checks that ModalRunner blocks its caller until a session ends, and that each way of ending
 * gives its own result. Because the call blocks, a test schedules the ending on the run loop first
 * and then starts the session, whose nested loop runs the scheduled work.
 */
#include "platform/RunLoop.h"
#include "platform/ui/ModalRunner.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

using namespace orvane;

namespace {

GtkWindow* newWindow()
{
    gtk_init();
    GtkWidget* w = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(w), 200, 100);
    return GTK_WINDOW(w);
}

} // namespace

TEST(ModalRunner, EndsWithTheGivenResultAndRestoresTheWindow)
{
    GtkWindow* window = newWindow();
    EXPECT_FALSE(ModalRunner::isRunning());
    bool sawModal = false;
    // Looks at the modal state from inside the session, the one moment when it is set, and then
    // ends it.
    RunLoop::performAfterDelay(window, 0.05, [&] {
        sawModal = ModalRunner::isRunning() && ModalRunner::modalWindow() == window && gtk_window_get_modal(window) &&
                   gtk_widget_get_visible(GTK_WIDGET(window));
        ModalRunner::stopModalWithCode(1);
    });
    EXPECT_EQ(ModalRunner::runModalForWindow(window), 1);
    EXPECT_TRUE(sawModal);
    EXPECT_FALSE(ModalRunner::isRunning());
    EXPECT_FALSE(gtk_window_get_modal(window));

    RunLoop::performAfterDelay(window, 0.01, [] { ModalRunner::stopModal(); });
    // The same window is used again, so a finished session must leave nothing behind.
    EXPECT_EQ(ModalRunner::runModalForWindow(window), ModalRunner::kModalResponseStop);
    RunLoop::performAfterDelay(window, 0.01, [] { ModalRunner::abortModal(); });
    EXPECT_EQ(ModalRunner::runModalForWindow(window), ModalRunner::kModalResponseAbort);
    gtk_window_destroy(window);
}

TEST(ModalRunner, TimeoutCloseAndDestroyEndTheSession)
{
    GtkWindow* window = newWindow();
    // Nothing is scheduled to stop this session, so the limit of 0.1 ends it.
    EXPECT_EQ(ModalRunner::runModalForWindow(window, 0.1), ModalRunner::kModalResponseTimedOut);

    // Closing asks the session to end but leaves the window to its owner.
    RunLoop::performAfterDelay(window, 0.02, [&] { gtk_window_close(window); });
    EXPECT_EQ(ModalRunner::runModalForWindow(window, 5), ModalRunner::kModalResponseAbort);
    EXPECT_TRUE(GTK_IS_WINDOW(window));

    RunLoop::performAfterDelay(window, 0.02, [&] { gtk_widget_set_visible(GTK_WIDGET(window), FALSE); });
    EXPECT_EQ(ModalRunner::runModalForWindow(window, 5), ModalRunner::kModalResponseAbort);

    RunLoop::performAfterDelay(window, 0.02, [&] { gtk_window_destroy(window); });
    // The window is destroyed while its session runs, so the runner has to finish without touching
    // it again.
    EXPECT_EQ(ModalRunner::runModalForWindow(window, 5), ModalRunner::kModalResponseAbort);
    EXPECT_EQ(ModalRunner::runModalForWindow(nullptr), ModalRunner::kModalResponseAbort);
    ModalRunner::stopModal(); // nothing runs: nothing happens
}

TEST(ModalRunner, SessionsNestAndStopTheInnermost)
{
    GtkWindow* outer = newWindow();
    GtkWindow* inner = newWindow();
    gtk_window_set_transient_for(inner, outer);
    int innerResult = 0;
    // The inner session starts inside a callback of the outer one and blocks it. Code 7 ends the
    // inner session, the outer window becomes the modal one again, and code 3 then ends the outer.
    RunLoop::performAfterDelay(outer, 0.02, [&] {
        RunLoop::performAfterDelay(inner, 0.02, [&] {
            EXPECT_EQ(ModalRunner::modalWindow(), inner);
            ModalRunner::stopModalWithCode(7);
        });
        innerResult = ModalRunner::runModalForWindow(inner);
        EXPECT_EQ(ModalRunner::modalWindow(), outer);
        ModalRunner::stopModalWithCode(3);
    });
    EXPECT_EQ(ModalRunner::runModalForWindow(outer, 10), 3);
    EXPECT_EQ(innerResult, 7);
    gtk_window_destroy(inner);
    gtk_window_destroy(outer);
}

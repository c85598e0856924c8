// A slide of a placed widget on the frame clock: it ends at the end origin,
// stopping leaves the widget where it is, and an unplaceable target is refused.

#include "platform/RunLoop.h"
#include "toolkit/SlidingAnimation.h"
#include "toolkit/ui/QVSlidingViewAnimation.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

using namespace orvane;

namespace {
graphene_point_t placeOf(GtkWidget* w)
{
    graphene_point_t in{0, 0}, out{0, 0};
    gtk_widget_compute_point(w, gtk_widget_get_parent(w), &in, &out);
    return out;
}
} // namespace

TEST(QVSlidingViewAnimation, SlidesStopsAndRefusesUnplaceableTargets)
{
    GtkWidget* window = gtk_window_new();
    GtkWidget* fixed = gtk_fixed_new();
    gtk_widget_set_size_request(fixed, 300, 100);
    GtkWidget* tab = gtk_label_new("Tab");
    gtk_fixed_put(GTK_FIXED(fixed), tab, 0, 0);
    gtk_window_set_child(GTK_WINDOW(window), fixed);
    gtk_window_present(GTK_WINDOW(window));
    RunLoop::runUntil([&] { return gtk_widget_get_mapped(tab); }, 5);

    QVSlidingViewAnimation slide(tab);
    slide.setStartLocation({0, 0});
    slide.setEndLocation({100, 10});
    slide.setCurrentProgress(0.55);
    // GTK places the widget at its next layout.
    RunLoop::runUntil([&] { return placeOf(tab).x == 55; }, 3);
    EXPECT_EQ(placeOf(tab).x, 55);
    slide.startAnimation();
    EXPECT_TRUE(RunLoop::runUntil([&] { return !slide.isAnimating(); }, 3));
    RunLoop::runUntil([&] { return placeOf(tab).x == 100; }, 3);
    EXPECT_EQ(placeOf(tab).x, 100);
    EXPECT_EQ(placeOf(tab).y, 10);

    // Stopping halfway leaves the tab where it was and the progress at 0.
    slide.setStartLocation({100, 10});
    slide.setEndLocation({0, 0});
    slide.startAnimation();
    // (The progress is the last slide's 1 until the first frame of this one.)
    RunLoop::runUntil([&] { return !slide.isAnimating() || (slide.currentProgress() > 0.2 && slide.currentProgress() < 1); }, 3);
    const float stoppedAt = float(SlidingAnimation::positionAt({100, 10}, {0, 0}, slide.currentProgress()).x);
    slide.stopAnimation();
    RunLoop::runUntil([&] { return placeOf(tab).x == stoppedAt; }, 3);
    EXPECT_EQ(placeOf(tab).x, stoppedAt);
    RunLoop::runUntil([] { return false; }, 0.2);
    EXPECT_EQ(placeOf(tab).x, stoppedAt);
    EXPECT_EQ(slide.currentProgress(), 0);

    GtkWidget* loose = g_object_ref_sink(gtk_label_new("not placed"));
    EXPECT_THROW(slide.setAnimationTarget(loose), QVSlidingViewAnimation::InvalidAnimationTarget);
    EXPECT_EQ(slide.animationTarget(), tab);
    g_object_unref(loose);
    gtk_window_destroy(GTK_WINDOW(window));
}

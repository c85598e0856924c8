// The split view widget on screen: the owner's limits hold while the divider is
// dragged, and a double-click on the divider collapses the end pane when the
// owner allows it.

#include "platform/RunLoop.h"
#include "toolkit/ui/ExtendedSplitViewWidget.h"
#include "toolkit/ExtendedSplitView.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>

using namespace orvane;

TEST(ExtendedSplitViewWidget, DragLimitsAndDoubleClickCollapse)
{
    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 50);
    ExtendedSplitViewWidget split(true);
    split.setAutosaveSplitterPosition(false);
    split.setSubviews(gtk_label_new("start"), gtk_label_new("end"));
    split.setConstrainPosition([](double proposed, double length) { return std::clamp(proposed, 128.0, length - 128); });
    bool allowCollapse = false;
    split.setCollapseForDoubleClick([&](int index) { return index == 1 && allowCollapse; });
    gtk_window_set_child(GTK_WINDOW(window), split.widget());
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_width(split.widget()) >= 400; }, 5));

    // A drag to 50 stops at 128; one to 390 at the width less 128.
    GtkPaned* paned = GTK_PANED(split.widget());
    gtk_paned_set_position(paned, 50);
    EXPECT_EQ(gtk_paned_get_position(paned), 128);
    gtk_paned_set_position(paned, 390);
    EXPECT_EQ(gtk_paned_get_position(paned), gtk_widget_get_width(split.widget()) - 128);
    gtk_paned_set_position(paned, 200);
    EXPECT_EQ(gtk_paned_get_position(paned), 200);

    split.dividerDoubleClicked();
    EXPECT_FALSE(split.isSubviewCollapsed(1)) << "the owner did not allow it";
    allowCollapse = true;
    split.dividerDoubleClicked();
    EXPECT_TRUE(split.isSubviewCollapsed(1));
    gtk_window_destroy(GTK_WINDOW(window));
}

TEST(ExtendedSplitViewWidget, RestoredProportionsApplyAndFocusLeavesACollapsedPane)
{
    // Proportions saved by an earlier split of the same name.
    {
        ExtendedSplitView saved(true, 1);
        saved.setFrameSize({401, 50});
        saved.addSubview(1, {100, 50});
        saved.addSubview(2, {300, 50});
        saved.setAutosaveName("Widget test");
        saved.saveSplitterPosition();
    }
    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 401, 50);
    ExtendedSplitViewWidget split(true);
    GtkWidget* start = gtk_entry_new();
    GtkWidget* end = gtk_entry_new();
    split.setSubviews(start, end);
    // Named before it has a width: the proportions wait for the first layout.
    split.setAutosaveName("Widget test");
    gtk_window_set_child(GTK_WINDOW(window), split.widget());
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_width(split.widget()) >= 400; }, 5));
    RunLoop::runUntil([] { return false; }, 0.2);
    const int width = gtk_widget_get_width(split.widget());
    EXPECT_NEAR(gtk_paned_get_position(GTK_PANED(split.widget())), (width - 1) / 4.0, 2);

    gtk_widget_grab_focus(end);
    ASSERT_TRUE(gtk_widget_is_ancestor(gtk_window_get_focus(GTK_WINDOW(window)), end) ||
                gtk_window_get_focus(GTK_WINDOW(window)) == end);
    split.collapseSubviewAtIndex(1);
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
    EXPECT_TRUE(focus == start || (focus && gtk_widget_is_ancestor(focus, start))) << "the focus moved to the other pane";
    gtk_window_destroy(GTK_WINDOW(window));
}

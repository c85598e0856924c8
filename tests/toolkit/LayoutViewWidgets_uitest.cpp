// The self-sizing views in real windows: the stack view's rows and separators
// where its arithmetic puts them, its notifications, the auto-sizing text
// field's height and top edge, and the shrink-wrap view following its subview.

#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "toolkit/ui/LayoutViewWidgets.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>

using namespace orvane;

namespace {

// The box fills the window's width, so a stack shown in it becomes 300 wide. Declare the window
// after the views it shows, so that it is gone before they are.
struct Window {
    GtkWidget* window = gtk_window_new();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    explicit Window(int width = 300, int height = 300)
    {
        gtk_window_set_child(GTK_WINDOW(window), box);
        gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    }
    void show(GtkWidget* w)
    {
        gtk_box_append(GTK_BOX(box), w);
        gtk_window_present(GTK_WINDOW(window));
        // Waits until the view is mapped, not until it has its final size; the tests therefore
        // wait for the heights they expect.
        RunLoop::runUntil([&] { return gtk_widget_get_mapped(w); }, 5);
    }
    ~Window()
    {
        gtk_window_set_child(GTK_WINDOW(window), nullptr);
        gtk_window_destroy(GTK_WINDOW(window));
    }
};

// Returns a row with a reference owned by the test, so it stays valid when a stack drops it and
// can be handed out again by a data source.
GtkWidget* row(int height)
{
    GtkWidget* r = gtk_label_new("row");
    gtk_widget_set_size_request(r, -1, height);
    gtk_widget_set_hexpand(r, TRUE);
    g_object_ref_sink(r);
    return r;
}

double yIn(GtkWidget* w, GtkWidget* in)
{
    // The rectangle is read only if the bounds could be computed; otherwise -1 stands for no
    // position.
    graphene_rect_t r;
    return gtk_widget_compute_bounds(w, in, &r) ? r.origin.y : -1;
}

} // namespace

TEST(QVStackViewWidget, RowsAndSeparatorsFromTheTopAndItsNotifications)
{
    QVStackViewWidget stack;
    std::vector<GtkWidget*> rows = {row(20), row(30), row(40)};
    std::vector<Value> told;
    // Registered before the window is shown so that the first layout is heard too, and limited to
    // this stack as the sender.
    NotificationObserver observer(kStackViewResizedNotification, &stack, [&](const Notification& n) { told.push_back(n.userInfo); });
    stack.setShowsSeparators(true);
    // The source reads the vector by reference, so changing the vector and asking again is enough
    // to change the stack.
    stack.setDataSource([&] { return rows; });
    Window w;
    w.show(stack.widget());
    // Three rows and a one-point separator under each: 20 + 30 + 40 + 3 = 93.
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_height(stack.widget()) == 93 && !told.empty(); }, 5));
    // Unflipped: rows at 73, 42 and 1, separators at 72, 41 and 0; measured from the top below.
    EXPECT_EQ(yIn(rows[0], stack.widget()), 0);
    // The first row and its separator come before it, 20 + 1 = 21; the third row then starts at 21
    // + 30 + 1 = 52.
    EXPECT_EQ(yIn(rows[1], stack.widget()), 21);
    EXPECT_EQ(yIn(rows[2], stack.widget()), 52);
    ASSERT_EQ(stack.separators().size(), 3u);
    EXPECT_EQ(yIn(stack.separators()[0], stack.widget()), 20);
    EXPECT_EQ(yIn(stack.separators()[2], stack.widget()), 92);
    EXPECT_EQ(gtk_widget_get_width(rows[0]), 300) << "a sizable row is as wide as the stack";
    EXPECT_EQ(told.back().get("oldsize").get("height").asReal(), 0) << "the first layout: from nothing";

    // "ReloadStackView" asks the data source again.
    told.clear();
    rows.pop_back();
    // Sent without a sender, and the stack still reloads. Two rows and two separators remain: 20 +
    // 30 + 2 = 52.
    NotificationCenter::defaultCenter().post(kStackViewReloadNotification, nullptr);
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_height(stack.widget()) == 52 && !told.empty(); }, 5));
    // The notification carries the size before the change, here that of the three-row layout.
    EXPECT_EQ(told.back().get("oldsize").get("height").asReal(), 93);
    EXPECT_EQ(told.back().get("oldsize").get("width").asReal(), 300);

    // No rows: 0 high, and still told.
    told.clear();
    rows.clear();
    stack.adaptToSubviews();
    EXPECT_TRUE(RunLoop::runUntil([&] { return !told.empty(); }, 5));
    // Reads the computed layout rather than the widget, whose allocation is a separate step.
    EXPECT_EQ(stack.lastLayout().size.height, 0);
    EXPECT_TRUE(stack.separators().empty());
}

TEST(QVStackViewWidget, OwnSubviewsShowNoSeparators)
{
    QVStackViewWidget stack;
    stack.setShowsSeparators(true);
    GtkWidget* a = row(20);
    GtkWidget* b = row(30);
    stack.addSubview(a);
    stack.addSubview(b);
    Window w;
    w.show(stack.widget());
    // The height is 20 + 30 with nothing added, although separators are switched on.
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_height(stack.widget()) == 50; }, 5));
    EXPECT_TRUE(stack.separators().empty()) << "separators only with a data source";
    EXPECT_EQ(yIn(a, stack.widget()), 0);
    EXPECT_EQ(yIn(b, stack.widget()), 20);
    // Drops the references that row() gave to the test.
    g_object_unref(a);
    g_object_unref(b);
}

// A row's owner may take its row out of the stack between two layouts (the
// download window lets a row go before it asks for its rows again): the rest
// close up, and its separator shows nothing.
TEST(QVStackViewWidget, ARowTakenOutByItsOwnerLeavesNoGap)
{
    QVStackViewWidget stack;
    std::vector<GtkWidget*> rows = {row(20), row(30), row(40)};
    stack.setShowsSeparators(true);
    stack.setDataSource([&] { return rows; });
    Window w;
    w.show(stack.widget());
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_height(stack.widget()) == 93; }, 5));
    gtk_widget_unparent(rows[1]);
    // The vector still holds this pointer until the erase below, so the data source must not be
    // asked in between.
    g_object_unref(rows[1]);
    // Asks for a new layout of the rows the stack already has, without a reload.
    gtk_widget_queue_resize(stack.widget());
    // The missing row takes its separator's point with it: 20 + 1 + 40 + 1 = 62.
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_height(stack.widget()) == 62; }, 5)) << gtk_widget_get_height(stack.widget());
    EXPECT_EQ(yIn(rows[0], stack.widget()), 0);
    EXPECT_EQ(yIn(rows[2], stack.widget()), 21);
    // The separator stays in the list, hidden, until the next reload builds a list of two.
    EXPECT_FALSE(gtk_widget_get_child_visible(stack.separators()[1]));
    // Asked again, the stack holds only the rows it is given.
    rows.erase(rows.begin() + 1);
    stack.adaptToSubviews();
    EXPECT_EQ(stack.separators().size(), 2u);
}

TEST(AutoSizingTextFieldWidget, OneLineWhenEmptyAndGrowsDownward)
{
    AutoSizingTextFieldWidget field;
    GtkWidget* above = gtk_label_new("above");
    Window w(200);
    gtk_box_append(GTK_BOX(w.box), above);
    gtk_widget_set_size_request(field.widget(), 200, -1);
    w.show(field.widget());
    // Font heights can be fractional but widgets have whole pixels, so the line is rounded up.
    const int line = int(std::ceil(field.fontLineHeight()));
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_height(field.widget()) > 0; }, 5));
    EXPECT_EQ(gtk_widget_get_height(field.widget()), line) << "an empty field is one font line high";
    EXPECT_EQ(field.heightForWidth(200), line);
    // Taken before the text grows; the label above keeps it away from the very top of the box.
    const double top = yIn(field.widget(), w.box);

    field.setStringValue("A text long enough to need several lines at two hundred pixels wide, and then some more words.");
    // Computes the height for 200 pixels without waiting for a layout, and the allocation is then
    // expected to reach at least that.
    const int needed = field.heightForWidth(200);
    EXPECT_GT(needed, 2 * line);
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_height(field.widget()) >= needed; }, 5))
        << gtk_widget_get_height(field.widget()) << " " << needed;
    EXPECT_EQ(yIn(field.widget(), w.box), top) << "the top edge stays";
}

TEST(QVShrinkWrapViewWidget, FollowsItsSubviewKeepingThePadding)
{
    QVShrinkWrapViewWidget wrap;
    GtkWidget* child = gtk_label_new("child");
    gtk_widget_set_size_request(child, 100, 20);
    wrap.addSubview(child, Point{10, 5});
    Window w;
    w.show(wrap.widget());
    // The padding is taken from where the subview was first placed, so both that and the resulting
    // width of 10 + 100 = 110 are awaited.
    ASSERT_TRUE(RunLoop::runUntil([&] { return wrap.model().hasFetchedPadding() && gtk_widget_get_width(wrap.widget()) == 110; }, 5))
        << gtk_widget_get_width(wrap.widget());
    EXPECT_EQ(wrap.model().paddingForEdge(0), 10);
    EXPECT_EQ(wrap.model().paddingForEdge(1), 5) << "the top (the view is flipped)";
    // The top padding and the child's height make 5 + 20 = 25; there is no padding below.
    EXPECT_EQ(gtk_widget_get_height(wrap.widget()), 25);
    // The subview grows by 10 points: so does the view.
    gtk_widget_set_size_request(child, 110, 20);
    EXPECT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_width(wrap.widget()) == 120; }, 5)) << gtk_widget_get_width(wrap.widget());
    // Padding set by hand is kept.
    wrap.model().setIntrinsicPadding(30, 2);
    // Queues the layout in which the new value takes effect: 10 on the left, 110 for the child and
    // 30 on edge 2 make 150.
    gtk_widget_queue_resize(wrap.widget());
    EXPECT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_width(wrap.widget()) == 150; }, 5)) << gtk_widget_get_width(wrap.widget());
}

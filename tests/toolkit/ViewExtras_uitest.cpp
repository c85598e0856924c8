#include "platform/RunLoop.h"
#include "toolkit/GeometryExtras.h"
#include "toolkit/ui/ViewExtras.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

using namespace orvane;

namespace {

struct Gtk : ::testing::Test {
    void SetUp() override { gtk_init(); }
};

std::vector<GtkWidget*> childrenOf(GtkWidget* w)
{
    std::vector<GtkWidget*> out;
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
        out.push_back(c);
    return out;
}

} // namespace

TEST_F(Gtk, SubviewQueriesAndRemoval)
{
    GtkWidget* box = g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    EXPECT_EQ(ViewExtras::firstSubview(box), nullptr);
    EXPECT_EQ(ViewExtras::lastSubview(box), nullptr);
    GtkWidget* a = gtk_label_new("a");
    GtkWidget* b = gtk_button_new_with_label("b");
    gtk_box_append(GTK_BOX(box), a);
    gtk_box_append(GTK_BOX(box), b);
    EXPECT_EQ(ViewExtras::firstSubview(box), a);
    EXPECT_EQ(ViewExtras::lastSubview(box), b);
    EXPECT_TRUE(ViewExtras::hasSubview(box, b));
    EXPECT_FALSE(ViewExtras::hasSubview(box, gtk_widget_get_first_child(b))); // a grandchild
    EXPECT_FALSE(ViewExtras::hasSubview(box, nullptr));
    ViewExtras::removeAllSubviews(box);
    EXPECT_TRUE(childrenOf(box).empty());

    GtkWidget* overlay = g_object_ref_sink(gtk_overlay_new());
    gtk_overlay_set_child(GTK_OVERLAY(overlay), gtk_label_new("main"));
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), gtk_label_new("over"));
    ViewExtras::removeAllSubviews(overlay);
    EXPECT_TRUE(childrenOf(overlay).empty());
    EXPECT_EQ(gtk_overlay_get_child(GTK_OVERLAY(overlay)), nullptr);
    g_object_unref(overlay);
    g_object_unref(box);
}

TEST_F(Gtk, SwapFirstSubview)
{
    GtkWidget* box = g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    GtkWidget* a = gtk_label_new("a");
    GtkWidget* b = gtk_label_new("b");
    GtkWidget* c = gtk_label_new("c");
    gtk_box_append(GTK_BOX(box), a);
    gtk_box_append(GTK_BOX(box), b);

    EXPECT_FALSE(ViewExtras::swapFirstSubview(box, a)); // already first: nothing changes
    EXPECT_EQ(childrenOf(box), (std::vector<GtkWidget*>{a, b}));

    GRef<GtkWidget> removed = ViewExtras::swapFirstSubview(box, c);
    EXPECT_EQ(removed.get(), a);
    EXPECT_EQ(gtk_widget_get_parent(a), nullptr);
    EXPECT_EQ(childrenOf(box), (std::vector<GtkWidget*>{b, c})); // on top of the rest
    EXPECT_TRUE(gtk_widget_get_hexpand(c) && gtk_widget_get_vexpand(c));

    GtkWidget* empty = g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    GRef<GtkWidget> none = ViewExtras::swapFirstSubview(empty, removed);
    EXPECT_FALSE(none);
    EXPECT_EQ(ViewExtras::firstSubview(empty), a);

    GtkWidget* window = gtk_window_new();
    GtkWidget* first = gtk_label_new("first");
    gtk_window_set_child(GTK_WINDOW(window), first);
    GtkWidget* second = gtk_label_new("second");
    GRef<GtkWidget> old = ViewExtras::swapFirstSubview(window, second);
    EXPECT_EQ(old.get(), first);
    EXPECT_EQ(gtk_window_get_child(GTK_WINDOW(window)), second);
    gtk_window_destroy(GTK_WINDOW(window));
    g_object_unref(empty);
    g_object_unref(box);
}

TEST_F(Gtk, CaretAtTheEndOfTheText)
{
    GtkWidget* view = g_object_ref_sink(gtk_text_view_new());
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    EXPECT_TRUE(TextViewExtras::caretIsAtEndOfLine(GTK_TEXT_VIEW(view))); // empty text

    gtk_text_buffer_set_text(buffer, "first line\nsecond", -1);
    GtkTextIter it, other;
    struct Case {
        int cursor, bound;
        bool atEnd;
    } cases[] = {
        {17, 17, true},  // end of the whole text
        {10, 10, false}, // end of the first line only
        {3, 3, false},
        {12, 17, false}, // a selection ending at the end
    };
    for (const auto& c : cases) {
        gtk_text_buffer_get_iter_at_offset(buffer, &it, c.cursor);
        gtk_text_buffer_get_iter_at_offset(buffer, &other, c.bound);
        gtk_text_buffer_select_range(buffer, &other, &it);
        EXPECT_EQ(TextViewExtras::caretIsAtEndOfLine(GTK_TEXT_VIEW(view)), c.atEnd) << c.cursor << "-" << c.bound;
    }
    g_object_unref(view);
}

TEST_F(Gtk, DarkAppearanceFollowsTheStyle)
{
    GtkWidget* window = gtk_window_new();
    GtkWidget* label = gtk_label_new("text");
    gtk_window_set_child(GTK_WINDOW(window), label);
    gtk_window_present(GTK_WINDOW(window));
    RunLoop::runUntil([&] { return gtk_widget_get_mapped(label); }, 5);
    EXPECT_FALSE(ViewExtras::hasDarkAppearance(label));

    GtkSettings* settings = gtk_settings_get_default();
    g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
    EXPECT_TRUE(RunLoop::runUntil([&] { return ViewExtras::hasDarkAppearance(label); }, 5));
    g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
    EXPECT_TRUE(RunLoop::runUntil([&] { return !ViewExtras::hasDarkAppearance(label); }, 5));
    gtk_window_destroy(GTK_WINDOW(window));
}

TEST_F(Gtk, ScreensComeFromTheDisplaysMonitors)
{
    std::vector<Rect> frames = ScreenExtras::screenFrames();
    ASSERT_FALSE(frames.empty());
    Point inside{frames[0].midX(), frames[0].midY()};
    EXPECT_EQ(ScreenExtras::screenForPoint(inside) != nullptr, true);
    EXPECT_EQ(ScreenExtras::screenForPoint(Point{-100000, -100000}), nullptr);
    EXPECT_EQ(ScreenExtras::screenForPoint(inside, frames), 0);
}

// A web view keeps its window's surface after the window has gone; the toolkit
// leaves the window's size handler on that surface when it unrealizes the
// window. Taken off first, no handler is left to call the freed window.
TEST_F(Gtk, AWindowGoingLeavesNoHandlerOnASurfaceThatOutlivesIt)
{
    GtkWidget* window = gtk_window_new();
    gtk_window_set_child(GTK_WINDOW(window), gtk_label_new("surface"));
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(window); }, 5));
    GdkSurface* surface = GDK_SURFACE(g_object_ref(gtk_native_get_surface(GTK_NATIVE(window))));
    ASSERT_NE(g_signal_handler_find(surface, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, window), 0u);

    ViewExtras::forgetSurfaceOf(GTK_WINDOW(window));
    gtk_widget_unrealize(window);
    EXPECT_EQ(g_signal_handler_find(surface, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, window), 0u);
    gtk_window_destroy(GTK_WINDOW(window));
    RunLoop::runFor(0.1);
    g_object_unref(surface);
}

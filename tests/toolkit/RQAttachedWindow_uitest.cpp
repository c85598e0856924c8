// The attached bubble in a real window: it shows in a popover of the parent as
// large as its arithmetic says, draws its bubble, takes its clamps, picks a side
// that fits, fills with a pattern image, and sends closing and menu validation
// to the parent.

#include "platform/Menu.h"
#include "platform/RunLoop.h"
#include "support/Screenshot.h"
#include "toolkit/ui/RQAttachedWindow.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <iostream>

using namespace orvane;

namespace {

struct Parent {
    GtkWidget* window = gtk_window_new();
    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    Parent()
    {
        gtk_window_set_default_size(GTK_WINDOW(window), 600, 400);
        gtk_window_set_child(GTK_WINDOW(window), content);
        gtk_window_present(GTK_WINDOW(window));
        RunLoop::runUntil([&] { return gtk_widget_get_mapped(window) && gtk_widget_get_height(window) > 0; }, 5);
    }
    ~Parent() { gtk_window_destroy(GTK_WINDOW(window)); }
};

GtkWidget* fixedView(int w, int h)
{
    GtkWidget* view = gtk_label_new("Bubble");
    gtk_widget_set_size_request(view, w, h);
    return view;
}

} // namespace

TEST(RQAttachedWindow, ShowsInAPopoverOfTheComputedSize)
{
    EXPECT_EQ(RQAttachedWindow::initWithView(nullptr, {10, 10}, nullptr), nullptr);
    Parent parent;
    auto bubble = RQAttachedWindow::initWithView(fixedView(100, 100), {300, 150}, GTK_WINDOW(parent.window), 1, 8);
    ASSERT_TRUE(bubble);
    EXPECT_EQ(bubble->frames().window.width, 104);
    EXPECT_EQ(bubble->frames().window.height, 120);
    bubble->show();
    GtkWidget* popover = bubble->popover();
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(popover) && gtk_widget_get_width(popover) > 0; }, 5));
    EXPECT_EQ(gtk_widget_get_width(popover), 104);
    EXPECT_EQ(gtk_widget_get_height(popover), 120);
    EXPECT_FALSE(bubble->canBecomeKeyWindow());

    // A picture of the bubble: its middle is the dark translucent fill, not the window's.
    RunLoop::runUntil([] { return false; }, 0.3);
    GdkPaintable* paintable = gtk_widget_paintable_new(popover);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, 104, 120);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    ASSERT_TRUE(node);
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, 104, 120);
    GdkTexture* texture = gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(popover)), node, &bounds);
    EXPECT_TRUE(gdk_texture_save_to_png(texture, (test::screenshotDir() / "attached-bubble-below.png").c_str()));
    std::vector<guchar> px(104 * 120 * 4);
    gdk_texture_download(texture, px.data(), 104 * 4);
    // Above the bubble's top edge, beside the arrow, nothing is drawn; inside it the fill.
    const auto alphaAt = [&](int x, int y) { return px[std::size_t(y * 104 + x) * 4 + 3]; };
    EXPECT_EQ(alphaAt(5, 3), 0) << "left of the arrow, above the bubble";
    EXPECT_GT(alphaAt(52, 8), 0) << "the arrow";
    EXPECT_GT(alphaAt(52, 70), 100) << "the bubble";
    g_object_unref(texture);
    gsk_render_node_unref(node);
    g_object_unref(paintable);

    // Clamps.
    bubble->setBorderWidth(10);
    EXPECT_EQ(bubble->borderWidth(), 2);
    bubble->setCornerRadius(1000);
    EXPECT_EQ(bubble->cornerRadius(), (2 * 2 + 100 - 20) / 2.0);
    bubble->setViewMargin(-4);
    EXPECT_EQ(bubble->viewMargin(), 0);
    bubble->setHasArrow(0.7f);
    EXPECT_FALSE(bubble->hasArrow());
    bubble->setHasArrow(1.2f);
    EXPECT_TRUE(bubble->hasArrow());
    bubble->hide();
}

TEST(RQAttachedWindow, AutomaticSideAndClosingThroughTheParent)
{
    Parent parent;
    // Near the parent's bottom edge with room on the right: right of the point.
    auto bubble = RQAttachedWindow::initWithView(fixedView(100, 100), {100, 395}, GTK_WINDOW(parent.window));
    ASSERT_TRUE(bubble);
    EXPECT_TRUE(bubble->side() == 2 || bubble->side() == 6 || bubble->side() == 7) << bubble->side();
    bool closeRequested = false;
    g_signal_connect(parent.window, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return TRUE;
    }), &closeRequested);
    bubble->performClose();
    EXPECT_TRUE(closeRequested);
}

TEST(RQAttachedWindow, BackgroundImageFillsTheBubbleAndMenusAreTheParents)
{
    Parent parent;
    auto bubble = RQAttachedWindow::initWithView(fixedView(60, 60), {300, 150}, GTK_WINDOW(parent.window), 1, 8);
    ASSERT_TRUE(bubble);
    bubble->setBorderWidth(0);
    // A 2 x 2 opaque green image, repeated over the bubble.
    std::vector<guchar> green = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
    GBytes* bytes = g_bytes_new(green.data(), green.size());
    GdkTexture* image = gdk_memory_texture_new(2, 2, GDK_MEMORY_R8G8B8A8, bytes, 8);
    g_bytes_unref(bytes);
    bubble->setBackgroundImage(image);
    bubble->setBackgroundImage(nullptr);
    EXPECT_EQ(bubble->backgroundImage(), image) << "no image changes nothing";
    g_object_unref(image);
    bubble->show();
    GtkWidget* popover = bubble->popover();
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(popover) && gtk_widget_get_width(popover) > 0; }, 5));
    RunLoop::runUntil([] { return false; }, 0.3);
    const int w = gtk_widget_get_width(popover), h = gtk_widget_get_height(popover);
    GdkPaintable* paintable = gtk_widget_paintable_new(popover);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, w, h);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    ASSERT_TRUE(node);
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, float(w), float(h));
    GdkTexture* texture = gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(popover)), node, &bounds);
    std::vector<guchar> px(std::size_t(w * h * 4));
    gdk_texture_download(texture, px.data(), gsize(w * 4));
    // Cairo's byte order: blue, green, red, alpha; the popover draws at 0.95 opacity.
    const guchar* mid = &px[std::size_t(((h * 2 / 3) * w + w / 2) * 4)];
    EXPECT_LT(mid[0], 40);
    EXPECT_GT(mid[1], 200);
    EXPECT_LT(mid[2], 40);
    g_object_unref(texture);
    gsk_render_node_unref(node);
    g_object_unref(paintable);
    bubble->hide();

    // Menu items are validated by the responders of the parent window.
    MenuCallbackTarget parentResponder({}, [](MenuItem& item) { return item.action() != "reload:"; }, {"reload:", "copy:"});
    ResponderChain::setProvider([&] { return std::vector<MenuTarget*>{&parentResponder}; });
    MenuItem reload("Reload", "reload:"), copy("Copy", "copy:"), other("Other", "other:");
    EXPECT_FALSE(bubble->validateMenuItem(reload));
    EXPECT_TRUE(bubble->validateMenuItem(copy));
    EXPECT_TRUE(bubble->validateMenuItem(other)) << "nobody handles it: the platform enables it";
    ResponderChain::setProvider({});
}

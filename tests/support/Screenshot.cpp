/*
 * Renders a widget to a texture off screen and saves it as a PNG in a folder named after the
 * running program. saveScreenshot asks renderWidget for the texture, writes it below screenshotDir
 * and releases it. Problems are reported as non-fatal test failures, so the functions still return
 * and callers must expect null or an empty path.
 */
#include "Screenshot.h"

#include "WebTestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

namespace orvane::test {

std::filesystem::path screenshotDir()
{
    std::error_code ec;
    // The link names the running executable: a program t_menu started in /build gets
    // /build/screenshots/t_menu. If the link cannot be read the folder is "unknown".
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec).filename();
    std::filesystem::path dir = std::filesystem::current_path() / "screenshots" / (ec ? "unknown" : program.string());
    std::filesystem::create_directories(dir);
    return dir;
}

GdkTexture* renderWidget(GtkWidget* widget)
{
    GtkRoot* root = gtk_widget_get_root(widget);
    EXPECT_TRUE(root) << "a rendering needs a widget inside a window";
    if (!root)
        return nullptr;
    // Waits for painted frames before reading the size, which is zero until the widget has been
    // laid out.
    waitForPaintedFrames(GTK_WIDGET(root), 5);
    const int width = gtk_widget_get_width(widget), height = gtk_widget_get_height(widget);
    EXPECT_GT(width, 0);
    EXPECT_GT(height, 0);
    if (width <= 0 || height <= 0)
        return nullptr;
    GdkPaintable* paintable = gtk_widget_paintable_new(widget);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, float(width), float(height));
    // The window's background behind what is drawn: the theme's colour, else
    // light or dark by the theme's text colour.
    GdkRGBA background;
    GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(root));
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (!gtk_style_context_lookup_color(style, "window_bg_color", &background)
        && !gtk_style_context_lookup_color(style, "theme_bg_color", &background)) {
        GdkRGBA text;
        gtk_style_context_get_color(style, &text);
        // Channels run from 0 to 1, so 1.5 is half of the largest sum: black text (0) gets the
        // light background, white text (3) the dark one.
        const bool darkText = text.red + text.green + text.blue < 1.5;
        background = darkText ? GdkRGBA{0.98f, 0.98f, 0.98f, 1} : GdkRGBA{0.14f, 0.14f, 0.14f, 1};
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    background.alpha = 1;
    gtk_snapshot_append_color(snapshot, &background, &bounds);
    gdk_paintable_snapshot(paintable, snapshot, width, height);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    GdkTexture* texture = nullptr;
    EXPECT_TRUE(node);
    if (node) {
        texture = gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(root)), node, &bounds);
        gsk_render_node_unref(node);
    }
    g_object_unref(paintable);
    return texture;
}

std::string saveScreenshot(GtkWidget* widget, const std::string& name)
{
    GdkTexture* texture = renderWidget(widget);
    if (!texture)
        return {};
    std::string path = (screenshotDir() / name).string();
    // A failed write fails the test, but the path is still answered.
    EXPECT_TRUE(gdk_texture_save_to_png(texture, path.c_str())) << path;
    std::cout << "screenshot: " << path << "\n";
    g_object_unref(texture);
    return path;
}

} // namespace orvane::test

/*
 * Turns an image name into a GdkTexture, drawn on a square cairo surface that is dropped once its
 * pixels are copied. toolbarImageNamed looks in its cache first; on a miss it either draws a
 * progress frame itself or finds the theme icon through the name table, tints that in enhanced
 * mode, and stores the result. throbberImages asks it for the frames one after the other. The name
 * table and the cache are function statics without a lock, so calls belong on the GTK thread.
 */
#include "browser/toolbar/ui/ToolbarImages.h"

#include "browser/toolbar/ToolbarImageTint.h"
#include "platform/Resources.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>

namespace orvane::ToolbarImages {

namespace {

// Side of every surface here; the buffer length and the loops in tint rely on no surface having
// another size.
constexpr int kPixels = ToolbarImageTint::kPixelSize;

// The caller gets a new texture and still owns the surface. GDK_MEMORY_DEFAULT is the
// premultiplied layout of cairo's ARGB32, so no conversion is needed.
GdkTexture* textureFromSurface(cairo_surface_t* surface)
{
    cairo_surface_flush(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // g_bytes_new copies, so the surface may be destroyed while the texture lives on. A row of 48
    // pixels at 4 bytes is 192 bytes, which makes 9216 bytes in all.
    GBytes* bytes = g_bytes_new(cairo_image_surface_get_data(surface), gsize(stride) * kPixels);
    GdkTexture* texture = gdk_memory_texture_new(kPixels, kPixels, GDK_MEMORY_DEFAULT, bytes, gsize(stride));
    g_bytes_unref(bytes);
    return texture;
}

// The theme icon drawn in one colour at 48 pixels, or null.
cairo_surface_t* drawIcon(const std::string& iconName, bool dark)
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return nullptr;
    GtkIconTheme* theme = gtk_icon_theme_get_for_display(display);
    // Asked first because the lookup below answers an unknown name with a "missing image" icon
    // instead of null.
    if (!gtk_icon_theme_has_icon(theme, iconName.c_str()))
        return nullptr;
    GtkIconPaintable* icon =
        gtk_icon_theme_lookup_icon(theme, iconName.c_str(), nullptr, kPixels, 1, GTK_TEXT_DIR_LTR, GtkIconLookupFlags(0));
    if (!icon)
        return nullptr;
    GtkSnapshot* snapshot = gtk_snapshot_new();
    GdkRGBA fg = dark ? GdkRGBA{1, 1, 1, 1} : GdkRGBA{0.18f, 0.2f, 0.21f, 1};
    // GTK reads these by position: foreground, error, warning, success. Only the foreground
    // follows the dark setting.
    GdkRGBA colors[4] = {fg, {0.8f, 0, 0, 1}, {0.9f, 0.6f, 0, 1}, {0.2f, 0.6f, 0.2f, 1}};
    gtk_symbolic_paintable_snapshot_symbolic(GTK_SYMBOLIC_PAINTABLE(icon), GDK_SNAPSHOT(snapshot), kPixels, kPixels,
                                             colors, 4);
    // This call consumes the snapshot, so it needs no unref. The node is null when nothing was
    // drawn, and the surface then stays transparent.
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    g_object_unref(icon);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kPixels, kPixels);
    if (node) {
        cairo_t* cr = cairo_create(surface);
        gsk_render_node_draw(node, cr);
        cairo_destroy(cr);
        gsk_render_node_unref(node);
    }
    return surface;
}

// Grey of every pixel, tinted in place.
void tint(cairo_surface_t* surface)
{
    // The pixels are changed behind cairo's back: flush before touching them, mark dirty
    // afterwards, or cairo may work with old contents.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < kPixels; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < kPixels; ++x) {
            std::uint32_t p = row[x];
            std::uint8_t a = p >> 24, r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
            auto t = ToolbarImageTint::tintPixel(ToolbarImageTint::greyOfPremultipliedRGB(r, g, b), a);
            // tintPixel's result is read as red, green, blue, alpha, while the pixel word holds
            // alpha in its top byte, then red, green, blue.
            row[x] = (std::uint32_t(t[3]) << 24) | (std::uint32_t(t[0]) << 16) | (std::uint32_t(t[1]) << 8) | t[2];
        }
    }
    cairo_surface_mark_dirty(surface);
}

// Twelve spokes; frame 0 is idle (all faint), frame n lights spoke n.
cairo_surface_t* drawThrobber(int frame, bool dark)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kPixels, kPixels);
    cairo_t* cr = cairo_create(surface);
    cairo_translate(cr, kPixels / 2.0, kPixels / 2.0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 4);
    const double c = dark ? 1.0 : 0.2;
    if (frame == 0) {
        // Idle: a quiet ring where the spinner turns while a page loads, so an
        // idle window never looks busy.
        cairo_set_line_width(cr, 2);
        cairo_set_source_rgba(cr, c, c, c, 0.25);
        cairo_arc(cr, 0, 0, 15, 0, 2 * M_PI);
        cairo_stroke(cr);
        cairo_destroy(cr);
        return surface;
    }
    for (int i = 0; i < kThrobberFrameCount; ++i) {
        double alpha = 0.18;
        if (frame > 0) {
            // Steps since the spoke was lit. Frame 1 gives spoke 0 age 0 (alpha 1.0) and spoke 11
            // age (0 - 11 + 12) % 12 = 1 (alpha 0.88); from age 7 on the floor of 0.18 holds.
            // Adding the count keeps the remainder from going negative.
            int age = ((frame - 1) - i + kThrobberFrameCount) % kThrobberFrameCount;
            alpha = std::max(0.18, 1.0 - age * 0.12);
        }
        // The quarter turn back puts spoke 0 at the top; as y grows downwards, the spokes then run
        // clockwise, with spoke 3 pointing right.
        const double angle = i * 2 * M_PI / kThrobberFrameCount - M_PI / 2;
        cairo_set_source_rgba(cr, c, c, c, alpha);
        cairo_move_to(cr, std::cos(angle) * 10, std::sin(angle) * 10);
        cairo_line_to(cr, std::cos(angle) * 20, std::sin(angle) * 20);
        cairo_stroke(cr);
    }
    cairo_destroy(cr);
    return surface;
}

// Read once, on first use. If the resource is missing or no dictionary, the table stays empty for
// the life of the process and no theme icon is found.
const Dictionary& imageTable()
{
    static const Dictionary table = [] {
        auto plist = Resources::propertyList("ToolbarImages.plist");
        return plist && plist->isDictionary() ? plist->asDictionary() : Dictionary{};
    }();
    return table;
}

} // namespace

std::string iconNameFor(const std::string& name)
{
    auto it = imageTable().find(name);
    return it != imageTable().end() && it->second.isString() ? it->second.asString() : std::string();
}

GdkTexture* toolbarImageNamed(const std::string& name, bool enhanced, bool dark)
{
    // Tinted copies (and the frames) are made once per image and kept.
    static std::map<std::tuple<std::string, bool, bool>, GdkTexture*> cache;
    // Failures are cached as null too, so a name that gave no image is not tried again.
    auto key = std::make_tuple(name, enhanced, dark);
    if (auto it = cache.find(key); it != cache.end())
        return it->second ? GDK_TEXTURE(g_object_ref(it->second)) : nullptr;

    cairo_surface_t* surface = nullptr;
    int frame = -1;
    // The length 11 is "throbber-" plus two characters: "throbber-5" goes to the name table
    // instead, and "throbber-13" passes here but fails the range check and gives null.
    if (std::sscanf(name.c_str(), "throbber-%d", &frame) == 1 && name.size() == 11) {
        if (frame >= 0 && frame <= kThrobberFrameCount)
            surface = drawThrobber(frame, dark);
    } else {
        std::string icon = iconNameFor(name);
        if (!icon.empty())
            surface = drawIcon(icon, dark);
        if (surface && enhanced)
            tint(surface);
    }
    GdkTexture* texture = surface ? textureFromSurface(surface) : nullptr;
    if (surface)
        cairo_surface_destroy(surface);
    cache[key] = texture; // the cache keeps its reference
    return texture ? GDK_TEXTURE(g_object_ref(texture)) : nullptr;
}

// The caller must release each texture in the list.
std::vector<GdkTexture*> throbberImages(bool enhanced, bool dark)
{
    std::vector<GdkTexture*> frames;
    // With twelve frames the loop ends at "throbber-13", the first name without an image.
    for (int i = 1; i <= 63; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "throbber-%02d", i);
        GdkTexture* t = toolbarImageNamed(name, enhanced, dark);
        if (!t)
            break;
        frames.push_back(t);
    }
    return frames;
}

} // namespace orvane::ToolbarImages

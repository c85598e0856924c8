/*
 * Converts between GDK textures and cairo image surfaces, and builds new images by painting on
 * such surfaces. Most paths have the same shape: get an ARGB32 surface, draw on it, copy its
 * pixels into a new texture, then destroy the surface. The two conversion functions are the ends
 * of that path, and the drag image, badge, tiling and paintable code all rely on them. A surface
 * handed out belongs to the caller, while textures come back in a counted reference, except the
 * folder icon, which a static keeps. Path elements are replayed on a context separately.
 */
#include "toolkit/ui/ImageExtras.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace orvane {

namespace ImageExtras {

cairo_surface_t* surfaceFromTexture(GdkTexture* texture)
{
    int w = gdk_texture_get_width(texture), h = gdk_texture_get_height(texture);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    // Cairo requires a flush before its pixel memory is written directly, and the mark-dirty call
    // afterwards so that it drops anything it cached about the old pixels.
    cairo_surface_flush(surface);
    // GDK's default memory format is the one of cairo's ARGB32 image surfaces.
    gdk_texture_download(texture, cairo_image_surface_get_data(surface), std::size_t(cairo_image_surface_get_stride(surface)));
    cairo_surface_mark_dirty(surface);
    return surface;
}

// Flushes first so that pending drawing reaches the pixel memory. An empty surface gives null,
// since a texture needs at least one pixel each way.
GRef<GdkTexture> textureFromSurface(cairo_surface_t* surface)
{
    cairo_surface_flush(surface);
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    if (w <= 0 || h <= 0)
        return nullptr;
    // The bytes are a copy, so the caller may destroy or redraw the surface afterwards. The size
    // counts whole rows: a surface 16 wide with a stride of 64 and 16 rows copies 1024 bytes.
    GBytes* bytes = g_bytes_new(cairo_image_surface_get_data(surface), gsize(stride) * gsize(h));
    GdkTexture* texture = gdk_memory_texture_new(w, h, GDK_MEMORY_DEFAULT, bytes, gsize(stride));
    // The texture holds its own reference to the bytes, so only the local one is dropped here.
    g_bytes_unref(bytes);
    return adoptGRef(texture);
}

GRef<GdkTexture> textureFromPaintable(GdkPaintable* paintable, int w, int h)
{
    if (!paintable)
        return nullptr;
    // One missing dimension is enough to replace both with the intrinsic size, so 32 by 0 does not
    // keep the 32. A paintable without an intrinsic size reports 0 and ends in null below.
    if (w <= 0 || h <= 0) {
        w = gdk_paintable_get_intrinsic_width(paintable);
        h = gdk_paintable_get_intrinsic_height(paintable);
    }
    if (w <= 0 || h <= 0)
        return nullptr;
    // A texture already at the wanted size is returned itself with an added reference, without a
    // redraw.
    if (GDK_IS_TEXTURE(paintable) && gdk_texture_get_width(GDK_TEXTURE(paintable)) == w &&
        gdk_texture_get_height(GDK_TEXTURE(paintable)) == h)
        return retainGRef(GDK_TEXTURE(paintable));
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, w, h);
    // Consumes the snapshot, so it needs no unref. The node is null when the paintable drew
    // nothing; the new surface then stays transparent and still becomes a texture.
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (node) {
        cairo_t* cr = cairo_create(surface);
        gsk_render_node_draw(node, cr);
        cairo_destroy(cr);
        gsk_render_node_unref(node);
    }
    auto texture = textureFromSurface(surface);
    cairo_surface_destroy(surface);
    return texture;
}

// The result is borrowed: callers must not unref it. A failed attempt leaves the static null, so
// the next call tries again.
GdkTexture* osFolderIcon()
{
    static GdkTexture* icon = nullptr;
    if (icon)
        return icon;
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return nullptr;
    GtkIconTheme* theme = gtk_icon_theme_get_for_display(display);
    GRef<GtkIconPaintable> paintable = adoptGRef(
        gtk_icon_theme_lookup_icon(theme, "folder", nullptr, 16, 1, GTK_TEXT_DIR_NONE, GtkIconLookupFlags(0)));
    if (!paintable)
        return nullptr;
    icon = textureFromPaintable(GDK_PAINTABLE(paintable.get()), 16, 16).release();
    return icon;
}

// Checks the dark preference first, then a theme name ending in "-dark". For "Adwaita-dark", 12
// characters, the comparison starts at offset 7; the name "-dark" alone does not count.
static bool prefersDarkText()
{
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings)
        return false;
    gboolean dark = FALSE;
    char* theme = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &theme, nullptr);
    std::string name = theme ? theme : "";
    g_free(theme);
    return dark || (name.size() > 5 && name.compare(name.size() - 5, 5, "-dark") == 0);
}

GRef<GdkTexture> dragImageWithIcon(GdkTexture* icon, const char* title)
{
    if (!icon || !title)
        return nullptr;

    // Measure the title in the small system font.
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* measure = cairo_create(scratch);
    PangoLayout* layout = pango_cairo_create_layout(measure);
    PangoFontDescription* font = nullptr;
    if (GtkSettings* settings = gtk_settings_get_default()) {
        char* name = nullptr;
        g_object_get(settings, "gtk-font-name", &name, nullptr);
        if (name)
            font = pango_font_description_from_string(name);
        g_free(name);
    }
    if (!font)
        font = pango_font_description_from_string("Sans");
    // Replaces the size from the settings but keeps the family and style. An absolute size is in
    // device units, so the font resolution does not change the measured title.
    pango_font_description_set_absolute_size(font, 11 * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout, title, -1);
    int titleWidth = 0, titleHeight = 0;
    pango_layout_get_pixel_size(layout, &titleWidth, &titleHeight);
    // Pango reports a line height even for empty text; zeroing it lets the icon alone decide the
    // height.
    if (!*title)
        titleWidth = titleHeight = 0;

    int iconWidth = gdk_texture_get_width(icon), iconHeight = gdk_texture_get_height(icon);
    // The 2 is the gap between icon and title. A 16 by 16 icon with a 40 by 14 title gives 58 by
    // 16, the title starting at x 18 and y 2.
    int width = iconWidth + titleWidth + 2;
    int height = std::max(iconHeight, titleHeight);

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    // Both sit on the bottom edge, the icon at the left.
    cairo_surface_t* iconSurface = surfaceFromTexture(icon);
    cairo_set_source_surface(cr, iconSurface, 0, height - iconHeight);
    cairo_paint_with_alpha(cr, 0.8);
    cairo_surface_destroy(iconSurface);
    if (titleWidth > 0) {
        double c = prefersDarkText() ? 1.0 : 0.0;
        cairo_set_source_rgba(cr, c, c, c, 0.8);
        cairo_move_to(cr, iconWidth + 2, height - titleHeight);
        // The layout was made for the measuring context, so it has to be brought in line with this
        // one before it is shown.
        pango_cairo_update_layout(cr, layout);
        pango_cairo_show_layout(cr, layout);
    }
    cairo_destroy(cr);
    g_object_unref(layout);
    cairo_destroy(measure);
    cairo_surface_destroy(scratch);

    auto texture = textureFromSurface(surface);
    cairo_surface_destroy(surface);
    return texture;
}

// Paints on a downloaded copy, so the given image is never changed. With a 32 by 32 image, a scale
// of 0.5 and a 64 by 64 badge, the badge covers 16 by 16 from (16, 16), and the context is scaled
// by 0.25.
GRef<GdkTexture> imageByApplyingBadge(GdkTexture* image, GdkTexture* badge, double withAlpha, double scale)
{
    if (!image)
        return nullptr;
    if (!badge)
        return retainGRef(image);
    int w = gdk_texture_get_width(image), h = gdk_texture_get_height(image);
    double bw = w * scale, bh = h * scale;
    cairo_surface_t* surface = surfaceFromTexture(image);
    // A zero scale would give cairo a matrix it cannot invert, so a badge without area is skipped
    // and the plain copy returned.
    if (bw > 0 && bh > 0) {
        cairo_t* cr = cairo_create(surface);
        cairo_surface_t* badgeSurface = surfaceFromTexture(badge);
        // Translating before scaling keeps the offset in image pixels; from here on, drawing is in
        // badge pixels.
        cairo_translate(cr, w - bw, h - bh);
        cairo_scale(cr, bw / gdk_texture_get_width(badge), bh / gdk_texture_get_height(badge));
        cairo_set_source_surface(cr, badgeSurface, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
        // Padding keeps the scaled badge's edges from fading into its surroundings.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        // Padding extends the badge's edge pixels without end, so without this clip the paint
        // would smear them over the rest of the image.
        cairo_rectangle(cr, 0, 0, gdk_texture_get_width(badge), gdk_texture_get_height(badge));
        cairo_clip(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_paint_with_alpha(cr, withAlpha);
        cairo_destroy(cr);
        cairo_surface_destroy(badgeSurface);
    }
    auto texture = textureFromSurface(surface);
    cairo_surface_destroy(surface);
    return texture;
}

void drawTiledInRect(cairo_t* cr, GdkTexture* image, const Rect& rect, Point origin, cairo_operator_t operation)
{
    if (!cr || !image)
        return;
    cairo_save(cr);
    cairo_surface_t* surface = surfaceFromTexture(image);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_matrix_t matrix;
    // A pattern matrix maps context coordinates to pattern coordinates, hence the minus signs:
    // with an origin of (10, 5), the context point (10, 5) reads the image's pixel (0, 0).
    cairo_matrix_init_translate(&matrix, -origin.x, -origin.y);
    cairo_pattern_set_matrix(pattern, &matrix);
    cairo_set_source(cr, pattern);
    cairo_set_operator(cr, operation);
    cairo_rectangle(cr, rect.minX(), rect.minY(), rect.width(), rect.height());
    cairo_fill(cr);
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(surface);
    cairo_restore(cr);
}

} // namespace ImageExtras

namespace BezierPathExtras {

// Does not begin a new path, so elements join whatever the context already holds; an arc is linked
// by a line to the current point if there is one.
void addToCairo(cairo_t* cr, const BezierPath& path)
{
    for (const auto& e : path.elements) {
        switch (e.kind) {
        case PathElement::Kind::MoveTo:
            cairo_move_to(cr, e.point.x, e.point.y);
            break;
        case PathElement::Kind::LineTo:
            cairo_line_to(cr, e.point.x, e.point.y);
            break;
        case PathElement::Kind::Arc: {
            // Element angles are in degrees and cairo takes radians. Direction matters: from 90 to
            // 0, the clockwise case sweeps 90 degrees downwards, while the other goes up to 360
            // and sweeps 270.
            double a1 = e.startAngle * M_PI / 180.0, a2 = e.endAngle * M_PI / 180.0;
            if (e.clockwise)
                cairo_arc_negative(cr, e.center.x, e.center.y, e.radius, a1, a2);
            else
                cairo_arc(cr, e.center.x, e.center.y, e.radius, a1, a2);
            break;
        }
        case PathElement::Kind::Close:
            cairo_close_path(cr);
            break;
        }
    }
}

} // namespace BezierPathExtras

} // namespace orvane

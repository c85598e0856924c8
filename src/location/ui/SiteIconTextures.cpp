/*
 * Turns image references into textures, paintables and icons, and keeps the textures made so far
 * in a cache shared by the whole process. Pixel and bundle images go through the texture path,
 * which both other functions reuse; theme images have no texture and are handed to GTK by name.
 * The cache has no lock, so calls must stay on one thread.
 */
#include "location/ui/SiteIconTextures.h"

#include "location/SiteIconImage.h"
#include "platform/Resources.h"

#include <algorithm>
#include <cmath>
#include <map>

// A texture shown in a smaller box: its intrinsic size is the box, and it is
// drawn into whatever size it is given. A 32-pixel site icon thus shows at 16
// points, each of its pixels used on a double-density screen.
struct OrvaneFittedPaintable {
    // GObject casts between the instance and its parent, so the parent must be the first member.
    GObject parent;
    // An owned reference, released in finalize.
    GdkTexture* texture;
    int width;
    int height;
};
struct OrvaneFittedPaintableClass {
    GObjectClass parent;
};

static void orvane_fitted_paintable_paintable_init(GdkPaintableInterface* iface);
G_DEFINE_TYPE_WITH_CODE(OrvaneFittedPaintable, orvane_fitted_paintable, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(GDK_TYPE_PAINTABLE, orvane_fitted_paintable_paintable_init))

static void orvane_fitted_paintable_finalize(GObject* object)
{
    g_clear_object(&reinterpret_cast<OrvaneFittedPaintable*>(object)->texture);
    G_OBJECT_CLASS(orvane_fitted_paintable_parent_class)->finalize(object);
}
static void orvane_fitted_paintable_class_init(OrvaneFittedPaintableClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = orvane_fitted_paintable_finalize;
}
static void orvane_fitted_paintable_init(OrvaneFittedPaintable* self)
{
    self->texture = nullptr;
    self->width = self->height = 0;
}
static void orvane_fitted_paintable_paintable_init(GdkPaintableInterface* iface)
{
    iface->snapshot = [](GdkPaintable* p, GdkSnapshot* snapshot, double width, double height) {
        gdk_paintable_snapshot(GDK_PAINTABLE(reinterpret_cast<OrvaneFittedPaintable*>(p)->texture), snapshot, width, height);
    };
    iface->get_flags = [](GdkPaintable*) {
        // Promises GTK that neither size nor contents change, so the fields must be set before the
        // paintable is handed out and left alone afterwards.
        return GdkPaintableFlags(GDK_PAINTABLE_STATIC_SIZE | GDK_PAINTABLE_STATIC_CONTENTS);
    };
    iface->get_intrinsic_width = [](GdkPaintable* p) { return reinterpret_cast<OrvaneFittedPaintable*>(p)->width; };
    iface->get_intrinsic_height = [](GdkPaintable* p) { return reinterpret_cast<OrvaneFittedPaintable*>(p)->height; };
}

namespace orvane::SiteIconTextures {

namespace {
std::map<std::string, GRef<GdkTexture>>& textures()
{
    static std::map<std::string, GRef<GdkTexture>> cache;
    return cache;
}
} // namespace

GRef<GdkTexture> textureForReference(const std::string& reference)
{
    if (reference.empty())
        return {};
    auto& cache = textures();
    // A hit skips the image lookup, so a reference keeps its first texture until the cache is
    // emptied. Failures are not stored and are looked up afresh on the next call.
    if (auto it = cache.find(reference); it != cache.end())
        return it->second;
    SiteIcon image = SiteIconImage::forReference(reference);
    if (!image)
        return {};
    GRef<GdkTexture> texture;
    if (image->kind() == SiteIconImage::Kind::Pixels) {
        // The bytes are a copy of the pixels, and the texture takes its own reference to them, so
        // the local one can be dropped at once.
        GBytes* bytes = g_bytes_new(image->rgba().data(), image->rgba().size());
        texture = adoptGRef(gdk_memory_texture_new(image->width(), image->height(), GDK_MEMORY_R8G8B8A8, bytes,
                                                   gsize(image->width()) * 4));
        g_bytes_unref(bytes);
    } else if (image->kind() == SiteIconImage::Kind::Bundle) {
        auto path = Resources::resourcePath(image->name() + ".png");
        if (path)
            texture = adoptGRef(gdk_texture_new_from_resource(path->c_str()));
    }
    if (texture) {
        // With 1025 entries held, the next new texture empties the map first. Textures still in
        // use survive through their holders' references.
        if (cache.size() > 1024)
            cache.clear();
        cache[reference] = texture;
    }
    return texture;
}

GRef<GdkPaintable> paintableForReference(const std::string& reference, int size)
{
    if (GRef<GdkTexture> texture = textureForReference(reference)) {
        const int w = gdk_texture_get_width(texture), h = gdk_texture_get_height(texture);
        // A size below 1 means no box: the texture is returned at its own size.
        if (size < 1 || (w <= size && h <= size))
            return retainGRef(GDK_PAINTABLE(texture.get()));
        // Scaled down to the box, keeping its proportions.
        const double scale = std::min(double(size) / w, double(size) / h);
        auto* fitted = static_cast<OrvaneFittedPaintable*>(g_object_new(orvane_fitted_paintable_get_type(), nullptr));
        fitted->texture = GDK_TEXTURE(g_object_ref(texture.get()));
        // A 32 x 16 picture in a box of 16 has scale 0.5 and becomes 16 x 8. At 200 x 4 the scale
        // is 0.08, the height rounds to 0 and is raised to 1.
        fitted->width = std::max(1, int(std::lround(w * scale)));
        fitted->height = std::max(1, int(std::lround(h * scale)));
        return adoptGRef(GDK_PAINTABLE(fitted));
    }
    SiteIcon image = SiteIconImage::forReference(reference);
    if (!image || image->kind() != SiteIconImage::Kind::Theme)
        return {};
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return {};
    GtkIconTheme* theme = gtk_icon_theme_get_for_display(display);
    // GTK answers with a placeholder icon for a name the theme lacks, so an unknown name does not
    // give null here.
    GtkIconPaintable* icon = gtk_icon_theme_lookup_icon(theme, image->name().c_str(), nullptr, size, 1,
                                                        GTK_TEXT_DIR_LTR, GtkIconLookupFlags(0));
    return adoptGRef(GDK_PAINTABLE(icon));
}

GRef<GIcon> iconForReference(const std::string& reference)
{
    SiteIcon image = SiteIconImage::forReference(reference);
    if (!image)
        return {};
    if (image->kind() == SiteIconImage::Kind::Theme)
        return adoptGRef(g_themed_icon_new(image->name().c_str()));
    GRef<GdkTexture> texture = textureForReference(reference);
    if (!texture)
        return {};
    // A menu icon carries the picture as PNG bytes at the texture's full size, encoded anew on
    // each call. Theme images returned earlier need only their name, and no display.
    GBytes* png = gdk_texture_save_to_png_bytes(texture.get());
    GRef<GIcon> icon = adoptGRef(g_bytes_icon_new(png));
    g_bytes_unref(png);
    return icon;
}

} // namespace orvane::SiteIconTextures

#include "location/ui/SiteIconTextures.h"

#include "location/SiteIconImage.h"
#include "platform/Resources.h"

#include <map>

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
    if (auto it = cache.find(reference); it != cache.end())
        return it->second;
    SiteIcon image = SiteIconImage::forReference(reference);
    if (!image)
        return {};
    GRef<GdkTexture> texture;
    if (image->kind() == SiteIconImage::Kind::Pixels) {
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
        if (cache.size() > 1024)
            cache.clear();
        cache[reference] = texture;
    }
    return texture;
}

GRef<GdkPaintable> paintableForReference(const std::string& reference, int size)
{
    if (GRef<GdkTexture> texture = textureForReference(reference))
        return retainGRef(GDK_PAINTABLE(texture.get()));
    SiteIcon image = SiteIconImage::forReference(reference);
    if (!image || image->kind() != SiteIconImage::Kind::Theme)
        return {};
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return {};
    GtkIconTheme* theme = gtk_icon_theme_get_for_display(display);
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
    GBytes* png = gdk_texture_save_to_png_bytes(texture.get());
    GRef<GIcon> icon = adoptGRef(g_bytes_icon_new(png));
    g_bytes_unref(png);
    return icon;
}

} // namespace orvane::SiteIconTextures

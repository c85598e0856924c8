/*
 * Answers font questions from Pango's default Cairo font map. One method lists its families, the
 * other loads a described font and accepts it only if the family that came back is the one asked
 * for; install hands a shared instance to PreferenceManager.
 */
#include "profile/ui/PangoFontCatalog.h"

#include <pango/pangocairo.h>

namespace orvane {

std::vector<std::string> PangoFontCatalog::familyNames() const
{
    std::vector<std::string> names;
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoFontFamily** families = nullptr;
    int count = 0;
    pango_font_map_list_families(map, &families, &count);
    for (int i = 0; i < count; ++i)
        names.emplace_back(pango_font_family_get_name(families[i]));
    // Only the array belongs to the caller; the families stay with the map.
    g_free(families);
    return names;
}

std::optional<std::string> PangoFontCatalog::familyForFontName(const std::string& name, double points) const
{
    // Pango always substitutes some font; only an exact family or face match counts.
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoFontDescription* desc = pango_font_description_from_string(name.c_str());
    // Replaces a size given in the name. Pango counts in 1/1024 points, so 12 points become 12288.
    pango_font_description_set_size(desc, int(points * PANGO_SCALE));
    PangoContext* context = pango_font_map_create_context(map);
    std::optional<std::string> result;
    if (PangoFont* font = pango_font_map_load_font(map, context, desc)) {
        PangoFontDescription* got = pango_font_describe(font);
        const char* requested = pango_font_description_get_family(desc);
        const char* family = pango_font_description_get_family(got);
        // Case is ignored, and the answer takes the loaded font's spelling. It is copied before
        // the description that owns it is freed.
        if (requested && family && g_ascii_strcasecmp(requested, family) == 0)
            result = family;
        pango_font_description_free(got);
        g_object_unref(font);
    }
    g_object_unref(context);
    pango_font_description_free(desc);
    return result;
}

void PangoFontCatalog::install() { PreferenceManager::setFontCatalog(std::make_shared<PangoFontCatalog>()); }

} // namespace orvane

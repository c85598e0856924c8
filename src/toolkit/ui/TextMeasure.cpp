/*
 * Builds functions that answer how wide a text is on one line. Both shorter factories end in
 * measureWithContext, whose returned function keeps the context and font alive and calls
 * widthOfString with a fresh layout each time.
 */
#include "toolkit/ui/TextMeasure.h"

#include "platform/GRef.h"

#include <memory>
#include <pango/pangocairo.h>

namespace orvane {

double TextMeasure::widthOfString(PangoContext* context, const PangoFontDescription* font, const std::string& text)
{
    GRef<PangoLayout> layout = adoptGRef(pango_layout_new(context));
    if (font)
        pango_layout_set_font_description(layout, font);
    // Line breaks are shown as a glyph instead of starting a new line, so "a\nb" is measured as
    // one line.
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    pango_layout_set_text(layout, text.c_str(), int(text.size()));
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    // Pango counts in 1024ths of a unit: 51200 becomes 50.
    return double(logical.width) / PANGO_SCALE;
}

StringUtils::WidthMeasure TextMeasure::measureWithContext(PangoContext* context, const PangoFontDescription* font)
{
    GRef<PangoContext> ctx = retainGRef(context);
    // Copies of the returned function share this one font copy, freed with the last of them.
    std::shared_ptr<PangoFontDescription> desc(font ? pango_font_description_copy(font) : nullptr,
                                               [](PangoFontDescription* d) { if (d) pango_font_description_free(d); });
    return [ctx, desc](const std::string& text) { return widthOfString(ctx, desc.get(), text); };
}

StringUtils::WidthMeasure TextMeasure::measureForWidget(GtkWidget* widget)
{
    return measureWithContext(gtk_widget_get_pango_context(widget), nullptr);
}

StringUtils::WidthMeasure TextMeasure::measureWithFont(const std::string& fontDescription)
{
    GRef<PangoContext> ctx = adoptGRef(pango_font_map_create_context(pango_cairo_font_map_get_default()));
    PangoFontDescription* desc = pango_font_description_from_string(fontDescription.c_str());
    auto measure = measureWithContext(ctx, desc);
    // The measure holds its own copy by now.
    pango_font_description_free(desc);
    return measure;
}

} // namespace orvane

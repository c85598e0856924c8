#pragma once
// Width of text drawn on one line, for truncation by width
// (StringUtils::truncateToWidth). The text attributes are a Pango font
// description and the Pango context that draws it (a widget's, usually).

#include "toolkit/StringExtras.h"

#include <gtk/gtk.h>
#include <string>

namespace orvane {

class TextMeasure {
public:
    // Measures with the context and font (font null: the context's own font).
    static StringUtils::WidthMeasure measureWithContext(PangoContext* context, const PangoFontDescription* font);
    // Measures with the widget's Pango context, as the widget would draw a label.
    static StringUtils::WidthMeasure measureForWidget(GtkWidget* widget);
    // Measures with a font described as text ("Sans 12"), without a display.
    static StringUtils::WidthMeasure measureWithFont(const std::string& fontDescription);
    // Logical width of one line of text in device-independent pixels.
    static double widthOfString(PangoContext* context, const PangoFontDescription* font, const std::string& text);
};

} // namespace orvane

#pragma once
// Site icon image references (SiteIconImage.h) as GTK images: a paintable for
// image widgets and entries, a GIcon for menu items. Bundle images are found by
// their name with ".png"; theme icons need a display.

#include "platform/GRef.h"

#include <gtk/gtk.h>

#include <string>

namespace orvane::SiteIconTextures {

// Null for an empty or unknown reference. A picture larger than `size` points on
// a side is scaled down to fit a square of that side, keeping its proportions
// (never up); theme icons are looked up at that size.
GRef<GdkPaintable> paintableForReference(const std::string& reference, int size = 16);
// The picture of a decoded icon or bundle image as a texture; null otherwise.
GRef<GdkTexture> textureForReference(const std::string& reference);
GRef<GIcon> iconForReference(const std::string& reference);

} // namespace orvane::SiteIconTextures

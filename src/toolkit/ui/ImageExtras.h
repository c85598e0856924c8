#pragma once
// Image operations of the toolkit. Images are GdkTextures (immutable pixel
// images in points, one pixel per point); drawing happens with cairo.
// Grouped as ImageExtras (images) and BezierPathExtras::addToCairo, which
// replays a path description on a cairo context.

#include "platform/GRef.h"
#include "platform/Geometry.h"

#include <gtk/gtk.h>

namespace orvane {

namespace ImageExtras {

// The shared small folder icon: the icon theme's "folder" at 16 by 16, made on
// first use and kept for the life of the process (null without a display).
GdkTexture* osFolderIcon();

// A drag image: the icon followed by the title in the small system font, both
// at 0.8 opacity. Null when the icon or the title is missing.
GRef<GdkTexture> dragImageWithIcon(GdkTexture* icon, const char* title);

// A copy of the image with the badge drawn over its bottom right corner, the
// badge scaled to the image's size times `scale` and drawn with `alpha` as
// opacity. Without a badge, the image itself.
GRef<GdkTexture> imageByApplyingBadge(GdkTexture* image, GdkTexture* badge, double withAlpha, double scale);

// Fills `rect` of the context with the image repeated, the pattern's phase at
// `origin`, with the given operator; the context's state is left as it was.
void drawTiledInRect(cairo_t* cr, GdkTexture* image, const Rect& rect, Point origin, cairo_operator_t operation);

// The paintable drawn into a texture of w by h pixels (its intrinsic size for
// 0 by 0); null without a paintable or a size.
GRef<GdkTexture> textureFromPaintable(GdkPaintable* paintable, int w = 0, int h = 0);

// Pixel conversions between textures and cairo image surfaces.
cairo_surface_t* surfaceFromTexture(GdkTexture* texture);
GRef<GdkTexture> textureFromSurface(cairo_surface_t* surface);

} // namespace ImageExtras

namespace BezierPathExtras {
// Appends the path's elements to the context's current path.
void addToCairo(cairo_t* cr, const BezierPath& path);
} // namespace BezierPathExtras

} // namespace orvane

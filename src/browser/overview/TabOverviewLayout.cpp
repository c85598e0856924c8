/*
 * Computes the tab overview's geometry from counts and sizes alone, keeping no state.
 * thumbnailFrames takes its columns and rows from gridSizeFor, while imageRect works inside one
 * thumbnail, where y grows the other way. The ring functions step through the same tab order by
 * index.
 */
#include "browser/overview/TabOverviewLayout.h"

#include <cmath>

namespace orvane::TabOverviewLayout {

GridSize gridSizeFor(std::size_t count)
{
    if (count == 0)
        return {};
    auto columns = std::size_t(std::ceil(std::sqrt(double(count))));
    // Integer division rounded up: 5 thumbnails give 3 columns and (5 + 2) / 3 = 2 rows.
    return {columns, (count + columns - 1) / columns};
}

std::vector<Rect> thumbnailFrames(std::size_t count, double width, double height)
{
    std::vector<Rect> frames;
    GridSize g = gridSizeFor(count);
    if (!g.columns || !g.rows)
        return frames;
    const float W = float(width), H = float(height);
    const float c = float(g.columns), r = float(g.rows);
    const float w = (W - kGap * (c + 1)) / c;
    const float h = w * H / W;
    const float top = (H - (r * h + kGap * (r + 1))) / 2 + kGap;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t row = i / g.columns, column = i % g.columns;
        float x = kGap;
        // Thumbnails left for the last row: 5 in 3 columns leave 5 - 3 = 2, centred as a block.
        std::size_t inLastRow = count - (g.rows - 1) * g.columns;
        if (row == g.rows - 1 && inLastRow < g.columns)
            x = (W - (float(inLastRow) * (w + kGap) + kGap)) / 2 + kGap;
        x += float(column) * (w + kGap);
        float y = top + float(row) * (h + kGap);
        frames.emplace_back(x, y, w, h);
    }
    return frames;
}

Rect imageRect(Size thumbnail, Size image)
{
    Rect area(0, kTitleHeight, thumbnail.width, thumbnail.height - kTitleHeight);
    if (image.width > 0 && image.height > 0) {
        double sx = area.width() / image.width;
        double sy = area.height() / image.height;
        // The smaller scale wins so that the image fits: 200 by 100 in an area of 100 by 80 has sx
        // 0.5 and sy 0.8, so the height becomes 50.
        if (sy > sx) {
            area.size.height = image.height * sx; // keeps its bottom edge
        } else {
            area.size.width = image.width * sy;
            area.origin.x = (thumbnail.width - area.width()) / 2;
        }
    }
    return Rect(area.minX() + kImageInset, area.minY() + kImageInset, area.width() - 2 * kImageInset,
                area.height() - 2 * kImageInset);
}

std::size_t nextInRing(std::size_t index, std::size_t count) { return count ? (index + 1) % count : 0; }
// Adding count before subtracting keeps the unsigned index from wrapping at 0.
std::size_t previousInRing(std::size_t index, std::size_t count) { return count ? (index + count - 1) % count : 0; }

bool spaceChooses(unsigned modifierFlags) { return modifierFlags == 0; }

} // namespace orvane::TabOverviewLayout

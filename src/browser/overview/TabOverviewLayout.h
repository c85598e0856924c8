#pragma once
// The arithmetic of the tab overview: the grid of thumbnails (columns, rows,
// margins and gaps of 25 points, thumbnails of the grid's aspect ratio, the block
// centred vertically and a short last row centred), where a thumbnail draws its
// page image, the ring the keyboard walks, and which key chooses a thumbnail.
// The grid's coordinates are flipped (y grows downwards); a thumbnail's are not.

#include "platform/Geometry.h"

#include <cstddef>
#include <vector>

namespace orvane::TabOverviewLayout {

constexpr float kGap = 25;
constexpr double kTitleHeight = 20;
constexpr double kImageInset = 5;

struct GridSize {
    std::size_t columns = 0;
    std::size_t rows = 0;
};
// Columns: the ceiling of the square root of the count; rows: enough for the count.
GridSize gridSizeFor(std::size_t count);

// The frames of n thumbnails in a grid of the given size (flipped), in tab order.
// Computed in single precision and not rounded, as the grid draws them.
std::vector<Rect> thumbnailFrames(std::size_t count, double width, double height);

// Where a thumbnail of the given size draws an image of the given size
// (unflipped: the 20-point title strip lies at the bottom). The image keeps its
// aspect ratio and is inset by 5 points.
Rect imageRect(Size thumbnail, Size image);

// The keyboard ring: thumbnail k leads to k + 1, the last to the first.
std::size_t nextInRing(std::size_t index, std::size_t count);
std::size_t previousInRing(std::size_t index, std::size_t count);

// Space chooses a thumbnail only with no modifier flag at all (not even Caps Lock).
bool spaceChooses(unsigned modifierFlags);

} // namespace orvane::TabOverviewLayout

#pragma once
// The bookmark bar's arithmetic: buttons laid out in rows that wrap, the bar's
// height, where a layout must start again after a resize, where a drop would
// go (the anchor button and the position beside or onto it) and the rectangle
// of its insertion highlight. Coordinates are the bar's, y growing downwards.

#include "platform/Geometry.h"

#include <cstddef>
#include <vector>

namespace orvane {

class BookmarkToolbarLayout {
public:
    static constexpr double kMargin = 5;        // left and right margins, and the gap between buttons
    static constexpr double kButtonHeight = 22;
    static constexpr double kRowSpacing = 24;
    static constexpr double kMinButtonWidth = 16;
    static constexpr double kMaxButtonWidth = 150;
    static constexpr double kSingleRowHeight = 29;

    // Lays the buttons out from index `start` (the frames before it stay) for a
    // bar `width` wide; `naturalWidths` are the buttons' own widths. Answers
    // the bar's height.
    static double computeHeight(double width, std::size_t start, const std::vector<double>& naturalWidths,
                                std::vector<Rect>& frames);
    // After the bar's width changed: the first button that no longer fits its
    // row or sits on a later row (0 when none).
    static std::size_t reflowStartAfterResize(const std::vector<Rect>& frames, double width);

    // Drop positions: 0 nowhere, 1 onto the anchor (a folder), 2 before it, 3 after it.
    enum Position { kNowhere = 0, kOnto = 1, kBefore = 2, kAfter = 3 };
    struct DropAnchor {
        long anchor = -1; // button index, -1 none
        int position = kNowhere;
        bool operator==(const DropAnchor&) const = default;
    };
    // Where a drop at `point` goes over buttons with these frames (folder
    // buttons marked); `source` is the index of the dragged button (-1 when
    // the drag comes from elsewhere), next to which a drop changes nothing.
    static DropAnchor findDropAnchor(const Point& point, const std::vector<Rect>& frames,
                                     const std::vector<bool>& isFolder, const Size& barSize, long source);
    // The highlight of a drop position (a null anchor counts as an empty frame).
    static Rect insertionHiliteRect(const Rect* anchor, int position);
};

} // namespace orvane

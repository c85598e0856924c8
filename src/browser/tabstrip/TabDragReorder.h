#pragma once
// The arithmetic of reordering tabs by dragging one along the tab strip: the
// dragged tab leaves the row and floats under the pointer, the others slide
// aside to open a gap where it would land, and the release (or Escape) decides
// the tab's new place. Tabs are named by their tags; slots are positions in
// the tab list, each with the x its button had when the drag began.

#include <cstdint>
#include <optional>
#include <vector>

namespace orvane {

class TabDragReorder {
public:
    using Tag = std::int64_t;

    struct Slide {
        Tag tab = 0;
        long toSlot = 0;
        bool operator==(const Slide&) const = default;
    };

    // The floating image's x: under the pointer at its grab offset, held
    // between the left end of the tabs area and its right end less the
    // image's width (so a pointer far left leaves it pinned until the pointer
    // passes the grab point again).
    static double floatingX(double pointerX, double grabOffset, double leftLimit, double rightLimit);

    // A drag begins on the tab at `draggedIndex` of `order` (the list's tags in
    // order). `slotX` holds the x of every slot; `rightmostVisible` is the last
    // shown index.
    void begin(std::vector<Tag> order, std::vector<double> slotX, long draggedIndex, long rightmostVisible);
    void end();
    bool isDragging() const { return mDragging; }

    Tag draggedTab() const { return mDragged; }
    long gapSlot() const { return mGap; }
    long originalIndex() const { return mOriginal; }
    long rightmostVisible() const { return mRightmostVisible; }
    const std::vector<Tag>& order() const { return mOrder; }
    double slotX(long slot) const;
    long indexInOrder(Tag tag) const;

    // Which tab the gap should move to: the one whose current frame holds the
    // floating image's centre (frames in drag order, the dragged tab's
    // ignored); else, when the image's left edge is past the right edge of the
    // last shown tab, that tab. Nothing otherwise.
    struct Frame {
        double x = 0, width = 0;
    };
    std::optional<long> targetIndex(double floatingCenterX, double floatingLeftX, const std::vector<Frame>& framesInOrder) const;

    // Opens the gap at drag-order index `target` for a pointer moving by dx;
    // `targetDirection` is the target's slide direction (0 left, 1 right, 2 at
    // rest). Answers the slides to start, in order; the gap and the order follow.
    std::vector<Slide> moveGap(long target, double dx, int targetDirection);

    // Where the released tab lands: the gap, or with Escape its start index.
    long landingSlot(bool escape) const { return escape ? mOriginal : mGap; }

    // Another tab closed while dragging: the others close up from the left
    // around the gap; answers where each remaining tab goes. The dragged tab's
    // own closing ends the drag (answers nothing).
    std::vector<Slide> tabClosed(Tag tag);

private:
    bool mDragging = false;
    Tag mDragged = 0;
    long mGap = 0;
    long mOriginal = 0;
    long mRightmostVisible = 0;
    std::vector<Tag> mOrder;
    std::vector<double> mSlotX;
};

} // namespace orvane

/*
 * Tracks the tab order during a drag. begin copies the order and slot positions; for each pointer
 * move, targetIndex finds the tab whose place is wanted and moveGap shifts the gap there,
 * returning the slides to animate. During a drag the dragged tag stays in mOrder at index mGap,
 * and moveGap and tabClosed both restore that before they return.
 */
#include "browser/tabstrip/TabDragReorder.h"

#include <algorithm>

namespace orvane {

double TabDragReorder::floatingX(double pointerX, double grabOffset, double leftLimit, double rightLimit)
{
    // The left limit is applied last, so it wins when the right limit lies left of it. std::clamp
    // would not allow such limits.
    return std::max(leftLimit, std::min(pointerX - grabOffset, rightLimit));
}

void TabDragReorder::begin(std::vector<Tag> order, std::vector<double> slotX, long draggedIndex, long rightmostVisible)
{
    mOrder = std::move(order);
    mSlotX = std::move(slotX);
    // An index outside the order starts no drag, and moveGap and tabClosed then do nothing.
    mDragging = draggedIndex >= 0 && draggedIndex < long(mOrder.size());
    mDragged = mDragging ? mOrder[std::size_t(draggedIndex)] : 0;
    mGap = mOriginal = draggedIndex;
    mRightmostVisible = std::min(rightmostVisible, long(mOrder.size()) - 1);
}

void TabDragReorder::end()
{
    // The gap and the original index are kept, so landingSlot still answers after the end.
    mDragging = false;
    mOrder.clear();
    mSlotX.clear();
}

double TabDragReorder::slotX(long slot) const
{
    if (slot < 0 || slot >= long(mSlotX.size()))
        return 0;
    return mSlotX[std::size_t(slot)];
}

long TabDragReorder::indexInOrder(Tag tag) const
{
    auto it = std::find(mOrder.begin(), mOrder.end(), tag);
    return it == mOrder.end() ? -1 : long(it - mOrder.begin());
}

std::optional<long> TabDragReorder::targetIndex(double centerX, double leftX, const std::vector<Frame>& frames) const
{
    for (long i = 0; i < long(frames.size()) && i < long(mOrder.size()); ++i) {
        if (mOrder[std::size_t(i)] == mDragged)
            continue;
        const Frame& f = frames[std::size_t(i)];
        // The right edge is excluded, so a centre on the edge between two touching tabs belongs to
        // the right one.
        if (centerX >= f.x && centerX < f.x + f.width)
            return i;
    }
    long last = mRightmostVisible;
    if (last >= 0 && last < long(frames.size()) && mOrder[std::size_t(last)] != mDragged) {
        const Frame& f = frames[std::size_t(last)];
        if (leftX > f.x + f.width)
            return last;
    }
    return std::nullopt;
}

std::vector<TabDragReorder::Slide> TabDragReorder::moveGap(long target, double dx, int targetDirection)
{
    std::vector<Slide> slides;
    if (!mDragging || target < 0 || target >= long(mOrder.size()))
        return slides;
    // Already on its way.
    if ((targetDirection == 1 && dx <= 0) || (targetDirection == 0 && dx > 0))
        return slides;
    if (target == mGap)
        return slides;
    long t = target;
    // The tabs between gap and target each move one slot towards the old gap. With A B C D, A
    // dragged and target 2, the slides are C to 1 and B to 0, leaving B C A D.
    if (dx > 0) {
        while (t > mGap) {
            slides.push_back({mOrder[std::size_t(t)], t - 1});
            --t;
        }
    } else {
        while (t < mGap) {
            slides.push_back({mOrder[std::size_t(t)], t + 1});
            ++t;
        }
    }
    // A move against the side the target is on opens nothing.
    if (slides.empty())
        return slides;
    mOrder.erase(mOrder.begin() + mGap);
    // The erase has shortened the list, so inserting at target gives the dragged tab exactly that
    // final index, the last one included.
    mOrder.insert(mOrder.begin() + target, mDragged);
    mGap = target;
    return slides;
}

std::vector<TabDragReorder::Slide> TabDragReorder::tabClosed(Tag tag)
{
    std::vector<Slide> slides;
    if (!mDragging)
        return slides;
    if (tag == mDragged) {
        end();
        return slides;
    }
    long index = indexInOrder(tag);
    if (index < 0)
        return slides;
    mOrder.erase(mOrder.begin() + index);
    // This must read the last visible index before it is lowered below. A gap at that edge moves
    // left with it and so stays in view.
    if (mGap == mRightmostVisible || mGap >= long(mOrder.size()))
        mGap = std::max(0L, mGap - 1);
    if (mRightmostVisible > 0)
        --mRightmostVisible;
    // The remaining tabs keep their order and fill the slots around the gap.
    std::vector<Tag> others;
    for (Tag t : mOrder)
        if (t != mDragged)
            others.push_back(t);
    // Every remaining tab gets a slide, even one already in place. With A B C D, B dragged and A
    // closed, C goes to 0 and D to 2, while the gap stays at 1.
    mOrder.clear();
    long slot = 0;
    for (Tag t : others) {
        if (slot == mGap) {
            mOrder.push_back(mDragged);
            ++slot;
        }
        mOrder.push_back(t);
        slides.push_back({t, slot});
        ++slot;
    }
    // A gap after the last remaining tab is never met in the loop, so the dragged tab is added
    // here.
    if (long(mOrder.size()) == mGap)
        mOrder.push_back(mDragged);
    return slides;
}

} // namespace orvane

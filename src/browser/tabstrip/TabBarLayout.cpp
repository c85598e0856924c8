/*
 * Computes the horizontal tab strip's geometry and scroll positions from plain numbers, without
 * touching any widget. The central function is layout: it tries the row without scroll buttons,
 * switches to overflow when tabs would get too narrow, then picks the first shown tab and builds
 * the frames. The scroll functions return a new first index, which fits the previous state that
 * the next layout reads. BackgroundClicks is the one piece that keeps state between calls.
 */
#include "browser/tabstrip/TabBarLayout.h"

#include <algorithm>
#include <cmath>

namespace orvane::TabBarLayout {

double tabBarHeight(bool enhancedMode, bool compactToolbar)
{
    return enhancedMode && !compactToolbar ? kTallBarHeight : kCompactBarHeight;
}

Rect tabsRect(const Metrics& m, bool overflow)
{
    if (!overflow)
        return Rect(kTabsInset, 0, m.width - 2 * kTabsInset, m.height);
    double x = m.scrollLeftWidth;
    // The gap before the menu button counts too. A width of 500 with scroll buttons of 20 each, a
    // gap of 2 and a menu button of 20 leaves 438 for tabs, starting at x 20.
    double w = m.width - (m.scrollLeftWidth + m.scrollRightWidth + m.dividerWidth + m.menuButtonWidth);
    return Rect(x, 0, w, m.height);
}

long scrollIndexToVisible(long firstShown, long shownCount, long index)
{
    if (index < firstShown)
        return index;
    // Scrolls just far enough to make index the last shown tab: with tabs 2 to 5 shown, asking for
    // 7 gives 4, so 4 to 7 show.
    if (index > firstShown + shownCount - 1)
        return index - shownCount + 1;
    return firstShown;
}

Result layout(const Metrics& m, long count, std::optional<long> selected, PreviousState previous, bool preserve)
{
    Result r;
    // A selection outside the list counts as none, so the scrolling below cannot aim at a missing
    // tab.
    if (selected && (*selected < 0 || *selected >= count))
        selected.reset();
    // A strip that was not in overflow showed every tab, whatever range the previous state holds.
    long previousShown = previous.overflow ? previous.shownCount : count;
    long previousFirst = previous.overflow ? previous.firstShown : 0;
    bool selectedWasShown = selected && *selected >= previousFirst && *selected < previousFirst + previousShown;
    // In a strip already in overflow the selection is followed just when preserve is set and the
    // tab was in view. Otherwise the user's scroll position stands, even with the selected tab out
    // of sight.
    bool followSelection = !previous.overflow || (preserve && selectedWasShown);

    // Leaves before the division by count; the empty result has no frames.
    if (count <= 0)
        return r;
    double base = std::floor(tabsRect(m, false).width() / double(count));
    // A single tab never overflows, however narrow the strip. In a strip of 500, five tabs would
    // get floor(490 / 5) = 98 each, so it overflows.
    r.overflow = base < kMinimumTabWidth && count >= 2;
    if (r.overflow) {
        double w = tabsRect(m, true).width();
        // At least one tab shows even when less than 100 is left. A width of 438 gives 4 tabs of
        // 109.
        r.shownCount = std::clamp(long(std::floor(w / kMinimumTabWidth)), 1L, count);
        r.tabWidth = std::floor(w / double(r.shownCount));
        r.firstShown = std::clamp(previous.firstShown, 0L, count - 1);
        // After tabs close or the strip widens, the old start may leave empty room at the end.
        // With start 4, 4 shown and 5 tabs, it moves back to 1. This comes before the selection is
        // followed, which needs a full range.
        if (r.firstShown + r.shownCount > count)
            r.firstShown = scrollIndexToVisible(r.firstShown, r.shownCount, count - r.shownCount);
        if (followSelection && selected)
            r.firstShown = scrollIndexToVisible(r.firstShown, r.shownCount, *selected);
    } else {
        r.firstShown = 0;
        r.shownCount = count;
        r.tabWidth = std::min(kMaximumTabWidth, base);
    }

    Rect tabs = tabsRect(m, r.overflow);
    // Rounding down leaves a few points, given out one per tab from the left: 438 - 4 * 109 = 2,
    // so the first two tabs become 110 wide. At the maximum width nothing is given out and the
    // rest of the strip stays empty.
    double leftover = r.tabWidth < kMaximumTabWidth ? tabs.width() - double(r.shownCount) * r.tabWidth : 0;
    double x = tabs.minX();
    for (long i = 0; i < r.shownCount; ++i) {
        double w = r.tabWidth;
        if (leftover > 0.5) {
            w += 1;
            leftover -= 1;
        }
        r.buttonFrames.emplace_back(x, 0, w, m.height);
        x += w;
    }

    if (r.overflow) {
        // The overflow buttons stand 5 points above the strip's bottom edge.
        double h = std::min(kOverflowButtonHeight, m.height);
        // A height of 24 gives y 0; a height of 30 gives y 3, with 8 points below the buttons.
        double y = std::max(0.0, m.height - ((m.height - kCompactBarHeight) * 0.5 + 5) - h);
        r.scrollLeftFrame = Rect(0, y, m.scrollLeftWidth, h);
        r.scrollRightFrame = Rect(tabs.maxX(), y, m.scrollRightWidth, h);
        r.menuButtonFrame = Rect(tabs.maxX() + m.scrollRightWidth + m.dividerWidth, y, m.menuButtonWidth, h);
        r.scrollLeftEnabled = r.firstShown != 0;
        r.scrollRightEnabled = r.firstShown + r.shownCount != count;
    }
    return r;
}

long scrollLeft(long firstShown, long shownCount, bool page)
{
    // A page step stops at the first tab: from start 3 with 5 shown it goes 3 back, not 5.
    long step = page ? std::min(firstShown, shownCount) : 1;
    return firstShown > 0 ? firstShown - step : firstShown;
}

long scrollRight(long firstShown, long shownCount, long count, bool page)
{
    long remaining = count - firstShown - shownCount;
    long step = page ? std::min(remaining, shownCount) : 1;
    return remaining > 0 ? firstShown + step : firstShown;
}

int wheelDirection(double dx, double dy)
{
    double v = dx != 0 ? dx : dy;
    if (v == 0)
        return 0;
    return v < 0 ? 1 : -1;
}

std::vector<Dividers> dividers(long firstShown, long shownCount, std::optional<long> selected)
{
    std::vector<Dividers> d(std::size_t(std::max(0L, shownCount)));
    auto shown = [&](long index) { return index >= firstShown && index < firstShown + shownCount; };
    // The selected tab loses its own right divider and its left neighbour's. When it is the first
    // shown, that neighbour has no entry in the result and is passed over.
    if (selected && shown(*selected)) {
        d[std::size_t(*selected - firstShown)].right = false;
        if (*selected > 0 && shown(*selected - 1))
            d[std::size_t(*selected - 1 - firstShown)].right = false;
    }
    return d;
}

std::vector<long> overflowMenuSeparatorIndices(long firstShown, long shownCount, long count)
{
    bool after = firstShown + shownCount < count;
    bool before = firstShown > 0;
    // The second index counts the separator already inserted. With start 2 and 3 shown of 8, the
    // separators stand at 2 and 6, around the shown tabs at 3 to 5.
    if (after && before)
        return {firstShown, firstShown + shownCount + 1};
    if (after)
        return {firstShown + shownCount};
    if (before)
        return {firstShown};
    return {};
}

bool BackgroundClicks::click(double time, int clickCount, double doubleClickInterval)
{
    double delta = time - mLastClickTime;
    // A second click that comes too late counts as a first one and restarts the timing.
    if (clickCount == 1 || (clickCount == 2 && delta > doubleClickInterval)) {
        mLastClickTime = time;
        return false;
    }
    if (delta < doubleClickInterval) {
        // Forgetting the time keeps a third quick click from completing another double click, as
        // its delta is then taken from 0.
        mLastClickTime = 0;
        return true;
    }
    return false;
}

ButtonContents buttonContents(double width, double height, Size closeButton, bool selected)
{
    // Measured from the button's bottom edge, then turned to y downward.
    double y = std::floor((height - 4 - std::max(16.0, closeButton.height)) / 2 + 4);
    // y still counts up from the bottom here, so taking 1 away sets the selected tab's contents a
    // point lower.
    if (selected)
        y -= 1;
    ButtonContents c;
    c.closeButton = flippedRect(Rect(4, y, closeButton.width, closeButton.height), height);
    // The label starts 2 points after the close button and ends 4 before the button's right edge.
    c.label = flippedRect(Rect(closeButton.width + 6, y, width - (closeButton.width + 10), 16), height);
    return c;
}

double windowTitleWidth(double windowWidth, std::optional<double> zoomButtonMaxX, std::optional<double> toolbarButtonMinX)
{
    double right = toolbarButtonMinX.value_or(windowWidth);
    return right - zoomButtonMaxX.value_or(0) - 16;
}

} // namespace orvane::TabBarLayout

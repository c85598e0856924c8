#pragma once
// The arithmetic of the horizontal tab strip and its buttons: where the tab
// buttons go, when the strip overflows into a scrolled range between scroll
// buttons, how the range scrolls, which dividers show, where the all-tabs
// menu's separators go, the double click on the strip's background, and the
// inner layout of one tab button. Coordinates are the strip's (or the
// button's), x to the right and y downward.

#include "platform/Geometry.h"

#include <optional>
#include <vector>

namespace orvane::TabBarLayout {

constexpr double kMinimumTabWidth = 100;
constexpr double kMaximumTabWidth = 175;
constexpr double kTabsInset = 5;
constexpr double kCompactBarHeight = 24;
constexpr double kTallBarHeight = 30;
constexpr double kOverflowButtonHeight = 19;

// 30 in the enhanced browsing mode without the compact toolbar, else 24.
double tabBarHeight(bool enhancedMode, bool compactToolbar);

// The sizes the strip's layout reads.
struct Metrics {
    double width = 0;          // the strip's width
    double height = kCompactBarHeight;
    double scrollLeftWidth = 0;
    double scrollRightWidth = 0;
    double dividerWidth = 0;   // the gap before the all-tabs menu button
    double menuButtonWidth = 0;
};

// The area of the tab buttons with or without the overflow buttons.
Rect tabsRect(const Metrics& m, bool overflow);

// What the strip had before a layout.
struct PreviousState {
    bool overflow = false;
    long firstShown = 0;
    long shownCount = 0;
};

struct Result {
    bool overflow = false;
    long firstShown = 0;
    long shownCount = 0;
    double tabWidth = 0;
    // Frames of the shown tabs' buttons, from firstShown on.
    std::vector<Rect> buttonFrames;
    // In overflow mode: the three overflow buttons (widths from the metrics,
    // height kOverflowButtonHeight, 5 points above the bottom edge) and whether the scroll buttons can act.
    Rect scrollLeftFrame, scrollRightFrame, menuButtonFrame;
    bool scrollLeftEnabled = false;
    bool scrollRightEnabled = false;
};

// Lays out `count` tabs. `selected` is the selected tab's index (nothing when
// none); `preserve` is true only when the strip's frame changed: the selected
// tab then stays in view when it was in view before. A strip that was not in
// overflow mode brings the selected tab into view.
Result layout(const Metrics& m, long count, std::optional<long> selected, PreviousState previous, bool preserve);

// The first shown index after making `index` visible in a range of `shownCount`
// starting at `firstShown`.
long scrollIndexToVisible(long firstShown, long shownCount, long index);
// The first shown index after the scroll buttons (step 1, or with Option a
// page: at most the shown count and what is left on that side).
long scrollLeft(long firstShown, long shownCount, bool page);
long scrollRight(long firstShown, long shownCount, long count, bool page);
// A wheel turn: +1 scrolls right, -1 left, 0 nothing (the horizontal delta,
// or the vertical one when there is no horizontal one; negative scrolls right).
int wheelDirection(double dx, double dy);

// Dividers of the shown buttons (left, right), in shown order.
struct Dividers {
    bool left = false;
    bool right = true;
    bool operator==(const Dividers&) const = default;
};
std::vector<Dividers> dividers(long firstShown, long shownCount, std::optional<long> selected);

// Where the all-tabs menu gets its separators (indices into the finished
// menu), so that the shown range stands between them.
std::vector<long> overflowMenuSeparatorIndices(long firstShown, long shownCount, long count);

// Double clicks on the background: `click` answers true when the click
// completes a double click (the strip then asks for a new tab).
class BackgroundClicks {
public:
    bool click(double time, int clickCount, double doubleClickInterval);
    double lastClickTime() const { return mLastClickTime; }

private:
    double mLastClickTime = 0;
};

// One tab button's contents for its bounds (w × h) and close button size.
struct ButtonContents {
    Rect closeButton;
    Rect label; // where the icon and the label draw
};
ButtonContents buttonContents(double width, double height, Size closeButton, bool selected);

// The width a window title may take: from the zoom button's right edge (0 when
// there is none) to the toolbar button's left edge (the window's right edge
// when there is none), less 16.
double windowTitleWidth(double windowWidth, std::optional<double> zoomButtonMaxX, std::optional<double> toolbarButtonMinX);

} // namespace orvane::TabBarLayout

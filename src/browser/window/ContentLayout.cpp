/*
 * Computes window and reading list geometry from plain numbers, without touching widgets. The y
 * axis points up: the status bar sits at the bottom and the bookmark bar at the top.
 */
#include "browser/window/ContentLayout.h"

#include <algorithm>

namespace orvane::ContentLayout {

Output layout(const Input& in)
{
    Output out;
    double B = 0;
    if (in.bookmarkBar.exists) {
        Rect f = in.bookmarkBar.frame;
        double viewTop = in.bounds.minY() + in.bounds.height();
        // A bar reaching past the top is moved down: with a top of 600, a 28-high bar at y 580
        // goes to 572.
        if (f.maxY() > viewTop)
            f.origin.y -= f.maxY() - viewTop;
        out.bookmarkBarFrame = f;
        if (!in.bookmarkBar.hidden)
            B = f.height();
    }

    out.minimumContentHeight = kMinimumContentHeight + B;
    if (out.minimumContentHeight > in.windowContentHeight)
        out.grownContentHeight = out.minimumContentHeight;

    double S = 0;
    if (in.statusBar.exists && !in.statusBar.hidden) {
        S = in.statusBar.frame.height();
        out.statusBarFrame = Rect(in.bounds.minX(), in.bounds.minY(), in.bounds.width(), S);
    }

    // With height 600, B 28 and S 20, the content starts 20 up and is 552 high. A hidden bar
    // counts as 0.
    out.contentFrame = Rect(in.bounds.minX(), in.bounds.minY() + S, in.bounds.width(), in.bounds.height() - (B + S));
    if (in.hasOverviewGrid)
        out.overviewFrame = Rect(0, 0, out.contentFrame.width(), out.contentFrame.height() + S);
    return out;
}

double readingListWidthFromStored(std::optional<double> stored)
{
    // Out-of-range widths give the default instead of being clamped.
    if (stored && *stored >= kReadingListMinWidth && *stored <= kReadingListMaxWidth)
        return *stored;
    return kReadingListDefaultWidth;
}

SplitFrames splitFrames(double W, double H, double t, double p)
{
    double lo = p > 0 ? p : kReadingListDefaultWidth;
    lo = std::max(lo, kReadingListMinWidth);
    double hi = W - kTabContainerMinWidth > 0 ? W - kTabContainerMinWidth : 0;
    hi = std::min(hi, kReadingListMaxWidth);
    // The upper limit wins, so in a narrow window the pane can shrink below its minimum, down to
    // 0.
    double w = std::min(lo, hi);
    SplitFrames f;
    double containerWidth = std::max(W - w - t, 0.0);
    f.tabContainer = Rect(0, 0, containerWidth, H);
    f.readingPane = Rect(containerWidth + t, 0, w, H);
    return f;
}

DividerRange dividerRange(double W)
{
    return {std::max(W - kReadingListMaxWidth, std::min(kTabContainerMinWidth, W / 2)), std::max(W - kReadingListMinWidth, 0.0)};
}

double preferredWidthForDividerPosition(double x, double W, double t)
{
    // Reverses splitFrames: with W 1000, t 1 and x 749, the width is 250 before clamping.
    return std::clamp(W - x - t, kReadingListMinWidth, kReadingListMaxWidth);
}

} // namespace orvane::ContentLayout

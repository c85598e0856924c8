/*
 * Computes window frames for placing, zooming and showing or hiding the status bar, and turns
 * gesture deltas into swipe directions and zoom steps. Y grows upwards, so a frame that must keep
 * its top edge lowers its origin by the height it gains. Everything works on values passed in,
 * except the magnify gesture, which carries its total and step count between calls.
 */
#include "browser/window/WindowGeometry.h"

#include <algorithm>
#include <cmath>

namespace orvane::WindowGeometry {

Rect positionWindow(Rect frame, std::optional<Rect> reference, Rect visible)
{
    // Shrinking comes first: it keeps the upper bounds of the final clamps from falling below the
    // lower ones, which std::clamp requires.
    frame.size.width = std::min(frame.width(), visible.width());
    frame.size.height = std::min(frame.height(), visible.height());
    if (reference) {
        frame.origin.x = reference->minX() + kCascadeOffset;
        frame.origin.y = reference->maxY() - kCascadeOffset - frame.height();
        // A cascade that runs off the right edge restarts at the left, and one that runs off the
        // bottom restarts at the top, each axis on its own.
        if (frame.maxX() > visible.maxX())
            frame.origin.x = visible.minX();
        if (frame.minY() < visible.minY())
            frame.origin.y = visible.maxY() - frame.height();
    }
    frame.origin.x = std::clamp(frame.minX(), visible.minX(), visible.maxX() - frame.width());
    frame.origin.y = std::clamp(frame.minY(), visible.minY(), visible.maxY() - frame.height());
    return frame;
}

Rect standardFrame(const ZoomInput& in)
{
    if (in.shiftHeld || in.blankOrManager || in.contentSize.width <= 0 || in.contentSize.height <= 20)
        return in.defaultFrame;
    float extraW = float(in.contentSize.width) - float(in.webViewSize.width);
    float extraH = float(in.contentSize.height) - float(in.webViewSize.height);
    // One extra unit is added only where the frame still has room below the default size.
    if (in.windowFrame.width() + extraW < in.defaultFrame.width())
        extraW += 1;
    if (in.windowFrame.height() + extraH < in.defaultFrame.height())
        extraH += 1;
    Rect r = in.windowFrame;
    r.size.width = std::max(r.width() + extraW, in.minimumWidth);
    if (in.bookmarkBarHeightAtNewWidth)
        extraH += float(*in.bookmarkBarHeightAtNewWidth - in.bookmarkBarHeightNow);
    r.size.height += extraH;
    r.origin.y -= extraH;
    // Content too tall for the default frame needs a vertical scroller, which takes width. The
    // width test follows because that addition can itself make the frame too wide.
    if (r.height() > in.defaultFrame.height())
        r.size.width += in.scrollerWidth;
    if (r.width() > in.defaultFrame.width()) {
        r.size.height += in.scrollerWidth;
        r.origin.y -= in.scrollerWidth;
    }
    return r;
}

bool shouldZoom(Size current, Size last, Size target, Size defaultFrame)
{
    auto differs = [](Size a, Size b) { return std::fabs(a.width - b.width) > 10 || std::fabs(a.height - b.height) > 10; };
    Size cut{std::min(target.width, defaultFrame.width), std::min(target.height, defaultFrame.height)};
    return differs(current, last) || differs(current, cut);
}

std::optional<Size> zoomedSize(Size current, Size last, Size target, Size defaultFrame)
{
    if (!shouldZoom(current, last, target, defaultFrame))
        return std::nullopt;
    Size cut{std::min(target.width, defaultFrame.width), std::min(target.height, defaultFrame.height)};
    // Zooming toggles: within 10 units of the target on both axes the window returns to its last
    // size, otherwise it takes the target cut to the default frame.
    const bool zoomedAlready = std::fabs(current.width - cut.width) <= 10 && std::fabs(current.height - cut.height) <= 10;
    return zoomedAlready ? last : cut;
}

Rect frameForStatusBar(Rect frame, double h, bool show, Rect visible)
{
    if (!show) {
        // Hiding raises the bottom edge and leaves the top in place.
        frame.origin.y += h;
        frame.size.height -= h;
        return frame;
    }
    frame.origin.y = std::max(frame.minY() - h, visible.minY());
    frame.size.height = std::min(frame.height() + h, visible.height());
    return frame;
}

std::optional<SwipeDirection> swipeDirection(double dx, double dy)
{
    // Horizontal movement is tested first and wins over vertical; 0.5 exactly is still no swipe.
    if (dx > 0.5)
        return SwipeDirection::Back;
    if (dx < -0.5)
        return SwipeDirection::Forward;
    if (dy > 0.5)
        return SwipeDirection::PageUp;
    if (dy < -0.5)
        return SwipeDirection::PageDown;
    return std::nullopt;
}

double swipeDeltaFromVelocity(double velocity) { return -velocity / 500; }

double magnificationFromScaleChange(double previous, double scale) { return (scale - previous) * kMagnificationUnitsPerScale; }

// Each step is 150 units of accumulated delta. At step 0 the limits are 150 and -150; at step 1
// they are 300 and 150, so falling below 150 steps back. One call moves at most one step, and a
// refused step leaves the count alone while the total keeps growing.
int MagnifyGesture::magnify(double delta, bool canMakeBigger, bool canMakeSmaller)
{
    m_total += float(delta);
    const int s = m_steps;
    double upper = s >= 0 ? 150.0 * (s + 1) : 150.0 * s;
    double lower = s > 0 ? 150.0 * s : 150.0 * (s - 1);
    if (m_total > upper) {
        if (canMakeBigger) {
            ++m_steps;
            return 1;
        }
    } else if (m_total < lower) {
        if (canMakeSmaller) {
            --m_steps;
            return -1;
        }
    }
    return 0;
}

} // namespace orvane::WindowGeometry

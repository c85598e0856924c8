#pragma once
// The geometry of browser windows as pure functions (GTK places no top-level
// windows; it applies only the sizes these answer): where a new window goes
// (cascading from the front browser window within the screen's visible frame),
// the zoom button's frame that fits the page, whether zooming changes anything,
// the frame after showing or hiding the status bar, and trackpad gestures
// (swipes to back, forward, page up and down; pinches to zoom steps).
// Rectangles are unflipped (origin bottom left), like the screen's.

#include "platform/Geometry.h"

#include <optional>

namespace orvane::WindowGeometry {

constexpr double kCascadeOffset = 22;

// A new window's frame: cut to the visible frame, 22 points right of and below
// the reference window (back to the left edge near the right, to the top near
// the bottom), kept inside the visible frame. Without a reference only the size
// is cut and the origin kept inside.
Rect positionWindow(Rect frame, std::optional<Rect> reference, Rect visibleFrame);

// The zoom button's target frame.
struct ZoomInput {
    Rect windowFrame;
    Rect defaultFrame;        // the platform's standard frame (the screen's)
    double minimumWidth = 0;
    bool shiftHeld = false;
    bool blankOrManager = false; // "about:blank", or the bookmark or history manager
    Size contentSize;         // the page's content size
    Size webViewSize;         // the web view's frame size
    double bookmarkBarHeightNow = 0;     // when the bar shows
    std::optional<double> bookmarkBarHeightAtNewWidth; // the bar's height at the new width (bar shown)
    double scrollerWidth = 0;
};
Rect standardFrame(const ZoomInput& in);
// Zooming acts unless the window is within 10 points of both the user's last
// frame and the target (cut to the default frame).
bool shouldZoom(Size current, Size lastUserFrame, Size newFrame, Size defaultFrame);
// The size the zoom button gives the window: none when zooming changes nothing
// (shouldZoom); the user's last size when the window has the fitting size
// already (zooming again undoes a zoom); else the fitting size cut to the
// default frame.
std::optional<Size> zoomedSize(Size current, Size lastUserFrame, Size newFrame, Size defaultFrame);

// The frame after hiding (bottom edge up by h) or showing (down by h, kept within
// the visible frame) a status bar h high.
Rect frameForStatusBar(Rect frame, double h, bool show, Rect visibleFrame);

// Swipes: horizontal delta above 0.5 is back (0), below -0.5 forward (1); else
// vertical above 0.5 page up (2), below -0.5 page down (3).
enum class SwipeDirection { Back = 0, Forward = 1, PageUp = 2, PageDown = 3 };
std::optional<SwipeDirection> swipeDirection(double deltaX, double deltaY);
// GTK reports a swipe's velocity (pixels per second, y down); the deltas are
// one unit per 500 pixels per second, positive for a swipe to the left or up.
double swipeDeltaFromVelocity(double velocity);

// A pinch: magnification summed over the gesture, one zoom step whenever the
// sum passes the next threshold of 150 units (a dead band of 150 around no
// change). GTK reports a scale (1 at the start); 300 units are a doubling.
constexpr double kMagnificationUnitsPerScale = 300;
double magnificationFromScaleChange(double previousScale, double scale);

class MagnifyGesture {
public:
    void begin()
    {
        m_total = 0;
        m_steps = 0;
    }
    // Answers +1 (bigger), -1 (smaller) or 0; at most one step per event.
    int magnify(double delta, bool canMakeBigger, bool canMakeSmaller);
    double total() const { return m_total; }
    int steps() const { return m_steps; }

private:
    double m_total = 0;
    int m_steps = 0;
};

} // namespace orvane::WindowGeometry

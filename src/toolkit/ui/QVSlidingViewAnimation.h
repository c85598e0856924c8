#pragma once
// Slides a widget placed in a GtkFixed from a start origin to an end origin in
// whole points, over half a second with an ease-in-out curve, on the frame clock
// of the main thread. Only widgets that can be placed (children of a GtkFixed)
// can be targets: another widget is refused with the error
// "QVSlidingViewAnimationInvalidAnimationTarget" and the old target stays.

#include "toolkit/SlidingAnimation.h"

#include <gtk/gtk.h>

#include <stdexcept>

namespace orvane {

class QVSlidingViewAnimation {
public:
    struct InvalidAnimationTarget : std::invalid_argument {
        InvalidAnimationTarget() : std::invalid_argument("QVSlidingViewAnimationInvalidAnimationTarget: "
                                                         "The animation target must be a widget that can be placed") {}
    };
    using Point = SlidingAnimation::Point;

    explicit QVSlidingViewAnimation(GtkWidget* target);
    ~QVSlidingViewAnimation();
    QVSlidingViewAnimation(const QVSlidingViewAnimation&) = delete;
    QVSlidingViewAnimation& operator=(const QVSlidingViewAnimation&) = delete;

    GtkWidget* animationTarget() const { return mTarget; }
    void setAnimationTarget(GtkWidget* target);
    Point startLocation() const { return mStart; }
    void setStartLocation(Point p) { mStart = p; }
    Point endLocation() const { return mEnd; }
    void setEndLocation(Point p) { mEnd = p; }

    void startAnimation();
    // Leaves the target where it is; the progress goes back to 0.
    void stopAnimation();
    bool isAnimating() const { return mTick != 0; }
    double currentProgress() const { return mProgress; }
    // Moves the target to the position of progress `p`.
    void setCurrentProgress(double p);
    void setNewPosition(Point p);

private:
    GtkWidget* mTarget = nullptr; // a reference is held
    Point mStart, mEnd;
    double mProgress = 0;
    guint mTick = 0;
    gint64 mStartTime = 0;
};

} // namespace orvane

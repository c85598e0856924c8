#pragma once
// Slides a placed widget from a start origin to an end origin in whole points,
// half a second with an ease-in-out curve unless told otherwise, on the frame
// clock of the main thread. Only widgets that can be placed can be targets:
// children of a GtkFixed, and children of a container that placed its children
// itself and told how one moves (setOriginSetter). Another widget is refused
// with the error "QVSlidingViewAnimationInvalidAnimationTarget" and the old
// target stays.

#include "toolkit/SlidingAnimation.h"

#include <gtk/gtk.h>

#include <functional>
#include <stdexcept>

namespace orvane {

class QVSlidingViewAnimation {
public:
    struct InvalidAnimationTarget : std::invalid_argument {
        InvalidAnimationTarget() : std::invalid_argument("QVSlidingViewAnimationInvalidAnimationTarget: "
                                                         "The animation target must be a widget that can be placed") {}
    };
    using Point = SlidingAnimation::Point;
    // Moves a child of the container to an origin in the container.
    using OriginSetter = void (*)(GtkWidget* child, Point origin);

    explicit QVSlidingViewAnimation(GtkWidget* target);
    ~QVSlidingViewAnimation();
    QVSlidingViewAnimation(const QVSlidingViewAnimation&) = delete;
    QVSlidingViewAnimation& operator=(const QVSlidingViewAnimation&) = delete;

    // A container that places its children at frames of its own says how a
    // child's origin moves; its children can then be slid.
    static void setOriginSetter(GtkWidget* container, OriginSetter setter);

    GtkWidget* animationTarget() const { return mTarget; }
    void setAnimationTarget(GtkWidget* target);
    Point startLocation() const { return mStart; }
    void setStartLocation(Point p) { mStart = p; }
    Point endLocation() const { return mEnd; }
    void setEndLocation(Point p) { mEnd = p; }
    double duration() const { return mDuration; }
    void setDuration(double seconds) { mDuration = seconds; }
    // Told when a running slide ends: true when it reached its end, false when
    // stopAnimation stopped it. The animation may be destroyed from here.
    void setAnimationEnded(std::function<void(bool completely)> f) { mEnded = std::move(f); }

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
    double mDuration = SlidingAnimation::kDuration;
    double mProgress = 0;
    guint mTick = 0;
    gint64 mStartTime = 0;
    std::function<void(bool)> mEnded;
};

} // namespace orvane

/*
 * Slides a widget between two points on frame clock ticks: elapsed time becomes eased progress,
 * progress becomes a position, and the parent is asked to move the widget there. The parent is
 * either a GtkFixed or a container with an origin setter stored on it. A nonzero mTick marks a
 * running animation for start and stop alike.
 */
#include "toolkit/ui/QVSlidingViewAnimation.h"

namespace orvane {

namespace {
constexpr const char* kOriginSetterKey = "orvane-origin-setter";

QVSlidingViewAnimation::OriginSetter originSetterOf(GtkWidget* parent)
{
    return parent ? reinterpret_cast<QVSlidingViewAnimation::OriginSetter>(g_object_get_data(G_OBJECT(parent), kOriginSetterKey))
                  : nullptr;
}

bool canBePlaced(GtkWidget* w)
{
    GtkWidget* parent = w ? gtk_widget_get_parent(w) : nullptr;
    return parent && (GTK_IS_FIXED(parent) || originSetterOf(parent));
}
} // namespace

QVSlidingViewAnimation::QVSlidingViewAnimation(GtkWidget* target) { setAnimationTarget(target); }

QVSlidingViewAnimation::~QVSlidingViewAnimation()
{
    // Cleared first, so stopping during destruction tells nobody.
    mEnded = nullptr;
    stopAnimation();
    if (mTarget)
        g_object_unref(mTarget);
}

void QVSlidingViewAnimation::setOriginSetter(GtkWidget* container, OriginSetter setter)
{
    g_object_set_data(G_OBJECT(container), kOriginSetterKey, reinterpret_cast<gpointer>(setter));
}

void QVSlidingViewAnimation::setAnimationTarget(GtkWidget* target)
{
    if (target == mTarget)
        return;
    // Checked before anything changes: a throw leaves the former target and its running animation
    // as they were.
    if (!canBePlaced(target))
        throw InvalidAnimationTarget();
    stopAnimation();
    g_object_ref(target);
    if (mTarget)
        g_object_unref(mTarget);
    mTarget = target;
}

void QVSlidingViewAnimation::startAnimation()
{
    if (!mTarget || mTick)
        return;
    // Zero means no frame seen yet; the first tick sets the start, so a late first frame skips
    // nothing.
    mStartTime = 0;
    mTick = gtk_widget_add_tick_callback(mTarget, +[](GtkWidget*, GdkFrameClock* clock, gpointer data) -> gboolean {
        auto* self = static_cast<QVSlidingViewAnimation*>(data);
        const gint64 now = gdk_frame_clock_get_frame_time(clock);
        if (!self->mStartTime)
            self->mStartTime = now;
        // With a duration of 0.5 seconds, 250000 microseconds give t = 0.5. A zero duration ends
        // on the first tick.
        const double t = self->mDuration > 0 ? double(now - self->mStartTime) / (self->mDuration * G_USEC_PER_SEC) : 1;
        self->setCurrentProgress(SlidingAnimation::easeInOut(t));
        if (t < 1)
            return G_SOURCE_CONTINUE;
        self->mTick = 0;
        // Last: whoever is told may destroy the animation.
        if (self->mEnded) {
            // Called through a copy, since destroying the animation would destroy mEnded while it
            // runs.
            std::function<void(bool)> ended = self->mEnded;
            ended(true);
        }
        return G_SOURCE_REMOVE;
    }, this, nullptr);
}

void QVSlidingViewAnimation::stopAnimation()
{
    const bool wasRunning = mTick != 0;
    if (mTick && mTarget)
        gtk_widget_remove_tick_callback(mTarget, mTick);
    mTick = 0;
    // Only the number is reset; the widget stays where the last tick put it.
    mProgress = 0;
    if (wasRunning && mEnded) {
        std::function<void(bool)> ended = mEnded;
        ended(false);
    }
}

void QVSlidingViewAnimation::setCurrentProgress(double p)
{
    mProgress = p;
    setNewPosition(SlidingAnimation::positionAt(mStart, mEnd, p));
}

void QVSlidingViewAnimation::setNewPosition(Point p)
{
    // The target may have left its parent since it was set; progress then goes on without moving
    // it.
    if (!canBePlaced(mTarget))
        return;
    GtkWidget* parent = gtk_widget_get_parent(mTarget);
    if (GTK_IS_FIXED(parent))
        gtk_fixed_move(GTK_FIXED(parent), mTarget, p.x, p.y);
    else
        originSetterOf(parent)(mTarget, p);
}

} // namespace orvane

#include "toolkit/ui/QVSlidingViewAnimation.h"

namespace orvane {

namespace {
bool canBePlaced(GtkWidget* w)
{
    GtkWidget* parent = w ? gtk_widget_get_parent(w) : nullptr;
    return parent && GTK_IS_FIXED(parent);
}
} // namespace

QVSlidingViewAnimation::QVSlidingViewAnimation(GtkWidget* target) { setAnimationTarget(target); }

QVSlidingViewAnimation::~QVSlidingViewAnimation()
{
    stopAnimation();
    if (mTarget)
        g_object_unref(mTarget);
}

void QVSlidingViewAnimation::setAnimationTarget(GtkWidget* target)
{
    if (target == mTarget)
        return;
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
    mStartTime = 0;
    mTick = gtk_widget_add_tick_callback(mTarget, +[](GtkWidget*, GdkFrameClock* clock, gpointer data) -> gboolean {
        auto* self = static_cast<QVSlidingViewAnimation*>(data);
        const gint64 now = gdk_frame_clock_get_frame_time(clock);
        if (!self->mStartTime)
            self->mStartTime = now;
        const double t = double(now - self->mStartTime) / (SlidingAnimation::kDuration * G_USEC_PER_SEC);
        self->setCurrentProgress(SlidingAnimation::easeInOut(t));
        if (t >= 1) {
            self->mTick = 0;
            return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
    }, this, nullptr);
}

void QVSlidingViewAnimation::stopAnimation()
{
    if (mTick && mTarget)
        gtk_widget_remove_tick_callback(mTarget, mTick);
    mTick = 0;
    mProgress = 0;
}

void QVSlidingViewAnimation::setCurrentProgress(double p)
{
    mProgress = p;
    setNewPosition(SlidingAnimation::positionAt(mStart, mEnd, p));
}

void QVSlidingViewAnimation::setNewPosition(Point p)
{
    if (canBePlaced(mTarget))
        gtk_fixed_move(GTK_FIXED(gtk_widget_get_parent(mTarget)), mTarget, p.x, p.y);
}

} // namespace orvane

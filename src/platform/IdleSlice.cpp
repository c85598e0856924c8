/*
 * Keeps at most one idle source on the main loop and runs its stored function once.
 */
#include "platform/IdleSlice.h"

#include <glib.h>

namespace orvane {

void IdleSlice::schedule(std::function<void()> fn)
{
    cancel();
    mFunction = std::move(fn);
    mSource = g_idle_add_full(mPriority, +[](gpointer data) -> gboolean {
        auto* self = static_cast<IdleSlice*>(data);
        // Cleared before the call, which may schedule again or destroy this object.
        self->mSource = 0;
        auto fn = std::move(self->mFunction);
        fn();
        return G_SOURCE_REMOVE;
    }, this, nullptr);
}

void IdleSlice::cancel()
{
    if (mSource)
        g_source_remove(mSource);
    mSource = 0;
    mFunction = nullptr;
}

} // namespace orvane

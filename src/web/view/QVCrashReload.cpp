/*
 * Grants a reload after a crash; a refused crash changes no state, so the 30 seconds run from the
 * last granted reload.
 */
#include "web/view/QVCrashReload.h"

namespace orvane {

bool QVCrashReload::shouldReload(Reason reason, double now)
{
    if (reason != Reason::Crashed)
        return false;
    if (m_reloaded && (!m_loadedSinceReload || now - m_lastReload < kMinimumInterval))
        return false;
    m_reloaded = true;
    m_loadedSinceReload = false;
    m_lastReload = now;
    return true;
}

} // namespace orvane

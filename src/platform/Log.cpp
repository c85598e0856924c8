/*
 * Formats messages and hands them to GLib's logger under one domain, each public function
 * differing only in its level or condition.
 */
#include "platform/Log.h"

#include <cstdlib>
#include <glib.h>

namespace orvane::Log {

static void logv(GLogLevelFlags level, const char* fmt, va_list ap)
{
    g_logv("Orvane", level, fmt, ap);
}

void message(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    logv(G_LOG_LEVEL_MESSAGE, fmt, ap);
    va_end(ap);
}

void warning(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    logv(G_LOG_LEVEL_WARNING, fmt, ap);
    va_end(ap);
}

void debug(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    logv(G_LOG_LEVEL_DEBUG, fmt, ap);
    va_end(ap);
}

bool browserLoggingEnabled()
{
    // Any value switches it on, even an empty one; later changes to the environment have no
    // effect.
    static const bool enabled = std::getenv("ORVANE_LOG_BROWSER") != nullptr;
    return enabled;
}

void browser(const char* fmt, ...)
{
    // Tested first, so a disabled log costs no formatting.
    if (!browserLoggingEnabled())
        return;
    va_list ap;
    va_start(ap, fmt);
    logv(G_LOG_LEVEL_MESSAGE, fmt, ap);
    va_end(ap);
}

} // namespace orvane::Log

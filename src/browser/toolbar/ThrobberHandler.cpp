/*
 * Drives a frame counter from a GLib timeout that runs from construction until stopThrobber or
 * destruction.
 */
#include "browser/toolbar/ThrobberHandler.h"

#include <glib.h>

namespace orvane {

ThrobberHandler::ThrobberHandler(std::size_t frameCount, ShowFrame showFrame)
    : m_frameCount(frameCount), m_show(std::move(showFrame))
{
    // The timeout holds a bare pointer to this object, so the destructor has to remove it.
    m_timer = g_timeout_add(kIntervalMilliseconds, [](gpointer self) -> gboolean {
        static_cast<ThrobberHandler*>(self)->pulseThrobber();
        return G_SOURCE_CONTINUE;
    }, this);
    m_frame = 0;
    startThrobber();
}

ThrobberHandler::~ThrobberHandler() { stopThrobber(); }

void ThrobberHandler::pulseThrobber()
{
    if (m_frameCount == 0)
        return;
    // Advancing before showing makes three frames appear as 1, 2, 0, 1.
    ++m_frame;
    if (m_frame >= m_frameCount)
        m_frame = 0;
    if (m_show)
        m_show(m_frame);
}

void ThrobberHandler::stopThrobber()
{
    if (m_timer) {
        g_source_remove(m_timer);
        m_timer = 0;
        m_frame = 0;
    }
}

} // namespace orvane

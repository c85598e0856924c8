/*
 * Looks up the desktop entry of the certificate manager and launches it through GIO with no files
 * to open; a missing entry gives false without a message, a failed launch gives false and a logged
 * warning.
 */
#include "app/CertificateManager.h"

#include "platform/Log.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

namespace orvane::CertificateManager {

bool open(GAppLaunchContext* context)
{
    GDesktopAppInfo* info = g_desktop_app_info_new(kIdentifier);
    if (!info)
        return false;
    GError* error = nullptr;
    const bool started = g_app_info_launch(G_APP_INFO(info), nullptr, context, &error);
    if (!started)
        Log::warning("The certificate manager did not start: %s", error ? error->message : "unknown error");
    g_clear_error(&error);
    g_object_unref(info);
    return started;
}

} // namespace orvane::CertificateManager

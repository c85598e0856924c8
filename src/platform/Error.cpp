/*
 * Turns GLib errors and errno values into Error, with fallback text when GLib supplies no error.
 */
#include "platform/Error.h"

#include <cstring>
#include <glib.h>

namespace orvane {

Error Error::fromGError(const GError* e)
{
    if (!e)
        return Error("GLib", 0, "Unknown error");
    return Error(g_quark_to_string(e->domain), e->code, e->message ? e->message : "");
}

Error Error::posix(int err, const std::string& context)
{
    std::string msg = std::strerror(err);
    if (!context.empty())
        msg = context + ": " + msg;
    return Error(kPOSIXDomain, err, msg);
}

std::string Error::description() const
{
    // Message "gone", domain "D" and code 2 give "gone (D, 2)".
    return message + " (" + domain + ", " + std::to_string(code) + ")";
}

} // namespace orvane

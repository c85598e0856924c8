#pragma once
// The error type of every synchronous and asynchronous operation.

#include "platform/Value.h"

#include <string>

typedef struct _GError GError;

namespace orvane {

struct Error {
    std::string domain;
    long code = 0;
    std::string message;
    Value userInfo;

    Error() = default;
    Error(std::string d, long c, std::string m = {}, Value info = {})
        : domain(std::move(d)), code(c), message(std::move(m)), userInfo(std::move(info)) {}

    // From a GLib error; the domain is the GLib quark's name.
    static Error fromGError(const GError* e);
    // Domains used by the platform layer.
    static constexpr const char* kPOSIXDomain = "NSPOSIXErrorDomain";
    static constexpr const char* kCocoaDomain = "NSCocoaErrorDomain";
    static Error posix(int err, const std::string& context = {});
    std::string description() const;
};

// Writes e into *out when out is not null; answers false so callers can `return fail(out, ...)`.
inline bool fail(Error* out, Error e)
{
    if (out)
        *out = std::move(e);
    return false;
}

} // namespace orvane

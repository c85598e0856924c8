#pragma once
// Operations added to dates (see StringExtras.h for how the toolkit's
// extensions are laid out).

#include "platform/Value.h"

#include <cstdint>

namespace orvane {

class DateUtils {
public:
    // The date at whole seconds: microseconds / 1,000,000 truncated toward zero.
    static Date dateWithMicrosecondsSince1970(std::int64_t microseconds)
    {
        return Date{static_cast<double>(microseconds / 1000000)};
    }
};

} // namespace orvane

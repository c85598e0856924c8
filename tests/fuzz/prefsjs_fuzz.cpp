// Feeds arbitrary bytes to the reader of the predecessor's "prefs.js" and checks
// that whatever it accepts is a dotted preference name with a literal value.
#include "profile/PreferenceManager.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& [name, value] : PrefsJs::parse(text)) {
        if (name.empty() || name.find('.') == std::string::npos || name.find('"') != std::string::npos ||
            name.find('\n') != std::string::npos)
            __builtin_trap();
        if (!value.isBool() && !value.isInteger() && !value.isString())
            __builtin_trap();
    }
    return 0;
}

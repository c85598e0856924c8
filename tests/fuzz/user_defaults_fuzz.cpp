// Feeds arbitrary bytes to the user-defaults store, as its settings file and as a
// command-line value. What it saves, a second store reads and saves as the same bytes.
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"

#include "FuzzProfile.h"

#include <cstddef>
#include <cstdint>

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::startInput();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = fuzz::writeInput("settings.plist", bytes);
    std::string first;
    {
        UserDefaults store(path);
        store.setArguments({"-fromArgument", bytes});
        store.setObject("fromArgumentSaved", store.objectForKey("fromArgument"));
        store.setString("k", "v");
        fuzz::require(store.synchronize());
        first = fuzz::contents(path);
    }
    UserDefaults reread(path);
    fuzz::require(reread.stringForKey("k") == "v");
    reread.setString("k", "w");
    reread.setString("k", "v");
    fuzz::require(reread.synchronize());
    fuzz::require(fuzz::contents(path) == first);
    return 0;
}

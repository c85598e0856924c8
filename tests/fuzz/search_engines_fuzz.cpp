// Feeds arbitrary bytes as "WebSearchEngines.plist" to the search-engine store. What
// it saves, a second store reads without a problem and saves as the same bytes.
#include "location/SearchEngineManager.h"
#include "platform/PropertyList.h"

#include "FuzzProfile.h"

#include <cstddef>
#include <cstdint>

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::startInput();
    const std::string path = fuzz::writeInput("WebSearchEngines.plist", {reinterpret_cast<const char*>(data), size});
    std::string first;
    {
        SearchEngineManager store(path);
        fuzz::require(store.saveSearchEngines());
        first = fuzz::contents(path);
        (void)store.preferredSearchURLForText("fuzz", "page.example");
    }
    ProfilePersistence::resetForTesting();
    SearchEngineManager reread(path);
    fuzz::require(!ProfilePersistence::hasErrors());
    fuzz::require(reread.saveSearchEngines());
    fuzz::require(fuzz::contents(path) == first);
    return 0;
}

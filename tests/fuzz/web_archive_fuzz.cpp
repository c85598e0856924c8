// Feeds arbitrary bytes to the saved-page viewer's preparation: the property-list
// reader, the archive walk with its limits, the numbering and the text decoding.
#include "web/capture/QVWebArchive.h"

#include <cstddef>
#include <cstdint>

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Data bytes(data, data + size);
    (void)QVSavedArchive::prepare(bytes, "fuzz");
    return 0;
}

// Feeds arbitrary bytes to the MHTML reader and, when it accepts them, to the web
// archive writer; whatever the writer makes must pass the saved-page viewer's walk.
#include "web/capture/MHTMLReader.h"
#include "web/capture/QVWebArchive.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto parts = MHTMLReader::parse(bytes);
    if (!parts)
        return 0;
    auto archive = QVWebArchive::archiveFromParts(*parts);
    if (!archive)
        return 0;
    std::map<std::string, QVArchiveResource> resources;
    std::size_t total = 0;
    if (!QVWebArchive::collectArchiveResources(*archive, 0, resources, total))
        std::abort();
    if (auto stored = QVWebArchive::serialize(*archive))
        (void)QVSavedArchive::prepare(*stored, "fuzz");
    return 0;
}

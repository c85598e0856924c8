// Feeds arbitrary bytes to the property-list reader (XML and binary), then writes
// whatever it accepted back out in both formats and reads that again: the XML
// written of anything read always reads back.
#include "platform/PropertyList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Error error;
    PropertyList::Format format;
    auto value = PropertyList::parse(bytes, &error, &format);
    if (!value)
        return 0;
    (void)value->debugDescription();
    if (!PropertyList::toCheckedXML(*value))
        std::abort();
    if (auto binary = PropertyList::toBinary(*value))
        (void)PropertyList::parse(*binary);
    return 0;
}

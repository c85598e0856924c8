// Feeds arbitrary bytes to the search plug-in parser, then fills whatever engine
// address it found as a template once more.
#include "location/XMLSearchPluginParser.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    auto parser = XMLSearchPluginParser::searchPluginParserWithMIMEType(kOpenSearchMIMEType);
    Error error;
    if (parser->parseSearchPluginData(bytes, &error))
        (void)OpenSearchParser::insertValuesForParametersInURLTemplate(parser->searchEngineURL());
    (void)OpenSearchParser::insertValuesForParametersInURLTemplate(bytes);
    return 0;
}

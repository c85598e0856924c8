/*
 * Builds the user agent string by putting a version into a name format and appending that to
 * WebKit's own string.
 */
#include "web/QVUserAgent.h"

#ifndef ORVANE_VERSION_STRING
#define ORVANE_VERSION_STRING "0.1.0"
#endif

namespace orvane::QVUserAgent {

std::string shortVersionString()
{
    return ORVANE_VERSION_STRING;
}

std::string applicationName(const std::string& version)
{
    std::string s = kApplicationNameFormat;
    // The format must contain "%@": otherwise `at` is npos and replace throws std::out_of_range.
    auto at = s.find("%@");
    return s.replace(at, 2, version);
}

std::string userAgent(const std::string& webKitUserAgent, const std::string& version)
{
    std::string name = applicationName(version);
    return webKitUserAgent.empty() ? name : webKitUserAgent + " " + name;
}

} // namespace orvane::QVUserAgent

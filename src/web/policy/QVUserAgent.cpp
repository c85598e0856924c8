#include "web/policy/QVUserAgent.h"

#include <sstream>
#include <vector>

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
    auto at = s.find("%@");
    return s.replace(at, 2, version);
}

std::string userAgent(const std::string& webKitUserAgent, const std::string& version)
{
    // WebKit's own text may already end in a "Version/… Safari/…" pair; the
    // application name brings its own, so WebKit's is left out.
    std::vector<std::string> kept;
    std::istringstream words(webKitUserAgent);
    for (std::string word; words >> word;)
        if (!word.starts_with("Version/") && !word.starts_with("Safari/"))
            kept.push_back(word);
    std::string result;
    for (const auto& word : kept)
        result += word + " ";
    return result + applicationName(version);
}

} // namespace orvane::QVUserAgent

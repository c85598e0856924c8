#pragma once
// The application name the web view appends to WebKit's user agent.

#include <string>

namespace orvane::QVUserAgent {

inline constexpr const char* kApplicationNameFormat = "Version/26.0 Safari/605.1.15 Orvane/%@";
// The program's short version string.
std::string shortVersionString();
// The format with `version` in place of its placeholder.
std::string applicationName(const std::string& version);
// WebKit's own text, without any "Version/…" and "Safari/…" tokens of its own,
// followed by the application name: the result ends in it and has those tokens once.
std::string userAgent(const std::string& webKitUserAgent, const std::string& version);

} // namespace orvane::QVUserAgent

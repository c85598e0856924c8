#pragma once
// What the internal about and view-source schemes answer, without WebKit.

#include "platform/Value.h"

#include <optional>
#include <string>

namespace orvane::QVInternalSchemeRules {

inline constexpr const char* kEmptyDocument = "<!DOCTYPE html><html><head><title></title></head><body></body></html>";

// The page resource ("AboutCredits", "AboutLicense", "OrvaneHelp") for an about path; any case.
std::optional<std::string> aboutResourceForPath(const std::string& path);
// The path of an about URL, as URL components give it (not resolved against a base).
std::string aboutPath(const std::string& absoluteURL);
// "&", "<", ">" and "\"" escaped, in that order; none gives "".
std::string escapedHTMLString(const std::optional<std::string>& text);
// The inner address of a view-source URL; none when it does not parse or is itself
// a view-source address.
std::optional<std::string> viewSourceInnerURL(const std::string& absoluteURL);
// The page that shows `source` for the view-source address `address`.
std::string viewSourceHTML(const std::string& address, const std::string& source);
// Decodes fetched bytes by the response's character set (UTF-8 when it names none or
// an unknown one), falling back to ISO Latin-1 when that fails.
std::string decodeSource(const Data& data, const std::string& charset);

} // namespace orvane::QVInternalSchemeRules

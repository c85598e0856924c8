#pragma once
// Localised texts: every user-visible text is a key looked up in a string table
// shipped as resources/strings/<Table>.strings, optionally split into
// resources/strings/<Table>-<area>.strings files. A missing key comes back unchanged.

#include <map>
#include <string>

namespace orvane {

std::string localizedString(const std::string& key, const std::string& table = "Localizable");

namespace StringTable {
// Parses the text of a ".strings" file: "key" = "value"; entries, /* */ and //
// comments, escapes \n \t \r \" \\ \Uxxxx. Malformed entries are skipped.
std::map<std::string, std::string> parse(const std::string& text);
} // namespace StringTable

} // namespace orvane

#pragma once
// The characters an XML 1.0 file cannot hold, for tests of files that must read
// back whatever text they were given.

#include <string>
#include <vector>

namespace orvane::test {

// U+0000 to U+001F except tab, line feed and carriage return, then U+FFFE and U+FFFF, as UTF-8.
inline std::vector<std::string> charactersXMLCannotHold()
{
    std::vector<std::string> out;
    for (int c = 0; c < 0x20; ++c)
        if (c != '\t' && c != '\n' && c != '\r')
            out.push_back(std::string(1, char(c)));
    out.push_back("\xEF\xBF\xBE");
    out.push_back("\xEF\xBF\xBF");
    return out;
}

// What each of them reads back as: U+FFFD.
inline const std::string kReplacementCharacter = "\xEF\xBF\xBD";

} // namespace orvane::test

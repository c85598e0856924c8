#pragma once
// Strings are UTF-8 everywhere; where a rule counts characters (limits,
// truncation, prefixes, indices) it counts UTF-16 code units, so the numbers
// agree with the documented ones and with files written by other programs.
// Every such count goes through these helpers.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::Utf16 {

// UTF-8 to UTF-16. Malformed UTF-8 bytes become U+FFFD.
std::u16string toUtf16(std::string_view utf8);
// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD.
std::string fromUtf16(std::u16string_view utf16);
// Number of UTF-16 code units of a UTF-8 string (malformed bytes count as one unit each).
std::size_t utf16Length(std::string_view utf8);

inline bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Decodes one code point from UTF-8 at `pos` and advances `pos`; malformed
// input yields U+FFFD and advances one byte.
char32_t decodeUtf8(std::string_view utf8, std::size_t& pos);
void appendUtf8(std::string& out, char32_t cp);

// The range [start, end) in code units of the composed character sequence (a
// base character with its combining marks, a surrogate pair, an emoji joined
// by zero-width joiners, a flag of two regional indicators, CR LF) that covers
// `index`. `index` must be below the length.
void composedCharacterRange(std::u16string_view s, std::size_t index, std::size_t& start, std::size_t& end);
// The same sequences on UTF-8 text: the byte offset just past the sequence that
// starts at byte `start` (the length when `start` is at or past the end).
std::size_t composedSequenceEndUtf8(std::string_view utf8, std::size_t start);

} // namespace orvane::Utf16

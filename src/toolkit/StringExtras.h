#pragma once
// Operations added to strings, used across the whole program.
//
// The toolkit's extensions of platform classes live in files named after what
// they extend: StringExtras.h (strings and character sets), ArrayExtras.h,
// DateExtras.h, ThreadExtras.h, FileManagerExtras.h, URLExtras.h (addresses,
// link files, URI operations on strings) and PasteboardExtras.h (the link
// pasteboard format). Each is a small class of static operations named after
// the class it extends.
//
// Strings are UTF-8. Lengths and indices count UTF-16 code units (see
// platform/Utf16.h) unless an operation says composed character sequences.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The text with every run of ASCII control characters (below 0x20, and DEL)
// made one space: titles as they go onto one line of a menu, button or field.
std::string stringByCollapsingControlCharacterRuns(std::string_view text);

// A set of Unicode characters, tested code point by code point.
class CharacterSet {
public:
    using Predicate = std::function<bool(char32_t)>;
    explicit CharacterSet(Predicate p) : m_contains(std::move(p)) {}

    bool contains(char32_t c) const { return m_contains(c); }

    // Control and format characters (general categories Cc and Cf).
    static const CharacterSet& controlCharacterSet();
    // Space and tab (and the other horizontal spaces, category Zs).
    static const CharacterSet& whitespaceCharacterSet();
    // White space plus line and paragraph ends (LF, VT, FF, CR, NEL, U+2028, U+2029).
    static const CharacterSet& whitespaceAndNewlineCharacterSet();
    static CharacterSet characterSetWithCharactersInString(std::string_view chars);
    CharacterSet unionWith(const CharacterSet& other) const;

private:
    Predicate m_contains;
};

// Where truncation puts the ellipsis: 0 start, 1 middle, anything else end.
enum TruncationPosition { kTruncateAtStart = 0, kTruncateAtMiddle = 1, kTruncateAtEnd = 2 };

class StringUtils {
public:
    // The single character U+2026, made once and shared.
    static const std::string& ellipsisString();
    // A new UUID, 36 characters, upper-case hexadecimal in groups 8-4-4-4-12.
    static std::optional<std::string> stringWithUUID();

    static bool isEqualToStringIgnoringCase(std::string_view s, std::string_view string);
    static bool hasCaseInsensitivePrefix(std::string_view s, std::string_view prefix);
    static std::string stringByRemovingCharactersInSet(std::string_view s, const CharacterSet& set);
    // Each maximal run of characters of the set becomes one copy of the replacement.
    static std::string stringByReplacingCharactersInSet(std::string_view s, const CharacterSet& set,
                                                        std::string_view withString);
    // Trims spaces and tabs at both ends; newlines stay.
    static std::string stringByTrimmingWhitespace(std::string_view s);
    // Trims white space and newlines at both ends.
    static std::string stringByTrimmingWhitespaceAndNewlines(std::string_view s);
    static bool containsCharacterInSet(std::string_view s, const CharacterSet& set);

    // The composed character sequence covering the UTF-16 index (empty when out of range).
    static std::string composedCharacterAtIndex(std::string_view s, std::size_t index);
    // The first n composed character sequences.
    static std::string prefixWithCharacterCount(std::string_view s, std::size_t n);

    // Display name of the volume that holds the path.
    static std::string volumeNamePathComponent(const std::string& path);
    // Display name of the item at the path (its file name when it has none of its own).
    static std::string displayNameOfLastPathComponent(const std::string& path);

    // "&" -> "&amp;", then '"' -> "&quot;", "<" -> "&lt;", ">" -> "&gt;".
    static std::string stringByAddingAmpEscapes(std::string_view s);
    // Decodes &quot; &lt; &gt; &mdash; &apos; &#39; and &amp; in one pass, then
    // removes control and format characters.
    static std::string stringByRemovingAmpEscapes(std::string_view s);
    // Backslash before each of \ * ? + [ ( ) { } ^ $ | . /
    static std::string stringbyEscapingForRegex(std::string_view s);

    // Truncation to n characters (UTF-16 code units) with the ellipsis: n
    // characters of the text remain plus the ellipsis. A surrogate pair is never
    // split: a character that would be cut in half is left out.
    static void truncateTo(std::string& s, std::size_t n, int at);
    static std::string stringByTruncatingTo(std::string_view s, std::size_t n, int at);

    // Truncation to a drawn width. `measure` answers the width of a string as
    // drawn on one line with the caller's text attributes (toolkit/ui/TextMeasure.h
    // gives one for a font); it is called about log2(length) + 2 times.
    using WidthMeasure = std::function<double(const std::string&)>;
    static void truncateToWidth(std::string& s, double width, int at, const WidthMeasure& measure);
    static std::string stringByTruncatingToWidth(std::string_view s, double width, int at,
                                                 const WidthMeasure& measure);
};

} // namespace orvane

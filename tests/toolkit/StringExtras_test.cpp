/*
 * Checks text helpers that take and return UTF-8 but count and index in UTF-16 code units, or in
 * composed characters where a test says so. The conversions come first because the later
 * expectations lean on them. Truncation by count is tested before truncation by width, which
 * searches for the largest count whose result fits a measuring function passed in by the caller.
 * The remaining tests cover comparison, character sets, escaping, identifiers and paths; the path
 * test alone creates files, in a temporary folder.
 */
#include "platform/Utf16.h"
#include "toolkit/StringExtras.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <regex>
#include <set>

using namespace orvane;

namespace {
// One UTF-16 unit but three UTF-8 bytes, so it adds 1 to a length counted in units.
const std::string E = "\u2026";
}

TEST(Utf16, CountsCodeUnitsAndRoundTrips)
{
    EXPECT_EQ(Utf16::utf16Length(""), 0u);
    EXPECT_EQ(Utf16::utf16Length("abc"), 3u);
    EXPECT_EQ(Utf16::utf16Length("é"), 1u);
    EXPECT_EQ(Utf16::utf16Length("\u2026"), 1u);
    EXPECT_EQ(Utf16::utf16Length("😀"), 2u); // outside the BMP: a surrogate pair
    std::string mixed = "aé€😀z";
    EXPECT_EQ(Utf16::fromUtf16(Utf16::toUtf16(mixed)), mixed);
    // Malformed bytes and lone surrogates become U+FFFD, never invalid UTF-8.
    EXPECT_EQ(Utf16::fromUtf16(Utf16::toUtf16("a\xC3")), "a\uFFFD");
    // A high surrogate with no low half after it cannot be encoded in UTF-8.
    EXPECT_EQ(Utf16::fromUtf16(std::u16string(1, char16_t(0xD83D))), "\uFFFD");
    // UTF-8 forbids these three bytes as a sequence, so each one is replaced separately.
    EXPECT_EQ(Utf16::fromUtf16(Utf16::toUtf16("\xED\xA0\x80")), "\uFFFD\uFFFD\uFFFD"); // encoded surrogate
}

TEST(StringUtils, TruncatesByCountAtEachPosition)
{
    // The count n covers the kept text only; the ellipsis comes on top, so 4 of ten letters gives
    // five units. An odd count in the middle puts the extra unit at the back: 5 keeps 2 and 3.
    // Where the cut would split a surrogate pair, the whole pair is dropped, so fewer than n units
    // may remain.
    struct Case { std::string in; size_t n; int at; std::string out; };
    const Case cases[] = {
        {"abcdefghij", 4, kTruncateAtStart, E + "ghij"},
        {"abcdefghij", 4, kTruncateAtMiddle, "ab" + E + "ij"},
        {"abcdefghij", 4, kTruncateAtEnd, "abcd" + E},
        {"abcdefghij", 4, 7, "abcd" + E}, // any other position acts as the end
        {"abcdefghij", 5, kTruncateAtMiddle, "ab" + E + "hij"},
        {"abcdefghij", 0, kTruncateAtEnd, E},
        {"abcdefghij", 0, kTruncateAtMiddle, E},
        {"abcdefghij", 10, kTruncateAtEnd, "abcdefghij"},
        {"abcdefghij", 11, kTruncateAtStart, "abcdefghij"},
        {"", 0, kTruncateAtEnd, ""},
        // Counting is in UTF-16 code units: é is one, so six characters fit.
        {"éééééé", 6, kTruncateAtEnd, "éééééé"},
        {"ééééééé", 6, kTruncateAtEnd, "éééééé" + E},
        // A surrogate pair is never cut in half.
        {"a😀b😀", 2, kTruncateAtEnd, "a" + E},
        {"a😀b😀", 3, kTruncateAtEnd, "a😀" + E},
        {"😀b😀", 2, kTruncateAtStart, E + "😀"},
        {"ab😀c", 1, kTruncateAtStart, E + "c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringUtils::stringByTruncatingTo(c.in, c.n, c.at), c.out) << c.in << " " << c.n << " " << c.at;
        // The in-place form must agree with the copying form on the same cases.
        std::string m = c.in;
        StringUtils::truncateTo(m, c.n, c.at);
        EXPECT_EQ(m, c.out);
    }
    EXPECT_EQ(StringUtils::ellipsisString(), E);
    // Equal addresses show that both calls return a reference to one shared string.
    EXPECT_EQ(&StringUtils::ellipsisString(), &StringUtils::ellipsisString());
}

TEST(StringUtils, TruncatesByWidthWithTheLargestCountThatFits)
{
    // A monospaced measure: every UTF-16 unit is 10 wide.
    int calls = 0;
    auto measure = [&](const std::string& s) {
        ++calls;
        return 10.0 * double(Utf16::utf16Length(s));
    };
    const std::string text = "abcdefghijklmnopqrstuvwxyz"; // 260 wide
    EXPECT_EQ(StringUtils::stringByTruncatingToWidth(text, 260, kTruncateAtEnd, measure), text);
    // Four letters and the ellipsis take 50; a fifth letter would need 60.
    EXPECT_EQ(StringUtils::stringByTruncatingToWidth(text, 55, kTruncateAtEnd, measure), "abcd" + E);
    EXPECT_EQ(StringUtils::stringByTruncatingToWidth(text, 50, kTruncateAtEnd, measure), "abcd" + E); // exact fit
    EXPECT_EQ(StringUtils::stringByTruncatingToWidth(text, 59, kTruncateAtStart, measure), E + "wxyz");
    // 69 holds six units: five letters and the ellipsis, split 2 in front and 3 behind.
    EXPECT_EQ(StringUtils::stringByTruncatingToWidth(text, 69, kTruncateAtMiddle, measure), "ab" + E + "xyz");
    // Only the ellipsis fits, or not even the ellipsis: the lone ellipsis.
    EXPECT_EQ(StringUtils::stringByTruncatingToWidth(text, 12, kTruncateAtEnd, measure), E);
    // The ellipsis is 10 wide and overflows here, yet it is still returned rather than an empty
    // string.
    EXPECT_EQ(StringUtils::stringByTruncatingToWidth(text, 3, kTruncateAtEnd, measure), E);
    EXPECT_EQ(StringUtils::stringByTruncatingToWidth(text, -1, kTruncateAtMiddle, measure), E);
    // The search is a bisection.
    calls = 0;
    std::string longText(1000, 'x');
    StringUtils::truncateToWidth(longText, 4000, kTruncateAtEnd, measure);
    // 4000 holds 400 units, and one of them is the ellipsis, leaving 399 letters.
    EXPECT_EQ(longText, std::string(399, 'x') + E);
    // Halving a range of 1000 takes about ten steps; the bound leaves a few calls for measurements
    // around the search. A linear scan would need hundreds.
    EXPECT_LE(calls, 13);
}

TEST(StringUtils, ComposedCharacterSequences)
{
    // Three letters, each with a combining acute accent (two code units each).
    const std::string text = "a\u0301e\u0301o\u0301";
    // The count is in characters as a reader sees them: two characters here are four UTF-16 units,
    // and the accents stay with their letters.
    EXPECT_EQ(StringUtils::prefixWithCharacterCount(text, 2), "a\u0301e\u0301");
    EXPECT_EQ(Utf16::utf16Length(StringUtils::prefixWithCharacterCount(text, 2)), 4u);
    EXPECT_EQ(StringUtils::prefixWithCharacterCount(text, 0), "");
    EXPECT_EQ(StringUtils::prefixWithCharacterCount(text, 3), text);
    EXPECT_EQ(StringUtils::prefixWithCharacterCount(text, 99), text);
    EXPECT_EQ(StringUtils::prefixWithCharacterCount("😀😀x", 1), "😀");
    // A flag is two regional indicators, four UTF-16 units in all, and must not be split after the
    // first.
    EXPECT_EQ(StringUtils::prefixWithCharacterCount("🇫🇷🇩🇪", 1), "🇫🇷");
    // The zero-width joiner binds both emoji into one character, so the "!" is the second.
    EXPECT_EQ(StringUtils::prefixWithCharacterCount("👩\u200D💻!", 1), "👩\u200D💻");

    // The index counts UTF-16 units: 0 and 1 are the first letter, 2 and 3 the second, so both
    // halves return the same sequence.
    EXPECT_EQ(StringUtils::composedCharacterAtIndex(text, 3), "e\u0301"); // the accent of the second letter
    EXPECT_EQ(StringUtils::composedCharacterAtIndex(text, 2), "e\u0301");
    EXPECT_EQ(StringUtils::composedCharacterAtIndex("x😀", 2), "😀"); // low half of the pair
    // An index past the end gives an empty string, not a failure.
    EXPECT_EQ(StringUtils::composedCharacterAtIndex("x", 5), "");
}

TEST(StringUtils, CaseInsensitiveComparisons)
{
    EXPECT_TRUE(StringUtils::isEqualToStringIgnoringCase("HTTP://Example", "http://example"));
    EXPECT_TRUE(StringUtils::isEqualToStringIgnoringCase("ÉCOLE", "école"));
    EXPECT_FALSE(StringUtils::isEqualToStringIgnoringCase("abc", "abd"));
    EXPECT_TRUE(StringUtils::hasCaseInsensitivePrefix("JavaScript:alert(1)", "javascript:"));
    EXPECT_TRUE(StringUtils::hasCaseInsensitivePrefix("abc", ""));
    EXPECT_FALSE(StringUtils::hasCaseInsensitivePrefix("ab", "abc"));
    // Accented letters must fold too, so comparing bytes with ASCII folding would not be enough.
    EXPECT_TRUE(StringUtils::hasCaseInsensitivePrefix("Été", "éT"));
    EXPECT_FALSE(StringUtils::hasCaseInsensitivePrefix("xabc", "abc"));
}

TEST(StringUtils, CharacterClassesAndTrimming)
{
    const auto& controls = CharacterSet::controlCharacterSet();
    // A plain space is not a control character, so it is added to the set by hand.
    auto controlsAndSpace = controls.unionWith(CharacterSet::characterSetWithCharactersInString(" "));
    // A whole run of matching characters becomes one replacement: three characters give a single
    // space.
    EXPECT_EQ(StringUtils::stringByReplacingCharactersInSet("a\r\n\tb", controlsAndSpace, " "), "a b");
    EXPECT_EQ(StringUtils::stringByReplacingCharactersInSet("\x01x\x02\x03y\x04", controls, "_"), "_x_y_");
    // Format (Cf: zero-width space, left-to-right mark) and control (Cc) characters go.
    EXPECT_EQ(StringUtils::stringByRemovingCharactersInSet("a\u200Bb\u200Ec\x7F" "d\te", controls), "abcde");
    EXPECT_EQ(StringUtils::stringByRemovingCharactersInSet("héllo", CharacterSet::characterSetWithCharactersInString("él")),
              "ho");
    // The space before the newline stays as well, because trimming from the end stops at the
    // newline.
    EXPECT_EQ(StringUtils::stringByTrimmingWhitespace(" \t text \n"), "text \n"); // newlines stay
    EXPECT_EQ(StringUtils::stringByTrimmingWhitespace(" \t "), "");
    EXPECT_EQ(StringUtils::stringByTrimmingWhitespaceAndNewlines("\n\t x y \r\n"), "x y");
    EXPECT_TRUE(StringUtils::containsCharacterInSet("a\tb", controls));
    EXPECT_FALSE(StringUtils::containsCharacterInSet("a b", controls));
}

TEST(StringUtils, AmpersandEscapesRoundTrip)
{
    const std::string html = "<a href=\"http://x/?a=1&b=2\">Tom & Jerry's</a>";
    const std::string escaped = StringUtils::stringByAddingAmpEscapes(html);
    // The apostrophe is left as it is, although the reverse direction also decodes its entities.
    EXPECT_EQ(escaped, "&lt;a href=&quot;http://x/?a=1&amp;b=2&quot;&gt;Tom &amp; Jerry's&lt;/a&gt;");
    EXPECT_EQ(StringUtils::stringByRemovingAmpEscapes(escaped), html);
    // One pass: an escaped entity stays an entity.
    EXPECT_EQ(StringUtils::stringByRemovingAmpEscapes("&amp;lt;"), "&lt;");
    // The dash entity becomes a plain hyphen, so decoding can lose detail. Unknown entities and a
    // bare ampersand pass through unchanged.
    EXPECT_EQ(StringUtils::stringByRemovingAmpEscapes("a&mdash;b &apos;c&#39; &unknown; &"), "a-b 'c' &unknown; &");
    // Decoding also strips control and format characters, even when the text holds no entity.
    EXPECT_EQ(StringUtils::stringByRemovingAmpEscapes("x\x01y\u200Bz"), "xyz");
}

TEST(StringUtils, EscapesForRegex)
{
    const std::string special = "\\*?+[(){}^$|./]-";
    const std::string escaped = StringUtils::stringbyEscapingForRegex(special);
    // The closing bracket and the hyphen stay bare, since outside a bracket expression they are
    // literal.
    EXPECT_EQ(escaped, "\\\\\\*\\?\\+\\[\\(\\)\\{\\}\\^\\$\\|\\.\\/]-");
    // The escaped text matches itself literally.
    EXPECT_TRUE(std::regex_match("a.b*c", std::regex(StringUtils::stringbyEscapingForRegex("a.b*c"))));
    // Unescaped, the pattern would match this text: "." takes the x and "b*" takes both b's.
    EXPECT_FALSE(std::regex_match("axbbc", std::regex(StringUtils::stringbyEscapingForRegex("a.b*c"))));
}

TEST(StringUtils, UUIDStrings)
{
    std::set<std::string> seen;
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    for (int i = 0; i < 20; ++i) {
        auto uuid = StringUtils::stringWithUUID();
        // The result is optional, so it is checked before it is dereferenced below.
        ASSERT_TRUE(uuid);
        EXPECT_TRUE(std::regex_match(*uuid, form)) << *uuid;
        seen.insert(*uuid);
    }
    // A set drops duplicates, so a repeated identifier would make it smaller than 20.
    EXPECT_EQ(seen.size(), 20u);
}

TEST(StringUtils, DisplayNamesOfPaths)
{
    std::string dir = test::makeTempDir("names");
    std::string file = test::writeFile(dir + "/report.pdf", "x");
    EXPECT_EQ(StringUtils::displayNameOfLastPathComponent(file), "report.pdf");
    EXPECT_EQ(StringUtils::displayNameOfLastPathComponent(dir + "/missing.txt"), "missing.txt");
    // A path that does not exist yet belongs to the volume of its nearest existing folder.
    std::string volume = StringUtils::volumeNamePathComponent(dir);
    // Without this check, two empty names would satisfy the comparison below.
    EXPECT_FALSE(volume.empty());
    EXPECT_EQ(StringUtils::volumeNamePathComponent(dir + "/not/there/yet.txt"), volume);
    // A relative path comes back unchanged instead of being resolved to a volume.
    EXPECT_EQ(StringUtils::volumeNamePathComponent("relative/path"), "relative/path");
}

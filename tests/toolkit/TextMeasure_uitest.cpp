/*
 * Runs width truncation with a real font measure, deriving its limits from the measured text
 * because glyph widths depend on the installed fonts.
 */
#include "platform/Utf16.h"
#include "toolkit/ui/TextMeasure.h"

#include <gtest/gtest.h>

using namespace orvane;

TEST(TextMeasure, TruncatesRealTextToAFontWidth)
{
    auto measure = TextMeasure::measureWithFont("Sans 12");
    const std::string text = "The quick brown fox jumps over the lazy dog";
    const double full = measure(text);
    // Half of this width must leave room for the ellipsis and some letters.
    ASSERT_GT(full, 100);
    EXPECT_EQ(StringUtils::stringByTruncatingToWidth(text, full, kTruncateAtEnd, measure), text);
    for (int at : {kTruncateAtStart, kTruncateAtMiddle, kTruncateAtEnd}) {
        const double width = full / 2;
        std::string cut = StringUtils::stringByTruncatingToWidth(text, width, at, measure);
        EXPECT_LE(measure(cut), width);
        EXPECT_NE(cut.find("\u2026"), std::string::npos);
        // One more character would not fit: the kept count is the largest.
        size_t kept = Utf16::utf16Length(cut) - 1;
        // The ellipsis is not part of the count, hence the 1 subtracted above.
        EXPECT_GT(measure(StringUtils::stringByTruncatingTo(text, kept + 1, at)), width) << cut;
    }
    EXPECT_EQ(StringUtils::stringByTruncatingToWidth(text, 1, kTruncateAtEnd, measure), "\u2026");
}

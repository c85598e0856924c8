// The page tooltip's size and place, with a measurer of 7 points a character
// and 14-point lines.

#include "toolkit/ToolTipLayout.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orvane::ToolTipLayout;

namespace {

Size measure(const std::string& text, double width)
{
    const double oneLine = 7.0 * double(text.size());
    if (width <= 0 || oneLine <= width)
        return {oneLine, 14};
    return {width, 14 * std::ceil(oneLine / width)};
}

} // namespace

TEST(ToolTipLayout, SizesWrapAt250AndStayOnTheScreen)
{
    struct Case {
        const char* name;
        std::string text;
        double visibleHeight;
        Size text_, content;
    } cases[] = {
        // One word: its width plus 10; the window 4 higher than the text.
        {"one word", "Home", 800, {38, 14}, {38, 18}},
        // 100 characters: 700 points on one line, wrapped at 250 into three lines;
        // the least width (250 plus 10) still holds.
        {"long text", std::string(100, 'x'), 800, {260, 42}, {260, 46}},
        // Never taller than the visible height minus 4.
        {"very long text", std::string(4000, 'x'), 300, {260, 296}, {260, 300}},
    };
    for (const Case& c : cases) {
        const Sizes s = sizes(c.text, measure, c.visibleHeight);
        EXPECT_EQ(s.text, c.text_) << c.name;
        EXPECT_EQ(s.content, c.content) << c.name;
    }
}

TEST(ToolTipLayout, HangsUnderTheMouseOrSitsAboveAndMovesInFromTheRight)
{
    const Rect visible{0, 40, 1000, 760};
    const Size content{100, 30};
    struct Case {
        const char* name;
        Point mouse;
        Point origin;
    } cases[] = {
        {"room below", {300, 400}, {300, 400 - 20 - 30}},
        // 30 above the visible bottom: above the point, its bottom 8 above.
        {"near the bottom", {300, 70}, {300, 78}},
        // Near the right edge: shifted left to end at the edge.
        {"near the right edge", {950, 400}, {900, 350}},
        // Starting left of the visible frame: not moved.
        {"left of the screen", {-20, 400}, {-20, 350}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(origin(c.mouse, content, visible), c.origin) << c.name;
}

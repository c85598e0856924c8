// The alert panel's arithmetic with a measurer of known sizes: button widths,
// content and panel widths, the title block, the scrolled message, the keys each
// panel kind answers and the keyboard order.

#include "toolkit/AlertLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace orvane;
using Part = AlertKeys::Part;

namespace {

// Every character is 10 points wide in every font; lines are 14 high (small 11,
// bold 16) and wrap at the given width. Explicit widths override for button titles.
class FixedMeasurer : public AlertTextMeasurer {
public:
    std::map<std::string, double> widths;
    Size measure(const std::string& text, AlertFont font, double wrapWidth) const override
    {
        const double lineHeight = font == AlertFont::Small ? 11 : font == AlertFont::Bold ? 16 : 14;
        double w = widths.count(text) ? widths.at(text) : 10.0 * double(text.size());
        if (wrapWidth <= 0 || w <= wrapWidth)
            return {w, lineHeight};
        const double lines = std::ceil(w / wrapWidth);
        return {wrapWidth, lines * lineHeight};
    }
};

} // namespace

TEST(AlertLayout, ButtonWidthIsAtLeast82AndAtMost300)
{
    struct Case {
        double fitted, width;
    } cases[] = {{10, 82}, {69.9, 82}, {70, 82}, {100, 112}, {288, 300}, {2000, 300}};
    for (const Case& c : cases)
        EXPECT_EQ(AlertLayout::buttonWidth(c.fitted), c.width) << c.fitted;
    // Through the measurer: a short title, one fitting in 100 points, a very long one.
    FixedMeasurer m;
    m.widths = {{"OK", 20}, {"Middle", 72}, {"Long", 900}};
    EXPECT_EQ(AlertLayout::buttonWidth(AlertLayout::fittedButtonWidth(m, "OK")), 82);
    EXPECT_EQ(AlertLayout::buttonWidth(AlertLayout::fittedButtonWidth(m, "Middle")), 112);
    EXPECT_EQ(AlertLayout::buttonWidth(AlertLayout::fittedButtonWidth(m, "Long")), 300);
}

TEST(AlertLayout, ContentAndPanelWidthFollowTheButtons)
{
    EXPECT_EQ(AlertLayout::contentWidth(100, 100, 100), 380);
    EXPECT_EQ(AlertLayout::contentWidth(155, 150, 150), 480);
    EXPECT_EQ(AlertLayout::contentWidth(82, 0, 0), 380);

    FixedMeasurer m;
    // Titles 60 wide fit in 88: three buttons of 100 (300 in all). Titles of 115,
    // 110 and 110 give buttons of 155, 150 and 150 (455 in all).
    m.widths = {{"A", 60}, {"B", 60}, {"C", 60}, {"D", 115}, {"E", 110}, {"F", 110}};
    AlertLayout::Input small{"Title", "Message", "A", "B", "C"};
    auto f = AlertLayout::layout(m, small);
    EXPECT_EQ(f.contentWidth, 380);
    EXPECT_EQ(f.panelWidth, 500);
    AlertLayout::Input wide{"Title", "Message", "D", "E", "F"};
    f = AlertLayout::layout(m, wide);
    EXPECT_EQ(f.contentWidth, 480);
    EXPECT_EQ(f.panelWidth, 600);
    // Button 1 ends 14 from the right edge, button 2 sits directly left of it,
    // button 3 starts at the text column; all 12 above the bottom.
    ASSERT_TRUE(f.button1 && f.button2 && f.button3);
    EXPECT_EQ(f.button1->x + f.button1->width, 600 - 14);
    EXPECT_EQ(f.button2->x + f.button2->width, f.button1->x);
    EXPECT_EQ(f.button3->x, 100);
    EXPECT_EQ(f.button1->y + f.button1->height, f.panelHeight - 12);
}

TEST(AlertLayout, TitleMessageAndExtraViewStackDownTheTextColumn)
{
    FixedMeasurer m;
    struct Case {
        const char* name;
        AlertLayout::Input input;
        bool hasTitle;
        double messageY, messageHeight, panelHeight;
        bool smallFont;
    } cases[] = {
        // Title 16 high: the message (small font, 11 + 5) starts 9 below it; height
        // above the message 20+16+9+16+32+12 = 105; 105 + 16 is below the 130 minimum.
        {"title", {"Title", "Short", "OK"}, true, 45, 16, 130, true},
        // No title: no title view, the regular font (14 + 5), the message 29 from the top.
        {"no title", {"", "Short", "OK"}, false, 29, 19, 130, false},
        // A message of 600 lines: far more than the 400 - 105 left.
        {"long message", {"Title", std::string(380 * 60, 'x'), "OK"}, true, 45, 295, 400, true},
        // An extra view 50 high: 105 + 9 + 50 above, message 16.
        {"extra view", {"Title", "Short", "OK", "Cancel", std::nullopt, 50}, true, 45, 16, 180, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = AlertLayout::layout(m, c.input);
        EXPECT_EQ(f.title.has_value(), c.hasTitle);
        EXPECT_EQ(f.message.x, 100);
        EXPECT_EQ(f.message.y, c.messageY);
        EXPECT_EQ(f.message.height, c.messageHeight);
        EXPECT_EQ(f.panelHeight, c.panelHeight);
        EXPECT_EQ(f.messageSmallFont, c.smallFont);
        EXPECT_EQ(f.messageScrolls, std::string(c.name) == "long message");
        EXPECT_EQ(f.icon, (AlertRect{20, 20, 64, 64}));
        if (c.input.extraHeight > 0) {
            ASSERT_TRUE(f.extra);
            EXPECT_EQ(f.extra->y, f.message.y + f.message.height + 9);
            EXPECT_EQ(f.extra->height, c.input.extraHeight);
        }
    }
}

TEST(AlertLayout, ViewBuilderHeights)
{
    FixedMeasurer m;
    // A title never measures more than 100.
    EXPECT_EQ(AlertLayout::titleHeight(m, std::string(200, 'x'), 380), 96);
    EXPECT_EQ(AlertLayout::titleHeight(m, std::string(800, 'x'), 380), 100);
    EXPECT_EQ(AlertLayout::labelHeight(m, "Remember", 360), 16);
    // The check-box row is at least 18 high; a label wrapping to three lines makes it taller.
    EXPECT_EQ(AlertLayout::checkboxRowHeight(m, "x", 380), 18);
    EXPECT_EQ(AlertLayout::checkboxRowHeight(m, std::string(100, 'x'), 380), 38);
    m.widths = {{"User Name:", 61.2}, {"Password:", 55}};
    EXPECT_EQ(AlertLayout::loginLabelWidth(m, "User Name:", "Password:"), 68);
}

TEST(AlertKeys, KeyTablePerPanelKind)
{
    using AlertKeys::Key;
    struct Case {
        const char* kind;
        AlertKeys::Panel panel;
        std::optional<int> onReturn, onEscape;
    } cases[] = {
        {"one button", {false, false, false}, 1, std::nullopt},
        {"two buttons", {true, false, false}, 1, 0},
        {"three buttons", {true, true, false}, 1, 0},
        {"destructive, one button", {false, false, true}, 1, 1},
        {"destructive, two buttons", {true, false, true}, 1, 1},
        {"destructive, three buttons", {true, true, true}, 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AlertKeys::answerFor(c.panel, Key::Return), c.onReturn) << c.kind;
        EXPECT_EQ(AlertKeys::answerFor(c.panel, Key::Escape), c.onEscape) << c.kind;
    }
}

TEST(AlertKeys, KeyEquivalentNeedsExactlyItsModifiers)
{
    const AlertKeys::KeyEquivalent escape{"\033", 0};
    EXPECT_TRUE(AlertKeys::matches(escape, "\033", 0));
    // Device-dependent bits (below 16) do not count.
    EXPECT_TRUE(AlertKeys::matches(escape, "\033", 0x100));
    EXPECT_FALSE(AlertKeys::matches(escape, "\033", AlertKeys::kCapsLockMask));
    EXPECT_FALSE(AlertKeys::matches(escape, "\033", AlertKeys::kControlMask));
    EXPECT_FALSE(AlertKeys::matches(escape, "\r", 0));
    const AlertKeys::KeyEquivalent ctrlW{"w", AlertKeys::kControlMask};
    EXPECT_TRUE(AlertKeys::matches(ctrlW, "w", AlertKeys::kControlMask));
    EXPECT_FALSE(AlertKeys::matches(ctrlW, "w", AlertKeys::kControlMask | AlertKeys::kShiftMask));
}

TEST(AlertKeys, InitialFocusAndTabRing)
{
    struct Case {
        const char* kind;
        AlertKeys::Panel panel;
        bool extra;
        Part initial;
        std::vector<Part> ring;
    } cases[] = {
        {"one button", {false, false, false}, false, Part::Button1, {Part::Button1}},
        // The alternate button has the focus; Return still answers button 1.
        {"two buttons", {true, false, false}, false, Part::Button2, {Part::Button2, Part::Button1}},
        {"three buttons", {true, true, false}, false, Part::Button2, {Part::Button2, Part::Button1, Part::Button3}},
        {"destructive", {true, false, true}, false, Part::Button1, {Part::Button1, Part::Button2}},
        {"prompt", {true, false, false}, true, Part::Extra, {Part::Extra, Part::Button2, Part::Button1}},
        {"check, three buttons", {true, true, false}, true, Part::Extra,
         {Part::Extra, Part::Button3, Part::Button2, Part::Button1}},
    };
    for (const Case& c : cases) {
        auto order = AlertKeys::keyboardOrder(c.panel, c.extra);
        EXPECT_EQ(order.initial, c.initial) << c.kind;
        EXPECT_EQ(order.ring, c.ring) << c.kind;
    }
}

TEST(AlertRunMode, SheetOnlyOnAVisibleFreeWindowOutsideAnotherModalRun)
{
    struct Case {
        AlertRunMode::Parent parent;
        bool modalRunning;
        bool sheet;
    } cases[] = {
        {{true, true, false}, false, true},
        {{false, false, false}, false, false},
        {{true, false, false}, false, false}, // hidden
        {{true, true, true}, false, false},   // already has a sheet
        {{true, true, false}, true, false},   // another panel is modal
    };
    for (const Case& c : cases)
        EXPECT_EQ(AlertRunMode::runsAsSheet(c.parent, c.modalRunning), c.sheet);
}

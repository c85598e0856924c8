// Geometry, press tracking, label caching and truncation of the image-and-text cells.
#include "toolkit/ImageAndTextCells.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {
// Every character is 10 points wide (the ellipsis too); counts its calls.
struct CountingMeasure {
    // Shared by all functions made from this object, so a rise between two calls shows that text
    // was measured again.
    int calls = 0;
    // The returned function holds a pointer to this object, which therefore has to outlive it.
    StringUtils::WidthMeasure fn()
    {
        return [this](const std::string& s) {
            ++calls;
            double w = 0;
            for (std::size_t i = 0; i < s.size(); ++i)
                if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
                    w += 10;
            return w;
        };
    }
};
} // namespace

TEST(ImageAndTextCell, FramesWithAndWithoutAnImage)
{
    ImageAndTextCell cell;
    // An origin away from zero and an odd height make a lost offset or a wrong rounding visible.
    const Rect frame(10, 20, 200, 21);
    // Without an image: the text starts at the left edge, editing and the size keep a 3-point strip.
    EXPECT_EQ(cell.imageFrameForCellFrame(frame), Rect());
    // The text starts one point lower and gives up that point of height: 20 + 1 = 21 and 21 - 1 =
    // 20, so the bottom edge stays at 41.
    EXPECT_EQ(cell.textFrameForCellFrame(frame), Rect(10, 21, 200, 20));
    EXPECT_EQ(cell.editFrameForCellFrame(frame), Rect(13, 20, 197, 21));
    // Selecting trims one point at the top and one at the bottom, 21 - 2 = 19, whereas editing
    // keeps the full height.
    EXPECT_EQ(cell.selectFrameForCellFrame(frame), Rect(13, 21, 197, 19));
    EXPECT_EQ(cell.cellSize({50, 17}), (Size{53, 17}));

    cell.setImageSize(Size{16, 16});
    // (21 - 16) / 2 = 2.5, rounded up.
    EXPECT_EQ(cell.imageFrameForCellFrame(frame), Rect(13, 23, 16, 16));
    // The text begins after strip and image, 10 + 3 + 16 = 29, and loses the same 19 points of
    // width: 200 - 19 = 181.
    EXPECT_EQ(cell.textFrameForCellFrame(frame), Rect(29, 21, 181, 20));
    EXPECT_EQ(cell.editFrameForCellFrame(frame), Rect(29, 20, 181, 21));
    EXPECT_EQ(cell.selectFrameForCellFrame(frame), Rect(29, 21, 181, 19));
    // The cell adds strip and image to the text's width: 50 + 3 + 16 = 69.
    EXPECT_EQ(cell.cellSize({50, 17}), (Size{69, 17}));
}

// Runs each case through a press at (100, 100), its moves and then a release or the deadline, with
// times passed in as plain numbers so that nothing has to wait.
TEST(DraggableImageAndTextCell, PressOutcomes)
{
    struct Case {
        const char* name;
        bool clickHoldAction;
        std::vector<Point> moves; // with the button held, before the end
        enum End { Release, Deadline } end;
        DraggableImageAndTextCell::Outcome expected;
        bool timedOut;
    };
    using O = DraggableImageAndTextCell::Outcome;
    // The limit is exclusive and taken per axis. An offset of exactly 4 still clicks and 4.5
    // drags, while (103, 103) stays within it although the straight distance is about 4.24.
    const std::vector<Case> cases = {
        {"release before the timeout clicks", true, {}, Case::Release, O::Click, false},
        {"wandering within 4 points still clicks", true, {{104, 96}, {96, 104}}, Case::Release, O::Click, false},
        {"more than 4 points in x drags", true, {{104.5, 100}}, Case::Release, O::Drag, false},
        {"more than 4 points in y drags", false, {{100, 95.5}}, Case::Deadline, O::Drag, false},
        {"held to the deadline fires the click-hold", true, {{103, 103}}, Case::Deadline, O::ClickHold, true},
        {"held without a click-hold action sends nothing", false, {}, Case::Deadline, O::TimedOut, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DraggableImageAndTextCell cell;
        cell.setDraggable(true);
        cell.setClickHoldTimeout(0.5f);
        cell.setHasClickHoldAction(c.clickHoldAction);
        // The press answers with its deadline: began at 10.0, plus the timeout of 0.5, gives 10.5.
        EXPECT_DOUBLE_EQ(cell.pressBegan({100, 100}, 10.0), 10.5);
        O outcome = O::Tracking;
        for (Point p : c.moves) {
            outcome = cell.pressMoved(p);
            if (outcome != O::Tracking)
                break;
            // Small moves keep the first deadline.
            EXPECT_DOUBLE_EQ(cell.deadline(), 10.5);
        }
        // A move that has already decided the press skips the ending, so the y drag never reaches
        // the deadline its case names.
        if (outcome == O::Tracking)
            outcome = c.end == Case::Release ? cell.pressReleased() : cell.deadlineReached();
        EXPECT_EQ(outcome, c.expected);
        // The flag tells a press that ran out of time from one that was clicked or dragged,
        // whether or not a click-hold action exists.
        EXPECT_EQ(cell.lastClickHoldTimedOut(), c.timedOut);
        EXPECT_FALSE(cell.isTracking());
        // Once decided, later events change nothing.
        EXPECT_EQ(cell.pressReleased(), O::Tracking);
        EXPECT_EQ(cell.lastClickHoldTimedOut(), c.timedOut);
    }
}

// A new cell waits a whole day, 86400 seconds, so without a shorter timeout a held press
// practically never expires: 5 + 86400 = 86405.
TEST(DraggableImageAndTextCell, CreationTimeoutAndNonDraggableCells)
{
    DraggableImageAndTextCell cell;
    EXPECT_FLOAT_EQ(cell.clickHoldTimeout(), 86400.0f);
    cell.setDraggable(true);
    EXPECT_DOUBLE_EQ(cell.pressBegan({0, 0}, 5), 86405.0);
    EXPECT_EQ(cell.pressReleased(), DraggableImageAndTextCell::Outcome::Click);

    // A cell that does not track presses itself leaves them to the button; the
    // timed-out flag of an earlier press is cleared at the next press.
    cell.pressBegan({0, 0}, 0);
    // Sets the timed-out flag on purpose, so that the next press has something to clear.
    cell.deadlineReached();
    ASSERT_TRUE(cell.lastClickHoldTimedOut());
    cell.setDraggable(false);
    cell.pressBegan({0, 0}, 1);
    EXPECT_FALSE(cell.lastClickHoldTimedOut());
    EXPECT_FALSE(cell.isTracking());
    // Fifty points would be a drag if a press were tracked; with none, the move is answered with
    // Tracking, which here means nothing to do.
    EXPECT_EQ(cell.pressMoved({50, 50}), DraggableImageAndTextCell::Outcome::Tracking);
}

// The middle button has its own begin, move and release calls, which take whether the pointer is
// inside instead of a position. The shadow checks follow on the same cell.
TEST(DraggableImageAndTextCell, MiddleClickAndHighlightShadow)
{
    DraggableImageAndTextCell cell;
    cell.otherPressBegan();
    EXPECT_TRUE(cell.isHighlighted());
    cell.otherPressMoved(false);
    EXPECT_FALSE(cell.isHighlighted()) << "dragging out switches the highlight off";
    cell.otherPressMoved(true);
    EXPECT_TRUE(cell.isHighlighted()) << "and back in, on";
    EXPECT_FALSE(cell.otherPressReleased(false)) << "a release outside sends nothing";
    EXPECT_FALSE(cell.isHighlighted());
    cell.otherPressBegan();
    EXPECT_TRUE(cell.otherPressReleased(true));

    // The answer tells whether the title's attributes changed, so repeating a state returns false,
    // as does an empty title.
    EXPECT_FALSE(cell.highlight(true, "")) << "an empty title keeps its attributes";
    EXPECT_FALSE(cell.hasShadow());
    EXPECT_TRUE(cell.highlight(true, "Folder"));
    EXPECT_TRUE(cell.hasShadow());
    EXPECT_FALSE(cell.highlight(true, "Folder")) << "already shadowed";
    EXPECT_TRUE(cell.highlight(false, "Folder"));
    EXPECT_FALSE(cell.hasShadow());
    EXPECT_FALSE(cell.highlight(false, "Folder"));
}

TEST(TruncatingTextAndImageCell, LayoutOfTheTabLabel)
{
    TruncatingTextAndImageCell cell;
    // Defaults: no padding, 2 points between image and label, no gutter.
    TruncatingTextAndImageCell::Layout l = cell.layoutForFrame(Rect(0, 0, 120.7, 16));
    // The strip is as wide as the frame is high when there is no padding: 16 by 16.
    EXPECT_EQ(l.imageStrip, Rect(0, 0, 16, 16));
    EXPECT_EQ(l.imageRect, Rect(0, 0, 16, 16));
    EXPECT_NEAR(l.labelArea.minX(), 18, 1e-9);
    // The label starts at 16 + 2 = 18, which leaves 120.7 - 18 = 102.7 points, cut to 102.
    EXPECT_EQ(l.availableWidth, 102) << "the fraction is dropped";

    cell.setImagePadding(2);
    cell.setImageSpace(4);
    cell.setRightGutter(5.9f);
    l = cell.layoutForFrame(Rect(10, 5, 100, 20));
    // Padding narrows the strip to 20 - 2 * 2 = 16, and the image sits 2 points inside it on each
    // side: 12 by 16 at (12, 7). The label follows at 10 + 16 + 4 = 30.
    EXPECT_EQ(l.imageStrip, Rect(10, 5, 16, 20));
    EXPECT_EQ(l.imageRect, Rect(12, 7, 12, 16));
    EXPECT_EQ(l.labelArea, Rect(30, 5, 80, 20));
    // The gutter of 5.9 is cut to 5 before the subtraction, 80 - 5 = 75; subtracting first would
    // give 74.
    EXPECT_EQ(l.availableWidth, 75) << "80 less the gutter's whole points";
}

// The cache is keyed by width and title. The call counter proves a hit, since the returned text
// would be the same either way.
TEST(TruncatingTextAndImageCell, LabelIsTruncatedAgainOnlyWhenWidthOrTitleChange)
{
    TruncatingTextAndImageCell cell;
    CountingMeasure m;
    cell.setStringValue("Example Domain");
    // -1 means that no label has been truncated for the current title.
    EXPECT_EQ(cell.labelStringWidth(), -1);
    // Six characters of 10 points fill 60, and the ellipsis is one of them, which leaves five
    // letters.
    EXPECT_EQ(cell.truncatedLabel(60, m.fn()), "Examp\u2026");
    const int first = m.calls;
    EXPECT_GT(first, 0);
    EXPECT_EQ(cell.truncatedLabel(60, m.fn()), "Examp\u2026");
    EXPECT_EQ(m.calls, first) << "same width, same title: the cached label";
    cell.setStringValue("Example Domain");
    EXPECT_EQ(cell.truncatedLabel(60, m.fn()), "Examp\u2026");
    EXPECT_EQ(m.calls, first) << "setting the same title keeps the cache";
    EXPECT_EQ(cell.truncatedLabel(80, m.fn()), "Example\u2026");
    EXPECT_EQ(cell.labelStringWidth(), 80);
    const int second = m.calls;
    cell.setStringValue("News");
    // A new title drops the remembered width, so the next call measures again although the width
    // is still 80.
    EXPECT_EQ(cell.labelStringWidth(), -1);
    EXPECT_EQ(cell.truncatedLabel(80, m.fn()), "News");
    EXPECT_GT(m.calls, second);
    cell.setStringValue("");
    EXPECT_EQ(cell.truncatedLabel(80, m.fn()), "");
}

TEST(TruncatingTextFieldCell, DrawsTruncatedButAnswersTheWholeText)
{
    CountingMeasure m;
    // Position 1 splits the six kept letters three and three. Position 7 is outside 0 to 2 and
    // acts like the end position.
    struct Case {
        int position;
        const char* expected;
    } cases[] = {{0, "\u2026efghij"}, {1, "abc\u2026hij"}, {2, "abcdef\u2026"}, {7, "abcdef\u2026"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        TruncatingTextFieldCell cell(c.position);
        cell.setStringValue("abcdefghij");
        // 74 wide: 70 for the text after 2 points on each side, so 6 characters and the ellipsis.
        EXPECT_EQ(cell.truncatedStringForRect(Rect(0, 0, 74, 17), m.fn()), c.expected);
        EXPECT_EQ(cell.stringValue(), "abcdefghij");
    }
    EXPECT_EQ(TruncatingTextFieldCell().truncationPosition(), 2);
    EXPECT_EQ(TruncatingTextFieldCell::textBoundsForFrame(Rect(5, 6, 100, 20)), Rect(7, 6, 96, 20));
    // Three letters take 30 of the 70 points, so the text is drawn whole, without an ellipsis.
    TruncatingTextFieldCell wide;
    wide.setStringValue("abc");
    EXPECT_EQ(wide.truncatedStringForRect(Rect(0, 0, 74, 17), m.fn()), "abc");
}

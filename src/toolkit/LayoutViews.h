#pragma once
// The arithmetic of the toolkit's self-sizing views, without a display:
//
// - AutoSizingTextField: a text field whose height follows its text at its
//   width, keeping its top edge.
// - QVShrinkWrapView: a container that just encloses its subviews plus a
//   padding on each edge, measured once from its first layout or set by hand.
// - QVStackView: views stacked from the top down, optionally each followed by a
//   1-point separator, the stack as high as they are. It posts
//   "StackViewResized" after every layout and lays itself out again on
//   "ReloadStackView".
//
// Frames here are in unflipped coordinates (y upward, the origin at the bottom
// left of the container), as the views measure; toolkit/ui/LayoutViewWidgets
// turns them into GTK allocations.

#include "platform/Geometry.h"

#include <array>
#include <optional>
#include <vector>

namespace orvane {

// Posted by a stack view after every layout; object the stack view, user info
// {"oldsize": {"width", "height"}} with its size before the layout.
inline constexpr const char* kStackViewResizedNotification = "StackViewResized";
// Any object may post it; every stack view lays itself out again.
inline constexpr const char* kStackViewReloadNotification = "ReloadStackView";

namespace AutoSizingTextField {
// The height a field needs: `needed` (what the text takes at the field's width),
// or one font line (ascender minus descender, in single precision) when that is 0.
double heightForText(double needed, float ascender, float descender);
// The frame a requested frame becomes when its height is `height`: in an
// unflipped superview the origin goes down by the growth, keeping the top edge.
Rect frameForRequestedFrame(const Rect& requested, double height, bool superviewIsFlipped);
} // namespace AutoSizingTextField

class QVShrinkWrapView {
public:
    // Edges: 0 left, 1 bottom (top when flipped), 2 right, 3 top (bottom when flipped).
    void setIntrinsicPadding(float padding, int edge);
    void setNoIntrinsicPadding();
    float paddingForEdge(int edge) const;
    bool paddingSetManually() const { return m_setManually; }
    bool hasFetchedPadding() const { return m_fetched; }
    // A subview was added: the padding is measured again at the next layout.
    void didAddSubview() { m_fetched = false; }

    // Measures the padding from the layout (unless set by hand or measured already).
    void recalcPadding(Size bounds, const std::vector<Rect>& subviewFrames);
    // The size that encloses the subviews with the padding (a sizable dimension
    // keeps its current length); nothing when the size stays.
    std::optional<Size> adaptToSubviews(Size current, const std::vector<Rect>& subviewFrames, bool widthSizable = false,
                                        bool heightSizable = false);

    // The union of the frames; frames of no size add nothing; none: empty at the origin.
    static Rect unionOfFrames(const std::vector<Rect>& frames);

private:
    std::array<float, 4> m_padding{0, 0, 0, 0};
    bool m_fetched = false;
    bool m_setManually = false;
};

namespace QVStackLayout {
struct Row {
    Rect frame;
    bool widthSizable = false;
};
struct Result {
    Size size;                   // the stack's new size
    std::vector<Rect> rows;      // each row's new frame
    std::vector<Rect> separators; // one after each row when separators show
};
// Stacks the rows from the top of a stack `stack` wide. Separators show only
// when the stack shows them and has a data source.
Result layout(Size stack, const std::vector<Row>& rows, bool separators);
} // namespace QVStackLayout

} // namespace orvane

// The arithmetic of the auto-sizing text field, the shrink-wrap view and the stack view.
#include "toolkit/LayoutViews.h"

#include <gtest/gtest.h>

using namespace orvane;

TEST(AutoSizingTextField, HeightFollowsTheTextKeepingTheTopEdge)
{
    // An empty field is one font line high, in single precision.
    EXPECT_DOUBLE_EQ(AutoSizingTextField::heightForText(0, 11.3f, -2.9f), double(float(11.3f - -2.9f)));
    EXPECT_DOUBLE_EQ(AutoSizingTextField::heightForText(34, 11.3f, -2.9f), 34);

    // Growing from 17 to 34 in an unflipped superview: the bottom goes down, the top stays at 117.
    const Rect grown = AutoSizingTextField::frameForRequestedFrame(Rect(20, 100, 200, 17), 34, false);
    EXPECT_EQ(grown, Rect(20, 83, 200, 34));
    EXPECT_EQ(grown.maxY(), 117);
    // In a flipped superview the origin is the top already.
    EXPECT_EQ(AutoSizingTextField::frameForRequestedFrame(Rect(20, 100, 200, 17), 34, true), Rect(20, 100, 200, 34));
}

TEST(QVShrinkWrapView, KeepsItsMeasuredPaddingAsSubviewsGrow)
{
    QVShrinkWrapView view;
    // Bounds 200 x 100 around one subview at (10, 20), 150 x 60: padding 10, 20, 40, 20.
    std::vector<Rect> frames = {Rect(10, 20, 150, 60)};
    EXPECT_FALSE(view.adaptToSubviews({200, 100}, frames)) << "the first layout only measures";
    EXPECT_TRUE(view.hasFetchedPadding());
    EXPECT_EQ(view.paddingForEdge(0), 10);
    EXPECT_EQ(view.paddingForEdge(1), 20);
    EXPECT_EQ(view.paddingForEdge(2), 40);
    EXPECT_EQ(view.paddingForEdge(3), 20);

    // The subview grows by 10 points in width: so does the view.
    frames[0].size.width += 10;
    EXPECT_EQ(view.adaptToSubviews({200, 100}, frames), (Size{210, 100}));
    // Unless its width is sizable.
    EXPECT_FALSE(view.adaptToSubviews({200, 100}, frames, true, false));
    // The position of the subviews plays no part; empty frames add nothing.
    EXPECT_EQ(view.adaptToSubviews({200, 100}, {Rect(70, 0, 160, 60), Rect(500, 500, 0, 0)}), (Size{210, 100}));

    // An added subview has the padding measured again.
    view.didAddSubview();
    EXPECT_FALSE(view.hasFetchedPadding());
    view.recalcPadding({210, 100}, {Rect(5, 5, 100, 50), Rect(5, 60, 100, 30)});
    EXPECT_EQ(view.paddingForEdge(2), 105);
    EXPECT_EQ(view.paddingForEdge(3), 10);
}

TEST(QVShrinkWrapView, PaddingSetByHandIsKept)
{
    QVShrinkWrapView view;
    view.setIntrinsicPadding(7, 4);
    EXPECT_FALSE(view.paddingSetManually()) << "edge 4 is no edge";
    EXPECT_EQ(view.paddingForEdge(4), 0);
    EXPECT_EQ(view.paddingForEdge(-1), 0);
    view.setIntrinsicPadding(7, 2);
    EXPECT_TRUE(view.paddingSetManually());
    view.recalcPadding({300, 300}, {Rect(50, 50, 10, 10)});
    EXPECT_EQ(view.paddingForEdge(0), 0) << "never measured once set by hand";
    EXPECT_EQ(view.adaptToSubviews({300, 300}, {Rect(50, 50, 10, 10)}), (Size{17, 10}));
    view.setNoIntrinsicPadding();
    EXPECT_EQ(view.paddingForEdge(2), 0);
    EXPECT_EQ(view.adaptToSubviews({17, 10}, {Rect(50, 50, 10, 10)}), (Size{10, 10}));
    // No subviews: empty at the origin.
    EXPECT_EQ(QVShrinkWrapView::unionOfFrames({}), Rect());
}

TEST(QVStackLayout, StacksFromTheTop)
{
    using Row = QVStackLayout::Row;
    struct Case {
        const char* name;
        std::vector<Row> rows;
        bool separators;
        double height;
        std::vector<double> rowYs;
        std::vector<double> separatorYs;
    };
    const std::vector<Case> cases = {
        {"three rows with separators", {{Rect(0, 0, 300, 20)}, {Rect(0, 0, 300, 30)}, {Rect(0, 0, 300, 40)}}, true, 93,
         {73, 42, 1}, {72, 41, 0}},
        {"three rows without separators", {{Rect(0, 0, 300, 20)}, {Rect(0, 0, 300, 30)}, {Rect(0, 0, 300, 40)}}, false, 90,
         {70, 40, 0}, {}},
        {"no rows", {}, true, 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QVStackLayout::Result r = QVStackLayout::layout({300, 500}, c.rows, c.separators);
        EXPECT_EQ(r.size, (Size{300, c.height}));
        ASSERT_EQ(r.rows.size(), c.rowYs.size());
        for (std::size_t i = 0; i < c.rowYs.size(); ++i)
            EXPECT_EQ(r.rows[i].minY(), c.rowYs[i]) << i;
        ASSERT_EQ(r.separators.size(), c.separatorYs.size());
        for (std::size_t i = 0; i < c.separatorYs.size(); ++i)
            EXPECT_EQ(r.separators[i], Rect(0, c.separatorYs[i], 300, 1)) << i;
    }
}

TEST(QVStackLayout, WidensSizableRowsBeforeMeasuringAndKeepsTheirX)
{
    const QVStackLayout::Result r =
        QVStackLayout::layout({300, 0}, {{Rect(0, 0, 120, 25), true}, {Rect(12, 0, 100, 10), false}}, true);
    EXPECT_EQ(r.rows[0], Rect(0, 12, 300, 25));
    EXPECT_EQ(r.rows[1], Rect(12, 1, 100, 10)) << "a fixed-width row keeps its width and x";
    EXPECT_EQ(r.separators[1], Rect(12, 0, 100, 1)) << "a separator spans its row";
    EXPECT_EQ(r.size.height, 37);
}

// Saved proportions, collapsing behind placeholders and re-expansion of the
// extended split view.
#include "toolkit/ExtendedSplitView.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orvane;

namespace {
ExtendedSplitView threePanes()
{
    ExtendedSplitView v(true, 1);
    v.setFrameSize({302, 20});
    v.addSubview(1, {100, 20});
    v.addSubview(2, {50, 20});
    v.addSubview(3, {150, 20});
    return v;
}
} // namespace

TEST(ExtendedSplitView, SavesAndRestoresProportions)
{
    ExtendedSplitView v = threePanes();
    v.setAutosaveName("Panes");
    EXPECT_EQ(v.defaultsKey(), "ExtendedSplitView Sizes Panes");
    v.saveSplitterPosition();
    Array stored = UserDefaults::standard().arrayForKey("ExtendedSplitView Sizes Panes");
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_FLOAT_EQ(float(stored[0].asReal()), 100.0f / 300.0f);
    EXPECT_FLOAT_EQ(float(stored[1].asReal()), 50.0f / 300.0f);

    // A new view of another width restores the proportions.
    ExtendedSplitView w(true, 1);
    w.setFrameSize({602, 20});
    w.addSubview(1, {10, 20});
    w.addSubview(2, {10, 20});
    w.addSubview(3, {10, 20});
    w.setAutosaveName("Panes");
    EXPECT_NEAR(w.relevantDimensionForView(1), 200, 0.01);
    EXPECT_NEAR(w.relevantDimensionForView(2), 100, 0.01);
    EXPECT_NEAR(w.relevantDimensionForView(3), 300, 0.01);

    // Setting the same name again restores nothing.
    w.setRelevantDimensionForView(1, 5);
    w.setAutosaveName("Panes");
    EXPECT_FLOAT_EQ(w.relevantDimensionForView(1), 5);

    // Leaving the window saves.
    w.setSizeOfView(1, {300, 20});
    w.setSizeOfView(2, {150, 20});
    w.setSizeOfView(3, {150, 20});
    w.viewWillMoveToWindow(true);
    EXPECT_FLOAT_EQ(float(UserDefaults::standard().arrayForKey(w.defaultsKey())[0].asReal()), 100.0f / 300.0f);
    w.viewWillMoveToWindow(false);
    EXPECT_FLOAT_EQ(float(UserDefaults::standard().arrayForKey(w.defaultsKey())[0].asReal()), 0.5f);
}

TEST(ExtendedSplitView, NothingIsSavedBeforeTheFirstLayout)
{
    ExtendedSplitView v = threePanes();
    v.setAutosaveName("Unlaid");
    v.saveSplitterPosition();
    const Array saved = UserDefaults::standard().arrayForKey(v.defaultsKey());
    ASSERT_EQ(saved.size(), 2u);
    // A view not laid out yet (no width) leaves the stored proportions alone.
    ExtendedSplitView fresh(true, 1);
    fresh.addSubview(1, {});
    fresh.addSubview(2, {});
    fresh.addSubview(3, {});
    fresh.setAutosaveName("Unlaid");
    fresh.viewWillMoveToWindow(false);
    const Array after = UserDefaults::standard().arrayForKey(v.defaultsKey());
    ASSERT_EQ(after.size(), 2u);
    EXPECT_FLOAT_EQ(float(after[0].asReal()), float(saved[0].asReal()));
    EXPECT_TRUE(std::isfinite(after[1].asReal()));
}

TEST(ExtendedSplitView, RestoreIgnoresMismatchesAndStopsAtNonNumbers)
{
    auto& defaults = UserDefaults::standard();
    defaults.setObject("ExtendedSplitView Sizes Odd", Value::array({0.5}));
    ExtendedSplitView v = threePanes();
    v.setAutosaveName("Odd");
    EXPECT_FLOAT_EQ(v.relevantDimensionForView(1), 100);
    EXPECT_FLOAT_EQ(v.relevantDimensionForView(3), 150);

    defaults.setObject("ExtendedSplitView Sizes Mixed", Value::array({0.5, "x"}));
    ExtendedSplitView m = threePanes();
    m.setResizeDelegate([](ExtendedSplitView&, Size) {}); // keep the sizes as set
    m.setAutosaveName("Mixed");
    EXPECT_FLOAT_EQ(m.relevantDimensionForView(1), 150);
    EXPECT_FLOAT_EQ(m.relevantDimensionForView(2), 50); // kept
    EXPECT_FLOAT_EQ(m.relevantDimensionForView(3), 150); // usable less what was set

    // One subview: an empty array, and restoring gives it the whole length.
    ExtendedSplitView one(false, 1);
    one.setFrameSize({10, 80});
    one.addSubview(9, {10, 30});
    one.setAutosaveName("One");
    one.saveSplitterPosition();
    EXPECT_TRUE(defaults.arrayForKey("ExtendedSplitView Sizes One").empty());
    one.restoreSplitterPosition();
    EXPECT_FLOAT_EQ(one.relevantDimensionForView(9), 80);

    // With autosaving off nothing is read or written.
    ExtendedSplitView off(true, 1, false);
    off.setFrameSize({302, 20});
    off.addSubview(1, {100, 20});
    off.addSubview(2, {200, 20});
    off.setAutosaveName("Off");
    off.saveSplitterPosition();
    EXPECT_TRUE(defaults.objectForKey("ExtendedSplitView Sizes Off").isNull());
    defaults.setObject("ExtendedSplitView Sizes Off2", Value::array({0.9}));
    off.setAutosaveName("Off2");
    EXPECT_FLOAT_EQ(off.relevantDimensionForView(1), 100);
}

TEST(ExtendedSplitView, CollapseRestoreAndReexpand)
{
    ExtendedSplitView v(true, 1);
    v.setFrameSize({301, 20});
    v.addSubview(1, {200, 20});
    v.addSubview(2, {100, 20});
    v.collapseSubviewAtIndex(1);
    ExtendedSplitView::ViewID placeholder = v.subviews()[1];
    EXPECT_TRUE(v.isPlaceholder(placeholder));
    EXPECT_EQ(v.collapsedSubviewFor(placeholder), 2u);
    EXPECT_TRUE(v.isSubviewCollapsed(2));
    EXPECT_FLOAT_EQ(v.relevantDimensionForView(1), 300); // the rest takes the room
    EXPECT_FLOAT_EQ(v.relevantDimensionForView(placeholder), 0);

    // Nothing at an index without a placeholder.
    v.restoreSubviewAtIndex(0);
    EXPECT_EQ(v.subviews()[0], 1u);

    // The divider pass leaves a closed placeholder alone and hides a subview
    // dragged shut that is still shown.
    v.setPlatformCollapsed(1, true);
    auto r = v.reconcileCollapsedSubviews([](ExtendedSplitView::ViewID) { return false; });
    EXPECT_TRUE(r.reexpanded.empty());
    EXPECT_EQ(r.hide, std::vector<ExtendedSplitView::ViewID>{1});
    v.setPlatformCollapsed(1, false);

    // Dragging the placeholder open puts the subview back at the dragged size.
    v.setResizeDelegate([](ExtendedSplitView&, Size) {});
    v.setSizeOfView(placeholder, {60, 20});
    v.setSizeOfView(1, {240, 20});
    r = v.reconcileCollapsedSubviews([](ExtendedSplitView::ViewID id) { return id == 2; });
    EXPECT_EQ(r.reexpanded, std::vector<ExtendedSplitView::ViewID>{2});
    EXPECT_EQ(v.subviews()[1], 2u);
    EXPECT_FLOAT_EQ(v.relevantDimensionForView(2), 60);
    EXPECT_FALSE(v.isSubviewCollapsed(2));
    EXPECT_EQ(r.show, std::vector<ExtendedSplitView::ViewID>{2});

    // Collapse and restore on request.
    v.collapseSubviewAtIndex(1);
    v.restoreSubviewAtIndex(1);
    EXPECT_EQ(v.subviews()[1], 2u);
    EXPECT_FALSE(v.isSubviewCollapsed(2));
}

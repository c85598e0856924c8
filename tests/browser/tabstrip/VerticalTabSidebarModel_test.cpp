/*
 * Checks the sidebar's width and placement functions with plain numbers, then drives
 * VerticalTabSidebarModel through a fake host with no window or real timer. The Fixture supplies
 * preferences from a map and holds the delayed call the model asked for, which runs when a test
 * moves the clock with advance(). Preferences the model should start from go into the map before
 * make() builds it. Later changes to the map show which settings the model reads again while
 * running.
 */
#include "browser/tabstrip/VerticalTabSidebarModel.h"

#include "profile/PreferenceKeys.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace orvane;
using namespace orvane::VerticalTabLayout;

TEST(VerticalTabLayout, WidthsFollowTheirLimits)
{
    struct Stored { std::int64_t value; double width; };
    // A stored width outside 160 to 320 is not moved to the nearest limit but replaced by 220, so
    // 159 and 321 both give 220 while 160 and 320 are kept.
    for (Stored s : {Stored{0, 220}, Stored{159, 220}, Stored{160, 160}, Stored{250, 250}, Stored{320, 320}, Stored{321, 220}})
        EXPECT_EQ(expandedWidthFromPreference(s.value), s.width) << s.value;

    // The answers fit the container's width less 240, capped at 320: 520 - 240 = 280, and 1000
    // stops at the cap. A container of 250 would leave 10, less than the rail, so the rail's own
    // width comes back.
    EXPECT_EQ(availableWidth(520, 56), 280);
    EXPECT_EQ(availableWidth(1000, 56), 320);
    EXPECT_EQ(availableWidth(250, 56), 56); // the rail
    EXPECT_EQ(availableWidth(250, 44), 44);

    // The measured band is rounded to a whole number, with halves going up, and accepted from 40
    // to 80 inclusive. Outside that range the result is empty, not a clamped width.
    EXPECT_EQ(compactRailWidthFromBand(52.4), 52);
    EXPECT_EQ(compactRailWidthFromBand(52.5), 53);
    EXPECT_EQ(compactRailWidthFromBand(40), 40);
    EXPECT_EQ(compactRailWidthFromBand(80), 80);
    EXPECT_FALSE(compactRailWidthFromBand(39.9));
    EXPECT_FALSE(compactRailWidthFromBand(81));
}

TEST(VerticalTabLayout, DividerSnapsToTheRailAndStaysWithinLimits)
{
    // The collapse answer depends on the rail and the proposed position alone. That is why 200 in
    // a split of 280 ends at the rail's 56 (280 - 241 = 39 is too little) and still does not count
    // as collapsing.
    struct Case { double rail, proposed, split, answer; bool collapses; };
    for (Case c : {Case{56, 100, 1000, 56, true},    // below (56 + 160) / 2 = 108
                   Case{56, 107.9, 1000, 56, true},
                   Case{56, 110, 1000, 160, false},  // raised to the minimum
                   Case{56, 200, 1000, 200, false},
                   Case{56, 400, 1000, 320, false},  // stops at 320
                   Case{56, 300, 500, 259, false},   // 500 - 241
                   Case{56, 200, 280, 56, false},    // never below the rail
                   Case{44, 101, 1000, 44, true}}) {  // (44 + 160) / 2 = 102
        EXPECT_EQ(constrainDividerPosition(c.rail, c.proposed, c.split), c.answer) << c.proposed << " in " << c.split;
        EXPECT_EQ(dividerWidthCollapses(c.rail, c.proposed), c.collapses) << c.proposed;
    }
}

TEST(VerticalTabLayout, DraggedRowLandsWhereDropped)
{
    // dropRow is a gap between rows counted before the move, and target is the index after it.
    // Taking the source out shifts later gaps up by one, so 2 into gap 4 gives 3, and gaps 2 and 3
    // both leave row 2 in place. A gap past the end, such as 9, gives the last index.
    struct Case { std::size_t source, dropRow, target; };
    // Five tabs (0...4).
    for (Case c : {Case{2, 4, 3}, Case{2, 5, 4}, Case{2, 1, 1}, Case{2, 2, 2}, Case{2, 3, 2}, Case{0, 0, 0},
                   Case{4, 0, 0}, Case{0, 9, 4}})
        EXPECT_EQ(rowDropTarget(c.source, c.dropRow, 5), c.target) << c.source << " -> " << c.dropRow;
}

TEST(VerticalTabLayout, ControlsAndRowsArePlacedByTheRail)
{
    auto f = sidebarFrames(56, 220, 600);
    // Buttons are centred on the rail: (56 - 32) / 2 = 12. The list takes what is left between two
    // bands of 40, so 600 - 80 = 520.
    EXPECT_EQ(f.collapseButton, Rect(12, 6, 32, 28));
    EXPECT_EQ(f.scroll, Rect(0, 40, 220, 520));
    EXPECT_EQ(f.newTabButton, Rect(12, 564, 32, 28));
    auto tiny = sidebarFrames(44, 44, 50);
    // A height of 50 cannot hold both bands, so the list's height stops at 0 instead of going
    // negative, and the new tab button stays below the top band at 40.
    EXPECT_EQ(tiny.scroll.height(), 0);
    EXPECT_EQ(tiny.newTabButton.minY(), 40);

    // Expanded row: close button near the right edge, title between.
    auto row = rowFrames(220, 36, 56, false, true, false);
    EXPECT_EQ(row.icon, Rect(20, 10, 16, 16));
    EXPECT_EQ(row.closeButton, Rect(182, 10, 16, 16));
    // The title starts 8 after the icon (20 + 16 + 8 = 44) and ends at 176, 6 before the close
    // button at 182.
    EXPECT_EQ(row.title, Rect(44, 9, 132, 18));
    EXPECT_FALSE(row.iconHidden);
    EXPECT_TRUE(row.spinnerHidden);
    // A 56 rail: the close button's x is the row width - 18.
    row = rowFrames(56, 36, 56, true, true, false);
    EXPECT_EQ(row.closeButton.minX(), 56 - 18);
    EXPECT_FALSE(row.iconHidden);
    EXPECT_TRUE(row.titleHidden);
    // A 44 rail (compact toolbar): hovered, the close button takes the icon's place.
    row = rowFrames(44, 36, 44, true, true, false);
    // At 44 wide, the x of width - 18 would be 26, overlapping a centred 16-wide icon that spans
    // 14 to 30, so the two share one place and only one shows.
    EXPECT_EQ(row.closeButton, row.icon);
    EXPECT_TRUE(row.iconHidden);
    // Busy: the spinner shows in place of the icon, except under the pointer on a narrow rail.
    row = rowFrames(220, 36, 56, false, false, true);
    EXPECT_TRUE(row.iconHidden);
    EXPECT_FALSE(row.spinnerHidden);
    row = rowFrames(44, 36, 44, true, true, true);
    EXPECT_TRUE(row.spinnerHidden);
}

namespace {

// A fake clock for the sidebar's delayed calls, and preferences in a map.
struct Fixture : VerticalTabSidebarModel::Host {
    double now = 0;
    // One slot with the absolute time at which the call is due. A newly scheduled call replaces
    // the one waiting.
    std::optional<std::pair<double, std::function<void()>>> pending;
    // Hovering is on from the start. A key that is absent reads as 0, because operator[] inserts a
    // zero.
    std::map<std::string, std::int64_t> prefs{{kOrvanePrefVerticalTabsHover, 1}};
    bool canExpand = true;
    // What the host reports as the width on screen. It does not follow the model, so a test sets
    // it by hand to imitate an animation under way.
    double currentWidth = 56;
    int relayouts = 0;
    int reloads = 0;
    // Declared last and so destroyed first, while the members its callbacks reach through the
    // captured pointer still exist.
    std::unique_ptr<VerticalTabSidebarModel> model;

    void make()
    {
        VerticalTabSidebarModel::Environment env;
        env.boolPref = [this](const char* k) { return prefs[k] != 0; };
        env.intPref = [this](const char* k) { return prefs[k]; };
        env.setBoolPref = [this](const char* k, bool v) { prefs[k] = v; };
        env.setIntPref = [this](const char* k, std::int64_t v) { prefs[k] = v; };
        env.performAfterDelay = [this](double s, std::function<void()> fn) { pending.emplace(now + s, std::move(fn)); };
        env.cancelDelayedCalls = [this] { pending.reset(); };
        model = std::make_unique<VerticalTabSidebarModel>(env, this);
    }
    void advance(double seconds)
    {
        double until = now + seconds;
        // Loops because a call may schedule another that is due within the same span, as a check
        // repeated every 0.3 seconds does. The small tolerance keeps sums of decimal fractions
        // from missing a deadline they should just reach.
        while (pending && pending->first <= until + 1e-9) {
            now = pending->first;
            auto fn = std::move(pending->second);
            // The slot is emptied before the call runs; clearing it afterwards would drop anything
            // the call had scheduled.
            pending.reset();
            fn();
        }
        now = until;
    }
    bool sidebarCanExpand() const override { return canExpand; }
    double sidebarCurrentWidth() const override { return currentWidth; }
    void sidebarRelayoutAnimated() override { ++relayouts; }
    void sidebarReloadRows() override { ++reloads; }
};

} // namespace

TEST(VerticalTabSidebarModel, StartsFromThePreferencesAndSavesEveryChange)
{
    Fixture f;
    f.prefs[kOrvanePrefVerticalTabsCollapsed] = 1;
    f.prefs[kOrvanePrefVerticalTabsWidth] = 321;
    f.make();
    auto& m = *f.model;
    EXPECT_TRUE(m.isCollapsed());
    EXPECT_EQ(m.expandedWidth(), 220);
    EXPECT_EQ(m.collapsedWidth(), 56);
    EXPECT_EQ(m.reservedWidth(), 56);

    m.toggleCollapsed();
    EXPECT_FALSE(m.isCollapsed());
    EXPECT_EQ(f.prefs[kOrvanePrefVerticalTabsCollapsed], 0);
    EXPECT_EQ(f.relayouts, 1);
    // Only the width in use shrinks, to 400 - 240 = 160. The remembered 220 is kept and returns
    // once the container is wide enough.
    m.constrainWidthToContainer(400); // 160 available
    EXPECT_EQ(m.reservedWidth(), 160);
    m.constrainWidthToContainer(1200);
    EXPECT_EQ(m.reservedWidth(), 220);

    m.rememberExpandedWidth(287.6);
    EXPECT_EQ(f.prefs[kOrvanePrefVerticalTabsWidth], 288);
    // A width set while running is clamped to 320, unlike an out-of-range stored preference, which
    // falls back to 220.
    m.rememberExpandedWidth(500);
    EXPECT_EQ(m.expandedWidth(), 320);
    m.setCollapsedFromDivider(true);
    EXPECT_EQ(f.prefs[kOrvanePrefVerticalTabsCollapsed], 1);
    m.rememberExpandedWidth(200); // ignored while collapsed
    EXPECT_EQ(m.expandedWidth(), 320);

    // The compact toolbar's rail follows the measured band.
    f.prefs[kOrvanePrefCompactToolbar] = 1;
    EXPECT_EQ(m.collapsedWidth(), 44);
    m.measureCompactBand(50.2);
    EXPECT_EQ(m.collapsedWidth(), 50);
    // 90 lies outside 40 to 80, so the last good measurement stays.
    m.measureCompactBand(90);
    EXPECT_EQ(m.collapsedWidth(), 50);
    int reloads = f.reloads;
    m.constrainWidthToContainer(1200); // the rail changed: rows reload
    EXPECT_EQ(f.reloads, reloads + 1);
}

TEST(VerticalTabSidebarModel, HoverExpandsAfterADelayAndCollapsesAfterLeaving)
{
    Fixture f;
    f.prefs[kOrvanePrefVerticalTabsCollapsed] = 1;
    f.make();
    auto& m = *f.model;
    m.constrainWidthToContainer(1000);

    m.pointerEntered();
    // 0.19 and then 0.21 seconds in total bracket the 0.2-second delay; the waits after leaving
    // bracket 0.3 in the same way.
    f.advance(0.19);
    EXPECT_FALSE(m.isHoverExpanded());
    f.advance(0.02);
    EXPECT_TRUE(m.isHoverExpanded());
    EXPECT_EQ(m.displayedWidth(), 220);
    EXPECT_EQ(m.reservedWidth(), 56); // the page does not move
    EXPECT_FALSE(m.rowsCompact());

    m.pointerLeft();
    f.advance(0.29);
    EXPECT_TRUE(m.isHoverExpanded());
    f.advance(0.02);
    EXPECT_FALSE(m.isHoverExpanded());
    EXPECT_EQ(m.displayedWidth(), 56);

    // Leaving before the expansion cancels it.
    m.pointerEntered();
    f.advance(0.1);
    m.pointerLeft();
    f.advance(1);
    EXPECT_FALSE(m.isHoverExpanded());

    // A rail still collapsing (wider than reserved) expands at once.
    f.currentWidth = 120;
    // The clock is not advanced here, so the expansion has to happen inside the call itself.
    m.pointerEntered();
    EXPECT_TRUE(m.isHoverExpanded());
}

TEST(VerticalTabSidebarModel, AnOpenMenuOrDragKeepsTheSidebarExpanded)
{
    Fixture f;
    f.prefs[kOrvanePrefVerticalTabsCollapsed] = 1;
    f.make();
    auto& m = *f.model;
    m.pointerEntered();
    f.advance(0.2);
    ASSERT_TRUE(m.isHoverExpanded());
    m.setContextMenuOpen(true);
    m.pointerLeft();
    // Checks fall 0.3, 0.6 and 0.9 seconds after leaving and find the menu open. The next, at 1.2,
    // lies within the 0.3 seconds advanced after it closes.
    f.advance(1.0);
    EXPECT_TRUE(m.isHoverExpanded());
    m.setContextMenuOpen(false);
    // Collapses at the first 0.3-second check after the menu closed.
    f.advance(0.3);
    EXPECT_FALSE(m.isHoverExpanded());

    m.pointerEntered();
    f.advance(0.2);
    m.setDragging(true);
    m.pointerLeft();
    f.advance(0.9);
    EXPECT_TRUE(m.isHoverExpanded());
    m.setDragging(false);
    f.advance(0.3);
    EXPECT_FALSE(m.isHoverExpanded());
}

TEST(VerticalTabSidebarModel, HoverEndsOnDividerDragsTheButtonAndThePreference)
{
    Fixture f;
    f.prefs[kOrvanePrefVerticalTabsCollapsed] = 1;
    f.make();
    auto& m = *f.model;

    // Without the preference, or hidden, nothing expands.
    f.prefs[kOrvanePrefVerticalTabsHover] = 0;
    // The model already exists at this point, so this also shows that the hover preference is read
    // when the pointer enters, not just at construction.
    m.pointerEntered();
    f.advance(1);
    EXPECT_FALSE(m.isHoverExpanded());
    f.prefs[kOrvanePrefVerticalTabsHover] = 1;
    f.canExpand = false;
    m.pointerEntered();
    f.advance(1);
    EXPECT_FALSE(m.isHoverExpanded());
    f.canExpand = true;

    // A divider drag ends it and blocks it.
    m.pointerEntered();
    f.advance(0.2);
    ASSERT_TRUE(m.isHoverExpanded());
    m.beginDividerDrag();
    EXPECT_FALSE(m.isHoverExpanded());
    m.pointerEntered();
    f.advance(1);
    EXPECT_FALSE(m.isHoverExpanded());
    m.endDividerDrag();

    // The collapse button pins a hover-expanded sidebar open.
    m.pointerEntered();
    f.advance(0.2);
    ASSERT_TRUE(m.isHoverExpanded());
    m.toggleCollapsed();
    EXPECT_FALSE(m.isCollapsed());
    EXPECT_FALSE(m.isHoverExpanded());

    // The preference turned off is seen at the next container layout.
    m.toggleCollapsed();
    m.pointerEntered();
    f.advance(0.2);
    ASSERT_TRUE(m.isHoverExpanded());
    // Nothing tells the model about this change, so the sidebar stays expanded until
    // constrainWidthToContainer() reads the preference again.
    f.prefs[kOrvanePrefVerticalTabsHover] = 0;
    m.constrainWidthToContainer(1000);
    EXPECT_FALSE(m.isHoverExpanded());
}

/*
 * Checks the rules that decide a browser window's bars, sizes, chrome colours, key equivalents and
 * tab cycling. The rules are free functions that take plain values, so no window is created and no
 * state carries over from one call to the next. Where the combinations matter, a table lists
 * inputs with expected results and a loop runs through them. The chrome colours are checked twice,
 * as the two ends of a gradient and as slices that must meet.
 */
#include "browser/core/BrowserWindowRules.h"
#include "browser/core/LinkPolicy.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::BrowserWindowRules;

TEST(BrowserWindowRules, BarsAWindowStartsWithByChromeMask)
{
    // `hideDefault` is the stored preference; it matters only where the mask leaves the choice
    // open.
    struct Case { std::uint32_t mask; bool hideDefault; bool statusHidden; };
    const Case cases[] = {
        {0, true, false},                                            // full window: always shown
        {kChromeMaskResizable, true, false},                         // resizable: shown without the bit
        {kChromeMaskResizable | kChromeMaskStatusBar, true, false},
        {kChromeMaskToolbar, false, true},                           // neither bit: hidden
        {kChromeMaskStatusBar, false, false},                        // bit without resize: the default decides
        {kChromeMaskStatusBar, true, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(initialStatusBarHidden(c.mask, c.hideDefault), c.statusHidden) << std::hex << c.mask << " " << c.hideDefault;

    // With mask 0 the second argument decides. With the other masks here the bookmark bar bit
    // decides, and the toolbar bit alone hides the bar even though the argument is 0.
    EXPECT_FALSE(bookmarkBarHidden(0, 0));
    EXPECT_TRUE(bookmarkBarHidden(0, 1));
    EXPECT_TRUE(bookmarkBarHidden(kChromeMaskToolbar, 0));
    EXPECT_FALSE(bookmarkBarHidden(kChromeMaskBookmarkBar, 0));

    EXPECT_TRUE(hasFullBrowserChrome(0));
    EXPECT_TRUE(hasFullBrowserChrome(kChromeMaskToolbar | kChromeMaskStatusBar | kChromeMaskResizable));
    // The same mask as above without the status bar bit, which is enough to lose full chrome.
    EXPECT_FALSE(hasFullBrowserChrome(kChromeMaskToolbar | kChromeMaskResizable));
    EXPECT_TRUE(followsTabBarSetting(0));
    EXPECT_FALSE(followsTabBarSetting(kChromeMaskStatusBar));
    // Adding the bookmark bar bit to the mask that was just refused makes the window follow the
    // setting again.
    EXPECT_TRUE(followsTabBarSetting(kChromeMaskStatusBar | kChromeMaskBookmarkBar));
}

TEST(BrowserWindowRules, SearchFieldWidthAndDefaultFrame)
{
    // A missing width and a zero width both give the default of 192. Other values have a floor of
    // 128, so 100 is raised and 300 is kept.
    EXPECT_EQ(preferredSearchBarWidth(std::nullopt), 192);
    EXPECT_EQ(preferredSearchBarWidth(0.0), 192);
    EXPECT_EQ(preferredSearchBarWidth(100.0), 128);
    EXPECT_EQ(preferredSearchBarWidth(300.0), 300);

    // A 1440-wide visible area: 800 wide, 4 from its left and top edges.
    Rect visible(0, 40, 1440, 860);
    // The visible area runs from 40 to 900 vertically, so the frame runs from 44 to 896: the
    // height follows the screen while the width stops at 800.
    Rect f = defaultWindowFrame(visible);
    EXPECT_EQ(f.width(), 800);
    EXPECT_EQ(f.minX(), 4);
    EXPECT_EQ(f.maxY(), visible.maxY() - 4);
    EXPECT_EQ(f.minY(), visible.minY() + 4);
    // A narrow one keeps its width less the insets.
    EXPECT_EQ(defaultWindowFrame(Rect(0, 0, 600, 500)).width(), 592);

    // The surroundings of the content take 1000 - 900 = 100 across and 800 - 700 = 100 down. Added
    // to the wanted 500 by 400, that gives 600 by 500.
    EXPECT_EQ(windowSizeForBrowserSize(Size{1000, 800}, Size{500, 400}, Size{900, 700}), (Size{600, 500}));
}

TEST(BrowserWindowRules, UnifiedChromeBand)
{
    // Classic: from the content layout's top; unified with a shown tab view: from its top.
    Rect classic = chromeGradientRect(Size{800, 600.4}, 540, 500, false);
    // 600.4 - 540 leaves 60.4, rounded up to 61 so that the band covers the partial row.
    EXPECT_EQ(classic, Rect(0, 540, 800, 61));
    EXPECT_EQ(chromeGradientRect(Size{800, 600}, 540, 500, true), Rect(0, 500, 800, 100));
    // Unified but with no tab view top to start from, the band falls back to the content layout's
    // top.
    EXPECT_EQ(chromeGradientRect(Size{800, 600}, 540, std::nullopt, true), Rect(0, 540, 800, 60));
    // Never less than 1 high.
    EXPECT_EQ(chromeGradientRect(Size{800, 600}, 700, std::nullopt, false).height(), 1);
    // The start is the bottom of the band and the end its top, as the slices in the last test
    // show.
    EXPECT_DOUBLE_EQ(chromeColors(false).startWhite, 0.73);
    EXPECT_DOUBLE_EQ(chromeColors(false).endWhite, 0.93);
    EXPECT_DOUBLE_EQ(chromeColors(true).startWhite, 0.2);
    EXPECT_DOUBLE_EQ(chromeColors(true).endWhite, 0.3);
}

TEST(BrowserWindowRules, KeyEquivalentsTheWindowTakes)
{
    // `key` is the character without modifiers and `withMods` the one they produce: Shift turns 3
    // into #. `page` tells whether the whole page zooms or only its text.
    struct Case { char32_t key; char32_t withMods; unsigned flags; bool fullZoom; KeyEquivalent action; int index; bool page; };
    const unsigned cmd = kCommandKeyMask, shift = kShiftKeyMask, opt = kAlternateKeyMask;
    const Case cases[] = {
        {U'+', U'+', cmd, true, KeyEquivalent::Zoom, -1, true},
        {U'+', U'+', cmd | opt, true, KeyEquivalent::Zoom, -1, false},   // Option: text only
        {U'+', U'+', cmd | opt, false, KeyEquivalent::Zoom, -1, true},
        {U'+', U'+', 0, true, KeyEquivalent::PassOn, -1, false},
        {U'\r', U'\r', cmd, false, KeyEquivalent::CommandReturn, -1, false},
        {U'\r', U'\r', cmd | shift, false, KeyEquivalent::CommandReturn, -1, false},
        {U'\r', U'\r', 0, false, KeyEquivalent::PassOn, -1, false},    // plain Return stays the field's
        {U'3', U'3', cmd, false, KeyEquivalent::BookmarkBarIndex, 2, false},
        {U'3', U'#', cmd | shift, false, KeyEquivalent::PassOn, -1, false},
        {U'd', U'd', cmd, false, KeyEquivalent::AddBookmark, -1, false},
        {U'd', U'D', cmd | shift, false, KeyEquivalent::PassOn, -1, false},
        {U'x', U'x', cmd, false, KeyEquivalent::PassOn, -1, false},
        {0, 0, cmd, false, KeyEquivalent::PassOn, -1, false},
    };
    for (const auto& c : cases) {
        auto r = routeKeyEquivalent(c.key, c.withMods, c.flags, c.fullZoom);
        EXPECT_EQ(r.action, c.action) << unsigned(c.key) << " " << std::hex << c.flags;
        // Bookmarks are counted from 0, so the key 3 gives index 2; every other action must leave
        // -1.
        EXPECT_EQ(r.bookmarkIndex, c.index) << unsigned(c.key);
        // The page flag means something only for zooming, so it is not compared for other actions.
        if (c.action == KeyEquivalent::Zoom)
            EXPECT_EQ(r.zoomPage, c.page) << std::hex << c.flags;
    }
    // Command-Return gives the same action with or without Shift, so the caller needs this
    // separate flag to tell them apart.
    EXPECT_TRUE(routeKeyEquivalent(U'\r', U'\r', cmd | shift, false).shift);
}

TEST(BrowserWindowRules, CyclingAddressTextAndCloseWarning)
{
    EXPECT_EQ(nextTabIndex(4, 5), 0u);
    EXPECT_EQ(nextTabIndex(1, 5), 2u);
    // Stepping back from 0 must wrap to 4; a bare unsigned subtraction would run to a huge index
    // instead.
    EXPECT_EQ(previousTabIndex(0, 5), 4u);
    EXPECT_EQ(previousTabIndex(3, 5), 2u);

    EXPECT_EQ(addressFieldText("about:blank"), "");
    // The two escaped bytes C3 A9 are one UTF-8 character, so they have to be decoded together.
    EXPECT_EQ(addressFieldText("https://a.test/caf%C3%A9"), "https://a.test/café");
    EXPECT_EQ(addressFieldText("https://a.test/a%20b"), "https://a.test/a%20b"); // spaces stay escaped

    // The three lines after this one each change a single argument, showing that every condition
    // is needed for the warning.
    EXPECT_TRUE(shouldWarnBeforeClosing(true, 3, false));
    EXPECT_FALSE(shouldWarnBeforeClosing(true, 1, false));
    EXPECT_FALSE(shouldWarnBeforeClosing(false, 3, false));
    EXPECT_FALSE(shouldWarnBeforeClosing(true, 3, true));
}

TEST(BrowserWindowRules, ChromeBandSlicesJoinIntoOneGradient)
{
    using namespace orvane::BrowserWindowRules;
    // A band 100 high: the toolbar (0...60) and the tab strip (60...100) share it.
    auto toolbar = chromeSlice(false, 100, 0, 60);
    // The third argument is the distance from the top of the band and the fourth the slice's
    // height, so this slice starts where the toolbar ends.
    auto strip = chromeSlice(false, 100, 60, 40);
    EXPECT_DOUBLE_EQ(toolbar.topWhite, 0.93);
    // Both values belong to the same point, 60 below the top; if they differed, a seam would show
    // between toolbar and strip.
    EXPECT_DOUBLE_EQ(toolbar.bottomWhite, strip.topWhite);
    EXPECT_DOUBLE_EQ(strip.bottomWhite, 0.73);
    // A slice as high as the band must return both ends unchanged.
    auto dark = chromeSlice(true, 100, 0, 100);
    EXPECT_DOUBLE_EQ(dark.topWhite, 0.3);
    EXPECT_DOUBLE_EQ(dark.bottomWhite, 0.2);
    // Dark appearance: light text.
    EXPECT_TRUE(isDarkAppearance(1, 1, 1));
    EXPECT_TRUE(isDarkAppearance(0.93, 0.93, 0.93));
    // The colour passed in is that of the text, so dark text means a light appearance.
    EXPECT_FALSE(isDarkAppearance(0.18, 0.2, 0.21));
}

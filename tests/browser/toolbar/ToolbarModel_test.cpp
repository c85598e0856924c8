// The toolbar's item sets, the saved choice of items, tool tips, the reload
// rule, tinted pixels, the progress animation, user program items and the
// location split.
#include "browser/toolbar/BrowserToolbarModel.h"
#include "browser/toolbar/LocationSplitLayout.h"
#include "browser/toolbar/ThrobberHandler.h"
#include "browser/toolbar/ToolbarImageTint.h"
#include "browser/toolbar/ToolbarScriptItem.h"
#include "browser/core/BrowserWindowRules.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>

using namespace orvane;
namespace I = ToolbarItemIdentifiers;
using Ids = std::vector<std::string>;

// Checks the toolbar's rules without opening a window. Most of the code feeds fixed inputs to
// static functions and compares the results; ToolbarConfiguration, ThrobberHandler and
// ToolbarScriptItem are exercised as objects, since they also involve stored settings, a timer and
// child processes. The configuration tests read and write the standard user defaults, so they
// depend on what is stored there when they start. The timer and the programs report back only
// while RunLoop::runUntil is running.
TEST(ToolbarSets, EnhancedDefaultsMergeReloadStopAndCollapseNavigation)
{
    Ids classic = {I::kBack, I::kForward, I::kReload, I::kStop, I::kLocation, I::kSidebar};
    EXPECT_EQ(BrowserToolbarModel::defaultItemIdentifiers(false, classic), classic);
    // Reload and Stop first merge into Reload/Stop, which puts Back, Forward and Reload/Stop side
    // by side, and that run becomes the one Navigation item. The space after it is added by
    // defaultItemIdentifiers: collapseNavigationItems adds none in the cases below.
    EXPECT_EQ(BrowserToolbarModel::defaultItemIdentifiers(true, classic),
              (Ids{I::kNavigation, I::kSpace, I::kLocation, I::kSidebar}));
    // Without a defaults file the built-in list is the one above.
    EXPECT_EQ(BrowserToolbarModel::defaultItemIdentifiers(false, std::nullopt), classic);
    // Stop before Reload: one Reload/Stop at Stop's place, no collapse (order differs).
    EXPECT_EQ(BrowserToolbarModel::defaultItemIdentifiers(true, Ids{I::kHome, I::kStop, I::kBack, I::kReload}),
              (Ids{I::kHome, I::kReloadStop, I::kBack}));
}

// Only the exact run Back, Forward, Reload/Stop collapses. A missing member, another order or a
// Navigation item already in the list leaves the input as it was. With two such runs only the
// first is replaced, because the set may hold Navigation once.
TEST(ToolbarSets, CollapseNavigationItems)
{
    struct Case {
        Ids in, out;
    } cases[] = {
        {{I::kBack, I::kForward}, {I::kBack, I::kForward}},
        {{I::kForward, I::kBack, I::kReloadStop}, {I::kForward, I::kBack, I::kReloadStop}},
        {{I::kNavigation, I::kBack, I::kForward, I::kReloadStop}, {I::kNavigation, I::kBack, I::kForward, I::kReloadStop}},
        {{I::kHome, I::kBack, I::kForward, I::kReloadStop, I::kLocation}, {I::kHome, I::kNavigation, I::kLocation}},
        {{I::kBack, I::kForward, I::kReloadStop, I::kBack, I::kForward, I::kReloadStop},
         {I::kNavigation, I::kBack, I::kForward, I::kReloadStop}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BrowserToolbarModel::collapseNavigationItems(c.in), c.out);
}

TEST(ToolbarSets, AllowedSetsOfBothModesWithScripts)
{
    Ids scripts = {"ScriptItem:/p/a.sh"};
    Ids classic = BrowserToolbarModel::allowedItemIdentifiers(false, scripts);
    // 24 built-in items plus the one script, which goes last.
    ASSERT_EQ(classic.size(), 25u);
    EXPECT_EQ(classic[2], I::kReload);
    EXPECT_EQ(classic[3], I::kStop);
    EXPECT_EQ(classic[18], I::kFlexibleSpace);
    EXPECT_EQ(classic.back(), "ScriptItem:/p/a.sh");
    Ids enhanced = BrowserToolbarModel::allowedItemIdentifiers(true, scripts);
    // The enhanced list trades Reload and Stop for Navigation and Reload/Stop, so the total stays
    // at 25.
    ASSERT_EQ(enhanced.size(), 25u);
    EXPECT_EQ(enhanced[0], I::kNavigation);
    EXPECT_EQ(enhanced[3], I::kReloadStop);
    EXPECT_EQ(std::count(enhanced.begin(), enhanced.end(), I::kStop), 0);
    EXPECT_EQ(std::count(enhanced.begin(), enhanced.end(), I::kReload), 0);
    // Group items exist only in the enhanced toolbar.
    EXPECT_FALSE(BrowserToolbarModel::makesItem(I::kNavigation, false));
    EXPECT_FALSE(BrowserToolbarModel::makesItem(I::kReloadStop, false));
    EXPECT_TRUE(BrowserToolbarModel::makesItem(I::kReloadStop, true));
    EXPECT_FALSE(BrowserToolbarModel::makesItem("Some Future Item", true));
}

TEST(ToolbarSets, BundledDefaultsAreKnownItems)
{
    // Every identifier in the bundled defaults must be one the classic toolbar can make, or a new
    // user's toolbar would lack it. The << id names the offender when the check fails.
    auto defaults = BrowserToolbarModel::toolbarDefaults();
    ASSERT_TRUE(defaults);
    for (const auto& id : *defaults)
        EXPECT_TRUE(BrowserToolbarModel::makesItem(id, false)) << id;
    // With the second argument left out, the bundled list is the input, so this also shows that
    // its Back, Forward, Reload and Stop stand in an order that collapses.
    Ids enhanced = BrowserToolbarModel::defaultItemIdentifiers(true);
    EXPECT_EQ(enhanced.front(), I::kNavigation);
}

TEST(ToolbarConfiguration, EditsAreValidatedSavedPerToolbarAndSurviveReload)
{
    // Needs user defaults without a saved classic set: only then does load() fall back to the
    // default items.
    ToolbarConfiguration classic(false);
    classic.load();
    EXPECT_EQ(classic.itemIdentifiers(), BrowserToolbarModel::defaultItemIdentifiers(false));
    // Unique items refuse a second copy; spacers repeat; unknown identifiers are refused.
    EXPECT_FALSE(classic.insertItem(I::kBack, 0));
    EXPECT_TRUE(classic.insertItem(I::kPrint, 1));
    EXPECT_TRUE(classic.insertItem(I::kSpace, 0));
    // The set now starts Space, Space, then the old first item, then Print. The move below takes
    // one space off the front and the removal drops the other, so the old first item leads again
    // with Print behind it.
    EXPECT_TRUE(classic.insertItem(I::kSpace, 0));
    EXPECT_FALSE(classic.insertItem(I::kNavigation, 0));
    EXPECT_FALSE(classic.insertItem("ScriptItem:/gone.sh", 0));
    EXPECT_TRUE(classic.moveItem(0, classic.itemIdentifiers().size() - 1));
    EXPECT_TRUE(classic.removeItemAtIndex(0));
    // An index past the end is refused, not clamped to the last item.
    EXPECT_FALSE(classic.removeItemAtIndex(99));
    Ids saved = classic.itemIdentifiers();

    // save() was never called on the first object, so a second one reading the same set shows that
    // each edit was stored as it was made.
    ToolbarConfiguration again(false);
    again.load();
    EXPECT_EQ(again.itemIdentifiers(), saved);
    // The enhanced toolbar keeps its own set.
    ToolbarConfiguration enhanced(true);
    enhanced.load();
    EXPECT_EQ(enhanced.itemIdentifiers(), BrowserToolbarModel::defaultItemIdentifiers(true));
    EXPECT_FALSE(enhanced.insertItem(I::kBack, 0)); // inside the navigation group already

    // Restoring is stored too: the check goes through a third object that has to read the result
    // back from the defaults.
    again.restoreDefaultItems();
    ToolbarConfiguration third(false);
    third.load();
    EXPECT_EQ(third.itemIdentifiers(), BrowserToolbarModel::defaultItemIdentifiers(false));
}

TEST(ToolbarConfiguration, SavedSetDropsUnknownItemsAndHonoursAutosaveOff)
{
    Dictionary config;
    // Loading filters the array entry by entry. The unknown name, the second Home and the number
    // 42 are dropped; what remains is Home, Back, Forward, Reload/Stop, whose last three then
    // collapse into Navigation.
    config["TB Item Identifiers"] =
        Value::array({I::kHome, "Future Toolbar Item", I::kHome, 42, I::kBack, I::kForward, I::kReloadStop});
    UserDefaults::standard().setObject(ToolbarConfiguration::defaultsKey(kEnhancedToolbarIdentifier), Value(config));
    ToolbarConfiguration enhanced(true);
    enhanced.load();
    EXPECT_EQ(enhanced.itemIdentifiers(), (Ids{I::kHome, I::kNavigation}));

    ToolbarConfiguration classic(false);
    classic.setAutosavesConfiguration(false);
    classic.setItemIdentifiers({I::kHome});
    // Holds only if no classic set was in the defaults beforehand, since a value stored earlier
    // would also make this non-null.
    EXPECT_TRUE(UserDefaults::standard().objectForKey(ToolbarConfiguration::defaultsKey(kClassicToolbarIdentifier)).isNull());
}

TEST(ToolbarTips, LocationToolTipAndReloadStop)
{
    // Title and address are both required; if either is absent there is no tool tip, not a
    // half-filled one.
    EXPECT_FALSE(BrowserToolbarModel::locationToolTipWithFormat("BackToolTipFormat", std::nullopt, "http://a/"));
    EXPECT_FALSE(BrowserToolbarModel::locationToolTipWithFormat("BackToolTipFormat", "A", std::nullopt));
    // The address is percent-decoded for display, so the bytes %C3%A9 come out as the single
    // letter é, checked below.
    auto tip = BrowserToolbarModel::locationToolTipWithFormat("BackToolTipFormat", "Page", "http://a/%C3%A9");
    ASSERT_TRUE(tip);
    EXPECT_NE(tip->find("Page"), std::string::npos);
    EXPECT_NE(tip->find("http://a/é"), std::string::npos);
    // A format that yields exactly two newlines gives no tool tip.
    EXPECT_FALSE(BrowserToolbarModel::locationToolTipWithFormat("%@\n%@\n", "", ""));

    EXPECT_EQ(BrowserToolbarModel::reloadStopAppearance(true).image, "stop");
    EXPECT_EQ(BrowserToolbarModel::reloadStopAppearance(false).toolTip, "ReloadToolTip");
}

TEST(ToolbarRules, ReloadFromOriginAndChromeMasks)
{
    using K = ReloadSender::Kind;
    // For a key equivalent the result is 0x40 when the key is a capital "R" or the modifiers
    // contain 0x20000; 0x100000 alone gives 0. The fourth field, the Shift state at the time,
    // counts only for senders of kind Other.
    struct Case {
        ReloadSender sender;
        std::uint32_t flags;
    } cases[] = {
        {{K::None}, 0},
        {{K::KeyEquivalentHolder, "r", 0x100000}, 0},
        {{K::KeyEquivalentHolder, "R", 0x100000}, 0x40},
        {{K::KeyEquivalentHolder, "r", 0x100000 | 0x20000}, 0x40},
        {{K::KeyEquivalentHolder, "", 0, true}, 0}, // a button: Shift held does not count
        {{K::Other, "", 0, true}, 0x40},
        {{K::Other, "", 0, false}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BrowserToolbarModel::reloadFlags(c.sender), c.flags);
    EXPECT_FALSE(BrowserToolbarModel::toolbarShownForChromeMask(0x8 | 0x80));
    // 3742 is 0xE9E, which contains neither 0x20 nor 0x40. Among these cases a non-zero mask keeps
    // the toolbar only when it has one of those two bits, and a zero mask keeps it as well.
    EXPECT_FALSE(BrowserToolbarModel::toolbarShownForChromeMask(3742));
    EXPECT_TRUE(BrowserToolbarModel::toolbarShownForChromeMask(0));
    EXPECT_TRUE(BrowserToolbarModel::toolbarShownForChromeMask(0x20));
    EXPECT_TRUE(BrowserToolbarModel::toolbarShownForChromeMask(0x40 | 0x8));
    // Either flag alone is enough to bring the artwork down from 32 to 24.
    EXPECT_EQ(BrowserToolbarModel::artworkSize(false, false), 32);
    EXPECT_EQ(BrowserToolbarModel::artworkSize(true, false), 24);
    EXPECT_EQ(BrowserToolbarModel::artworkSize(false, true), 24);
}

TEST(ToolbarTint, PixelArithmetic)
{
    // Black and white map to the two end colours, but the way between is not a straight line: grey
    // 127 gives a red of 68, while the midpoint of 7 and 236 would be about 121. Alpha 0 gives
    // four zeros whatever the grey, which also avoids dividing by alpha. In the last case 128 of
    // alpha 128 is full white, so green 238 is scaled by 128/255 to about 119.
    struct Case {
        std::uint8_t g, a;
        std::array<std::uint8_t, 4> out;
    } cases[] = {
        {0, 255, {7, 9, 10, 255}},
        {127, 255, {68, 85, 102, 255}},
        {255, 255, {236, 238, 240, 255}},
        {0, 0, {0, 0, 0, 0}},
        {200, 0, {0, 0, 0, 0}},
        // Half-transparent white (premultiplied grey 128 of alpha 128): white, premultiplied.
        {128, 128, {119, 119, 120, 128}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToolbarImageTint::tintPixel(c.g, c.a), c.out) << int(c.g) << "/" << int(c.a);
    // Input is two bytes per pixel, grey then alpha; output is four. Two pixels therefore turn 4
    // bytes into 8.
    auto rgba = ToolbarImageTint::tintGreyAlpha({0, 255, 255, 255});
    EXPECT_EQ(rgba, (std::vector<std::uint8_t>{7, 9, 10, 255, 236, 238, 240, 255}));
}

TEST(Throbber, FramesCycleFromOneAndStopAtOnce)
{
    std::vector<std::size_t> shown;
    {
        // Each pulse advances before it shows, so with 12 frames the first pulse shows 1, the
        // twelfth wraps to 0 and the thirteenth shows 1 again. The run loop is not running here,
        // so the timer adds no frames of its own.
        ThrobberHandler h(12, [&](std::size_t f) { shown.push_back(f); });
        for (int i = 0; i < 13; ++i)
            h.pulseThrobber();
        EXPECT_EQ(shown.front(), 1u);
        EXPECT_EQ(shown[10], 11u);
        EXPECT_EQ(shown[11], 0u);
        EXPECT_EQ(shown[12], 1u);
    }
    std::vector<std::size_t> one;
    // With a single frame the next one after 0 is 0 again, and the callback is still made on each
    // pulse.
    ThrobberHandler single(1, [&](std::size_t f) { one.push_back(f); });
    single.pulseThrobber();
    single.pulseThrobber();
    EXPECT_EQ(one, (std::vector<std::size_t>{0, 0}));

    // The timer runs at 0.2 s and stops at once.
    std::size_t ticks = 0;
    // Nothing here starts the animation explicitly: the constructor does. Two ticks take about 0.4
    // s, well inside the 5 s limit.
    auto h = std::make_unique<ThrobberHandler>(3, [&](std::size_t) { ++ticks; });
    RunLoop::runUntil([&] { return ticks >= 2; }, 5);
    EXPECT_GE(ticks, 2u);
    h->stopThrobber();
    EXPECT_FALSE(h->isRunning());
    std::size_t atStop = ticks;
    // The predicate is always false, so the loop runs the full 0.5 s. That spans two timer
    // intervals, enough for a timer that was still alive to change the count.
    RunLoop::runUntil([] { return false; }, 0.5);
    EXPECT_EQ(ticks, atStop);
    // Without frames a pulse must not call back at all, as there is no valid index to pass.
    ThrobberHandler empty(0, [&](std::size_t) { ++ticks; });
    empty.pulseThrobber();
    EXPECT_EQ(ticks, atStop);
}

namespace {
// The mode is set explicitly because the folder walk tells programs from other files by it.
// Callers also pass paths in folders not made yet, such as D/E.py, and rely on writeFile to create
// them.
std::string makeProgram(const std::string& path, const std::string& body, bool executable = true)
{
    test::writeFile(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), executable ? 0755 : 0644);
    return path;
}
} // namespace

TEST(ScriptItems, FolderWalkNamesAndLabels)
{
    std::string folder = test::makeTempDir("scripts");
    makeProgram(folder + "/A.sh", "exit 0");
    makeProgram(folder + "/notes.txt", "", false);
    makeProgram(folder + "/D/E.py", "exit 0");
    makeProgram(folder + "/.hidden", "exit 0");
    std::string outside = test::makeTempDir("outside");
    makeProgram(outside + "/evil.sh", "exit 0");
    ::symlink((outside + "/evil.sh").c_str(), (folder + "/link.sh").c_str());
    // The walk goes into subfolders and takes executable files, hidden ones included, whatever
    // their extension. notes.txt is left out for its mode and link.sh because it is a symbolic
    // link. The result is ordered by path, where "." sorts before "A" and "A" before "D".
    Ids ids = ToolbarScriptItem::scriptItemIdentifiers(folder);
    EXPECT_EQ(ids, (Ids{"ScriptItem:" + folder + "/.hidden", "ScriptItem:" + folder + "/A.sh",
                        "ScriptItem:" + folder + "/D/E.py"}));
    EXPECT_TRUE(ToolbarScriptItem::scriptItemIdentifiers(folder + "/missing").empty());

    EXPECT_FALSE(ToolbarScriptItem::initWithItemIdentifier("Back Toolbar Item"));
    // Creating an item only parses the identifier, so the file need not exist. The label is the
    // file name without folder and extension.
    auto item = ToolbarScriptItem::initWithItemIdentifier("ScriptItem:/x/My Script.scpt");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->scriptPath(), "/x/My Script.scpt");
    EXPECT_EQ(item->label(), "My Script");
    EXPECT_EQ(item->paletteLabel(), "Script: My Script");
}

TEST(ScriptItems, RunsOnlyProgramsInsideTheFolderAndReportsOutcomes)
{
    std::string folder = test::makeTempDir("scripts");
    std::string marker = folder + "/ran";
    std::string ok = makeProgram(folder + "/ok.sh", "touch '" + marker + "'");
    std::string bad = makeProgram(folder + "/bad.sh", "exit 3");
    std::string cancelled = makeProgram(folder + "/int.sh", "kill -INT $$");
    std::string outside = makeProgram(test::makeTempDir("o") + "/x.sh", "exit 0");

    // Runs one program and waits for its outcome, giving nullopt if none arrives in 10 s. The
    // handle to the item is a temporary that is gone before the loop starts, so a run in progress
    // must not depend on the caller keeping it.
    auto run = [&](const std::string& path) {
        std::optional<ToolbarScriptItem::Result> result;
        ToolbarScriptItem::initWithItemIdentifier("ScriptItem:" + path)->runScript(folder, [&](const auto& r) {
            result = r;
        });
        RunLoop::runUntil([&] { return result.has_value(); }, 10);
        return result;
    };
    auto r = run(ok);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, ToolbarScriptItem::Result::Kind::Succeeded);
    // The file made by the program proves that it really ran; the result alone would not.
    EXPECT_TRUE(::access(marker.c_str(), F_OK) == 0);
    r = run(bad);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, ToolbarScriptItem::Result::Kind::Failed);
    EXPECT_EQ(r->message, "The program ended with an error.");
    // The shell sends itself an interrupt. Ending by that signal counts as cancelled, unlike the
    // non-zero exit status above.
    r = run(cancelled);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, ToolbarScriptItem::Result::Kind::Cancelled);
    // This program exists, is executable and would exit with 0, so its place outside the folder is
    // the only reason for the refusal.
    r = run(outside);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, ToolbarScriptItem::Result::Kind::LoadFailed);
    r = run(folder + "/missing.sh");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, ToolbarScriptItem::Result::Kind::LoadFailed);
}

TEST(LocationSplit, LayoutLimitsAndDrags)
{
    // The divider takes 1. At width 400 the search field gets its preferred 192 and the address
    // field 400 - 1 - 192 = 207. At 200 that would leave 7 for the address, so it is held at 128
    // and the search field shrinks to 71. At 100 the address takes all 99 that remain. A negative
    // width counts as 0.
    struct Case {
        double width;
        bool enhanced, collapsed;
        double address, search;
    } cases[] = {
        {400, false, false, 207, 192}, {200, false, false, 128, 71}, {100, false, false, 99, 0},
        {400, true, false, 400, 0},    {400, false, true, 400, 0},   {-5, true, false, 0, 0},
    };
    for (const auto& c : cases) {
        auto l = LocationSplitLayout::layout(c.width, 1, c.enhanced, c.collapsed, 192);
        EXPECT_DOUBLE_EQ(l.addressWidth, c.address) << c.width;
        EXPECT_DOUBLE_EQ(l.searchWidth, c.search) << c.width;
    }
    // The search field starts after the address field and the divider: 207 + 1.
    EXPECT_DOUBLE_EQ(LocationSplitLayout::layout(400, 1, false, false, 192).searchX, 208);
    EXPECT_DOUBLE_EQ(LocationSplitLayout::constrainSplitPosition(true, 100, 400), 400);
    // Unlike dragPosition below, this keeps a classic position of 100 although it is under the 128
    // minimum.
    EXPECT_DOUBLE_EQ(LocationSplitLayout::constrainSplitPosition(false, 100, 400), 100);
    // A drag keeps 128 on each side; the enhanced mode keeps the whole width.
    EXPECT_DOUBLE_EQ(LocationSplitLayout::dragPosition(false, 100, 400), 128);
    // The right-hand limit is 400 - 128 = 272.
    EXPECT_DOUBLE_EQ(LocationSplitLayout::dragPosition(false, 300, 400), 272);
    EXPECT_DOUBLE_EQ(LocationSplitLayout::dragPosition(false, 200, 400), 200);
    EXPECT_DOUBLE_EQ(LocationSplitLayout::dragPosition(true, 200, 400), 400);
    EXPECT_DOUBLE_EQ(LocationSplitLayout::constrainMinCoordinate(3), 128);
    EXPECT_DOUBLE_EQ(LocationSplitLayout::constrainMaxCoordinate(400), 272);
    // A difference of 0.0005 is treated as rounding noise and the old preference stays; 250 is a
    // real change and replaces it.
    EXPECT_DOUBLE_EQ(LocationSplitLayout::preferredWidthAfterResize(192.0005, 192, 192), 192);
    EXPECT_DOUBLE_EQ(LocationSplitLayout::preferredWidthAfterResize(250, 192, 192), 250);
    EXPECT_FALSE(LocationSplitLayout::canCollapseSubview(0));
    EXPECT_TRUE(LocationSplitLayout::shouldCollapseForDoubleClick(1, false));
    EXPECT_FALSE(LocationSplitLayout::shouldCollapseForDoubleClick(1, true));
    EXPECT_DOUBLE_EQ(BrowserWindowRules::preferredSearchBarWidth(std::nullopt), 192);
    // A stored 0 means "not set" and gives the default 192; it is not raised to the 128 minimum
    // the way 100 is.
    EXPECT_DOUBLE_EQ(BrowserWindowRules::preferredSearchBarWidth(0), 192);
    EXPECT_DOUBLE_EQ(BrowserWindowRules::preferredSearchBarWidth(100), 128);
    EXPECT_DOUBLE_EQ(BrowserWindowRules::preferredSearchBarWidth(300), 300);
}

/*
 * Checks the history menus from stored visits through to the action of a chosen entry. The fixture
 * chains a store, a list and a tree, and the menus read the tree when they are about to be
 * displayed, so tests call menuWillBeDisplayed() before looking at the items. Changes in between
 * merely mark a menu for rebuilding. Chosen entries go to a host shared by the menus, replaced
 * here by one that records each call as text.
 */
#include "location/HistoryMenu.h"

#include "location/HistoryDataSource.h"
#include "location/HistoryStore.h"
#include "location/HistoryTestSupport.h"
#include "location/HistoryTree.h"
#include "platform/Localization.h"
#include "profile/PreferenceManager.h"
#include "profile/ProfilePersistence.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

struct RecordingHost : HistoryMenuHost {
    bool main = true;
    bool suppressed = false;
    std::vector<std::string> calls;
    bool hasMainWindow() override { return main; }
    bool mainWindowSuppressesActions() override { return suppressed; }
    void openBrowserWindowWithURL(const std::string& url) override { calls.push_back("window " + url); }
    void loadURLInMainWindow(const std::string& url) override { calls.push_back("load " + url); }
    // Destination 1 is recorded as a tab and other values as a new window. Shift is read from the
    // chosen item's own modifier mask, so the record tells the Command-Shift alternate from the
    // Command one.
    void openURLFromMainWindow(const std::string& url, int destination, const MenuItem& sender) override
    {
        const bool shift = sender.keyEquivalentModifierMask() & EventModifierFlags::Shift;
        calls.push_back((destination == 1 ? "tab " : "new window ") + url + (shift ? " shift" : ""));
    }
};

class HistoryMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ProfilePersistence::resetForTesting();
        PreferenceManager::resetSharedInstanceForTesting();
        PreferenceManager::sharedInstance().setPref("browser.history_expire_days", std::int32_t(9));
        // A fixed evening hour keeps visits made up to an hour or so earlier within the same day,
        // whatever the time at which the tests run.
        clock.now = localTime(2026, 10, 27, 18, 0);
        freshHistory();
        HistorySubmenu::setHost(&host);
    }
    // An empty database of its own, with its list and tree.
    void freshHistory()
    {
        // Each object refers to the one below it, so they are released from the top: tree, list,
        // store. Menus are given the tree as a plain pointer, so a test that calls this in a loop
        // makes its menu inside the loop body, where it is gone before the next round.
        tree.reset();
        list.reset();
        store.reset();
        dir = makeTempDir("history-menu");
        store = std::make_unique<HistoryStore>(dir, clock.function());
        list = std::make_unique<HistoryDataSource>(*store);
        tree = std::make_unique<HistoryTree>(*list, clock.function());
    }
    // The host is a member of the fixture but is registered for all menus, so it must be withdrawn
    // before the fixture is destroyed.
    void TearDown() override { HistorySubmenu::setHost(nullptr); }

    void visitAt(double time, const std::string& url, const std::string& title = {})
    {
        // The store takes the visit time from the clock, so the clock is moved for the moment of
        // the visit and then put back. Otherwise the day counted as today would move as well.
        double saved = clock.now;
        clock.now = time;
        store->addVisitToURL(url);
        if (!title.empty())
            store->setTitle(title, url);
        clock.now = saved;
    }
    // `n` pages visited on one day, the newest first in the default sort.
    void visitPages(int n, double dayNoon, const std::string& prefix)
    {
        // Pages are one minute apart and the last lies one minute before the given time. With n =
        // 15, page 0 is 15 minutes before it and page 14 one minute, so higher numbers are newer.
        for (int i = 0; i < n; ++i)
            visitAt(dayNoon - 60.0 * (n - i), "https://" + prefix + ".example/" + std::to_string(i));
    }
    std::unique_ptr<TopLevelHistoryMenu> makeTopLevel()
    {
        auto menu = std::make_unique<TopLevelHistoryMenu>("History", tree.get());
        menu->addItem("Show All History", "showHistory:");
        MenuItem& fixed = menu->addItem(MenuItem::separatorItem());
        // Entries from history go after this item. It and the one above it take indexes 0 and 1,
        // which is why tests look at this menu from index 2.
        menu->setItemBeforeHistoryItems(&fixed);
        // Without this call the menu stays inert and adds nothing when displayed.
        menu->appLaunchFinished(true);
        return menu;
    }

    // The visible items: "-" for a separator, "Title>" for a submenu, the
    // address for a page entry (title otherwise).
    static std::vector<std::string> shown(const Menu& menu, int from = 0)
    {
        std::vector<std::string> out;
        for (int i = from; i < menu.numberOfItems(); ++i) {
            MenuItem* item = menu.itemAtIndex(i);
            // A page entry is followed by two alternates for the same page. Leaving them out gives
            // one line per page, while numberOfItems() still counts all three.
            if (item->isAlternate())
                continue;
            if (item->isSeparatorItem())
                out.push_back("-");
            else if (item->hasSubmenu())
                out.push_back(item->title() + ">");
            else if (item->representedValue().isString())
                out.push_back(item->representedValue().asString());
            else
                out.push_back(item->title());
        }
        return out;
    }

    // Members are constructed before SetUp() runs, so the local times computed there already use
    // this zone, and the day limits do not depend on the machine's setting.
    ScopedTimeZone zone{"Europe/Berlin"};
    FixedClock clock;
    std::string dir;
    std::unique_ptr<HistoryStore> store;
    std::unique_ptr<HistoryDataSource> list;
    std::unique_ptr<HistoryTree> tree;
    RecordingHost host;
};

using Strings = std::vector<std::string>;

} // namespace

TEST_F(HistoryMenuTest, FolderMenusShowFiftyEntriesThenShowMore)
{
    const std::string more = localizedString("ShowMoreHistoryMenuItem");
    for (int pages : {50, 51}) {
        freshHistory();
        visitPages(pages, localTime(2026, 10, 25, 12), "p");
        // The view is chosen before the tree is built, so the pages sit directly under the root
        // and not in day folders, and one menu holds them all.
        tree->setHistoryView(kHistoryViewFlat);
        tree->buildTree();
        HistorySubmenu menu("Flat", tree.get());
        menu.setRootHistoryItem(tree->rootItem()->shared_from_this());
        menu.menuWillBeDisplayed();
        Strings items = shown(menu);
        SCOPED_TRACE(pages);
        // At 50 pages they all fit. At 51, the menu shows 50 of them, then a separator and the
        // item that opens the full history, which makes 52.
        ASSERT_EQ(items.size(), pages == 50 ? 50u : 52u);
        if (pages == 51) {
            EXPECT_EQ(items[50], "-");
            EXPECT_EQ(items[51], more);
            EXPECT_EQ(menu.itemWithTitle(more)->action(), "showHistory:");
        }
        // Every page entry carries the Command and Command-Shift alternates.
        EXPECT_EQ(menu.numberOfItems(), 50 * 3 + (pages == 51 ? 2 : 0));
        EXPECT_TRUE(menu.itemAtIndex(1)->isAlternate());
        EXPECT_EQ(menu.itemAtIndex(2)->keyEquivalentModifierMask(), EventModifierFlags::Command | EventModifierFlags::Shift);
    }
}

TEST_F(HistoryMenuTest, TodaysPagesAreInlinedAndTheRestStayInEarlierToday)
{
    const std::string earlier = localizedString("TopLevelHistoryMenuEarlierToday");
    const std::string clear = localizedString("ClearHistoryMenuItem");
    const std::string yesterday = localizedString("Yesterday");
    struct Case {
        int today;
        bool earlierToday;
    };
    // Twelve is the limit for pages placed directly in the menu: 12 still fit without a folder,
    // while 15 leave three over.
    for (Case c : {Case{5, false}, Case{12, false}, Case{15, true}}) {
        SCOPED_TRACE(c.today);
        freshHistory();
        visitPages(c.today, clock.now - 3600, "t");
        visitPages(2, localTime(2026, 10, 26, 12), "y");
        // Three days ago stays empty, four days ago has a page: the empty folder is skipped.
        visitPages(1, localTime(2026, 10, 23, 12), "old");
        auto menu = makeTopLevel();
        // The tree is not built by hand in this test; showing the menu is enough to get the day
        // folders.
        menu->menuWillBeDisplayed();
        Strings items = shown(*menu, 2);
        Strings expected;
        // The newest page has the highest number, so with 15 pages this expects 14 down to 3, and
        // 2, 1 and 0 are left for the folder.
        for (int i = 0; i < std::min(c.today, 12); ++i)
            expected.push_back("https://t.example/" + std::to_string(c.today - 1 - i));
        expected.push_back("-");
        if (c.earlierToday)
            expected.push_back(earlier + ">");
        expected.push_back(yesterday + ">");
        // Checked before the ranges below are formed, because a shorter list would put their
        // iterators past its end.
        ASSERT_GE(items.size(), expected.size() + 3);
        EXPECT_EQ(Strings(items.begin(), items.begin() + long(expected.size())), expected);
        // One more day folder (four days ago), a separator and Clear History.
        EXPECT_EQ(Strings(items.end() - 2, items.end()), (Strings{"-", clear}));
        EXPECT_EQ(items.size(), expected.size() + 3);
        if (c.earlierToday) {
            auto* todayMenu = static_cast<HistorySubmenu*>(menu->todayMenuItem()->submenu());
            // A submenu is filled when it is about to be shown itself, not together with its
            // parent. The three pages in it are those left out of the parent, so none appears
            // twice.
            todayMenu->menuWillBeDisplayed();
            EXPECT_EQ(shown(*todayMenu), (Strings{"https://t.example/2", "https://t.example/1", "https://t.example/0"}));
        } else {
            EXPECT_EQ(menu->todayMenuItem(), nullptr);
        }
    }
}

TEST_F(HistoryMenuTest, ChangesOnlyMarkTheMenuDirtyUntilItIsShown)
{
    visitPages(2, clock.now - 3600, "t");
    auto menu = makeTopLevel();
    EXPECT_TRUE(menu->needsRebuild());
    menu->menuWillBeDisplayed();
    EXPECT_FALSE(menu->needsRebuild());
    const int before = menu->numberOfItems();
    // Ten seconds ago is later than the pages made above, so this one must come first once the
    // menu is rebuilt.
    visitAt(clock.now - 10, "https://new.example/");
    store->flushPendingWrites();
    EXPECT_TRUE(menu->needsRebuild());
    // The item count stays the same because the old items remain in place until the next display,
    // so a burst of visits costs one rebuild.
    EXPECT_EQ(menu->numberOfItems(), before);
    menu->menuWillBeDisplayed();
    EXPECT_EQ(shown(*menu, 2).front(), "https://new.example/");
    // Clearing history empties the menu down to Clear History.
    list->removeAllItems();
    store->flushPendingWrites();
    menu->menuWillBeDisplayed();
    EXPECT_EQ(shown(*menu, 2), (Strings{localizedString("ClearHistoryMenuItem")}));
}

TEST_F(HistoryMenuTest, InertBeforeLaunchingFinished)
{
    visitPages(2, clock.now - 3600, "t");
    TopLevelHistoryMenu menu("History", tree.get());
    MenuItem& fixed = menu.addItem("Show All History", "showHistory:");
    menu.setItemBeforeHistoryItems(&fixed);
    // No delegate and no entries: the pages are there, but appLaunchFinished() has not been
    // called, so the fixed item stays alone.
    EXPECT_EQ(menu.delegate(), nullptr);
    menu.menuWillBeDisplayed();
    EXPECT_EQ(menu.numberOfItems(), 1);
}

TEST_F(HistoryMenuTest, TitlesAreCutInTheMiddleAndFallBackToTheAddress)
{
    const std::string longTitle(30, 'a');
    visitAt(clock.now - 100, "https://long.example/", longTitle + std::string(30, 'b'));
    visitAt(clock.now - 50, "https://untitled.example/");
    tree->buildTree();
    HistorySubmenu menu("x", tree.get());
    // The first child of the root is today's folder, whose pages run from newest to oldest: the
    // untitled one at 0, the long title at 1.
    auto today = tree->rootItem()->childAtIndex(0);
    EXPECT_EQ(menu.menuItemTitleForHistoryItem(*today->childAtIndex(0)), "https://untitled.example/");
    const std::string cut = menu.menuItemTitleForHistoryItem(*today->childAtIndex(1));
    // The title has 60 characters; 25 are kept from each end and the 10 in the middle give way to
    // the ellipsis.
    EXPECT_EQ(cut, std::string(25, 'a') + "…" + std::string(25, 'b'));
    TopLevelHistoryMenu top("History", tree.get());
    // In the top-level menu the folder for today is named differently, because it holds the pages
    // that did not fit above it.
    EXPECT_EQ(top.menuItemTitleForHistoryItem(*today), localizedString("TopLevelHistoryMenuEarlierToday"));
}

TEST_F(HistoryMenuTest, RecentlyClosedKeepsTwentyDistinctPagesNewestFirst)
{
    auto menu = makeTopLevel();
    menu->menuWillBeDisplayed();
    EXPECT_EQ(shown(*menu, 2), (Strings{localizedString("ClearHistoryMenuItem")}));
    // Blank pages and about: addresses are not worth reopening. The capital letters show that the
    // scheme is compared without regard to case.
    for (const char* ignored : {"about:blank", "", "ABOUT:config", "about:history"})
        menu->browserClosed(ignored, "t", {});
    EXPECT_EQ(menu->recentlyClosedMenu().numberOfItems(), 0);
    // Ignored pages leave the list as it was, so they must not cause a rebuild either.
    EXPECT_FALSE(menu->needsRebuild());

    menu->browserClosed("https://a.example/", "", {});
    EXPECT_TRUE(menu->needsRebuild());
    menu->browserClosed("https://b.example/", "B", {});
    menu->browserClosed("https://a.example/", "A again", {});
    // Closing a page again moves its entry to the front with the new title and adds no second one.
    // Two pages with two alternates each make 6 items.
    EXPECT_EQ(shown(menu->recentlyClosedMenu()), (Strings{"https://a.example/", "https://b.example/"}));
    EXPECT_EQ(menu->recentlyClosedMenu().itemAtIndex(0)->title(), "A again");
    EXPECT_EQ(menu->recentlyClosedMenu().numberOfItems(), 6);

    for (int i = 0; i < 20; ++i)
        menu->browserClosed("https://n.example/" + std::to_string(i), "", {});
    Strings recent = shown(menu->recentlyClosedMenu());
    // Twenty more pages on top of a and b would make 22, so the two oldest drop out and
    // n.example/0 is now the last.
    ASSERT_EQ(recent.size(), 20u);
    EXPECT_EQ(recent.front(), "https://n.example/19");
    EXPECT_EQ(recent.back(), "https://n.example/0");

    menu->menuWillBeDisplayed();
    EXPECT_EQ(shown(*menu, 2), (Strings{localizedString("RecentlyClosed") + ">", "-", localizedString("ClearHistoryMenuItem")}));
    // The submenu survives rebuilds of the menu that shows it.
    menu->setNeedsRebuild(true);
    menu->menuWillBeDisplayed();
    // Rebuilding replaces the item in the parent menu, so the submenu has to be kept apart from it
    // or the closed pages would be lost with each rebuild.
    EXPECT_EQ(shown(*menu->itemWithTitle(localizedString("RecentlyClosed"))->submenu()).size(), 20u);

    // Clearing history also forgets the closed pages, and with nothing left to show, their item
    // and its separator disappear.
    menu->historyCleared();
    menu->menuWillBeDisplayed();
    EXPECT_EQ(shown(*menu, 2), (Strings{localizedString("ClearHistoryMenuItem")}));
    EXPECT_EQ(menu->recentlyClosedMenu().numberOfItems(), 0);
}

TEST_F(HistoryMenuTest, ChoosingAnEntryOpensItWhereTheModifiersSay)
{
    visitPages(1, clock.now - 3600, "t");
    auto menu = makeTopLevel();
    menu->menuWillBeDisplayed();
    const int entry = 2;
    ASSERT_EQ(menu->itemAtIndex(entry)->representedValue().asString(), "https://t.example/0");
    struct Case {
        bool main;
        bool tabs;
        // The alternates follow their entry directly, so the offset added to index 2 picks the
        // plain item or one of its two variants.
        int offset; // 0 plain, 1 Command, 2 Command-Shift
        std::string expected;
    };
    // Without a main window the page opens in a new one. With one, a plain choice loads there, and
    // Command opens a tab or a new window depending on the preference set below.
    for (const Case& c : {Case{false, true, 0, "window https://t.example/0"},
                          Case{true, true, 0, "load https://t.example/0"},
                          Case{true, true, 1, "tab https://t.example/0"},
                          Case{true, false, 1, "new window https://t.example/0"},
                          Case{true, true, 2, "tab https://t.example/0 shift"}}) {
        host.calls.clear();
        host.main = c.main;
        PreferenceManager::sharedInstance().setPref("browser.tabs.opentabfor.middleclick", c.tabs);
        EXPECT_TRUE(menu->performActionForItemAtIndex(entry + c.offset));
        // Comparing the whole list also shows that a choice leads to exactly one call to the host.
        EXPECT_EQ(host.calls, Strings{c.expected});
    }
    // While the main window suppresses window actions page entries are disabled;
    // Clear History stays enabled.
    host.main = true;
    host.suppressed = true;
    menu->update();
    EXPECT_FALSE(menu->itemAtIndex(entry)->isEnabled());
    MenuCallbackTarget commands;
    menu->itemWithTitle(localizedString("ClearHistoryMenuItem"))->setTarget(&commands);
    // The enabled state is worked out by update(), so it has to run again after the target has
    // been set.
    menu->update();
    EXPECT_TRUE(menu->itemWithTitle(localizedString("ClearHistoryMenuItem"))->isEnabled());
}

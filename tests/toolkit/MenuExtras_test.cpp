/*
 * Drives the menu helpers on menus held in memory: the watch on open menus, checking by tag,
 * enabling, lookup by target and action, removal, and the alternates placed after an item. Menus
 * are mostly built from a list of tags, changed by one helper call and read back as lists of tags
 * or states, so a change to the wrong item fails as well. The watch is shared by the whole process
 * and stays once set up, so the test that expects it to be absent must run before the one that
 * sets it up.
 */
#include "toolkit/MenuExtras.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvane;

namespace {

// Items follow the order of the list, so a tag's position in the braces is its index in the menu.
std::unique_ptr<Menu> menuWithTags(std::initializer_list<long> tags)
{
    auto menu = std::make_unique<Menu>();
    for (long tag : tags) {
        auto& item = menu->addItem("item " + std::to_string(tag));
        item.setTag(tag);
    }
    return menu;
}

// Reads the tags in menu order, so one comparison covers both which items are left and their
// sequence.
std::vector<long> tagsOf(const Menu& menu)
{
    std::vector<long> out;
    for (auto& item : menu.items())
        out.push_back(item->tag());
    return out;
}

std::vector<ControlState> statesOf(const Menu& menu)
{
    std::vector<ControlState> out;
    for (auto& item : menu.items())
        out.push_back(item->state());
    return out;
}

// Counts the cancels and ends tracking itself before returning, so a cancelled menu can already
// report that it is closed when the call comes back.
struct CancellingPresenter : MenuPresenter {
    int cancels = 0;
    void cancelTracking(Menu& menu, bool animated) override
    {
        ++cancels;
        EXPECT_FALSE(animated);
        menu.endTracking();
    }
};

} // namespace

// Runs first: the watch does not exist yet in this process.
TEST(MenuTrackingWatch, DoesNothingBeforeItIsSetUp)
{
    Menu menu;
    CancellingPresenter presenter;
    menu.setPresenter(&presenter);
    menu.beginTracking();
    EXPECT_FALSE(MenuExtras::currentyInMenuTracking());
    // The menu is open and has a presenter, so a count of 0 shows that a menu opened without the
    // watch is not found by other means.
    MenuExtras::cancelAllTracking();
    EXPECT_EQ(presenter.cancels, 0);
    // The presenter is declared after the menu and so is destroyed first; closing the menu here
    // keeps it from still tracking at that moment.
    menu.endTracking();
}

// The steps share one watch, so each has to leave it empty for the next one to mean anything.
TEST(MenuTrackingWatch, FollowsOpenMenusAndCancelsThem)
{
    MenuExtras::setUpMenuTrackingWatch();
    MenuExtras::setUpMenuTrackingWatch(); // a second call changes nothing
    EXPECT_FALSE(MenuExtras::currentyInMenuTracking());

    Menu bar, bookmarks;
    CancellingPresenter presenter;
    bar.setPresenter(&presenter);
    bookmarks.setPresenter(&presenter);

    bookmarks.beginTracking();
    bookmarks.beginTracking(); // reported twice, listed once
    EXPECT_TRUE(MenuExtras::currentyInMenuTracking());
    // One end undoes two begins: the watch records which menus are open, not how often each was
    // reported.
    bookmarks.endTracking();
    EXPECT_FALSE(MenuExtras::currentyInMenuTracking());

    // A null object is ignored; an object that is not a menu is never used as one.
    NotificationCenter::defaultCenter().post(NSMenuDidBeginTrackingNotification, nullptr);
    EXPECT_FALSE(MenuExtras::currentyInMenuTracking());
    int notAMenu = 0;
    // The address of an int is listed like a menu, so tracking reads true. The cancel must then
    // drop it from the list, since it can never report an end of its own.
    NotificationCenter::defaultCenter().post(NSMenuDidBeginTrackingNotification, &notAMenu);
    EXPECT_TRUE(MenuExtras::currentyInMenuTracking());
    MenuExtras::cancelAllTracking();
    EXPECT_FALSE(MenuExtras::currentyInMenuTracking());

    bar.beginTracking();
    bookmarks.beginTracking();
    MenuExtras::cancelAllTracking();
    // Both menus share this presenter and its count was still 0, so 2 means one cancel for each
    // open menu.
    EXPECT_EQ(presenter.cancels, 2);
    EXPECT_FALSE(MenuExtras::currentyInMenuTracking());
    EXPECT_FALSE(bar.isTracking());

    // A menu destroyed while open leaves the list.
    {
        // It has neither a presenter nor a call to endTracking, so only its destruction can take
        // it off the list. Left there, its address would dangle at the next cancel.
        Menu transient;
        transient.beginTracking();
        EXPECT_TRUE(MenuExtras::currentyInMenuTracking());
    }
    EXPECT_FALSE(MenuExtras::currentyInMenuTracking());
    MenuExtras::cancelAllTracking(); // nothing open: nothing happens
    EXPECT_EQ(presenter.cancels, 2);
}

TEST(MenuExtras, CheckItemWithTagUncheckingOthers)
{
    auto menu = menuWithTags({1, 2, 3});
    menu->itemAtIndex(0)->setState(ControlState::On);
    // With false the other items are left alone, so the item tagged 1 stays on beside the one
    // tagged 2.
    MenuExtras::checkItemWithTag(*menu, 2, false);
    EXPECT_EQ(statesOf(*menu), (std::vector{ControlState::On, ControlState::On, ControlState::Off}));
    MenuExtras::checkItemWithTag(*menu, 3, true);
    EXPECT_EQ(statesOf(*menu), (std::vector{ControlState::Off, ControlState::Off, ControlState::On}));
    // No item has the tag 99, yet the others are still unchecked, which leaves nothing checked at
    // all.
    MenuExtras::checkItemWithTag(*menu, 99, true);
    EXPECT_EQ(MenuExtras::firstCheckedItem(*menu), nullptr);
    MenuExtras::checkItemWithTag(*menu, 2, true);
    EXPECT_EQ(MenuExtras::firstCheckedItem(*menu), menu->itemAtIndex(1));
}

TEST(MenuExtras, CheckItemWithTagInGroupTouchesOnlyTheGroup)
{
    auto menu = menuWithTags({0x101, 0x102, 0x103, 3});
    menu->itemAtIndex(0)->setState(ControlState::On);
    menu->itemAtIndex(3)->setState(ControlState::Mixed);
    // The wanted tag is 3 combined with the group 0x100, which is 0x103 at index 2. The item at
    // index 0 shares the group bit and is switched off; the last item, tagged plain 3, lies
    // outside the group and keeps its mixed state.
    MenuExtras::checkItemWithTag(*menu, 3, 0x100);
    EXPECT_EQ(statesOf(*menu),
              (std::vector{ControlState::Off, ControlState::Off, ControlState::On, ControlState::Mixed}));
    EXPECT_EQ(MenuItemExtras::tagRemovingMask(*menu->itemAtIndex(2), 0x100), 3);
}

TEST(MenuExtras, SetAllItemsEnabledFromAnIndex)
{
    auto menu = menuWithTags({1, 2, 3});
    auto sub = menuWithTags({10, 11});
    auto subsub = menuWithTags({20});
    // The innermost menu is attached first, because each setSubmenu takes over its argument and
    // leaves the local pointer empty.
    sub->itemAtIndex(1)->setSubmenu(std::move(subsub));
    menu->itemAtIndex(2)->setSubmenu(std::move(sub));

    // The last argument decides whether submenus are entered. Here the item at index 2 is
    // disabled, but the items of its submenu are not.
    MenuExtras::setAllItemsEnabled(*menu, false, 1, false);
    EXPECT_TRUE(menu->itemAtIndex(0)->isEnabled());
    EXPECT_FALSE(menu->itemAtIndex(1)->isEnabled());
    EXPECT_FALSE(menu->itemAtIndex(2)->isEnabled());
    EXPECT_TRUE(menu->itemAtIndex(2)->submenu()->itemAtIndex(0)->isEnabled());

    // Starting at index 2 and descending, the change reaches the submenu and the submenu inside
    // it.
    MenuExtras::setAllItemsEnabled(*menu, false, 2, true);
    Menu* s = menu->itemAtIndex(2)->submenu();
    EXPECT_FALSE(s->itemAtIndex(0)->isEnabled());
    EXPECT_FALSE(s->itemAtIndex(1)->submenu()->itemAtIndex(0)->isEnabled());

    MenuExtras::setAllItemsEnabled(*menu, true, 3, true); // index not below the count
    EXPECT_FALSE(menu->itemAtIndex(2)->isEnabled());
    // A negative start changes nothing and is not read as 0, unlike in removeItemsFromIndex, where
    // -4 empties the menu.
    MenuExtras::setAllItemsEnabled(*menu, true, -1, true);
    EXPECT_FALSE(menu->itemAtIndex(2)->isEnabled());
}

TEST(MenuExtras, ItemWithTargetAndAction)
{
    // Two items share the action and two share the target, so neither is enough by itself to name
    // the second item.
    MenuCallbackTarget a, b;
    Menu menu;
    menu.addItem("one", "open:").setTarget(&a);
    menu.addItem("two", "open:").setTarget(&b);
    menu.addItem("three", "close:").setTarget(&b);
    EXPECT_EQ(MenuExtras::itemWithTarget(menu, &b, "open:"), menu.itemAtIndex(1));
    EXPECT_EQ(MenuExtras::itemWithTarget(menu, &b, "close:"), menu.itemAtIndex(2));
    EXPECT_EQ(MenuExtras::itemWithTarget(menu, &a, "close:"), nullptr);
    EXPECT_EQ(MenuExtras::itemWithTarget(menu, nullptr, "open:"), nullptr);
}

TEST(MenuExtras, RemovingTails)
{
    // The index is that of the first item to go: 2 of four items leaves tags 1 and 2, while 4 and
    // 9 lie past the last item and remove nothing.
    struct Case {
        int index;
        std::vector<long> left;
    } fromIndex[] = {{2, {1, 2}}, {0, {}}, {4, {1, 2, 3, 4}}, {9, {1, 2, 3, 4}}, {-4, {}}};
    for (const auto& c : fromIndex) {
        auto menu = menuWithTags({1, 2, 3, 4});
        MenuExtras::removeItemsFromIndex(*menu, c.index);
        EXPECT_EQ(tagsOf(*menu), c.left) << c.index;
    }

    auto menu = menuWithTags({1, 2, 3, 4});
    MenuExtras::removeItemsAfterItem(*menu, menu->itemAtIndex(1));
    EXPECT_EQ(tagsOf(*menu), (std::vector<long>{1, 2}));
    // The item is now the last one, so there is nothing after it to remove.
    MenuExtras::removeItemsAfterItem(*menu, menu->itemAtIndex(1));
    EXPECT_EQ(tagsOf(*menu), (std::vector<long>{1, 2}));
    MenuItem stranger("not in the menu");
    MenuExtras::removeItemsAfterItem(*menu, &stranger);
    EXPECT_EQ(tagsOf(*menu), (std::vector<long>{1, 2}));
    // Null empties the menu, whereas an item that is not found leaves it as it was.
    MenuExtras::removeItemsAfterItem(*menu, nullptr);
    EXPECT_EQ(menu->numberOfItems(), 0);

    // Matches stand at both ends and side by side in the middle; a loop that stepped forward after
    // each removal would skip the second of the neighbours.
    auto tagged = menuWithTags({-1, 5, -1, -1, 6, -1});
    MenuExtras::removeAllItemsWithTag(*tagged, -1);
    EXPECT_EQ(tagsOf(*tagged), (std::vector<long>{5, 6}));
}

TEST(MenuExtras, CommandKeyAlternates)
{
    MenuCallbackTarget target;
    // Only the addresses of these two matter: they are distinct represented objects, which mark
    // where one bookmark ends and the next begins.
    int bookmark = 0, other = 0;
    Menu menu;
    auto& first = menu.addItem("Orvane Home", "openMenuBookmark:", "1");
    first.setTarget(&target);
    first.setRepresentedObject(&bookmark);
    first.setRepresentedValue("id-1");
    first.setImage("bm_favicon");
    auto& last = menu.addItem("Last", "openMenuBookmark:");
    last.setRepresentedObject(&other);

    EXPECT_EQ(MenuExtras::addCommandKeyAlternatesForMenuItem(menu, first), 2);
    ASSERT_EQ(menu.numberOfItems(), 4);
    EXPECT_EQ(first.keyEquivalentModifierMask(), 0u);
    // The alternates follow their item in this order, the second mask being the first with the bit
    // 0x20000 added.
    const unsigned masks[] = {0x100000, 0x120000};
    for (int k = 0; k < 2; ++k) {
        MenuItem* alt = menu.itemAtIndex(1 + k);
        EXPECT_TRUE(alt->isAlternate());
        EXPECT_EQ(alt->title(), "Orvane Home");
        EXPECT_EQ(alt->action(), "openMenuBookmark:");
        EXPECT_EQ(alt->target(), &target);
        EXPECT_EQ(alt->keyEquivalent(), "");
        EXPECT_EQ(alt->keyEquivalentModifierMask(), masks[k]);
        EXPECT_EQ(alt->representedObject(), &bookmark);
        EXPECT_EQ(alt->representedValue(), Value("id-1"));
        EXPECT_EQ(alt->image(), "bm_favicon");
    }
    // The reference was taken before the insertion, so this also shows that existing items are not
    // replaced when others are put before them.
    EXPECT_EQ(menu.itemAtIndex(3), &last);

    // On the last item they are appended; an item of another menu gets none.
    EXPECT_EQ(MenuExtras::addCommandKeyAlternatesForMenuItem(menu, last), 2);
    EXPECT_EQ(menu.numberOfItems(), 6);
    EXPECT_TRUE(menu.itemAtIndex(5)->isAlternate());
    Menu elsewhere;
    auto& foreign = elsewhere.addItem("Foreign", "openMenuBookmark:");
    EXPECT_EQ(MenuExtras::addCommandKeyAlternatesForMenuItem(menu, foreign), 0);
    EXPECT_EQ(menu.numberOfItems(), 6);

    // Renaming the item renames its alternates and stops at the next bookmark.
    first.setTitle("Renamed");
    first.setImage("smallDocument");
    // The alternates hold their own copies of title and image, so a change to the item reaches
    // them only through this call.
    MenuExtras::updateCommandKeyAlternatesForMenuItem(menu, first);
    EXPECT_EQ(menu.itemAtIndex(1)->title(), "Renamed");
    EXPECT_EQ(menu.itemAtIndex(2)->image(), "smallDocument");
    EXPECT_EQ(menu.itemAtIndex(3)->title(), "Last");
    MenuExtras::updateCommandKeyAlternatesForMenuItem(menu, foreign); // not in the menu
    EXPECT_EQ(menu.itemAtIndex(3)->title(), "Last");
}

TEST(MenuExtras, UpdatingAlternatesOfAnItemThatStandsForNothing)
{
    Menu menu;
    auto& plain = menu.addItem("Plain", "doIt:");
    MenuExtras::addCommandKeyAlternatesForMenuItem(menu, plain);
    // Neither this item nor the plain one represents an object, so comparing represented objects
    // cannot show where the alternates end; the update still has to stop before index 3.
    menu.addItem("Unrelated", "other:");
    plain.setTitle("Plain 2");
    MenuExtras::updateCommandKeyAlternatesForMenuItem(menu, plain);
    EXPECT_EQ(menu.itemAtIndex(1)->title(), "Plain 2");
    EXPECT_EQ(menu.itemAtIndex(2)->title(), "Plain 2");
    EXPECT_EQ(menu.itemAtIndex(3)->title(), "Unrelated");
}

TEST(MenuItemExtras, AlternatesAndTakingState)
{
    MenuCallbackTarget target;
    auto a = MenuItemExtras::alternateMenuItemWithTitle("Open in New Tab", "open:", &target, 0x100000);
    EXPECT_TRUE(a->isAlternate());
    EXPECT_EQ(a->keyEquivalent(), "");
    EXPECT_EQ(a->keyEquivalentModifierMask(), 0x100000u);
    EXPECT_EQ(a->target(), &target);

    MenuItem from("Stop"), to("Reload");
    from.setEnabled(false);
    from.setTag(7);
    MenuItemExtras::takeStateFromItem(to, from);
    EXPECT_EQ(to.title(), "Stop");
    EXPECT_FALSE(to.isEnabled());
    // Title and enabled state are taken over, but the tag 7 is not.
    EXPECT_EQ(to.tag(), 0);
}

/*
 * Checks the decisions behind the history view without opening a window: strings, numbers and
 * flags go in, and the resulting tags, masks, menus or answers are compared. The tags from the
 * conversion test return in the sort menu, where each is combined with the mask of its group. Most
 * tests need no set-up, but the one on expanded states goes through the shared user defaults,
 * which it fills first and reads back through a second object.
 */
#include "browser/manager/HistoryViewRules.h"

#include "bookmarks/BookmarkViewRules.h"
#include "platform/Localization.h"
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"
#include "toolkit/DragOperation.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::HistoryViewRules;

TEST(HistoryViewRules, TagsConvertBothWays)
{
    struct Grouping {
        std::string name;
        long tag;
        std::string back;
    };
    // Each name goes to its tag and back. An unknown grouping gets tag 3 and so returns as "flat",
    // whereas the unknown tag 0 below gives "date": the two directions have different fallbacks.
    for (const Grouping& g : {Grouping{"date", 1, "date"}, Grouping{"site", 2, "site"}, Grouping{"flat", 3, "flat"},
                              Grouping{"other", 3, "flat"}})
        EXPECT_EQ(groupingForTag(tagForGrouping(g.name)), g.back) << g.name;
    EXPECT_EQ(groupingForTag(0), "date");
    struct Column {
        std::string name;
        long tag;
        std::string back;
    };
    // "visit_count" has no tag of its own and yields 0, which converts back to "last_visit". A
    // column without a tag therefore ends up as the last visit.
    for (const Column& c : {Column{"title", 1, "title"}, Column{"url", 2, "url"}, Column{"first_visit", 3, "first_visit"},
                            Column{"last_visit", 4, "last_visit"}, Column{"visit_count", 0, "last_visit"}}) {
        EXPECT_EQ(tagForSortColumnIdentifier(c.name), c.tag) << c.name;
        EXPECT_EQ(sortColumnIdentifierForTag(c.tag), c.back) << c.name;
    }
    EXPECT_EQ(tagForSortOrder(true), 2);
    EXPECT_EQ(tagForSortOrder(false), 1);
}

// What the manager's two outlines offer as drag sources, inside the program and
// to other programs, and the desktop actions each mask becomes.
TEST(HistoryViewRules, OutlineDragMasksAndTheirDesktopActions)
{
    using namespace DesktopDragAction;
    struct Case {
        const char* source;
        bool local;
        unsigned mask;
        unsigned actions;
    };
    // Different masks can lead to the same desktop actions: 39 is 32 + 4 + 2 + 1 and gives the
    // same three as 7, which is 4 + 2 + 1, so the bit 32 adds no action here.
    for (const Case& c : {Case{"history", true, 4, Move}, Case{"history", false, 7, Copy | Link | Move},
                          Case{"bookmarks", true, 21, Copy | Move}, Case{"bookmarks", false, 39, Copy | Link | Move}}) {
        const unsigned mask = std::string(c.source) == "history" ? draggingSourceOperationMask(c.local)
                                                                 : BookmarkViewRules::draggingSourceOperationMask(c.local);
        EXPECT_EQ(mask, c.mask) << c.source << (c.local ? " inside" : " outside");
        EXPECT_EQ(desktopActionsForOperationMask(mask), c.actions) << c.source << (c.local ? " inside" : " outside");
    }
    // Delete alone (a trash) and nothing have no desktop action.
    EXPECT_EQ(desktopActionsForOperationMask(DragOperation::Delete), 0u);
    EXPECT_EQ(desktopActionsForOperationMask(DragOperation::None), 0u);
    EXPECT_EQ(desktopActionsForOperationMask(DragOperation::Link), Link);
}

TEST(HistoryViewRules, SortMenuChecksOneItemPerGroup)
{
    auto menu = makeSortMenu(nullptr);
    updateSortMenuState(*menu, "site", "title", false);
    std::vector<long> checked;
    for (const auto& item : menu->items())
        if (item->state() == ControlState::On)
            checked.push_back(item->tag());
    // One checked item per group, in menu order: "site" has tag 2, "title" tag 1 and the order
    // false tag 1, each joined with its group's mask. The masks keep equal numbers of different
    // groups apart.
    EXPECT_EQ(checked, (std::vector<long>{kGroupingMask | 2, kSortColumnMask | 1, kSortOrderMask | 1}));
    // The same menu is updated a second time, so the items checked before must also be switched
    // off; otherwise the list below would hold more than three tags.
    updateSortMenuState(*menu, "date", "last_visit", true);
    checked.clear();
    for (const auto& item : menu->items())
        if (item->state() == ControlState::On)
            checked.push_back(item->tag());
    EXPECT_EQ(checked, (std::vector<long>{kGroupingMask | 1, kSortColumnMask | 4, kSortOrderMask | 2}));
}

TEST(HistoryViewRules, ContextMenuFollowsThePageCount)
{
    // With no page selected there is no menu at all, rather than an empty one.
    EXPECT_EQ(contextMenuForPageCount(0, nullptr), nullptr);
    // Turns a menu into plain strings, with "-" for a separator and "(shift)" after an alternate
    // item, so that order, titles and alternates are compared in one go.
    auto titles = [](const Menu& m) {
        std::vector<std::string> out;
        for (const auto& item : m.items())
            out.push_back(item->isSeparatorItem() ? "-" : item->title() + (item->isAlternate() ? "(shift)" : ""));
        return out;
    };
    auto L = [](const char* k) { return localizedString(k); };
    EXPECT_EQ(titles(*contextMenuForPageCount(1, nullptr)),
              (std::vector<std::string>{L("Open in New Window"), L("Open in New Window") + "(shift)", L("Open in New Tab"),
                                        L("Open in New Tab") + "(shift)", "-", L("Delete"), "-", L("Copy URL to Clipboard")}));
    // From two pages on, the titles are plural and a further pair opens all pages as tabs of one
    // new window.
    auto several = contextMenuForPageCount(2, nullptr);
    EXPECT_EQ(titles(*several),
              (std::vector<std::string>{L("Open in New Windows"), L("Open in New Windows") + "(shift)", L("Open in New Tabs"),
                                        L("Open in New Tabs") + "(shift)", L("Open in Tabs in New Window"),
                                        L("Open in Tabs in New Window") + "(shift)", "-", L("Delete"), "-",
                                        L("Copy URLs to Clipboard")}));
    // Index 1 is the alternate of the first item. Both have the same title, so the Shift modifier
    // is what tells them apart.
    EXPECT_EQ(several->itemAtIndex(1)->keyEquivalentModifierMask(), EventModifierFlags::Shift);
}

TEST(HistoryViewRules, ActionsNeedAPageAndNoSheet)
{
    for (const char* a : {"openHistoryItem:", "openHistoryItemInNewWindow:", "openHistoryItemInNewTab:",
                          "openHistoryItemsInTabsInNewWindow:", "deleteHistoryItems:", "copyURLs:"}) {
        // The second argument stands for an open sheet, the third for a selected page. A page is
        // required, and a sheet disables the action even when there is one.
        EXPECT_TRUE(validateAction(a, false, true)) << a;
        EXPECT_FALSE(validateAction(a, false, false)) << a;
        EXPECT_FALSE(validateAction(a, true, true)) << a;
    }
    // Grouping concerns the whole view, so it needs no page, but a sheet still blocks it.
    EXPECT_TRUE(validateAction("groupBySite:", false, false));
    EXPECT_FALSE(validateAction("groupBySite:", true, false));
}

TEST(HistoryViewRules, ExpandedStatesAreReadOnceAndWrittenBack)
{
    UserDefaults::standard().setObject(kExpandStateDefaultsKey,
                                       Value(Dictionary{{"age_in_days:1", Value(true)}, {"site:a.example", Value(true)}}));
    {
        ExpandedStates states;
        // Saving before anything was read must leave the defaults alone; writing the still empty
        // set would wipe the stored states.
        states.save(); // never read: writes nothing
        EXPECT_TRUE(UserDefaults::standard().dictionaryForKey(kExpandStateDefaultsKey).count("site:a.example"));
        EXPECT_TRUE(states.isExpanded("age_in_days:1"));
        EXPECT_FALSE(states.isExpanded("age_in_days:0"));
        // Starting from day 1 and the site, day 0 is added and the site removed, which leaves days
        // 0 and 1.
        states.setExpanded("age_in_days:0", true);
        states.setExpanded("site:a.example", false);
        states.save();
    }
    Dictionary saved = UserDefaults::standard().dictionaryForKey(kExpandStateDefaultsKey);
    // A size of 2 shows that the collapsed site's key was dropped rather than kept with the value
    // false.
    EXPECT_EQ(saved.size(), 2u);
    EXPECT_TRUE(saved.count("age_in_days:0") && saved.count("age_in_days:1"));
    // A new object has nothing in memory yet, so its answers come from what was saved.
    ExpandedStates again;
    EXPECT_TRUE(again.isExpanded("age_in_days:0"));
    EXPECT_FALSE(again.isExpanded("site:a.example"));
}

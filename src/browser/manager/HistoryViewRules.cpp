/*
 * Holds the rules of the history view apart from its widgets: sort menu tags, action validation,
 * the context menu and the remembered expansion of rows. Grouping, column and order are turned
 * into small numbers, which makeSortMenu combines with a mask per group and updateSortMenuState
 * uses again to set the check marks, so both must keep the same numbering. ExpandedStates loads
 * the user defaults on first use, and changes reach them only through save.
 */
#include "browser/manager/HistoryViewRules.h"

#include "location/HistoryTree.h"
#include "platform/Localization.h"
#include "platform/UserDefaults.h"
#include "toolkit/DragOperation.h"
#include "toolkit/MenuExtras.h"

namespace orvane::HistoryViewRules {

long tagForGrouping(const std::string& grouping)
{
    if (grouping == kHistoryViewByDate)
        return 1;
    if (grouping == kHistoryViewBySite)
        return 2;
    // Any grouping that is neither by date nor by site counts as flat. The reverse function falls
    // back differently: an unknown tag such as 0 gives grouping by date.
    return 3;
}

std::string groupingForTag(long tag)
{
    if (tag == 2)
        return kHistoryViewBySite;
    if (tag == 3)
        return kHistoryViewFlat;
    return kHistoryViewByDate;
}

long tagForSortColumnIdentifier(const std::string& column)
{
    if (column == "last_visit")
        return 4;
    if (column == "first_visit")
        return 3;
    if (column == "title")
        return 1;
    if (column == "url")
        return 2;
    // No column item in the sort menu has the number 0. Turned back into a column, it becomes
    // "last_visit", as does 4.
    return 0;
}

std::string sortColumnIdentifierForTag(long tag)
{
    switch (tag) {
    case 1:
        return "title";
    case 2:
        return "url";
    case 3:
        return "first_visit";
    default:
        return "last_visit";
    }
}

long tagForSortOrder(bool descending) { return descending ? 2 : 1; }

std::unique_ptr<Menu> makeSortMenu(MenuTarget* target)
{
    auto menu = std::make_unique<Menu>("HistorySortMenu");
    // The numbers repeat between groups, 1 being by date, title and ascending, so the mask is what
    // tells the groups apart. Sorting by address, for instance, is kSortColumnMask | 2.
    auto add = [&](const char* title, const char* action, long tag) {
        MenuItem& item = menu->addItem(localizedString(title), action);
        item.setKeyEquivalentModifierMask(0);
        item.setTag(tag);
        item.setTarget(target);
    };
    add("HistoryGroupByDate", "groupByDate:", kGroupingMask | 1);
    add("HistoryGroupBySite", "groupBySite:", kGroupingMask | 2);
    add("HistoryNoGrouping", "setNoGrouping:", kGroupingMask | 3);
    menu->addItem(MenuItem::separatorItem());
    add("HistorySortByTitle", "sortBy:", kSortColumnMask | 1);
    add("HistorySortByAddress", "sortBy:", kSortColumnMask | 2);
    add("HistorySortByFirstVisit", "sortBy:", kSortColumnMask | 3);
    add("HistorySortByLastVisit", "sortBy:", kSortColumnMask | 4);
    menu->addItem(MenuItem::separatorItem());
    add("HistorySortAscending", "sortAscending:", kSortOrderMask | 1);
    add("HistorySortDescending", "sortDescending:", kSortOrderMask | 2);
    return menu;
}

void updateSortMenuState(Menu& menu, const std::string& grouping, const std::string& column, bool descending)
{
    // Each call is limited to one group by its mask, so the three check marks are set
    // independently.
    MenuExtras::checkItemWithTag(menu, tagForGrouping(grouping), kGroupingMask);
    MenuExtras::checkItemWithTag(menu, tagForSortColumnIdentifier(column), kSortColumnMask);
    MenuExtras::checkItemWithTag(menu, tagForSortOrder(descending), kSortOrderMask);
}

unsigned draggingSourceOperationMask(bool local)
{
    using namespace DragOperation;
    // A drag within the application offers only the generic operation; outside it, copying and
    // linking are offered too.
    return local ? Generic : Copy | Link | Generic;
}

bool needsSelectedPage(const std::string& action)
{
    // The names must match the actions set on menu items exactly. An action not listed here is
    // validated as needing no selection.
    return action == "openHistoryItem:" || action == "openHistoryItemInNewWindow:" ||
           action == "openHistoryItemInNewTab:" || action == "openHistoryItemsInTabsInNewWindow:" ||
           action == "deleteHistoryItems:" || action == "copyURLs:";
}

bool validateAction(const std::string& action, bool sheetAttached, bool anyPageSelected)
{
    // An attached sheet disables every action, whatever is selected, so it is tested first.
    if (sheetAttached)
        return false;
    if (needsSelectedPage(action))
        return anyPageSelected;
    return true;
}

std::shared_ptr<Menu> contextMenuForPageCount(int pageCount, MenuTarget* target)
{
    // Without pages there is no menu, so callers must expect null.
    if (pageCount <= 0)
        return nullptr;
    const bool one = pageCount == 1;
    auto menu = std::make_shared<Menu>("notitle");
    // Adds a pair with the same title and action: a plain item with no modifiers, directly
    // followed by its alternate for Shift.
    auto addWithShiftAlternate = [&](const char* title, const char* action) {
        MenuItem& item = menu->addItem(localizedString(title), action);
        item.setKeyEquivalentModifierMask(0);
        item.setTarget(target);
        menu->addItem(MenuItemExtras::alternateMenuItemWithTitle(localizedString(title), action, target,
                                                                 EventModifierFlags::Shift));
    };
    // One page gives two pairs with singular titles. Three pages give plural titles and a third
    // pair, which opens them as tabs in a new window.
    addWithShiftAlternate(one ? "Open in New Window" : "Open in New Windows", "openHistoryItemInNewWindow:");
    addWithShiftAlternate(one ? "Open in New Tab" : "Open in New Tabs", "openHistoryItemInNewTab:");
    if (!one)
        addWithShiftAlternate("Open in Tabs in New Window", "openHistoryItemsInTabsInNewWindow:");
    menu->addItem(MenuItem::separatorItem());
    MenuItem& del = menu->addItem(localizedString("Delete"), "deleteHistoryItems:");
    del.setKeyEquivalentModifierMask(0);
    del.setTarget(target);
    menu->addItem(MenuItem::separatorItem());
    MenuItem& copy = menu->addItem(localizedString(one ? "Copy URL to Clipboard" : "Copy URLs to Clipboard"), "copyURLs:");
    copy.setKeyEquivalentModifierMask(0);
    copy.setTarget(target);
    return menu;
}

void ExpandedStates::read()
{
    // The defaults are read once per object, so later changes made to them elsewhere aren't
    // noticed.
    if (mRead)
        return;
    mRead = true;
    // Only entries that are true are taken, other values being skipped, so the presence of a key
    // means expanded.
    for (const auto& [key, value] : UserDefaults::standard().dictionaryForKey(kExpandStateDefaultsKey))
        if (value.isBool() && value.asBool())
            mStates[key] = true;
}

bool ExpandedStates::isExpanded(const std::string& identifier)
{
    read();
    return mStates.count(identifier) != 0;
}

void ExpandedStates::setExpanded(const std::string& identifier, bool expanded)
{
    // Loading first matters: save replaces the whole stored dictionary, and the states of all
    // other rows would be lost if only this change were in the map.
    read();
    if (expanded)
        mStates[identifier] = true;
    else
        mStates.erase(identifier);
}

void ExpandedStates::save()
{
    // If nothing was read, nothing was changed either, and writing the empty map would wipe the
    // stored states.
    if (!mRead)
        return;
    Dictionary d;
    for (const auto& [key, value] : mStates)
        d[key] = Value(value);
    // Collapsed rows were erased from the map, so they vanish from the defaults as well.
    UserDefaults::standard().setObject(kExpandStateDefaultsKey, Value(d));
}

} // namespace orvane::HistoryViewRules

#pragma once
// Menu and menu-item operations the browser's dynamic menus are built with
// (bookmark, history, text-encoding and search-engine menus, context menus),
// and the menu-tracking watch that tells whether a menu is really open on
// screen and closes every open menu before something modal is shown.
//
// The operations are free functions over the menu model, grouped in two
// namespaces: MenuExtras (on a menu, and the process-wide tracking watch) and
// MenuItemExtras (on an item). All of it runs on the main thread.

#include "platform/Menu.h"
#include "platform/NotificationCenter.h"

#include <memory>
#include <string>

namespace orvane {

namespace MenuExtras {

// Modifier masks of the alternates: Command, and Command-Shift.
inline constexpr unsigned kCommandAlternateMask = EventModifierFlags::Command;
inline constexpr unsigned kCommandShiftAlternateMask = EventModifierFlags::Command | EventModifierFlags::Shift;

// The tracking watch. Set up once per process (later calls do nothing): from
// then on the list of open menus follows the tracking notifications.
void setUpMenuTrackingWatch();
void rootMenuStartedTracking(const Notification& notification);
void rootMenuFinishedTracking(const Notification& notification);
// True while some menu is open on screen; false before the watch is set up.
bool currentyInMenuTracking();
// Closes every open menu (without animation); nothing before the watch is set up.
void cancelAllTracking();

// With `uncheckOthers`, every item is set off first; then the item with the tag,
// if any, is set on.
void checkItemWithTag(Menu& menu, long tag, bool uncheckingOtherItems);
// Items whose tag holds every bit of `mask` form the group; each member is set on
// when its tag without the mask equals `tag`, off otherwise. Others are untouched.
void checkItemWithTag(Menu& menu, long tag, long inGroupWithMask);
// Keeps a plain integer mask from being taken for the flag.
inline void checkItemWithTag(Menu& menu, long tag, int inGroupWithMask)
{
    checkItemWithTag(menu, tag, long(inGroupWithMask));
}
MenuItem* firstCheckedItem(const Menu& menu);
// Sets the enabled state from `index` to the end (and, with `includingSubmenus`,
// of every item of those items' submenus, recursively). Nothing when the index is
// not below the item count.
void setAllItemsEnabled(Menu& menu, bool enabled, int startingWithItemAtIndex, bool includingSubmenus);
MenuItem* itemWithTarget(const Menu& menu, const MenuTarget* target, const std::string& andAction);
// Removes every item after `item`; with null, every item. Nothing when the item
// is not in the menu.
void removeItemsAfterItem(Menu& menu, const MenuItem* item);
// Removes every item at or after the index; a negative index counts as 0.
void removeItemsFromIndex(Menu& menu, int index);
void removeAllItemsWithTag(Menu& menu, long tag);
// Inserts the Command and Command-Shift alternates of `item` right after it and
// clears the item's own modifier mask. Answers 2, or 0 when the item is not in
// the menu.
int addCommandKeyAlternatesForMenuItem(Menu& menu, MenuItem& item);
// Copies the item's title and image to the alternates right after it.
void updateCommandKeyAlternatesForMenuItem(Menu& menu, const MenuItem& item);

} // namespace MenuExtras

namespace MenuItemExtras {

// An alternate item: the title, the action, no key equivalent, the target and
// the modifier mask, marked as the alternate of the item before it.
std::unique_ptr<MenuItem> initAlternateWithTitle(const std::string& title, const std::string& action,
                                                 MenuTarget* target, unsigned modifiers);
std::unique_ptr<MenuItem> alternateMenuItemWithTitle(const std::string& title, const std::string& action,
                                                     MenuTarget* target, unsigned modifiers);
long tagRemovingMask(const MenuItem& item, long mask);
// Copies the other item's title and enabled state.
void takeStateFromItem(MenuItem& item, const MenuItem& from);

} // namespace MenuItemExtras

} // namespace orvane

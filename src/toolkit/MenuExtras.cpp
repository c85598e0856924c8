/*
 * Keeps a process-wide list of the menus being tracked and offers searches, state changes and
 * removals over a menu's items. The begin and end notifications add to and erase from that list,
 * which the tracking query and cancelAllTracking read, so nothing is recorded until
 * setUpMenuTrackingWatch has run. The list holds bare addresses and owns nothing; an address is
 * used as a Menu just after isLiveMenu accepts it. The two alternates functions form a pair: one
 * inserts items directly behind their main item, the other relies on that adjacency to refresh
 * them.
 */
#include "toolkit/MenuExtras.h"

#include <algorithm>
#include <vector>

namespace orvane {

namespace {

// The menus open on screen now; made by setUpMenuTrackingWatch, never freed.
std::vector<const void*>* gTrackingMenus = nullptr;
// Identity of the watch's registrations on the default centre.
const char gWatchObserver = 0;

} // namespace

namespace MenuExtras {

void setUpMenuTrackingWatch()
{
    // The list doubles as the flag that the observers are registered, so a second call neither
    // replaces it nor registers them again.
    if (gTrackingMenus)
        return;
    gTrackingMenus = new std::vector<const void*>();
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(&gWatchObserver, NSMenuDidBeginTrackingNotification, nullptr, rootMenuStartedTracking);
    center.addObserver(&gWatchObserver, NSMenuDidEndTrackingNotification, nullptr, rootMenuFinishedTracking);
}

void rootMenuStartedTracking(const Notification& notification)
{
    if (!gTrackingMenus || !notification.object)
        return;
    // One entry per menu keeps cancelAllTracking from finding the same menu twice in its snapshot.
    if (std::find(gTrackingMenus->begin(), gTrackingMenus->end(), notification.object) == gTrackingMenus->end())
        gTrackingMenus->push_back(notification.object);
}

void rootMenuFinishedTracking(const Notification& notification)
{
    if (!gTrackingMenus)
        return;
    // Compares addresses without dereferencing them, so an object that was never listed, or a null
    // one, simply matches nothing.
    std::erase(*gTrackingMenus, notification.object);
}

bool currentyInMenuTracking()
{
    return gTrackingMenus && !gTrackingMenus->empty();
}

void cancelAllTracking()
{
    if (!gTrackingMenus)
        return;
    // Cancelling ends tracking, which edits the list: work on a snapshot.
    std::vector<const void*> snapshot = *gTrackingMenus;
    for (const void* object : snapshot) {
        // Only menus that still exist are touched; anything else posted under the
        // tracking names is merely forgotten.
        if (!Menu::isLiveMenu(object)) {
            std::erase(*gTrackingMenus, object);
            continue;
        }
        // The list keeps the notification's const pointer, while cancelling changes the menu,
        // hence the two casts.
        const_cast<Menu*>(static_cast<const Menu*>(object))->cancelTrackingWithoutAnimation();
    }
}

void checkItemWithTag(Menu& menu, long tag, bool uncheckingOtherItems)
{
    // The clearing pass has to come first, or it would undo the check set below. A tag that no
    // item carries therefore leaves the whole menu unchecked.
    if (uncheckingOtherItems)
        for (auto& item : menu.items())
            item->setState(ControlState::Off);
    if (MenuItem* item = menu.itemWithTag(tag))
        item->setState(ControlState::On);
}

void checkItemWithTag(Menu& menu, long tag, long inGroupWithMask)
{
    for (auto& item : menu.items()) {
        if ((item->tag() & inGroupWithMask) != inGroupWithMask)
            continue;
        // With mask 0x100 and tag 3, an item tagged 0x103 is set on, 0x105 is set off and 0x003
        // was skipped above. The tag must come without the mask bits: passing 0x103 would match no
        // member and switch the whole group off.
        bool on = (item->tag() & ~inGroupWithMask) == tag;
        item->setState(on ? ControlState::On : ControlState::Off);
    }
}

MenuItem* firstCheckedItem(const Menu& menu)
{
    for (auto& item : menu.items())
        if (item->state() == ControlState::On)
            return item.get();
    return nullptr;
}

static void setItemsEnabled(Menu& menu, bool enabled, int from, bool includingSubmenus)
{
    // This also ends the recursion on an empty submenu, where index 0 is already past the end.
    if (from < 0 || from >= menu.numberOfItems())
        return;
    for (int i = from; i < menu.numberOfItems(); ++i) {
        MenuItem* item = menu.itemAtIndex(i);
        item->setEnabled(enabled);
        // The item that opens the submenu has been set as well; the submenu itself is walked from
        // its first item, whatever index the outer call began at.
        if (includingSubmenus && item->submenu())
            setItemsEnabled(*item->submenu(), enabled, 0, true);
    }
}

void setAllItemsEnabled(Menu& menu, bool enabled, int startingWithItemAtIndex, bool includingSubmenus)
{
    setItemsEnabled(menu, enabled, startingWithItemAtIndex, includingSubmenus);
}

MenuItem* itemWithTarget(const Menu& menu, const MenuTarget* target, const std::string& andAction)
{
    for (auto& item : menu.items())
        if (item->target() == target && item->action() == andAction)
            return item.get();
    return nullptr;
}

void removeItemsAfterItem(Menu& menu, const MenuItem* item)
{
    if (!item) {
        menu.removeAllItems();
        return;
    }
    int index = menu.indexOfItem(item);
    if (index < 0)
        return; // not ours: removing everything would be wrong
    removeItemsFromIndex(menu, index + 1);
}

void removeItemsFromIndex(Menu& menu, int index)
{
    index = std::max(index, 0);
    // Taking items off the end leaves the indexes of the remaining ones unchanged, and an index
    // past the end removes nothing.
    while (menu.numberOfItems() > index)
        menu.removeItemAtIndex(menu.numberOfItems() - 1);
}

void removeAllItemsWithTag(Menu& menu, long tag)
{
    // Runs backwards so that a removal shifts just the items already looked at; going forwards
    // would skip the item after each removed one.
    for (int i = menu.numberOfItems() - 1; i >= 0; --i)
        if (menu.itemAtIndex(i)->tag() == tag)
            menu.removeItemAtIndex(i);
}

int addCommandKeyAlternatesForMenuItem(Menu& menu, MenuItem& item)
{
    int count = menu.numberOfItems();
    // An item that was just appended is found at the end without searching the menu.
    int index = (count > 0 && menu.itemAtIndex(count - 1) == &item) ? count - 1 : menu.indexOfItem(&item);
    if (index < 0)
        return 0;
    item.setKeyEquivalentModifierMask(0);
    unsigned masks[2] = {kCommandAlternateMask, kCommandShiftAlternateMask};
    for (int k = 0; k < 2; ++k) {
        auto alternate = MenuItemExtras::initAlternateWithTitle(item.title(), item.action(), item.target(), masks[k]);
        alternate->setRepresentedObject(item.representedObject());
        alternate->setRepresentedValue(item.representedValue());
        alternate->setImage(item.image());
        // The alternates keep the order of the masks: for an item at index 4, Command goes to 5
        // and Command-Shift to 6.
        menu.insertItem(std::move(alternate), index + 1 + k);
    }
    return 2;
}

void updateCommandKeyAlternatesForMenuItem(Menu& menu, const MenuItem& item)
{
    int index = menu.indexOfItem(&item);
    if (index < 0)
        return;
    void* object = item.representedObject();
    // Stops at the first item that does not belong, so an alternate separated from its item by
    // another entry is not refreshed.
    for (int i = index + 1; i < menu.numberOfItems(); ++i) {
        MenuItem* next = menu.itemAtIndex(i);
        // Identity of the represented object ties an item to its alternates. An
        // item that stands for nothing claims only the alternates right after it,
        // not every following item that also stands for nothing.
        bool same = object ? next->representedObject() == object
                           : (next->representedObject() == nullptr && next->isAlternate());
        if (!same)
            break;
        next->setTitle(item.title());
        next->setImage(item.image());
    }
}

} // namespace MenuExtras

namespace MenuItemExtras {

std::unique_ptr<MenuItem> initAlternateWithTitle(const std::string& title, const std::string& action,
                                                 MenuTarget* target, unsigned modifiers)
{
    auto item = std::make_unique<MenuItem>(title, action, std::string());
    item->setTarget(target);
    item->setKeyEquivalentModifierMask(modifiers);
    item->setAlternate(true);
    return item;
}

std::unique_ptr<MenuItem> alternateMenuItemWithTitle(const std::string& title, const std::string& action,
                                                     MenuTarget* target, unsigned modifiers)
{
    return initAlternateWithTitle(title, action, target, modifiers);
}

long tagRemovingMask(const MenuItem& item, long mask)
{
    // For example, tag 0x103 with mask 0x100 gives 3, the value checkItemWithTag compares for
    // group members.
    return item.tag() & ~mask;
}

void takeStateFromItem(MenuItem& item, const MenuItem& from)
{
    item.setTitle(from.title());
    item.setEnabled(from.isEnabled());
}

} // namespace MenuItemExtras

} // namespace orvane

/*
 * Fills a menu with the children of a bookmark folder and keeps it in step with the tree. A change
 * in structure only sets mDirty, and the items are made again at the menu's next update or when an
 * owner calls the rebuild itself. Title and icon changes go straight to the item already shown. A
 * plain subfolder gets a mirror of its own, held in mSubmenus under the address of its Menu, so
 * the same path repeats one level down.
 */
#include "bookmarks/BookmarkMenu.h"

#include "bookmarks/BookmarkManager.h"
#include "bookmarks/BookmarkViewRules.h"
#include "platform/Localization.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "toolkit/MenuExtras.h"
#include "toolkit/StringExtras.h"

namespace orvane {

namespace {
constexpr const char* kOpenMenuBookmarkAction = "openMenuBookmark:";
}

BookmarkMenu::BookmarkMenu(Menu& menu, MenuTarget* target, bool becomeDelegate) : mMenu(menu), mTarget(target)
{
    if (becomeDelegate)
        mMenu.setDelegate(this);
    mMenu.setAutoenablesItems(false);
    // No object is named, so changes of unrelated items arrive too; bookmarkChanged drops them.
    mChanged = NotificationObserver(kBookmarkItemChangedNotification, nullptr,
                                    [this](const Notification& n) { bookmarkChanged(n); });
}

BookmarkMenu::~BookmarkMenu()
{
    // The delegate may be another object by now, so it is cleared only if it is still this mirror;
    // otherwise the menu would keep a pointer to a dead one.
    if (mMenu.delegate() == this)
        mMenu.setDelegate(nullptr);
}

void BookmarkMenu::setBookmarkFolder(const BookmarkFolderPtr& folder)
{
    mFolder = folder;
    mDirty = true;
    // The old folder's observers go before the null check, so a mirror without a folder listens to
    // none.
    mAdded.reset();
    mRemoved.reset();
    if (!folder)
        return;
    auto dirty = [this](const Notification&) { mDirty = true; };
    mAdded = NotificationObserver(kBookmarkFolderAdditionNotification, folder->notificationObject(), dirty);
    mRemoved = NotificationObserver(kBookmarkFolderDeletionNotification, folder->notificationObject(), dirty);
}

void BookmarkMenu::removeCustomItems()
{
    // With the fixed item at index 2, start is 3 and items 0 to 2 stay.
    int start = mItemBeforeCustomItems ? mMenu.indexOfItem(mItemBeforeCustomItems) + 1 : 0;
    while (mMenu.numberOfItems() > start) {
        // The removed item is held until its mirror is erased, because the mirror's destructor
        // still reads the submenu.
        auto removed = mMenu.removeItemAtIndex(mMenu.numberOfItems() - 1);
        if (removed && removed->submenu())
            mSubmenus.erase(removed->submenu());
    }
}

void BookmarkMenu::rebuildMenuIncludingSubmenus(bool includingSubmenus)
{
    if (mDirty) {
        removeCustomItems();
        mSubmenus.clear();
        if (mFolder)
            for (const auto& child : mFolder->children())
                appendBookmarkItem(child, includingSubmenus);
        addLastItems();
        mDirty = false;
        return;
    }
    // A clean menu can have dirty submenus, as each mirror keeps its own flag.
    if (includingSubmenus)
        for (auto& [menu, mirror] : mSubmenus)
            mirror->rebuildMenuIncludingSubmenus(true);
}

void BookmarkMenu::menuNeedsUpdate(Menu& menu)
{
    if (&menu == &mMenu)
        rebuildMenuIncludingSubmenus(false);
}

BookmarkMenu* BookmarkMenu::mirrorOfSubmenu(const Menu* submenu) const
{
    auto it = mSubmenus.find(submenu);
    return it == mSubmenus.end() ? nullptr : it->second.get();
}

void BookmarkMenu::appendBookmarkItem(const BookmarkItemPtr& child, bool buildingSubmenus)
{
    if (child->isSeparator()) {
        mMenu.addItem(MenuItem::separatorItem()).setRepresentedObject(child.get());
        return;
    }
    std::string title = BookmarkViewRules::menuTitle(*child);
    MenuItem& item = mMenu.addItem(title);
    item.setRepresentedObject(child.get());
    // The pointer above serves for comparison in bookmarkChanged; itemForMenuItem looks up the
    // UUID instead, so it never follows a stale pointer.
    item.setRepresentedValue(Value(child->UUID()));
    item.setImage(child->icon());
    auto* folder = child->isFolder() ? static_cast<BookmarkFolder*>(child.get()) : nullptr;
    if (folder && !folder->isGroup()) {
        auto submenu = std::make_unique<Menu>(title);
        auto mirror = std::make_unique<BookmarkMenu>(*submenu, mTarget);
        mirror->setAppendOpenInTabs(true);
        mirror->setBookmarkFolder(folder->sharedFolder());
        // Otherwise the submenu stays empty and its mirror dirty until that menu asks for an
        // update.
        if (buildingSubmenus)
            mirror->rebuildMenuIncludingSubmenus(true);
        // The mirror is filed before the submenu is moved into the item; after the move the key
        // would be null.
        mSubmenus[submenu.get()] = std::move(mirror);
        item.setSubmenu(std::move(submenu));
        return;
    }
    item.setAction(kOpenMenuBookmarkAction);
    item.setTarget(mTarget);
    MenuExtras::addCommandKeyAlternatesForMenuItem(mMenu, item);
}

void BookmarkMenu::addLastItems()
{
    if (!mAppendTabsItem || !mFolder || mFolder->childURLs().empty())
        return;
    mMenu.addItem(MenuItem::separatorItem());
    MenuItem& open = mMenu.addItem(localizedString("Open in Tabs"), kOpenMenuBookmarkAction);
    // No modifier here and Command on the alternate below lets the two share one place.
    open.setKeyEquivalentModifierMask(0);
    open.setTarget(mTarget);
    open.setRepresentedObject(mFolder.get());
    open.setRepresentedValue(Value(mFolder->UUID()));
    // Without a preference manager this is false, and none is created just to build a menu.
    bool tabs = PreferenceManager::sharedInstanceDontCreate() &&
                PreferenceManager::sharedInstance().getBooleanPref(kParunPrefOpenTabsForMiddleClick);
    auto alternate = MenuItemExtras::alternateMenuItemWithTitle(
        localizedString(tabs ? "Open in New Tabs" : "Open in Tabs in New Window"), kOpenMenuBookmarkAction, mTarget,
        EventModifierFlags::Command);
    alternate->setRepresentedObject(mFolder.get());
    alternate->setRepresentedValue(Value(mFolder->UUID()));
    mMenu.addItem(std::move(alternate));
}

void BookmarkMenu::bookmarkChanged(const Notification& n)
{
    auto* item = BookmarkItem::fromNotificationObject(n.object);
    if (!item || !mFolder)
        return;
    // A notification without flags counts as a change of everything.
    std::uint32_t flags = kBookmarkItemEverythingChangedMask;
    if (n.userInfo.get(kBookmarkItemChangedFlagsKey).isNumber())
        flags = std::uint32_t(n.userInfo.get(kBookmarkItemChangedFlagsKey).asInteger());
    // The folder's own title is shown by the parent's mirror, so only its children matter here.
    if (item == mFolder.get()) {
        if (flags & kBookmarkItemChildrenChangedMask)
            mDirty = true;
        return;
    }
    if (item->parent() != mFolder.get())
        return;
    MenuItem* shown = nullptr;
    int start = mItemBeforeCustomItems ? mMenu.indexOfItem(mItemBeforeCustomItems) + 1 : 0;
    // Alternates are passed over, so the base item is the one updated.
    for (int i = start; i < mMenu.numberOfItems() && !shown; ++i)
        if (mMenu.itemAtIndex(i)->representedObject() == item && !mMenu.itemAtIndex(i)->isAlternate())
            shown = mMenu.itemAtIndex(i);
    if (!shown)
        return;
    // A folder made a tab group (or one no more) shows as one item, or as a submenu.
    if (flags & (kBookmarkItemStatusChangedMask | kBookmarkItemFolderFlagsChangedMask)) {
        mDirty = true;
        return;
    }
    if (flags & kBookmarkItemTitleChangedMask)
        shown->setTitle(StringUtils::stringByTruncatingTo(item->title(), 60, kTruncateAtMiddle));
    if (flags & kBookmarkItemIconChangedMask)
        shown->setImage(item->icon());
    if (flags & (kBookmarkItemTitleChangedMask | kBookmarkItemIconChangedMask)) {
        if (shown->submenu())
            shown->submenu()->setTitle(shown->title());
        MenuExtras::updateCommandKeyAlternatesForMenuItem(mMenu, *shown);
    }
}

BookmarkItemPtr BookmarkMenu::itemForMenuItem(const MenuItem& item)
{
    if (!item.representedValue().isString())
        return nullptr;
    auto* manager = BookmarkManager::sharedBookmarkManagerDontCreate();
    return manager ? manager->itemWithUUID(item.representedValue().asString()) : nullptr;
}

} // namespace orvane

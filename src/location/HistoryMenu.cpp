/*
 * Builds the History menu and its folder submenus from a tree of history items, and opens the page
 * behind a chosen entry. Tree notifications arrive in historyChanged(), which only sets a flag;
 * menuNeedsUpdate() leads to menuWillBeDisplayed(), and a set flag leads on to
 * rebuildHistoryItems(), which clears the items, refills them and calls addLastItems(). The
 * top-level class overrides these steps to inline today's pages and to pass the Recently Closed
 * submenu between itself and a menu item. It shows no history until appLaunchFinished() has been
 * called. Chosen entries end in openHistoryItem(), which hands the address to a host shared by the
 * history menus.
 */
#include "location/HistoryMenu.h"

#include "location/HistoryDataSource.h"
#include "location/HistoryTree.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "toolkit/MenuExtras.h"
#include "toolkit/StringExtras.h"
#include "toolkit/URLExtras.h"

#include <glib.h>

namespace orvane {

namespace {

// One pointer serves all history menus. It is null until setHost() is called, so code that uses
// host() has to check it first.
HistoryMenuHost*& sharedHost()
{
    static HistoryMenuHost* host = nullptr;
    return host;
}

constexpr const char* kOpenHistoryItemAction = "openHistoryItem:";
constexpr const char* kFolderImage = "folder";

// The length test means a bare "about" (5 characters) does not match, while "ABOUT:config" does.
bool startsWithAboutIgnoringCase(const std::string& url)
{
    return url.size() >= 6 && g_ascii_strncasecmp(url.c_str(), "about:", 6) == 0;
}

} // namespace

// ---- HistorySubmenu

HistorySubmenu::HistorySubmenu(std::string title, HistoryTree* tree, bool setUp)
    : Menu(std::move(title))
    , mTree(tree)
{
    // A subclass that passes false must call setUpHistoryMenu() later; until then the menu has
    // neither a delegate nor a tree observer.
    if (setUp)
        setUpHistoryMenu();
}

HistorySubmenu::~HistorySubmenu() = default;

void HistorySubmenu::setHost(HistoryMenuHost* host) { sharedHost() = host; }

HistoryMenuHost* HistorySubmenu::host() { return sharedHost(); }

HistoryTree& HistorySubmenu::tree() const
{
    // A null mTree is resolved at each call and not replaced by the shared tree, so folder
    // submenus inherit the null and resolve it the same way.
    return mTree ? *mTree : HistoryTreeOwner::sharedHistoryTree();
}

void HistorySubmenu::setUpHistoryMenu()
{
    // The callback captures this, so the observer is a member and goes away with the menu. It
    // calls historyChanged() virtually, which lets the top-level menu add its own handling.
    mTreeObserver = NotificationObserver(kHistoryTreeChangedNotification, &tree(),
                                         [this](const Notification& n) { historyChanged(n); });
    setDelegate(this);
}

void HistorySubmenu::setRootHistoryItem(HistoryItemRef root)
{
    mRootItem = std::move(root);
    mHistoryItemsDirty = true;
}

std::string HistorySubmenu::menuItemTitleForHistoryItem(const HistoryItem& item) const
{
    std::string title = item.title();
    if (title.empty())
        title = item.url();
    return StringUtils::stringByTruncatingTo(title, kTitleLength, 1);
}

void HistorySubmenu::menuNeedsUpdate(Menu&)
{
    if (MenuExtras::currentyInMenuTracking())
        menuWillBeDisplayed();
}

void HistorySubmenu::menuWillBeDisplayed()
{
    if (mHistoryItemsDirty)
        rebuildHistoryItems();
}

void HistorySubmenu::clearHistoryItems() { MenuExtras::removeItemsFromIndex(*this, 0); }

// The represented value carries the address that openHistoryItem() reads later; the represented
// object is a raw pointer that keeps nothing alive. The return value counts the entry plus its
// alternates, so a caller inserting several pages in a row must advance its index by it: with two
// alternates, the next page goes 3 places further on.
int HistorySubmenu::insertPageEntry(const HistoryItemRef& page, int index)
{
    auto entry = std::make_unique<MenuItem>(menuItemTitleForHistoryItem(*page), kOpenHistoryItemAction);
    entry->setKeyEquivalentModifierMask(0);
    entry->setTarget(this);
    entry->setRepresentedObject(page.get());
    entry->setRepresentedValue(Value(page->url()));
    MenuItem& inserted = insertItem(std::move(entry), index);
    return 1 + MenuExtras::addCommandKeyAlternatesForMenuItem(*this, inserted);
}

void HistorySubmenu::addFolderEntry(const HistoryItemRef& folder)
{
    const std::string title = menuItemTitleForHistoryItem(*folder);
    MenuItem& entry = addItem(title);
    entry.setImage(kFolderImage);
    entry.setRepresentedObject(folder.get());
    // The submenu observes the tree from the start but stays empty for now: it begins dirty and
    // fills itself when it is about to be shown. Building the top menu therefore costs one item
    // per folder, not one per page.
    auto sub = std::make_unique<HistorySubmenu>(title, mTree);
    sub->setRootHistoryItem(folder);
    sub->setCommandTarget(mCommandTarget);
    entry.setSubmenu(std::move(sub));
}

void HistorySubmenu::rebuildHistoryItems()
{
    // clearHistoryItems() and addLastItems() are virtual, so a subclass can keep fixed items and
    // add its own tail while this loop stays the same.
    clearHistoryItems();
    if (mRootItem) {
        const std::size_t count = mRootItem->numberOfChildren();
        int budget = kMaxMenuEntries;
        // The budget counts entries, not menu items, so alternates do not use it up, and neither
        // do null children or empty folders. With 70 pages and 12 ignored, the loop shows children
        // 12 to 61.
        for (std::size_t i = std::size_t(mNumIgnoreItems); i < count && budget > 0; ++i) {
            HistoryItemRef child = mRootItem->childAtIndex(i);
            if (!child)
                continue;
            if (child->isSiteItem()) {
                insertPageEntry(child, numberOfItems());
                --budget;
            } else if (child->isCategory() && child->numberOfChildren() > 0) {
                addFolderEntry(child);
                --budget;
            }
        }
    }
    addLastItems();
    mHistoryItemsDirty = false;
}

void HistorySubmenu::addLastItems()
{
    if (!mRootItem)
        return;
    const std::size_t children = mRootItem->numberOfChildren();
    // The test is on the number of children past the ignored ones. With 12 ignored, 62 children
    // still fit and the 63rd brings in the separator and the "show more" item.
    if (children > std::size_t(mNumIgnoreItems) + kMaxMenuEntries) {
        addItem(MenuItem::separatorItem());
        MenuItem& more = addItem(localizedString("ShowMoreHistoryMenuItem"), "showHistory:");
        more.setKeyEquivalentModifierMask(0);
        more.setTarget(mCommandTarget);
        more.setRepresentedObject(mRootItem.get());
    }
}

void HistorySubmenu::historyChanged(const Notification& n)
{
    // A notification without a change root leaves no telling which items still belong to the tree,
    // so the root is dropped as well. The top-level menu fetches a new one when next shown.
    HistoryItem* changed = HistoryTree::changeRootInNotification(n);
    if (!changed) {
        mRootItem.reset();
        mHistoryItemsDirty = true;
        return;
    }
    // Only a change reported for this menu's own root matters. A change reported for another
    // folder is picked up by the submenu that has that folder as its root.
    if (mRootItem && changed == mRootItem.get())
        mHistoryItemsDirty = true;
}

bool HistorySubmenu::respondsToAction(const std::string& action) const { return action == kOpenHistoryItemAction; }

void HistorySubmenu::performAction(const std::string& action, MenuItem& sender)
{
    if (action == kOpenHistoryItemAction)
        openHistoryItem(sender);
}

bool HistorySubmenu::validateMenuItem(MenuItem& item)
{
    if (item.action() == kOpenHistoryItemAction) {
        // Page entries are disabled only when a main window exists and suppresses actions. Without
        // a host or a main window they stay enabled.
        HistoryMenuHost* h = host();
        return !(h && h->hasMainWindow() && h->mainWindowSuppressesActions());
    }
    return true;
}

void HistorySubmenu::openHistoryItem(MenuItem& sender)
{
    const Value& represented = sender.representedValue();
    // Entries are opened by address alone, so Recently Closed entries, which have no history item
    // set, work the same way as page entries.
    if (!represented.isString() || represented.asString().empty())
        return;
    const std::string url = represented.asString();
    HistoryMenuHost* h = host();
    if (!h)
        return;
    if (!h->hasMainWindow()) {
        h->openBrowserWindowWithURL(url);
        return;
    }
    // Command in the item's own modifier mask tells an alternate from the plain entry, whose mask
    // was set to 0 when it was created.
    if (!(sender.keyEquivalentModifierMask() & EventModifierFlags::Command)) {
        h->loadURLInMainWindow(url);
        return;
    }
    // The first test avoids creating the preference manager just to read one setting. If there is
    // none yet, the result is false and the destination is 0, a new window.
    const bool tabs = PreferenceManager::sharedInstanceDontCreate() &&
                      PreferenceManager::sharedInstance().getBooleanPref(kParunPrefOpenTabsForMiddleClick);
    h->openURLFromMainWindow(url, tabs ? 1 : 0, sender);
}

// ---- TopLevelHistoryMenu

TopLevelHistoryMenu::TopLevelHistoryMenu(std::string title, HistoryTree* tree)
    // Inert until launching has finished: no delegate, no tree observer.
    : HistorySubmenu(std::move(title), tree, false)
    , mRecentlyClosedMenu(std::make_unique<Menu>(localizedString("RecentlyClosed")))
{
}

TopLevelHistoryMenu::~TopLevelHistoryMenu()
{
    // The delayed set-up from appLaunchFinished() captures this, so it must not run after the menu
    // is gone.
    RunLoop::cancelPreviousPerformRequests(this);
    // The Recently Closed submenu may be lent to an item of this menu; it goes
    // with that item.
}

void TopLevelHistoryMenu::appLaunchFinished(bool immediately)
{
    mAppLaunchDone = true;
    if (immediately)
        setUpTopLevelMenu();
    else
        RunLoop::performAfterDelay(this, 0.0, [this] { setUpTopLevelMenu(); }, "setUpHistoryMenu");
}

void TopLevelHistoryMenu::setUpTopLevelMenu()
{
    // Makes repeated calls harmless, for instance an immediate set-up followed by a delayed one.
    if (mSetUp)
        return;
    mSetUp = true;
    mClearedObserver = NotificationObserver(kHistoryDataSourceClearedNotification, nullptr,
                                            [this](const Notification&) { historyCleared(); });
    setUpHistoryMenu();
}

std::string TopLevelHistoryMenu::menuItemTitleForHistoryItem(const HistoryItem& item) const
{
    // Today's first pages stand directly in this menu, so the folder holding the rest gets a title
    // of its own. The cast relies on isDateCategory() having been checked first.
    if (item.isDateCategory() && static_cast<const HistoryDateCategoryItem&>(item).isTodayCategory())
        return localizedString("TopLevelHistoryMenuEarlierToday");
    return HistorySubmenu::menuItemTitleForHistoryItem(item);
}

void TopLevelHistoryMenu::menuWillBeDisplayed()
{
    if (!mAppLaunchDone || !mSetUp)
        return;
    // The root is missing on first display and after a notification without a change root. The
    // tree is built only now, if nobody has built it yet, and shared ownership keeps the root
    // alive for as long as this menu refers to it.
    if (!mRootItem) {
        HistoryTree& t = tree();
        if (!t.rootItem())
            t.buildTree();
        if (HistoryCategoryItem* root = t.rootItem())
            mRootItem = root->shared_from_this();
        mHistoryItemsDirty = true;
    }
    HistorySubmenu::menuWillBeDisplayed();
}

// Finds the entry by the root item of its submenu, not by title or position. The dynamic cast
// gives null for items without a submenu and for the Recently Closed submenu, which is a plain
// Menu.
MenuItem* TopLevelHistoryMenu::todayMenuItem() const
{
    for (const auto& item : items()) {
        auto* sub = dynamic_cast<HistorySubmenu*>(item->submenu());
        if (!sub || !sub->rootItem() || !sub->rootItem()->isDateCategory())
            continue;
        if (static_cast<const HistoryDateCategoryItem*>(sub->rootItem())->isTodayCategory())
            return item.get();
    }
    return nullptr;
}

// Lets the base class build one entry per folder first, then works on the today entry: its first
// pages are inserted above it and its submenu is told to skip them. With 15 pages today, 12 are
// inlined and the submenu starts at index 12 with the other 3; with 5, all are inlined and the
// entry is removed.
void TopLevelHistoryMenu::rebuildHistoryItems()
{
    HistorySubmenu::rebuildHistoryItems();
    MenuItem* todayEntry = todayMenuItem();
    auto* todaySubmenu = todayEntry ? static_cast<HistorySubmenu*>(todayEntry->submenu()) : nullptr;
    mTodayItem = todaySubmenu ? todaySubmenu->rootItem()->shared_from_this() : nullptr;
    if (!mTodayItem)
        return;
    const std::size_t todayPages = mTodayItem->numberOfChildren();
    if (todayPages == 0)
        return;
    const int inlined = int(std::min<std::size_t>(todayPages, kMaxTodayEntries));
    int index = indexOfItem(todayEntry);
    // Each insertion pushes the today entry down, so the index moves on by the number of items
    // added and the pages keep their order.
    for (int i = 0; i < inlined; ++i)
        index += insertPageEntry(mTodayItem->childAtIndex(std::size_t(i)), index);
    insertItem(MenuItem::separatorItem(), index);
    todaySubmenu->setNumLeadingItemsToIgnore(inlined);
    // The submenu would be empty now. Its position is looked up again because the insertions moved
    // it. If a separator follows, it would sit right below the one inserted after the pages, so
    // one of the two is removed.
    if (todayPages <= std::size_t(inlined)) {
        int at = indexOfItem(todayEntry);
        removeItemAtIndex(at);
        if (at < numberOfItems() && itemAtIndex(at)->isSeparatorItem())
            removeItemAtIndex(at);
    }
}

void TopLevelHistoryMenu::clearHistoryItems()
{
    // Take the Recently Closed submenu back before its item goes.
    const int start = mItemBeforeHistoryItems ? indexOfItem(mItemBeforeHistoryItems) + 1 : 0;
    for (int i = numberOfItems() - 1; i >= start; --i) {
        MenuItem* item = itemAtIndex(i);
        // Being a plain Menu marks the Recently Closed submenu. It is taken back only when none is
        // owned, so a new one made by historyCleared() is not replaced by an old one.
        if (item->hasSubmenu() && !dynamic_cast<HistorySubmenu*>(item->submenu()) && !mRecentlyClosedMenu)
            mRecentlyClosedMenu = item->takeSubmenu();
    }
    if (mItemBeforeHistoryItems)
        MenuExtras::removeItemsAfterItem(*this, mItemBeforeHistoryItems);
    else
        MenuExtras::removeItemsFromIndex(*this, 0);
}

void TopLevelHistoryMenu::addLastItems()
{
    // Replaces the base version, so this menu gets no "show more" item. The separator closes off
    // the day folders and is left out when no folder has pages.
    bool anyFolderWithChildren = false;
    if (mRootItem)
        for (std::size_t i = 0; i < mRootItem->numberOfChildren(); ++i)
            if (HistoryItemRef child = mRootItem->childAtIndex(i); child && child->numberOfChildren() > 0)
                anyFolderWithChildren = true;
    if (anyFolderWithChildren)
        addItem(MenuItem::separatorItem());
    if (mRecentlyClosedMenu && mRecentlyClosedMenu->numberOfItems() > 0) {
        MenuItem& recent = addItem(localizedString("RecentlyClosed"));
        recent.setImage(kFolderImage);
        // After the move mRecentlyClosedMenu is null until clearHistoryItems() takes the submenu
        // back, so code in between must look it up through recentlyClosed().
        recent.setSubmenu(std::move(mRecentlyClosedMenu));
        addItem(MenuItem::separatorItem());
    }
    MenuItem& clear = addItem(localizedString("ClearHistoryMenuItem"), "clearHistory:");
    clear.setKeyEquivalentModifierMask(0);
    clear.setTarget(mCommandTarget);
}

void TopLevelHistoryMenu::historyChanged(const Notification& n)
{
    HistoryItem* changed = HistoryTree::changeRootInNotification(n);
    // Without a change root the base call below sets the flag. Otherwise the menu is rebuilt when
    // today's folder changed, because its pages are inlined here, or when no today folder is
    // known, since the change may have brought one in.
    if (!changed) {
        mTodayItem.reset();
    } else if (!mTodayItem || changed == mTodayItem.get()) {
        mHistoryItemsDirty = true;
    }
    HistorySubmenu::historyChanged(n);
}

namespace {

// The Recently Closed submenu, wherever it is now (owned here or lent to its item).
Menu* recentlyClosed(TopLevelHistoryMenu& menu, std::unique_ptr<Menu>& owned)
{
    if (owned)
        return owned.get();
    for (const auto& item : menu.items())
        if (item->hasSubmenu() && !dynamic_cast<HistorySubmenu*>(item->submenu()))
            return item->submenu();
    return nullptr;
}

} // namespace

void TopLevelHistoryMenu::browserClosed(const std::string& url, const std::string& pageTitle, const std::string& image)
{
    // Blank and about: pages are not worth reopening and never enter the list.
    if (URIUtils::isBlankURL(url) || startsWithAboutIgnoringCase(url))
        return;
    Menu* recent = recentlyClosed(*this, mRecentlyClosedMenu);
    if (!recent)
        return;
    const std::string title = StringUtils::stringByTruncatingTo(pageTitle.empty() ? url : pageTitle, kTitleLength, 1);
    // The Recently Closed item is left out while its submenu is empty, so the first entry needs a
    // rebuild to make it appear. Later entries go straight into the submenu, even while it is lent
    // to the item.
    if (recent->numberOfItems() == 0)
        mHistoryItemsDirty = true;
    auto entry = std::make_unique<MenuItem>(title, kOpenHistoryItemAction);
    entry->setKeyEquivalentModifierMask(0);
    entry->setTarget(this);
    entry->setImage(image);
    entry->setRepresentedValue(Value(url));
    MenuItem& inserted = recent->insertItem(std::move(entry), 0);
    const int perEntry = 1 + MenuExtras::addCommandKeyAlternatesForMenuItem(*recent, inserted);
    // Removes older entries for the same address, so reopening and closing a page moves it to the
    // top. Going backwards keeps the remaining indexes valid, and stopping at perEntry spares the
    // entry just inserted.
    for (int i = recent->numberOfItems() - 1; i >= perEntry; --i) {
        const Value& v = recent->itemAtIndex(i)->representedValue();
        if (v.isString() && v.asString() == url)
            recent->removeItemAtIndex(i);
    }
    // The limit is in entries but the call counts items: with 3 items per entry, everything from
    // index 60 on goes.
    MenuExtras::removeItemsFromIndex(*recent, kMaxRecentlyClosed * perEntry);
}

void TopLevelHistoryMenu::historyCleared()
{
    // A new, empty Recently Closed submenu; the item that held the old one goes
    // at the next rebuild (the tree change that follows marks the menu dirty).
    for (const auto& item : items())
        if (item->hasSubmenu() && !dynamic_cast<HistorySubmenu*>(item->submenu()))
            item->takeSubmenu();
    // Since the new submenu is owned here, recentlyClosed() finds it at once, and a tab closed
    // before the next rebuild already lands in the new list.
    mRecentlyClosedMenu = std::make_unique<Menu>(localizedString("RecentlyClosed"));
    mHistoryItemsDirty = true;
}

} // namespace orvane

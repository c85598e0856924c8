#pragma once
// The History menu: up to 12 of today's pages directly in the menu, one submenu
// per day folder that has pages, the Recently Closed submenu of the last 20
// closed tabs and Clear History. The menus follow the shared date-grouped tree
// lazily: a change only marks the affected menu dirty, and a dirty menu rebuilds
// itself the next time it is about to be shown.

#include "location/HistoryItem.h"
#include "platform/Menu.h"
#include "platform/NotificationCenter.h"

#include <memory>
#include <string>

namespace orvane {

class HistoryTree;

// What the history menus ask of the windows when a page entry is chosen.
class HistoryMenuHost {
public:
    virtual ~HistoryMenuHost() = default;
    virtual bool hasMainWindow() = 0;
    virtual bool mainWindowSuppressesActions() = 0;
    // No main window: a new browser window with the page.
    virtual void openBrowserWindowWithURL(const std::string& url) = 0;
    // The plain entry: the main window's current tab.
    virtual void loadURLInMainWindow(const std::string& url) = 0;
    // A Command alternate: destination 1 (new tab) or 0 (new window) of the main
    // window, in the background as the tab preference says, reversed by the
    // sender's Shift.
    virtual void openURLFromMainWindow(const std::string& url, int destination, const MenuItem& sender) = 0;
};

class HistorySubmenu : public Menu, public MenuDelegate, public MenuTarget {
public:
    // Entries of a menu, and page entries inlined at the top of the History menu.
    static constexpr int kMaxMenuEntries = 50;
    static constexpr int kMaxTodayEntries = 12;
    static constexpr std::size_t kTitleLength = 50;

    // `tree` is the tree whose changes the menu follows (the shared one when null).
    explicit HistorySubmenu(std::string title, HistoryTree* tree = nullptr, bool setUp = true);
    ~HistorySubmenu() override;

    // The host that opens chosen pages (set once by the application).
    static void setHost(HistoryMenuHost* host);
    static HistoryMenuHost* host();

    void setRootHistoryItem(HistoryItemRef root);
    HistoryItem* rootItem() const { return mRootItem.get(); }
    void setNumLeadingItemsToIgnore(int count) { mNumIgnoreItems = count < 0 ? 0 : count; }
    int numLeadingItemsToIgnore() const { return mNumIgnoreItems; }
    void setNeedsRebuild(bool dirty) { mHistoryItemsDirty = dirty; }
    bool needsRebuild() const { return mHistoryItemsDirty; }
    // Where the generated "show more" and Clear History items send their commands
    // (the application delegate); passed on to the folder submenus.
    void setCommandTarget(MenuTarget* target) { mCommandTarget = target; }

    // The title, or the address when the title is empty, cut to 50 characters
    // with the ellipsis in the middle.
    virtual std::string menuItemTitleForHistoryItem(const HistoryItem& item) const;

    // MenuDelegate: rebuilds only while a menu is really open on screen, so key
    // equivalent look-ups never rebuild history menus.
    void menuNeedsUpdate(Menu& menu) override;
    virtual void menuWillBeDisplayed();
    virtual void rebuildHistoryItems();
    virtual void clearHistoryItems();
    virtual void addLastItems();

    // MenuTarget
    bool respondsToAction(const std::string& action) const override;
    void performAction(const std::string& action, MenuItem& sender) override;
    bool validateMenuItem(MenuItem& item) override;
    void openHistoryItem(MenuItem& sender);

protected:
    void setUpHistoryMenu();
    virtual void historyChanged(const Notification& n);
    HistoryTree& tree() const;
    // A page entry (with its two alternates) inserted at `index`; answers the
    // number of items inserted.
    int insertPageEntry(const HistoryItemRef& page, int index);
    void addFolderEntry(const HistoryItemRef& folder);

    HistoryItemRef mRootItem;
    int mNumIgnoreItems = 0;
    bool mHistoryItemsDirty = true;
    HistoryTree* mTree;
    MenuTarget* mCommandTarget = nullptr;
    NotificationObserver mTreeObserver;
};

// The application's History menu: the fixed items come first, then everything
// after `itemBeforeHistoryItems` is generated.
class TopLevelHistoryMenu : public HistorySubmenu {
public:
    static constexpr int kMaxRecentlyClosed = 20;

    explicit TopLevelHistoryMenu(std::string title, HistoryTree* tree = nullptr);
    ~TopLevelHistoryMenu() override;

    // The fixed item after which the generated items follow (null: all generated).
    void setItemBeforeHistoryItems(MenuItem* item) { mItemBeforeHistoryItems = item; }
    // Once launching has finished; the menu takes the tree on its next turn of the
    // main loop (`immediately` sets it up at once, for tests).
    void appLaunchFinished(bool immediately = false);
    bool appLaunchDone() const { return mAppLaunchDone; }

    std::string menuItemTitleForHistoryItem(const HistoryItem& item) const override;
    void menuWillBeDisplayed() override;
    void rebuildHistoryItems() override;
    void clearHistoryItems() override;
    void addLastItems() override;
    MenuItem* todayMenuItem() const;
    HistoryItem* todayItem() const { return mTodayItem.get(); }

    // A tab closed: its address, page title and site icon name.
    void browserClosed(const std::string& url, const std::string& pageTitle, const std::string& image);
    Menu& recentlyClosedMenu() { return *mRecentlyClosedMenu; }
    void historyCleared();

protected:
    void historyChanged(const Notification& n) override;
    void setUpTopLevelMenu();

    MenuItem* mItemBeforeHistoryItems = nullptr;
    HistoryItemRef mTodayItem;
    // Owned here, lent to the Recently Closed item while it is in the menu.
    std::unique_ptr<Menu> mRecentlyClosedMenu;
    bool mAppLaunchDone = false;
    bool mSetUp = false;
    NotificationObserver mClearedObserver;
};

} // namespace orvane

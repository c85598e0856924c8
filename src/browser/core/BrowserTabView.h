#pragma once
// A browser window's ordered tab list and its tabs. Each tab has a process-wide
// unique tag, a label, a site icon, a button in the tab strip and an entry of the
// strip's all-tabs menu. The list decides when the horizontal strip shows, keeps
// the jump-back tab, and posts "OrvaneBrowserTabsChanged" after every change.
//
// The widgets (strip, buttons) and the tab's content (its BrowserWrapper) are
// reached through the small interfaces below, so this class holds no GTK code.

#include "platform/Menu.h"
#include "platform/NotificationCenter.h"
#include "platform/Pasteboard.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvane {

constexpr const char* kBrowserTabsChangedNotification = "OrvaneBrowserTabsChanged";
constexpr const char* kTabWillChangeNotification = "TabWillChangeNotification";
constexpr std::size_t kTabNotFound = static_cast<std::size_t>(-1);

class BrowserTabView;
class BrowserTabViewItem;

// What the list needs of a tab's content holder.
class BrowserTabContent {
public:
    virtual ~BrowserTabContent() = default;
    virtual bool browserShouldClose() = 0;
    virtual void browserClosed() = 0;
    virtual std::string currentURI() const = 0;
    virtual bool isBookmarkable() const = 0;
};

// A tab's button in the horizontal strip.
class TabButton {
public:
    virtual ~TabButton() = default;
    virtual void setLabel(const std::string& label) = 0;
    virtual void setIcon(const std::string& iconName, bool draggable) = 0;
    virtual void setCloseButtonEnabled(bool enabled) = 0;
    virtual void startLoadAnimation() = 0;
    virtual void stopLoadAnimation() = 0;
    virtual void removeFromSuperview() = 0;
};

// The horizontal tab strip of a window.
class TabStrip {
public:
    virtual ~TabStrip() = default;
    virtual bool isVisible() const = 0;
    virtual void setVisible(bool visible) = 0;
    virtual bool tabIsCurrentlyDragging() const = 0;
    virtual void tabViewAddedTabViewItem(BrowserTabViewItem& item) = 0;
    virtual void tabViewClosedTabViewItem(BrowserTabViewItem& item, std::size_t index) = 0;
    virtual void scrollTabIndexToVisible(std::size_t index) = 0;
    virtual void tabStructureChanged() = 0;
    virtual void tabSelectionChanged() = 0;
};

// The window side of the list (the window controller).
class BrowserTabViewDelegate {
public:
    virtual ~BrowserTabViewDelegate() = default;
    virtual void tabViewWillSelectTabViewItem(BrowserTabView&, BrowserTabViewItem*) {}
    virtual void tabViewDidSelectTabViewItem(BrowserTabView&, BrowserTabViewItem*) {}
    virtual void tabViewDidChangeNumberOfTabViewItems(BrowserTabView&) {}
    // Popups and other reduced windows never use vertical tabs.
    virtual bool hasFullBrowserChrome() const { return true; }
    // The tab container lays its subviews out again.
    virtual void relayoutTabContainer() {}
    // Tabs, selection or order changed (the session is saved from here).
    virtual void windowStateChanged() {}

    // Where dropped links go.
    virtual void tabViewOpenURLArray(const std::vector<std::string>& urls, int tabOpenPolicy) {}
    virtual void tabViewAddTabForURL(const std::string& url, bool inBackground) {}
    virtual void tabViewLoadURLInTab(BrowserTabViewItem& item, const std::string& url) {}
    // The background rule for a new tab, without a sender.
    virtual bool tabViewLoadsNewTabsInBackground() { return false; }
    // The page's own proxy icon, whose drags are never taken by a tab.
    virtual const void* tabViewProxyIconSource() const { return nullptr; }
};

// A drop of links on the strip, a tab button or the sidebar.
struct TabLinkDrop {
    Pasteboard* pasteboard = nullptr;
    // What the drag came from when it started in this program (else null).
    const void* source = nullptr;
    // Command held: a drop on a tab opens new tabs instead.
    bool commandHeld = false;
};

class BrowserTabViewItem {
public:
    explicit BrowserTabViewItem(std::string identifier = {});
    virtual ~BrowserTabViewItem();
    BrowserTabViewItem(const BrowserTabViewItem&) = delete;
    BrowserTabViewItem& operator=(const BrowserTabViewItem&) = delete;

    // The tab's content holder, owned by the item.
    BrowserTabContent* view() const { return m_view.get(); }
    void setView(std::unique_ptr<BrowserTabContent> view) { m_view = std::move(view); }
    TabButton* buttonView() const { return m_button.get(); }
    void setButtonView(std::unique_ptr<TabButton> button);

    std::int64_t tag() const { return m_tag; }
    void setTag(std::int64_t tag) { m_tag = tag; }
    const std::string& identifier() const { return m_identifier; }
    const std::string& label() const { return m_label; }
    void setLabel(const std::string& label);
    const std::string& tabIcon() const { return m_icon; }
    void setTabIcon(const std::string& icon, bool draggable);
    bool draggable() const { return m_draggable; }
    void startLoadAnimation();
    void stopLoadAnimation();
    MenuItem& menuItem() { return *m_menuItem; }

    void willSelect();
    void willDeselect();
    // Posts the will-change notification with this item, then selects it.
    void selectTab();
    // Closes the tab when its content agrees.
    void closeTab();
    void willBeRemoved();

    // Dropped links: never the tab's own button or the page's proxy icon.
    bool shouldAcceptDrag(const TabLinkDrop& drop) const;
    bool handleDrop(const TabLinkDrop& drop);

    BrowserTabView* tabView() const { return m_tabView; }

    // Exact-class check of itemWithTag: subclasses answer false.
    virtual bool isPlainTabItem() const { return true; }

private:
    friend class BrowserTabView;
    std::string m_identifier;
    std::int64_t m_tag;
    std::string m_label;
    std::string m_icon;
    bool m_draggable = false;
    std::unique_ptr<BrowserTabContent> m_view;
    std::unique_ptr<TabButton> m_button;
    std::unique_ptr<MenuItem> m_menuItem;
    BrowserTabView* m_tabView = nullptr;
};

class BrowserTabView {
public:
    // Reads preferences through these; tests give their own.
    struct Environment {
        std::function<bool(const char* key)> boolPref;
        std::function<bool()> enhancedModeEnabled;
    };

    explicit BrowserTabView(Environment env = {});
    ~BrowserTabView();
    BrowserTabView(const BrowserTabView&) = delete;
    BrowserTabView& operator=(const BrowserTabView&) = delete;

    void setDelegate(BrowserTabViewDelegate* delegate) { m_delegate = delegate; }
    void setTabBar(TabStrip* strip) { m_tabBar = strip; }
    TabStrip* tabBar() const { return m_tabBar; }

    static std::unique_ptr<BrowserTabViewItem> makeNewTabItem();

    // The list.
    std::size_t numberOfTabViewItems() const { return m_items.size(); }
    BrowserTabViewItem* tabViewItemAtIndex(std::size_t index) const;
    std::size_t indexOfTabViewItem(const BrowserTabViewItem* item) const;
    BrowserTabViewItem* selectedTabViewItem() const { return m_selected; }
    std::vector<BrowserTabViewItem*> tabViewItems() const;

    BrowserTabViewItem& addTabViewItem(std::unique_ptr<BrowserTabViewItem> item);
    BrowserTabViewItem& insertTabViewItem(std::unique_ptr<BrowserTabViewItem> item, std::size_t index);
    // Removes and answers the item (its content is still alive).
    std::unique_ptr<BrowserTabViewItem> removeTabViewItem(BrowserTabViewItem* item);
    void moveTabViewItem(BrowserTabViewItem* item, std::ptrdiff_t index);
    void selectTabViewItem(BrowserTabViewItem* item);
    void selectTabViewItemAtIndex(std::size_t index);
    void selectNextTabViewItem();
    void selectPreviousTabViewItem();

    BrowserTabViewItem* itemWithTag(std::int64_t tag) const;
    std::size_t numberOfBookmarkableTabViewItems() const;
    std::size_t indexOfTabViewItemWithURL(const std::string& url) const;

    bool barAlwaysVisible() const { return m_barAlwaysVisible; }
    void setBarAlwaysVisible(bool on);
    void numberOfTabsChanged();
    void selectedTabChanged();
    bool usesVerticalTabs() const;
    void showOrHideTabsAsAppropriate();
    bool tabsVisible() const;
    bool isVisible() const { return m_visible; }
    void setVisible(bool visible);
    void tabsDidChange();

    bool windowShouldClose();
    void windowClosed();

    // Dropped links (see TabLinkDrop). The addresses a pasteboard carries:
    // bookmarks of ours, else links; script and data addresses are left out.
    static std::vector<std::string> urlsFromPasteboard(Pasteboard& pasteboard);
    // Whether a drag offering these pasteboard types may carry links (asked
    // while the drag is over, before its data can be read).
    static bool mayAcceptDragTypes(const std::vector<std::string>& types);
    bool shouldAcceptDrag(const TabLinkDrop& drop) const;
    // Opens the links in new tabs (no tab, or Command held) or from the tab on.
    bool handleDrop(const TabLinkDrop& drop, BrowserTabViewItem* onTab);
    void addTabForURL(const std::string& url, bool inBackground);

    void setJumpbackTab(BrowserTabViewItem* item) { m_jumpbackTab = item; }
    BrowserTabViewItem* jumpbackTab() const { return m_jumpbackTab; }

private:
    friend class BrowserTabViewItem;
    void tabWillChange(const Notification& n);
    void baseSelect(BrowserTabViewItem* item, bool tellDelegate = true);
    bool boolPref(const char* key) const;

    Environment m_env;
    std::vector<std::unique_ptr<BrowserTabViewItem>> m_items;
    BrowserTabViewItem* m_selected = nullptr;
    BrowserTabViewItem* m_jumpbackTab = nullptr;
    BrowserTabViewDelegate* m_delegate = nullptr;
    TabStrip* m_tabBar = nullptr;
    bool m_barAlwaysVisible = false;
    bool m_visible = true;
    NotificationObserver m_tabWillChangeObserver;
};

} // namespace orvane

#pragma once
// The application's menus as a menu model: the menus with their tags and key
// equivalents (Command is Ctrl, Option is Alt), the application delegate's
// enabling rules with their changing titles, the text-encoding submenu from
// "Charset.dict", the zoom-text-only item and its tagged pairs, the key
// equivalents of Close Window and Close Tab, and the test of which key presses
// belong to the menus before the page. Commands are sent to a host: the
// application delegate, which forwards page commands to the main window.

#include "bookmarks/BookmarkMenu.h"
#include "platform/Menu.h"
#include "platform/Value.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class WindowRouter;
class TopLevelHistoryMenu;

// What the menus ask of the application and its main browser window.
class ApplicationMenuHost {
public:
    virtual ~ApplicationMenuHost() = default;
    virtual bool isRemovingWebsiteData() = 0;
    virtual bool hasMainWindow() = 0;
    // The main window's answers (only asked when there is one).
    virtual bool mainWindowSuppressesActions() = 0;
    virtual bool mainWindowValidatesAction(const std::string& action) = 0;
    virtual bool mainWindowValidatesMenuItem(MenuItem& item) = 0;
    virtual bool mainWindowBookmarkBarVisible() = 0;
    virtual bool mainWindowStatusBarVisible() = 0;
    virtual bool mainWindowBookmarkManagerVisible() = 0;
    virtual bool mainWindowCanHideBookmarks() = 0;
    virtual bool mainWindowTextBasedPage() = 0;
    virtual std::string mainWindowCurrentCharset() = 0;
    // Whether the application's main window is the front browser window.
    virtual bool mainWindowIsFrontBrowserWindow() = 0;
    virtual bool historyHasItems() = 0;
    // The key browser window's "more than one tab", for the close items: nothing
    // when the key window is not a browser window; with no key window at all,
    // the main window's.
    virtual std::optional<bool> keyOrMainBrowserWindowHasSeveralTabs() = 0;
    // Commands: the application's own, and page commands for the main window.
    // An application command without a handler validates disabled.
    virtual bool hasApplicationCommand(const std::string& action) = 0;
    virtual void performApplicationCommand(const std::string& action, MenuItem* sender) = 0;
    virtual void forwardToMainWindow(const std::string& action, MenuItem* sender) = 0;
    virtual void reloadMainWindowWithCharset(const std::string& charset) = 0;
};

// Tags with a meaning.
inline constexpr long kZoomPairTag = 108;
inline constexpr long kAutoDetectCharsetTag = 200;
inline constexpr long kBookmarksStartTag = -1;
inline constexpr long kBonjourItemsTag = 3000;

// One discovered server as the servers submenu lists it.
struct ServerEntry {
    std::int64_t number = 0;
    std::string name;
    std::string protocol; // "_http._tcp." and so on
};

class ApplicationMenus : public MenuTarget, public MenuDelegate {
public:
    explicit ApplicationMenus(ApplicationMenuHost& host);
    ~ApplicationMenus() override;

    Menu& mainMenu() { return *m_mainMenu; }

    // The application delegate's actions (the others are the window's).
    static bool isApplicationAction(const std::string& action);

    // The page a Help item or About Bonjour Servers opens (from the
    // "WebsiteDefaults" table); the items are always enabled, and one without a
    // page does nothing.
    static std::optional<std::string> helpPageForAction(const std::string& action);
    // The actions of the items that open those pages.
    static std::vector<std::string> helpPageActions();
    // The application command an item sends, if it is one: not a window command,
    // not one the main window is sent, nor one the menus carry out themselves.
    static bool isApplicationCommand(const std::string& action);

    // MenuTarget
    bool respondsToAction(const std::string& action) const override;
    void performAction(const std::string& action, MenuItem& sender) override;
    bool validateMenuItem(MenuItem& item) override;
    // MenuDelegate
    void menuNeedsUpdate(Menu& menu) override;

    // The Bookmarks menu lists the Bookmark Menu collection after the item
    // tagged kBookmarksStartTag, from when the bookmarks have loaded; its items
    // send "openMenuBookmark:" (their bookmark: BookmarkMenu::itemForMenuItem).
    void bookmarkLoadingCompleted();
    BookmarkMenu* bookmarkMenuMirror() const { return m_bookmarkMirror.get(); }
    Menu* bookmarksMenu() const { return m_bookmarksMenu; }

    // The Bonjour servers submenu: with Bonjour off the Bonjour items of the
    // Bookmarks menu go for the run; otherwise it starts with "NoServicesFound".
    void setUpRendezvous(bool bonjourDisabled);
    // Rebuilds the submenu below its first item: sorted by name, then type
    // (both ignoring case); "NoServicesFound" when there are none.
    void rebuildServersMenu(std::vector<ServerEntry> entries);
    Menu* serversMenu() const { return m_serversMenu; }
    static bool compareServiceEntries(const ServerEntry& a, const ServerEntry& b);

    // Text encodings: "Charset.dict" maps lower-case names to item tags.
    const std::map<std::string, long>& charsets() const { return m_charsets; }
    static std::map<std::string, long> loadCharsets();
    std::optional<std::string> charsetForTag(long tag) const;
    void adjustTextEncodingMenu();
    Menu* textEncodingsMenu() const { return m_textEncodingsMenu; }

    // The zoom-text-only item (checked exactly when "browser.zoom.full" is off).
    void toggleTextZoom(MenuItem* sender);
    void preferenceChanged(const std::string& prefName);
    MenuItem* textZoomOnlyMenuItem() const { return m_textZoomOnlyItem; }
    void updateReadingListMenu(Menu& menu, bool readingListEnabled);

    // Close-item key equivalents.
    void adjustCloseWindowMenuItemKeyEquivalent(bool severalTabs);
    void adjustCloseTabMenuItemKeyEquivalent(bool severalTabs);
    void fixCloseMenuItemKeyEquivalents();
    // Schedules the fix for the next main-loop turn (repeated calls coalesce).
    void delayedFixCloseMenuItemKeyEquivalents();
    bool fileMenuUpdatePending() const { return m_fileMenuUpdatePending; }

    // A key-down with its characters ignoring modifiers and its modifier flags:
    // whether it is the key of Quit, Close Window, Close Tab, Previous Tab, Next
    // Tab, New Window, New Tab, Hide, Minimize or Open Location.
    // The characters are compared as key equivalents are (an upper-case letter
    // is its lower-case key with Shift), so "[" with Command and Shift is the key
    // of Previous Tab.
    bool isEventNonOverridableMenuShortcut(bool keyDown, const std::string& charactersIgnoringModifiers,
                                           unsigned modifierFlags) const;

    // The desktop's standard keys for commands that have key equivalents of
    // their own: each stands for the key equivalent it names and so runs the
    // same menu item with the same validation. `key` is the key's unshifted
    // name (a character, or a key name such as "Left", "F5", "Page_Down").
    struct DesktopKey {
        std::string key;
        unsigned modifierFlags;
        std::string keyEquivalent;  // the item's key equivalent it stands for
        unsigned keyEquivalentModifierMask;
        // Reaches the menus before the page: WebKit's own arrow-key handling
        // (scrolling) would take Alt+Left and Alt+Right in every page.
        bool beforePage = false;
    };
    static const std::vector<DesktopKey>& desktopKeys();
    // The key equivalent a desktop key stands for, if it is one.
    static std::optional<std::pair<std::string, unsigned>> keyEquivalentForDesktopKey(const std::string& key,
                                                                                        unsigned modifierFlags);
    // Alt+1...Alt+8 select that tab, Alt+9 the last one: the index to select among
    // `tabCount` tabs, or nothing (no such key, or no such tab).
    static std::optional<std::size_t> tabIndexForDesktopKey(const std::string& key, unsigned modifierFlags,
                                                            std::size_t tabCount);
    // Menu keys that WebKit's own editing keys take in every page (Ctrl+/ selects
    // all, Ctrl+. opens the emoji chooser), so that they would never act from a
    // page: with the focus in a page they reach the menus first.
    static bool isKeyTakenByWebContent(const std::string& key, unsigned modifierFlags);
    // Whether a key press must reach the menus before the page: a non-overridable
    // menu shortcut, or a desktop key standing for one.
    bool isNonOverridableKeyPress(const std::string& key, unsigned modifierFlags) const;

    // The History menu (its generated part follows the shared history tree).
    TopLevelHistoryMenu& historyMenu() const { return *m_historyMenu; }

    // Named items.
    MenuItem* quitMenuItem() const { return m_quit; }
    MenuItem* closeWindowMenuItem() const { return m_closeWindow; }
    MenuItem* closeTabMenuItem() const { return m_closeTab; }
    MenuItem* itemWithAction(const std::string& action) const;
    // Every item of the menus (submenus included), in order.
    std::vector<MenuItem*> allItems() const;

private:
    void build();
    MenuItem& add(Menu& menu, const std::string& titleKey, const std::string& action, const std::string& key = {},
                  unsigned mask = EventModifierFlags::Command, long tag = 0);
    bool validateApplicationItem(MenuItem& item);

    ApplicationMenuHost& m_host;
    TopLevelHistoryMenu* m_historyMenu = nullptr;
    std::unique_ptr<Menu> m_mainMenu;
    std::map<std::string, long> m_charsets;
    Menu* m_viewMenu = nullptr;
    Menu* m_serversMenu = nullptr;
    Menu* m_textEncodingsMenu = nullptr;
    Menu* m_bookmarksMenu = nullptr;
    std::unique_ptr<BookmarkMenu> m_bookmarkMirror;
    MenuItem* m_textZoomOnlyItem = nullptr;
    MenuItem* m_quit = nullptr;
    MenuItem* m_hide = nullptr;
    MenuItem* m_newWindow = nullptr;
    MenuItem* m_newTab = nullptr;
    MenuItem* m_openLocation = nullptr;
    MenuItem* m_closeWindow = nullptr;
    MenuItem* m_closeTab = nullptr;
    MenuItem* m_minimize = nullptr;
    MenuItem* m_previousTab = nullptr;
    MenuItem* m_nextTab = nullptr;
    MenuItem* m_offline = nullptr;
    bool m_offlineMode = false;
    bool m_fileMenuUpdatePending = false;
};

// Closing every window at once: the warning about several windows or tabs (when
// "orvane.warn_when_closing" is on), then every tab's veto and the download
// window's question as when quitting; only when all agree are the windows closed.
struct CloseAllWindowsHost {
    // The confirm panel: answers 1 to close; sets *dontShowAgain from its box.
    std::function<int(const std::string& title, const std::string& text, bool* dontShowAgain)> confirm;
    // The download window's answer (1 close, anything else keep the windows).
    std::function<int()> downloadsAllowClose;
    std::function<void()> closeEveryWindow;
};
// Answers whether the windows were closed.
bool closeAllWindows(WindowRouter& router, const CloseAllWindowsHost& host);

} // namespace orvane

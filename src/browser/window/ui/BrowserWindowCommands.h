#pragma once
// The window commands of a browser window and their validation, and the
// window's toolbar: reads the window and its front tab into the state the
// validation rules decide on (browser/WindowCommandRules), carries the commands
// out on the front tab, and is the host of the window's BrowserToolbar. Menu
// items whose action is a window command validate and act through it.

#include "browser/window/WindowCommandRules.h"
#include "browser/toolbar/ui/BrowserToolbar.h"
#include "platform/Menu.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <vector>
#include <string>

namespace orvane {

class BrowserWindowController;
class BookmarkViewController;
class BookmarkItem;

class BrowserWindowCommands : public BrowserToolbarHost, public MenuTarget {
public:
    explicit BrowserWindowCommands(BrowserWindowController& controller);
    ~BrowserWindowCommands() override;

    // Builds the toolbar into the window's toolbar box, taking in the address field.
    void installToolbar(GtkWidget* toolbarBox, GtkWidget* addressField);
    BrowserToolbar* toolbar() const { return m_toolbar.get(); }
    // The front tab started or stopped loading.
    void loadingStateChanged(bool loading);
    // The browsing mode changed: the toolbar of the other mode is put up.
    void browsingModeChanged(bool enhanced);

    // The controller's answers.
    WindowCommandState commandState();
    bool validateActionBySelector(const std::string& action);
    bool shouldSuppressWindowActions() { return WindowCommandRules::shouldSuppressWindowActions(commandState()); }
    bool bookmarkManagerIsVisible();
    // The front tab's bookmark manager (whether it shows or not), or null.
    BookmarkViewController* bookmarkViewControllerForCurrentTab();
    // Bookmark commands of the window.
    // Selects the item in the manager, showing the manager first when needed.
    void revealBookmark(const std::shared_ptr<BookmarkItem>& item);
    // Opens the index-th openable item of the bookmark bar (Control-1…9) and
    // flashes its button; false for a hidden or empty bar or an index past the items.
    bool loadBookmarkBarIndex(unsigned index, int openBehavior);
    // The front page into the last used folder, and every bookmarkable tab as a group there.
    void addBookmarkWithoutPrompt();
    // The add-bookmark sheet for every bookmarkable tab (as a tab group when asked),
    // for a link, or for a new folder.
    void showAddBookmarkDialogForAllTabs(bool tabGroup);
    void showAddBookmarkDialogForLink(const std::string& url, const std::string& linkText);
    void showAddBookmarkFolderDialog();
    void addTabGroupWithoutPrompt();
    // Carries out a window command; `sender` may be null.
    void performCommand(const std::string& action, MenuItem* sender, bool shiftHeld = false);
    static bool isWindowCommand(const std::string& action);

    // Key presses that go to the application menus before the page (a GDK key
    // value and the modifier flags); the application menus register the test.
    using MenuShortcutTest = std::function<bool(unsigned keyval, unsigned modifierFlags)>;
    static void setMenuShortcutTest(MenuShortcutTest test);
    static bool isMenuShortcut(unsigned keyval, unsigned modifierFlags);

    // MenuTarget
    bool respondsToAction(const std::string& action) const override { return isWindowCommand(action); }
    void performAction(const std::string& action, MenuItem& sender) override { performCommand(action, &sender); }
    bool validateMenuItem(MenuItem& item) override;

    // BrowserToolbarHost
    ToolbarItemValidation validateToolbarItem(const std::string& identifier, const std::string& action,
                                              bool loading) override;
    void performToolbarAction(const std::string& action, bool shiftHeld) override;
    void performSearch(const std::string& text) override;
    std::unique_ptr<Menu> sessionHistoryMenu(bool back, MenuTarget* target) override;
    int sessionHistoryIndex();
    int sessionHistoryCount();
    std::string sessionHistoryTitleAtIndex(int index);
    void goToSessionHistoryIndex(int index) override;
    GtkWindow* toolbarWindow() override;

private:
    void reloadFront(std::uint32_t flags);
    void loadSource(bool inBackground);
    void manageBookmarks();
    void showPageInfo();

    BrowserWindowController& m_controller;
    std::unique_ptr<BrowserToolbar> m_toolbar;
};

} // namespace orvane

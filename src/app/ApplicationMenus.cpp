/*
 * Builds the menu bar, routes chosen commands and keeps titles, check marks and keys in step with
 * the windows and preferences. A chosen item comes to performAction, which carries out a few
 * commands itself, hands application commands to the host and sends the rest to the main window.
 * Validation splits along the same action sets, so a command added to one set usually needs a look
 * at the others. The menu tree owns the items, while the members hold plain pointers into it that
 * build fills in. The key functions compare key presses with the items' current keys, and
 * closeAllWindows asks for consent before closing anything.
 */
#include "app/ApplicationMenus.h"

#include "bookmarks/BookmarkManager.h"
#include "location/HistoryMenu.h"

#include "profile/AppStrings.h"
#include "app/AppWindows.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "app/WindowRouter.h"
#include "platform/Localization.h"
#include "platform/Resources.h"
#include "platform/RunLoop.h"

#include <glib.h>

#include <algorithm>
#include <set>

namespace orvane {

namespace {

constexpr unsigned kCmd = EventModifierFlags::Command;
constexpr unsigned kShift = EventModifierFlags::Shift;
constexpr unsigned kOpt = EventModifierFlags::Option;

// Actions whose target is the application delegate.
const std::set<std::string>& applicationActions()
{
    // Being listed here puts an item under validateApplicationItem instead of asking the main
    // window straight away. It does not by itself send the command to the host:
    // isApplicationCommand first takes out what is also in forwardedActions or menuActions.
    static const std::set<std::string> actions = {
        "aboutWindow:", "displayPreferencesWindow:", "newWindow:", "newTab:", "openLocation:", "doSearch:",
        "goHome:", "openFile:", "closeAllWindows:", "closeCurrentTab:", "savePage:", "sendURL:",
        "importBookmarks:", "exportBookmarks:", "pageSetup:", "printDocument:", "toggleOfflineMode:",
        "reportPhishingPage:", "resetBrowser:", "emptyCache:", "toggleBookmarksToolbar:", "toggleStatusBar:",
        "stop:", "reload:", "reloadAllTabs:", "makeTextBigger:", "makeTextDefaultSize:", "makeTextSmaller:",
        "makePageBigger:", "makePageDefaultSize:", "makePageSmaller:", "toggleTextZoom:", "viewPageSource:",
        "reloadWithCharset:", "toggleAutoCharsetDetection:", "goBack:", "goForward:", "showHistory:",
        "clearHistory:", "manageBookmarks:", "openMenuBookmark:", "aboutServers:", "connectToServer:", "zoomAll:",
        "previousTab:", "nextTab:", "toggleTabThumbnailView:", "downloadsWindow:", "feedbackLink:",
        "supportLink:", "keyboardShortcutsLink:", "infoLink:", "showCertificates:", "terminate:", "hide:",
        "performMiniaturize:", "performZoom:", "performClose:", "toggleReadingList:", "addPageToReadingList:"};
    return actions;
}

// Commands sent on to the main window unchanged.
const std::set<std::string>& forwardedActions()
{
    // These are in applicationActions too, so they are validated by the rules here although the
    // main window carries them out. Taking one out of this set would send it to the host's
    // performApplicationCommand instead.
    static const std::set<std::string> actions = {
        "closeCurrentTab:", "sendURL:", "pageSetup:", "printDocument:", "stop:", "reload:", "reloadAllTabs:",
        "makeTextBigger:", "makeTextDefaultSize:", "makeTextSmaller:", "makePageBigger:", "makePageDefaultSize:",
        "makePageSmaller:", "viewPageSource:", "previousTab:", "nextTab:", "toggleTabThumbnailView:",
        "toggleReadingList:", "addPageToReadingList:"};
    return actions;
}

// Rule 13: NO without a main window or when it is suppressed, else the window's answer.
const std::set<std::string>& windowValidatedActions()
{
    static const std::set<std::string> actions = {
        "stop:", "back:", "forward:", "reload:", "reloadAllTabs:", "nextTab:", "previousTab:", "closeCurrentTab:",
        "makeTextBigger:", "makeTextSmaller:", "makeTextDefaultSize:", "makePageBigger:", "makePageDefaultSize:",
        "makePageSmaller:", "viewPageSource:", "sendURL:", "printDocument:", "pageSetup:"};
    return actions;
}

const std::set<std::string>& suppressedActions()
{
    // Refused while the main window suppresses actions. Without a main window nothing is
    // suppressed, and this set has no effect.
    static const std::set<std::string> actions = {
        "openFile:", "openLocation:", "savePage:", "newTab:", "doSearch:", "toggleBookmarksToolbar:", "goHome:",
        "showHistory:", "manageBookmarks:", "openMenuBookmark:", "connectToServer:"};
    return actions;
}

// Commands the menus carry out themselves.
const std::set<std::string>& menuActions()
{
    // goBack: and goForward: are here because performAction renames them to the window's own back:
    // and forward: before sending them on.
    static const std::set<std::string> actions = {"toggleTextZoom:", "reloadWithCharset:", "toggleAutoCharsetDetection:",
                                                  "toggleOfflineMode:", "goBack:", "goForward:"};
    return actions;
}

// The Help menu's pages and the servers' page, by their keys in the "WebsiteDefaults" table.
const std::map<std::string, std::string>& helpPages()
{
    static const std::map<std::string, std::string> pages = {{"feedbackLink:", "FeedbackPage"},
                                                             {"supportLink:", "SupportPage"},
                                                             {"keyboardShortcutsLink:", "KeyboardShortcutsPage"},
                                                             {"infoLink:", "InfoPage"},
                                                             {"aboutServers:", "RendezvousPage"}};
    return pages;
}

// Lists items depth first, each one before the contents of its submenu, so the result follows the
// menus from top to bottom. The pointers are borrowed from the menus and die with the items.
void collectItems(const Menu& menu, std::vector<MenuItem*>& out)
{
    for (const auto& item : menu.items()) {
        out.push_back(item.get());
        if (item->submenu())
            collectItems(*item->submenu(), out);
    }
}

} // namespace

ApplicationMenus::ApplicationMenus(ApplicationMenuHost& host) : m_host(host)
{
    // The charsets must be loaded before build, which makes the Text Encoding submenu from them.
    m_charsets = loadCharsets();
    build();
}

// A delayed key update scheduled by delayedFixCloseMenuItemKeyEquivalents captures this object, so
// it must be cancelled before the object goes away.
ApplicationMenus::~ApplicationMenus() { RunLoop::cancelPreviousPerformRequests(this); }

bool ApplicationMenus::isApplicationAction(const std::string& action) { return applicationActions().count(action) != 0; }

std::map<std::string, long> ApplicationMenus::loadCharsets()
{
    std::map<std::string, long> out;
    auto plist = Resources::propertyList("Charset.dict");
    // Without a usable dictionary the map stays empty, and the Text Encoding submenu then holds
    // just automatic detection and a separator. Entries whose value is not an integer are skipped
    // below.
    if (!plist || !plist->isDictionary())
        return out;
    for (const auto& [name, tag] : plist->asDictionary())
        if (tag.isInteger())
            out[name] = long(tag.asInteger());
    return out;
}

std::optional<std::string> ApplicationMenus::charsetForTag(long tag) const
{
    // Several names may share a tag. The map is ordered by name, so the alphabetically first one
    // is returned, which is also the name build chose for the menu item's title.
    for (const auto& [name, value] : m_charsets)
        if (value == tag)
            return name;
    return std::nullopt;
}

MenuItem& ApplicationMenus::add(Menu& menu, const std::string& titleKey, const std::string& action,
                                const std::string& key, unsigned mask, long tag)
{
    MenuItem& item = menu.addItem(localizedString(titleKey), action, key);
    // An item without a key gets no modifiers either, whatever mask was passed. This matters for
    // calls that give a mask only to reach the tag parameter after it.
    item.setKeyEquivalentModifierMask(key.empty() ? 0 : mask);
    item.setTag(tag);
    // With this object as target, the item comes back to performAction when chosen. An item
    // without an action gets no target here.
    if (!action.empty())
        item.setTarget(this);
    return item;
}

void ApplicationMenus::setUpRendezvous(bool bonjourDisabled)
{
    if (bonjourDisabled) {
        // Both the separator and the servers item carry this tag, so the loop runs until neither
        // is left.
        while (MenuItem* item = m_bookmarksMenu->itemWithTag(kBonjourItemsTag))
            m_bookmarksMenu->removeItem(item);
        // The submenu left the bar with its holder, so the pointer must not be used again. A null
        // pointer also turns later calls of rebuildServersMenu into no-ops.
        m_serversMenu = nullptr;
        return;
    }
    rebuildServersMenu({});
}

bool ApplicationMenus::compareServiceEntries(const ServerEntry& a, const ServerEntry& b)
{
    // Names are compared without regard to ASCII case, and the protocol decides between equal
    // names. Two entries equal in both give false either way round, as the sort requires of its
    // comparison.
    int byName = g_ascii_strcasecmp(a.name.c_str(), b.name.c_str());
    if (byName != 0)
        return byName < 0;
    return g_ascii_strcasecmp(a.protocol.c_str(), b.protocol.c_str()) < 0;
}

void ApplicationMenus::rebuildServersMenu(std::vector<ServerEntry> entries)
{
    if (!m_serversMenu)
        return;
    // The first item, the page about the servers, stays; everything after it is removed from the
    // end and made anew. A menu of six items is thus cut back to one before the separator is
    // added.
    while (m_serversMenu->numberOfItems() > 1)
        m_serversMenu->removeItemAtIndex(m_serversMenu->numberOfItems() - 1);
    m_serversMenu->addItem(MenuItem::separatorItem());
    if (entries.empty()) {
        MenuItem& none = m_serversMenu->addItem(localizedString("NoServicesFound"));
        none.setTarget(this);
        none.setEnabled(false);
        return;
    }
    std::stable_sort(entries.begin(), entries.end(), compareServiceEntries);
    for (const ServerEntry& e : entries) {
        MenuItem& item = m_serversMenu->addItem(e.name + localizedString(e.protocol), "connectToServer:");
        // All server items share one action, so the entry's number travels in the tag of the
        // sender that performAction passes to the host.
        item.setTag(long(e.number));
        item.setTarget(this);
    }
}

// Creates the whole bar in display order and keeps pointers to the items that later change or
// whose keys are looked up. The closing steps set keys and zoom state through those pointers, so
// they must come after the menus they touch.
void ApplicationMenus::build()
{
    m_mainMenu = std::make_unique<Menu>("MainMenu");
    // The returned menu is owned by its holder item, so the reference stays good for as long as
    // that item is in the bar.
    auto submenu = [&](const std::string& titleKey) -> Menu& {
        MenuItem& holder = m_mainMenu->addItem(localizedString(titleKey));
        holder.setSubmenu(std::make_unique<Menu>(localizedString(titleKey)));
        return *holder.submenu();
    };

    Menu& app = submenu("Orvane");
    add(app, "About Orvane", "aboutWindow:");
    add(app, "Preferences…", "displayPreferencesWindow:", ",");
    app.addItem(MenuItem::separatorItem());
    add(app, "Reset Orvane…", "resetBrowser:");
    add(app, "Empty Cache…", "emptyCache:", "e", kCmd | kOpt);
    app.addItem(MenuItem::separatorItem());
    m_hide = &add(app, "Hide Orvane", "hide:", "h");
    app.addItem(MenuItem::separatorItem());
    m_quit = &add(app, "Quit Orvane", "terminate:", "q");

    Menu& file = submenu("File");
    // This item, New Tab and Open Location are kept because isEventNonOverridableMenuShortcut
    // reads their keys.
    m_newWindow = &add(file, "New Window", "newWindow:", "n");
    m_newTab = &add(file, "New Tab", "newTab:", "t");
    m_openLocation = &add(file, "Open Location…", "openLocation:", "l");
    add(file, "Web Search…", "doSearch:", "k");
    add(file, "Open File…", "openFile:", "o");
    file.addItem(MenuItem::separatorItem());
    m_closeWindow = &add(file, "Close Window", "performClose:", "w");
    add(file, "Close All Windows", "closeAllWindows:", "w", kCmd | kOpt);
    m_closeTab = &add(file, "Close Tab", "closeCurrentTab:");
    file.addItem(MenuItem::separatorItem());
    add(file, "Save As…", "savePage:", "s");
    add(file, "Mail Link to This Page", "sendURL:", "i");
    file.addItem(MenuItem::separatorItem());
    add(file, "Import Bookmarks…", "importBookmarks:");
    add(file, "Export Bookmarks…", "exportBookmarks:");
    file.addItem(MenuItem::separatorItem());
    m_offline = &add(file, "WorkOffline", "toggleOfflineMode:");
    add(file, "Report Deceptive Site", "reportPhishingPage:");
    file.addItem(MenuItem::separatorItem());
    add(file, "Page Setup…", "pageSetup:", "p", kCmd | kShift);
    add(file, "Print…", "printDocument:", "p");

    Menu& edit = submenu("Edit");
    // The edit commands go to whatever has the focus in the main window (a text
    // field, the page, the bookmark manager's outline); a focused field or page
    // takes their keys before the menu. Delete has no key here: the key stays
    // the text fields' and the lists'.
    add(edit, "Undo", "undo:", "z");
    add(edit, "Redo", "redo:", "Z");
    edit.addItem(MenuItem::separatorItem());
    add(edit, "Cut", "cut:", "x");
    add(edit, "Copy", "copy:", "c");
    add(edit, "Paste", "paste:", "v");
    add(edit, "Delete", "delete:");
    add(edit, "Select All", "selectAll:", "a");
    edit.addItem(MenuItem::separatorItem());
    {
        MenuItem& find = edit.addItem(localizedString("Find"));
        find.setSubmenu(std::make_unique<Menu>(localizedString("Find")));
        Menu& f = *find.submenu();
        add(f, "Find…", "find:", "f");
        // Next and previous share one action and are told apart by their tags, 2 and 3.
        add(f, "Find Next", "findActions:", "g", kCmd, 2);
        add(f, "Find Previous", "findActions:", "g", kCmd | kShift, 3);
    }
    // The page's selected text, searched with the search field's engine.
    add(edit, "Search for Selection", "searchForSelection:");

    Menu& view = submenu("View");
    m_viewMenu = &view;
    add(view, "Show Bookmarks Toolbar", "toggleBookmarksToolbar:", "b", kCmd | kShift);
    add(view, "ShowStatusBar", "toggleStatusBar:", "/");
    add(view, "ShowTabThumbnailView", "toggleTabThumbnailView:", "\\", kCmd | kShift);
    add(view, "Show Reading List", "toggleReadingList:");
    view.addItem(MenuItem::separatorItem());
    add(view, "Stop", "stop:", ".");
    add(view, "Reload Page", "reload:", "r");
    add(view, "Reload Page From Origin", "reload:", "R");
    add(view, "Reload All Tabs", "reloadAllTabs:");
    view.addItem(MenuItem::separatorItem());
    // Each tagged item is the first of a pair swapped by the zoom mode.
    add(view, "Make Text Bigger", "makeTextBigger:", "+", kCmd, kZoomPairTag);
    add(view, "Make Page Bigger", "makePageBigger:");
    add(view, "Make Text Normal Size", "makeTextDefaultSize:", "0", kCmd, kZoomPairTag);
    add(view, "Make Page Normal Size", "makePageDefaultSize:");
    add(view, "Make Text Smaller", "makeTextSmaller:", "-", kCmd, kZoomPairTag);
    add(view, "Make Page Smaller", "makePageSmaller:");
    // Built in the text-only arrangement: the tagged items zoom the text.
    m_textZoomOnlyItem = &add(view, "Zoom Text Only", "toggleTextZoom:");
    // The check mark must agree with the arrangement just built, because toggleTextZoom flips the
    // marks and swaps the pairs together and never checks one against the other.
    m_textZoomOnlyItem->setState(ControlState::On);
    add(view, "Zoom Page", "toggleTextZoom:");
    view.addItem(MenuItem::separatorItem());
    {
        MenuItem& encodings = view.addItem(localizedString("Text Encoding"));
        encodings.setSubmenu(std::make_unique<Menu>(localizedString("Text Encoding")));
        m_textEncodingsMenu = encodings.submenu();
        // As delegate this object gets menuNeedsUpdate for the submenu, where
        // adjustTextEncodingMenu sets the enabled states and check marks.
        m_textEncodingsMenu->setDelegate(this);
        add(*m_textEncodingsMenu, "Detect Automatically", "toggleAutoCharsetDetection:", {}, kCmd,
            kAutoDetectCharsetTag);
        m_textEncodingsMenu->addItem(MenuItem::separatorItem());
        std::vector<std::pair<long, std::string>> ordered;
        for (const auto& [name, tag] : m_charsets)
            ordered.emplace_back(tag, name);
        // Sorting by tag, then by name, fixes the menu order and brings names with the same tag
        // together. If "a" and "b" have tag 5 and "c" has 2, the order is (2, c), (5, a), (5, b);
        // the set below then drops "b", leaving one item per tag.
        std::sort(ordered.begin(), ordered.end());
        std::set<long> seen;
        for (const auto& [tag, name] : ordered) {
            if (!seen.insert(tag).second)
                continue;
            add(*m_textEncodingsMenu, "charset." + name, "reloadWithCharset:", {}, kCmd, tag);
        }
    }
    add(view, "View Source", "viewPageSource:", "u", kCmd | kOpt);
    add(view, "Page Info", "getInfo:");
    add(view, "Show Site Certificate", "showSiteCertificate:");

    {
        // The fixed items, then the pages, day folders, Recently Closed and
        // Clear History that the menu generates once launching has finished.
        MenuItem& holder = m_mainMenu->addItem(localizedString("History"));
        holder.setSubmenu(std::make_unique<TopLevelHistoryMenu>(localizedString("History")));
        // The cast holds because the submenu was made as a TopLevelHistoryMenu on the line above.
        m_historyMenu = static_cast<TopLevelHistoryMenu*>(holder.submenu());
        Menu& history = *m_historyMenu;
        add(history, "Back", "goBack:", "[");
        add(history, "Forward", "goForward:", "]");
        add(history, "Home", "goHome:", "h", kCmd | kShift);
        history.addItem(MenuItem::separatorItem());
        add(history, "Show All History", "showHistory:", "y");
        // This separator is the anchor for the generated part, so the fixed items have to be added
        // before it.
        m_historyMenu->setItemBeforeHistoryItems(&history.addItem(MenuItem::separatorItem()));
        m_historyMenu->setCommandTarget(this);
    }

    Menu& bookmarks = submenu("Bookmarks");
    m_bookmarksMenu = &bookmarks;
    // Being the delegate lets menuNeedsUpdate refresh the mirrored bookmarks. It can be called
    // only once m_bookmarkMirror is set to do any work, which is why that function tests the
    // pointer.
    bookmarks.setDelegate(this);
    add(bookmarks, "ShowBookmarkManager", "manageBookmarks:", "b", kCmd | kOpt);
    add(bookmarks, "Add Bookmark…", "addBookmark:", "d");
    add(bookmarks, "Add Bookmarks for These Tabs…", "addTabGroup:", "d", kCmd | kShift);
    add(bookmarks, "Add Bookmark Folder", "addBookmarkFolder:", "n", kCmd | kShift);
    add(bookmarks, "Add Bookmark Separator", "addBookmarkSeparator:");
    add(bookmarks, "Add Page to Reading List", "addPageToReadingList:");
    // The separator shares the servers item's tag so that setUpRendezvous removes the two together
    // and leaves no stray line.
    bookmarks.addItem(MenuItem::separatorItem()).setTag(kBonjourItemsTag);
    MenuItem& servers = bookmarks.addItem(localizedString("BonjourServers"));
    servers.setTag(kBonjourItemsTag);
    servers.setSubmenu(std::make_unique<Menu>(localizedString("BonjourServers")));
    m_serversMenu = servers.submenu();
    add(*m_serversMenu, "AboutBonjourServers", "aboutServers:");
    MenuItem& start = bookmarks.addItem(MenuItem::separatorItem());
    start.setTag(kBookmarksStartTag);
    m_bookmarkMirror = std::make_unique<BookmarkMenu>(bookmarks, this, false);
    // The bookmarks are placed after this separator, which keeps the fixed commands above them out
    // of the mirrored part.
    m_bookmarkMirror->setItemBeforeCustomItems(&start);
    bookmarks.setAutoenablesItems(true);
    // When the bookmarks were loaded before the menus existed, the mirror gets its folder now;
    // otherwise bookmarkLoadingCompleted has to be called later. The mirror must already exist,
    // since that function uses it unchecked.
    if (auto* manager = BookmarkManager::sharedBookmarkManagerDontCreate(); manager && manager->bookmarksLoaded())
        bookmarkLoadingCompleted();

    Menu& window = submenu("Window");
    m_minimize = &add(window, "Minimize", "performMiniaturize:", "m");
    // The front window's zoom: the title bars of this desktop have no zoom button.
    add(window, "Zoom", "performZoom:");
    add(window, "Zoom All", "zoomAll:");
    window.addItem(MenuItem::separatorItem());
    m_previousTab = &add(window, "Show Previous Tab", "previousTab:", "[", kCmd | kShift);
    m_nextTab = &add(window, "Show Next Tab", "nextTab:", "]", kCmd | kShift);
    window.addItem(MenuItem::separatorItem());
    add(window, "Downloads", "downloadsWindow:", "l", kCmd | kOpt);
    add(window, "Certificates", "showCertificates:");

    Menu& help = submenu("Help");
    add(help, "Orvane Feedback", "feedbackLink:");
    add(help, "Orvane Support", "supportLink:");
    add(help, "Keyboard Shortcuts", "keyboardShortcutsLink:");
    add(help, "Orvane Information", "infoLink:");

    // Close Tab has no key equivalent until a window has several tabs.
    adjustCloseWindowMenuItemKeyEquivalent(false);
    adjustCloseTabMenuItemKeyEquivalent(false);
    // The zoom-text-only item follows the preference from the start.
    if (auto* prefs = PreferenceManager::sharedInstanceDontCreate()) {
        const bool full = prefs->getBooleanPref(kParunPrefFullContentZoom);
        // A checked item means text only and a true preference means the whole page, so equal
        // values are a mismatch. The menu was built checked: a true preference toggles it, and a
        // false one leaves it alone.
        if ((m_textZoomOnlyItem->state() == ControlState::On) == full)
            toggleTextZoom(nullptr);
    } else {
        // Without a preference manager the menu starts in the whole-page arrangement. The null
        // sender keeps this from being written as a preference.
        toggleTextZoom(nullptr);
    }
}

MenuItem* ApplicationMenus::itemWithAction(const std::string& action) const
{
    // The first match in menu order wins. For "reload:", which two items of the View menu send,
    // that is Reload Page.
    for (MenuItem* item : allItems())
        if (item->action() == action)
            return item;
    return nullptr;
}

std::vector<MenuItem*> ApplicationMenus::allItems() const
{
    std::vector<MenuItem*> out;
    collectItems(*m_mainMenu, out);
    return out;
}

bool ApplicationMenus::respondsToAction(const std::string& action) const
{
    // Window commands without a target of their own also come here; they go
    // to the main window.
    return !action.empty();
}

// Carries out a chosen item. The commands of menuActions are tested by name first, then
// application commands go to the host, and whatever is left, including edit commands and unknown
// names, goes to the main window with the sender.
void ApplicationMenus::performAction(const std::string& action, MenuItem& sender)
{
    if (action == "toggleTextZoom:") {
        // Zoom Page, the item after Zoom Text Only, brings page zooming back
        // while the text alone zooms; chosen while the page zooms, it changes nothing.
        Menu& view = *m_viewMenu;
        const bool zoomPage = &sender != m_textZoomOnlyItem &&
                              view.itemAtIndex(view.indexOfItem(m_textZoomOnlyItem) + 1) == &sender;
        // toggleTextZoom ignores every sender but Zoom Text Only, so a useful click on Zoom Page
        // is passed on as a click on that item. That sender is not null, so the choice is also
        // saved.
        if (zoomPage && sender.state() != ControlState::On)
            toggleTextZoom(m_textZoomOnlyItem);
        else
            toggleTextZoom(&sender);
    } else if (action == "reloadWithCharset:") {
        if (!m_host.hasMainWindow())
            return;
        // The item carries only a tag, so the name is looked up again. A tag without a name does
        // nothing.
        if (auto name = charsetForTag(sender.tag()))
            m_host.reloadMainWindowWithCharset(*name);
    } else if (action == "toggleAutoCharsetDetection:") {
        auto& prefs = PreferenceManager::sharedInstance();
        // Any value other than kCharsetDetectorUniversal counts as off and is switched to it. The
        // reload afterwards makes the current page load again under the new setting.
        bool universal = prefs.getStringPref(kParunPrefCharsetDetector) == kCharsetDetectorUniversal;
        prefs.setPref(kParunPrefCharsetDetector, universal ? "" : kCharsetDetectorUniversal);
        m_host.forwardToMainWindow("reload:", nullptr);
    } else if (action == "toggleOfflineMode:") {
        m_offline->setTitle(localizedString(m_offlineMode ? "GoOnline" : "WorkOffline"));
    } else if (action == "goBack:") {
        m_host.forwardToMainWindow("back:", &sender);
    } else if (action == "goForward:") {
        m_host.forwardToMainWindow("forward:", &sender);
    } else if (isApplicationCommand(action)) {
        m_host.performApplicationCommand(action, &sender);
    } else {
        m_host.forwardToMainWindow(action, &sender);
    }
}

bool ApplicationMenus::isApplicationCommand(const std::string& action)
{
    // For example, "openFile:" passes, "reload:" fails because it is forwarded, "goBack:" fails
    // because the menus translate it, and "copy:" fails because it is no application action at
    // all.
    return isApplicationAction(action) && !forwardedActions().count(action) && !menuActions().count(action);
}

std::optional<std::string> ApplicationMenus::helpPageForAction(const std::string& action)
{
    auto it = helpPages().find(action);
    if (it == helpPages().end())
        return std::nullopt;
    std::string page = localizedString(it->second, "WebsiteDefaults");
    // A lookup that gives back the key itself counts as a missing entry, so the caller gets no
    // page instead of a key posing as an address.
    if (page.empty() || page == it->second)
        return std::nullopt;
    return page;
}

std::vector<std::string> ApplicationMenus::helpPageActions()
{
    std::vector<std::string> actions;
    for (const auto& [action, key] : helpPages())
        actions.push_back(action);
    return actions;
}

// The tests run from general to particular. Nothing is offered while website data is being
// removed, nor an application command the host lacks. Help pages need no window and pass next,
// other window commands are left to the main window, and the rest go by the rules of
// validateApplicationItem.
bool ApplicationMenus::validateMenuItem(MenuItem& item)
{
    if (m_host.isRemovingWebsiteData())
        return false;
    // A command whose work is missing is never offered.
    if (isApplicationCommand(item.action()) && !m_host.hasApplicationCommand(item.action()))
        return false;
    if (helpPages().count(item.action()))
        return true;
    if (!isApplicationAction(item.action())) {
        // A window command: the main window decides.
        if (!m_host.hasMainWindow())
            return false;
        return m_host.mainWindowValidatesMenuItem(item);
    }
    return validateApplicationItem(item);
}

// Answers for application actions and, for some of them, also sets the item's title to match what
// the window shows. The early refusal for suppressed actions comes before the titles, so those
// items keep their last title while disabled.
bool ApplicationMenus::validateApplicationItem(MenuItem& item)
{
    const std::string& a = item.action();
    const bool main = m_host.hasMainWindow();
    // This is false without a main window, so the host is asked about suppression only when there
    // is a window to ask about.
    const bool suppressed = main && m_host.mainWindowSuppressesActions();
    if (suppressed && suppressedActions().count(a))
        return false;
    if (a == "toggleBookmarksToolbar:") {
        if (!main)
            return false;
        item.setTitle(localizedString(m_host.mainWindowBookmarkBarVisible() ? "Hide Bookmarks Toolbar"
                                                                            : "Show Bookmarks Toolbar"));
        return true;
    }
    if (a == "toggleStatusBar:") {
        if (!main)
            return false;
        item.setTitle(localizedString(m_host.mainWindowStatusBarVisible() ? "HideStatusBar" : "ShowStatusBar"));
        return true;
    }
    if (a == "manageBookmarks:") {
        // While the manager is showing, the item offers to hide it and the window may refuse. In
        // the other case it offers to show it and is enabled even without a window.
        if (main && m_host.mainWindowBookmarkManagerVisible()) {
            item.setTitle(localizedString("HideBookmarkManager"));
            return m_host.mainWindowCanHideBookmarks();
        }
        item.setTitle(localizedString("ShowBookmarkManager"));
        return true;
    }
    // Enabled without a main window; with one, the window is asked under its own name for the
    // command, manageHistory:.
    if (a == "showHistory:")
        return !main || m_host.mainWindowValidatesAction("manageHistory:");
    if (a == "clearHistory:")
        return m_host.historyHasItems();
    // Only the title depends on the preference. The alternate item then passes the remaining tests
    // and is enabled by the last return.
    if (a == "openMenuBookmark:" && item.isAlternate()) {
        bool tabs = PreferenceManager::sharedInstanceDontCreate() &&
                    PreferenceManager::sharedInstance().getBooleanPref(kParunPrefOpenTabsForMiddleClick);
        item.setTitle(localizedString(tabs ? "Open in New Tabs" : "Open in Tabs in New Window"));
    }
    if (a == "openFile:")
        return !main || m_host.mainWindowIsFrontBrowserWindow();
    if (a == "savePage:")
        return main && m_host.mainWindowValidatesAction("savePage:");
    // Uses the same renaming as performAction, so the window is asked about the command it will
    // really receive.
    if (a == "goBack:" || a == "goForward:")
        return main && !suppressed && m_host.mainWindowValidatesAction(a == "goBack:" ? "back:" : "forward:");
    // The window gets the item itself here and not just the action name, so it has the item at
    // hand while it decides.
    if (a == "toggleTabThumbnailView:" || a == "toggleReadingList:" || a == "addPageToReadingList:")
        return main && m_host.mainWindowValidatesMenuItem(item);
    if (windowValidatedActions().count(a))
        return main && !suppressed && m_host.mainWindowValidatesAction(a);
    if (a == "toggleOfflineMode:" || a == "reportPhishingPage:")
        return false;
    // What remains, such as New Window, needs neither a window nor a particular state.
    return true;
}

void ApplicationMenus::bookmarkLoadingCompleted()
{
    // Does nothing without a bookmark manager. With one, the mirror is given the folder whose
    // contents it shows.
    if (auto* manager = BookmarkManager::sharedBookmarkManagerDontCreate())
        m_bookmarkMirror->setBookmarkFolder(manager->bookmarkMenuFolder());
}

// Refreshes a menu on demand for the two menus that name this object as delegate, so bookmarks and
// page encodings need not be tracked all the time.
void ApplicationMenus::menuNeedsUpdate(Menu& menu)
{
    if (&menu == m_bookmarksMenu && m_bookmarkMirror)
        m_bookmarkMirror->rebuildMenuIncludingSubmenus(false);
    if (&menu == m_textEncodingsMenu)
        adjustTextEncodingMenu();
}

void ApplicationMenus::adjustTextEncodingMenu()
{
    if (!m_textEncodingsMenu)
        return;
    // An encoding can be chosen only for a text-based page in a main window that is neither
    // showing the bookmark manager nor suppressing actions. The window questions come after
    // hasMainWindow, so they are skipped when there is none.
    const bool usable = m_host.hasMainWindow() && !m_host.mainWindowBookmarkManagerVisible() &&
                        !m_host.mainWindowSuppressesActions() && m_host.mainWindowTextBasedPage();
    // The submenu keeps its own enabled states.
    m_textEncodingsMenu->setAutoenablesItems(false);
    for (const auto& item : m_textEncodingsMenu->items()) {
        item->setEnabled(usable && !item->isSeparatorItem());
        // Old check marks are cleared only when a new one can be set below; an unusable menu keeps
        // its marks and is merely disabled. The detection item is left out because its mark
        // follows a preference, not the page.
        if (usable && item->tag() != kAutoDetectCharsetTag)
            item->setState(ControlState::Off);
    }
    if (usable) {
        std::string charset = m_host.mainWindowCurrentCharset();
        // The names in the map are compared exactly, so the page's charset is lowered first.
        // Taking the character as unsigned keeps tolower from getting a negative value.
        std::transform(charset.begin(), charset.end(), charset.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        auto it = m_charsets.find(charset);
        if (it != m_charsets.end())
            if (MenuItem* checked = m_textEncodingsMenu->itemWithTag(it->second); checked && checked->tag() != kAutoDetectCharsetTag)
                checked->setState(ControlState::On);
    }
    if (MenuItem* detect = m_textEncodingsMenu->itemWithTag(kAutoDetectCharsetTag)) {
        // The loop above disabled this item when no page was usable. Detection is a preference, so
        // it can be changed at any time.
        detect->setEnabled(true);
        bool universal = PreferenceManager::sharedInstanceDontCreate() &&
                         PreferenceManager::sharedInstance().getStringPref(kParunPrefCharsetDetector) ==
                             kCharsetDetectorUniversal;
        detect->setState(universal ? ControlState::On : ControlState::Off);
    }
}

// Switches between zooming text and zooming the page. A null sender means the menu is being
// brought in line with the preference, which is then not written; a click on Zoom Text Only also
// saves the new choice.
void ApplicationMenus::toggleTextZoom(MenuItem* sender)
{
    if (sender && sender != m_textZoomOnlyItem)
        return;
    Menu& view = *m_viewMenu;
    const bool nowOn = m_textZoomOnlyItem->state() != ControlState::On;
    m_textZoomOnlyItem->setState(nowOn ? ControlState::On : ControlState::Off);
    int index = view.indexOfItem(m_textZoomOnlyItem);
    // Zoom Page is reached as the item after Zoom Text Only, so nothing may be inserted between
    // them in build.
    if (MenuItem* opposite = view.itemAtIndex(index + 1))
        opposite->setState(nowOn ? ControlState::Off : ControlState::On);
    for (int i = 0; i + 1 < view.numberOfItems(); ++i) {
        MenuItem* first = view.itemAtIndex(i);
        if (first->tag() != kZoomPairTag)
            continue;
        MenuItem* second = view.itemAtIndex(i + 1);
        std::string title = first->title();
        std::string action = first->action();
        // Title and action trade places while key and tag stay put. The item with the "+" key thus
        // changes from Make Text Bigger to Make Page Bigger, and the same key now zooms the page.
        // The second item has no pair tag, so the loop does not swap the pair back on its next
        // step.
        first->setTitle(second->title());
        first->setAction(second->action());
        second->setTitle(title);
        second->setAction(action);
    }
    if (sender)
        PreferenceManager::sharedInstance().setPref(kParunPrefFullContentZoom, !nowOn);
}

void ApplicationMenus::preferenceChanged(const std::string& prefName)
{
    if (prefName != kParunPrefFullContentZoom && prefName != kOrvanePrefReadingListEnabled)
        return;
    auto& prefs = PreferenceManager::sharedInstance();
    // Both parts are brought up to date whichever of the two preferences changed; the one that did
    // not change comes out as it was.
    updateReadingListMenu(*m_mainMenu, prefs.readingListEnabled());
    const bool full = prefs.getBooleanPref(kParunPrefFullContentZoom);
    // The same comparison as in build: checked and full page zoom contradict each other, so equal
    // values call for a toggle.
    if ((m_textZoomOnlyItem->state() == ControlState::On) == full)
        toggleTextZoom(nullptr);
}

void ApplicationMenus::updateReadingListMenu(Menu& menu, bool readingListEnabled)
{
    for (const auto& item : menu.items()) {
        // The items are found by action because they sit in different menus, View and Bookmarks,
        // and the search goes down into submenus.
        if (item->action() == "toggleReadingList:" || item->action() == "addPageToReadingList:")
            item->setHidden(!readingListEnabled);
        if (item->submenu())
            updateReadingListMenu(*item->submenu(), readingListEnabled);
    }
}

void ApplicationMenus::adjustCloseWindowMenuItemKeyEquivalent(bool severalTabs)
{
    // With several tabs Close Window moves to the uppercase "W" and leaves Command and "w" to
    // Close Tab. This function and the one for Close Tab must get the same value, or both items
    // could claim that key.
    m_closeWindow->setKeyEquivalent(severalTabs ? "W" : "w");
    m_closeWindow->setKeyEquivalentModifierMask(kCmd);
}

void ApplicationMenus::adjustCloseTabMenuItemKeyEquivalent(bool severalTabs)
{
    if (severalTabs) {
        m_closeTab->setKeyEquivalent("w");
        m_closeTab->setKeyEquivalentModifierMask(kCmd);
    } else {
        m_closeTab->setKeyEquivalent("");
        m_closeTab->setKeyEquivalentModifierMask(0);
    }
}

void ApplicationMenus::fixCloseMenuItemKeyEquivalents()
{
    // With no browser window to ask, the answer counts as a single tab, so Close Window has the
    // plain key and Close Tab has none.
    const bool several = m_host.keyOrMainBrowserWindowHasSeveralTabs().value_or(false);
    adjustCloseWindowMenuItemKeyEquivalent(several);
    adjustCloseTabMenuItemKeyEquivalent(several);
    m_fileMenuUpdatePending = false;
}

void ApplicationMenus::delayedFixCloseMenuItemKeyEquivalents()
{
    // Several requests before the run loop gets round to it end in one update.
    // fixCloseMenuItemKeyEquivalents clears the flag, after which a new request can be scheduled.
    if (m_fileMenuUpdatePending)
        return;
    m_fileMenuUpdatePending = true;
    RunLoop::performAfterDelay(this, 0, [this] { fixCloseMenuItemKeyEquivalents(); }, "fixCloseItems");
}

bool ApplicationMenus::isEventNonOverridableMenuShortcut(bool keyDown, const std::string& characters,
                                                         unsigned modifierFlags) const
{
    if (!keyDown || characters.empty())
        return false;
    std::string key = characters;
    unsigned flags = modifierFlags & (EventModifierFlags::Shift | EventModifierFlags::Control | EventModifierFlags::Option | kCmd);
    // The event and each item go through the same normalization, so two ways of writing one
    // shortcut compare equal. The desktop table relies on this too: its "H" with Command stands
    // for Home, whose item has "h" with Command and Shift.
    MenuItem::normalizeKeyEquivalent(key, flags);
    for (MenuItem* item : {m_quit, m_closeWindow, m_closeTab, m_previousTab, m_nextTab, m_newWindow, m_newTab, m_hide,
                           m_minimize, m_openLocation}) {
        // Close Tab has no key while a window has one tab, and it must not match then. Keys are
        // read afresh on each call because the close items trade theirs.
        if (!item || item->keyEquivalent().empty())
            continue;
        std::string itemKey = item->keyEquivalent();
        unsigned itemMask = item->keyEquivalentModifierMask();
        MenuItem::normalizeKeyEquivalent(itemKey, itemMask);
        if (itemKey == key && itemMask == flags)
            return true;
    }
    return false;
}

const std::vector<ApplicationMenus::DesktopKey>& ApplicationMenus::desktopKeys()
{
    // Each row holds the pressed key and its modifiers, then the menu key and mask it stands for.
    // A final true marks a press taken before the page sees it, even when its menu item is not
    // among the protected ones.
    static const std::vector<DesktopKey> keys = {
        {"Left", kOpt, "[", kCmd, true},            // Back
        {"Right", kOpt, "]", kCmd, true},           // Forward
        {"F5", 0, "r", kCmd},                       // Reload Page
        {"F5", kCmd, "R", kCmd},                    // Reload Page From Origin
        {"Tab", kCmd, "]", kCmd | kShift},          // Show Next Tab
        {"Tab", kCmd | kShift, "[", kCmd | kShift}, // Show Previous Tab
        {"Page_Down", kCmd, "]", kCmd | kShift},
        {"Page_Up", kCmd, "[", kCmd | kShift},
        {"=", kCmd, "+", kCmd},                     // Make Text (or Page) Bigger
        {"Home", kOpt, "H", kCmd},                  // Home
        {"F6", 0, "l", kCmd},                       // Open Location
    };
    return keys;
}

std::optional<std::pair<std::string, unsigned>> ApplicationMenus::keyEquivalentForDesktopKey(const std::string& key,
                                                                                              unsigned modifierFlags)
{
    const unsigned flags = modifierFlags & EventModifierFlags::DeviceIndependentMask;
    // Modifiers must match exactly. F5 alone gives "r" with Command and F5 with Command gives "R",
    // but F5 with Shift has no row and gives nothing.
    for (const DesktopKey& k : desktopKeys())
        if (k.key == key && k.modifierFlags == flags)
            return std::make_pair(k.keyEquivalent, k.keyEquivalentModifierMask);
    return std::nullopt;
}

std::optional<std::size_t> ApplicationMenus::tabIndexForDesktopKey(const std::string& key, unsigned modifierFlags,
                                                                   std::size_t tabCount)
{
    // Option must be the only modifier and the key a single digit from 1 to 9. Zero tabs are
    // refused here, before the subtraction below could wrap around.
    if ((modifierFlags & EventModifierFlags::DeviceIndependentMask) != kOpt || key.size() != 1 || key[0] < '1' ||
        key[0] > '9' || tabCount == 0)
        return std::nullopt;
    // 9 means the last tab however many there are: with 12 tabs it gives index 11. Other digits
    // count from the left, so 3 gives index 2, and nothing when only two tabs exist.
    if (key[0] == '9')
        return tabCount - 1;
    std::size_t index = std::size_t(key[0] - '1');
    return index < tabCount ? std::optional<std::size_t>(index) : std::nullopt;
}

bool ApplicationMenus::isKeyTakenByWebContent(const std::string& key, unsigned modifierFlags)
{
    const unsigned flags = modifierFlags & EventModifierFlags::DeviceIndependentMask;
    // Exactly Command with one of these two keys, which build gives to the status bar item and to
    // Stop. The same key with Shift held as well does not match.
    return flags == kCmd && (key == "/" || key == ".");
}

// Tries the press as a menu shortcut first and then as a desktop key. Tab with Command becomes "]"
// with Command and Shift, the key of Show Next Tab, and answers true. F5 becomes "r" with Command,
// which is not protected, and answers false. Left with Option answers true through beforePage
// alone.
bool ApplicationMenus::isNonOverridableKeyPress(const std::string& key, unsigned modifierFlags) const
{
    if (isEventNonOverridableMenuShortcut(true, key, modifierFlags))
        return true;
    const unsigned flags = modifierFlags & EventModifierFlags::DeviceIndependentMask;
    for (const DesktopKey& k : desktopKeys())
        if (k.key == key && k.modifierFlags == flags)
            return k.beforePage || isEventNonOverridableMenuShortcut(true, k.keyEquivalent, k.keyEquivalentModifierMask);
    return false;
}

// Asks in turn the user, every tab and the downloads, and closes windows only when none objects,
// so a refusal leaves them all open and returns false. The downloads must answer exactly 1. A
// callback for downloads or closing that is not set is skipped.
bool closeAllWindows(WindowRouter& router, const CloseAllWindowsHost& host)
{
    auto& prefs = PreferenceManager::sharedInstance();
    if (prefs.getBooleanPref(kParunPrefWarnWhenClosingWindows)) {
        auto windows = router.browserWindows();
        const std::size_t w = windows.size();
        const std::size_t t = router.totalTabCount();
        // The kind picks the wording: 2 names the number of windows, 3 the number of tabs and 4
        // both. For any other kind the title stays empty and no question is put.
        const int kind = WindowRouter::tabsAndWindows(w, t);
        std::string title, text;
        if (kind == 2) {
            title = "CloseMultipleWindowsMsg";
            text = AppStrings::format("CloseMultipleWindowsExpl", {std::to_string(w)});
        } else if (kind == 4) {
            title = "CloseMultipleWindowsMsg";
            text = AppStrings::format("CloseMultipleWindowsAndTabsExpl", {std::to_string(w), std::to_string(t)});
        } else if (kind == 3) {
            title = "CloseWindowWithMultipleTabsMsg";
            text = AppStrings::format("CloseWindowWithMultipleTabsExplFormat", {std::to_string(t)});
        }
        if (!title.empty()) {
            bool dontShowAgain = false;
            int answer = 0;
            try {
                // A missing callback or an exception counts as a refusal, so windows are not
                // closed without an answer while the warning is switched on.
                answer = host.confirm ? host.confirm(AppStrings::text(title), text, &dontShowAgain) : 0;
            } catch (...) {
                answer = 0;
            }
            // The wish not to be asked again is saved before the answer is tested, so it holds
            // even when the user declines to close.
            if (dontShowAgain)
                prefs.setPref(kParunPrefWarnWhenClosingWindows, false);
            if (answer != 1)
                return false;
        }
    }
    // Every tab may refuse (unsent form input), as when quitting.
    for (AppBrowserWindow* window : router.allBrowserWindows())
        if (!window->tabsAllowClose())
            return false;
    // Running downloads are asked about as when quitting.
    if (host.downloadsAllowClose && host.downloadsAllowClose() != 1)
        return false;
    if (host.closeEveryWindow)
        host.closeEveryWindow();
    return true;
}

} // namespace orvane

/*
 * Decides whether each window command is available by reading a snapshot of window and front-tab
 * state, so validation itself changes no window. Menu items go first through rules that hold even
 * under a sheet or the tab overview, then through the suppression check, and what is left falls to
 * the by-selector table, where toolbar items without a special case also end. Edit commands branch
 * off to their own responder snapshot, and some answers come from the manager's callbacks. The
 * remaining functions build history menus, strings and indexes from plain arguments.
 */
#include "browser/window/WindowCommandRules.h"

#include "profile/AppStrings.h"
#include "platform/Localization.h"
#include "toolkit/StringExtras.h"
#include "toolkit/URLExtras.h"

#include <algorithm>
#include <cctype>

namespace orvane {

namespace {

std::string lower(std::string s)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // plain char can hold for non-ASCII bytes.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Both tests see the lower-cased address, so "About:Config" counts too. The config test compares
// the whole string, so a longer address that merely starts with it does not match.
bool isBlankOrConfig(const std::string& uri)
{
    std::string l = lower(uri);
    return URIUtils::isBlankURL(l) || l == "about:config";
}

bool managerSays(const WindowCommandState& s, const std::string& action)
{
    // Calling an empty std::function throws, so the callback is tested first and its absence
    // becomes a refusal.
    return s.managerValidatesAction ? s.managerValidatesAction(action) : false;
}

// The gate shared by all six zoom queries. Each adds its own content-type and zoom-limit test, so
// a condition placed here affects text and page zoom alike.
bool zoomAllowed(const WindowCommandState& s)
{
    return s.hasFrontTab && !s.frontTabEmpty && !WindowCommandRules::bookmarkManagerIsVisible(s);
}

} // namespace

bool WindowCommandRules::bookmarkManagerIsVisible(const std::string& currentURI)
{
    // The whole address must match after lower-casing; a query or fragment behind it makes this an
    // ordinary page.
    std::string l = lower(currentURI);
    return l == "about:bookmarks" || l == "about:history";
}

bool WindowCommandRules::canMakeTextBigger(const WindowCommandState& s)
{
    return zoomAllowed(s) && s.textBased && s.webCanMakeBigger;
}
bool WindowCommandRules::canMakeTextSmaller(const WindowCommandState& s)
{
    return zoomAllowed(s) && s.textBased && s.webCanMakeSmaller;
}
bool WindowCommandRules::canMakeTextDefaultSize(const WindowCommandState& s)
{
    // Default size is refused when the page is already there. The snapshot starts with
    // webAtDefaultSize true, so one whose web view fields were not filled leaves this disabled.
    return zoomAllowed(s) && s.textBased && !s.webAtDefaultSize;
}
bool WindowCommandRules::canMakePageBigger(const WindowCommandState& s)
{
    // Page zoom also accepts image documents, while the text zoom queries above demand text
    // content.
    return zoomAllowed(s) && (s.textBased || s.imageBased) && s.webCanMakeBigger;
}
bool WindowCommandRules::canMakePageSmaller(const WindowCommandState& s)
{
    return zoomAllowed(s) && (s.textBased || s.imageBased) && s.webCanMakeSmaller;
}
bool WindowCommandRules::canMakePageDefaultSize(const WindowCommandState& s)
{
    return zoomAllowed(s) && (s.textBased || s.imageBased) && !s.webAtDefaultSize;
}

// The common table for commands without a special case. Most branches require a front tab, because
// the tab fields mean nothing without one.
bool WindowCommandRules::validateActionBySelector(const WindowCommandState& s, const std::string& a)
{
    // This comes before the edit branch, so edit commands asked through this function are refused
    // while the overview shows. validateMenuItem tests them earlier and does not apply this
    // refusal.
    if (s.tabOverviewShowing)
        return false;
    if (isEditAction(a))
        return validateEditAction(s.edit, a);
    const bool manager = bookmarkManagerIsVisible(s);
    if (a == "back:")
        return s.hasFrontTab && s.canGoBack;
    if (a == "forward:")
        return s.hasFrontTab && s.canGoForward;
    // One command with two meanings: during loading it needs something to stop, otherwise
    // something to reload. With toolbarLoading true and busy false it is disabled even if
    // canReload is true.
    if (a == "stopOrReload:")
        return s.hasFrontTab && (s.toolbarLoading ? s.busy : s.canReload);
    if (a == "stop:")
        return s.hasFrontTab && s.busy;
    if (a == "reload:")
        return s.hasFrontTab && s.canReload;
    // These need a second tab to act on or to leave behind, so one tab disables them all.
    if (a == "moveTabToNewWindow:" || a == "closeSendersTab:" || a == "closeOtherTabs:" || a == "nextTab:" ||
        a == "previousTab:")
        return s.tabCount >= 2;
    // Applies to the key window, or to the main window when no window at all is key. A main window
    // therefore stays disabled while another window holds the keyboard.
    if (a == "closeCurrentTab:")
        return s.tabCount >= 2 && (s.isKeyWindow || (!s.anyWindowIsKey && s.isMainWindow));
    if (a == "addBookmark:" || a == "addBookmarkWithoutPrompt:")
        return s.hasFrontTab && s.bookmarkable;
    // Counts the tabs that can be bookmarked, not the open ones: five tabs of which one is
    // bookmarkable still give false.
    if (a == "addTabGroup:" || a == "addTabGroupWithoutPrompt:")
        return s.bookmarkableTabCount >= 2;
    if (a == "makeTextBigger:")
        return canMakeTextBigger(s);
    if (a == "makeTextSmaller:")
        return canMakeTextSmaller(s);
    if (a == "makeTextDefaultSize:")
        return canMakeTextDefaultSize(s);
    if (a == "makePageBigger:")
        return canMakePageBigger(s);
    if (a == "makePageSmaller:")
        return canMakePageSmaller(s);
    if (a == "makePageDefaultSize:")
        return canMakePageDefaultSize(s);
    // The manager accepts a search whatever its content flags say; an ordinary page must be text.
    if (a == "find:")
        return manager || (s.hasFrontTab && s.textBased);
    if (a == "sendURL:")
        return s.hasFrontTab && !s.internalURI && !s.blockedOverlayShowing;
    // An overlay covers the page in both cases tested here, so there is no page content to show or
    // fill. Sending the address above needs only the absence of the blocked overlay.
    if (a == "viewSource:" || a == "viewPageSource:" || a == "fillForm:")
        return s.hasFrontTab && !s.internalURI && s.textBased && !s.blockedOverlayShowing &&
               !s.loadErrorOverlayShowing;
    // The manager is excluded by its own flag, since isBlankOrConfig knows only blank addresses
    // and about:config.
    if (a == "savePage:")
        return s.hasFrontTab && !manager && !s.blockedOverlayShowing && !s.loadErrorOverlayShowing &&
               !isBlankOrConfig(s.currentURI);
    if (a == "printDocument:" || a == "pageSetup:")
        return s.hasFrontTab && !manager && !s.blockedOverlayShowing && !isBlankOrConfig(s.currentURI);
    // Outside the manager this needs no front tab; with the manager in front, its callback
    // decides.
    if (a == "manageHistory:")
        return manager ? managerSays(s, "manageHistory:") : true;
    if (a == "showSiteCertificate:")
        return s.hasFrontTab && s.hasServerTrust;
    // Unlisted selectors are enabled, so a new command with preconditions needs its own branch
    // above this line.
    return true;
}

bool WindowCommandRules::isEditAction(const std::string& a)
{
    return a == "undo:" || a == "redo:" || a == "cut:" || a == "copy:" || a == "paste:" || a == "delete:" ||
           a == "selectAll:";
}

bool WindowCommandRules::validateEditAction(const EditResponderState& e, const std::string& a)
{
    using Kind = EditResponderState::Kind;
    // Undo and redo are settled before the switch because they depend only on the two flags, for
    // every responder kind, including Window, which refuses everything else.
    if (a == "undo:")
        return e.canUndo;
    if (a == "redo:")
        return e.canRedo;
    switch (e.kind) {
    case Kind::TextField:
        // Removing text needs an editable field, while copying below needs just a selection, so a
        // read-only field can still be copied from.
        if (a == "cut:" || a == "delete:")
            return e.editable && e.hasSelection;
        if (a == "copy:")
            return e.hasSelection;
        if (a == "paste:")
            return e.editable && e.clipboardHasText;
        if (a == "selectAll:")
            return e.hasText;
        return false;
    case Kind::Page:
        if (a == "cut:" || a == "delete:")
            return e.canCut;
        if (a == "copy:")
            return e.canCopy;
        if (a == "paste:")
            return e.canPaste;
        // The page has no emptiness flag to consult, so Select All is on whenever the page has the
        // focus.
        return a == "selectAll:";
    case Kind::BookmarkOutline: {
        // Only what the outline's delegate answers; cutting rows is not offered.
        auto answers = [&](const std::string& action) { return e.delegateAnswers && e.delegateAnswers(action); };
        // Both conditions are needed: the delegate must handle the command and there must be rows
        // for it to act on. A missing delegate callback counts as not handling it.
        if (a == "delete:" || a == "copy:")
            return answers(a) && e.hasSelectedRows;
        if (a == "paste:")
            return answers(a) && e.pasteboardCanPaste;
        if (a == "cut:")
            return false;
        return a == "selectAll:" && e.hasRows;
    }
    case Kind::Window:
        return false;
    }
    // Reached only if kind holds a value outside the enumerators.
    return false;
}

// The order of the branches is the rule here: those above the suppression test stay independent of
// it or apply it themselves, and those below can assume neither a sheet nor the overview is
// showing. Title and state stay unset unless a branch changes them.
WindowCommandRules::MenuValidation WindowCommandRules::validateMenuItem(const WindowCommandState& s,
                                                                        const std::string& a, long tag,
                                                                        const std::function<bool()>& tabWithTagCanReload)
{
    MenuValidation v;
    const bool suppressed = shouldSuppressWindowActions(s);
    const bool manager = bookmarkManagerIsVisible(s);
    // Tested ahead of suppression, so edit commands keep following the focused responder while a
    // sheet is attached.
    if (isEditAction(a)) {
        v.enabled = validateEditAction(s.edit, a);
        return v;
    }
    if (a == "changeTabLayout:") {
        // Tag 1 marks the vertical layout item, any other tag the horizontal one. With
        // verticalTabs false, tag 0 compares false == false and gets the check mark, while tag 1
        // gets none.
        v.state = (s.verticalTabs == (tag == 1)) ? ControlState::On : ControlState::Off;
        v.enabled = s.enhancedMode && s.fullBrowserChrome && !suppressed;
        return v;
    }
    if (a == "toggleReadingList:" || a == "addPageToReadingList:") {
        if (a == "toggleReadingList:")
            v.title = s.readingListShowing ? "Hide Reading List" : "Show Reading List";
        v.enabled = s.readingListEnabled && s.enhancedMode && s.fullBrowserChrome && !suppressed &&
                    !s.tabOverviewShowing;
        if (a == "addPageToReadingList:") {
            // Adding narrows the shared condition further to web pages; an empty scheme, as
            // without a page, fails both comparisons.
            std::string scheme = lower(s.activePageScheme);
            v.enabled = v.enabled && (scheme == "http" || scheme == "https");
        }
        return v;
    }
    if (a == "toggleVerticalTabSidebar:") {
        v.title = localizedString(s.verticalSidebarCollapsed ? "Expand Vertical Tab Bar" : "Collapse Vertical Tab Bar");
        v.enabled = s.verticalTabs && s.tabListVisible && !suppressed;
        return v;
    }
    // Search engine commands do not depend on the window's state, so they stay enabled even under
    // a sheet.
    if (a == "searchEngineChanged:" || a == "installSearchPlugin:" || a == "manageSearchEngines:" ||
        a == "findSearchEngines:") {
        v.enabled = true;
        return v;
    }
    if (a == "toggleTabThumbnailView:") {
        v.title = localizedString(s.tabOverviewShowing ? "HideTabThumbnailView" : "ShowTabThumbnailView");
        // The overview must not disable its own toggle, or the menu could not close it again. Only
        // a sheet blocks it, which is why the combined suppression test is not used.
        v.enabled = !s.sheetAttached;
        return v;
    }
    if (suppressed) {
        v.enabled = false;
        return v;
    }
    if (a == "reloadSendersTab:") {
        // The callback is asked only for this action and after suppression, so callers may leave
        // it empty for every other item.
        v.enabled = tabWithTagCanReload ? tabWithTagCanReload() : false;
        return v;
    }
    if (a == "getInfo:") {
        if (manager) {
            v.title = localizedString("Bookmark Info");
            v.enabled = managerSays(s, "getInfo:");
        } else {
            v.title = localizedString("Page Info");
            // rfind with start position 0 can match only at the beginning, which makes this a
            // prefix test for "about:" addresses.
            v.enabled = s.hasFrontTab && s.currentURI.rfind("about:", 0) != 0 && !s.blockedOverlayShowing &&
                        !s.loadErrorOverlayShowing;
        }
        return v;
    }
    // Without the manager this falls through to the table below, which enables the command.
    if (a == "manageHistory:" && manager) {
        v.enabled = managerSays(s, "manageHistory:");
        return v;
    }
    if (a == "addBookmarkSeparator:") {
        // The manager in front adds the separator; without it the command does nothing.
        v.enabled = manager && managerSays(s, a);
        return v;
    }
    if (a == "findActions:") {
        if (manager)
            v.enabled = false;
        else if (tag == 2 || tag == 3)
            v.enabled = !s.lastFindText.empty();
        else
            v.enabled = true;
        return v;
    }
    v.enabled = validateActionBySelector(s, a);
    return v;
}

// Writes only a changed title or state to the item. The enabled state is returned, not stored, so
// the caller has to apply it.
bool WindowCommandRules::validateMenuItem(const WindowCommandState& s, MenuItem& item,
                                          const std::function<bool()>& tabWithTagCanReload)
{
    MenuValidation v = validateMenuItem(s, item.action(), item.tag(), tabWithTagCanReload);
    if (v.title)
        item.setTitle(*v.title);
    if (v.state)
        item.setState(*v.state);
    return v.enabled;
}

WindowCommandRules::ToolbarValidation WindowCommandRules::validateToolbarItem(const WindowCommandState& s,
                                                                              const std::string& identifier,
                                                                              const std::string& action)
{
    ToolbarValidation v;
    // Matched by identifier rather than action, because this single item switches between stop and
    // reload. Picture, tool tip and enabled state all follow toolbarLoading, so they cannot
    // disagree.
    if (identifier == ToolbarItemIdentifiers::kReloadStop) {
        v.reloadStop = BrowserToolbarModel::reloadStopAppearance(s.toolbarLoading);
        v.toolTip = localizedString(v.reloadStop->toolTip);
        v.image = v.reloadStop->image;
        v.enabled = validateActionBySelector(s, s.toolbarLoading ? "stop:" : "reload:");
        return v;
    }
    if (action == "back:" || action == "forward:") {
        const bool back = action == "back:";
        v.enabled = s.hasFrontTab && (back ? s.canGoBack : s.canGoForward) && !s.tabOverviewShowing;
        if (v.enabled) {
            const SessionHistoryEntry& e = back ? s.backEntry : s.forwardEntry;
            // The entry's tool tip is tried only for an enabled button. If no tip can be made from
            // its title and address, control falls through to the plain tool tip below, so the
            // button is not left without one.
            auto tip = BrowserToolbarModel::locationToolTipWithFormat(back ? "BackToolTipFormat" : "ForwardToolTipFormat",
                                                                      e.title, e.url);
            if (tip) {
                v.toolTip = *tip;
                return v;
            }
        }
        v.toolTip = localizedString(back ? "BackToolTip" : "ForwardToolTip");
        return v;
    }
    const bool manager = bookmarkManagerIsVisible(s);
    if (action == "manageBookmarks:") {
        v.toolTip = localizedString(manager ? "HideBookmarkMgrToolTip" : "ShowBookmarkMgrToolTip");
        v.image = manager ? "hidemanager" : "manager";
        if (manager && !canHideBookmarks(s))
            v.enabled = false;
        else
            v.enabled = !s.tabOverviewShowing;
        return v;
    }
    if (action == "manageHistory:") {
        // The toolbar-specific answer wins when it is supplied. Either way it counts only with the
        // manager in front.
        const bool managerAgrees = s.managerValidatesToolbarItem ? s.managerValidatesToolbarItem("manageHistory:")
                                                                 : managerSays(s, "manageHistory:");
        v.enabled = !s.tabOverviewShowing && (!manager || managerAgrees);
        return v;
    }
    if (action == "toggleTabThumbnailView:") {
        v.toolTip = localizedString(s.tabOverviewShowing ? "HideTabOverviewToolTip" : "ShowTabOverviewToolTip");
        // Stays enabled with the overview showing, so the button can also close it.
        v.enabled = true;
        return v;
    }
    v.enabled = validateActionBySelector(s, action);
    return v;
}

void WindowCommandRules::populateSessionHistoryMenu(Menu& menu, int first, int last, int count,
                                                    const std::function<std::string(int)>& titleAtIndex,
                                                    MenuTarget* target)
{
    // Also covers the ends of the history: a back menu at index 0 asks for first = -1, and an
    // empty history has no valid index, so neither adds items.
    if (first < 0 || last < 0 || first >= count || last >= count)
        return;
    const int step = last >= first ? 1 : -1;
    // The loop has no condition of its own and stops after adding `last`, so one test serves both
    // directions and first == last gives one item. The range check above guarantees that `last` is
    // reached.
    for (int i = first;; i += step) {
        std::string title = StringUtils::stringByTruncatingTo(titleAtIndex(i), 80, kTruncateAtMiddle);
        MenuItem& item = menu.addItem(title, "historyItemAction:");
        item.setTarget(target);
        // The tag is the position in the whole history, not in the menu, so the handler can use it
        // directly whichever way the menu runs.
        item.setTag(i);
        item.setKeyEquivalentModifierMask(0);
        if (i == last)
            break;
    }
}

std::unique_ptr<Menu> WindowCommandRules::backMenu(int currentIndex, int count,
                                                   const std::function<std::string(int)>& titleAtIndex,
                                                   MenuTarget* target)
{
    auto menu = std::make_unique<Menu>();
    menu->addItem(""); // the pull-down's title item
    // Nearest entry first: from index 3 the items are 2, 1, 0.
    populateSessionHistoryMenu(*menu, currentIndex - 1, 0, count, titleAtIndex, target);
    return menu;
}

std::unique_ptr<Menu> WindowCommandRules::forwardMenu(int currentIndex, int count,
                                                      const std::function<std::string(int)>& titleAtIndex,
                                                      MenuTarget* target)
{
    auto menu = std::make_unique<Menu>();
    menu->addItem("");
    // With index 3 of 6 the items are 4 and 5. On the last entry the start equals count, so only
    // the title item remains.
    populateSessionHistoryMenu(*menu, currentIndex + 1, count - 1, count, titleAtIndex, target);
    return menu;
}

int WindowCommandRules::historyIndexOfPageBeforeBookmarkManager(const std::vector<std::string>& entryURLs,
                                                                int currentIndex, bool managerInFront)
{
    if (!managerInFront || currentIndex <= 0)
        return -1;
    // The start is capped to the list in case currentIndex lies beyond it; an empty list gives -1
    // and skips the loop. For a page, about:bookmarks and about:history with currentIndex 2, index
    // 1 is skipped and 0 returned.
    for (int i = std::min(currentIndex - 1, int(entryURLs.size()) - 1); i >= 0; --i) {
        const std::string& u = entryURLs[std::size_t(i)];
        if (u != "about:bookmarks" && u != "about:history")
            return i;
    }
    return -1;
}

std::optional<std::string> WindowCommandRules::mailURLForPage(const std::optional<std::string>& title,
                                                              const std::optional<std::string>& address)
{
    if (!address)
        return std::nullopt;
    std::string subject = URIUtils::stringByEncodingURLParameter(title.value_or(""));
    // The angle brackets are added before encoding, so they are encoded together with the address.
    // A missing title merely leaves the subject empty, but a missing address gives no link.
    std::string body = URIUtils::stringByEncodingURLParameter("<" + *address + ">");
    return "mailto:?subject=" + subject + "&body=" + body;
}

std::optional<std::string> WindowCommandRules::viewSourceAddress(const std::string& address)
{
    if (address.empty())
        return std::nullopt;
    return "view-source:" + address;
}

std::optional<std::size_t> WindowCommandRules::bookmarkBarChildForIndex(const std::vector<BarChildKind>& children,
                                                                        std::size_t index, bool barVisible)
{
    if (!barVisible || children.empty())
        return std::nullopt;
    std::size_t count = 0;
    for (std::size_t i = 0; i < children.size(); ++i) {
        // Separators and folders take no number. For Bookmark, Folder, Separator, TabGroup, index
        // 1 skips the two in the middle and returns position 3.
        if (children[i] != BarChildKind::Bookmark && children[i] != BarChildKind::TabGroup)
            continue;
        if (count == index)
            return i;
        ++count;
    }
    return std::nullopt;
}

std::string WindowCommandRules::tabGroupTitle(std::size_t bookmarkCount, const std::optional<std::string>& pageTitle)
{
    // The format receives the count first and the title second; a missing title is passed as an
    // empty string so that both arguments are present.
    return AppStrings::formatString(localizedString("defaultTabGroupTitle"),
                                    {std::to_string(bookmarkCount), pageTitle.value_or("")});
}

} // namespace orvane

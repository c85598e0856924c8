#pragma once
// When the browser window's commands are enabled, decided from a snapshot of the
// window and its front tab (WindowCommandState) without any widget: the action
// validation asked by the toolbar, the context menu, the key handling and the
// application menus; menu-item validation with its changing titles; toolbar
// item validation with the back and forward tool tips; and the small rules of
// the commands themselves (history menus, the mail link, the page before the
// bookmark manager, bookmark-bar shortcuts, tab-group titles).

#include "browser/toolbar/BrowserToolbarModel.h"
#include "platform/Menu.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// One back-forward entry as the toolbar's tool tips see it.
struct SessionHistoryEntry {
    std::optional<std::string> title;
    std::optional<std::string> url;
};

// The responder of the edit commands (Undo, Redo, Cut, Copy, Paste, Delete,
// Select All): what has the keyboard focus, and what it can do now.
struct EditResponderState {
    enum class Kind {
        Window,          // nothing that edits: undo and redo go to the window's undo manager
        TextField,       // a text entry or text view
        Page,            // the front web view
        BookmarkOutline, // the bookmark manager's outline
    };
    Kind kind = Kind::Window;
    // Text fields and the page.
    bool editable = false;
    bool hasSelection = false;
    bool hasText = false;
    bool clipboardHasText = false;
    // The page's own answers (its editor state).
    bool canCut = false, canCopy = false, canPaste = false;
    // The responder's undo (a text field or the page) or the window's undo manager.
    bool canUndo = false, canRedo = false;
    // The outline: rows, selected rows, a pasteable pasteboard, and the commands
    // its delegate answers ("delete:", "copy:", "paste:", "cut:").
    bool hasRows = false;
    bool hasSelectedRows = false;
    bool pasteboardCanPaste = false;
    std::function<bool(const std::string& action)> delegateAnswers;
};

struct WindowCommandState {
    // Window.
    bool sheetAttached = false;
    bool tabOverviewShowing = false;
    bool isKeyWindow = false;
    bool anyWindowIsKey = false;
    bool isMainWindow = false;
    bool enhancedMode = false;
    bool fullBrowserChrome = true;
    bool toolbarLoading = false;
    std::size_t tabCount = 0;
    std::size_t bookmarkableTabCount = 0;
    // Tab layout and reading list.
    bool verticalTabs = false;
    bool tabListVisible = true;
    bool verticalSidebarCollapsed = false;
    bool readingListEnabled = false;
    bool readingListShowing = false;
    // Front tab (all false / empty without one).
    bool hasFrontTab = false;
    std::string currentURI;
    bool frontTabEmpty = true;
    bool internalURI = false;
    bool bookmarkable = false;
    bool busy = false;
    bool canReload = false;
    bool blockedOverlayShowing = false;
    bool loadErrorOverlayShowing = false;
    // Front web view.
    bool canGoBack = false;
    bool canGoForward = false;
    bool textBased = false;
    bool imageBased = false;
    bool webCanMakeBigger = false;
    bool webCanMakeSmaller = false;
    bool webAtDefaultSize = true;
    std::string lastFindText;
    std::string activePageScheme;
    bool hasServerTrust = false; // the front page came with a server certificate
    SessionHistoryEntry backEntry;    // the entry at offset -1
    SessionHistoryEntry forwardEntry; // the entry at offset +1
    // The bookmark manager's own answers while it is in front (nothing: no
    // manager controller; then its answer counts as NO).
    std::function<bool(const std::string& action)> managerValidatesAction;
    // Its answer for a toolbar item's action (nothing: as managerValidatesAction).
    std::function<bool(const std::string& action)> managerValidatesToolbarItem;
    // The edit commands' responder (filled for the edit commands only).
    EditResponderState edit;
};

class WindowCommandRules {
public:
    // "about:bookmarks" or "about:history", compared without regard to case.
    static bool bookmarkManagerIsVisible(const std::string& currentURI);
    static bool bookmarkManagerIsVisible(const WindowCommandState& s)
    {
        return s.hasFrontTab && bookmarkManagerIsVisible(s.currentURI);
    }
    static bool canHideBookmarks(const WindowCommandState& s) { return bookmarkManagerIsVisible(s); }
    static bool shouldSuppressWindowActions(const WindowCommandState& s)
    {
        return s.sheetAttached || s.tabOverviewShowing;
    }

    // Zoom queries.
    static bool canMakeTextBigger(const WindowCommandState& s);
    static bool canMakeTextSmaller(const WindowCommandState& s);
    static bool canMakeTextDefaultSize(const WindowCommandState& s);
    static bool canMakePageBigger(const WindowCommandState& s);
    static bool canMakePageSmaller(const WindowCommandState& s);
    static bool canMakePageDefaultSize(const WindowCommandState& s);

    static bool validateActionBySelector(const WindowCommandState& s, const std::string& selector);

    // The edit commands: "undo:", "redo:", "cut:", "copy:", "paste:", "delete:", "selectAll:".
    static bool isEditAction(const std::string& action);
    static bool validateEditAction(const EditResponderState& e, const std::string& action);

    // Menu items: the enabled state and, for some actions, a new title or check state.
    struct MenuValidation {
        bool enabled = false;
        std::optional<std::string> title;
        std::optional<ControlState> state;
    };
    static MenuValidation validateMenuItem(const WindowCommandState& s, const std::string& action, long tag,
                                           const std::function<bool()>& tabWithTagCanReload = {});
    // Applies validateMenuItem to an item of the menu model.
    static bool validateMenuItem(const WindowCommandState& s, MenuItem& item,
                                 const std::function<bool()>& tabWithTagCanReload = {});

    // Toolbar items.
    using ToolbarValidation = ToolbarItemValidation;
    static ToolbarValidation validateToolbarItem(const WindowCommandState& s, const std::string& identifier,
                                                 const std::string& action);

    // Session history menus: items from `first` to `last` (both included,
    // stepping down when last < first), titled with the entry's title cut to 80
    // characters in the middle, tagged with the index. Nothing when an index is
    // out of range.
    static void populateSessionHistoryMenu(Menu& menu, int first, int last, int count,
                                           const std::function<std::string(int)>& titleAtIndex,
                                           MenuTarget* target);
    static std::unique_ptr<Menu> backMenu(int currentIndex, int count,
                                          const std::function<std::string(int)>& titleAtIndex, MenuTarget* target);
    static std::unique_ptr<Menu> forwardMenu(int currentIndex, int count,
                                             const std::function<std::string(int)>& titleAtIndex, MenuTarget* target);

    // The page to go back to when leaving the manager: the index of the nearest
    // earlier entry that is neither manager page; -1 when none.
    static int historyIndexOfPageBeforeBookmarkManager(const std::vector<std::string>& entryURLs, int currentIndex,
                                                       bool managerInFront);

    // "mailto:?subject=<title>&body=<<address>>", both parts encoded as parameters.
    static std::optional<std::string> mailURLForPage(const std::optional<std::string>& title,
                                                     const std::optional<std::string>& address);

    // The source address of a page ("view-source:" + address); nothing for an empty address.
    static std::optional<std::string> viewSourceAddress(const std::string& address);

    // Bookmark-bar shortcuts: the kinds of the bar's children in order.
    enum class BarChildKind { Bookmark, Separator, Folder, TabGroup };
    // The position among all children of the index-th openable child; nothing when
    // the bar is hidden, empty, or the index is past the openable children.
    static std::optional<std::size_t> bookmarkBarChildForIndex(const std::vector<BarChildKind>& children,
                                                               std::size_t index, bool barVisible);

    // Title of a group made from tabs: the front tab's title when it was added,
    // else the first bookmark's.
    static std::string tabGroupTitle(std::size_t bookmarkCount, const std::optional<std::string>& pageTitle);
};

} // namespace orvane

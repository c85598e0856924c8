/*
 * Turns command names such as "back:" or "addBookmark:" into work on a browser window, its front
 * tab and its bookmarks. A name is first judged against a fresh snapshot of the window built by
 * commandState, which WindowCommandRules reads to decide whether the command is enabled;
 * performCommand then carries it out through the controller, the front tab or its web view.
 * Toolbar clicks pass through both steps, while a direct call to performCommand skips the check,
 * so each branch guards its own null pointers. Little is kept between calls beyond the toolbar and
 * the controller reference, and commands put off to the run loop are cancelled by the destructor.
 */
#include "browser/window/ui/BrowserWindowCommands.h"
#include "browser/search/ui/WebSearchField.h"

#include "bookmarks/BookmarkManager.h"
#include "bookmarks/ui/AddBookmarkDialogController.h"
#include "browser/bookmarkbar/ui/BookmarkToolbar.h"
#include "browser/manager/ui/BookmarkViewController.h"

#include "web/downloads/ProgressDlgController.h"

#include "browser/core/BrowserWindowRules.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "browser/core/LinkPolicy.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "browser/window/ui/EditResponder.h"
#include "browser/pageinfo/ui/CertificateViewer.h"
#include "browser/pageinfo/ui/PageInfoWindowController.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "toolkit/URLExtras.h"
#include "web/view/ui/QVBrowserView.h"

#include <webkit/webkit.h>

#include <cmath>
#include <set>

namespace orvane {

namespace {

// The names isWindowCommand answers for. The match is exact, trailing colon included, so "reload"
// is not found while "reload:" is, and "performAppropriateLocationAction" is listed without a
// colon. A name added here still needs its own branch in performCommand, which silently ignores
// names it does not know.
const std::set<std::string>& windowCommands()
{
    // Built on the first call and kept for the life of the process, so later lookups do not
    // rebuild the set.
    static const std::set<std::string> commands = {
        "back:", "forward:", "stopOrReload:", "reload:", "reloadAllTabs:", "stop:", "home:", "makeTextBigger:",
        "makeTextSmaller:", "makeTextDefaultSize:", "makePageBigger:", "makePageSmaller:", "makePageDefaultSize:",
        "viewSource:", "viewPageSource:", "printDocument:", "pageSetup:", "sendURL:", "manageBookmarks:",
        "manageHistory:", "newTab:", "closeCurrentTab:", "closeOtherTabs:", "moveTabToNewWindow:", "nextTab:",
        "closeSendersTab:", "reloadSendersTab:",
        "previousTab:", "clickThrobber:", "fillForm:", "find:", "findActions:", "getInfo:", "addBookmark:",
        "addTabGroup:", "addBookmarkFolder:", "addBookmarkWithoutPrompt:", "addTabGroupWithoutPrompt:",
        "toggleTabThumbnailView:", "changeTabLayout:", "toggleVerticalTabSidebar:", "performAppropriateLocationAction", "showWindow:", "savePage:",
        "showPageInfo:", "showSiteCertificate:", "addBookmarkSeparator:", "showBookmarksInfo:",
        "searchForSelection:", "manageSearchEngines:", "findSearchEngines:", "toggleReadingList:", "addPageToReadingList:",
        "undo:", "redo:", "cut:", "copy:", "paste:", "delete:", "selectAll:"};
    return commands;
}

// Takes the text before the first colon: "about:bookmarks" gives "about". Text without a colon,
// including an empty address, gives an empty scheme. The case of the letters is left as it is.
std::string schemeOf(const std::string& uri)
{
    auto colon = uri.find(':');
    return colon == std::string::npos ? std::string() : uri.substr(0, colon);
}

} // namespace

namespace {
// One test shared by all windows. Being a static inside a function, it is built on first use, so
// setting it does not depend on the order in which other globals are initialised.
BrowserWindowCommands::MenuShortcutTest& menuShortcutTest()
{
    static BrowserWindowCommands::MenuShortcutTest test;
    return test;
}
} // namespace

void BrowserWindowCommands::setMenuShortcutTest(MenuShortcutTest test) { menuShortcutTest() = std::move(test); }

// Answers false until setMenuShortcutTest has been given a test, since calling an empty
// std::function would throw.
bool BrowserWindowCommands::isMenuShortcut(unsigned keyval, unsigned modifierFlags)
{
    return menuShortcutTest() ? menuShortcutTest()(keyval, modifierFlags) : false;
}

BrowserWindowCommands::BrowserWindowCommands(BrowserWindowController& controller) : m_controller(controller) {}

// Delayed tab commands capture this object, so they are cancelled first; one left waiting would
// run on freed memory. The toolbar, built with a reference to this object, goes next, while the
// other members are still alive.
BrowserWindowCommands::~BrowserWindowCommands()
{
    RunLoop::cancelPreviousPerformRequests(this);
    m_toolbar.reset();
}

bool BrowserWindowCommands::isWindowCommand(const std::string& action) { return windowCommands().count(action) != 0; }

// Builds the toolbar around the given widgets. Until this has run m_toolbar is null, which
// loadingStateChanged and browsingModeChanged allow for.
void BrowserWindowCommands::installToolbar(GtkWidget* toolbarBox, GtkWidget* addressField)
{
    m_toolbar = std::make_unique<BrowserToolbar>(*this, toolbarBox, addressField);
    // A window whose chrome hides the toolbar never saves its configuration.
    m_toolbar->setAutosavesConfiguration(BrowserWindowRules::showsToolbar(m_controller.chromeMask()));
    // Asks whether the preferences exist before reading them, so that installing a toolbar does
    // not create them. Without preferences the toolbar starts in the plain mode.
    bool enhanced = PreferenceManager::sharedInstanceDontCreate() &&
                    PreferenceManager::sharedInstance().getBooleanPref(kOrvanePrefEnhancedMode);
    m_toolbar->setupToolbar(enhanced);
}

void BrowserWindowCommands::loadingStateChanged(bool loading)
{
    if (m_toolbar)
        m_toolbar->setLoading(loading);
}

// Sets the toolbar up again only when the mode really differs, so a repeated notice of the same
// mode costs nothing.
void BrowserWindowCommands::browsingModeChanged(bool enhanced)
{
    if (m_toolbar && m_toolbar->enhanced() != enhanced)
        m_toolbar->setupToolbar(enhanced);
}

// Gathers what the validation rules need into one value, so the rules themselves need no access to
// widgets. Whatever cannot be asked at the moment, for want of a window, a tab or preferences,
// keeps its default. The snapshot is taken anew for each validation and goes stale as soon as the
// window changes.
WindowCommandState BrowserWindowCommands::commandState()
{
    WindowCommandState s;
    BrowserWrapper* front = m_controller.browserWrapper();
    s.toolbarLoading = m_controller.isLoadingActive();
    s.tabCount = m_controller.tabBrowser().numberOfTabViewItems();
    s.bookmarkableTabCount = m_controller.tabBrowser().numberOfBookmarkableTabViewItems();
    s.fullBrowserChrome = m_controller.hasFullBrowserChrome();
    s.tabOverviewShowing = m_controller.tabThumbnailViewIsVisible();
    s.verticalTabs = m_controller.tabBrowser().usesVerticalTabs();
    s.tabListVisible = m_controller.tabBrowser().isVisible();
    s.verticalSidebarCollapsed = m_controller.verticalTabsAreCollapsed();
    // The reading list's visibility is read inside this block too, so without preferences it keeps
    // its default along with the two settings.
    if (PreferenceManager* prefs = PreferenceManager::sharedInstanceDontCreate()) {
        s.enhancedMode = prefs->getBooleanPref(kOrvanePrefEnhancedMode);
        s.readingListEnabled = prefs->readingListEnabled();
        s.readingListShowing = m_controller.readingListIsVisible();
    }
    // The window may be asked for only between loading and closing; outside that span the sheet,
    // key and main window answers keep their defaults.
    if (m_controller.isWindowLoaded() && !m_controller.isClosing()) {
        GtkWindow* window = m_controller.window();
        s.sheetAttached = AddBookmarkDialogController::sheetOnWindow(window) != nullptr;
        s.isKeyWindow = gtk_window_is_active(window);
        GListModel* toplevels = gtk_window_get_toplevels();
        for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
            // g_list_model_get_item hands over a new reference, so each window is released at the
            // end of its turn. Skipping the unref would keep closed windows alive.
            auto* w = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
            // The list holds every toplevel GTK window of the program, dialogs included, so this
            // can be true while isKeyWindow is false, as when a dialog is active in front of this
            // window.
            s.anyWindowIsKey = s.anyWindowIsKey || gtk_window_is_active(w);
            g_object_unref(w);
        }
        s.isMainWindow = BrowserWindowController::mainWindowBrowserController() == &m_controller;
    }
    // With no front tab the fields set so far, such as the tab count and the key window, still
    // hold, and the page fields below keep their defaults.
    if (!front)
        return s;
    s.hasFrontTab = true;
    s.currentURI = front->currentURI();
    s.frontTabEmpty = front->isEmpty();
    s.internalURI = front->isInternalURI();
    s.bookmarkable = front->isBookmarkable();
    s.busy = front->isBusy();
    s.canReload = front->canReload();
    s.blockedOverlayShowing = front->isBlockedErrorOverlayShowing();
    s.loadErrorOverlayShowing = front->isPageLoadErrorOverlayShowing();
    s.activePageScheme = schemeOf(s.currentURI);
    // The tab can hand out its bookmark manager while it shows some other page, so the address is
    // checked as well. Outside the manager the function stays empty, which tells the rules that
    // there is no manager to ask. It captures a plain pointer, so the state must not outlive the
    // tab's manager.
    if (BookmarkViewController* manager = bookmarkViewControllerForCurrentTab();
        manager && WindowCommandRules::bookmarkManagerIsVisible(s.currentURI))
        s.managerValidatesAction = [manager](const std::string& action) {
            // The manager is asked through a temporary item that carries the action alone, and
            // both of its checks must agree. Any changes it makes to the item are dropped with it.
            MenuItem item;
            item.setAction(action);
            return manager->validateMenuItem(item) && manager->validateActionBySelector(action);
        };
    if (BookmarkViewController* manager = bookmarkViewControllerForCurrentTab();
        manager && WindowCommandRules::bookmarkManagerIsVisible(s.currentURI))
        s.managerValidatesToolbarItem = [manager](const std::string& action) { return manager->validateToolbarItem(action); };
    // A tab may have no web view, in which case the history, zoom and find fields keep their
    // defaults.
    if (QVBrowserView* view = front->browserView()) {
        s.hasServerTrust = view->serverTrust() != nullptr;
        s.lastFindText = view->lastFindText();
        s.canGoBack = view->canGoBack();
        s.canGoForward = view->canGoForward();
        s.textBased = view->isTextBasedContent();
        s.imageBased = view->isImageBasedContent();
        s.webCanMakeBigger = view->canMakePageBigger();
        s.webCanMakeSmaller = view->canMakePageSmaller();
        // Zoom is a floating point number that may have been reached by steps, so it is compared
        // with a margin: 1.0005 counts as the default size, 1.1 does not.
        s.webAtDefaultSize = std::fabs(view->pageZoom() - 1.0) < 0.001;
        const int index = view->sessionHistoryIndex();
        const int count = view->sessionHistoryCount();
        // Gives an empty entry for a position outside the history. At index 0 of 3 the back entry
        // asks for -1 and comes back empty, while the forward entry takes position 1.
        auto entry = [&](int i) {
            SessionHistoryEntry e;
            if (i >= 0 && i < count) {
                e.title = view->sessionHistoryTitleAtIndex(i);
                e.url = view->sessionHistoryURLAtIndex(i);
            }
            return e;
        };
        s.backEntry = entry(index - 1);
        s.forwardEntry = entry(index + 1);
    }
    return s;
}

// The edit state is fetched only for edit actions, because it depends on the focused widget and
// the other rules have no use for it.
bool BrowserWindowCommands::validateActionBySelector(const std::string& action)
{
    WindowCommandState s = commandState();
    // The edit commands go to the focused responder.
    if (WindowCommandRules::isEditAction(action))
        s.edit = EditResponder::state(m_controller);
    return WindowCommandRules::validateActionBySelector(s, action);
}

// Gives the manager the front tab holds for about:bookmarks, whether or not it is on show; callers
// that need it visible ask bookmarkManagerIsVisible too. The cast yields null when the provider is
// of another type or absent.
BookmarkViewController* BrowserWindowCommands::bookmarkViewControllerForCurrentTab()
{
    BrowserWrapper* front = m_controller.browserWrapper();
    return front ? dynamic_cast<BookmarkViewController*>(front->contentViewProviderForURL("about:bookmarks")) : nullptr;
}

bool BrowserWindowCommands::bookmarkManagerIsVisible()
{
    BrowserWrapper* front = m_controller.browserWrapper();
    return front && WindowCommandRules::bookmarkManagerIsVisible(front->currentURI());
}

bool BrowserWindowCommands::validateMenuItem(MenuItem& item)
{
    WindowCommandState s = commandState();
    if (WindowCommandRules::isEditAction(item.action()))
        s.edit = EditResponder::state(m_controller);
    // Passed to the rules as a function, so the tabs are searched only if a rule calls it. The tab
    // is found by its tag and not by its position, and a tag whose tab has gone answers false.
    auto tabCanReload = [&]() {
        auto& tabs = m_controller.tabBrowser();
        for (std::size_t i = 0; i < tabs.numberOfTabViewItems(); ++i) {
            BrowserTabViewItem* t = tabs.tabViewItemAtIndex(i);
            if (t->tag() == item.tag())
                if (BrowserWrapper* w = BrowserWindowController::wrapperOf(t))
                    return w->canReload();
        }
        return false;
    };
    return WindowCommandRules::validateMenuItem(s, item, tabCanReload);
}

// Validates again at the click, since the state may have changed after the button was last drawn.
// The three names listed here run even when validation refuses them. There is no menu item behind
// the action, so commands that read a sender get null.
void BrowserWindowCommands::performToolbarAction(const std::string& action, bool shiftHeld)
{
    if (!validateActionBySelector(action) && action != "clickThrobber:" && action != "showWindow:" &&
        action != "toggleTabThumbnailView:")
        return;
    performCommand(action, nullptr, shiftHeld);
}

void BrowserWindowCommands::reloadFront(std::uint32_t flags)
{
    if (BrowserWrapper* front = m_controller.browserWrapper())
        front->reload(flags);
}

// Runs one command by name. The sender is the menu item or null, and shiftHeld matters mainly when
// there is no item. Nothing is validated here, so a command whose tab or view is missing does
// nothing or beeps.
void BrowserWindowCommands::performCommand(const std::string& a, MenuItem* sender, bool shiftHeld)
{
    if (WindowCommandRules::isEditAction(a)) {
        // Edit commands belong to the focused widget and are settled before any tab is looked up.
        // The bell sounds when nothing there took the command.
        if (!EditResponder::perform(m_controller, a))
            gtk_widget_error_bell(GTK_WIDGET(m_controller.window()));
        return;
    }
    // A tab's menu may go with its tab: its commands run once the menu is done,
    // naming the tab by the item's tag.
    if (sender && (a == "closeSendersTab:" || a == "closeOtherTabs:" || a == "moveTabToNewWindow:" || a == "reloadSendersTab:") &&
        !sender->representedValue().isBool()) {
        // The tag is copied out because the sender may be destroyed before the delayed call runs.
        // With a tag of 7, the first pass schedules the work and returns, and the second arrives
        // with a new item tagged 7.
        long tag = sender->tag();
        RunLoop::performAfterDelay(this, 0, [this, a, tag] {
            MenuItem byTag;
            byTag.setTag(tag);
            // The boolean marks the second pass. Without it the test above would match again and
            // the command would be put off forever.
            byTag.setRepresentedValue(Value(true));
            performCommand(a, &byTag, false);
        });
        return;
    }
    BrowserWrapper* front = m_controller.browserWrapper();
    QVBrowserView* view = front ? front->browserView() : nullptr;
    // Describes what started a reload, so that reloadFlags can choose the flags. A menu item is
    // judged by its key equivalent and modifiers, and shiftHeld is then left out; without an item,
    // the Shift state is passed instead.
    ReloadSender reloadSender;
    if (sender) {
        reloadSender.kind = ReloadSender::Kind::KeyEquivalentHolder;
        reloadSender.keyEquivalent = sender->keyEquivalent();
        reloadSender.keyEquivalentModifierMask = sender->keyEquivalentModifierMask();
    } else {
        reloadSender.kind = ReloadSender::Kind::Other;
        reloadSender.shiftHeldInCurrentEvent = shiftHeld;
    }
    if (a == "back:") {
        if (view)
            view->goBack();
    } else if (a == "forward:") {
        if (view)
            view->goForward();
    } else if (a == "stopOrReload:") {
        // Decides at the moment of the call, from the tab's busy state, and passes the same sender
        // and Shift state on, so the reload flags come out as for a direct "reload:".
        if (front && front->isBusy())
            performCommand("stop:", sender, shiftHeld);
        else
            performCommand("reload:", sender, shiftHeld);
    } else if (a == "reload:") {
        reloadFront(BrowserToolbarModel::reloadFlags(reloadSender));
    } else if (a == "reloadAllTabs:") {
        // Each tab reloads with flags 0, whatever the sender or the Shift key. Tabs without a
        // wrapper are passed over.
        auto& tabs = m_controller.tabBrowser();
        for (std::size_t i = 0; i < tabs.numberOfTabViewItems(); ++i)
            if (BrowserWrapper* w = BrowserWindowController::wrapperOf(tabs.tabViewItemAtIndex(i)))
                w->reload(0);
    } else if (a == "stop:") {
        if (view)
            view->stop(3);
    } else if (a == "home:") {
        if (auto* prefs = PreferenceManager::sharedInstanceDontCreate())
            m_controller.loadURL(prefs->homePageUsingStartPage(false), std::nullopt, true, false);
    } else if (a == "makeTextBigger:" || a == "makePageBigger:") {
        if (view)
            view->makePageBigger();
    } else if (a == "makeTextSmaller:" || a == "makePageSmaller:") {
        if (view)
            view->makePageSmaller();
    } else if (a == "makeTextDefaultSize:" || a == "makePageDefaultSize:") {
        if (view)
            view->makePageDefaultSize();
    } else if (a == "viewSource:") {
        loadSource(shiftHeld);
    } else if (a == "viewPageSource:") {
        // A menu item whose key equivalent is a capital V opens the source in the background; any
        // other item, or none, opens it in front. shiftHeld is not looked at here, unlike in
        // "viewSource:".
        loadSource(sender && sender->keyEquivalent() == "V");
    } else if (a == "printDocument:") {
        if (view)
            view->printDocument();
    } else if (a == "pageSetup:") {
        if (view)
            view->pageSetup();
    } else if (a == "savePage:") {
        if (view)
            view->saveDocument(false);
    } else if (a == "toggleReadingList:") {
        m_controller.toggleReadingList();
    } else if (a == "addPageToReadingList:") {
        m_controller.addPageToReadingList();
    } else if (a == "sendURL:") {
        if (!front || front->currentURI().empty())
            return;
        // Left unset when the page has no title or the tab no web view, so the mail rule can tell
        // a missing title from a given one.
        std::optional<std::string> title;
        if (view && view->webView() && webkit_web_view_get_title(view->webView()))
            title = webkit_web_view_get_title(view->webView());
        if (auto mail = WindowCommandRules::mailURLForPage(title, front->currentURI())) {
            // GLib fills the error when the launch fails, and it must be freed once logged. The
            // user sees no message.
            GError* error = nullptr;
            if (!g_app_info_launch_default_for_uri(mail->c_str(), nullptr, &error)) {
                Log::warning("No mail program took the page's address: %s", error ? error->message : "");
                g_clear_error(&error);
            }
        }
    } else if (a == "manageBookmarks:") {
        manageBookmarks();
    } else if (a == "manageHistory:") {
        m_controller.loadURL("about:history");
    } else if (a == "newTab:") {
        m_controller.newTab();
    } else if (a == "closeCurrentTab:") {
        m_controller.closeCurrentTab();
    } else if (a == "closeOtherTabs:") {
        m_controller.closeOtherTabs(sender);
    } else if (a == "moveTabToNewWindow:") {
        m_controller.moveTabToNewWindow(sender);
    } else if (a == "closeSendersTab:") {
        m_controller.closeSendersTab(sender);
    } else if (a == "reloadSendersTab:") {
        m_controller.reloadSendersTab(sender);
    } else if (a == "nextTab:") {
        m_controller.nextTab();
    } else if (a == "previousTab:") {
        m_controller.previousTab();
    } else if (a == "performAppropriateLocationAction") {
        m_controller.performAppropriateLocationAction();
    } else if (a == "searchForSelection:") {
        m_controller.searchForSelection();
    } else if (a == "manageSearchEngines:") {
        m_controller.manageSearchEngines();
    } else if (a == "findSearchEngines:") {
        m_controller.findSearchEngines();
    } else if (a == "clickThrobber:") {
        // Getting the key itself back is taken to mean that no page is configured, and then
        // nothing is loaded.
        std::string page = localizedString("ThrobberPage", "WebsiteDefaults");
        if (page != "ThrobberPage")
            m_controller.loadURL(page);
    } else if (a == "fillForm:") {
        if (!front) {
            if (m_controller.isWindowLoaded())
                gtk_widget_error_bell(GTK_WIDGET(m_controller.window()));
            return;
        }
        // The keyring answers later; the beep comes when nothing could be filled.
        GtkWindow* window = m_controller.window();
        // The reply may come after the window has been closed, so the callback holds its own
        // reference. The visibility test keeps a window that has gone from the screen from
        // beeping.
        GRef<GtkWindow> held = retainGRef(window);
        front->fillSavedLogin([held](bool filled) {
            if (!filled && gtk_widget_get_visible(GTK_WIDGET(held.get())))
                gtk_widget_error_bell(GTK_WIDGET(held.get()));
        });
    } else if (a == "find:") {
        // On the bookmark manager's page the find command moves to the manager's search field,
        // since the find bar is for web pages.
        if (front && !WindowCommandRules::bookmarkManagerIsVisible(front->currentURI()))
            front->showFindBar();
        else if (BookmarkViewController* manager = bookmarkViewControllerForCurrentTab())
            manager->focusSearchField();
    } else if (a == "getInfo:" || a == "showBookmarksInfo:") {
        // With the manager in front its bookmark info panel answers, else the page's.
        if (bookmarkManagerIsVisible()) {
            if (BookmarkViewController* manager = bookmarkViewControllerForCurrentTab())
                manager->showBookmarkInfo();
        } else if (a == "getInfo:") {
            // "showBookmarksInfo:" has no counterpart for a page, so outside the manager it does
            // nothing.
            showPageInfo();
        }
    } else if (a == "addBookmark:" || a == "addTabGroup:") {
        showAddBookmarkDialogForAllTabs(a == "addTabGroup:");
    } else if (a == "addBookmarkFolder:") {
        // Holding a manager is not enough: when it is not on show, the folder is made through the
        // dialog instead.
        BookmarkViewController* manager = bookmarkViewControllerForCurrentTab();
        if (manager && bookmarkManagerIsVisible())
            manager->addBookmarkFolder();
        else
            showAddBookmarkFolderDialog();
    } else if (a == "addBookmarkWithoutPrompt:") {
        addBookmarkWithoutPrompt();
    } else if (a == "addTabGroupWithoutPrompt:") {
        addTabGroupWithoutPrompt();
    } else if (a == "addBookmarkSeparator:") {
        if (BookmarkViewController* manager = bookmarkViewControllerForCurrentTab())
            manager->addBookmarkSeparator();
    } else if (a == "findActions:") {
        // Tag 2 passes false to findInPage and tag 3 passes true; both need an earlier search
        // text. With no sender the tag is 0, so nothing is searched.
        long tag = sender ? sender->tag() : 0;
        if (view && (tag == 2 || tag == 3) && !view->lastFindText().empty())
            view->findInPage(tag == 3);
    } else if (a == "showPageInfo:") {
        showPageInfo();
    } else if (a == "showSiteCertificate:") {
        if (view && view->serverTrust() && m_controller.isWindowLoaded())
            CertificateViewer::showCertificate(m_controller.window(), view->serverTrust());
    } else if (a == "toggleTabThumbnailView:") {
        m_controller.toggleTabThumbnailView();
    } else if (a == "toggleVerticalTabSidebar:") {
        m_controller.toggleVerticalTabSidebar();
    } else if (a == "changeTabLayout:") {
        m_controller.changeTabLayout(sender ? sender->tag() : 0);
    } else if (a == "showWindow:") {
        // The Downloads toolbar item.
        ProgressDlgController::sharedDownloadController().showWindow();
    }
}

// One panel is shared by all windows, so it is filled from this window's front tab before it is
// shown. With no tab it is given null and still opens.
void BrowserWindowCommands::showPageInfo()
{
    BrowserWrapper* front = m_controller.browserWrapper();
    auto& info = PageInfoWindowController::sharedPageInfoWindowController();
    info.updateFromBrowserView(front ? front->browserView() : nullptr);
    info.showWindow();
}

// Shows an item in the bookmark manager, opening the manager first if need be. With no front tab,
// or a null item, nothing happens.
void BrowserWindowCommands::revealBookmark(const std::shared_ptr<BookmarkItem>& item)
{
    BookmarkViewController* manager = bookmarkViewControllerForCurrentTab();
    if (!manager || !item)
        return;
    // This case must return early: manageBookmarks leaves the manager when it is already on show.
    if (bookmarkManagerIsVisible()) {
        manager->selectAndRevealItem(item, false);
        return;
    }
    // The item is stored before the manager's page is loaded, so that it is there when the load
    // looks for it.
    manager->setItemToRevealOnLoad(item);
    manageBookmarks();
}

// Opens an item of the bookmark bar by number and tells whether one was opened. It answers false
// while the bookmarks are still loading, while the bar is hidden, or when the number has no item,
// so the caller can treat the key otherwise.
bool BrowserWindowCommands::loadBookmarkBarIndex(unsigned index, int openBehavior)
{
    auto* m = BookmarkManager::sharedBookmarkManagerDontCreate();
    auto bar = m && m->bookmarksLoaded() ? m->toolbarFolder() : nullptr;
    if (!bar || !m_controller.bookmarkBarIsVisible())
        return false;
    // One kind is pushed for each child, in order, so a position in this list is also a position
    // in the bar. Leaving a child out would open and highlight the wrong one.
    std::vector<WindowCommandRules::BarChildKind> kinds;
    for (const auto& child : bar->children()) {
        using K = WindowCommandRules::BarChildKind;
        if (child->isSeparator())
            kinds.push_back(K::Separator);
        else if (child->isFolder())
            kinds.push_back(static_cast<BookmarkFolder&>(*child).isGroup() ? K::TabGroup : K::Folder);
        else
            kinds.push_back(K::Bookmark);
    }
    auto position = WindowCommandRules::bookmarkBarChildForIndex(kinds, index, true);
    if (!position)
        return false;
    BookmarkOpening::loadBookmark(bar->objectAtIndex(*position).get(), &m_controller, openBehavior, false);
    if (BookmarkToolbar* toolbar = m_controller.bookmarkBar())
        toolbar->momentarilyHighlightButtonAtIndex(*position);
    return true;
}

// Collects a page for each bookmarkable tab, in tab order, and offers them in the dialog. With
// three tabs of which the second cannot be bookmarked, two pages are offered. If that second tab
// is the front one, no page is marked primary.
void BrowserWindowCommands::showAddBookmarkDialogForAllTabs(bool tabGroup)
{
    std::vector<AddBookmarkPage> pages;
    BrowserWrapper* front = m_controller.browserWrapper();
    auto& tabs = m_controller.tabBrowser();
    for (std::size_t i = 0; i < tabs.numberOfTabViewItems(); ++i) {
        BrowserWrapper* w = BrowserWindowController::wrapperOf(tabs.tabViewItemAtIndex(i));
        if (!w || !w->isBookmarkable())
            continue;
        AddBookmarkPage page;
        page.url = w->currentURI();
        std::string title;
        if (QVBrowserView* view = w->browserView(); view && view->webView() && webkit_web_view_get_title(view->webView()))
            title = webkit_web_view_get_title(view->webView());
        if (!title.empty())
            page.title = title;
        page.primary = w == front;
        pages.push_back(std::move(page));
    }
    // With nothing to bookmark no dialog appears.
    if (pages.empty())
        return;
    auto* sheet = AddBookmarkDialogController::controller();
    sheet->showDialogWithLocationsAndTitles(std::move(pages), false, m_controller.window());
    if (tabGroup)
        sheet->makeTabGroup(true);
}

void BrowserWindowCommands::showAddBookmarkDialogForLink(const std::string& url, const std::string& linkText)
{
    if (url.empty())
        return;
    // A link without text, such as an image link, takes its address as the title, so the title
    // field does not start out blank.
    AddBookmarkPage page;
    page.url = url;
    page.title = linkText.empty() ? url : linkText;
    AddBookmarkDialogController::controller()->showDialogWithLocationsAndTitles({page}, false, m_controller.window());
}

void BrowserWindowCommands::showAddBookmarkFolderDialog()
{
    AddBookmarkDialogController::controller()->showDialogWithLocationsAndTitles({}, true, m_controller.window());
}

// Adds the front page to the folder used last, with no dialog. Without a bookmarkable page or such
// a folder it does nothing.
void BrowserWindowCommands::addBookmarkWithoutPrompt()
{
    BrowserWrapper* front = m_controller.browserWrapper();
    if (!front || !front->isBookmarkable())
        return;
    auto& m = BookmarkManager::sharedBookmarkManager();
    auto folder = m.lastUsedBookmarkFolder();
    if (!folder)
        return;
    auto bookmark = Bookmark::bookmarkWithTitle(front->pageTitle(), front->currentURI(), Date::now());
    // The bookmark is in its folder before the manager is told of it, so whoever reacts to the
    // notice can find its parent.
    folder->appendChild(bookmark);
    m.bookmarkItemsAdded({bookmark});
    m.setLastUsedBookmarkFolder(folder);
}

// Saves the bookmarkable tabs as one tab group in the folder used last. It returns before touching
// that folder when no tab qualifies, so no empty group is left behind.
void BrowserWindowCommands::addTabGroupWithoutPrompt()
{
    auto& m = BookmarkManager::sharedBookmarkManager();
    auto folder = m.lastUsedBookmarkFolder();
    if (!folder)
        return;
    auto group = BookmarkFolder::create();
    group->setIsGroup(true);
    std::optional<std::string> pageTitle;
    BrowserWrapper* front = m_controller.browserWrapper();
    auto& tabs = m_controller.tabBrowser();
    BookmarkItemList children;
    for (std::size_t i = 0; i < tabs.numberOfTabViewItems(); ++i) {
        BrowserWrapper* w = BrowserWindowController::wrapperOf(tabs.tabViewItemAtIndex(i));
        if (!w || !w->isBookmarkable())
            continue;
        auto b = Bookmark::bookmarkWithTitle(w->pageTitle(), w->currentURI(), Date::now());
        children.push_back(b);
        if (w == front)
            pageTitle = w->pageTitle();
    }
    if (children.empty())
        return;
    // The front tab gives the group its title only if it was itself bookmarkable; otherwise the
    // first saved tab does. The children are known not to be empty here, so front() is valid.
    if (!pageTitle)
        pageTitle = children.front()->title();
    // The group is filled and titled while it has no parent, then attached in one step, so the
    // folder receives it complete.
    group->replaceChildrenOfDetachedFolder(children);
    group->setTitle(WindowCommandRules::tabGroupTitle(children.size(), pageTitle));
    folder->appendChild(group);
    // The notice lists the bookmarks inside the group, not the group itself.
    BookmarkItemList added;
    for (const auto& b : group->allChildBookmarks())
        added.push_back(b);
    m.bookmarkItemsAdded(added);
    m.setLastUsedBookmarkFolder(folder);
}

void BrowserWindowCommands::loadSource(bool inBackground)
{
    BrowserWrapper* front = m_controller.browserWrapper();
    if (!front)
        return;
    // Some addresses yield no source address, and then neither a tab nor a window is opened.
    auto address = WindowCommandRules::viewSourceAddress(front->currentURI());
    if (!address)
        return;
    bool inTab = PreferenceManager::sharedInstanceDontCreate() &&
                 PreferenceManager::sharedInstance().getBooleanPref(kParunPrefViewSourceInTab);
    if (inTab) {
        m_controller.openNewTabWithURL(*address, std::nullopt, inBackground, false, false);
        return;
    }
    BrowserWindowController* source = BrowserWindowController::create();
    // The chrome mask is set before the window is put on screen, since installToolbar reads it to
    // decide whether the toolbar saves its configuration.
    source->setChromeMask(3742);
    source->disableAutosave();
    // A background source window is placed behind this one and showWindow is not called for it.
    // Either way the window is in place before the load starts.
    if (inBackground)
        source->orderWindowBehind(&m_controller);
    else
        source->showWindow();
    source->loadURL(*address);
}

// Works as a switch: it opens the manager when another page is in front, and goes back to the page
// before it when the manager is already there.
void BrowserWindowCommands::manageBookmarks()
{
    BrowserWrapper* front = m_controller.browserWrapper();
    if (!front)
        return;
    if (!WindowCommandRules::bookmarkManagerIsVisible(front->currentURI())) {
        m_controller.loadURL("about:bookmarks");
        return;
    }
    QVBrowserView* view = front->browserView();
    std::vector<std::string> urls;
    // Without a web view the list stays empty and the index -1, so the history rule is still asked
    // with matching values.
    int index = -1;
    if (view) {
        for (int i = 0; i < view->sessionHistoryCount(); ++i)
            urls.push_back(view->sessionHistoryURLAtIndex(i));
        index = view->sessionHistoryIndex();
    }
    int target = WindowCommandRules::historyIndexOfPageBeforeBookmarkManager(urls, index, true);
    // Going back through the history keeps the earlier page's entry instead of adding a new one. A
    // negative target means there is no such page, and a blank page is loaded to leave the
    // manager.
    if (target >= 0 && view)
        view->goToSessionHistoryIndex(target);
    else
        m_controller.loadURL("about:blank");
}

// When the window has a search field, the field itself is handed to the controller and the text is
// not passed on. Without one, the text is searched for in the current tab with the current search
// address.
void BrowserWindowCommands::performSearch(const std::string& text)
{
    if (WebSearchField* field = m_controller.searchField())
        m_controller.searchFieldTriggered(*field);
    else
        m_controller.performSearchString(text, m_controller.currentSearchURL(), kDestinationCurrentTab, false);
}

ToolbarItemValidation BrowserWindowCommands::validateToolbarItem(const std::string& identifier,
                                                                const std::string& action, bool loading)
{
    // The caller's loading flag replaces the controller's in the snapshot, so the items are judged
    // by the state the toolbar is about to show.
    WindowCommandState state = commandState();
    state.toolbarLoading = loading;
    return WindowCommandRules::validateToolbarItem(state, identifier, action);
}

// The titles are passed as a function, so the rules fetch only those they put in the menu. Without
// a web view the index is -1 and the count 0, which describes an empty history.
std::unique_ptr<Menu> BrowserWindowCommands::sessionHistoryMenu(bool back, MenuTarget* target)
{
    const int index = sessionHistoryIndex();
    const int count = sessionHistoryCount();
    auto title = [this](int i) { return sessionHistoryTitleAtIndex(i); };
    return back ? WindowCommandRules::backMenu(index, count, title, target)
                : WindowCommandRules::forwardMenu(index, count, title, target);
}

int BrowserWindowCommands::sessionHistoryIndex()
{
    BrowserWrapper* front = m_controller.browserWrapper();
    return front && front->browserView() ? front->browserView()->sessionHistoryIndex() : -1;
}

int BrowserWindowCommands::sessionHistoryCount()
{
    BrowserWrapper* front = m_controller.browserWrapper();
    return front && front->browserView() ? front->browserView()->sessionHistoryCount() : 0;
}

// The index is handed to the view unchecked, so it should lie between 0 and sessionHistoryCount()
// - 1. Without a view the title is empty.
std::string BrowserWindowCommands::sessionHistoryTitleAtIndex(int index)
{
    BrowserWrapper* front = m_controller.browserWrapper();
    return front && front->browserView() ? front->browserView()->sessionHistoryTitleAtIndex(index) : std::string();
}

// Does nothing when the tab or its view has gone, as can happen while a history menu is open.
void BrowserWindowCommands::goToSessionHistoryIndex(int index)
{
    BrowserWrapper* front = m_controller.browserWrapper();
    if (front && front->browserView())
        front->browserView()->goToSessionHistoryIndex(index);
}

// Null before the window is loaded and once it is closing, the same span that commandState
// observes, so callers must test the result.
GtkWindow* BrowserWindowCommands::toolbarWindow()
{
    return m_controller.isWindowLoaded() && !m_controller.isClosing() ? m_controller.window() : nullptr;
}

} // namespace orvane

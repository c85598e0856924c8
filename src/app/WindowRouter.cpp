/*
 * Chooses the browser window and tab in which an address opens, and carries out the application's
 * window commands. Windows come from the window system registered through setSystem(); without one
 * the queries find nothing and opening returns null. Outside addresses pass through showURL(),
 * which checks them and prefers a tab already showing them. Bookmarks go through
 * planBookmarkOpen(), whose plan loadBookmark() follows. Most commands act on the front browser
 * window and open one when there is none. Both functions that create windows refuse while website
 * data is being removed, so their callers must cope with null.
 */
#include "app/WindowRouter.h"

#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "toolkit/StringExtras.h"
#include "toolkit/URLExtras.h"

#include <glib.h>

#include <algorithm>

namespace orvane {

namespace AppWindows {
namespace {
// Not owned here: nothing in this code deletes it, so the registered object must outlive its use
// or be replaced by null first.
AppWindowSystem* gSystem = nullptr;
}
void setSystem(AppWindowSystem* system) { gSystem = system; }
AppWindowSystem* system() { return gSystem; }
} // namespace AppWindows

namespace {

// Unfiltered, unlike browserWindows(): it includes windows that are out of sight or lack the full
// browser chrome, so callers apply their own tests.
std::vector<AppBrowserWindow*> allWindows()
{
    AppWindowSystem* system = AppWindows::system();
    return system ? system->windowsFrontToBack() : std::vector<AppBrowserWindow*>{};
}

int intPref(const char* key)
{
    return PreferenceManager::sharedInstance().getIntPref(key);
}

bool boolPref(const char* key)
{
    return PreferenceManager::sharedInstance().getBooleanPref(key);
}

std::string asciiLower(std::string s)
{
    // Folds ASCII letters only and ignores the locale, which suits schemes and file extensions;
    // other bytes stay as they are.
    for (char& c : s)
        c = g_ascii_tolower(c);
    return s;
}

} // namespace

WindowRouter::WindowRouter(std::function<bool()> removingWebsiteData)
    : m_removingWebsiteData(std::move(removingWebsiteData))
{
}

// ---- window queries

std::vector<AppBrowserWindow*> WindowRouter::browserWindows() const
{
    AppWindowSystem* system = AppWindows::system();
    if (!system)
        return {};
    // While the application is hidden its windows may be neither visible nor miniaturised, so this
    // flag keeps them in the result.
    const bool hidden = system->applicationIsHidden();
    std::vector<AppBrowserWindow*> result;
    for (AppBrowserWindow* w : system->windowsFrontToBack()) {
        if (!(w->isVisible() || w->isMiniaturized() || hidden))
            continue;
        // A window without full browser chrome is left out, so commands such as a new tab do not
        // land in it.
        if (w->isExactBrowserWindowController() && w->hasFullBrowserChrome())
            result.push_back(w);
    }
    return result;
}

AppBrowserWindow* WindowRouter::frontmostBrowserWindow() const
{
    auto windows = browserWindows();
    // The list keeps the front-to-back order of the window system, so its first entry is the front
    // window.
    return windows.empty() ? nullptr : windows.front();
}

AppBrowserWindow* WindowRouter::mainWindowBrowserController() const
{
    AppWindowSystem* system = AppWindows::system();
    AppBrowserWindow* w = system ? system->mainWindow() : nullptr;
    // Full chrome is not required here, so the main window can be one that
    // frontmostBrowserWindow() passes over. Callers that compare the two rely on this difference.
    return w && w->isExactBrowserWindowController() ? w : nullptr;
}

AppBrowserWindow* WindowRouter::keyWindowBrowserController() const
{
    AppWindowSystem* system = AppWindows::system();
    AppBrowserWindow* w = system ? system->keyWindow() : nullptr;
    return w && w->isExactBrowserWindowController() ? w : nullptr;
}

std::vector<AppBrowserWindow*> WindowRouter::allBrowserWindows() const
{
    return allWindows();
}

std::size_t WindowRouter::totalTabCount() const
{
    std::size_t tabs = 0;
    for (AppBrowserWindow* w : browserWindows())
        tabs += w->tabCount();
    return tabs;
}

// Sums up the open windows as a code: 0 for none, 1 for a single window with at most one tab, 3
// for a single window with more, 2 for several windows with one tab each, 4 for several with more
// tabs. Three windows with 3 tabs give 2, with 5 tabs 4. Comparing the totals relies on every
// window having at least one tab.
int WindowRouter::tabsAndWindows(std::size_t windows, std::size_t tabs)
{
    if (windows == 0)
        return 0;
    if (windows == 1)
        return tabs < 2 ? 1 : 3;
    return tabs == windows ? 2 : 4;
}

int WindowRouter::tabsAndWindows() const
{
    return tabsAndWindows(browserWindows().size(), totalTabCount());
}

// ---- opening

AppBrowserWindow* WindowRouter::openBrowserWindowWithURL(const std::optional<std::string>& url,
                                                         const std::optional<std::string>& referrer,
                                                         AppBrowserWindow* behind, bool allowPopups)
{
    if (removingWebsiteData())
        return nullptr;
    AppWindowSystem* system = AppWindows::system();
    AppBrowserWindow* window = system ? system->createBrowserWindow() : nullptr;
    if (!window)
        return nullptr;
    // The window sets up its interface when it is first shown: say what it
    // loads before that.
    if (!url || URIUtils::isBlankURL(*url))
        window->disableLoadPage();
    else
        window->loadURL(*url, referrer, true, allowPopups);
    // A window meant to go behind another is only ordered there and does not pass through
    // showWindow().
    if (behind)
        window->orderBehind(*behind);
    else
        window->showWindow();
    return window;
}

AppBrowserWindow* WindowRouter::openBrowserWindowWithURLs(const std::vector<std::string>& urls,
                                                          AppBrowserWindow* behind, bool allowPopups)
{
    if (removingWebsiteData())
        return nullptr;
    AppWindowSystem* system = AppWindows::system();
    AppBrowserWindow* window = system ? system->createBrowserWindow() : nullptr;
    if (!window)
        return nullptr;
    if (behind)
        window->orderBehind(*behind);
    else
        window->showWindow();
    // Here the window is shown first and given its addresses afterwards, the reverse of
    // openBrowserWindowWithURL().
    window->openURLArray(urls, kTabOpenPolicyReuseFromFirst, allowPopups);
    return window;
}

void WindowRouter::showURL(const std::string& given)
{
    // A host name in other letters is checked (and opened) in its ASCII form.
    const std::string input = URLUtils::externalURLStringWithASCIIHost(given);
    // An address that fails the check is dropped without a message, before any window or tab is
    // touched.
    if (!URLUtils::isSafeExternalBrowserURLString(std::string_view(input)))
        return;
    // Surrounding white space would keep the address from matching one that a tab already shows.
    const std::string url = StringUtils::stringByTrimmingWhitespaceAndNewlines(input);

    // A tab that already shows the address is brought forward and reloaded.
    for (AppBrowserWindow* w : allWindows()) {
        // The search covers all windows of the exact controller type, including those without full
        // chrome, which browserWindows() would leave out.
        if (!w->isExactBrowserWindowController())
            continue;
        if (auto index = w->indexOfTabWithURL(url)) {
            w->selectTabAtIndex(*index);
            w->makeKeyAndOrderFront();
            w->reload();
            return;
        }
    }

    const int behavior = intPref(kParunPrefExternalLoadBehavior);
    AppBrowserWindow* front = frontmostBrowserWindow();
    if (!front) {
        openBrowserWindowWithURL(url, std::nullopt, nullptr, false);
        return;
    }
    // An empty, idle front tab is used whatever the preference says. Otherwise the preference
    // picks between the current tab, a new window and, for other values, a new tab.
    if ((front->frontTabIsEmpty() && !front->frontTabIsBusy()) || behavior == kExternalLoadReusesWindow)
        front->loadURL(url, std::nullopt, true, false);
    else if (behavior == kExternalLoadOpensNewWindow)
        front = front->openNewWindowWithURL(url, std::nullopt, false, false);
    else
        front->openNewTabWithURL(url, std::nullopt, false, false, false);
    // After the new-window case this is the new window, or null if none was made; in the other
    // cases it is still the old front window.
    if (front)
        front->makeKeyAndOrderFront();
}

void WindowRouter::loadApplicationPage(const std::string& url)
{
    AppBrowserWindow* main = mainWindowBrowserController();
    // A main window that suppresses window actions is left alone: the page gets its own window
    // instead of going through the tab search and load preference of showURL().
    if (main && main->shouldSuppressWindowActions())
        openBrowserWindowWithURL(url, std::nullopt, nullptr, false);
    else
        showURL(url);
}

// Turns a click and the preferences into a plan without touching a window. loadBookmark() tests
// newWindow first, so currentTab and background matter only when newWindow is false. If neither
// newWindow nor currentTab is set, the item goes into a new tab.
BookmarkOpenPlan WindowRouter::planBookmarkOpen(int openBehavior, bool middleClickOpensTab, bool loadInBackground,
                                                bool reverseBgToggle, bool haveWindow)
{
    // The toggle inverts the preference for this one click: with background loading on, a toggled
    // click opens its tab in the foreground.
    const bool background = reverseBgToggle ? !loadInBackground : loadInBackground;
    BookmarkOpenPlan plan;
    switch (openBehavior) {
    case kOpenBehaviorCommandClick:
        // With the tab preference on, a command click asks for a tab and needs a new window only
        // when none exists. With it off, the click opens a new window, which the toggle places
        // behind the given one.
        if (middleClickOpensTab) {
            plan.newWindow = !haveWindow;
            plan.background = background;
        } else {
            plan.newWindow = true;
            plan.behindGivenWindow = reverseBgToggle;
            plan.currentTab = true;
        }
        break;
    // The one case that never asks for a new window, so without a window nothing opens.
    case kOpenBehaviorCurrentTabOnly:
        plan.currentTab = true;
        break;
    case kOpenBehaviorNewWindow:
        plan.newWindow = true;
        plan.behindGivenWindow = reverseBgToggle;
        plan.currentTab = true;
        break;
    case kOpenBehaviorNewTab:
        plan.newWindow = !haveWindow;
        plan.background = background;
        break;
    // An unknown behaviour value acts as a plain click: the current tab, or a new window when
    // there is none.
    default:
        plan.newWindow = !haveWindow;
        plan.currentTab = true;
        break;
    }
    return plan;
}

void WindowRouter::loadBookmark(const BookmarkOpenItem& item, AppBrowserWindow* bwc, int openBehavior,
                                bool reverseBgToggle)
{
    // The plan is made for this window, so the main window stands in for a missing one before
    // haveWindow is worked out.
    AppBrowserWindow* window = bwc ? bwc : mainWindowBrowserController();
    const BookmarkOpenPlan plan =
        planBookmarkOpen(openBehavior, boolPref(kParunPrefOpenTabsForMiddleClick),
                         boolPref(kParunPrefOpenTabsInBackground), reverseBgToggle, window != nullptr);
    // May be null even when the plan says behind, if there is no window at all; the new window is
    // then shown normally.
    AppBrowserWindow* behind = plan.behindGivenWindow ? window : nullptr;

    switch (item.kind) {
    case BookmarkOpenItem::Kind::Bookmark:
        if (plan.newWindow)
            openBrowserWindowWithURL(item.url, std::nullopt, behind, true);
        else if (!window)
            return; // the current tab of no window: nothing opens
        else if (plan.currentTab)
            window->loadURL(item.url, std::nullopt, true, true);
        else
            window->openNewTabWithURL(item.url, std::nullopt, plan.background, true, false);
        break;
    case BookmarkOpenItem::Kind::Folder:
        // The same order of tests as for a single bookmark, but a folder hands over its whole
        // list. Replacing tabs also passes on whether the folder is a group.
        if (plan.newWindow)
            openBrowserWindowWithURLs(item.childURLs, behind, true);
        else if (!window)
            return;
        else if (plan.currentTab)
            window->openURLArrayReplacingTabs(item.childURLs, item.isGroup, true);
        else
            window->openURLArray(item.childURLs, kTabOpenPolicyAppend, true);
        break;
    // Items of other kinds have no address to open and are ignored.
    case BookmarkOpenItem::Kind::Other:
        break;
    }
}

// ---- commands

void WindowRouter::newWindow()
{
    // Saved before the new window opens, while this one is still the main window.
    if (AppBrowserWindow* main = mainWindowBrowserController())
        main->autosaveWindowFrame();
    // The start address replaces the home page for one window only, as it is cleared at the end.
    const std::string url = m_startURL ? *m_startURL : PreferenceManager::sharedInstance().homePageUsingStartPage(true);
    AppBrowserWindow* window = openBrowserWindowWithURL(url, std::nullopt, nullptr, false);
    if (window) {
        // A blank page leaves the user with an address to type, so the address bar gets the focus;
        // otherwise the page does.
        if (URIUtils::isBlankURL(url))
            window->focusURLBar();
        else
            window->setFrontTabBrowserActive();
    }
    // Cleared even when no window could be opened, so a later new window shows the home page.
    m_startURL.reset();
}

void WindowRouter::newTab()
{
    if (AppBrowserWindow* front = frontmostBrowserWindow()) {
        front->newTab();
        front->makeKeyAndOrderFront();
        return;
    }
    // Only the value 1 selects the home page; any other value gives a blank page. The preference
    // applies only to this fallback, as an existing window makes its own new tab.
    const bool home = intPref(kParunPrefNewTabStartPage) == 1;
    const std::string url = home ? PreferenceManager::sharedInstance().homePageUsingStartPage(false) : "about:blank";
    openBrowserWindowWithURL(url, std::nullopt, nullptr, false);
}

void WindowRouter::goHome()
{
    if (AppBrowserWindow* front = frontmostBrowserWindow()) {
        // A front window that is already the main one is not reordered.
        if (front != mainWindowBrowserController())
            front->makeKeyAndOrderFront();
        front->home();
        return;
    }
    // Unlike newWindow(), this reads the start address without clearing it, so the next new window
    // still uses it.
    const std::string url = m_startURL ? *m_startURL : PreferenceManager::sharedInstance().homePageUsingStartPage(false);
    openBrowserWindowWithURL(url, std::nullopt, nullptr, false);
}

void WindowRouter::openLocation()
{
    AppBrowserWindow* front = frontmostBrowserWindow();
    if (!front) {
        front = openBrowserWindowWithURL(std::string("about:blank"), std::nullopt, nullptr, false);
    } else if (front != mainWindowBrowserController() || front != keyWindowBrowserController()) {
        // Typing in the address field needs a window that is both main and key, so failing either
        // test brings it forward. doSearch() tests only for main.
        front->makeKeyAndOrderFront();
    }
    // Still null when the fallback window was refused.
    if (front)
        front->performAppropriateLocationAction();
}

void WindowRouter::doSearch()
{
    AppBrowserWindow* front = frontmostBrowserWindow();
    if (!front) {
        newWindow();
        // newWindow() returns nothing, so the window it may have opened has to be looked up again.
        front = frontmostBrowserWindow();
    } else if (front != mainWindowBrowserController()) {
        front->makeKeyAndOrderFront();
    }
    if (front)
        front->performAppropriateSearchAction();
}

void WindowRouter::reopen(bool initialized)
{
    AppWindowSystem* system = AppWindows::system();
    // Before initialisation the start-up sequence opens the windows itself, and a running modal
    // session must not have a browser window raised over it.
    if (!initialized || (system && system->isModalSessionRunning()))
        return;
    auto windows = browserWindows();
    if (windows.empty()) {
        newWindow();
        return;
    }
    const bool allMiniaturized =
        std::all_of(windows.begin(), windows.end(), [](AppBrowserWindow* w) { return w->isMiniaturized(); });
    // Restored from the Dock only when every window is miniaturised; if another one is still open,
    // the front window is just brought forward.
    if (windows.front()->isMiniaturized() && allMiniaturized)
        windows.front()->deminiaturize();
    // Started again without an address: the user wants to see the program.
    windows.front()->makeKeyAndOrderFront();
}

bool WindowRouter::openFile(const std::string& path)
{
    GError* error = nullptr;
    // GLib accepts only absolute paths here and reports others through the error, which must be
    // cleared because the caller owns it.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (!uri) {
        g_clear_error(&error);
        return false;
    }
    auto address = URLUtils::decodeLocalFileURL(uri);
    g_free(uri);
    if (!address)
        return false;
    showURL(*address);
    // True means that the path gave an address, not that a page opened: showURL() may still drop
    // it.
    return true;
}

const std::vector<std::string>& WindowRouter::openableExtensions()
{
    static const std::vector<std::string> extensions = {"htm",  "html", "shtml", "xhtml", "xml",    "txt",
                                                        "text", "gif",  "jpg",   "jpeg",  "png",    "bmp",
                                                        "svg",  "svgz", "webloc", "ftploc", "fileloc", "url"};
    return extensions;
}

bool WindowRouter::isOpenableFileName(const std::string& name, bool isDirectory)
{
    if (isDirectory)
        return true;
    const std::size_t dot = name.rfind('.');
    // A leading dot marks a hidden file, not an extension, so ".html" is refused while "Page.HTML"
    // passes as "html". A name ending in a dot yields an empty extension, which is not in the
    // list.
    if (dot == std::string::npos || dot == 0)
        return false;
    const std::string ext = asciiLower(name.substr(dot + 1));
    const auto& list = openableExtensions();
    return std::find(list.begin(), list.end(), ext) != list.end();
}

void WindowRouter::openPanelDidEnd(const std::vector<std::string>& fileURLs, AppBrowserWindow* controller,
                                   const std::function<void(const std::string&)>& noteRecentDocument)
{
    std::vector<std::string> addresses;
    for (const std::string& url : fileURLs) {
        auto address = URLUtils::decodeLocalFileURL(url);
        // An undecodable file is skipped without stopping the others, and it is not noted as a
        // recent document.
        if (!address)
            continue;
        // The recent entry keeps the URL of the chosen file, not the address decoded from it.
        if (noteRecentDocument)
            noteRecentDocument(url);
        addresses.push_back(*address);
    }
    if (addresses.empty())
        return;
    if (controller)
        controller->openURLArray(addresses, kTabOpenPolicyReuseFromSelected, true);
    else
        openBrowserWindowWithURLs(addresses, nullptr, true);
}

bool WindowRouter::openServiceText(
    const std::optional<std::string>& text,
    const std::function<std::optional<std::vector<std::string>>(const std::string&)>& resolveShortcut)
{
    if (!text)
        return false;
    std::optional<std::vector<std::string>> urls = resolveShortcut ? resolveShortcut(*text) : std::nullopt;
    // One resolved address may reuse an open tab through showURL(); any other count, even an empty
    // list, goes to a new window.
    if (urls && urls->size() == 1)
        showURL(urls->front());
    else if (urls)
        openBrowserWindowWithURLs(*urls, nullptr, false);
    else
        showURL(StringUtils::stringByRemovingCharactersInSet(*text, CharacterSet::whitespaceAndNewlineCharacterSet()));
    // Reports that there was text to handle, not that an address was accepted.
    return true;
}

std::optional<std::string> WindowRouter::addressForOpenURLCommand(const std::string& input)
{
    std::string text = URLUtils::externalURLStringWithASCIIHost(input);
    // Only the user's own home is expanded: with the home "/home/u", "~/a.html" becomes
    // "/home/u/a.html", while "~name/a.html" stays as it is.
    if (!text.empty() && text[0] == '~' && (text.size() == 1 || text[1] == '/'))
        text = std::string(g_get_home_dir()) + text.substr(1);

    std::string scheme;
    if (gchar* s = g_uri_parse_scheme(text.c_str())) {
        scheme = s;
        g_free(s);
    } else if (std::size_t colon = text.find(':'); colon != std::string::npos) {
        // Catches prefixes that GLib does not accept as a scheme. In "my_app:x" the colon comes
        // before any slash, so "my_app" is taken as the scheme and refused below; in "/tmp/a:b"
        // the slash comes first and there is no scheme.
        if (text.find('/') == std::string::npos || text.find('/') > colon)
            scheme = text.substr(0, colon);
    }
    // Text without a scheme skips this list but still has to pass the check at the end.
    if (!scheme.empty()) {
        static const char* const accepted[] = {"http", "https", "ftp", "file", "data", "about", "view-source"};
        const std::string lower = asciiLower(scheme);
        if (std::none_of(std::begin(accepted), std::end(accepted), [&](const char* a) { return lower == a; }))
            return std::nullopt;
    }

    std::optional<std::string> address = text;
    // File addresses are decoded first, so the final check sees the address that is returned and
    // not the one typed.
    if (asciiLower(scheme) == "file")
        address = URLUtils::decodeLocalFileURL(text);
    if (!address || !URLUtils::isSafeExternalBrowserURLString(std::string_view(*address)))
        return std::nullopt;
    return address;
}

} // namespace orvane

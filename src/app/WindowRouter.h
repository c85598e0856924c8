#pragma once
// How the application shell finds browser windows and opens windows and
// addresses: window queries, new windows on one address or a list, the routing
// of addresses from outside the program, bookmarks and folders by open
// behaviour, and the commands that need a window even when none exists.
// Everything goes through the AppWindowSystem the window layer registered.

#include "app/AppWindows.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// A bookmark or a folder to open, as the bookmarks layer describes it.
struct BookmarkOpenItem {
    enum class Kind { Bookmark, Folder, Other };
    Kind kind = Kind::Other;
    std::string url;                    // a bookmark's address
    std::vector<std::string> childURLs; // a folder's bookmark addresses, in order
    bool isGroup = false;               // a folder that is a tab group
};

// Open behaviours.
inline constexpr int kOpenBehaviorCurrentTab = 0;
inline constexpr int kOpenBehaviorCommandClick = 1;
inline constexpr int kOpenBehaviorCurrentTabOnly = 2;
inline constexpr int kOpenBehaviorNewWindow = 3;
inline constexpr int kOpenBehaviorNewTab = 4;

// The decision for a bookmark's open behaviour.
struct BookmarkOpenPlan {
    bool newWindow = false;
    bool behindGivenWindow = false; // the new window goes just behind the given one
    bool currentTab = false;
    bool background = false;
};

class WindowRouter {
public:
    // `removingWebsiteData` answers whether website data is being removed
    // (no window opens meanwhile).
    explicit WindowRouter(std::function<bool()> removingWebsiteData = {});

    // Window queries.
    std::vector<AppBrowserWindow*> browserWindows() const;
    AppBrowserWindow* frontmostBrowserWindow() const;
    AppBrowserWindow* mainWindowBrowserController() const;
    AppBrowserWindow* keyWindowBrowserController() const;
    std::vector<AppBrowserWindow*> allBrowserWindows() const;

    // W and T over browserWindows(), and their class:
    // 0 no window, 1 one window with at most one tab, 2 several windows of one
    // tab each, 3 one window with several tabs, 4 several windows with more tabs.
    std::size_t totalTabCount() const;
    int tabsAndWindows() const;
    static int tabsAndWindows(std::size_t windows, std::size_t tabs);

    // Opening.
    AppBrowserWindow* openBrowserWindowWithURL(const std::optional<std::string>& url,
                                               const std::optional<std::string>& referrer, AppBrowserWindow* behind,
                                               bool allowPopups);
    AppBrowserWindow* openBrowserWindowWithURLs(const std::vector<std::string>& urls, AppBrowserWindow* behind,
                                                bool allowPopups);
    void showURL(const std::string& url);
    void loadApplicationPage(const std::string& url);
    static BookmarkOpenPlan planBookmarkOpen(int openBehavior, bool middleClickOpensTab, bool loadInBackground,
                                             bool reverseBgToggle, bool haveWindow);
    void loadBookmark(const BookmarkOpenItem& item, AppBrowserWindow* bwc, int openBehavior, bool reverseBgToggle);

    // Commands.
    void newWindow();
    void newTab();
    void goHome();
    void openLocation();
    void doSearch();
    // A click on the application icon while it runs; `initialized`: start-up done.
    void reopen(bool initialized);
    // Opened from the desktop or the command line: a link file gives the address
    // it holds, another file its own address. False when the file gives none.
    bool openFile(const std::string& path);
    // The open panel: which entries it offers (folders and the page, image,
    // text and link-file extensions), and the files chosen in it (file addresses).
    // Each that gives an address is noted as a recent document; the addresses
    // open in the given window from its selected tab on, else in a new window.
    static bool isOpenableFileName(const std::string& name, bool isDirectory);
    static const std::vector<std::string>& openableExtensions();
    void openPanelDidEnd(const std::vector<std::string>& fileURLs, AppBrowserWindow* controller,
                         const std::function<void(const std::string&)>& noteRecentDocument);
    // The Services entry: a bookmark keyword (resolved by `resolveShortcut`) or an address.
    // False when there is no text.
    bool openServiceText(const std::optional<std::string>& text,
                         const std::function<std::optional<std::vector<std::string>>(const std::string&)>& resolveShortcut);
    // The open-address request: the address it opens, or nothing when it is dropped.
    static std::optional<std::string> addressForOpenURLCommand(const std::string& text);

    // An address for the next new window instead of the home page ("url").
    const std::optional<std::string>& startURL() const { return m_startURL; }
    void setStartURL(std::optional<std::string> url) { m_startURL = std::move(url); }

private:
    bool removingWebsiteData() const { return m_removingWebsiteData && m_removingWebsiteData(); }

    std::function<bool()> m_removingWebsiteData;
    std::optional<std::string> m_startURL;
};

} // namespace orvane

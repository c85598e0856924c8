// The window's command validation table, menu-item and toolbar-item
// validation, and the small rules of the window commands.
#include "browser/window/WindowCommandRules.h"
#include "platform/Localization.h"

#include <gtest/gtest.h>

using namespace orvane;
using R = WindowCommandRules;

namespace {

// An ordinary page in the front tab of a key window with three tabs.
WindowCommandState page()
{
    // Fields not set here keep their defaults, and the tests lean on that: with this state
    // unchanged, forward:, stop: and makeTextDefaultSize: are expected to be disabled. A new
    // default in the struct can therefore change results far from here.
    WindowCommandState s;
    s.hasFrontTab = true;
    s.currentURI = "http://example.com/";
    s.frontTabEmpty = false;
    s.bookmarkable = true;
    // Counts while the toolbar is not loading. Once toolbarLoading is set, stopOrReload: follows
    // busy instead: the table expects it enabled with busy true and canReload false, and disabled
    // with busy false although canReload is still true.
    s.canReload = true;
    // Finding, filling forms and text zoom need a text page. Two rows go round this: page zoom
    // still works on an image, and find: works in the bookmark manager even with textBased false.
    s.textBased = true;
    s.canGoBack = true;
    s.webCanMakeBigger = true;
    s.webCanMakeSmaller = true;
    // Three tabs leave room on both sides of the limits: the rows lower the count to 2, where
    // closing the others is still possible, and to 1, where nextTab: and closeCurrentTab: must be
    // off.
    s.tabCount = 3;
    s.bookmarkableTabCount = 3;
    // closeCurrentTab: depends on these three together. The key window may close its tab; if
    // another window is key the command is off; if no window is key, the main window may. The rows
    // clear the flags in those combinations, so all must start out true.
    s.isKeyWindow = s.anyWindowIsKey = s.isMainWindow = true;
    s.enhancedMode = true;
    return s;
}

} // namespace

// Each row takes the ordinary page, makes one change to it and checks one selector. Unknown
// selectors are expected to be enabled, so a misspelt selector in a row that expects true would
// pass without testing its command.
TEST(WindowValidation, ActionTable)
{
    struct Case {
        // Printed when the row fails; the selector alone would not tell which row it was, since
        // many rows share one.
        const char* what;
        // Null leaves the ordinary page as it is. The state comes by reference, so a row can also
        // replace it whole, as the two "no tab" rows do with a default state.
        std::function<void(WindowCommandState&)> change;
        const char* selector;
        bool enabled;
    } cases[] = {
        {"back", nullptr, "back:", true},
        {"forward at end", nullptr, "forward:", false},
        {"stop idle", nullptr, "stop:", false},
        {"stop busy", [](auto& s) { s.busy = true; }, "stop:", true},
        {"reload", nullptr, "reload:", true},
        {"stopOrReload loading busy", [](auto& s) { s.toolbarLoading = s.busy = true; s.canReload = false; }, "stopOrReload:", true},
        {"stopOrReload loading not busy", [](auto& s) { s.toolbarLoading = true; }, "stopOrReload:", false},
        {"stopOrReload idle", nullptr, "stopOrReload:", true},
        {"next tab, one tab", [](auto& s) { s.tabCount = 1; }, "nextTab:", false},
        {"close others, two", [](auto& s) { s.tabCount = 2; }, "closeOtherTabs:", true},
        {"close tab, one tab", [](auto& s) { s.tabCount = 1; }, "closeCurrentTab:", false},
        {"close tab, key", [](auto& s) { s.tabCount = 2; }, "closeCurrentTab:", true},
        {"close tab, other window key", [](auto& s) { s.tabCount = 2; s.isKeyWindow = false; }, "closeCurrentTab:", false},
        {"close tab, none key, main", [](auto& s) { s.tabCount = 2; s.isKeyWindow = s.anyWindowIsKey = false; }, "closeCurrentTab:", true},
        {"close tab, none key, not main", [](auto& s) { s.isKeyWindow = s.anyWindowIsKey = s.isMainWindow = false; }, "closeCurrentTab:", false},
        {"bookmark", nullptr, "addBookmark:", true},
        {"bookmark blank", [](auto& s) { s.bookmarkable = false; }, "addBookmarkWithoutPrompt:", false},
        {"tab group one bookmarkable", [](auto& s) { s.bookmarkableTabCount = 1; }, "addTabGroup:", false},
        {"tab group two", [](auto& s) { s.bookmarkableTabCount = 2; }, "addTabGroupWithoutPrompt:", true},
        {"text bigger", nullptr, "makeTextBigger:", true},
        {"text bigger at max", [](auto& s) { s.webCanMakeBigger = false; }, "makeTextBigger:", false},
        {"text default at 1", nullptr, "makeTextDefaultSize:", false},
        {"text default zoomed", [](auto& s) { s.webAtDefaultSize = false; }, "makeTextDefaultSize:", true},
        {"text bigger image", [](auto& s) { s.textBased = false; s.imageBased = true; }, "makeTextBigger:", false},
        {"page bigger image", [](auto& s) { s.textBased = false; s.imageBased = true; }, "makePageBigger:", true},
        {"page smaller empty tab", [](auto& s) { s.frontTabEmpty = true; }, "makePageSmaller:", false},
        {"page smaller manager", [](auto& s) { s.currentURI = "about:history"; }, "makePageSmaller:", false},
        {"find page", nullptr, "find:", true},
        {"find image", [](auto& s) { s.textBased = false; }, "find:", false},
        {"find manager", [](auto& s) { s.currentURI = "about:bookmarks"; s.textBased = false; }, "find:", true},
        {"send internal", [](auto& s) { s.internalURI = true; }, "sendURL:", false},
        {"send blocked", [](auto& s) { s.blockedOverlayShowing = true; }, "sendURL:", false},
        {"send error page", [](auto& s) { s.loadErrorOverlayShowing = true; }, "sendURL:", true},
        {"source error page", [](auto& s) { s.loadErrorOverlayShowing = true; }, "viewSource:", false},
        {"source", nullptr, "viewPageSource:", true},
        {"fill image", [](auto& s) { s.textBased = false; }, "fillForm:", false},
        {"save page", nullptr, "savePage:", true},
        {"save blank", [](auto& s) { s.currentURI = "about:blank"; }, "savePage:", false},
        {"save empty", [](auto& s) { s.currentURI = ""; }, "savePage:", false},
        {"save config caps", [](auto& s) { s.currentURI = "ABOUT:CONFIG"; }, "savePage:", false},
        {"save error page", [](auto& s) { s.loadErrorOverlayShowing = true; }, "savePage:", false},
        {"print error page", [](auto& s) { s.loadErrorOverlayShowing = true; }, "printDocument:", true},
        {"print blocked", [](auto& s) { s.blockedOverlayShowing = true; }, "pageSetup:", false},
        {"print manager", [](auto& s) { s.currentURI = "about:bookmarks"; }, "printDocument:", false},
        {"history", nullptr, "manageHistory:", true},
        {"history manager no controller", [](auto& s) { s.currentURI = "about:history"; }, "manageHistory:", false},
        {"history manager says yes", [](auto& s) { s.currentURI = "about:history"; s.managerValidatesAction = [](const std::string&) { return true; }; }, "manageHistory:", true},
        {"unknown", nullptr, "frobnicate:", true},
        {"overview unknown", [](auto& s) { s.tabOverviewShowing = true; }, "frobnicate:", false},
        {"overview back", [](auto& s) { s.tabOverviewShowing = true; }, "back:", false},
        {"no tab reload", [](auto& s) { s = WindowCommandState{}; }, "reload:", false},
        {"no tab zoom", [](auto& s) { s = WindowCommandState{}; }, "makeTextBigger:", false},
    };
    for (const auto& c : cases) {
        // A fresh state for each row, so that one row's change can't leak into the next and the
        // order of the rows doesn't matter.
        WindowCommandState s = page();
        // Calling an empty std::function throws, and the rows with nullptr hold just that.
        if (c.change)
            c.change(s);
        // EXPECT rather than ASSERT: one wrong row doesn't hide the results of the rows after it.
        EXPECT_EQ(R::validateActionBySelector(s, c.selector), c.enabled) << c.what;
    }
}

TEST(WindowValidation, ManagerDetection)
{
    // The whole address is compared, without regard to case: capitals still match, while a
    // fragment after about:bookmarks makes it a different address.
    EXPECT_TRUE(R::bookmarkManagerIsVisible("about:history"));
    EXPECT_TRUE(R::bookmarkManagerIsVisible("ABOUT:BOOKMARKS"));
    EXPECT_FALSE(R::bookmarkManagerIsVisible("about:bookmarks#x"));
    EXPECT_FALSE(R::bookmarkManagerIsVisible("about:blank"));
}

TEST(WindowValidation, MenuItemsWithSheetTitlesAndStates)
{
    // With a sheet attached only the four search-engine commands stay enabled.
    WindowCommandState sheet = page();
    sheet.sheetAttached = true;
    // On the plain page reload:, addBookmark: and the unknown frobnicate: are enabled, so their
    // refusal here comes from the sheet alone.
    for (const char* a : {"back:", "reload:", "changeTabLayout:", "toggleTabThumbnailView:", "getInfo:", "findActions:",
                          "toggleVerticalTabSidebar:", "addBookmark:", "frobnicate:"})
        EXPECT_FALSE(R::validateMenuItem(sheet, a, 0).enabled) << a;
    for (const char* a : {"searchEngineChanged:", "installSearchPlugin:", "manageSearchEngines:", "findSearchEngines:"})
        EXPECT_TRUE(R::validateMenuItem(sheet, a, 0).enabled) << a;

    WindowCommandState s = page();
    // The third argument is the item's tag, which tells the two layout items apart. With
    // verticalTabs left unset, the item with tag 0 is checked and the one with tag 1 is not; both
    // can be chosen until the enhanced mode goes off.
    auto layout = R::validateMenuItem(s, "changeTabLayout:", 1);
    EXPECT_TRUE(layout.enabled);
    EXPECT_EQ(layout.state, ControlState::Off);
    EXPECT_EQ(R::validateMenuItem(s, "changeTabLayout:", 0).state, ControlState::On);
    s.enhancedMode = false;
    EXPECT_FALSE(R::validateMenuItem(s, "changeTabLayout:", 0).enabled);

    s = page();
    s.tabOverviewShowing = true;
    // The overview's own toggle has to survive the general refusal, or the menu could not close
    // the overview again. Its title turns to the hiding one, while reload: is off in the same
    // state.
    auto overview = R::validateMenuItem(s, "toggleTabThumbnailView:", 0);
    EXPECT_TRUE(overview.enabled);
    EXPECT_EQ(overview.title, localizedString("HideTabThumbnailView"));
    EXPECT_FALSE(R::validateMenuItem(s, "reload:", 0).enabled);

    s = page();
    auto rl = R::validateMenuItem(s, "toggleReadingList:", 0);
    // The title is filled in for a disabled item too, so the menu still reads properly when the
    // reading list is off.
    EXPECT_FALSE(rl.enabled);
    EXPECT_EQ(rl.title, "Show Reading List");
    s.readingListEnabled = s.readingListShowing = true;
    rl = R::validateMenuItem(s, "toggleReadingList:", 0);
    EXPECT_TRUE(rl.enabled);
    EXPECT_EQ(rl.title, "Hide Reading List");
    // Schemes are compared without regard to case. The reading list stays enabled for the file
    // check below, so that refusal is down to the scheme.
    s.activePageScheme = "HTTPS";
    EXPECT_TRUE(R::validateMenuItem(s, "addPageToReadingList:", 0).enabled);
    s.activePageScheme = "file";
    EXPECT_FALSE(R::validateMenuItem(s, "addPageToReadingList:", 0).enabled);

    s = page();
    s.verticalTabs = true;
    // The title names what the command will do, not the present state: a collapsed sidebar offers
    // to expand.
    s.verticalSidebarCollapsed = true;
    auto sidebar = R::validateMenuItem(s, "toggleVerticalTabSidebar:", 0);
    EXPECT_TRUE(sidebar.enabled);
    EXPECT_EQ(sidebar.title, localizedString("Expand Vertical Tab Bar"));

    s = page();
    auto info = R::validateMenuItem(s, "getInfo:", 0);
    EXPECT_TRUE(info.enabled);
    EXPECT_EQ(info.title, localizedString("Page Info"));
    // A blank page has no info to show. With the manager in front the manager itself is asked, and
    // the title changes from page to bookmark info.
    s.currentURI = "about:blank";
    EXPECT_FALSE(R::validateMenuItem(s, "getInfo:", 0).enabled);
    s.currentURI = "about:bookmarks";
    // Says yes to getInfo: and no to the rest, which proves that the selector is passed on to the
    // manager.
    s.managerValidatesAction = [](const std::string& a) { return a == "getInfo:"; };
    info = R::validateMenuItem(s, "getInfo:", 0);
    EXPECT_TRUE(info.enabled);
    EXPECT_EQ(info.title, localizedString("Bookmark Info"));
    EXPECT_FALSE(R::validateMenuItem(s, "findActions:", 2).enabled);

    s = page();
    // The tag picks the find action. Tag 2 needs an earlier search text and is off without one,
    // tag 7 works regardless, and tag 3 is enabled here once lastFindText is set.
    EXPECT_FALSE(R::validateMenuItem(s, "findActions:", 2).enabled);
    EXPECT_TRUE(R::validateMenuItem(s, "findActions:", 7).enabled);
    s.lastFindText = "x";
    EXPECT_TRUE(R::validateMenuItem(s, "findActions:", 3).enabled);
    // For this command the answer comes from the callback given as the last argument: the same
    // state and tag give both results.
    EXPECT_TRUE(R::validateMenuItem(s, "reloadSendersTab:", 4, [] { return true; }).enabled);
    EXPECT_FALSE(R::validateMenuItem(s, "reloadSendersTab:", 4, [] { return false; }).enabled);
}

TEST(WindowValidation, ToolbarItems)
{
    WindowCommandState s = page();
    s.canGoBack = false;
    auto back = R::validateToolbarItem(s, "Back Toolbar Item", "back:");
    EXPECT_FALSE(back.enabled);
    EXPECT_EQ(back.toolTip, localizedString("BackToolTip"));
    s.canGoBack = true;
    // A title and an address. The tool tip shows the title of the page behind; with no title it
    // falls back to the plain text, not to the address.
    s.backEntry = {"Earlier", "http://a/"};
    back = R::validateToolbarItem(s, "Back Toolbar Item", "back:");
    EXPECT_TRUE(back.enabled);
    EXPECT_NE(back.toolTip->find("Earlier"), std::string::npos);
    s.backEntry = {std::nullopt, "http://a/"};
    EXPECT_EQ(R::validateToolbarItem(s, "Back Toolbar Item", "back:").toolTip, localizedString("BackToolTip"));

    // Loading picks the stop image, and busy is what enables the button while loading. Setting one
    // without the other would give a stop button that can't be pressed.
    s.toolbarLoading = true;
    s.busy = true;
    auto rs = R::validateToolbarItem(s, "Reload Stop Toolbar Item", "stopOrReload:");
    EXPECT_TRUE(rs.enabled);
    EXPECT_EQ(rs.image, "stop");
    s.toolbarLoading = s.busy = false;
    EXPECT_EQ(R::validateToolbarItem(s, "Reload Stop Toolbar Item", "stopOrReload:").image, "reload");

    s = page();
    s.tabOverviewShowing = true;
    // The overview blocks these items even where their command would be allowed on the page, as
    // going back is here. Its own toggle stays enabled and gets the hiding tool tip.
    EXPECT_FALSE(R::validateToolbarItem(s, "Back Toolbar Item", "back:").enabled);
    EXPECT_FALSE(R::validateToolbarItem(s, "Sidebar Toolbar Item", "manageBookmarks:").enabled);
    EXPECT_FALSE(R::validateToolbarItem(s, "History Toolbar Item", "manageHistory:").enabled);
    auto overview = R::validateToolbarItem(s, "Tab Overview Toolbar Item", "toggleTabThumbnailView:");
    EXPECT_TRUE(overview.enabled);
    EXPECT_EQ(overview.toolTip, localizedString("HideTabOverviewToolTip"));

    s = page();
    s.currentURI = "about:bookmarks";
    auto manager = R::validateToolbarItem(s, "Sidebar Toolbar Item", "manageBookmarks:");
    EXPECT_TRUE(manager.enabled);
    // With the manager in front the same button closes it, so image and tool tip both switch to
    // hiding.
    EXPECT_EQ(manager.image, "hidemanager");
    EXPECT_EQ(manager.toolTip, localizedString("HideBookmarkMgrToolTip"));
    EXPECT_TRUE(R::validateToolbarItem(s, "Print Toolbar Item", "printDocument:").enabled == false);

    // Show All History with the manager in front asks the manager's toolbar
    // answer, not its menu answer; without a toolbar answer the menu one counts.
    s = page();
    s.currentURI = "about:history";
    s.managerValidatesAction = [](const std::string&) { return false; };
    EXPECT_FALSE(R::validateToolbarItem(s, "History Toolbar Item", "manageHistory:").enabled);
    // The menu answer set above is still no, so a yes here can come from the toolbar answer alone.
    // The next pair is the reverse: a toolbar no beats a menu yes.
    s.managerValidatesToolbarItem = [](const std::string& a) { return a == "manageHistory:"; };
    EXPECT_TRUE(R::validateToolbarItem(s, "History Toolbar Item", "manageHistory:").enabled);
    s.managerValidatesToolbarItem = [](const std::string&) { return false; };
    s.managerValidatesAction = [](const std::string&) { return true; };
    EXPECT_FALSE(R::validateToolbarItem(s, "History Toolbar Item", "manageHistory:").enabled);
    s.tabOverviewShowing = true;
    // Both answers are now yes, which leaves the open overview as the reason for the refusal.
    s.managerValidatesToolbarItem = [](const std::string&) { return true; };
    EXPECT_FALSE(R::validateToolbarItem(s, "History Toolbar Item", "manageHistory:").enabled);
}

TEST(WindowCommands, HistoryMenus)
{
    // Stands in for the history: the entry at index 3 gets a title of 100 letters to force
    // shortening, the others short ones.
    auto title = [](int i) { return i == 3 ? std::string(100, 'x') : "Page " + std::to_string(i); };
    // Current index 2 of 5 entries. Each menu starts with an item without a title, then lists
    // entries from the nearest outwards: tags 1 and 0 going back, 3 and 4 going forward. The tag
    // is the history index, so the shared action can tell which entry was chosen.
    auto back = R::backMenu(2, 5, title, nullptr);
    ASSERT_EQ(back->numberOfItems(), 3);
    EXPECT_EQ(back->itemAtIndex(0)->title(), "");
    EXPECT_EQ(back->itemAtIndex(1)->tag(), 1);
    EXPECT_EQ(back->itemAtIndex(2)->tag(), 0);
    EXPECT_EQ(back->itemAtIndex(1)->action(), "historyItemAction:");
    auto forward = R::forwardMenu(2, 5, title, nullptr);
    ASSERT_EQ(forward->numberOfItems(), 3);
    EXPECT_EQ(forward->itemAtIndex(1)->tag(), 3);
    EXPECT_EQ(forward->itemAtIndex(2)->tag(), 4);
    // 80 characters with the ellipsis in the middle.
    const std::string& cut = forward->itemAtIndex(1)->title();
    // Sizes count bytes: 80 kept letters plus the three bytes of the ellipsis in UTF-8 make 83.
    // The ellipsis starts at byte 40, with 40 letters on either side.
    EXPECT_EQ(cut.size(), 80u + std::string("…").size());
    EXPECT_EQ(cut.substr(40, 3), "…");
    // At either end of the history there is nothing to list, and the untitled first item is all
    // that remains.
    EXPECT_EQ(R::backMenu(0, 5, title, nullptr)->numberOfItems(), 1);
    EXPECT_EQ(R::forwardMenu(4, 5, title, nullptr)->numberOfItems(), 1);
}

TEST(WindowCommands, SmallRules)
{
    // From index 2 both manager addresses are passed over, which gives 0. The result is -1 when no
    // ordinary page comes before, and also when the last argument is false, even though index 0
    // holds one in the third call.
    EXPECT_EQ(R::historyIndexOfPageBeforeBookmarkManager({"http://a/", "about:history", "about:bookmarks"}, 2, true), 0);
    EXPECT_EQ(R::historyIndexOfPageBeforeBookmarkManager({"about:bookmarks"}, 0, true), -1);
    EXPECT_EQ(R::historyIndexOfPageBeforeBookmarkManager({"http://a/", "about:bookmarks"}, 1, false), -1);

    // Title and address are escaped, so an ampersand in a title can't start a new field of the
    // mail link. The address is put in angle brackets, escaped as %3C and %3E. A missing title
    // gives an empty subject; a missing address gives no link.
    EXPECT_EQ(R::mailURLForPage("a&b", "http://x/?q=1"), "mailto:?subject=a%26b&body=%3Chttp%3A%2F%2Fx%2F%3Fq%3D1%3E");
    EXPECT_EQ(R::mailURLForPage(std::nullopt, "http://x/"), "mailto:?subject=&body=%3Chttp%3A%2F%2Fx%2F%3E");
    EXPECT_FALSE(R::mailURLForPage("t", std::nullopt));
    EXPECT_EQ(R::viewSourceAddress("http://x/"), "view-source:http://x/");
    EXPECT_FALSE(R::viewSourceAddress(""));

    using K = R::BarChildKind;
    std::vector<K> bar = {K::Separator, K::Bookmark, K::Folder, K::TabGroup, K::Bookmark};
    // The index counts bookmarks and tab groups, skipping separators and folders, and the result
    // is the position among all children: 0 gives 1, 1 gives 3 past the folder at 2, and 2 gives
    // 4.
    EXPECT_EQ(R::bookmarkBarChildForIndex(bar, 0, true), 1u);
    EXPECT_EQ(R::bookmarkBarChildForIndex(bar, 1, true), 3u);
    EXPECT_EQ(R::bookmarkBarChildForIndex(bar, 2, true), 4u);
    // No result when the index runs past the last countable child, when the final argument is
    // false, or when the bar is empty.
    EXPECT_FALSE(R::bookmarkBarChildForIndex(bar, 3, true));
    EXPECT_FALSE(R::bookmarkBarChildForIndex(bar, 0, false));
    EXPECT_FALSE(R::bookmarkBarChildForIndex({}, 0, true));

    std::string group = R::tabGroupTitle(3, "Second");
    // The count and the tab's title must both appear; the wording around them is left open, so the
    // text can change without breaking this.
    EXPECT_NE(group.find('3'), std::string::npos);
    EXPECT_NE(group.find("Second"), std::string::npos);
}

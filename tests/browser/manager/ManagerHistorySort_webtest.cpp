// The manager's sort button while History is shown, in a real browser window:
// it pops up the history outline's grouping, column and order items, a click
// on one regroups or re-sorts the rows and moves the check marks, and the
// grouping is remembered for the next manager. The window's Show All History
// toolbar item follows the manager: off while History is in front, on again
// for a bookmark collection or a page. The sort chosen is kept from start to
// start.
#include "bookmarks/BookmarkManager.h"
#include "bookmarks/ui/AddBookmarkDialogController.h"
#include "browser/toolbar/BrowserToolbarModel.h"
#include "browser/manager/HistoryViewRules.h"
#include "browser/manager/ui/BookmarkViewController.h"
#include "browser/toolbar/ui/BrowserToolbar.h"
#include "browser/window/ui/BrowserWindowCommands.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "browser/manager/ui/HistoryOutlineViewDelegate.h"
#include "location/HistoryStore.h"
#include "location/HistoryTree.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/ui/MenuBridge.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "support/RealPointer.h"
#include "support/Screenshot.h"
#include "support/TestEnvironment.h"
#include "support/WebTestUtil.h"
#include "toolkit/ui/ExtendedListViewWidget.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;
namespace I = ToolbarItemIdentifiers;

namespace {

// The helpers are static and the state they work on is shared by the whole process: the bookmark
// manager, the history store, the user defaults and the list of windows. SetUp therefore has to
// bring that state to a known start, and TearDown has to get rid of the windows, or one test's
// sort and rows would show up in the next.
struct ManagerHistorySort : ::testing::Test {
    // The defaults entry for the outline's sort. Its value is a dictionary with "sortcolumn_id"
    // and "sort_descending", as the second test reads it back from disk. A changed key here would
    // leave an old sort in place and break the expected start of last visit, descending.
    static constexpr const char* kSortKey = "ExtendedOutlineView Sort HistoryOutlineView";

    void SetUp() override
    {
        // GTK comes up first, and the web directories are set before either test creates a window.
        ensureGtk();
        std::string base = std::string(g_get_home_dir()) + "/web-session";
        QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
        PreferenceManager::sharedInstance().setPref(kOrvanePrefEnhancedMode, false);
        // Dropping the shared manager makes the next call build a fresh one, so bookmarks of an
        // earlier test don't carry over. Loading synchronously lets the assertion below check the
        // result without running the loop.
        BookmarkManager::destroySharedManagerForTesting();
        auto& m = BookmarkManager::sharedBookmarkManager();
        m.loadBookmarksLoadingSynchronously(true);
        ASSERT_TRUE(m.bookmarksLoaded());
        // Both remembered choices are cleared, the grouping by an empty Value and the sort by
        // removal. The tests then start from grouping by date and last visit descending.
        UserDefaults::standard().setObject(HistoryViewRules::kHistoryViewDefaultsKey, Value());
        UserDefaults::standard().removeObject(kSortKey);
        auto& store = HistoryStore::sharedHistoryStore();
        // The visits go in as Beta, Alpha, Gamma, which is neither title order nor its reverse, so
        // a list left in visit order can't pass for one sorted by title. The first element spells
        // out std::pair because the element type of the list is deduced from it; the bare braces
        // after it have no type of their own.
        for (auto [url, title] : {std::pair{"http://beta.example/b", "Beta"}, {"http://alpha.example/a", "Alpha"},
                                  {"http://gamma.example/g", "Gamma"}}) {
            store.addVisitToURL(url);
            // The title is the first argument here and the address the second, the other way round
            // from the pair.
            store.setTitle(std::string(title), url);
        }
        ASSERT_TRUE(store.flushPendingWrites());
    }
    void TearDown() override
    {
        // Closing is only complete once the controllers have left the list, so the loop runs until
        // it is empty, for at most 5 seconds, and a little longer for work still queued. The
        // bookmark manager goes last because open windows may still use it.
        for (auto* c : BrowserWindowController::allControllers())
            c->close();
        RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
        RunLoop::runFor(0.1);
        BookmarkManager::destroySharedManagerForTesting();
    }

    // Loads the address and waits up to 15 seconds for the manager's view to be loaded, placed in
    // a parent and mapped. A function that returns a value can't use ASSERT, so failures here are
    // only recorded and the caller has to assert on the returned pointer before going on.
    static BookmarkViewController* show(BrowserWindowController* c, const std::string& url)
    {
        c->loadURL(url);
        BookmarkViewController* manager = c->commands()->bookmarkViewControllerForCurrentTab();
        EXPECT_TRUE(manager);
        EXPECT_TRUE(RunLoop::runUntil([&] {
            return manager->isLoaded() && gtk_widget_get_parent(manager->bookmarksEditingView()) &&
                   gtk_widget_get_mapped(manager->bookmarksEditingView());
        }, 15));
        return manager;
    }
    // The identifiers of the outline's top rows (folders) or the titles of its pages.
    static std::vector<std::string> rows(HistoryOutlineViewDelegate& d)
    {
        std::vector<std::string> out;
        // A page adds its title and a folder its identifier, so one list shows both the grouping
        // and the order. Rows without an item are left out, which can make the result shorter than
        // numberOfRows.
        for (long r = 0; r < d.outlineView().numberOfRows(); ++r)
            if (HistoryItemRef item = d.itemAtRow(r))
                out.push_back(item->isSiteItem() ? item->title() : item->identifier());
        return out;
    }
    static MenuItem* itemTitled(Menu& menu, const char* key)
    {
        // Looks the item up by its localized title, so the tests name keys and don't depend on the
        // language in use.
        return menu.itemWithTitle(localizedString(key));
    }
    // The check mark the open menu shows for an item.
    static bool checked(MenuBridge& bridge, MenuItem& item)
    {
        // The state comes back as a new reference or as null, hence the unref below. The type is
        // tested before the value is read, because g_variant_get_boolean accepts only a boolean.
        // An item with no state, or one of another type, counts as unchecked.
        GVariant* state = g_action_group_get_action_state(bridge.actionGroup(), MenuBridge::actionName(item).c_str());
        bool on = state && g_variant_is_of_type(state, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(state);
        if (state)
            g_variant_unref(state);
        return on;
    }
    // Titles come out in menu order with separators skipped, so an expected list must follow that
    // order: grouping, column, direction. Comparing the full list also proves that no second item
    // of a group has kept its mark.
    static std::vector<std::string> checkedTitles(MenuBridge& bridge, Menu& menu)
    {
        std::vector<std::string> out;
        for (const auto& item : menu.items())
            if (!item->isSeparatorItem() && checked(bridge, *item))
                out.push_back(item->title());
        return out;
    }
    static GtkWidget* labelWithText(GtkWidget* root, const std::string& text)
    {
        // The search goes depth first and takes the first match. A label that isn't mapped is
        // passed over, since a click needs something visible on the screen; its children and
        // siblings are still searched.
        if (GTK_IS_LABEL(root) && text == gtk_label_get_text(GTK_LABEL(root)) && gtk_widget_get_mapped(root))
            return root;
        for (GtkWidget* child = gtk_widget_get_first_child(root); child; child = gtk_widget_get_next_sibling(child))
            if (GtkWidget* found = labelWithText(child, text))
                return found;
        return nullptr;
    }
    // Opens the sort menu from the sort button: with a real click the first
    // time, then by the button's click signal (a press right after a popover
    // closed may be taken by its ending grab).
    static MenuBridge* openSortMenu(BookmarkViewController* manager, bool realClick = false)
    {
        GtkWidget* button = manager->sortButton();
        EXPECT_TRUE(gtk_widget_get_sensitive(button));
        if (realClick)
            EXPECT_TRUE(RealPointer::click(button, gtk_widget_get_width(button) / 2.0, gtk_widget_get_height(button) / 2.0, 1));
        else
            g_signal_emit_by_name(button, "clicked");
        // The bridge is fetched again on each pass because it may not be there until the click has
        // been handled. Being open isn't enough: the popover must also be mapped before its labels
        // can be found. After a timeout the result may be null or a closed bridge.
        MenuBridge* bridge = nullptr;
        EXPECT_TRUE(RunLoop::runUntil([&] {
            bridge = manager->historySortMenuBridge();
            return bridge && bridge->isOpen() && bridge->popover() && gtk_widget_get_mapped(bridge->popover());
        }, 5));
        return bridge;
    }
    // Chooses an item of the open menu with a real click on it.
    static void choose(MenuBridge* bridge, const char* key)
    {
        // ASSERT leaves only this function, so after a failure the calling test carries on and its
        // next row check fails as well.
        ASSERT_TRUE(bridge && bridge->popover());
        // The click point is worked out from the label's width and height, which are settled only
        // once the popover has been laid out and painted.
        ASSERT_TRUE(waitForPaintedFrames(bridge->popover(), 5));
        GtkWidget* label = labelWithText(bridge->popover(), localizedString(key));
        ASSERT_TRUE(label) << key;
        ASSERT_TRUE(RealPointer::moveToInPlace(label, gtk_widget_get_width(label) / 2.0, gtk_widget_get_height(label) / 2.0));
        ASSERT_TRUE(RealPointer::press(1));
        ASSERT_TRUE(RealPointer::release(1));
        // Waiting for the bridge to close and the popover to unmap keeps the next openSortMenu
        // from taking the old popover for a new one.
        EXPECT_TRUE(RunLoop::runUntil([&] { return !bridge->isOpen() && !gtk_widget_get_mapped(bridge->popover()); }, 5))
            << key;
    }
    static bool historyItemSensitive(BrowserWindowController* c)
    {
        // A missing item gives false just like a disabled one. The first test asserts that the
        // widget exists before it relies on a false result.
        GtkWidget* w = c->commands()->toolbar()->itemWidget(I::kHistory);
        return w && gtk_widget_get_sensitive(w);
    }
};

} // namespace

TEST_F(ManagerHistorySort, SortButtonRegroupsAndResortsTheHistoryAndMovesTheCheckMarks)
{
    if (!RealPointer::available())
        GTEST_SKIP() << "no X display with XTest";
    auto* c = BrowserWindowController::create();
    c->showWindow();
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(c->window())); }, 5));
    // Show All History on the toolbar; the toolbar re-validates by itself.
    BrowserToolbar& toolbar = *c->commands()->toolbar();
    // The item enters the configuration first and the toolbar is then reloaded, so that the widget
    // asserted next exists.
    ASSERT_TRUE(toolbar.configuration().insertItem(I::kHistory, 0));
    toolbar.reloadItems();
    ASSERT_TRUE(toolbar.itemWidget(I::kHistory));
    // A plain page gives the starting point: the item is seen enabled here, so its later change
    // can be put down to History being shown.
    c->loadURL("about:blank");
    EXPECT_TRUE(RunLoop::runUntil([&] { return historyItemSensitive(c); }, 5));

    BookmarkViewController* manager = show(c, "about:history");
    ASSERT_TRUE(manager && manager->historyShown());
    HistoryOutlineViewDelegate& history = *manager->historyOutlineViewDelegate();
    EXPECT_TRUE(RunLoop::runUntil([&] { return !historyItemSensitive(c); }, 5))
        << "Show All History while History is shown";
    ASSERT_TRUE(RunLoop::runUntil([&] { return rows(history) == std::vector<std::string>{"age_in_days:0"}; }, 5))
        << testing::PrintToString(rows(history));

    // First shown: by date, the last visit first.
    MenuBridge* bridge = openSortMenu(manager, true);
    ASSERT_TRUE(bridge);
    // The same menu object is used for all the openings below; only the bridge is fetched anew
    // each time.
    Menu& menu = history.sortMenu();
    EXPECT_EQ(checkedTitles(*bridge, menu),
              (std::vector<std::string>{localizedString("HistoryGroupByDate"), localizedString("HistorySortByLastVisit"),
                                        localizedString("HistorySortDescending")}));
    EXPECT_FALSE(saveScreenshot(bridge->popover(), "manager-history-sort-menu.png").empty());
    choose(bridge, "HistoryGroupBySite");
    // Host folders stay in name order while the pages are sorted by visit.
    EXPECT_EQ(rows(history), (std::vector<std::string>{"site:alpha.example", "site:beta.example", "site:gamma.example"}));
    EXPECT_EQ(UserDefaults::standard().stringForKey(HistoryViewRules::kHistoryViewDefaultsKey), "site");

    bridge = openSortMenu(manager);
    ASSERT_TRUE(bridge);
    EXPECT_EQ(checkedTitles(*bridge, menu),
              (std::vector<std::string>{localizedString("HistoryGroupBySite"), localizedString("HistorySortByLastVisit"),
                                        localizedString("HistorySortDescending")}));
    // Choosing a column leaves the direction alone. It is still descending, so the host folders
    // turn from alpha, beta, gamma to gamma, beta, alpha.
    choose(bridge, "HistorySortByTitle");
    EXPECT_EQ(rows(history), (std::vector<std::string>{"site:gamma.example", "site:beta.example", "site:alpha.example"}));
    EXPECT_EQ(history.historyTree().sortColumnIdentifier(), "title");

    bridge = openSortMenu(manager);
    ASSERT_TRUE(bridge);
    EXPECT_EQ(checkedTitles(*bridge, menu),
              (std::vector<std::string>{localizedString("HistoryGroupBySite"), localizedString("HistorySortByTitle"),
                                        localizedString("HistorySortDescending")}));
    // Without grouping the rows are pages, so rows() now gives titles instead of "site:"
    // identifiers. Column and direction carry over from the step before.
    choose(bridge, "HistoryNoGrouping");
    EXPECT_EQ(rows(history), (std::vector<std::string>{"Gamma", "Beta", "Alpha"}));

    bridge = openSortMenu(manager);
    ASSERT_TRUE(bridge);
    choose(bridge, "HistorySortAscending");
    EXPECT_EQ(rows(history), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));

    bridge = openSortMenu(manager);
    ASSERT_TRUE(bridge);
    EXPECT_EQ(checkedTitles(*bridge, menu),
              (std::vector<std::string>{localizedString("HistoryNoGrouping"), localizedString("HistorySortByTitle"),
                                        localizedString("HistorySortAscending")}));
    // The menu's own items are enabled with nothing selected.
    for (const char* key : {"HistoryGroupByDate", "HistorySortByAddress", "HistorySortDescending"})
        EXPECT_TRUE(g_action_group_get_action_enabled(bridge->actionGroup(),
                                                      MenuBridge::actionName(*itemTitled(menu, key)).c_str()))
            << key;
    // The sort is still title ascending, but all three visits fall in one day's folder, so a
    // single row remains.
    choose(bridge, "HistoryGroupByDate");
    EXPECT_EQ(rows(history), (std::vector<std::string>{"age_in_days:0"}));

    // With a sheet on the window every item of the menu is disabled.
    auto* sheet = AddBookmarkDialogController::controller();
    sheet->showDialogWithLocationsAndTitles({}, true, c->window());
    ASSERT_TRUE(RunLoop::runUntil([&] { return AddBookmarkDialogController::sheetOnWindow(c->window()) != nullptr; }, 5));
    // The sheet disables the items, not the button: openSortMenu expects the button to be
    // sensitive and the menu to open as before.
    bridge = openSortMenu(manager);
    ASSERT_TRUE(bridge);
    for (const auto& item : menu.items())
        if (!item->isSeparatorItem())
            EXPECT_FALSE(g_action_group_get_action_enabled(bridge->actionGroup(), MenuBridge::actionName(*item).c_str()))
                << item->title();
    // No item can be chosen now, so the menu is closed by cancelling it, before the sheet is taken
    // down.
    bridge->cancelTracking(menu, false);
    RunLoop::runUntil([&] { return !bridge->isOpen(); }, 5);
    sheet->cancelAddBookmark();
    ASSERT_TRUE(RunLoop::runUntil([&] { return AddBookmarkDialogController::sheetOnWindow(c->window()) == nullptr; }, 5));

    // A bookmark collection has the bookmark arrange menu on the same button,
    // and Show All History is on again.
    manager->selectContainerFolder(BookmarkManager::sharedBookmarkManager().bookmarkMenuFolder());
    EXPECT_FALSE(manager->historyShown());
    EXPECT_TRUE(RunLoop::runUntil([&] { return historyItemSensitive(c); }, 5));
    // History is reached here through its folder inside the manager and not by address, and the
    // toolbar item must follow that way too.
    manager->selectContainerFolder(BookmarkManager::sharedBookmarkManager().historyFolder());
    EXPECT_TRUE(RunLoop::runUntil([&] { return !historyItemSensitive(c); }, 5));
    c->loadURL("about:blank");
    EXPECT_TRUE(RunLoop::runUntil([&] { return historyItemSensitive(c); }, 5));
}

TEST_F(ManagerHistorySort, TheSortChosenIsKeptFromStartToStart)
{
    if (!RealPointer::available())
        GTEST_SKIP() << "no X display with XTest";
    auto* c = BrowserWindowController::create();
    c->showWindow();
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(c->window())); }, 5));
    BookmarkViewController* manager = show(c, "about:history");
    ASSERT_TRUE(manager && manager->historyShown());
    HistoryOutlineViewDelegate* history = manager->historyOutlineViewDelegate();
    // The grouping is set directly, since this test is about the sort. A flat list makes each row
    // a page, so the order of titles can be read straight from rows().
    history->setGrouping(kHistoryViewFlat);
    ExtendedOutlineView* outline = history->outlineView().outline();
    EXPECT_EQ(outline->sortColumnIdentifier(), std::optional<std::string>("last_visit"));
    EXPECT_TRUE(outline->sortDescending());
    // Only the number of rows is checked here; the order is compared after the sort by title.
    ASSERT_TRUE(RunLoop::runUntil([&] { return rows(*history).size() == 3; }, 5)) << testing::PrintToString(rows(*history));

    // A click on the title column's header sorts by title, from A.
    ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(c->window()), 5));
    GtkWidget* header = labelWithText(history->outlineWidget(), localizedString("HistoryColumnTitle"));
    ASSERT_TRUE(header);
    ASSERT_TRUE(RealPointer::click(header, gtk_widget_get_width(header) / 2.0, gtk_widget_get_height(header) / 2.0, 1));
    ASSERT_TRUE(RunLoop::runUntil([&] { return outline->sortColumnIdentifier() == std::optional<std::string>("title"); }, 5));
    // A header click on a new column starts ascending, although the sort was descending before.
    // The menu differs: choosing the title there kept the direction.
    EXPECT_FALSE(outline->sortDescending());
    EXPECT_EQ(rows(*history), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    // Stored at once: a program that ends with the manager open keeps it too.
    ASSERT_TRUE(UserDefaults::standard().synchronize());
    {
        // A second UserDefaults on the same path shows what is in the file, not what the shared
        // object holds in memory. The whole dictionary is compared, so an extra key would fail
        // too.
        UserDefaults onDisk(UserDefaults::standard().path());
        EXPECT_EQ(onDisk.objectForKey(kSortKey),
                  Value::dictionary({{"sortcolumn_id", "title"}, {"sort_descending", false}}));
    }

    // The next start: the window goes, the defaults are read again from the
    // disk, and a new window's history shows the same sort.
    c->close();
    // The window must be gone before the defaults are written and dropped, so that anything stored
    // while closing is in the file. The controller, manager, delegate and outline are all fetched
    // again below, because the old pointers belong to the closed window.
    ASSERT_TRUE(RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5));
    ASSERT_TRUE(UserDefaults::standard().synchronize());
    UserDefaults::resetStandard();
    c = BrowserWindowController::create();
    c->showWindow();
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(c->window())); }, 5));
    manager = show(c, "about:history");
    ASSERT_TRUE(manager && manager->historyShown());
    history = manager->historyOutlineViewDelegate();
    outline = history->outlineView().outline();
    EXPECT_EQ(outline->sortColumnIdentifier(), std::optional<std::string>("title"));
    EXPECT_FALSE(outline->sortDescending());
    // The outline holds the sort shown in the header and the tree the one applied to the items, so
    // both are checked.
    EXPECT_EQ(history->historyTree().sortColumnIdentifier(), "title");
    EXPECT_FALSE(history->historyTree().sortDescending());
    // Titles in the rows also show that the flat grouping came back, as setGrouping isn't called
    // for the new window.
    EXPECT_TRUE(RunLoop::runUntil([&] { return rows(*history) == std::vector<std::string>{"Alpha", "Beta", "Gamma"}; }, 5))
        << testing::PrintToString(rows(*history));
}

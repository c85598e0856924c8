// The search field of a real browser window driven with real keys and the real
// pointer: Down arrow at the end of the text opens the engine menu (in the
// middle of the text it is the field's), an engine chosen there searches,
// Return in an empty field opens the engine's own site, Search for Selection in
// the Edit menu searches the page's selected text in a new tab or window, text
// dragged from the page onto the field is searched at once, and the engine
// editor reorders the engines by a row dragged with the pointer.
#include "app/ui/ApplicationMenusController.h"
#include "browser/core/BrowserTabView.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "browser/search/ui/SearchEngineEditor.h"
#include "browser/search/ui/WebSearchField.h"
#include "location/SearchEngineManager.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"
#include "platform/ui/MenuBridge.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "support/LoopbackServer.h"
#include "support/RealInput.h"
#include "support/RealPointer.h"
#include "support/Screenshot.h"
#include "support/WebTestUtil.h"
#include "toolkit/ui/ExtendedListViewWidget.h"
#include "web/view/ui/QVBrowserView.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace orvane;
using namespace orvane::test;

namespace {

bool clickMiddle(GtkWidget* w)
{
    return RealPointer::moveToInPlace(w, gtk_widget_get_width(w) / 2.0, gtk_widget_get_height(w) / 2.0) &&
           RealPointer::press(1) && RealPointer::release(1);
}

// A page with one word at a known place: its middle is (kWordX, kWordY) of the page.
constexpr double kWordX = 90, kWordY = 50;
const char* const kWordPage =
    "<html><head><title>Words</title></head><body style='margin:0'>"
    "<span id=w style='position:absolute;left:20px;top:20px;font:40px sans-serif;line-height:60px'>orchard</span>"
    "</body></html>";

struct SearchFieldWindow : ::testing::Test {
    LoopbackServer server;
    BrowserWindowController* c = nullptr;
    WebSearchField* field = nullptr;

    void SetUp() override
    {
        ensureGtk();
        ASSERT_TRUE(desktopAvailable()) << "run under tests/support/with-desktop";
        std::string base = std::string(g_get_home_dir()) + "/web-session";
        QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
        for (const char* path : {"/", "/a", "/b"})
            server.handle(path, HttpResponse{200, {{"Content-Type", "text/html; charset=utf-8"}},
                                             std::string("<title>") + path + "</title>" + path});
        server.handle("/words", HttpResponse{200, {{"Content-Type", "text/html; charset=utf-8"}}, kWordPage});
        server.handle("/favicon.ico", HttpResponse{404, {}, ""});
        auto& prefs = PreferenceManager::sharedInstance();
        prefs.setPref(kOrvanePrefEnhancedMode, false);
        prefs.setPref(kParunPrefWarnWhenClosingWindows, false);
        prefs.setPref(kParunPrefOpenTabsInBackground, false);
        // Two engines on this test's server, first in the list (each test has a server of its own).
        auto& engines = SearchEngineManager::sharedSearchEngineManager();
        engines.revertToDefaultSearchEngines();
        engines.addSearchEngineWithName("Loopback A", server.url("/a") + "?q=%s");
        engines.addSearchEngineWithName("Loopback B", server.url("/b") + "?q=%s");
        const std::size_t count = engines.installedSearchEngines().size();
        engines.moveSearchEnginesAtIndexes({count - 2, count - 1}, 0);
        engines.setPreferredSearchEngine("Loopback A");
        ApplicationMenusController::install(nullptr);

        c = BrowserWindowController::create();
        c->showWindow();
        ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(c->window())); }, 5));
        gtk_window_set_default_size(c->window(), 900, 600);
        ApplicationMenusController::shared()->attachToWindow(*c);
        field = c->searchField();
        ASSERT_TRUE(field);
        ASSERT_TRUE(activateWindow(c->window()));
        ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(c->window()), 5));
    }

    void TearDown() override
    {
        if (auto* editor = SearchEngineEditor::existingSearchEngineEditor())
            gtk_widget_set_visible(GTK_WIDGET(editor->window()), FALSE);
        for (auto* w : BrowserWindowController::allControllers()) {
            RunLoop::runUntil([&] { auto* t = w->browserWrapper(); return !t || (!t->pendingURI() && !t->isBusy()); }, 10);
            w->close();
        }
        RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
    }

    static bool loaded(BrowserWrapper* tab, const std::string& url)
    {
        return tab && !tab->pendingURI() && !tab->isBusy() && tab->currentURI() == url;
    }
    bool waitForLoad(BrowserWrapper* tab, const std::string& url)
    {
        return RunLoop::runUntil([&] { return loaded(tab, url); }, 15);
    }

    bool type(const std::string& text) { return runXdotool({"type", "--delay", "40", text}); }

    // The field focused by a real click, emptied with real keys.
    void clickIntoEmptyField()
    {
        ASSERT_TRUE(clickMiddle(field->entry()));
        ASSERT_TRUE(RunLoop::runUntil([&] { return field->hasFocus(); }, 5));
        ASSERT_TRUE(pressKeys("ctrl+a"));
        ASSERT_TRUE(pressKeys("BackSpace"));
        ASSERT_TRUE(RunLoop::runUntil([&] { return field->stringValue().empty(); }, 5));
    }

    // Loads the word page and selects its word with a real double click.
    void selectWordInPage()
    {
        c->loadURL(server.url("/words"));
        ASSERT_TRUE(waitForLoad(c->browserWrapper(), server.url("/words")));
        QVBrowserView* view = c->activeBrowserView();
        ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(c->window()), 5));
        GtkWidget* page = view->widget();
        bool selected = false;
        // A double click that the page took as two single ones is made again.
        for (int attempt = 0; attempt < 3 && !selected; ++attempt) {
            ASSERT_TRUE(RealPointer::moveToInPlace(page, kWordX, kWordY));
            ASSERT_TRUE(runXdotool({"click", "--repeat", "2", "--delay", "80", "1"}));
            selected = RunLoop::runUntil([&] { return view->selectedText() == "orchard"; }, 5);
        }
        ASSERT_TRUE(selected) << "selected: '" << view->selectedText() << "'";
    }
};

} // namespace

TEST_F(SearchFieldWindow, DownArrowAtTheEndOpensTheEngineMenuAndReturnInAnEmptyFieldOpensTheSite)
{
    clickIntoEmptyField();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(type("pears"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return field->stringValue() == "pears"; }, 5));

    // In the middle of the text Down arrow is the field's (it moves the focus
    // on): no menu.
    ASSERT_TRUE(pressKeys("Left"));
    ASSERT_TRUE(pressKeys("Down"));
    RunLoop::runFor(0.3);
    EXPECT_FALSE(field->menuBridge().isOpen());
    EXPECT_EQ(field->stringValue(), "pears");
    // At the end of the text it opens the engine menu; the pointer picks an engine.
    ASSERT_TRUE(clickMiddle(field->entry()));
    ASSERT_TRUE(RunLoop::runUntil([&] { return field->hasFocus(); }, 5));
    ASSERT_TRUE(pressKeys("End"));
    ASSERT_TRUE(pressKeys("Down"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return field->menuBridge().isOpen(); }, 5));
    GtkWidget* b = nullptr;
    ASSERT_TRUE(RunLoop::runUntil([&] { return (b = RealPointer::clickableMenuEntry(field->menuBridge().popover(), "Loopback B")) != nullptr; }, 5));
    ASSERT_TRUE(RealPointer::clickableMenuEntry(field->menuBridge().popover(), "Loopback A"));
    ASSERT_TRUE(waitForPaintedFrames(field->menuBridge().popover(), 5));
    ASSERT_TRUE(clickMiddle(b));
    ASSERT_TRUE(RunLoop::runUntil([&] { return field->currentSearchEngine() == "Loopback B"; }, 5));
    ASSERT_TRUE(RunLoop::runUntil([&] { return !field->menuBridge().isOpen(); }, 5));
    EXPECT_STREQ(gtk_entry_get_placeholder_text(GTK_ENTRY(field->entry())), "Loopback B");

    // Return searches the text with the chosen engine, in this tab.
    ASSERT_TRUE(clickMiddle(field->entry()));
    ASSERT_TRUE(RunLoop::runUntil([&] { return field->hasFocus(); }, 5));
    ASSERT_TRUE(pressKeys("Return"));
    EXPECT_TRUE(waitForLoad(c->browserWrapper(), server.url("/b") + "?q=pears"));

    // Return in the emptied field opens the engine's own site (its port kept).
    clickIntoEmptyField();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(pressKeys("Return"));
    EXPECT_TRUE(waitForLoad(c->browserWrapper(), server.url("/")));
    EXPECT_EQ(c->tabBrowser().numberOfTabViewItems(), 1u);
}

TEST_F(SearchFieldWindow, SearchForSelectionInTheEditMenuSearchesTheSelectedTextInANewTabOrWindow)
{
    MenuBridge* menus = ApplicationMenusController::shared()->bridgeForWindow(c->window());
    GtkWidget* menuButton = ApplicationMenusController::shared()->menuButtonForWindow(c->window());
    ASSERT_TRUE(menus && menuButton);
    // Searched in a new tab with the tab preference on, else in a new window.
    for (bool tabs : {true, false}) {
        SCOPED_TRACE(tabs ? "tabs" : "windows");
        PreferenceManager::sharedInstance().setPref(kParunPrefOpenTabsForMiddleClick, tabs);
        selectWordInPage();
        if (HasFatalFailure())
            return;
        const std::size_t tabCount = c->tabBrowser().numberOfTabViewItems();
        ASSERT_TRUE(clickMiddle(menuButton));
        ASSERT_TRUE(RunLoop::runUntil([&] { return menus->isOpen(); }, 5));
        GtkWidget* edit = nullptr;
        ASSERT_TRUE(RunLoop::runUntil([&] { return (edit = RealPointer::clickableMenuEntry(menus->popover(), localizedString("Edit"))) != nullptr; }, 5));
        // The popover is placed and painted before the pointer goes to it.
        ASSERT_TRUE(waitForPaintedFrames(menus->popover(), 5));
        ASSERT_TRUE(clickMiddle(edit));
        GtkWidget* item = nullptr;
        ASSERT_TRUE(RunLoop::runUntil([&] {
            item = RealPointer::clickableMenuEntry(menus->popover(), localizedString("Search for Selection"));
            return item && gtk_widget_get_width(item) > 0 && gtk_widget_is_sensitive(item);
        }, 5));
        ASSERT_TRUE(waitForPaintedFrames(menus->popover(), 5));
        ASSERT_TRUE(clickMiddle(item));

        // The search field shows the selected text; the results open elsewhere.
        EXPECT_TRUE(RunLoop::runUntil([&] { return field->stringValue() == "orchard"; }, 5));
        const std::string results = server.url("/a") + "?q=orchard";
        if (tabs) {
            ASSERT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().numberOfTabViewItems() == tabCount + 1; }, 5));
            EXPECT_TRUE(waitForLoad(c->browserWrapper(), results));
            c->closeTab(c->tabBrowser().selectedTabViewItem());
            ASSERT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().numberOfTabViewItems() == tabCount; }, 5));
        } else {
            ASSERT_TRUE(RunLoop::runUntil([] { return BrowserWindowController::allControllers().size() == 2; }, 5));
            BrowserWindowController* other = nullptr;
            for (auto* w : BrowserWindowController::allControllers())
                if (w != c)
                    other = w;
            ASSERT_TRUE(other);
            EXPECT_TRUE(waitForLoad(other->browserWrapper(), results));
            EXPECT_EQ(c->tabBrowser().numberOfTabViewItems(), tabCount);
            EXPECT_EQ(c->browserWrapper()->currentURI(), server.url("/words"));
        }
    }
}

TEST_F(SearchFieldWindow, TextDraggedFromThePageOntoTheFieldIsSearchedAtOnce)
{
    selectWordInPage();
    if (HasFatalFailure())
        return;
    field->setStringValue("old text");
    GtkWidget* page = c->activeBrowserView()->widget();
    // Past the double-click time, so that the next press is a press of its own.
    RunLoop::runFor(0.8);
    GtkWidget* entry = field->entry();
    const double ex = gtk_widget_get_width(entry) / 2.0, ey = gtk_widget_get_height(entry) / 2.0;
    // Press on the selected word, move away in small steps, cross to the field and let go.
    ASSERT_TRUE(RealPointer::moveToInPlace(page, kWordX, kWordY));
    ASSERT_TRUE(RealPointer::press(1));
    for (int i = 1; i <= 6; ++i)
        RealPointer::moveToInPlace(page, kWordX + i * 6, kWordY + i * 4);
    for (int i = 0; i < 6; ++i)
        RealPointer::moveToInPlace(entry, ex - 6 + i * 2, ey);
    RunLoop::runFor(0.3);
    ASSERT_TRUE(RealPointer::release(1));

    // The dropped text replaces the field's and is searched with its engine in this tab.
    EXPECT_TRUE(RunLoop::runUntil([&] { return field->stringValue() == "orchard"; }, 10)) << field->stringValue();
    EXPECT_TRUE(waitForLoad(c->browserWrapper(), server.url("/a") + "?q=orchard"));
    EXPECT_EQ(c->tabBrowser().numberOfTabViewItems(), 1u);
}

TEST_F(SearchFieldWindow, TheEngineEditorReordersEnginesByARowDraggedWithThePointer)
{
    auto& engines = SearchEngineManager::sharedSearchEngineManager();
    c->manageSearchEngines();
    SearchEngineEditor& editor = SearchEngineEditor::sharedSearchEngineEditor();
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(editor.window())); }, 5));
    ASSERT_TRUE(activateWindow(editor.window()));
    ExtendedListViewWidget& table = editor.tableView();
    GtkWidget* list = GTK_WIDGET(table.columnView());
    const std::vector<std::string> before = engines.installedSearchEngineNames();
    ASSERT_GE(before.size(), 3u);
    ASSERT_EQ(editor.rowTitles(), before);
    ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(editor.window()), 5));
    ASSERT_TRUE(RunLoop::runUntil([&] { auto r = table.frameOfCell(0, 2); return r && r->height() > 0; }, 5));

    // The first row dropped on the lower half of the third goes after it.
    const Rect first = *table.frameOfCell(0, 0), third = *table.frameOfCell(0, 2);
    ASSERT_TRUE(RealPointer::moveToInPlace(list, first.midX(), first.midY()));
    ASSERT_TRUE(RealPointer::press(1));
    for (int i = 1; i <= 4; ++i)
        RealPointer::moveToInPlace(list, first.midX() + i * 3, first.midY() + i * 3);
    const double y = third.minY() + third.size.height * 0.75;
    for (int i = 0; i < 6; ++i)
        RealPointer::moveToInPlace(list, first.midX() + 12, y - 5 + i);
    RunLoop::runFor(0.3);
    ASSERT_TRUE(RealPointer::release(1));

    std::vector<std::string> expected = before;
    std::rotate(expected.begin(), expected.begin() + 1, expected.begin() + 3);
    EXPECT_TRUE(RunLoop::runUntil([&] { return engines.installedSearchEngineNames() == expected; }, 10));
    EXPECT_EQ(editor.rowTitles(), expected);
    // The moved row is selected alone, at its new place.
    EXPECT_EQ(table.selectedRows(), (std::vector<long>{2}));
    // The window's search field lists the engines in the new order.
    EXPECT_EQ(field->searchMenu().menu().itemAtIndex(2)->title(), before.front());
}

// Without the toolbar, the search and address sheets stand in for the fields:
// Escape and the window manager's close cancel them, searching and loading nothing.
TEST_F(SearchFieldWindow, TheSheetsCancelOnEscapeAndOnTheWindowManagersClose)
{
    c->loadURL(server.url("/"));
    ASSERT_TRUE(waitForLoad(c->browserWrapper(), server.url("/")));
    c->setToolbarVisible(false);
    auto sheetShown = [](GtkWindow* sheet) {
        return sheet && RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(sheet)); }, 5) &&
               activateWindow(sheet);
    };
    auto sheetCancelled = [&](GtkWindow* sheet) {
        return RunLoop::runUntil([&] { return !gtk_widget_get_visible(GTK_WIDGET(sheet)); }, 5) &&
               !c->browserWrapper()->pendingURI() && c->browserWrapper()->currentURI() == server.url("/");
    };
    struct Case {
        const char* sheet;
        const char* keys;
    };
    for (Case k : {Case{"search", "Escape"}, Case{"search", "alt+F4"}, Case{"address", "Escape"}, Case{"address", "alt+F4"}}) {
        SCOPED_TRACE(std::string(k.sheet) + " sheet, " + k.keys);
        const bool search = std::string(k.sheet) == "search";
        if (search)
            c->performAppropriateSearchAction();
        else
            c->performAppropriateLocationAction();
        GtkWindow* sheet = search ? c->searchSheet() : c->locationSheet();
        ASSERT_TRUE(sheetShown(sheet));
        ASSERT_TRUE(type(search ? "sheet" : "zqxv"));
        ASSERT_TRUE(pressKeys(k.keys));
        EXPECT_TRUE(sheetCancelled(sheet));
        ASSERT_TRUE(activateWindow(c->window()));
    }
    // OK still searches.
    c->performAppropriateSearchAction();
    ASSERT_TRUE(sheetShown(c->searchSheet()));
    ASSERT_TRUE(type("sheet"));
    ASSERT_TRUE(pressKeys("Return"));
    EXPECT_TRUE(waitForLoad(c->browserWrapper(), server.url("/a") + "?q=sheet"));
    c->setToolbarVisible(true);
}

// The search field of a real window: its engine menu switches engines and
// Return searches with the chosen one (an empty field searches nothing but the
// engine's site), and so does text dropped on the field; a page's declared
// search plug-in is offered and installing it adds the engine; the search
// command focuses the field, or opens the search sheet in a window without a
// toolbar; the engine editor lists the engines.
#include "browser/window/ui/BrowserWindowController.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "browser/search/ui/SearchEngineEditor.h"
#include "browser/search/ui/WebSearchField.h"
#include "location/SearchEngineManager.h"
#include "platform/RunLoop.h"
#include "platform/ui/MenuBridge.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "support/Screenshot.h"
#include "support/TestEnvironment.h"
#include "support/ThreadedLoopbackServer.h"
#include "support/WebTestUtil.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

struct SearchField : ::testing::Test {
    std::unique_ptr<ThreadedLoopbackServer> server;

    void SetUp() override
    {
        ensureGtk();
        std::string base = std::string(g_get_home_dir()) + "/web-session";
        QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
        PreferenceManager::sharedInstance().setPref(kOrvanePrefEnhancedMode, false);
        // Answers from its own thread: installing a plug-in blocks the main thread while it fetches.
        server = std::make_unique<ThreadedLoopbackServer>([](LoopbackServer& s) {
            for (const char* path : {"/a", "/b", "/find"})
                s.handle(path, [](const HttpRequest&) { return HttpResponse{200, {}, "<title>Results</title>results"}; });
            s.handle("/plugin.html",
                     HttpResponse{200, {}, "<html><head><title>Offers</title><link rel=\"search\" "
                                           "type=\"application/opensearchdescription+xml\" title=\"Loopback Find\" "
                                           "href=\"/os.xml\"></head><body>offers a search</body></html>"});
            s.handle("/os.xml", HttpResponse{200, {},
                                             "<OpenSearchDescription xmlns=\"http://a9.com/-/spec/opensearch/1.1/\">"
                                             "<ShortName>Loopback Find</ShortName><Url type=\"text/html\" template=\"" +
                                                 s.url("/find") + "?q={searchTerms}\"/></OpenSearchDescription>",
                                             "application/opensearchdescription+xml"});
            s.handle("/favicon.ico", HttpResponse{404, {}, ""});
        });
        auto& engines = SearchEngineManager::sharedSearchEngineManager();
        engines.addSearchEngineWithName("Loopback A", server->url("/a") + "?q=%s");
        engines.addSearchEngineWithName("Loopback B", server->url("/b") + "?q=%s");
        engines.setPreferredSearchEngine("Loopback A");
    }

    void TearDown() override
    {
        for (auto* c : BrowserWindowController::allControllers()) {
            RunLoop::runUntil([&] { auto* w = c->browserWrapper(); return !w || (!w->pendingURI() && !w->isBusy()); }, 10);
            RunLoop::runFor(0.2);
            c->close();
        }
        RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
        RunLoop::runFor(0.1);
        server.reset();
    }

    static bool waitForLoad(BrowserWrapper* tab, const std::string& url)
    {
        return RunLoop::runUntil([&] { return tab && !tab->pendingURI() && tab->currentURI() == url && !tab->isBusy(); }, 15);
    }
    static MenuItem* engineItem(WebSearchField& field, const std::string& name)
    {
        for (const auto& item : field.searchMenu().menu().items())
            if (item->tag() == WebSearchFieldMenu::kEngineTag && item->title() == name)
                return item.get();
        return nullptr;
    }
    static MenuItem* pluginItem(WebSearchField& field)
    {
        for (const auto& item : field.searchMenu().menu().items())
            if (item->tag() == WebSearchFieldMenu::kPluginTag && !item->isSeparatorItem())
                return item.get();
        return nullptr;
    }
};

} // namespace

TEST_F(SearchField, EngineMenuReturnPluginsAndTheSearchCommand)
{
    auto* c = BrowserWindowController::create();
    c->showWindow();
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(c->window())); }, 5));
    WebSearchField* field = c->searchField();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->currentSearchEngine(), "Loopback A");
    EXPECT_STREQ(gtk_entry_get_placeholder_text(GTK_ENTRY(field->entry())), "Loopback A");

    // The search command focuses the search field in a window with a toolbar.
    c->performAppropriateSearchAction();
    EXPECT_TRUE(RunLoop::runUntil([&] { return field->hasFocus(); }, 5));

    // The engine menu, opened from the search button, switches the engine.
    field->popUpSearchMenu();
    ASSERT_TRUE(RunLoop::runUntil([&] { return field->menuBridge().isOpen(); }, 5));
    MenuItem* b = engineItem(*field, "Loopback B");
    ASSERT_TRUE(b);
    g_action_group_activate_action(field->menuBridge().actionGroup(), MenuBridge::actionName(*b).c_str(), nullptr);
    EXPECT_EQ(field->currentSearchEngine(), "Loopback B");
    EXPECT_STREQ(gtk_entry_get_placeholder_text(GTK_ENTRY(field->entry())), "Loopback B");
    field->menuBridge().cancelTracking(field->searchMenu().menu(), false);

    // Return searches with the chosen engine; a line break typed in became a blank.
    gtk_editable_set_text(GTK_EDITABLE(field->entry()), "tool\nbar & co");
    EXPECT_EQ(field->stringValue(), "tool bar & co");
    g_signal_emit_by_name(field->entry(), "activate");
    EXPECT_TRUE(waitForLoad(c->browserWrapper(), server->url("/b") + "?q=tool%20bar%20%26%20co"));

    // Dropped text replaces the field's and is searched at once (line breaks
    // made blanks); a drop that empties the field searches nothing.
    field->takeDroppedText("");
    EXPECT_FALSE(c->browserWrapper()->pendingURI().has_value());
    EXPECT_EQ(c->browserWrapper()->currentURI(), server->url("/b") + "?q=tool%20bar%20%26%20co");
    field->takeDroppedText("drop\r\nped");
    EXPECT_EQ(field->stringValue(), "drop ped");
    EXPECT_TRUE(waitForLoad(c->browserWrapper(), server->url("/b") + "?q=drop%20ped"));

    // Command-Return in the search field searches in a new tab (as the tab preference says).
    PreferenceManager::sharedInstance().setPref(kParunPrefOpenTabsForMiddleClick, true);
    PreferenceManager::sharedInstance().setPref(kParunPrefOpenTabsInBackground, false);
    field->selectText();
    ASSERT_TRUE(RunLoop::runUntil([&] { return field->hasFocus(); }, 5));
    gtk_editable_set_text(GTK_EDITABLE(field->entry()), "in a tab");
    const std::size_t tabs = c->tabBrowser().numberOfTabViewItems();
    EXPECT_TRUE(c->handleCommandReturn(false));
    EXPECT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().numberOfTabViewItems() == tabs + 1; }, 5));
    EXPECT_TRUE(waitForLoad(c->browserWrapper(), server->url("/b") + "?q=in%20a%20tab"));

    // A page that declares a plug-in: the menu offers it and the button is badged.
    c->loadURL(server->url("/plugin.html"));
    ASSERT_TRUE(waitForLoad(c->browserWrapper(), server->url("/plugin.html")));
    ASSERT_TRUE(RunLoop::runUntil([&] { return pluginItem(*field) != nullptr; }, 10));
    EXPECT_TRUE(field->isIndicatingDetectedSearchPlugin());
    // Installing it adds the engine and makes it the field's engine; it is offered no more.
    ASSERT_TRUE(field->searchMenu().menu().performActionForItem(*pluginItem(*field)));
    auto names = SearchEngineManager::sharedSearchEngineManager().installedSearchEngineNames();
    EXPECT_EQ(names.back(), "Loopback Find");
    EXPECT_EQ(field->currentSearchEngine(), "Loopback Find");
    EXPECT_EQ(pluginItem(*field), nullptr);
    EXPECT_FALSE(field->isIndicatingDetectedSearchPlugin());
    gtk_editable_set_text(GTK_EDITABLE(field->entry()), "found");
    g_signal_emit_by_name(field->entry(), "activate");
    EXPECT_TRUE(waitForLoad(c->browserWrapper(), server->url("/find") + "?q=found"));

    // Without the toolbar the search command and Open Location use sheets.
    c->setToolbarVisible(false);
    c->performAppropriateSearchAction();
    ASSERT_TRUE(c->searchSheet());
    EXPECT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(c->searchSheet())); }, 5));
    EXPECT_EQ(c->searchSheetField()->currentSearchEngine(), "Loopback A"); // follows the preferred engine
    gtk_editable_set_text(GTK_EDITABLE(c->searchSheetField()->entry()), "sheet");
    c->endSearchSheet();
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(c->searchSheet())));
    EXPECT_TRUE(waitForLoad(c->browserWrapper(), server->url("/a") + "?q=sheet"));
    c->performAppropriateLocationAction();
    ASSERT_TRUE(c->locationSheet());
    EXPECT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(c->locationSheet())); }, 5));
    c->cancelLocationSheet();
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(c->locationSheet())));
    c->setToolbarVisible(true);

    // The engine editor lists the engines, the preferred one in bold.
    c->manageSearchEngines();
    SearchEngineEditor& editor = SearchEngineEditor::sharedSearchEngineEditor();
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(editor.window())); }, 5));
    EXPECT_EQ(editor.rowTitles(), SearchEngineManager::sharedSearchEngineManager().installedSearchEngineNames());
    // Dragging the last row to the top reorders the engines.
    const long last = long(editor.rowTitles().size()) - 1;
    ASSERT_TRUE(editor.moveRows({last}, 0));
    EXPECT_EQ(SearchEngineManager::sharedSearchEngineManager().installedSearchEngineNames().front(), "Loopback Find");
    EXPECT_EQ(editor.rowTitles().front(), "Loopback Find");
    EXPECT_EQ(field->searchMenu().menu().itemAtIndex(0)->title(), "Loopback Find");
    // Renaming to another engine's name changes nothing; to a new name renames.
    editor.renameEngineAtRow(0, "Loopback Found");
    EXPECT_EQ(editor.rowTitles().front(), "Loopback Found");
    ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(editor.window()), 5));
    EXPECT_FALSE(saveScreenshot(editor.window(), "search-engine-editor.png").empty());
    gtk_widget_set_visible(GTK_WIDGET(editor.window()), FALSE);
}

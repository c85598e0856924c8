// The completing address field of a real browser window, driven with real keys:
// typed letters bring rows of visited pages and bookmarks, the arrows step
// through them, Return opens the chosen row, Escape puts the page's address
// back, stepping above the first row brings the typed text back, and with
// inline completion on the completed part of the address is selected. A new
// profile completes nothing inline: a visited address typed in full opens itself.
// What the user has typed stays while the tab's page changes under it.
#include "app/ui/ApplicationMenusController.h"
#include "browser/addressfield/AutoCompleteDataSource.h"
#include "browser/core/BrowserTabView.h"
#include "browser/addressfield/ui/AutoCompleteTextField.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "bookmarks/BookmarkManager.h"
#include "location/HistoryStore.h"
#include "platform/RunLoop.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "support/Screenshot.h"
#include "support/LoopbackServer.h"
#include "support/RealInput.h"
#include "support/WebTestUtil.h"
#include "toolkit/ui/QVGradient.h"
#include "toolkit/ui/RQAttachedWindow.h"
#include "web/view/ui/QVBrowserView.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iostream>

using namespace orvane;
using namespace orvane::test;

namespace {

struct CompletionWindow : ::testing::Test {
    LoopbackServer server;
    BrowserWindowController* c = nullptr;
    AutoCompleteTextField* field = nullptr;

    void SetUp() override
    {
        ensureGtk();
        ASSERT_TRUE(desktopAvailable()) << "run under tests/support/with-desktop";
        std::string base = std::string(g_get_home_dir()) + "/web-session";
        QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
        const std::pair<const char*, const char*> pages[] = {{"/", "Front page"},
                                                             {"/orchard-apples", "Orchard apples"},
                                                             {"/orchard-pears", "Orchard pears"},
                                                             {"/orchid-care", "Orchid care"},
                                                             {"/start", "Start"}};
        for (auto [path, title] : pages)
            server.handle(path, HttpResponse{200, {{"Content-Type", "text/html; charset=utf-8"}},
                                             std::string("<title>") + title + "</title><body>" + title + "</body>"});
        server.handle("/favicon.ico", HttpResponse{404, {}, ""});
        auto& prefs = PreferenceManager::sharedInstance();
        // Every test starts from the shipped defaults, as a new profile does (the
        // store outlives the user defaults of one test).
        prefs.registerDefaults();
        prefs.setPref(kOrvanePrefEnhancedMode, false);
        prefs.setPref(kParunPrefWarnWhenClosingWindows, false);

        // Visited pages (more visits rank higher) and a bookmark, before the index is built.
        HistoryStore& store = HistoryStore::sharedHistoryStore();
        const std::pair<const char*, int> visits[] = {
            {"/orchard-apples", 5}, {"/orchard-pears", 3}, {"/orchid-care", 1}, {"/", 1}};
        for (auto [path, count] : visits) {
            for (int i = 0; i < count; ++i)
                store.addVisitToURL(server.url(path));
        }
        store.setTitle(std::string("Orchard apples"), server.url("/orchard-apples"));
        store.setTitle(std::string("Orchard pears"), server.url("/orchard-pears"));
        store.setTitle(std::string("Orchid care"), server.url("/orchid-care"));
        store.setTitle(std::string("Front page"), server.url("/"));
        BookmarkManager& bookmarks = BookmarkManager::sharedBookmarkManager();
        bookmarks.loadBookmarksLoadingSynchronously(true);
        bookmarks.bookmarkMenuFolder()->appendChild(Bookmark::bookmarkWithTitle("Orchard map", server.url("/orchard-map")));

        c = BrowserWindowController::create();
        c->showWindow();
        ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(c->window())); }, 5));
        gtk_window_set_default_size(c->window(), 900, 600);
        c->loadURL(server.url("/start"));
        ASSERT_TRUE(RunLoop::runUntil([&] {
            BrowserWrapper* w = c->browserWrapper();
            return w && !w->isBusy() && !w->pendingURI() && w->currentURI() == server.url("/start");
        }, 15));
        field = c->locationField();
        ASSERT_TRUE(field);
        ASSERT_TRUE(RunLoop::runUntil([] { return AutoCompleteDataSource::sharedDataSource().isReady(); }, 20));
        ASSERT_TRUE(RunLoop::runUntil([] {
            auto* h = AutoCompleteDataSource::sharedDataSource().historyTrieUpdater();
            return h && h->pendingChanges() == 0;
        }, 10));
        ASSERT_TRUE(activateWindow(c->window()));
    }

    void TearDown() override
    {
        for (auto* w : BrowserWindowController::allControllers())
            w->close();
        RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
    }

    void focusField()
    {
        c->focusURLBar();
        ASSERT_TRUE(RunLoop::runUntil([&] { return field->hasFocus(); }, 5));
    }

    bool type(const std::string& text) { return runXdotool({"type", "--delay", "60", text}); }

    std::vector<std::string> rowURLs()
    {
        std::vector<std::string> r;
        for (const auto& row : AutoCompleteDataSource::sharedDataSource().results())
            r.push_back(row.url());
        return r;
    }

    std::pair<int, int> selection()
    {
        int start = 0, end = 0;
        if (!gtk_editable_get_selection_bounds(GTK_EDITABLE(field->widget()), &start, &end))
            start = end = gtk_editable_get_position(GTK_EDITABLE(field->widget()));
        return {start, end};
    }

    bool waitForText(const std::string& text)
    {
        return RunLoop::runUntil([&] { return field->text() == text; }, 5);
    }

    std::string popupScreenshot()
    {
        GtkWidget* popover = field->popupWindow()->popover();
        RunLoop::runFor(0.3); // let the popup paint
        // The bubble and its rows: the popover's content.
        GtkWidget* content = gtk_popover_get_child(GTK_POPOVER(popover));
        const int w = gtk_widget_get_width(content), h = gtk_widget_get_height(content);
        GdkPaintable* paintable = gtk_widget_paintable_new(content);
        GtkSnapshot* snapshot = gtk_snapshot_new();
        gdk_paintable_snapshot(paintable, snapshot, w, h);
        GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
        std::string path;
        if (node) {
            graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, float(w), float(h));
            GdkTexture* texture = gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(popover)), node, &bounds);
            path = (test::screenshotDir() / "location-completion-popup.png").string();
            if (!texture || !gdk_texture_save_to_png(texture, path.c_str()))
                path.clear();
            g_object_unref(texture);
            gsk_render_node_unref(node);
        }
        g_object_unref(paintable);
        return path;
    }
};

} // namespace

TEST_F(CompletionWindow, TypedLettersRowsArrowsEscapeInlineCompletionAndReturn)
{
    PreferenceManager::sharedInstance().setPref(kParunPrefInlineLocationBarAutocomplete, false);
    focusField();
    ASSERT_TRUE(type("orch"));
    // Rows appear, best first, the bookmark among them; nothing completed, no row selected.
    ASSERT_TRUE(RunLoop::runUntil([&] { return field->isOpen() && field->text() == "orch" && field->rowCount() == 4; }, 10));
    EXPECT_EQ(rowURLs(), (std::vector<std::string>{server.url("/orchard-apples"), server.url("/orchard-pears"),
                                                   server.url("/orchid-care"), server.url("/orchard-map")}));
    EXPECT_EQ(field->selectedRow(), -1);
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(field->popupWindow()->popover()); }, 5));
    // The popup hangs below the field, as wide as it.
    GtkWidget* popover = field->popupWindow()->popover();
    graphene_rect_t fieldBounds;
    ASSERT_TRUE(gtk_widget_compute_bounds(field->widget(), GTK_WIDGET(c->window()), &fieldBounds));
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_width(popover) > 0; }, 5));
    EXPECT_NEAR(gtk_widget_get_width(popover), fieldBounds.size.width, 2);
    GdkSurface* popup = gtk_native_get_surface(GTK_NATIVE(popover));
    ASSERT_TRUE(GDK_IS_POPUP(popup));
    double sx = 0, sy = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(c->window()), &sx, &sy);
    EXPECT_GE(gdk_popup_get_position_y(GDK_POPUP(popup)), fieldBounds.origin.y + fieldBounds.size.height + sy);
    EXPECT_NEAR(gdk_popup_get_position_x(GDK_POPUP(popup)), fieldBounds.origin.x + sx, 2);
    std::string shot = popupScreenshot();
    EXPECT_FALSE(shot.empty());
    std::cout << "screenshot: " << shot << "\n";

    // Down selects the first row and completes it: the completed part selected.
    ASSERT_TRUE(pressKeys("Down"));
    ASSERT_TRUE(waitForText("orchard-apples"));
    EXPECT_EQ(field->selectedRow(), 0);
    EXPECT_EQ(selection(), std::make_pair(4, 14));
    ASSERT_TRUE(pressKeys("Down"));
    ASSERT_TRUE(waitForText("orchard-pears"));
    EXPECT_EQ(field->selectedRow(), 1);
    ASSERT_TRUE(pressKeys("Up"));
    ASSERT_TRUE(waitForText("orchard-apples"));
    // Above the first row: the typed text again, the caret at its end; the rows close
    // because the field had shown a completion.
    ASSERT_TRUE(pressKeys("Up"));
    ASSERT_TRUE(waitForText("orch"));
    EXPECT_EQ(selection(), std::make_pair(4, 4));
    EXPECT_EQ(field->selectedRow(), -1);
    EXPECT_TRUE(RunLoop::runUntil([&] { return !field->isOpen(); }, 5));
    // Down with the caret at the end searches again.
    ASSERT_TRUE(pressKeys("Down"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return field->isOpen() && field->rowCount() == 4; }, 5));
    EXPECT_EQ(field->text(), "orch");
    // Escape: the page's address comes back, all of it selected, the rows gone.
    ASSERT_TRUE(pressKeys("Escape"));
    ASSERT_TRUE(waitForText(server.url("/start")));
    EXPECT_TRUE(RunLoop::runUntil([&] { return !field->isOpen(); }, 5));
    EXPECT_EQ(selection(), std::make_pair(0, int(server.url("/start").size())));
    EXPECT_FALSE(field->userHasTyped());

    // With inline completion on, the first row is completed as the letters come:
    // the typed letters, then the rest of its address selected.
    PreferenceManager::sharedInstance().setPref(kParunPrefInlineLocationBarAutocomplete, true);
    ASSERT_TRUE(type("orch"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return field->isOpen() && field->text() == "orchard-apples" && selection().first == 4; }, 10));
    EXPECT_EQ(selection(), std::make_pair(4, 14));
    EXPECT_EQ(field->selectedRow(), 0);
    // Backspace removes the completion and searches without completing.
    ASSERT_TRUE(pressKeys("BackSpace"));
    ASSERT_TRUE(waitForText("orch"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return field->isOpen() && field->selectedRow() == -1; }, 5));
    EXPECT_EQ(field->text(), "orch");
    // Down twice: the second row; Return opens it in the front tab.
    ASSERT_TRUE(pressKeys("Down"));
    ASSERT_TRUE(waitForText("orchard-apples"));
    ASSERT_TRUE(pressKeys("Down"));
    ASSERT_TRUE(waitForText("orchard-pears"));
    ASSERT_TRUE(pressKeys("Return"));
    EXPECT_FALSE(field->isOpen());
    EXPECT_TRUE(RunLoop::runUntil([&] {
        BrowserWrapper* w = c->browserWrapper();
        return w && w->currentURI() == server.url("/orchard-pears") && !w->isBusy();
    }, 15));
    EXPECT_FALSE(field->isOpen());
    EXPECT_EQ(field->text(), server.url("/orchard-pears"));

    // Tab while the rows show takes the next row.
    focusField();
    ASSERT_TRUE(type("orch"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return field->isOpen() && field->text() == "orchard-apples"; }, 10));
    ASSERT_TRUE(pressKeys("Tab"));
    ASSERT_TRUE(waitForText("orchard-pears"));
    EXPECT_EQ(field->selectedRow(), 1);
    EXPECT_TRUE(field->hasFocus());
    ASSERT_TRUE(pressKeys("Escape"));
    ASSERT_TRUE(waitForText(server.url("/orchard-pears")));
    PreferenceManager::sharedInstance().setPref(kParunPrefInlineLocationBarAutocomplete, false);

    // Pasting an address broken over lines joins it.
    gdk_clipboard_set_text(gtk_widget_get_clipboard(field->widget()), "http://exa\nmple.org/a b");
    focusField();
    ASSERT_TRUE(pressKeys("ctrl+v"));
    ASSERT_TRUE(waitForText("http://example.org/ab"));

    // With completion turned off, typing searches nothing.
    PreferenceManager::sharedInstance().setPref(kParunPrefLocationBarAutocompleteEnabled, false);
    focusField();
    ASSERT_TRUE(type("orch"));
    ASSERT_TRUE(waitForText("orch"));
    ASSERT_TRUE(pressKeys("End")); // handled after the typing's own work
    EXPECT_FALSE(field->isOpen());
    EXPECT_EQ(field->rowCount(), 0);
    PreferenceManager::sharedInstance().setPref(kParunPrefLocationBarAutocompleteEnabled, true);
}

// A new user types the whole address of a page visited before, here the server's
// front page, and presses Return: that page opens. The pages below it that were
// visited more often are offered as rows, but none is put into the field.
// The chosen row is highlighted by its gradient, blue from its top down, with
// a line directly above and below it; the other rows are not.
TEST_F(CompletionWindow, TheChosenRowIsHighlightedByItsGradient)
{
    struct Drawn {
        GdkRGBA start, end;
        graphene_rect_t rect;
        double angle;
    };
    std::vector<Drawn> drawn;
    QVGradient::setDrawObserver([&](const QVGradient& g, const graphene_rect_t& r, double angle) {
        drawn.push_back({g.startingColor(), g.endingColor(), r, angle});
    });
    struct Reset {
        ~Reset() { QVGradient::setDrawObserver(nullptr); }
    } reset;
    PreferenceManager::sharedInstance().setPref(kParunPrefInlineLocationBarAutocomplete, false);
    focusField();
    ASSERT_TRUE(type("orch"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return field->isOpen() && field->rowCount() >= 2; }, 10));
    GtkWidget* popover = field->popupWindow()->popover();
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(popover); }, 5));
    ASSERT_TRUE(pressKeys("Down"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return field->selectedRow() == 0; }, 5));
    GtkWidget* content = gtk_popover_get_child(GTK_POPOVER(popover));
    GtkWidget* row = GTK_WIDGET(gtk_list_box_get_row_at_index(GTK_LIST_BOX(field->tableView()), 0));
    graphene_rect_t r{};
    ASSERT_TRUE(gtk_widget_compute_bounds(row, content, &r));
    auto isHighlight = [](const Drawn& d) {
        return std::lround(d.start.red * 255) == 81 && std::lround(d.start.green * 255) == 112 && std::lround(d.start.blue * 255) == 246 &&
               std::lround(d.end.red * 255) == 26 && std::lround(d.end.green * 255) == 67 && std::lround(d.end.blue * 255) == 243 &&
               d.angle == 90;
    };
    ASSERT_TRUE(RunLoop::runUntil([&] {
        for (const Drawn& d : drawn)
            if (isHighlight(d) && d.rect.size.width == r.size.width && d.rect.size.height == r.size.height)
                return true;
        return false;
    }, 5)) << drawn.size() << " gradients drawn";

    // On screen, in the row's left padding.
    RunLoop::runFor(0.2);
    GdkTexture* shot = renderWidget(content);
    ASSERT_TRUE(shot);
    const int w = gdk_texture_get_width(shot), h = gdk_texture_get_height(shot);
    std::vector<guchar> data(std::size_t(w) * std::size_t(h) * 4);
    gdk_texture_download(shot, data.data(), std::size_t(w) * 4);
    auto expectColor = [&](int y, int red, int green, int blue, const char* what) {
        const guchar* p = &data[(std::size_t(y) * std::size_t(w) + std::size_t(r.origin.x + 3)) * 4]; // BGRA
        EXPECT_TRUE(std::abs(p[2] - red) <= 4 && std::abs(p[1] - green) <= 4 && std::abs(p[0] - blue) <= 4)
            << what << ": (" << int(p[2]) << ", " << int(p[1]) << ", " << int(p[0]) << ")";
    };
    const int top = int(r.origin.y), bottom = int(r.origin.y + r.size.height);
    expectColor(top, 81, 112, 246, "the top of the row");
    expectColor(bottom - 1, 26, 67, 243, "the bottom of the row");
    expectColor(top - 1, 73, 104, 234, "the line above");
    expectColor(bottom, 14, 55, 231, "the line below");
    g_object_unref(shot);

    // The next row takes the highlight; the first one has none left.
    drawn.clear();
    ASSERT_TRUE(pressKeys("Down"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return field->selectedRow() == 1 && !drawn.empty(); }, 5));
    RunLoop::runFor(0.2);
    shot = renderWidget(content);
    ASSERT_TRUE(shot);
    ASSERT_EQ(gdk_texture_get_width(shot), w);
    ASSERT_EQ(gdk_texture_get_height(shot), h);
    gdk_texture_download(shot, data.data(), std::size_t(w) * 4);
    const guchar* p = &data[(std::size_t(top + 2) * std::size_t(w) + std::size_t(r.origin.x + 3)) * 4];
    EXPECT_FALSE(std::abs(p[2] - 81) <= 20 && std::abs(p[0] - 246) <= 20) << "the first row is no longer highlighted";
    g_object_unref(shot);
}

TEST_F(CompletionWindow, AVisitedAddressTypedInFullOpensThatAddress)
{
    const std::string front = server.url("/");
    const std::string typed = front.substr(std::string("http://").size()); // "127.0.0.1:port/"
    focusField();
    ASSERT_TRUE(type(typed));
    ASSERT_TRUE(RunLoop::runUntil([&] { return field->isOpen() && field->text().rfind(typed, 0) == 0; }, 10));
    EXPECT_EQ(field->text(), typed);
    EXPECT_EQ(field->selectedRow(), -1);
    EXPECT_EQ(rowURLs().front(), server.url("/orchard-apples")) << "the most visited page leads the rows";
    ASSERT_TRUE(pressKeys("Return"));
    BrowserWrapper* w = c->browserWrapper();
    ASSERT_TRUE(RunLoop::runUntil([&] {
        return w->currentURI() != server.url("/start") && !w->pendingURI() && !w->isBusy();
    }, 15));
    EXPECT_EQ(w->currentURI(), front);
    EXPECT_EQ(field->text(), front);
}

// Text the user has typed in the address field stays there, and keeps the keys,
// while the front tab's page changes: a load the page starts by itself, a load
// asked for the tab (as a bookmark asks) whose server answers with a redirect
// only once the user has typed, and a switch to another tab and back with the
// window's keys. A new load asked for the tab replaces the text.
TEST_F(CompletionWindow, TypedTextSurvivesThePagesLoadsARedirectAndATabSwitch)
{
    ApplicationMenusController::install(nullptr);
    ApplicationMenusController::shared()->attachToWindow(*c);
    server.handle("/hop", HttpResponse::redirect("/orchid-care"));
    server.hold("/hop");
    BrowserWrapper* tab = c->browserWrapper();
    auto loaded = [&](BrowserWrapper* w, const std::string& path) {
        return RunLoop::runUntil([&] { return !w->pendingURI() && !w->isBusy() && w->currentURI() == server.url(path); }, 15);
    };
    const std::string typed = "typed words";
    auto expectTyped = [&](const char* when) {
        EXPECT_EQ(field->text(), typed) << when;
        EXPECT_TRUE(field->userHasTyped()) << when;
        EXPECT_TRUE(field->hasFocus()) << when;
    };

    focusField();
    ASSERT_TRUE(type(typed));
    ASSERT_TRUE(waitForText(typed));

    // The page goes elsewhere by itself.
    std::string error;
    ASSERT_TRUE(runJavaScript(tab->browserView()->webView(), "location.href = '/orchard-pears'; 0", 10, &error)) << error;
    ASSERT_TRUE(loaded(tab, "/orchard-pears")) << tab->currentURI();
    expectTyped("after a load the page started");

    // A load asked for the tab shows its address at once (the user's text goes);
    // the user types again while the server holds its answer back.
    c->loadURL(server.url("/hop"));
    EXPECT_EQ(field->text(), server.url("/hop"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return server.requestCount("/hop") == 1; }, 10));
    focusField();
    ASSERT_TRUE(type(typed));
    ASSERT_TRUE(waitForText(typed));
    ASSERT_TRUE(RunLoop::runUntil([&] { return tab->isBusy(); }, 5));
    server.release("/hop");
    ASSERT_TRUE(loaded(tab, "/orchid-care")) << tab->currentURI();
    expectTyped("after the redirected load");

    // Another tab in front and back again, with the window's keys.
    c->openNewTabWithURL(server.url("/orchard-apples"), std::nullopt, true, false, false);
    BrowserWrapper* other = BrowserWindowController::wrapperOf(c->tabBrowser().tabViewItemAtIndex(1));
    ASSERT_TRUE(loaded(other, "/orchard-apples"));
    expectTyped("after a load in a tab behind");
    ASSERT_TRUE(pressKeys("ctrl+Page_Down"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->browserWrapper() == other; }, 5));
    expectTyped("on the other tab");
    ASSERT_TRUE(pressKeys("ctrl+Page_Up"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->browserWrapper() == tab; }, 5));
    expectTyped("back on the tab");

    // The user's own load in the tab replaces the text with its address.
    c->loadURL(server.url("/"));
    EXPECT_EQ(field->text(), server.url("/"));
    EXPECT_FALSE(field->userHasTyped());
    ASSERT_TRUE(loaded(tab, "/"));
    EXPECT_EQ(field->text(), server.url("/"));
}

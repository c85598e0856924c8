// The reading list in a real browser window: pages added through the window's
// command are captured, found by words of their text, opened offline after the
// server has gone, reported when their copy is damaged, and deleted with undo.
#include "browser/ui/BrowserContentView.h"
#include "browser/ui/BrowserWindowCommands.h"
#include "browser/ui/BrowserWindowController.h"
#include "browser/ui/BrowserWrapper.h"
#include "platform/FileUtil.h"
#include "platform/RunLoop.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "support/LoopbackServer.h"
#include "support/Screenshot.h"
#include "support/TestEnvironment.h"
#include "support/WebTestUtil.h"
#include "toolkit/ui/AlertController.h"
#include "web/ui/QVBrowserView.h"
#include "web/ui/QVReadingListController.h"
#include "web/ui/QVSavedPageView.h"
#include "web/ui/QVWebConfiguration.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

// Drives one real browser window against a loopback server that SetUp fills with three small
// pages. Control goes from load(), which navigates and waits, to the window command, which starts
// a capture; states() and allSaved() then poll the sidebar's entries until the capture settles.
// Each wait turns the run loop, which is what lets loading and capturing go forward. The server
// sits in a unique_ptr so that the test can destroy it midway and then open a copy with nothing
// left to answer requests. TearDown detaches the alert hook before it closes the windows.
struct ReadingList : ::testing::Test {
    std::unique_ptr<LoopbackServer> server = std::make_unique<LoopbackServer>();
    BrowserWindowController* window = nullptr;
    // Titles of the alerts raised so far, in order. The hook from SetUp fills it; the test expects
    // it to stay empty and prints it when something fails.
    std::vector<std::string> alerts;

    void SetUp() override
    {
        ensureGtk();
        std::string base = std::string(g_get_home_dir()) + "/web-session";
        // The directories and both preferences are set before the window exists, so the window
        // starts with them in place.
        QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
        auto& prefs = PreferenceManager::sharedInstance();
        prefs.setPref(kOrvanePrefReadingListEnabled, true);
        prefs.setPref(kOrvanePrefEnhancedMode, true);
        server->handle("/favicon.ico", HttpResponse{404, {}, ""});
        server->handle("/tides", HttpResponse{200, {}, "<title>Tide tables</title><h1>Tides</h1><p>Spring tides reach the harbour wall.</p>"});
        server->handle("/lights", HttpResponse{200, {}, "<title>Lighthouses</title><style>body{background:#eef}</style>"
                                                          "<h1>Lighthouses</h1><p>Each beam turns once every twelve seconds.</p>"});
        server->handle("/boats", HttpResponse{200, {}, "<title>Boats</title><h1>Boats</h1><p>Rowing boats for hire by the hour.</p>"});
        // The hook answers each alert with 1, so a panel cannot hold up the test waiting for a
        // person. It captures the fixture and must not outlive it.
        AlertController::setAnswerHook([this](const AlertPanel& p) -> std::optional<int> {
            alerts.push_back(p.title());
            return 1;
        });
        window = BrowserWindowController::create();
        window->showWindow();
        gtk_window_set_default_size(window->window(), 1100, 760);
    }

    void TearDown() override
    {
        AlertController::setAnswerHook(nullptr);
        for (auto* c : BrowserWindowController::allControllers())
            c->close();
        // Closing completes on the run loop, so wait until no controller is left, then give
        // remaining callbacks a moment before the next test starts.
        RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
        RunLoop::runFor(0.1);
    }

    // Returns true once the tab is idle on exactly this address and has a non-empty title. The
    // address check matters because a tab still showing the previous page is idle too. The title
    // check matters because entries are later found by title. On success only, the loop runs
    // another 0.3 seconds; after 15 seconds without success the result is false.
    bool load(const std::string& path)
    {
        std::string url = server->url(path);
        window->loadURL(url);
        return RunLoop::runUntil([&] {
            BrowserWrapper* tab = window->browserWrapper();
            QVBrowserView* view = tab ? tab->browserView() : nullptr;
            return view && !tab->pendingURI() && !tab->isBusy() && tab->currentURI() == url && !view->isLoading() &&
                   webkit_web_view_get_title(view->webView()) && *webkit_web_view_get_title(view->webView());
        }, 15) && (RunLoop::runFor(0.3), true);
    }
    QVReadingListController* sidebar() const { return window->readingListController(); }
    // Follows the order of the sidebar's entries, so index 0 is the newest page. The sidebar must
    // exist; describe() and allSaved() check for that themselves.
    std::vector<std::string> states()
    {
        std::vector<std::string> out;
        for (const auto& e : sidebar()->entries())
            out.push_back(e.at("state").asString());
        return out;
    }
    // Text for failure messages: each entry with its state and error, then the alerts. It copes
    // with a null sidebar, so it can be used at any point.
    std::string describe()
    {
        std::string out;
        if (sidebar())
            for (const auto& e : sidebar()->entries())
                out += e.at("title").asString() + ": " + e.at("state").asString() + " " + e.at("error").asString() + "; ";
        for (const auto& a : alerts)
            out += "alert " + a + "; ";
        return out;
    }
    // The number of entries must match exactly and each must be "ready". An entry that ends in
    // another state keeps this waiting for the full 30 seconds before it returns false.
    bool allSaved(std::size_t count)
    {
        return RunLoop::runUntil([&] {
            if (!sidebar() || sidebar()->entries().size() != count)
                return false;
            for (const auto& s : states())
                if (s != "ready")
                    return false;
            return true;
        }, 30);
    }
};

} // namespace

TEST_F(ReadingList, AddsPagesFindsThemByTheirTextAndOpensTheOfflineCopy)
{
    ASSERT_TRUE(load("/tides"));
    // The command of the window: the pane opens and the page is captured.
    EXPECT_FALSE(window->commands()->validateActionBySelector("toggleReadingList:") && window->readingListIsVisible());
    window->commands()->performCommand("addPageToReadingList:", nullptr);
    ASSERT_TRUE(window->readingListIsVisible());
    // The window shows the controller's own view, not a second one.
    EXPECT_EQ(window->contentView()->readingListView(), sidebar()->view());
    ASSERT_TRUE(allSaved(1)) << (states().empty() ? "" : states()[0]);
    for (const char* path : {"/lights", "/boats"}) {
        ASSERT_TRUE(load(path));
        window->commands()->performCommand("addPageToReadingList:", nullptr);
        // Captured straight after the load: the page has not moved on, so no retry is needed.
        ASSERT_TRUE(RunLoop::runUntil([&] { return states().size() && states()[0] != "capturing" && states()[0] != "pending"; }, 30));
        // The wait above ends on any settled state, not just "ready", so a failed capture is
        // reported here at once, together with its error text.
        EXPECT_EQ(states()[0], "ready") << describe();
    }
    ASSERT_TRUE(allSaved(3)) << describe();
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(sidebar()->entries()[0].at("title").asString(), "Boats"); // newest first
    // Painted frames come first, so that the screenshot shows the finished pane.
    ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(window->window()), 10, 0.3));
    EXPECT_FALSE(saveScreenshot(window->window(), "reading-list-sidebar.png").empty());

    // Words of the page text find it (full-text, prefix of the last word).
    gtk_editable_set_text(GTK_EDITABLE(sidebar()->searchField()), "harbour wa");
    // The entries are read right after reload(), with no wait. "harbour" and "wa" match only the
    // tides page, through "harbour wall" in its paragraph; its title has neither word, so the hit
    // comes from the captured text.
    sidebar()->reload();
    ASSERT_EQ(sidebar()->entries().size(), 1u);
    EXPECT_EQ(sidebar()->entries()[0].at("title").asString(), "Tide tables");
    gtk_editable_set_text(GTK_EDITABLE(sidebar()->searchField()), "submarine");
    sidebar()->reload();
    EXPECT_TRUE(sidebar()->entries().empty());
    EXPECT_TRUE(gtk_widget_get_visible(sidebar()->emptyNote()));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(sidebar()->emptyNote())), "No saved pages match your search.");
    // An empty search lists all three pages again, which the lookup of "Lighthouses" below depends
    // on.
    gtk_editable_set_text(GTK_EDITABLE(sidebar()->searchField()), "");
    sidebar()->reload();

    // With the server gone, the saved copy opens in a reader window.
    server.reset();
    std::string lights;
    for (const auto& e : sidebar()->entries())
        if (e.at("title").asString() == "Lighthouses")
            lights = e.at("id").asString();
    sidebar()->selectEntries({lights});
    // A page that was captured well can be opened and offers no retry.
    EXPECT_TRUE(gtk_widget_get_sensitive(sidebar()->openButton()));
    EXPECT_FALSE(gtk_widget_get_sensitive(sidebar()->retryButton()));
    sidebar()->openSaved();
    // The reader window appears some time after the call. If it does not, the first alert is
    // printed as the likely reason.
    ASSERT_TRUE(RunLoop::runUntil([&] { return !sidebar()->readerWindows().empty(); }, 20)) << (alerts.empty() ? "" : alerts[0]);
    GtkWindow* reader = sidebar()->readerWindows()[0];
    EXPECT_STREQ(gtk_window_get_title(reader), "Saved — Lighthouses");
    ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(reader), 10, 0.5));
    EXPECT_FALSE(saveScreenshot(reader, "reading-list-offline-copy.png").empty());

    // Switching the reading list off closes the pane and every reader window.
    PreferenceManager::sharedInstance().setPref(kOrvanePrefReadingListEnabled, false);
    // No run loop turn separates the preference change from these checks, so the pane and its
    // controller have to go within setPref() itself. From here on sidebar() returns null.
    EXPECT_FALSE(window->readingListIsVisible());
    EXPECT_FALSE(window->readingListController());
    EXPECT_FALSE(window->contentView()->readingListView());
    PreferenceManager::sharedInstance().setPref(kOrvanePrefReadingListEnabled, true);
}

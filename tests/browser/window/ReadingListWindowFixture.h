/*
 * Sets up a window and its pages for each test, and waits for loading and saving by running the
 * main loop. A test calls load(), sends the window a command, then polls with allSaved(), which
 * reads the sidebar through states(). A hook answers alerts and collects their titles for
 * comparison. TearDown() removes the hook, then the windows, then the bookmarks.
 */
#pragma once
// The fixture of the reading-list window tests: a browser window with the reading
// list on and the bookmarks loaded (as at a start), a loopback server with a few
// pages, and the sidebar's rows as text.

#include "bookmarks/BookmarkManager.h"
#include "browser/window/ui/BrowserContentView.h"
#include "browser/window/ui/BrowserWindowCommands.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "platform/FileUtil.h"
#include "platform/RunLoop.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "support/LoopbackServer.h"
#include "support/Screenshot.h"
#include "support/TestEnvironment.h"
#include "support/WebTestUtil.h"
#include "toolkit/ui/AlertController.h"
#include "web/view/ui/QVBrowserView.h"
#include "web/readinglist/ui/QVReadingListController.h"
#include "web/readinglist/ui/QVSavedPageView.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

// A derived fixture that overrides SetUp() calls this one first and then checks HasFatalFailure():
// a failed ASSERT returns from this SetUp() only, possibly before there is a window.
struct ReadingList : ::testing::Test {
    std::unique_ptr<LoopbackServer> server = std::make_unique<LoopbackServer>();
    // Not owned here: TearDown() closes it along with any other open window.
    BrowserWindowController* window = nullptr;
    std::vector<std::string> alerts;

    void SetUp() override
    {
        ensureGtk();
        std::string base = std::string(g_get_home_dir()) + "/web-session";
        QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
        auto& prefs = PreferenceManager::sharedInstance();
        prefs.setPref(kOrvanePrefReadingListEnabled, true);
        prefs.setPref(kOrvanePrefEnhancedMode, true);
        server->handle("/favicon.ico", HttpResponse{404, {}, ""});
        server->handle("/tides", HttpResponse{200, {}, "<title>Tide tables</title><h1>Tides</h1><p>Spring tides reach the harbour wall.</p>"});
        server->handle("/lights", HttpResponse{200, {}, "<title>Lighthouses</title><style>body{background:#eef}</style>"
                                                          "<h1>Lighthouses</h1><p>Each beam turns once every twelve seconds.</p>"});
        server->handle("/boats", HttpResponse{200, {}, "<title>Boats</title><h1>Boats</h1><p>Rowing boats for hire by the hour.</p>"});
        // The hook holds this fixture's address, so it must be cleared before the fixture is
        // destroyed.
        AlertController::setAnswerHook([this](const AlertPanel& p) -> std::optional<int> {
            alerts.push_back(p.title());
            return 1;
        });
        // The window's undo manager is the bookmarks': there from the start on.
        BookmarkManager::destroySharedManagerForTesting();
        // Loaded synchronously, so that the check below holds without a turn of the main loop and
        // the window is created with the bookmarks already there.
        BookmarkManager::sharedBookmarkManager().loadBookmarksLoadingSynchronously(true);
        ASSERT_TRUE(BookmarkManager::sharedBookmarkManager().bookmarksLoaded());
        window = BrowserWindowController::create();
        window->showWindow();
        gtk_window_set_default_size(window->window(), 1100, 760);
    }

    void TearDown() override
    {
        AlertController::setAnswerHook(nullptr);
        for (auto* c : BrowserWindowController::allControllers())
            c->close();
        // The windows have to be gone before the bookmark manager is destroyed, because they use
        // its undo manager.
        RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
        RunLoop::runFor(0.1);
        BookmarkManager::destroySharedManagerForTesting();
    }

    bool load(const std::string& path)
    {
        std::string url = server->url(path);
        window->loadURL(url);
        // The title must not be empty, so a page served without one would run into the 15 second
        // limit. Once all conditions hold, the comma expression runs the loop for another 0.3
        // seconds and yields true; a timeout returns false without that wait.
        return RunLoop::runUntil([&] {
            BrowserWrapper* tab = window->browserWrapper();
            QVBrowserView* view = tab ? tab->browserView() : nullptr;
            return view && !tab->pendingURI() && !tab->isBusy() && tab->currentURI() == url && !view->isLoading() &&
                   webkit_web_view_get_title(view->webView()) && *webkit_web_view_get_title(view->webView());
        }, 15) && (RunLoop::runFor(0.3), true);
    }
    // Can be null: describe() and allSaved() check for that, while states() needs a sidebar.
    QVReadingListController* sidebar() const { return window->readingListController(); }
    std::vector<std::string> states()
    {
        std::vector<std::string> out;
        for (const auto& e : sidebar()->entries())
            out.push_back(e.at("state").asString());
        return out;
    }
    // For failure messages: a saved entry without an error reads "Boats: ready ; ", and the alerts
    // follow the entries.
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
    bool allSaved(std::size_t count)
    {
        // The count must match exactly, so after a second page is added allSaved(2) cannot pass on
        // the first entry alone. An entry in another state does not end the wait early; it goes on
        // for up to 30 seconds.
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

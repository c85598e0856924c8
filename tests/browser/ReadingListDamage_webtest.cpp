// The reading list in a real browser window (a process of its own: the library is
// one per process): a damaged copy is reported, not shown; deleting has undo; Retry
// asks for the live page first.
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

// Serves the pages from a local server and drives one real window. Alerts are answered by a hook
// that keeps their titles, so a test can check what the user would have been told.
struct ReadingList : ::testing::Test {
    std::unique_ptr<LoopbackServer> server = std::make_unique<LoopbackServer>();
    BrowserWindowController* window = nullptr;
    std::vector<std::string> alerts;

    void SetUp() override
    {
        ensureGtk();
        std::string base = std::string(g_get_home_dir()) + "/web-session";
        // Directories, preferences and the alert hook are all set before the window is created, so
        // it never starts up with other settings.
        QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
        auto& prefs = PreferenceManager::sharedInstance();
        prefs.setPref(kOrvanePrefReadingListEnabled, true);
        prefs.setPref(kOrvanePrefEnhancedMode, true);
        server->handle("/favicon.ico", HttpResponse{404, {}, ""});
        server->handle("/tides", HttpResponse{200, {}, "<title>Tide tables</title><h1>Tides</h1><p>Spring tides reach the harbour wall.</p>"});
        server->handle("/lights", HttpResponse{200, {}, "<title>Lighthouses</title><style>body{background:#eef}</style>"
                                                          "<h1>Lighthouses</h1><p>Each beam turns once every twelve seconds.</p>"});
        server->handle("/boats", HttpResponse{200, {}, "<title>Boats</title><h1>Boats</h1><p>Rowing boats for hire by the hour.</p>"});
        AlertController::setAnswerHook([this](const AlertPanel& p) -> std::optional<int> {
            alerts.push_back(p.title());
            // Every alert gets an answer at once; otherwise a modal question could hold up the
            // test.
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
        // Closing finishes on the main loop, so the loop runs until no controller is left and the
        // next test starts without old windows.
        RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
        RunLoop::runFor(0.1);
    }

    // Loads a page in the front tab and waits until it has settled. Comparing the address keeps
    // the previous page from passing as the new one, and the title must be non-empty because it
    // can arrive later than the address. On success the loop runs a little longer and the comma
    // expression gives true; on a timeout that part is skipped and the result is false.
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
    // Uses the sidebar without a null check, so callers must know that it exists, as allSaved()
    // does by testing it first.
    std::vector<std::string> states()
    {
        std::vector<std::string> out;
        for (const auto& e : sidebar()->entries())
            out.push_back(e.at("state").asString());
        return out;
    }
    // Text for failure messages: every entry with its state and error, then the alerts so far. It
    // copes with a missing sidebar, since that may be the very reason for the failure.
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
        return RunLoop::runUntil([&] {
            // The count is checked as well as the states: right after a second page is added, the
            // first entry alone could be ready and end the wait too early.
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

TEST_F(ReadingList, ReportsADamagedCopyAndDeletesWithUndo)
{
    ASSERT_TRUE(load("/tides"));
    window->commands()->performCommand("addPageToReadingList:", nullptr);
    ASSERT_TRUE(allSaved(1)) << describe();
    ASSERT_TRUE(load("/boats"));
    window->commands()->performCommand("addPageToReadingList:", nullptr);
    ASSERT_TRUE(allSaved(2));

    // One byte of the copy changed on disk: reported, not shown.
    const auto& boats = sidebar()->entries()[0];
    std::string id = boats.at("id").asString();
    std::string file = PreferenceManager::sharedInstance().profilePath() + "/ReadingList/Snapshots/" + boats.at("snapshot").asString() + ".webarchive";
    std::string bytes;
    ASSERT_TRUE(FileUtil::readFile(file, bytes));
    // Flips the lowest bit of the middle byte. The length stays the same, so the damage shows only
    // in the content.
    bytes[bytes.size() / 2] ^= 1;
    ASSERT_TRUE(FileUtil::writeFileAtomically(file, bytes));
    sidebar()->selectEntries({id});
    sidebar()->openSaved();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "The saved copy is missing or damaged. It has not been replaced with the live page.");
    // Gives a reader window that opens late the time to appear, so the empty list below means
    // something.
    RunLoop::runFor(0.3);
    EXPECT_TRUE(sidebar()->readerWindows().empty());
    EXPECT_EQ(sidebar()->entries()[0].at("state").asString(), "unavailable");

    // Deleting both and undoing brings both back in one step; redo deletes them again.
    std::vector<std::string> both;
    for (const auto& e : sidebar()->entries())
        both.push_back(e.at("id").asString());
    sidebar()->selectEntries(both);
    // Both entries go in a single call and so form one undo step, which is why one undo() below
    // restores two.
    sidebar()->deleteSelected();
    EXPECT_TRUE(sidebar()->entries().empty());
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(sidebar()->emptyNote())), "Add the current page to save it here.");
    ASSERT_TRUE(sidebar()->undoManager());
    RunLoop::runFor(0.05); // the undo group closes with the main-loop turn
    EXPECT_EQ(sidebar()->undoManager()->undoActionName(), "Delete Reading List Items");
    sidebar()->undoManager()->undo();
    EXPECT_EQ(sidebar()->entries().size(), 2u);
    // Lets the loop turn here too, before the redo side is examined.
    RunLoop::runFor(0.05);
    EXPECT_EQ(sidebar()->undoManager()->redoActionName(), "Delete Reading List Items");
    sidebar()->undoManager()->redo();
    EXPECT_TRUE(sidebar()->entries().empty());

    // Retrying while the front tab shows another address only explains.
    sidebar()->undoManager()->undo();
    RunLoop::runFor(0.05);
    // The damage alert is still recorded; clearing it makes the count below refer to the retry
    // alone.
    alerts.clear();
    for (const auto& e : sidebar()->entries())
        if (e.at("title").asString() == "Tide tables")
            sidebar()->selectEntries({e.at("id").asString()});
    // The front tab still shows /boats from the last load while the selected entry belongs to
    // /tides, so the addresses differ and an alert is the expected outcome.
    sidebar()->retry();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "Open the live page before retrying");

    // Hiding the pane through the window's command.
    window->commands()->performCommand("toggleReadingList:", nullptr);
    // The command is a toggle, so this result relies on the pane having been visible until now.
    EXPECT_FALSE(window->readingListIsVisible());
}

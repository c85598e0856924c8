// Every item of the application menus, walked in a real browser window on a
// desktop with a window manager: an item that is enabled must do its work. The
// table names, for each action, the state in which its item must act and what
// its work changes (the windows, the tabs, the focus, an alert asked, a file
// panel, a started application, the page's zoom...); an action whose item must
// stay disabled says why. An action of the menus without a row fails the test,
// as does an enabled item after which nothing of what its row names changes.
#include "app/ApplicationMenus.h"
#include "app/CertificateManager.h"
#include "app/ui/ApplicationMenusController.h"
#include "app/ui/BrowserWindowAdapter.h"
#include "app/ui/JQPreferencesController.h"
#include "app/ui/MainController.h"
#include "bookmarks/Bookmark.h"
#include "bookmarks/BookmarkFolder.h"
#include "bookmarks/BookmarkManager.h"
#include "bookmarks/ui/AddBookmarkDialogController.h"
#include "browser/bars/ui/FindBarController.h"
#include "browser/core/BrowserTabView.h"
#include "browser/manager/ui/BookmarkViewController.h"
#include "browser/search/ui/WebSearchField.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "browser/addressfield/ui/AutoCompleteTextField.h"
#include "browser/window/ui/BrowserWindowCommands.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "location/HistoryDataSource.h"
#include "location/HistoryMenu.h"
#include "platform/FileUtil.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "support/LoopbackServer.h"
#include "support/RealInput.h"
#include "support/TestEnvironment.h"
#include "support/WebTestUtil.h"
#include "toolkit/ui/AlertController.h"
#include "toolkit/ui/FilePanel.h"
#include "web/readinglist/ui/QVReadingListController.h"
#include "web/trust/QVCertificateOverrideManager.h"
#include "web/view/ui/QVBrowserView.h"
#include "web/view/ui/QVServerTrustHandler.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <map>
#include <set>

using namespace orvane;
using namespace orvane::test;

namespace {

using Aspects = std::map<std::string, std::string>;

// Row's setup takes a reference to the fixture, and the fixture is defined only after Row; a
// reference in a signature needs no more than this declaration.
struct MenuActions;

// One action of the menus: how to bring the state in which its item must act,
// and what its work changes (aspects separated by "|"); or, with no effect, why
// its item stays disabled.
struct Row {
    // The key under which the walk finds the row. It must be unique in the table, but several menu
    // items may share one action, such as the encodings of "reloadWithCharset:", and each of them
    // is tried with the same row.
    std::string action;
    // Runs after standard() and before the item is validated, so it may count on two tabs with
    // /two in front. It is given the item so that one row can prepare differently for items that
    // share an action. An ASSERT in it leaves only the setup itself; the caller's
    // ASSERT_NO_FATAL_FAILURE is what ends the walk.
    std::function<void(MenuActions&, MenuItem&)> setup;
    // Alternatives, of which one is enough: "find|focus" passes when either aspect differs. Each
    // name must be one of aspectNames(). An empty effect turns the check around, and the item then
    // has to be disabled.
    std::string effect;
    // Read only to word the failure when an item with an empty effect turns out to be enabled;
    // rows with an effect leave it out and get an empty string.
    std::string disabledBecause;
};

// standard() brings the browser window to a known state, a row's setup adjusts it, and observe()
// turns what can be seen into text that is compared before and after the item acts. The lists and
// counters of questions, panels and print dialogs grow through the whole walk and are not reset
// between items, so only the difference between two snapshots has a meaning.
struct MenuActions : ::testing::Test {
    LoopbackServer server;
    // Not owned, and it may point at a window that an item has closed since. Code that runs after
    // an item's work looks the pointer up in allControllers() before following it, as standard()
    // and isOpen() do.
    BrowserWindowController* c = nullptr;
    ApplicationMenus* menus = nullptr;
    std::vector<std::string> alerts;   // the questions asked, in order
    std::vector<std::string> panels;   // the file panels asked for
    int printDialogs = 0;              // print and page-setup dialogs run (and cancelled)
    std::string launched;              // where the test's applications write down that they ran
    // Held for as long as the fixture lives, because the monitor stops reporting when its last
    // reference goes.
    GRef<GFileMonitor> launchMonitor;
    std::map<std::string, int> answers; // alert identifier -> answer (0: the second button)

    void SetUp() override
    {
        ensureGtk();
        ASSERT_TRUE(desktopAvailable()) << "run under tests/support/with-desktop";
        std::string base = std::string(g_get_home_dir()) + "/web-session";
        // Set before the first browser window exists, so that what the pages store goes under the
        // test's home directory from the start.
        QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
        // "word" stands at offsets 0, 9 and 18 of the paragraph, so a search has several matches
        // to move between. selectPageText() relies on the id and on the first four characters
        // being one whole word.
        const std::string words = "<body style='height:2000px'><p id=p>word one word two word three</p></body>";
        for (const char* page : {"one", "two", "three", "home"})
            server.handle(std::string("/") + page, HttpResponse{200, {{"Content-Type", "text/html; charset=utf-8"}},
                                                                std::string("<title>") + page + "</title>" + words});
        HttpResponse slow{200, {}, "<title>slow</title>"};
        // Longer than the 10 seconds in which an item's effect must show. With a shorter delay the
        // page could finish by itself, and "busy" would change without the Stop item having done
        // anything.
        slow.delaySeconds = 20;
        server.handle("/slow", slow);
        server.handle("/favicon.ico", HttpResponse{404, {}, ""});
        // The byte e9 is an accented letter in windows-1252 but not valid UTF-8 on its own. The
        // header names the encoding, so the page starts out as windows-1252 and reloading it as
        // UTF-8 is a real change.
        server.handle("/latin", HttpResponse{200, {{"Content-Type", "text/html; charset=windows-1252"}},
                                             "<title>latin</title><p>caf\xe9</p>"});
        server.handle("/secure", HttpResponse{200, {}, "<title>secure</title>" + words});

        auto& prefs = PreferenceManager::sharedInstance();
        prefs.setPref(kOrvanePrefEnhancedMode, true);
        prefs.setPref(kOrvanePrefReadingListEnabled, true);
        // A page that the standard window does not show, so that going home changes the address of
        // the front tab.
        prefs.setPref(kParunPrefHomepageURL, server.url("/home"));
        // The application delegate with its windows, as the program has them.
        MainController::sharedInstance();
        BrowserWindowAdapterSystem::install();
        auto& controller = ApplicationMenusController::install(nullptr);
        menus = &controller.menus();

        // Questions are answered at once, and every one is noted.
        AlertController::setAnswerHook([this](const AlertPanel& panel) -> std::optional<int> {
            // An alert without an identifier is noted by its title, so that it too leaves a
            // readable trace in the "alerts" aspect.
            alerts.push_back(panel.identifier().empty() ? panel.title() : panel.identifier());
            auto it = answers.find(panel.identifier());
            // Without an entry in answers the second button is taken, which declines. The rows for
            // "resetBrowser:", "clearHistory:" and "terminate:" need only the question; agreeing
            // would clear state that later items use, or end the program in the middle of the
            // walk.
            return it == answers.end() ? 0 : it->second;
        });
        FilePanel::setAnswerHook([this](const FilePanelRequest& request) -> std::optional<std::optional<FilePanelAnswer>> {
            panels.push_back(request.identifier);
            // The outer optional holds a value and the inner one is empty: the request has been
            // answered, and the answer names no file. The rows for saving and exporting therefore
            // see only that the panel was asked for.
            return std::optional<FilePanelAnswer>();
        });

        // The desktop's keyring manager: a program that writes down that it ran.
        launched = std::string(g_get_home_dir()) + "/launched";
        // The file exists, empty, before anything can be launched, so the first snapshot has
        // something to read and the monitor has a file to watch.
        writeFile(launched, "");
        launchMonitor = adoptGRef(g_file_monitor_file(adoptGRef(g_file_new_for_path(launched.c_str())).get(),
                                                      G_FILE_MONITOR_NONE, nullptr, nullptr));
        // The handler does nothing on purpose. What counts is that the signal is dispatched in the
        // main loop when another process writes the file, an event this process would not
        // otherwise see.
        g_signal_connect(launchMonitor.get(), "changed",
                         G_CALLBACK(+[](GFileMonitor*, GFile*, GFile*, GFileMonitorEvent) {}), nullptr);
        // The script appends instead of overwriting, so a second launch also makes the file's text
        // differ from the snapshot before it.
        const std::string program = writeFile(makeTempDir("bin") + "/keyring-manager",
                                              "#!/bin/sh\necho keyring-manager >> '" + launched + "'\n");
        // The desktop entry runs the script directly, which needs the execute permission.
        chmod(program.c_str(), 0755);
        // The file name is the identifier by which the desktop entry is looked up, so it has to be
        // exactly CertificateManager::kIdentifier.
        writeFile(std::string(g_get_user_data_dir()) + "/applications/" + CertificateManager::kIdentifier,
                  "[Desktop Entry]\nType=Application\nName=Passwords and Keys\nExec=" + program + "\n");
        // GIO keeps an index of desktop entries and learns of new files through its own
        // monitoring, so the first lookups may still find nothing. Going on before the entry is
        // known could make "showCertificates:" fail for a reason outside the menus.
        ASSERT_TRUE(RunLoop::runUntil([] {
            GDesktopAppInfo* info = g_desktop_app_info_new(CertificateManager::kIdentifier);
            if (info)
                g_object_unref(info);
            return info != nullptr;
        }, 10));

        // The Bookmarks menu lists a page and a folder of the test's own.
        auto& bookmarks = BookmarkManager::sharedBookmarkManager();
        // The bookmarks must be in memory before the menu's folder is emptied and filled below.
        bookmarks.loadBookmarksLoadingSynchronously(true);
        ASSERT_TRUE(bookmarks.bookmarksLoaded());
        BookmarkFolderPtr menuFolder = bookmarks.bookmarkMenuFolder();
        // Whatever the folder held is removed from the front until it is empty, so that the page
        // lands at index 0 and the folder at index 1. The setup of "addBookmarkSeparator:" takes
        // the item at index 0.
        while (menuFolder->count() > 0)
            menuFolder->deleteChild(menuFolder->objectAtIndex(0));
        // This bookmark leads to /three and the one in the folder to /one. The standard window
        // shows /two, so opening either changes the front tab's address.
        menuFolder->insertChild(Bookmark::bookmarkWithTitle("Bookmarked Three", server.url("/three")), 0, false);
        auto folder = BookmarkFolder::bookmarkFolderWithTitle("Test Folder");
        folder->insertChild(Bookmark::bookmarkWithTitle("Bookmarked One", server.url("/one")), 0, false);
        menuFolder->insertChild(folder, 1, false);
        menus->bookmarkLoadingCompleted();
        menus->setUpRendezvous(false);
    }

    void TearDown() override
    {
        // The hooks go first, since they point into this fixture. From here on a question would
        // get no answer from the test, which is why each window is told to close quietly before
        // close().
        AlertController::setAnswerHook(nullptr);
        FilePanel::setAnswerHook(nullptr);
        for (auto* w : BrowserWindowController::allControllers()) {
            w->setWindowClosesQuietly(true);
            w->close();
        }
        // Windows leave allControllers() while the main loop runs, so the test waits for the list
        // to be empty before it hides what else is open.
        RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 10);
        closeOtherToplevels();
    }

    static void closeOtherToplevels()
    {
        JQPreferencesController::clearSharedInstance();
        GListModel* toplevels = gtk_window_get_toplevels();
        // The windows are collected first and dealt with afterwards: answering or hiding one can
        // change the toplevel list, and indexes into it would then skip windows.
        std::vector<GtkWindow*> others;
        for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
            // g_list_model_get_item() returns a new reference. It is kept for the windows put into
            // others and dropped at once for browser windows and hidden ones.
            auto* w = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
            if (!BrowserWindowController::controllerForWindow(w) && gtk_widget_get_visible(GTK_WIDGET(w)))
                others.push_back(w);
            else
                g_object_unref(w);
        }
        // A dialog (a file chooser) is cancelled, so that whoever waits for its
        // answer hears it; the other windows are hidden, as closing does.
        for (GtkWindow* w : others) {
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            if (GTK_IS_DIALOG(w))
                gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
            G_GNUC_END_IGNORE_DEPRECATIONS
            gtk_widget_set_visible(GTK_WIDGET(w), FALSE);
            // The reference taken during collection ends here. Until now it kept the window alive,
            // even if a handler of the cancel response destroyed it.
            g_object_unref(w);
        }
    }

    // No address waiting to be loaded and no load under way. A null tab counts as not settled, so
    // callers can pass what browserWrapper() returns without a check.
    static bool settled(BrowserWrapper* tab) { return tab && !tab->pendingURI() && !tab->isBusy(); }

    bool at(const std::string& path) const
    {
        auto* tab = c ? c->browserWrapper() : nullptr;
        // The address alone is not enough, because it can already match while the page is still
        // loading. settled() comes first and also keeps a null tab from being followed.
        return settled(tab) && tab->currentURI() == server.url(path);
    }

    // The standard window: two tabs, the second in front at /two with /one behind
    // it and /three ahead of it, the page at its normal size, nothing else shown.
    void makeWindow()
    {
        c = BrowserWindowController::create();
        c->showWindow();
        // The rest of the setup needs a window that is on the screen: later steps click in it, and
        // its menus are attached next.
        ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(c->window())); }, 10));
        ApplicationMenusController::shared()->attachToWindow(*c);
        c->loadURL(server.url("/one"));
        ASSERT_TRUE(RunLoop::runUntil([&] { return at("/one"); }, 15));
        c->newTab();
        ASSERT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().numberOfTabViewItems() == 2 && settled(c->browserWrapper()); }, 15));
        // Each page must arrive before the next is asked for, because a load that is replaced
        // early leaves no history entry. The tab ends with /one, /two, /three, and one step back
        // from /three gives /two with a page on either side.
        for (const char* page : {"/one", "/two", "/three"}) {
            c->loadURL(server.url(page));
            ASSERT_TRUE(RunLoop::runUntil([&] { return at(page); }, 15));
        }
        // The page can be reported as loaded a little before the back list is up to date, so that
        // is waited for on its own.
        ASSERT_TRUE(RunLoop::runUntil([&] { return c->activeBrowserView()->canGoBack(); }, 5));
        c->activeBrowserView()->goBack();
        ASSERT_TRUE(RunLoop::runUntil([&] {
            return at("/two") && c->activeBrowserView()->canGoBack() && c->activeBrowserView()->canGoForward();
        }, 15));
    }

    // Brings the standard window back after an item changed it.
    void standard()
    {
        auto& prefs = PreferenceManager::sharedInstance();
        // The row for "terminate:" turns this warning on. It is turned off before anything is
        // closed below, so that tidying up asks no question.
        prefs.setPref(kParunPrefWarnWhenClosingWindows, false);
        prefs.setPref(kParunPrefFullContentZoom, true);
        // An open sheet is cancelled through its controller before closeOtherToplevels() gets to
        // hide its window, so that it ends in the way it would for a person.
        if (AddBookmarkDialogController* sheet = AddBookmarkDialogController::current())
            sheet->cancelAddBookmark();
        closeOtherToplevels();
        auto all = BrowserWindowController::allControllers();
        // c may be left over from a closed window. It is compared with the living controllers
        // first, and only a match lets isClosing() be called on it.
        bool ours = c && std::find(all.begin(), all.end(), c) != all.end() && !c->isClosing();
        // With the standard window still open, the others are closed. Without it everything is
        // closed, including a c that is listed but on its way out.
        for (auto* w : all)
            if (w != c || !ours) {
                w->setWindowClosesQuietly(true);
                w->close();
            }
        // One window is expected to remain if the standard one is being kept, and none otherwise.
        RunLoop::runUntil([&] { return BrowserWindowController::allControllers().size() == (ours ? 1u : 0u); }, 10);
        bool usable = false;
        if (ours) {
            gtk_window_unminimize(c->window());
            gtk_window_unmaximize(c->window());
            if (c->tabThumbnailViewIsVisible())
                c->toggleTabThumbnailView();
            if (c->readingListIsVisible())
                c->toggleReadingList();
            // The command shows and hides the manager in turn, so it is sent only while the
            // manager is visible; sent at any other time it would open it. The toggles above are
            // guarded for the same reason.
            if (c->commands()->bookmarkManagerIsVisible())
                c->commands()->performCommand("manageBookmarks:", nullptr);
            if (FindBarController* find = c->browserWrapper() ? c->browserWrapper()->findBarController() : nullptr)
                find->hideFindBar();
            c->locationField()->revertText();
            auto& tabs = c->tabBrowser();
            // Extra tabs are closed from the end, which leaves the two original ones with their
            // history at indexes 0 and 1.
            while (tabs.numberOfTabViewItems() > 2)
                c->closeTab(tabs.tabViewItemAtIndex(tabs.numberOfTabViewItems() - 1));
            if (tabs.numberOfTabViewItems() == 2) {
                tabs.selectTabViewItemAtIndex(1);
                QVBrowserView* view = c->activeBrowserView();
                if (view && view->pageZoom() != 1.0)
                    view->makePageDefaultSize();
                // /two is looked up by address and not by a number of steps, since an item may
                // have gone back, gone forward or loaded something new. From the history /one,
                // /two, /home the tab returns to index 1 and still has pages behind and ahead of
                // it.
                if (view && !at("/two"))
                    for (int i = 0; i < view->sessionHistoryCount(); ++i)
                        if (view->sessionHistoryURLAtIndex(i) == server.url("/two"))
                            view->goToSessionHistoryIndex(i);
            }
            // This decides whether the repaired window will do. The tab count and the address are
            // tested first, so the view is used only once a settled front tab is known to be
            // there.
            usable = RunLoop::runUntil([&] {
                return tabs.numberOfTabViewItems() == 2 && at("/two") &&
                       gtk_widget_get_mapped(c->activeBrowserView()->widget()) &&
                       c->activeBrowserView()->canGoBack() && c->activeBrowserView()->canGoForward() &&
                       c->activeBrowserView()->pageZoom() == 1.0 && !c->commands()->bookmarkManagerIsVisible();
            }, 10);
        }
        // Closing a tab leaves one, and a history without /two cannot be repaired. In such cases,
        // and when there was no window at all, a new one is built, which is slower but gives the
        // same state.
        if (!usable) {
            if (ours) {
                c->setWindowClosesQuietly(true);
                c->close();
            }
            // The old window has to be gone before makeWindow() runs, so that snapshots do not
            // list it beside the new one.
            RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 10);
            makeWindow();
        }
        // The "focus" aspect is read from the active window, so this window must be the active one
        // before a row starts.
        ASSERT_TRUE(activateWindow(c->window()));
        focusPage();
    }

    // A click in the page gives it the focus, as a person's does.
    void focusPage()
    {
        GtkWidget* page = c->activeBrowserView()->widget();
        auto focused = [&] {
            GtkWidget* f = gtk_root_get_focus(GTK_ROOT(c->window()));
            return f && (f == page || gtk_widget_is_ancestor(f, page));
        };
        // A page that has the focus already is not clicked again, because a click has effects of
        // its own, such as dropping the page's selection.
        if (focused())
            return;
        // The bounds are known only after the window has been laid out. On a new window they could
        // still be empty, and the click would miss the page.
        ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(c->window()), 5));
        graphene_rect_t bounds;
        ASSERT_TRUE(gtk_widget_compute_bounds(page, GTK_WIDGET(c->window()), &bounds));
        ASSERT_TRUE(clickAt(c->window(), bounds.origin.x + bounds.size.width / 2, bounds.origin.y + bounds.size.height / 2));
        // The text after << is built only when the wait fails, so the state it describes is that
        // at the moment of failure.
        ASSERT_TRUE(RunLoop::runUntil(focused, 5)) << [&] {
            GtkWidget* f = gtk_root_get_focus(GTK_ROOT(c->window()));
            return std::string("the focus is on ") + (f ? G_OBJECT_TYPE_NAME(f) : "nothing") + ", the window " +
                   (gtk_window_is_active(c->window()) ? "active" : "inactive") + ", the page " +
                   std::to_string(int(bounds.size.width)) + "x" + std::to_string(int(bounds.size.height));
        }();
    }

    GtkEditable* field() const { return GTK_EDITABLE(c->locationField()->widget()); }

    // The address field with the focus, its text "typed" (an edit to undo) and
    // the characters from `from` to `to` selected.
    void editField(int from, int to, bool typed = false)
    {
        c->focusURLBar();
        GtkWidget* entry = c->locationField()->widget();
        // In GTK 4 the focus sits on the text widget inside an entry and not on the entry itself,
        // so a descendant counts too.
        ASSERT_TRUE(RunLoop::runUntil([&] {
            GtkWidget* f = gtk_root_get_focus(GTK_ROOT(c->window()));
            return f && (f == entry || gtk_widget_is_ancestor(f, entry));
        }, 5));
        // The field's own answer to getting the focus (it selects its text) comes first.
        ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(c->window()), 5));
        if (typed) {
            // A position of -1 means the end of the text. The real index is then read back,
            // because gtk_editable_insert_text() needs a valid position and moves it past what it
            // inserts.
            gtk_editable_set_position(field(), -1);
            int position = gtk_editable_get_position(field());
            gtk_editable_insert_text(field(), "typed", -1, &position);
        }
        gtk_editable_select_region(field(), from, to);
        ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(c->window()), 5));
        int start = 0, end = 0;
        gtk_editable_get_selection_bounds(field(), &start, &end);
        const int length = int(g_utf8_strlen(gtk_editable_get_text(field()), -1));
        // Confirms that nothing moved the selection after it was set. A negative end stands for
        // the end of the text, so with 30 characters in the field editField(-1, -1) must give 30
        // and 30. The length is counted in characters, as GTK counts positions, and not in bytes.
        ASSERT_EQ(std::make_pair(start, end), std::make_pair(from < 0 ? length : from, to < 0 ? length : to));
    }

    // The page's selection: its text and where it starts.
    std::string pageSelection() const
    {
        // The text alone would not show a move from one match to the next, since it is "word" at
        // each. The offset tells them apart: "word 0" becomes "word 9".
        return runJavaScript(c->activeBrowserView()->webView(),
                             "getSelection().toString() + ' ' + getSelection().anchorOffset", 5)
            .value_or("");
    }

    // A word of a page loaded anew selected with a double click, as the page reports it.
    void selectPageText()
    {
        c->loadURL(server.url("/three"));
        ASSERT_TRUE(RunLoop::runUntil([&] { return at("/three"); }, 15));
        ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(c->window()), 5));
        WebKitWebView* view = c->activeBrowserView()->webView();
        // Puts a range around the first four characters, "word", and returns the middle of its box
        // as "x,y", measured from the top left corner of the page's view.
        auto point = runJavaScript(view, "var r = document.createRange(), t = document.getElementById('p').firstChild;"
                                         "r.setStart(t, 0); r.setEnd(t, 4); var b = r.getBoundingClientRect();"
                                         "Math.round(b.left + b.width / 2) + ',' + Math.round(b.top + b.height / 2)");
        ASSERT_TRUE(point);
        graphene_rect_t bounds;
        // The script's point is relative to the view and the pointer is placed relative to the
        // window, so the view's own origin is added. A view starting at 0,80 turns the point 30,25
        // into 30,105.
        ASSERT_TRUE(gtk_widget_compute_bounds(c->activeBrowserView()->widget(), GTK_WIDGET(c->window()), &bounds));
        const double x = bounds.origin.x + std::stod(point->substr(0, point->find(',')));
        const double y = bounds.origin.y + std::stod(point->substr(point->find(',') + 1));
        ASSERT_TRUE(movePointerTo(c->window(), x, y));
        ASSERT_TRUE(runXdotool({"click", "--repeat", "2", "1"}));
        // The selection is made in the web process and reported back later, so the view's own copy
        // of the text is what to wait for; the search item depends on it.
        ASSERT_TRUE(RunLoop::runUntil([&] { return !c->activeBrowserView()->selectedText().empty(); }, 5))
            << pageSelection() << " at " << x << "," << y;
    }

    // What the items change, each aspect as text.
    static const std::vector<std::string>& aspectNames()
    {
        // The full vocabulary of effects. observe() makes an entry for each name, and the test
        // rejects a row that names something else, so a new aspect must be added here as well as
        // filled in observe().
        static const std::vector<std::string> names = {
            "windows", "tabs", "bars", "busy", "find", "zoom", "readingList", "focus", "field", "clipboard", "alerts",
            "panels", "printDialogs", "launched", "server", "history", "bookmarks", "prefs", "charset"};
        return names;
    }

    static bool isOpen(BrowserWindowController* w)
    {
        auto all = BrowserWindowController::allControllers();
        // The pointer is compared with the living controllers before it is followed, so this can
        // be asked of a window that is already gone.
        return std::find(all.begin(), all.end(), w) != all.end() && !w->isClosing();
    }

    // `wanted`: the aspects that take a page script to read.
    Aspects observe(const std::set<std::string>& wanted = {})
    {
        Aspects a;
        // Creates an empty entry for each aspect. One with nothing to report then compares as
        // equal text, and before.at() in the test finds each name a row may use.
        for (const auto& name : aspectNames())
            a[name];
        GListModel* toplevels = gtk_window_get_toplevels();
        // Sorted, so that a mere change in the order of the windows is no difference, and with
        // duplicates kept, so that a second window of the same type and size still is one.
        std::multiset<std::string> windows;
        GtkWindow* active = nullptr;
        for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
            auto* w = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
            if (gtk_widget_get_visible(GTK_WIDGET(w))) {
                std::string d = G_OBJECT_TYPE_NAME(w);
                // A window that has not been realized has no surface yet; it is then described by
                // its type and size alone.
                if (GdkSurface* s = gtk_native_get_surface(GTK_NATIVE(w)); s && GDK_IS_TOPLEVEL(s)) {
                    GdkToplevelState state = gdk_toplevel_get_state(GDK_TOPLEVEL(s));
                    d += (state & GDK_TOPLEVEL_STATE_MINIMIZED) ? " minimized" : "";
                    d += (state & GDK_TOPLEVEL_STATE_MAXIMIZED) ? " maximized" : "";
                }
                int width = 0, height = 0;
                gtk_window_get_default_size(w, &width, &height);
                d += " " + std::to_string(width) + "x" + std::to_string(height);
                windows.insert(d);
            }
            // Kept without a reference of its own: the toplevel list still holds the window, and
            // active is used before the page script further down runs.
            if (gtk_window_is_active(w))
                active = w;
            g_object_unref(w);
        }
        for (const auto& w : windows)
            a["windows"] += w + "; ";
        for (auto* w : BrowserWindowController::allControllers()) {
            std::string& tabs = a["tabs"];
            tabs += "[";
            auto& view = w->tabBrowser();
            for (std::size_t i = 0; i < view.numberOfTabViewItems(); ++i) {
                BrowserTabViewItem* item = view.tabViewItemAtIndex(i);
                BrowserWrapper* tab = BrowserWindowController::wrapperOf(item);
                // One bracket for each window, with the selected tab marked by a star, as in "[one
                // *two ]" with full addresses. Switching tabs moves the star, going back changes
                // an address, and opening or closing a tab or window changes the list.
                tabs += std::string(item == view.selectedTabViewItem() ? "*" : "") + (tab ? tab->currentURI() : "?") + " ";
            }
            tabs += "] ";
            // Five digits for each window: bookmarks bar, status bar, tab thumbnails, reading
            // list, bookmark manager. "11010" means the two bars and the reading list are shown.
            a["bars"] += std::to_string(w->bookmarkBarIsVisible()) + std::to_string(w->statusBarIsVisible()) +
                         std::to_string(w->tabThumbnailViewIsVisible()) + std::to_string(w->readingListIsVisible()) +
                         std::to_string(w->commands()->bookmarkManagerIsVisible()) + " ";
            if (BrowserWrapper* front = w->browserWrapper()) {
                a["busy"] += std::to_string(front->isBusy());
                a["charset"] += front->currentCharset() + " ";
                if (FindBarController* find = front->findBarController())
                    a["find"] += std::to_string(find->isShown()) + " " + find->searchText() + " " +
                                 std::to_string(find->searchFailed());
                if (QVBrowserView* page = front->browserView())
                    a["zoom"] += std::to_string(page->pageZoom()) + " ";
            }
            if (QVReadingListController* list = w->readingListController())
                a["readingList"] += std::to_string(list->entries().size()) + " ";
        }
        // The zoom mode is part of the aspect, because choosing the other mode need not change the
        // factor; "toggleTextZoom:" shows here as "page" turning into "text" or back.
        a["zoom"] += PreferenceManager::sharedInstance().getBooleanPref(kParunPrefFullContentZoom) ? "page" : "text";
        if (active) {
            GtkWidget* f = gtk_root_get_focus(GTK_ROOT(active));
            a["focus"] = std::string(G_OBJECT_TYPE_NAME(active)) + " " + (f ? G_OBJECT_TYPE_NAME(f) : "none");
            if (c && active == c->window() && f) {
                // The type of the focused widget can be the same in both fields, so they are named
                // to show a move from one to the other.
                if (gtk_widget_is_ancestor(f, c->locationField()->container()) || f == c->locationField()->widget())
                    a["focus"] += " address field";
                if (c->searchField() && gtk_widget_is_ancestor(f, c->searchField()->widget()))
                    a["focus"] += " search field";
            }
        }
        if (c && isOpen(c)) {
            int start = 0, end = 0;
            gtk_editable_get_selection_bounds(field(), &start, &end);
            // The selection is recorded beside the text, because Select All changes only that:
            // "0-0" becomes "0-30" in a field of 30 characters.
            a["field"] = std::string(gtk_editable_get_text(field())) + " " + std::to_string(start) + "-" + std::to_string(end);
        }
        // Read only on request, as it takes a script in a page, and not while the bookmark manager
        // is in front. Both snapshots of an item must be taken with the same wanted set, or the
        // added brackets would themselves count as a change.
        if (wanted.count("find") && c && isOpen(c) && !c->commands()->bookmarkManagerIsVisible())
            a["find"] += " [" + pageSelection() + "]";
        GdkClipboard* clipboard = gdk_display_get_clipboard(gdk_display_get_default());
        // The content provider's address stands for the clipboard. Copying puts a new provider
        // there, so a change shows without reading the content. It is 0 when the clipboard belongs
        // to another program or is empty.
        a["clipboard"] = std::to_string(reinterpret_cast<std::uintptr_t>(gdk_clipboard_get_content(clipboard)));
        for (const auto& q : alerts)
            a["alerts"] += q + " ";
        for (const auto& p : panels)
            a["panels"] += p + " ";
        a["printDialogs"] = std::to_string(printDialogs);
        a["launched"] = readFile(launched);
        a["server"] = std::to_string(server.requests().size());
        a["history"] = std::to_string(HistoryDataSource::sharedHistoryDataSource().historyItems().size());
        a["bookmarks"] = std::to_string(countBookmarks(BookmarkManager::sharedBookmarkManager().bookmarkRoot()));
        a["prefs"] = PreferenceManager::sharedInstance().getStringPref(kParunPrefCharsetDetector);
        return a;
    }

    static std::size_t countBookmarks(const BookmarkFolderPtr& folder)
    {
        if (!folder)
            return 0;
        // A folder counts as one item and its contents are added to that. The menu folder filled
        // in SetUp gives 2 for the page and the folder, plus 1 for the page inside, which makes 3.
        std::size_t n = folder->count();
        for (std::size_t i = 0; i < folder->count(); ++i)
            if (auto sub = std::dynamic_pointer_cast<BookmarkFolder>(folder->objectAtIndex(i)))
                n += countBookmarks(sub);
        return n;
    }

    // The print and page-setup dialogs run their own loop inside the command:
    // a timer in that loop notes and cancels each.
    guint cancelPrintDialogs()
    {
        // The command does not return while its dialog is open, so the code after it cannot close
        // the dialog; a timer still fires in the dialog's own loop. The caller must remove the
        // returned source, which holds a pointer to this fixture.
        return g_timeout_add(50, [](gpointer self) -> gboolean {
            GListModel* toplevels = gtk_window_get_toplevels();
            for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
                auto* w = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
                const std::string type = G_OBJECT_TYPE_NAME(w);
                // A dialog may still be listed at the next tick, 50 milliseconds after it was
                // cancelled. The mark set below keeps it from being answered and counted twice.
                if ((type == "GtkPrintUnixDialog" || type == "GtkPageSetupUnixDialog") &&
                    gtk_widget_get_mapped(GTK_WIDGET(w)) && !g_object_get_data(G_OBJECT(w), "cancelled")) {
                    g_object_set_data(G_OBJECT(w), "cancelled", GINT_TO_POINTER(1));
                    ++static_cast<MenuActions*>(self)->printDialogs;
                    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
                    gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
                    G_GNUC_END_IGNORE_DEPRECATIONS
                }
                g_object_unref(w);
            }
            return G_SOURCE_CONTINUE;
        }, this);
    }
};

std::vector<std::string> split(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    // "tabs|server" gives two pieces and a text without "|" gives one. An empty text gives one
    // empty piece, not none, since start equals the size on the first round; the check of the
    // table allows for that.
    while (start <= text.size()) {
        std::size_t end = text.find('|', start);
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

} // namespace

// The table is checked first, then the menus are filled and listed, and each listed item goes
// through standard(), its setup, validation, a snapshot, its action and a wait for a difference.
// Most disagreements are collected in failures so that one run reports them together, while a
// state that cannot be set up ends the walk at once.
TEST_F(MenuActions, EveryEnabledItemOfTheMenusDoesItsWork)
{
    auto none = [](MenuActions&, MenuItem&) {};
    auto page = [](MenuActions& t, MenuItem&) { t.focusPage(); };
    auto warnBeforeClosing = [](MenuActions&, MenuItem&) {
        // Affects this item only, as standard() turns the warning off again before the next one.
        PreferenceManager::sharedInstance().setPref(kParunPrefWarnWhenClosingWindows, true);
    };
    auto zoomedIn = [](MenuActions& t, MenuItem&) {
        // At the normal size there would be nothing to reset, so the page is enlarged first and
        // the item has a factor above 1.0 to bring back.
        t.c->activeBrowserView()->makePageBigger();
        ASSERT_TRUE(RunLoop::runUntil([&] { return t.c->activeBrowserView()->pageZoom() > 1.0; }, 5));
    };
    // An encoding other than the page's own: a page in Windows Latin 1 for UTF-8.
    auto encodings = [](MenuActions& t, MenuItem& item) {
        // The standard page is UTF-8 already, so choosing UTF-8 there would change nothing. Only
        // that item gets the windows-1252 page; the other encodings differ from the standard page
        // as it is.
        if (item.action() == "reloadWithCharset:" && t.menus->charsetForTag(item.tag()) == std::string("utf-8")) {
            t.c->loadURL(t.server.url("/latin"));
            ASSERT_TRUE(RunLoop::runUntil([&] { return t.at("/latin") && t.c->browserWrapper()->currentCharset() == "windows-1252"; }, 15));
        }
        t.menus->adjustTextEncodingMenu();
    };
    auto pageSelection = [](MenuActions& t, MenuItem&) { t.selectPageText(); };
    auto findText = [](MenuActions& t, MenuItem&) {
        t.c->commands()->performCommand("find:", nullptr);
        FindBarController* find = t.c->browserWrapper()->findBarController();
        ASSERT_TRUE(find);
        ASSERT_TRUE(find->searchField());
        // Emptied first because the field may still hold "word" from an earlier item. Setting the
        // same text again need not count as a change, and no new search would follow.
        gtk_editable_set_text(GTK_EDITABLE(find->searchField()), "");
        gtk_editable_set_text(GTK_EDITABLE(find->searchField()), "word");
        // Makes one match current, so that moving to the next or the previous one has a place to
        // start from and a visible change to make.
        find->doFindForwards(true);
        ASSERT_EQ(t.c->activeBrowserView()->lastFindText(), "word");
        t.focusPage();
    };

    // The order of the rows is only for reading, since the walk follows the menus. An action that
    // is added to a menu needs a row here, and a row whose action leaves the menus has to go too.
    const std::vector<Row> table = {
        // Orvane
        {"aboutWindow:", none, "windows"},
        {"displayPreferencesWindow:", none, "windows"},
        {"resetBrowser:", none, "alerts"},  // the question, answered "don't"
        {"emptyCache:", none, "alerts"},
        {"hide:", none, "windows"},
        {"terminate:", warnBeforeClosing, "alerts"}, // the warning about the tabs, answered "don't quit"
        // File
        {"newWindow:", none, "tabs"},
        {"newTab:", none, "tabs"},
        {"openLocation:", page, "focus"},
        {"doSearch:", page, "focus"},
        {"openFile:", none, "windows"}, // the desktop's file chooser
        {"performClose:", none, "tabs"},
        {"closeAllWindows:", none, "tabs"},
        {"closeCurrentTab:", none, "tabs"},
        {"savePage:", none, "panels"},
        {"sendURL:", none, "alerts|launched"}, // the mail program, or the alert that there is none
        {"importBookmarks:", none, "windows"},
        {"exportBookmarks:", none, "panels"},
        {"toggleOfflineMode:", none, "", "WebKitGTK has no offline mode to work in"},
        {"reportPhishingPage:", none, "", "there is no service of deceptive sites to report to"},
        {"pageSetup:", none, "printDialogs"},
        {"printDocument:", none, "printDialogs"},
        // Edit, in the address field: what is typed, selected and on the clipboard.
        {"undo:", [](MenuActions& t, MenuItem&) { t.editField(0, 0, true); }, "field"},
        {"redo:", [](MenuActions& t, MenuItem&) {
             // Redo needs something undone: the text is typed and then taken back, so that the
             // item's own work is to bring "typed" in again.
             t.editField(0, 0, true);
             t.c->commands()->performCommand("undo:", nullptr);
         }, "field"},
        {"cut:", [](MenuActions& t, MenuItem&) { t.editField(0, 4); }, "field|clipboard"},
        {"copy:", [](MenuActions& t, MenuItem&) { t.editField(0, 4); }, "clipboard"},
        {"paste:", [](MenuActions& t, MenuItem&) {
             // Four characters are copied, then the cursor goes to the end with nothing selected.
             // Pasting there lengthens the text, while pasting over the selection would put back
             // the same characters.
             t.editField(0, 4);
             t.c->commands()->performCommand("copy:", nullptr);
             t.editField(-1, -1);
         }, "field"},
        {"delete:", [](MenuActions& t, MenuItem&) { t.editField(0, 4); }, "field"},
        {"selectAll:", [](MenuActions& t, MenuItem&) { t.editField(0, 0); }, "field"},
        {"find:", page, "find|focus"},
        {"findActions:", findText, "find"},
        {"searchForSelection:", pageSelection, "tabs"},
        // View
        {"toggleBookmarksToolbar:", none, "bars"},
        {"toggleStatusBar:", none, "bars"},
        {"toggleTabThumbnailView:", none, "bars"},
        {"toggleReadingList:", none, "bars"},
        {"stop:", [](MenuActions& t, MenuItem&) {
             t.c->loadURL(t.server.url("/slow"));
             ASSERT_TRUE(RunLoop::runUntil([&] { return t.c->browserWrapper()->isBusy(); }, 10));
         }, "busy"},
        {"reload:", none, "server"},
        {"reloadAllTabs:", none, "server"},
        {"makeTextBigger:", none, "zoom"},
        {"makePageBigger:", none, "zoom"},
        {"makeTextDefaultSize:", zoomedIn, "zoom"},
        {"makePageDefaultSize:", zoomedIn, "zoom"},
        {"makeTextSmaller:", none, "zoom"},
        {"makePageSmaller:", none, "zoom"},
        // Zoom Text Only and Zoom Page: each chosen while the other mode is on.
        {"toggleTextZoom:", [](MenuActions& t, MenuItem& item) {
             // The preference is true for page zoom, so it is set to true before Text Only is
             // tried and to false before Zoom Page. Each item then has the opposite mode to leave,
             // and standard() sets page zoom again afterwards.
             const bool textOnly = &item == t.menus->textZoomOnlyMenuItem();
             PreferenceManager::sharedInstance().setPref(kParunPrefFullContentZoom, textOnly);
             t.menus->preferenceChanged(kParunPrefFullContentZoom);
         }, "zoom"},
        {"toggleAutoCharsetDetection:", encodings, "prefs"},
        {"reloadWithCharset:", encodings, "charset"},
        {"viewPageSource:", none, "tabs|windows"},
        {"getInfo:", none, "windows"},
        {"showSiteCertificate:", [](MenuActions& t, MenuItem&) {
             // A page whose certificate the user accepted.
             const std::string url = t.server.httpsURL("/secure");
             QVServerTrustHandler& trust = *t.c->activeBrowserView()->serverTrustHandler();
             // Stands in for the question to the user and gives the accepting answer, so that no
             // dialog holds up the setup.
             trust.setExceptionPrompt([](GtkWindow*, const std::string&, const std::string&) { return 1; });
             t.c->loadURL(url);
             // The token exists only once the certificate has been refused, and the link is
             // offered on the error page. Both are waited for before the link is followed with
             // that token.
             ASSERT_TRUE(RunLoop::runUntil([&] { return trust.certificateExceptionToken().has_value(); }, 20));
             ASSERT_TRUE(RunLoop::runUntil([&] { return t.c->browserWrapper()->isPageLoadErrorOverlayShowing(); }, 10));
             ASSERT_TRUE(trust.handleExceptionLink("x-orvane-about:certexception?token=" + *trust.certificateExceptionToken(), true));
             // The address is the same on the error page and on the real one, so the title
             // "secure" is what shows that the page itself was loaded.
             ASSERT_TRUE(RunLoop::runUntil([&] {
                 BrowserWrapper* tab = t.c->browserWrapper();
                 return !tab->isBusy() && tab->currentURI() == url && tab->pageTitle() == "secure";
             }, 20)) << t.c->browserWrapper()->currentURI() << " " << t.c->browserWrapper()->pageTitle();
         }, "windows"},
        // History
        {"goBack:", none, "tabs"},
        {"goForward:", none, "tabs"},
        {"goHome:", none, "tabs"},
        {"showHistory:", none, "tabs|bars"},
        {"openHistoryItem:", none, "tabs|server"},
        {"clearHistory:", none, "alerts"}, // the question, answered "don't"
        // Bookmarks
        {"manageBookmarks:", none, "bars"},
        {"addBookmark:", none, "windows"},
        {"addTabGroup:", none, "windows"},
        {"addBookmarkFolder:", none, "bookmarks|windows"},
        {"addBookmarkSeparator:", [](MenuActions& t, MenuItem&) {
             // The manager in front, a bookmark of the menu's collection selected.
             auto& m = BookmarkManager::sharedBookmarkManager();
             t.c->loadURL("about:bookmarks");
             BookmarkViewController* manager = t.c->commands()->bookmarkViewControllerForCurrentTab();
             ASSERT_TRUE(manager);
             // The selection can be made only when the manager has its contents and its view is on
             // the screen. The folder is then chosen before the item, because the item has to be
             // among those listed.
             ASSERT_TRUE(RunLoop::runUntil([&] {
                 return manager->isLoaded() && gtk_widget_get_mapped(manager->bookmarksEditingView());
             }, 15));
             manager->selectContainerFolder(m.bookmarkMenuFolder());
             manager->selectAndRevealItem(m.bookmarkMenuFolder()->objectAtIndex(0), false);
         }, "bookmarks"},
        {"addPageToReadingList:", none, "readingList|bars"},
        {"openMenuBookmark:", none, "tabs|server"},
        {"aboutServers:", none, "tabs"},
        {"connectToServer:", none, "tabs"}, // listed only while the network has servers (BonjourServers_webtest)
        // Window
        {"performMiniaturize:", none, "windows"},
        {"performZoom:", none, "windows"},
        {"zoomAll:", none, "windows"},
        {"previousTab:", none, "tabs"},
        {"nextTab:", [](MenuActions& t, MenuItem&) { t.c->tabBrowser().selectTabViewItemAtIndex(0); }, "tabs"},
        {"downloadsWindow:", none, "windows"},
        {"showCertificates:", none, "launched"},
        // Help
        {"feedbackLink:", none, "tabs"},
        {"supportLink:", none, "tabs"},
        {"keyboardShortcutsLink:", none, "tabs"},
        {"infoLink:", none, "tabs"},
    };
    // Points into table, which is constant and lives to the end of the test, so the pointers stay
    // valid.
    std::map<std::string, const Row*> rows;
    for (const Row& row : table) {
        // A second row for an action would never be used, so it is an error and not silently
        // dropped.
        ASSERT_TRUE(rows.emplace(row.action, &row).second) << row.action << " twice";
        // Catches a misspelt aspect before the walk begins, where before.at() would otherwise
        // throw on it. Rows with no effect split into one empty piece and are let through.
        for (const auto& aspect : split(row.effect))
            ASSERT_TRUE(row.effect.empty() || std::count(aspectNames().begin(), aspectNames().end(), aspect))
                << row.action << ": no aspect " << aspect;
    }

    // c is still null here, so this call builds the first window.
    ASSERT_NO_FATAL_FAILURE(standard());
    // The History menu's own items: the pages visited, a closed tab, Clear History.
    c->newTab();
    // The third tab exists only to be closed, which gives the History menu a closed tab to list.
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().numberOfTabViewItems() == 3; }, 5));
    c->closeTab(c->tabBrowser().tabViewItemAtIndex(2));
    menus->historyMenu().appLaunchFinished(true);
    // Visits reach the history some time after the pages load. The three addresses opened in
    // makeWindow() must be there before the menu is filled.
    ASSERT_TRUE(RunLoop::runUntil([] { return HistoryDataSource::sharedHistoryDataSource().historyItems().size() >= 3; }, 10));
    // These menus take their items when they are about to be shown. The walk never opens them, so
    // it asks for the filling itself, before the items are listed.
    menus->historyMenu().menuWillBeDisplayed();
    menus->menuNeedsUpdate(*menus->bookmarksMenu());

    guint canceller = cancelPrintDialogs();
    std::set<std::string> seen;
    std::string failures;
    // Every item with an action, as the menus hold them now, named by its action
    // and its place among the items with that action: a row's work may rebuild
    // the menu an item is in (the History menu's pages), so each is found anew.
    std::vector<std::pair<std::string, int>> walk;
    std::map<std::string, int> counts;
    // The count is stored and then raised, so the first item with an action gets index 0, the next
    // one 1, and so on for each action separately.
    for (MenuItem* item : menus->allItems())
        if (!item->isSeparatorItem() && !item->action().empty())
            walk.emplace_back(item->action(), counts[item->action()]++);
    auto find = [&](const std::string& action, int index) -> MenuItem* {
        // n counts only the items with the wanted action, because && skips the increment for the
        // others. Index 2 is therefore the third such item in menu order.
        int n = 0;
        for (MenuItem* candidate : menus->allItems())
            if (candidate->action() == action && n++ == index)
                return candidate;
        return nullptr;
    };
    for (const auto& [action, index] : walk) {
        MenuItem* item = find(action, index);
        // An earlier item's work may have left fewer items with this action than were listed at
        // the start; a place that no longer exists is passed over.
        if (!item)
            continue;
        auto it = rows.find(action);
        if (it == rows.end()) {
            failures += "\n  " + item->title() + " (" + action + "): no row; add what its work changes";
            continue;
        }
        const Row& row = *it->second;
        // Noted before the item is tried, so that the last check asks only whether a menu holds
        // the action, whatever the outcome here.
        seen.insert(action);
        // Copied now, because standard() may rebuild the menu and the item behind the title may be
        // gone afterwards.
        const std::string name = item->title() + " (" + action + ")";
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(standard());
        // Restoring the window loads pages and closes tabs, which can rebuild menus, so the
        // pointer found above is not used beyond that point.
        item = find(action, index);
        ASSERT_TRUE(item);
        ASSERT_NO_FATAL_FAILURE(row.setup(*this, *item));
        // Validated only after the setup, since whether an item is enabled depends on the state
        // the setup has just made.
        const bool enabled = item->menu()->validateItem(*item);
        if (row.effect.empty()) {
            if (enabled)
                failures += "\n  " + name + ": enabled, but " + row.disabledBecause;
            continue;
        }
        if (!enabled) {
            failures += "\n  " + name + ": disabled where it should act";
            continue;
        }
        const auto effects = split(row.effect);
        const std::set<std::string> wanted(effects.begin(), effects.end());
        // Taken after the setup, so that the setup's own changes are not credited to the item.
        const Aspects before = observe(wanted);
        // For the print items this returns only after their dialog has closed, which the timer
        // started above brings about.
        item->menu()->performActionForItem(*item);
        // Much of the work finishes later in the main loop, so new snapshots are compared for up
        // to 10 seconds. The first difference in one of the named aspects ends the wait; changes
        // elsewhere are ignored.
        bool changed = RunLoop::runUntil([&] {
            Aspects now = observe(wanted);
            return std::any_of(effects.begin(), effects.end(), [&](const std::string& e) { return now[e] != before.at(e); });
        }, 10);
        if (!changed)
            failures += "\n  " + name + ": enabled, and nothing of " + row.effect + " changed";
    }
    // Stopped before the fixture goes away, because the timer's callback writes to its
    // printDialogs.
    g_source_remove(canceller);
    EXPECT_TRUE(failures.empty()) << "items of the menus:" << failures;
    // No row outlives its item; a server of the network is listed only while one
    // answers (BonjourServers_webtest chooses one).
    for (const Row& row : table)
        EXPECT_TRUE(seen.count(row.action) || row.action == "connectToServer:") << row.action << " is in no menu";
}

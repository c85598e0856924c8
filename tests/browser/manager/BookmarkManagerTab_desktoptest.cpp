// The bookmark manager shown in a tab of a real browser window with real keys:
// Control-Alt-B shows it in place of the page, going back shows the page again
// with its web view painting, and tabs close while the manager or the page is
// in front, round after round, without the web view's pending work outliving it.
// Links another program put on the clipboard are pasted into the manager with
// Control-V as new bookmarks at the insertion point.
#include "app/ui/ApplicationMenusController.h"
#include "bookmarks/BookmarkManager.h"
#include "browser/core/BrowserTabView.h"
#include "browser/manager/ui/BookmarkViewController.h"
#include "browser/window/ui/BrowserWindowCommands.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "platform/ui/PasteboardBridge.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "support/LoopbackServer.h"
#include "support/RealInput.h"
#include "support/RealPointer.h"
#include "support/Screenshot.h"
#include "support/WebTestUtil.h"
#include "platform/ui/MenuBridge.h"
#include "toolkit/ButtonRules.h"
#include "toolkit/ui/ExtendedListViewWidget.h"
#include "toolkit/ui/PopupMenuButton.h"
#include "web/view/ui/QVBrowserView.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvane;
using namespace orvane::test;

namespace {

struct ManagerInTab : ::testing::Test {
    LoopbackServer server;
    BrowserWindowController* c = nullptr;

    void SetUp() override
    {
        ensureGtk();
        ASSERT_TRUE(desktopAvailable()) << "run under tests/support/with-desktop";
        std::string base = std::string(g_get_home_dir()) + "/web-session";
        QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
        for (const char* page : {"one", "two"})
            server.handle(std::string("/") + page, HttpResponse{200, {{"Content-Type", "text/html; charset=utf-8"}},
                std::string("<title>") + page + "</title><body style='height:2000px'>" + page + "</body>"});
        server.handle("/favicon.ico", HttpResponse{404, {}, ""});
        PreferenceManager::sharedInstance().setPref(kParunPrefWarnWhenClosingWindows, false);
        BookmarkManager::destroySharedManagerForTesting();
        BookmarkManager::sharedBookmarkManager().loadBookmarksLoadingSynchronously(true);
        ApplicationMenusController::install(nullptr);
    }

    void TearDown() override
    {
        for (auto* w : BrowserWindowController::allControllers())
            w->close();
        RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
        RunLoop::runFor(0.2);
        BookmarkManager::destroySharedManagerForTesting();
    }

    BrowserWrapper* front() const { return c->browserWrapper(); }
    bool showsPage(const std::string& path) const
    {
        BrowserWrapper* w = front();
        return w && !w->pendingURI() && !w->isBusy() && w->currentURI() == server.url(path) &&
               gtk_widget_get_mapped(c->activeBrowserView()->widget());
    }
    bool showsManager() const
    {
        BookmarkViewController* m = c->commands()->bookmarkViewControllerForCurrentTab();
        return m && m->isLoaded() && front() && front()->currentURI() == "about:bookmarks" &&
               gtk_widget_get_mapped(m->bookmarksEditingView());
    }
    void load(const std::string& path)
    {
        c->loadURL(server.url(path));
        ASSERT_TRUE(RunLoop::runUntil([&] { return showsPage(path); }, 15)) << path;
    }
    // Presses the keys and waits until they took effect. A key the page got
    // while still busy with the previous load can be lost: when it has had no
    // effect at all after a while, it is pressed once more.
    static bool pressKeysUntil(const std::string& keys, const std::function<bool()>& done,
                               const std::function<bool()>& noEffect)
    {
        if (!pressKeys(keys))
            return false;
        if (RunLoop::runUntil(done, 5))
            return true;
        if (noEffect() && !pressKeys(keys))
            return false;
        return RunLoop::runUntil(done, 15);
    }
    static std::string historyOf(QVBrowserView* v)
    {
        std::string s = "; can go back " + std::to_string(v->canGoBack()) + ", at " + std::to_string(v->sessionHistoryIndex()) + " of";
        for (int i = 0; i < v->sessionHistoryCount(); ++i)
            s += " " + v->sessionHistoryURLAtIndex(i);
        return s;
    }
    // The focused widget and its ancestors, with the focused one's tooltip or label.
    std::string focusPath() const
    {
        GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(c->window()));
        if (!focus)
            return "nothing";
        std::string path;
        for (GtkWidget* w = focus; w; w = gtk_widget_get_parent(w))
            path += std::string(path.empty() ? "" : " < ") + G_OBJECT_TYPE_NAME(w);
        if (const char* tip = gtk_widget_get_tooltip_text(focus))
            path += std::string(" \"") + tip + "\"";
        else if (GTK_IS_BUTTON(focus) && gtk_button_get_label(GTK_BUTTON(focus)))
            path += std::string(" \"") + gtk_button_get_label(GTK_BUTTON(focus)) + "\"";
        return path;
    }
    bool stillAt(const std::string& uri) const { return front() && front()->currentURI() == uri && !front()->pendingURI(); }
    std::function<bool()> tabsAre(std::size_t n) const
    {
        return [this, n] { return c->tabBrowser().numberOfTabViewItems() == n; };
    }
    // Control-Alt-B with the focus in the window's tab content.
    void pressShowManager()
    {
        ASSERT_TRUE(activateWindow(c->window()));
        gtk_widget_grab_focus(c->tabContentWidget());
        ASSERT_TRUE(pressKeysUntil("ctrl+alt+b", [&] { return showsManager(); }, [&] { return !stillAt("about:bookmarks") && !front()->pendingURI(); }));
    }
    // Control-T, then "/one" in the new tab, then the manager in its place.
    void openTabShowingTheManager(BrowserTabViewItem* first)
    {
        ASSERT_TRUE(pressKeysUntil("ctrl+t", [&] { return c->tabBrowser().numberOfTabViewItems() == 2u && front() &&
                                                   c->tabBrowser().selectedTabViewItem() != first; }, tabsAre(1)))
            << c->tabBrowser().numberOfTabViewItems() << " tabs, focus on " << focusPath()
            << ", window active " << gtk_window_is_active(c->window());
        load("/one");
        if (HasFatalFailure())
            return;
        pressShowManager();
    }
};

TEST_F(ManagerInTab, ShowingTheManagerGoingBackAndClosingTabsRoundAfterRound)
{
    c = BrowserWindowController::create();
    c->showWindow();
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(c->window())); }, 5));
    ApplicationMenusController::shared()->attachToWindow(*c);
    load("/one");
    if (HasFatalFailure())
        return;
    load("/two");
    if (HasFatalFailure())
        return;
    BrowserTabViewItem* first = c->tabBrowser().selectedTabViewItem();

    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // The manager in place of the page, then back to the page (Control-[):
        // the page's web view shows and paints again.
        pressShowManager();
        if (HasFatalFailure())
            return;
        // Once the tab has finished loading, the keys go to the manager, never to
        // the page hidden behind it.
        ASSERT_TRUE(RunLoop::runUntil([&] { return !front()->isBusy(); }, 15));
        RunLoop::runFor(0.1);
        GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(c->window()));
        GtkWidget* managerView = c->commands()->bookmarkViewControllerForCurrentTab()->bookmarksEditingView();
        EXPECT_TRUE(focus && gtk_widget_is_ancestor(focus, managerView))
            << "focus on " << (focus ? G_OBJECT_TYPE_NAME(focus) : "nothing");
        ASSERT_TRUE(pressKeysUntil("ctrl+bracketleft", [&] { return showsPage("/two"); }, [&] { return stillAt("about:bookmarks"); }));
        ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(c->window()), 10));
        EXPECT_EQ(gtk_widget_get_parent(c->commands()->bookmarkViewControllerForCurrentTab()->bookmarksEditingView()),
                  nullptr);

        // Forward to the manager once more, and the Ctrl+Alt+B key again takes
        // the tab back to the page it showed before.
        ASSERT_TRUE(pressKeysUntil("ctrl+bracketright", [&] { return showsManager(); }, [&] { return stillAt(server.url("/two")); }));
        ASSERT_TRUE(pressKeysUntil("ctrl+alt+b", [&] { return showsPage("/two"); }, [&] { return stillAt("about:bookmarks"); }));

        // A new tab shows the manager and is closed with it in front (Control-W).
        openTabShowingTheManager(first);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(pressKeysUntil("ctrl+w", tabsAre(1), tabsAre(2)));
        ASSERT_TRUE(RunLoop::runUntil([&] { return showsPage("/two"); }, 15));

        // A new tab that loaded a page and then showed the manager goes back to its
        // page, and is closed with the page in front.
        openTabShowingTheManager(first);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(pressKeysUntil("ctrl+bracketleft", [&] { return showsPage("/one"); }, [&] { return stillAt("about:bookmarks"); }))
            << "at " << front()->currentURI() << (front()->isBusy() ? ", busy" : ", idle")
            << (front()->pendingURI() ? ", pending" : "") << historyOf(c->activeBrowserView());
        ASSERT_TRUE(pressKeysUntil("ctrl+w", tabsAre(1), tabsAre(2)));
        ASSERT_TRUE(RunLoop::runUntil([&] { return showsPage("/two"); }, 15));

        // A tab closed while it goes back from the manager to its page.
        openTabShowingTheManager(first);
        if (HasFatalFailure())
            return;
        c->activeBrowserView()->goBack();
        ASSERT_TRUE(pressKeysUntil("ctrl+w", tabsAre(1), tabsAre(2)));
        ASSERT_TRUE(RunLoop::runUntil([&] { return showsPage("/two"); }, 15));
    }

    // The window closed while its tab goes back from the manager.
    pressShowManager();
    if (HasFatalFailure())
        return;
    c->activeBrowserView()->goBack();
    c->close();
    ASSERT_TRUE(RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 10));
    RunLoop::runFor(1.0); // whatever WebKit still had queued for the closed views runs now
}

// Runs in a child process: another program holding the clipboard with the
// MIME types and data of ORVANE_TEST_OFFER_MIME_n / ORVANE_TEST_OFFER_DATA_n.
TEST(ClipboardOfAnotherProgram, DISABLED_Offer)
{
    std::vector<GdkContentProvider*> providers;
    for (int i = 0; i < 4; ++i) {
        const char* mime = std::getenv(("ORVANE_TEST_OFFER_MIME_" + std::to_string(i)).c_str());
        const char* data = std::getenv(("ORVANE_TEST_OFFER_DATA_" + std::to_string(i)).c_str());
        if (!mime || !data)
            break;
        GBytes* bytes = g_bytes_new(data, strlen(data));
        providers.push_back(gdk_content_provider_new_for_bytes(mime, bytes));
        g_bytes_unref(bytes);
    }
    if (providers.empty())
        GTEST_SKIP();
    GdkContentProvider* provider = gdk_content_provider_new_union(providers.data(), providers.size());
    GdkClipboard* clipboard = gdk_display_get_clipboard(gdk_display_get_default());
    ASSERT_TRUE(gdk_clipboard_set_content(clipboard, provider));
    g_object_unref(provider);
    RunLoop::runFor(0.2);
    printf("ready\n");
    fflush(stdout);
    // Serves the clipboard until the test closes our standard input.
    GIOChannel* in = g_io_channel_unix_new(0);
    bool closed = false;
    g_io_add_watch(in, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), [](GIOChannel*, GIOCondition, gpointer d) -> gboolean {
        *static_cast<bool*>(d) = true;
        return FALSE;
    }, &closed);
    RunLoop::runUntil([&] { return closed; }, 60);
    g_io_channel_unref(in);
}

// Another program (this test executable run as a child) that takes the
// clipboard with the given MIME data and holds it until it is destroyed.
struct OtherProgram {
    GPid pid = 0;
    int in = -1, out = -1;

    explicit OtherProgram(const std::vector<std::pair<std::string, std::string>>& offer)
    {
        char self[4096];
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0)
            return;
        self[n] = 0;
        const char* argv[] = {self, "--gtest_filter=ClipboardOfAnotherProgram.*", "--gtest_also_run_disabled_tests", nullptr};
        gchar** env = g_get_environ();
        for (std::size_t i = 0; i < offer.size(); ++i) {
            env = g_environ_setenv(env, ("ORVANE_TEST_OFFER_MIME_" + std::to_string(i)).c_str(), offer[i].first.c_str(), TRUE);
            env = g_environ_setenv(env, ("ORVANE_TEST_OFFER_DATA_" + std::to_string(i)).c_str(), offer[i].second.c_str(), TRUE);
        }
        bool spawned = g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), env, G_SPAWN_DO_NOT_REAP_CHILD,
                                                nullptr, nullptr, &pid, &in, &out, nullptr, nullptr);
        g_strfreev(env);
        if (!spawned)
            pid = 0;
    }
    // Waits for the child's "ready" and for our side to see the clipboard
    // taken with the MIME type offered.
    bool holdsClipboard(const std::string& mime)
    {
        if (!pid)
            return false;
        bool ready = false;
        GIOChannel* channel = g_io_channel_unix_new(out);
        guint watch = g_io_add_watch(channel, GIOCondition(G_IO_IN | G_IO_HUP), [](GIOChannel* c, GIOCondition, gpointer d) -> gboolean {
            char buf[256];
            ssize_t got = read(g_io_channel_unix_get_fd(c), buf, sizeof buf);
            if (got > 0 && std::string(buf, size_t(got)).find("ready") != std::string::npos)
                *static_cast<bool*>(d) = true;
            return got > 0 && !*static_cast<bool*>(d);
        }, &ready);
        bool ok = RunLoop::runUntil([&] { return ready; }, 20);
        if (!ready)
            g_source_remove(watch);
        g_io_channel_unref(channel);
        GdkClipboard* clipboard = gdk_display_get_clipboard(gdk_display_get_default());
        return ok && RunLoop::runUntil([&] {
            GdkContentFormats* formats = gdk_clipboard_get_formats(clipboard);
            return !gdk_clipboard_is_local(clipboard) && formats &&
                   gdk_content_formats_contain_mime_type(formats, mime.c_str());
        }, 10);
    }
    ~OtherProgram()
    {
        if (!pid)
            return;
        close(in);
        close(out);
        int status = 0;
        waitpid(pid, &status, 0);
        g_spawn_close_pid(pid);
    }
};

TEST_F(ManagerInTab, PastingAnotherProgramsLinksMakesBookmarksAtTheInsertionPoint)
{
    PasteboardBridge::attachGeneralPasteboard();
    auto& m = BookmarkManager::sharedBookmarkManager();
    BookmarkFolderPtr menu = m.bookmarkMenuFolder();
    while (menu->count())
        menu->deleteChild(menu->objectAtIndex(0));
    BookmarkPtr first = Bookmark::bookmarkWithTitle("First", server.url("/one"));
    BookmarkPtr last = Bookmark::bookmarkWithTitle("Last", server.url("/two"));
    menu->appendChild(first);
    menu->appendChild(last);

    c = BrowserWindowController::create();
    c->showWindow();
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(c->window())); }, 5));
    ApplicationMenusController::shared()->attachToWindow(*c);
    load("/one");
    if (HasFatalFailure())
        return;
    pressShowManager();
    if (HasFatalFailure())
        return;
    BookmarkViewController* manager = c->commands()->bookmarkViewControllerForCurrentTab();
    manager->selectContainerFolder(menu);
    ASSERT_TRUE(RunLoop::runUntil([&] { return manager->activeCollection() == menu && manager->outlineRowCount() == 2; }, 5));

    auto titles = [&] {
        std::vector<std::string> out;
        for (const auto& child : menu->children())
            out.push_back(child->title() + (child->isFolder() ? "" : " " + static_cast<const Bookmark&>(*child).url()));
        return out;
    };
    const std::string uris = "https://uri.example/a\r\n# a comment line\r\nhttps://uri.example/b\r\n";
    std::string known = *PropertyList::toXML(Value(Array{Value(last->UUID())}));
    std::string unknown = *PropertyList::toXML(Value(Array{Value(std::string("6F1C2B0E-0000-4000-8000-000000000000"))}));
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> offer;
        std::vector<std::string> added; // after First, in order
    };
    const std::vector<Case> cases = {
        {"a URI list", {{"text/uri-list", uris}}, {"https://uri.example/a https://uri.example/a", "https://uri.example/b https://uri.example/b"}},
        // Its text form titles each link by its own line, never all by the whole text.
        {"a URI list with its text form",
         {{"text/uri-list", uris}, {"text/plain;charset=utf-8", "Page A\thttps://uri.example/a\nhttps://uri.example/b\n"}},
         {"Page A https://uri.example/a https://uri.example/a", "https://uri.example/b https://uri.example/b"}},
        {"text holding an address", {{"text/plain;charset=utf-8", "  https://text.example/page\n"}},
         {"https://text.example/page https://text.example/page"}},
        {"text that is no address", {{"text/plain;charset=utf-8", "two words"}}, {}},
        // Our private bookmark type from elsewhere only names existing items:
        // a known one is copied, an unknown one makes nothing.
        {"a known bookmark identifier", {{"application/x-orvane-bookmarks", known}}, {"Last " + server.url("/two")}},
        {"an unknown bookmark identifier", {{"application/x-orvane-bookmarks", unknown}}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The insertion point: right after the clicked row First.
        long row = -1;
        for (long r = 0; r < manager->outlineRowCount(); ++r)
            if (manager->itemAtOutlineRow(r) == first)
                row = r;
        ASSERT_GE(row, 0);
        std::optional<Rect> frame;
        ASSERT_TRUE(RunLoop::runUntil([&] {
            frame = manager->bookmarksOutline()->frameOfCell(0, row);
            return frame && frame->height() > 0;
        }, 5));
        ASSERT_TRUE(RealPointer::click(GTK_WIDGET(manager->bookmarksOutline()->columnView()), frame->minX() + 30, frame->midY(), 1));
        ASSERT_TRUE(RunLoop::runUntil([&] { return manager->selectedItems() == BookmarkItemList{first}; }, 5));

        std::vector<std::string> before = titles();
        OtherProgram other(k.offer);
        ASSERT_TRUE(other.holdsClipboard(k.offer.front().first));
        auto general = Pasteboard::generalPasteboard();
        ASSERT_TRUE(RunLoop::runUntil([&] { return general->types().empty(); }, 5)); // no longer ours
        ASSERT_TRUE(pressKeys("ctrl+v"));
        // The clipboard's contents come into the general pasteboard and are pasted at once.
        ASSERT_TRUE(RunLoop::runUntil([&] { return !general->types().empty(); }, 10));
        std::vector<std::string> expected = before;
        expected.insert(expected.begin() + 1, k.added.begin(), k.added.end());
        EXPECT_EQ(titles(), expected);
        // The new bookmarks are selected in the outline.
        if (!k.added.empty()) {
            EXPECT_EQ(manager->selectedItems().size(), k.added.size());
        }
        // Back to First and Last for the next case.
        while (menu->count() > 2)
            menu->deleteChild(menu->objectAtIndex(1));
        RunLoop::runUntil([&] { return manager->outlineRowCount() == 2; }, 5);
    }

    // Control-C on Last puts it on the clipboard; Control-V after First pastes a copy.
    auto clickRow = [&](const BookmarkItemPtr& item) {
        long row = -1;
        for (long r = 0; r < manager->outlineRowCount(); ++r)
            if (manager->itemAtOutlineRow(r) == item)
                row = r;
        std::optional<Rect> frame;
        return row >= 0 && RunLoop::runUntil([&] {
                   frame = manager->bookmarksOutline()->frameOfCell(0, row);
                   return frame && frame->height() > 0;
               }, 5) &&
               RealPointer::click(GTK_WIDGET(manager->bookmarksOutline()->columnView()), frame->minX() + 30, frame->midY(), 1) &&
               RunLoop::runUntil([&] { return manager->selectedItems() == BookmarkItemList{item}; }, 5);
    };
    ASSERT_TRUE(clickRow(last));
    ASSERT_TRUE(pressKeys("ctrl+c"));
    GdkClipboard* clipboard = gdk_display_get_clipboard(gdk_display_get_default());
    ASSERT_TRUE(RunLoop::runUntil([&] {
        GdkContentFormats* formats = gdk_clipboard_get_formats(clipboard);
        return gdk_clipboard_is_local(clipboard) && formats &&
               gdk_content_formats_contain_mime_type(formats, "text/uri-list");
    }, 5));
    ASSERT_TRUE(clickRow(first));
    ASSERT_TRUE(pressKeys("ctrl+v"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return menu->count() == 3; }, 10));
    EXPECT_EQ(titles(), (std::vector<std::string>{"First " + server.url("/one"), "Last " + server.url("/two"),
                                                  "Last " + server.url("/two")}));
    EXPECT_NE(menu->objectAtIndex(1), last); // a copy, the original stays last
    EXPECT_EQ(menu->objectAtIndex(2), last);
    PasteboardBridge::detachGeneralPasteboard();
}

TEST_F(ManagerInTab, TheActionButtonOpensItsMenuOnTheDownKey)
{
    c = BrowserWindowController::create();
    c->showWindow();
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(c->window())); }, 5));
    load("/one");
    if (HasFatalFailure())
        return;
    pressShowManager();
    if (HasFatalFailure())
        return;
    BookmarkViewController* manager = c->commands()->bookmarkViewControllerForCurrentTab();
    PopupMenuButton* gear = manager->actionButton();
    ASSERT_TRUE(gear);
    int announced = 0;
    NotificationObserver observer(PopupMenuButtonRules::kPopupMenuButtonWillDisplayMenuNotification, gear,
                                  [&](const Notification&) { ++announced; });
    gtk_widget_grab_focus(gear->widget());
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_has_focus(gear->widget()); }, 5));
    // Another key goes on to GTK (the arrow moves the focus on): no menu.
    ASSERT_TRUE(pressKeys("Right"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return !gtk_widget_has_focus(gear->widget()); }, 5));
    EXPECT_EQ(announced, 0);
    gtk_widget_grab_focus(gear->widget());
    ASSERT_TRUE(pressKeys("Down"));
    ASSERT_TRUE(RunLoop::runUntil([&] {
        return manager->shownMenuBridge() && manager->shownMenuBridge()->isOpen() &&
               gtk_widget_get_mapped(manager->shownMenuBridge()->popover());
    }, 5)) << "announced " << announced;
    EXPECT_EQ(announced, 1);
    // Below the button.
    GdkRectangle at{};
    ASSERT_TRUE(gtk_popover_get_pointing_to(GTK_POPOVER(manager->shownMenuBridge()->popover()), &at));
    EXPECT_EQ(at.y, gtk_widget_get_height(gear->widget()));
    EXPECT_EQ(gtk_widget_get_parent(manager->shownMenuBridge()->popover()), gear->widget());
    ASSERT_TRUE(pressKeys("Escape"));
}

} // namespace

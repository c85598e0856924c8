// The application menus with real browser windows: the menu button at the end
// of the toolbar, shortcuts that act on the front window, close keys that
// follow the tab count, and validation by the window's state.
#include "app/ApplicationMenus.h"
#include "app/CertificateManager.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "app/ui/ApplicationMenusController.h"
#include "bookmarks/BookmarkManager.h"
#include "bookmarks/ui/BookmarkImportDlgController.h"
#include "browser/manager/ui/BookmarkViewController.h"
#include "platform/Localization.h"
#include "platform/FileUtil.h"
#include "support/TestEnvironment.h"
#include "toolkit/ui/FilePanel.h"
#include "browser/toolbar/ui/BrowserToolbar.h"
#include "browser/window/ui/BrowserWindowCommands.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "platform/RunLoop.h"
#include "support/LoopbackServer.h"
#include "support/Screenshot.h"
#include "support/WebTestUtil.h"
#include "platform/ui/MenuBridge.h"
#include "web/view/ui/QVBrowserView.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <gtest/gtest.h>

#include <gio/gdesktopappinfo.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <algorithm>

using namespace orvane;
using namespace orvane::test;

namespace {

struct MenusWindow : ::testing::Test {
    LoopbackServer server;

    void SetUp() override
    {
        ensureGtk();
        std::string base = std::string(g_get_home_dir()) + "/web-session";
        QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
        server.handle("/one", HttpResponse{200, {}, "<title>One</title><body>one</body>"});
        server.handle("/two", HttpResponse{200, {}, "<title>Two</title><body>two</body>"});
        server.handle("/favicon.ico", HttpResponse{404, {}, ""});
        PreferenceManager::sharedInstance().setPref(kOrvanePrefEnhancedMode, false);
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
    }

    static bool waitForLoad(BrowserWrapper* tab, const std::string& url)
    {
        return RunLoop::runUntil([&] { return tab && !tab->pendingURI() && tab->currentURI() == url && !tab->isBusy(); }, 15);
    }

    struct WindowWithMenus {
        BrowserWindowController* window; // null when the window never mapped
        ApplicationMenusController& controller;
        ApplicationMenus& menus;
    };
    // A browser window, shown and mapped, with the application menus attached.
    static WindowWithMenus showWindowWithMenus()
    {
        auto* c = BrowserWindowController::create();
        c->showWindow();
        const bool mapped = RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(c->window())); }, 5);
        auto& controller = ApplicationMenusController::install(nullptr);
        if (mapped)
            controller.attachToWindow(*c);
        return {mapped ? c : nullptr, controller, controller.menus()};
    }
};

} // namespace

TEST_F(MenusWindow, ButtonShortcutsCloseKeysAndValidation)
{
    auto [c, controller, menus] = showWindowWithMenus();
    ASSERT_TRUE(c);

    // The button sits at the toolbar's end and opens the menu.
    GtkWidget* button = controller.menuButtonForWindow(c->window());
    ASSERT_TRUE(button);
    EXPECT_EQ(gtk_widget_get_last_child(c->commands()->toolbar()->container()), button);
    MenuBridge* bridge = controller.bridgeForWindow(c->window());
    ASSERT_TRUE(bridge);
    EXPECT_TRUE(bridge->shortcutController());
    g_signal_emit_by_name(button, "clicked");
    EXPECT_TRUE(RunLoop::runUntil([&] { return bridge->isOpen(); }, 5));
    bridge->cancelTracking(menus.mainMenu(), false);
    RunLoop::runUntil([&] { return !bridge->isOpen(); }, 5);

    // Keys the page may not take.
    EXPECT_TRUE(BrowserWindowCommands::isMenuShortcut(GDK_KEY_q, EventModifierFlags::Command));
    EXPECT_TRUE(BrowserWindowCommands::isMenuShortcut(GDK_KEY_t, EventModifierFlags::Command));
    EXPECT_FALSE(BrowserWindowCommands::isMenuShortcut(GDK_KEY_p, EventModifierFlags::Command));
    EXPECT_FALSE(BrowserWindowCommands::isMenuShortcut(GDK_KEY_q, 0));

    c->loadURL(server.url("/one"));
    ASSERT_TRUE(waitForLoad(c->browserWrapper(), server.url("/one")));
    auto validate = [&](const std::string& action) {
        MenuItem* item = menus.itemWithAction(action);
        return item && item->menu()->validateItem(*item);
    };
    EXPECT_TRUE(validate("reload:"));
    EXPECT_FALSE(validate("goBack:"));
    EXPECT_FALSE(validate("nextTab:"));

    // One tab: no key for Close Tab. A second tab moves Command-W to it.
    menus.fixCloseMenuItemKeyEquivalents();
    EXPECT_EQ(menus.closeTabMenuItem()->keyEquivalent(), "");
    EXPECT_EQ(menus.closeWindowMenuItem()->keyEquivalent(), "w");
    // Command-T through the menus opens the tab.
    EXPECT_TRUE(menus.mainMenu().performKeyEquivalent("t", EventModifierFlags::Command));
    ASSERT_EQ(c->tabBrowser().numberOfTabViewItems(), 2u);
    EXPECT_TRUE(RunLoop::runUntil([&] { return menus.closeTabMenuItem()->keyEquivalent() == "w"; }, 5));
    EXPECT_EQ(menus.closeWindowMenuItem()->keyEquivalent(), "W");
    EXPECT_TRUE(validate("nextTab:"));
    EXPECT_TRUE(menus.mainMenu().performKeyEquivalent("w", EventModifierFlags::Command));
    EXPECT_EQ(c->tabBrowser().numberOfTabViewItems(), 1u);
    EXPECT_TRUE(RunLoop::runUntil([&] { return menus.closeTabMenuItem()->keyEquivalent().empty(); }, 5));
}

TEST_F(MenusWindow, TextEncodingMarksTheEncodingThePageIsReadIn)
{
    server.handle("/latin", HttpResponse{200, {{"Content-Type", "text/html; charset=windows-1252"}},
                                         "<title>Latin</title><body>caf\xe9</body>"});
    auto [c, controller, menus] = showWindowWithMenus();
    ASSERT_TRUE(c);
    auto checked = [&] {
        menus.adjustTextEncodingMenu();
        std::vector<long> tags;
        for (const auto& item : menus.textEncodingsMenu()->items())
            if (item->state() == ControlState::On && item->tag() != kAutoDetectCharsetTag)
                tags.push_back(item->tag());
        return tags;
    };
    c->loadURL(server.url("/latin"));
    ASSERT_TRUE(waitForLoad(c->browserWrapper(), server.url("/latin")));
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->browserWrapper()->currentCharset() == "windows-1252"; }, 5))
        << c->browserWrapper()->currentCharset();
    EXPECT_EQ(checked(), std::vector<long>{menus.charsets().at("windows-1252")});

    // Choosing another encoding reloads the page read in it, and marks it.
    MenuItem* utf8 = menus.textEncodingsMenu()->itemWithTag(menus.charsets().at("utf-8"));
    ASSERT_TRUE(utf8);
    ASSERT_TRUE(utf8->menu()->performActionForItem(*utf8));
    EXPECT_TRUE(RunLoop::runUntil([&] { return c->browserWrapper()->currentCharset() == "utf-8"; }, 10))
        << c->browserWrapper()->currentCharset();
    RunLoop::runUntil([&] { return !c->browserWrapper()->isBusy(); }, 10);
    EXPECT_EQ(checked(), std::vector<long>{menus.charsets().at("utf-8")});
}

namespace {

// Import Bookmarks… brings up the import dialog; Export Bookmarks… asks for a
// file in a save panel (answered by its hook) and writes the bookmarks there.
TEST_F(MenusWindow, ImportAndExportBookmarksAct)
{
    auto& bookmarks = BookmarkManager::sharedBookmarkManager();
    bookmarks.loadBookmarksLoadingSynchronously(true);
    ASSERT_TRUE(bookmarks.bookmarksLoaded());
    auto [c, controller, menus] = showWindowWithMenus();
    ASSERT_TRUE(c);
    auto choose = [&](const std::string& action) {
        MenuItem* item = menus.itemWithAction(action);
        ASSERT_TRUE(item) << action;
        ASSERT_TRUE(item->menu()->performActionForItem(*item)) << action;
    };

    choose("importBookmarks:");
    auto& dialog = BookmarkImportDlgController::sharedController();
    EXPECT_TRUE(RunLoop::runUntil([&] { return dialog.isVisible(); }, 5));
    EXPECT_EQ(dialog.listTitles().back(), "Choose File…");
    gtk_widget_set_visible(GTK_WIDGET(dialog.window()), FALSE);

    const std::string path = std::string(g_get_home_dir()) + "/exported.html";
    std::vector<std::string> asked;
    FilePanel::setAnswerHook([&](const FilePanelRequest& request) -> std::optional<std::optional<FilePanelAnswer>> {
        asked.push_back(request.identifier + " " + request.proposedName);
        return std::optional<FilePanelAnswer>(FilePanelAnswer{path, 0});
    });
    choose("exportBookmarks:");
    EXPECT_TRUE(RunLoop::runUntil([&] { return FileUtil::fileExists(path); }, 5));
    FilePanel::setAnswerHook(nullptr);
    EXPECT_EQ(asked, std::vector<std::string>{"ExportBookmarks Exported Bookmarks.html"});
    EXPECT_NE(readFile(path).find("<!DOCTYPE NETSCAPE-Bookmark-file-1>"), std::string::npos);
    BookmarkManager::destroySharedManagerForTesting();
}

} // namespace

TEST_F(MenusWindow, TheBookmarksMenuOpensABookmark)
{
    BookmarkManager::destroySharedManagerForTesting();
    auto& m = BookmarkManager::sharedBookmarkManager();
    m.loadBookmarksLoadingSynchronously(true);
    ASSERT_TRUE(m.bookmarksLoaded());
    auto two = Bookmark::bookmarkWithTitle("Page Two", server.url("/two"));
    m.bookmarkMenuFolder()->insertChild(two, 0, false);
    auto [c, controller, menus] = showWindowWithMenus();
    ASSERT_TRUE(c);
    menus.bookmarkLoadingCompleted();

    // The Bookmarks menu shown on its own below the menu button.
    Menu& bookmarks = *menus.bookmarksMenu();
    MenuBridge shown(bookmarks);
    shown.popup(controller.menuButtonForWindow(c->window()));
    ASSERT_TRUE(RunLoop::runUntil([&] { return shown.isOpen(); }, 5));
    MenuItem* item = bookmarks.itemWithTitle("Page Two");
    ASSERT_TRUE(item);
    ASSERT_TRUE(waitForPaintedFrames(shown.popover(), 5));
    EXPECT_FALSE(saveScreenshot(shown.popover(), "bookmarks-menu.png").empty());
    shown.cancelTracking(bookmarks, false);
    RunLoop::runUntil([&] { return !shown.isOpen(); }, 5);

    // Choosing it opens the page in the front window.
    EXPECT_TRUE(bookmarks.performActionForItem(*item));
    EXPECT_TRUE(waitForLoad(c->browserWrapper(), server.url("/two")));
    BookmarkManager::destroySharedManagerForTesting();
}

// Add Bookmark Separator in the Bookmarks menu: the bookmark manager in the front
// tab adds the separator after its selection; without the manager in front, or
// on a smart collection, the item is disabled.
TEST_F(MenusWindow, TheBookmarksMenuAddsASeparatorInTheManagerInFront)
{
    BookmarkManager::destroySharedManagerForTesting();
    auto& m = BookmarkManager::sharedBookmarkManager();
    m.loadBookmarksLoadingSynchronously(true);
    ASSERT_TRUE(m.bookmarksLoaded());
    auto first = Bookmark::bookmarkWithTitle("Page One", server.url("/one"));
    auto second = Bookmark::bookmarkWithTitle("Page Two", server.url("/two"));
    m.bookmarkMenuFolder()->insertChild(first, 0, false);
    m.bookmarkMenuFolder()->insertChild(second, 1, false);
    auto [c, controller, menus] = showWindowWithMenus();
    ASSERT_TRUE(c);
    menus.bookmarkLoadingCompleted();
    MenuItem* item = menus.bookmarksMenu()->itemWithTitle(localizedString("Add Bookmark Separator"));
    ASSERT_TRUE(item);
    auto enabled = [&] { return item->menu()->validateItem(*item); };

    c->loadURL(server.url("/one"));
    ASSERT_TRUE(waitForLoad(c->browserWrapper(), server.url("/one")));
    EXPECT_FALSE(enabled()) << "a page in front has no manager";

    c->loadURL("about:bookmarks");
    BookmarkViewController* manager = c->commands()->bookmarkViewControllerForCurrentTab();
    ASSERT_TRUE(manager);
    ASSERT_TRUE(RunLoop::runUntil([&] {
        return manager->isLoaded() && gtk_widget_get_mapped(manager->bookmarksEditingView());
    }, 15));
    manager->selectContainerFolder(m.top10Folder());
    EXPECT_FALSE(enabled()) << "no separator in a smart collection";
    manager->selectContainerFolder(m.bookmarkMenuFolder());
    manager->selectAndRevealItem(first, false);
    ASSERT_TRUE(enabled());
    const std::size_t count = m.bookmarkMenuFolder()->count();
    EXPECT_TRUE(item->menu()->performActionForItem(*item));
    ASSERT_EQ(m.bookmarkMenuFolder()->count(), count + 1);
    EXPECT_TRUE(m.bookmarkMenuFolder()->objectAtIndex(1)->isSeparator());
    EXPECT_EQ(m.bookmarkMenuFolder()->objectAtIndex(2), second);
    c->close();
    ASSERT_TRUE(RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5));
    BookmarkManager::destroySharedManagerForTesting();
}

// Closing windows lets go of what the menus hold on each (their keys, the menu
// button's menu, the signal connections) exactly once, while the window still
// lives: GLib reports nothing, whether a window's menu was open or not.
TEST_F(MenusWindow, ClosingWindowsLetsGoOfTheirMenusOnce)
{
    static int reports = 0;
    static std::string first;
    reports = 0;
    first.clear();
    auto count = [](const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
        if (reports++ == 0)
            first = std::string(domain ? domain : "") + ": " + (message ? message : "");
        g_log_default_handler(domain, level, message, nullptr);
    };
    const auto levels = GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING);
    std::vector<std::pair<const char*, guint>> handlers;
    for (const char* domain : {"GLib-GObject", "GLib", "Gtk"})
        handlers.emplace_back(domain, g_log_set_handler(domain, levels, count, nullptr));

    auto& controller = ApplicationMenusController::install(nullptr);
    std::vector<BrowserWindowController*> windows;
    for (int i = 0; i < 3; ++i) {
        auto* c = BrowserWindowController::create();
        c->showWindow();
        ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(c->window())); }, 5));
        controller.attachToWindow(*c);
        ASSERT_TRUE(controller.bridgeForWindow(c->window()));
        windows.push_back(c);
    }
    // The middle window closes with its menu open.
    MenuBridge* bridge = controller.bridgeForWindow(windows[1]->window());
    g_signal_emit_by_name(controller.menuButtonForWindow(windows[1]->window()), "clicked");
    ASSERT_TRUE(RunLoop::runUntil([&] { return bridge->isOpen(); }, 5));

    for (BrowserWindowController* c : {windows[1], windows[0], windows[2]}) {
        GtkWindow* window = c->window();
        c->close();
        ASSERT_TRUE(RunLoop::runUntil([&] {
            auto all = BrowserWindowController::allControllers();
            return std::find(all.begin(), all.end(), c) == all.end();
        }, 5));
        RunLoop::runFor(0.1);
        EXPECT_FALSE(controller.bridgeForWindow(window));
        EXPECT_FALSE(controller.menuButtonForWindow(window));
    }
    for (auto& [domain, id] : handlers)
        g_log_remove_handler(domain, id);
    EXPECT_EQ(reports, 0) << first;
}

// The Help items and About Bonjour Servers open Orvane's help page at their
// sections in a browser window; the page says what the window offers and lists
// the keys, the servers and what Orvane does not do here.
TEST_F(MenusWindow, HelpItemsAndAboutBonjourServersOpenTheirSectionsOfTheHelpPage)
{
    auto [c, controller, menus] = showWindowWithMenus();
    ASSERT_TRUE(c);
    menus.setUpRendezvous(false);
    const std::vector<std::pair<std::string, std::string>> items = {{"feedbackLink:", "feedback"},
                                                                    {"supportLink:", "support"},
                                                                    {"keyboardShortcutsLink:", "shortcuts"},
                                                                    {"infoLink:", "about"},
                                                                    {"aboutServers:", "servers"}};
    for (const auto& [action, section] : items) {
        SCOPED_TRACE(action);
        MenuItem* item = menus.itemWithAction(action);
        ASSERT_TRUE(item);
        ASSERT_TRUE(item->menu()->validateItem(*item));
        ASSERT_TRUE(item->menu()->performActionForItem(*item));
        const std::string address = "about:help#" + section;
        // From one section to another the page stays: only its address changes.
        ASSERT_TRUE(RunLoop::runUntil([&] {
            auto* tab = c->browserWrapper();
            return tab && !tab->isBusy() && tab->currentURI() == address;
        }, 15)) << c->browserWrapper()->currentURI();
        WebKitWebView* view = c->activeBrowserView()->webView();
        EXPECT_TRUE(waitForTitle(view, "Orvane Help"));
        EXPECT_EQ(runJavaScript(view, "document.getElementById('" + section + "') !== null"), "true");
        EXPECT_EQ(runJavaScript(view, "document.querySelectorAll('#shortcuts ~ table kbd').length > 50"), "true");
    }
    // A move within the shown page starts no load, so the tab keeps the address
    // it was asked for as pending: a page of its own ends that.
    c->loadURL(server.url("/one"));
    EXPECT_TRUE(waitForLoad(c->browserWrapper(), server.url("/one")));
}

// Window › Certificates (and a preference pane's request for it) starts the
// desktop's certificate and keyring manager when one is installed, and does
// nothing when none is. The manager here is a desktop file of the test's own
// with GNOME's keyring manager's id, whose program writes down that it ran.
TEST_F(MenusWindow, CertificatesOpensTheDesktopsKeyringManagerWhenOneIsInstalled)
{
    auto& controller = ApplicationMenusController::install(nullptr);
    ApplicationMenus& menus = controller.menus();
    MenuItem* item = menus.itemWithAction("showCertificates:");
    ASSERT_TRUE(item);
    const std::string started = std::string(g_get_home_dir()) + "/keyring-manager-started";
    auto starts = [&] { return FileUtil::fileExists(started) ? readFile(started) : std::string(); };
    // The manager writing down its start wakes the waits below.
    GRef<GFile> watched = adoptGRef(g_file_new_for_path(started.c_str()));
    GRef<GFileMonitor> monitor = adoptGRef(g_file_monitor_file(watched.get(), G_FILE_MONITOR_NONE, nullptr, nullptr));
    g_signal_connect(monitor.get(), "changed", G_CALLBACK(+[](GFileMonitor*, GFile*, GFile*, GFileMonitorEvent) {}), nullptr);

    // None installed: enabled, and nothing starts.
    GDesktopAppInfo* missing = g_desktop_app_info_new(CertificateManager::kIdentifier);
    ASSERT_FALSE(missing) << "this machine has a keyring manager: the test needs a desktop without one";
    EXPECT_TRUE(item->menu()->validateItem(*item));
    EXPECT_FALSE(CertificateManager::open(nullptr));
    EXPECT_TRUE(item->menu()->performActionForItem(*item));

    // Installed: the item and the notification start it, each once.
    const std::string program = writeFile(makeTempDir("bin") + "/keyring-manager",
                                          "#!/bin/sh\necho started >> '" + started + "'\n");
    chmod(program.c_str(), 0755);
    const std::string desktopFile = std::string(g_get_user_data_dir()) + "/applications/" + CertificateManager::kIdentifier;
    writeFile(desktopFile, "[Desktop Entry]\nType=Application\nName=Passwords and Keys\nExec=" + program + "\n");
    // GIO reads its folders again once it has seen the new file.
    ASSERT_TRUE(RunLoop::runUntil([] {
        GDesktopAppInfo* info = g_desktop_app_info_new(CertificateManager::kIdentifier);
        if (info)
            g_object_unref(info);
        return info != nullptr;
    }, 10));
    EXPECT_TRUE(item->menu()->validateItem(*item));
    EXPECT_TRUE(item->menu()->performActionForItem(*item));
    EXPECT_TRUE(RunLoop::runUntil([&] { return starts() == "started\n"; }, 10)) << starts();
    NotificationCenter::defaultCenter().post(CertificateManager::kShowCertificatesNotification);
    EXPECT_TRUE(RunLoop::runUntil([&] { return starts() == "started\nstarted\n"; }, 10)) << starts();
    g_remove(desktopFile.c_str());
}

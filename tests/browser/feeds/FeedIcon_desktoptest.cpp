// The address field's feed icon in a real window driven with the real pointer:
// a page that announces feeds shows the icon, its menu lists each feed title
// once ("Subscribe to …") above the feed preference item, choosing a feed hands
// its feed address to the desktop's feed reader (a reader of the test's own
// desktop, which writes down what it was given), and the feed preference item
// opens the preferences window on the pane of the feed settings once the
// application has lent the windows its opener (disabled without one). While
// the user wants to be asked, a feed is offered to the readers in a sheet first.
#include "app/ui/JQPreferencesController.h"
#include "browser/core/PreferencesOpener.h"
#include "browser/apps/ui/AppListPopUp.h"
#include "browser/feeds/ui/FeedServiceController.h"
#include "browser/addressfield/ui/AutoCompleteTextField.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"
#include "platform/ui/MenuBridge.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "support/LoopbackServer.h"
#include "support/RealInput.h"
#include "support/RealPointer.h"
#include "support/TestEnvironment.h"
#include "support/WebTestUtil.h"
#include "toolkit/ui/AlertController.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace orvane;
using namespace orvane::test;

namespace {

std::string subscribeTo(const std::string& title)
{
    std::string text = localizedString("SubscribeTo");
    text.replace(text.find("%@"), 2, title);
    return text;
}

bool clickMiddle(GtkWidget* w)
{
    return RealPointer::moveToInPlace(w, gtk_widget_get_width(w) / 2.0, gtk_widget_get_height(w) / 2.0) &&
           RealPointer::press(1) && RealPointer::release(1);
}

TEST(FeedIcon, ShowsTheDetectedFeedsOnceAndHandsTheChosenOneToTheReader)
{
    ensureGtk();
    if (!desktopAvailable())
        GTEST_SKIP() << "needs the private desktop of with-desktop";

    // A feed reader of this test's desktop: it writes the address it gets.
    const char* dataHome = g_getenv("XDG_DATA_HOME");
    const char* configHome = g_getenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(dataHome && configHome);
    std::string received = makeTempDir("reader") + "/received";
    std::string script = writeFile(makeTempDir("reader-bin") + "/reader", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + received + "'\n");
    chmod(script.c_str(), 0755);
    writeFile(std::string(dataHome) + "/applications/test-reader.desktop",
              "[Desktop Entry]\nType=Application\nName=Test Reader\nExec=" + script +
                  " %u\nMimeType=x-scheme-handler/feed;\n");
    writeFile(std::string(dataHome) + "/applications/mimeinfo.cache", "[MIME Cache]\nx-scheme-handler/feed=test-reader.desktop;\n");
    writeFile(std::string(configHome) + "/mimeapps.list", "[Default Applications]\nx-scheme-handler/feed=test-reader.desktop\n");
    PreferenceManager::sharedInstance().setPref(kParunPrefWarnBeforeOpeningFeeds, false);

    std::string base = std::string(g_get_home_dir()) + "/web-session";
    QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
    LoopbackServer server;
    server.handle("/plain", HttpResponse{200, {}, "<title>Plain</title><body>no feeds</body>"});
    server.handle("/news", HttpResponse{200, {}, "<title>News</title>"
                                                 "<link rel=alternate type='application/rss+xml' title='Headlines' href='/rss.xml'>"
                                                 "<link rel=alternate type='application/atom+xml' title='Headlines' href='/atom.xml'>"
                                                 "<link rel=alternate type='application/rss+xml' title='Comments' href='/comments.xml'>"
                                                 "<body>news</body>"});
    server.handle("/favicon.ico", HttpResponse{404, {}, ""});

    auto* c = BrowserWindowController::create();
    c->disableLoadPage();
    gtk_window_set_default_size(c->window(), 800, 400);
    c->showWindow();
    ASSERT_TRUE(activateWindow(c->window()));
    AutoCompleteTextField* field = c->locationField();

    // A page without feeds: no icon.
    c->loadURL(server.url("/plain"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->browserWrapper()->pageTitle() == "Plain"; }, 15));
    RunLoop::runFor(0.3);
    EXPECT_FALSE(field->feedIconShown());

    c->loadURL(server.url("/news"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->browserWrapper()->feedList().size() == 3; }, 15));
    ASSERT_TRUE(RunLoop::runUntil([&] { return field->feedIconShown() && gtk_widget_get_mapped(field->feedIcon()) &&
                                               gtk_widget_get_width(field->feedIcon()) > 0; }, 5));

    ASSERT_TRUE(clickMiddle(field->feedIcon()));
    ASSERT_TRUE(RunLoop::runUntil([&] { return field->iconMenuBridge() && field->iconMenuBridge()->isOpen(); }, 5));
    GtkWidget* popover = field->iconMenuBridge()->popover();
    GtkWidget* headlines = nullptr;
    ASSERT_TRUE(RunLoop::runUntil([&] { return (headlines = RealPointer::clickableMenuEntry(popover, subscribeTo("Headlines"))); }, 5));
    EXPECT_TRUE(RealPointer::clickableMenuEntry(popover, subscribeTo("Comments")));
    GtkWidget* prefs = RealPointer::clickableMenuEntry(popover, localizedString("FeedPreferences"));
    ASSERT_TRUE(prefs);
    EXPECT_FALSE(gtk_widget_is_sensitive(prefs)); // no opener lent yet
    // The second "Headlines" feed is not listed again.
    Menu& menu = field->iconMenuBridge()->menu();
    std::vector<std::string> titles;
    for (const auto& item : menu.items())
        titles.push_back(item->isSeparatorItem() ? "-" : item->title());
    EXPECT_EQ(titles, (std::vector<std::string>{subscribeTo("Headlines"), subscribeTo("Comments"), "-",
                                                localizedString("FeedPreferences")}));

    ASSERT_TRUE(clickMiddle(headlines));
    std::string expected = "feed" + server.url("/rss.xml").substr(4) + "\n";
    EXPECT_TRUE(RunLoop::runUntil([&] { return std::filesystem::exists(received) && readFile(received) == expected; }, 10))
        << (std::filesystem::exists(received) ? readFile(received) : std::string("(reader not started)"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return !field->iconMenuBridge()->isOpen(); }, 5));

    // With the application's opener the preference item acts: the preferences
    // window opens on the pane that holds the feed settings.
    JQPreferencesController::registerAsPreferencesOpener();
    ASSERT_TRUE(clickMiddle(field->feedIcon()));
    ASSERT_TRUE(RunLoop::runUntil([&] { return field->iconMenuBridge()->isOpen(); }, 5));
    popover = field->iconMenuBridge()->popover();
    ASSERT_TRUE(RunLoop::runUntil([&] { return (prefs = RealPointer::clickableMenuEntry(popover, localizedString("FeedPreferences"))); }, 5));
    EXPECT_TRUE(gtk_widget_is_sensitive(prefs));
    ASSERT_TRUE(clickMiddle(prefs));
    JQPreferencesController* preferences = nullptr;
    ASSERT_TRUE(RunLoop::runUntil([&] {
        preferences = JQPreferencesController::sharedInstanceDontCreate();
        return preferences && gtk_widget_get_mapped(GTK_WIDGET(preferences->window()));
    }, 10));
    EXPECT_EQ(preferences->currentPaneIdentifier(), PreferencesOpener::kFeedPaneIdentifier);
    GtkWidget* warning = findNamed(GTK_WIDGET(preferences->window()), kParunPrefWarnBeforeOpeningFeeds);
    ASSERT_TRUE(warning) << "the feed warning is not on the pane the item opens";
    EXPECT_TRUE(gtk_widget_get_mapped(warning));
    JQPreferencesController::clearSharedInstance();
    PreferencesOpener::setOpener(nullptr);

    // While the user wants to be asked, choosing a feed brings the sheet that
    // offers the readers on this window; Open hands the feed to the chosen one
    // and stops asking.
    PreferenceManager::sharedInstance().setPref(kParunPrefWarnBeforeOpeningFeeds, true);
    std::vector<std::string> offered;
    AlertController::setTestHook([&](AlertPanel& panel) {
        ASSERT_EQ(panel.identifier(), FeedServiceController::kOpenFeedSheet);
        EXPECT_EQ(gtk_window_get_transient_for(panel.window()), c->window()) << "not a sheet on the window";
        ASSERT_TRUE(FeedServiceController::sharedFeedServiceController().feedAppsPopUp());
        offered = FeedServiceController::sharedFeedServiceController().feedAppsPopUp()->titles();
        panel.pressButton(1);
    });
    ASSERT_TRUE(clickMiddle(field->feedIcon()));
    ASSERT_TRUE(RunLoop::runUntil([&] { return field->iconMenuBridge()->isOpen(); }, 5));
    GtkWidget* comments = nullptr;
    ASSERT_TRUE(RunLoop::runUntil([&] {
        return (comments = RealPointer::clickableMenuEntry(field->iconMenuBridge()->popover(), subscribeTo("Comments")));
    }, 5));
    ASSERT_TRUE(clickMiddle(comments));
    expected += "feed" + server.url("/comments.xml").substr(4) + "\n";
    EXPECT_TRUE(RunLoop::runUntil([&] { return std::filesystem::exists(received) && readFile(received) == expected; }, 10))
        << readFile(received);
    EXPECT_EQ(offered, (std::vector<std::string>{"Test Reader", "-", localizedString("Select...")}));
    EXPECT_FALSE(PreferenceManager::sharedInstance().getBooleanPref(kParunPrefWarnBeforeOpeningFeeds));
    AlertController::setTestHook(nullptr);

    c->close();
    RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
    RunLoop::runFor(0.1);
}

} // namespace

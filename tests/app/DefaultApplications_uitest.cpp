// Choosing the desktop's default browser and feed reader: the application
// pop-ups of the General pane in the real preferences window, and the sheets
// before a feed opens (a choice of reader when readers exist, a chosen
// application when none does). The desktop is the test's own: desktop files in
// the folders GIO reads, readers that write down the address they were given.
//
// GIO reads the XDG folders once per process: the desktop is made once and the
// steps run in one test.
#include "app/ui/JQPreferencesController.h"
#include "browser/apps/AppListMenuFactory.h"
#include "browser/apps/DefaultApplications.h"
#include "browser/feeds/FeedService.h"
#include "browser/apps/ui/AppListPopUp.h"
#include "browser/feeds/ui/FeedServiceController.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "support/Screenshot.h"
#include "support/TestEnvironment.h"
#include "support/WebTestUtil.h"
#include "toolkit/ui/AlertController.h"
#include "toolkit/ui/FilePanel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace orvane;
using namespace orvane::test;
namespace fs = std::filesystem;

namespace {

struct Desktop {
    std::string applications = std::string(g_get_user_data_dir()) + "/applications";
    std::string received = makeTempDir("received");

    // An application that writes the address it gets to received/<id>.
    void app(const std::string& id, const std::string& name, const std::string& mimeTypes)
    {
        std::string script = writeFile(makeTempDir("bin") + "/app", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + received +
                                                                        "/" + id + "'\n");
        chmod(script.c_str(), 0755);
        writeFile(applications + "/" + id, "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + script +
                                               " %u\n" + (mimeTypes.empty() ? "" : "MimeType=" + mimeTypes + "\n"));
    }
    std::string got(const std::string& id) const
    {
        std::string path = received + "/" + id;
        return fs::exists(path) ? readFile(path) : std::string();
    }
};

// Chooses a pop-up's item as a click in its open menu does: through the item's action.
void chooseItem(AppListPopUp& popUp, const std::string& title)
{
    int index = popUp.menu().indexOfItemWithTitle(title);
    ASSERT_GE(index, 0) << title;
    MenuItem& item = *popUp.menu().items()[std::size_t(index)];
    popUp.bridge().sync();
    g_action_group_activate_action(popUp.bridge().actionGroup(), MenuBridge::actionName(item).c_str(), nullptr);
}

TEST(DefaultApplications, ChosenInThePreferencesAndBeforeAFeedOpens)
{
    ensureGtk();
    Desktop desktop;
    desktop.app("zeta-browser.desktop", "Zeta Browser", "x-scheme-handler/http;x-scheme-handler/https;");
    desktop.app("alpha-browser.desktop", "Alpha Browser", "x-scheme-handler/https;");
    desktop.app("picked.desktop", "Picked Browser", "");
    desktop.app("beta-reader.desktop", "Beta Reader", "x-scheme-handler/feed;");
    desktop.app("able-reader.desktop", "Able Reader", "x-scheme-handler/feed;");
    desktop.app("plain-app.desktop", "Plain App", "");
    writeFile(desktop.applications + "/mimeinfo.cache",
              "[MIME Cache]\nx-scheme-handler/http=zeta-browser.desktop;\n"
              "x-scheme-handler/https=zeta-browser.desktop;alpha-browser.desktop;\n"
              "x-scheme-handler/feed=beta-reader.desktop;able-reader.desktop;\n");
    writeFile(std::string(g_get_user_config_dir()) + "/mimeapps.list",
              "[Default Applications]\nx-scheme-handler/http=zeta-browser.desktop\n"
              "x-scheme-handler/feed=beta-reader.desktop\n");

    std::vector<std::string> alerts;
    AlertController::setAnswerHook([&](const AlertPanel& panel) -> std::optional<int> {
        if (panel.identifier() == FeedServiceController::kOpenFeedSheet ||
            panel.identifier() == FeedServiceController::kNoFeedAppSheet)
            return std::nullopt; // shown; the test hook answers
        alerts.push_back(panel.identifier());
        return 1;
    });
    std::optional<std::optional<FilePanelAnswer>> fileAnswer;
    std::vector<std::string> panels;
    FilePanel::setAnswerHook([&](const FilePanelRequest& request) {
        panels.push_back(request.identifier);
        return fileAnswer;
    });

    // ---- The General pane's pop-ups.
    auto& prefs = JQPreferencesController::sharedInstance();
    prefs.showPreferences();
    prefs.selectPreferencePaneByIdentifier(JQPreferencesController::generalPaneIdentifier());
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(prefs.window())); }, 5));
    auto* view = static_cast<GtkWidget*>(prefs.currentPane()->mainView());
    AppListPopUp* browsers = AppListPopUp::fromWidget(findNamed(view, "DefaultBrowserPopUp"));
    AppListPopUp* readers = AppListPopUp::fromWidget(findNamed(view, "FeedReaderPopUp"));
    ASSERT_TRUE(browsers && readers);
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(browsers->widget()); }, 5));
    const std::string select = localizedString("Select...");
    EXPECT_EQ(browsers->titles(), (std::vector<std::string>{"-", "Alpha Browser", "Zeta Browser", "-", select}));
    EXPECT_EQ(browsers->selectedIdentifier(), "zeta-browser.desktop");
    EXPECT_EQ(readers->titles(), (std::vector<std::string>{"Beta Reader", "-", "Able Reader", "-", select}));
    saveScreenshot(prefs.window(), "Preferences-General-applications.png");

    // Choosing a browser makes it the desktop's default.
    chooseItem(*browsers, "Alpha Browser");
    EXPECT_TRUE(RunLoop::runUntil([] { return DefaultApplications::defaultBrowserIdentifier() == "alpha-browser.desktop"; }, 5));
    EXPECT_EQ(browsers->selectedIdentifier(), "alpha-browser.desktop");

    // "Select...": an application's desktop file, remembered among the user's choices.
    fileAnswer = std::optional<FilePanelAnswer>(FilePanelAnswer{desktop.applications + "/picked.desktop"});
    chooseItem(*browsers, select);
    EXPECT_TRUE(RunLoop::runUntil([] { return DefaultApplications::defaultBrowserIdentifier() == "picked.desktop"; }, 5));
    EXPECT_EQ(panels, std::vector<std::string>{AppListPopUp::kChooseBrowserPanel});
    EXPECT_EQ(UserDefaults::standard().arrayForKey(kUserChosenBrowserUserDefaultsKey),
              (Array{Value("picked.desktop")}));
    EXPECT_EQ(browsers->titles(),
              (std::vector<std::string>{"-", "Alpha Browser", "Picked Browser", "Zeta Browser", "-", select}));
    EXPECT_EQ(browsers->selectedIdentifier(), "picked.desktop");

    // A file that is no application of this desktop: told, and nothing changes.
    fileAnswer = std::optional<FilePanelAnswer>(
        FilePanelAnswer{writeFile(makeTempDir("elsewhere") + "/stray.desktop", "[Desktop Entry]\nType=Application\nName=Stray\nExec=true\n")});
    chooseItem(*browsers, select);
    EXPECT_TRUE(RunLoop::runUntil([&] { return alerts.size() == 1; }, 5));
    EXPECT_EQ(alerts, std::vector<std::string>{"ApplicationDoesNotExist"});
    EXPECT_EQ(DefaultApplications::defaultBrowserIdentifier(), "picked.desktop");

    // The reader pop-up likewise.
    chooseItem(*readers, "Able Reader");
    EXPECT_TRUE(RunLoop::runUntil([] { return DefaultApplications::defaultFeedViewerIdentifier() == "able-reader.desktop"; }, 5));
    EXPECT_EQ(readers->titles(), (std::vector<std::string>{"Able Reader", "-", "Beta Reader", "-", select}));
    JQPreferencesController::clearSharedInstance();

    // ---- The sheet before a feed opens, on a window of its own.
    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 500, 300);
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(window); }, 5));
    auto& feeds = FeedServiceController::sharedFeedServiceController();
    auto& preferences = PreferenceManager::sharedInstance();
    const std::string feed = "http://news.example/rss.xml";

    // Readers exist: the sheet offers them; Cancel opens nothing and keeps asking.
    preferences.setPref(kParunPrefWarnBeforeOpeningFeeds, true);
    std::vector<std::string> offered;
    AlertController::setTestHook([&](AlertPanel& panel) {
        ASSERT_EQ(panel.identifier(), FeedServiceController::kOpenFeedSheet);
        ASSERT_TRUE(feeds.feedAppsPopUp());
        offered = feeds.feedAppsPopUp()->titles();
        panel.pressButton(0);
    });
    feeds.showFeedWillOpenDialog(GTK_WINDOW(window), feed);
    EXPECT_EQ(offered, (std::vector<std::string>{"Able Reader", "-", "Beta Reader", "-", select}));
    EXPECT_TRUE(preferences.getBooleanPref(kParunPrefWarnBeforeOpeningFeeds));
    RunLoop::runFor(0.3);
    EXPECT_EQ(desktop.got("able-reader.desktop") + desktop.got("beta-reader.desktop"), "");

    // Open with another reader chosen: it becomes the default, gets the feed,
    // and the question is off.
    AlertController::setTestHook([&](AlertPanel& panel) {
        AppListPopUp* popUp = feeds.feedAppsPopUp();
        ASSERT_TRUE(popUp);
        chooseItem(*popUp, "Beta Reader");
        EXPECT_EQ(popUp->selectedIdentifier(), "beta-reader.desktop");
        panel.pressButton(1);
    });
    feeds.showFeedWillOpenDialog(GTK_WINDOW(window), feed);
    EXPECT_TRUE(RunLoop::runUntil([&] { return desktop.got("beta-reader.desktop") == "feed://news.example/rss.xml\n"; }, 10))
        << desktop.got("beta-reader.desktop");
    EXPECT_EQ(DefaultApplications::defaultFeedViewerIdentifier(), "beta-reader.desktop");
    EXPECT_FALSE(preferences.getBooleanPref(kParunPrefWarnBeforeOpeningFeeds));

    // No reader left on the desktop: the user chooses an application, which
    // becomes the default reader, is remembered and gets the feed.
    fs::remove(desktop.applications + "/beta-reader.desktop");
    fs::remove(desktop.applications + "/able-reader.desktop");
    writeFile(desktop.applications + "/mimeinfo.cache", "[MIME Cache]\nx-scheme-handler/https=zeta-browser.desktop;\n");
    ASSERT_TRUE(RunLoop::runUntil([] { return !FeedService::feedAppsExist(); }, 10)) << "GIO did not see the readers go";
    preferences.setPref(kParunPrefWarnBeforeOpeningFeeds, true);
    fileAnswer = std::optional<FilePanelAnswer>(FilePanelAnswer{desktop.applications + "/plain-app.desktop"});
    AlertController::setTestHook([&](AlertPanel& panel) {
        ASSERT_EQ(panel.identifier(), FeedServiceController::kNoFeedAppSheet);
        ASSERT_TRUE(feeds.selectAppButton());
        g_signal_emit_by_name(feeds.selectAppButton(), "clicked");
    });
    feeds.showFeedWillOpenDialog(GTK_WINDOW(window), "https://news.example/atom.xml");
    EXPECT_TRUE(RunLoop::runUntil([&] { return desktop.got("plain-app.desktop") == "feed:https://news.example/atom.xml\n"; }, 10))
        << desktop.got("plain-app.desktop");
    EXPECT_EQ(DefaultApplications::defaultFeedViewerIdentifier(), "plain-app.desktop");
    EXPECT_EQ(UserDefaults::standard().arrayForKey(kUserChosenFeedViewerUserDefaultsKey), (Array{Value("plain-app.desktop")}));
    EXPECT_FALSE(preferences.getBooleanPref(kParunPrefWarnBeforeOpeningFeeds));

    AlertController::setTestHook(nullptr);
    AlertController::setAnswerHook(nullptr);
    FilePanel::setAnswerHook(nullptr);
    gtk_window_destroy(GTK_WINDOW(window));
}

} // namespace

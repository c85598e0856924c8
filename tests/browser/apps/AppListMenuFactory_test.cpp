// The lists of browsers and feed readers and their pop-up menus, from the
// desktop files of a test desktop (GIO's application information), and the
// registration of a choice as the default (GIO's "mimeapps.list").
//
// GIO reads the XDG folders once per process: the desktop is made once, in the
// folders GIO uses, and the steps run in one test.
#include "browser/apps/AppListMenuFactory.h"
#include "browser/apps/DefaultApplications.h"
#include "platform/Localization.h"
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <gio/gio.h>

using namespace orvane;
using namespace orvane::test;

namespace {

std::vector<std::string> titles(const Menu& menu)
{
    std::vector<std::string> out;
    for (const auto& item : menu.items())
        out.push_back(item->isSeparatorItem() ? "-" : item->title());
    return out;
}

void writeApp(const std::string& applications, const std::string& id, const std::string& name,
              const std::string& mimeTypes, const std::string& icon = {})
{
    writeFile(applications + "/" + id, "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true %u\n" +
                                           (icon.empty() ? "" : "Icon=" + icon + "\n") +
                                           (mimeTypes.empty() ? "" : "MimeType=" + mimeTypes + "\n"));
}

TEST(AppListMenuFactory, ListsMenusAndRegistersDefaultsFromTheDesktopsApplications)
{
    const std::string applications = std::string(g_get_user_data_dir()) + "/applications";
    const std::string config = g_get_user_config_dir();
    writeApp(applications, "zeta-browser.desktop", "Zeta Browser", "x-scheme-handler/http;x-scheme-handler/https;",
             "zeta-icon");
    writeApp(applications, "alpha-browser.desktop", "Alpha Browser", "x-scheme-handler/https;");
    writeApp(applications, "org.orvane.Orvane.desktop", "Orvane", "x-scheme-handler/http;x-scheme-handler/https;");
    writeApp(applications, "picked.desktop", "Mid Picked", "");
    writeApp(applications, "beta-reader.desktop", "Beta Reader", "x-scheme-handler/feed;");
    writeApp(applications, "able-reader.desktop", "Able Reader", "x-scheme-handler/feed;");
    // GIO reads the types from the cache that update-desktop-database writes.
    writeFile(applications + "/mimeinfo.cache",
              "[MIME Cache]\n"
              "x-scheme-handler/http=zeta-browser.desktop;org.orvane.Orvane.desktop;\n"
              "x-scheme-handler/https=zeta-browser.desktop;alpha-browser.desktop;org.orvane.Orvane.desktop;\n"
              "x-scheme-handler/feed=beta-reader.desktop;able-reader.desktop;\n");
    writeFile(config + "/mimeapps.list", "[Default Applications]\nx-scheme-handler/http=zeta-browser.desktop\n"
                                         "x-scheme-handler/feed=beta-reader.desktop\n");
    // Picked earlier with "Select...": one that exists, one that was removed since.
    UserDefaults::standard().setObject(kUserChosenBrowserUserDefaultsKey,
                                       Value::array({Value("picked.desktop"), Value("gone.desktop")}));

    auto& factory = AppListMenuFactory::sharedAppListMenuFactory();
    const std::string select = localizedString("Select...");

    // Installed and picked browsers by name; one without a name keeps its place.
    EXPECT_EQ(factory.webBrowsersList(), (std::vector<std::string>{"alpha-browser.desktop", "picked.desktop",
                                                                   "org.orvane.Orvane.desktop", "zeta-browser.desktop",
                                                                   "gone.desktop"}));

    // This program first, the others by name, the removed one left out; the default chosen.
    MenuCallbackTarget target;
    auto browsers = factory.buildBrowserAppsMenu("choose:", "select:", &target);
    EXPECT_EQ(browsers.menu->title(), "Browsers");
    EXPECT_EQ(titles(*browsers.menu), (std::vector<std::string>{"Orvane", "-", "Alpha Browser", "Mid Picked",
                                                                "Zeta Browser", "-", select}));
    ASSERT_EQ(browsers.selectedIndex, 4);
    const MenuItem& zeta = *browsers.menu->items()[4];
    EXPECT_EQ(zeta.representedValue().asString(), "zeta-browser.desktop");
    EXPECT_EQ(zeta.image(), "zeta-icon");
    EXPECT_EQ(zeta.action(), "choose:");
    EXPECT_EQ(zeta.target(), &target);
    EXPECT_EQ(browsers.menu->items().back()->action(), "select:");

    // The default reader first, then the others, a separator, "Select...".
    auto readers = factory.buildFeedAppsMenu("choose:", "select:", &target);
    EXPECT_EQ(readers.menu->title(), "FeedApps");
    EXPECT_EQ(titles(*readers.menu), (std::vector<std::string>{"Beta Reader", "-", "Able Reader", "-", select}));
    EXPECT_EQ(readers.selectedIndex, 0);

    // Registering: a change is written to mimeapps.list; the default again
    // changes nothing; a missing application is refused.
    using R = AppListMenuFactory::Registration;
    EXPECT_EQ(factory.validateAndRegisterDefaultFeedViewer("able-reader.desktop"), R::Registered);
    EXPECT_EQ(DefaultApplications::defaultFeedViewerIdentifier(), "able-reader.desktop");
    EXPECT_NE(readFile(config + "/mimeapps.list").find("x-scheme-handler/feed=able-reader.desktop"), std::string::npos);
    EXPECT_EQ(factory.validateAndRegisterDefaultFeedViewer("able-reader.desktop"), R::AlreadyDefault);
    EXPECT_EQ(factory.validateAndRegisterDefaultFeedViewer("gone.desktop"), R::Missing);
    EXPECT_EQ(DefaultApplications::defaultFeedViewerIdentifier(), "able-reader.desktop");
    readers = factory.buildFeedAppsMenu("choose:", "select:", &target);
    EXPECT_EQ(titles(*readers.menu), (std::vector<std::string>{"Able Reader", "-", "Beta Reader", "-", select}));

    EXPECT_EQ(factory.validateAndRegisterDefaultBrowser("org.orvane.Orvane.desktop"), R::Registered);
    EXPECT_EQ(DefaultApplications::defaultBrowserIdentifier(), "org.orvane.Orvane.desktop");
    const std::string mimeapps = readFile(config + "/mimeapps.list");
    for (const char* type : {"x-scheme-handler/http=", "x-scheme-handler/https=", "text/html="})
        EXPECT_NE(mimeapps.find(std::string(type) + "org.orvane.Orvane.desktop"), std::string::npos) << type;
    browsers = factory.buildBrowserAppsMenu("choose:", "select:", &target);
    EXPECT_EQ(browsers.selectedIndex, 0);
    EXPECT_EQ(factory.validateAndRegisterDefaultBrowser("gone.desktop"), R::Missing);

    // A reader picked by its desktop file: only a file the desktop knows under its name.
    EXPECT_EQ(DefaultApplications::identifierForDesktopFile(applications + "/picked.desktop"), "picked.desktop");
    std::string elsewhere = writeFile(makeTempDir("elsewhere") + "/picked.desktop",
                                      "[Desktop Entry]\nType=Application\nName=Other\nExec=true\n");
    EXPECT_EQ(DefaultApplications::identifierForDesktopFile(elsewhere), "");
    EXPECT_EQ(DefaultApplications::identifierForDesktopFile(applications + "/mimeinfo.cache"), "");

    AppListMenuFactory::addUserChosenApplication(kUserChosenFeedViewerUserDefaultsKey, "picked.desktop");
    AppListMenuFactory::addUserChosenApplication(kUserChosenFeedViewerUserDefaultsKey, "picked.desktop");
    EXPECT_EQ(UserDefaults::standard().arrayForKey(kUserChosenFeedViewerUserDefaultsKey).size(), 1u);
    readers = factory.buildFeedAppsMenu("choose:", "select:", &target);
    EXPECT_EQ(titles(*readers.menu),
              (std::vector<std::string>{"Able Reader", "-", "Beta Reader", "Mid Picked", "-", select}));
}

} // namespace

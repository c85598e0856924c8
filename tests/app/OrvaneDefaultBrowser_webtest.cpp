// The default-browser question of the real program against a desktop of its
// own (temporary XDG_CONFIG_HOME and XDG_DATA_HOME): not asked on the first
// run, declined (nothing changes, asked again), accepted (GIO's mimeapps.list
// names Orvane for web addresses and pages), then never asked again.
#include "OrvaneProcess.h"
#include "browser/apps/DefaultApplications.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

constexpr const char* kOther = "other-browser.desktop";

struct Desktop {
    std::string config = makeTempDir("xdg-config");
    std::string data = makeTempDir("xdg-data");

    Desktop()
    {
        const char* types = "x-scheme-handler/http;x-scheme-handler/https;text/html;";
        writeFile(data + "/applications/" + DefaultApplications::kOwnIdentifier,
                  std::string("[Desktop Entry]\nType=Application\nName=Orvane\nExec=true %U\nMimeType=") + types + "\n");
        writeFile(data + "/applications/" + kOther,
                  std::string("[Desktop Entry]\nType=Application\nName=Other Browser\nExec=true %U\nMimeType=") + types + "\n");
        // What update-desktop-database writes for these two.
        writeFile(data + "/applications/mimeinfo.cache",
                  "[MIME Cache]\ntext/html=org.orvane.Orvane.desktop;other-browser.desktop;\n"
                  "x-scheme-handler/http=org.orvane.Orvane.desktop;other-browser.desktop;\n"
                  "x-scheme-handler/https=org.orvane.Orvane.desktop;other-browser.desktop;\n");
        writeFile(config + "/mimeapps.list", "[Default Applications]\nx-scheme-handler/http=other-browser.desktop\n"
                                             "x-scheme-handler/https=other-browser.desktop\n"
                                             "text/html=other-browser.desktop\n");
    }

    std::vector<std::pair<std::string, std::string>> env(const std::string& answers) const
    {
        return {{"XDG_CONFIG_HOME", config}, {"XDG_DATA_HOME", data}, {"ORVANE_TEST_ALERT_ANSWERS", answers + ",QuitConfirmation=1000"}};
    }

    // The handler mimeapps.list names for a type.
    std::string defaultFor(const std::string& type) const
    {
        GKeyFile* file = g_key_file_new();
        std::string out;
        if (g_key_file_load_from_file(file, (config + "/mimeapps.list").c_str(), G_KEY_FILE_NONE, nullptr)) {
            gchar* value = g_key_file_get_string(file, "Default Applications", type.c_str(), nullptr);
            out = value ? value : "";
            g_free(value);
        }
        g_key_file_free(file);
        while (!out.empty() && out.back() == ';')
            out.pop_back();
        return out;
    }
};

// Runs the program until the question was decided, then quits it; answers the output.
std::string runOnce(SessionBus& bus, const Desktop& desktop, const std::string& answers)
{
    OrvaneProcess orvane(bus, {"about:blank"}, desktop.env(answers));
    EXPECT_TRUE(RunLoop::runUntil([&] { return orvane.hasText("default browser check asked="); }, 30))
        << orvane.output();
    EXPECT_TRUE(bus.activate("quit"));
    EXPECT_EQ(orvane.waitForExit(), 0) << orvane.output();
    return orvane.output();
}

TEST(OrvaneDefaultBrowser, AskedFromTheSecondRunAndAnsweredBothWays)
{
    ASSERT_TRUE(FileUtil::fileExists(programPath()));
    SessionBus bus;
    ASSERT_FALSE(bus.address.empty());
    Desktop desktop;

    std::string first = runOnce(bus, desktop, "DefaultBrowserTitle=1000");
    EXPECT_NE(first.find("default browser check asked=0"), std::string::npos) << first;
    EXPECT_EQ(first.find("alert DefaultBrowserTitle"), std::string::npos) << "no question on the first run";
    EXPECT_EQ(desktop.defaultFor("x-scheme-handler/http"), kOther);

    std::string declined = runOnce(bus, desktop, "DefaultBrowserTitle=1001");
    EXPECT_NE(declined.find("alert DefaultBrowserTitle answered 1001"), std::string::npos) << declined;
    EXPECT_EQ(desktop.defaultFor("x-scheme-handler/http"), kOther) << "declining changes nothing";

    std::string accepted = runOnce(bus, desktop, "DefaultBrowserTitle=1000");
    EXPECT_NE(accepted.find("alert DefaultBrowserTitle answered 1000"), std::string::npos)
        << "asked again: the box was left unchecked\n" << accepted;
    for (const char* type : {"x-scheme-handler/http", "x-scheme-handler/https", "text/html"})
        EXPECT_EQ(desktop.defaultFor(type), DefaultApplications::kOwnIdentifier) << type;

    std::string after = runOnce(bus, desktop, "DefaultBrowserTitle=1001");
    EXPECT_NE(after.find("default browser check asked=0"), std::string::npos) << "Orvane is the default now";
    EXPECT_EQ(after.find("alert DefaultBrowserTitle"), std::string::npos);
}

} // namespace

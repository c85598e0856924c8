// The default-browser question of the real program against a desktop of its
// own (temporary XDG_CONFIG_HOME and XDG_DATA_HOME): not asked on the first
// run, declined (nothing changes, asked again), accepted (GIO's mimeapps.list
// names Orvane for web addresses and pages), then never asked again. On a clean
// home, where the desktop knows no Orvane, accepting makes this very program the
// desktop's browser (GIO, asked by its own "gio" tool, names it and starts it for
// an https address); a desktop that cannot take the choice is told to the user
// with its reason, and the next start asks again.
#include "OrvaneProcess.h"
#include "browser/apps/DefaultApplications.h"
#include "support/LoopbackServer.h"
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

// A home with no desktop files and no choices of default applications; the
// machine's own applications stay visible (GTK needs the rest of its data).
struct CleanHome {
    std::string config = makeTempDir("clean-config");
    std::string data = makeTempDir("clean-data");

    std::vector<std::pair<std::string, std::string>> env(const std::string& answers) const
    {
        return {{"XDG_CONFIG_HOME", config}, {"XDG_DATA_HOME", data}, {"XDG_DATA_DIRS", "/usr/share"},
                {"LC_ALL", "C.UTF-8"}, {"LANGUAGE", ""},
                {"ORVANE_TEST_ALERT_ANSWERS", answers + ",QuitConfirmation=1000"}};
    }
    // What GIO's own tool says in this home.
    std::string gio(const std::vector<std::string>& args) const
    {
        std::vector<std::string> argv{"gio"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (auto& a : argv)
            cargv.push_back(a.data());
        cargv.push_back(nullptr);
        gchar** envp = g_get_environ();
        for (const auto& [k, v] : env(""))
            envp = g_environ_setenv(envp, k.c_str(), v.c_str(), TRUE);
        gchar* out = nullptr;
        g_spawn_sync(nullptr, cargv.data(), envp, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, nullptr, nullptr, nullptr);
        g_strfreev(envp);
        std::string text = out ? out : "";
        g_free(out);
        return text;
    }
    std::string defaultHttpsHandler() const
    {
        const std::string text = gio({"mime", "x-scheme-handler/https"});
        const std::string lead = "Default application for";
        std::size_t at = text.find(lead);
        if (at == std::string::npos)
            return {};
        std::size_t colon = text.find(": ", at);
        std::size_t end = text.find('\n', at);
        return colon == std::string::npos ? std::string() : text.substr(colon + 2, end - colon - 2);
    }
};

TEST(OrvaneDefaultBrowser, OnACleanHomeYesMakesThisProgramTheDesktopsBrowserForGood)
{
    ASSERT_TRUE(FileUtil::fileExists(programPath()));
    SessionBus bus;
    ASSERT_FALSE(bus.address.empty());
    CleanHome home;
    auto run = [&](const std::string& answers) {
        OrvaneProcess orvane(bus, {"about:blank"}, home.env(answers));
        EXPECT_TRUE(RunLoop::runUntil([&] { return orvane.hasText("default browser check asked="); }, 30))
            << orvane.output();
        EXPECT_TRUE(bus.activate("quit"));
        EXPECT_EQ(orvane.waitForExit(), 0) << orvane.output();
        return orvane.output();
    };
    EXPECT_EQ(home.defaultHttpsHandler(), "");

    std::string first = run("DefaultBrowserTitle=1000");
    EXPECT_NE(first.find("default browser check asked=0"), std::string::npos) << first;

    std::string accepted = run("DefaultBrowserTitle=1000");
    EXPECT_NE(accepted.find("alert DefaultBrowserTitle answered 1000"), std::string::npos) << accepted;
    EXPECT_EQ(accepted.find("alert DefaultBrowserFailedTitle"), std::string::npos) << accepted;
    EXPECT_EQ(home.defaultHttpsHandler(), DefaultApplications::kOwnIdentifier) << home.gio({"mime", "x-scheme-handler/https"});

    std::string after = run("DefaultBrowserTitle=1000");
    EXPECT_NE(after.find("default browser check asked=0"), std::string::npos) << "Orvane is the default now\n" << after;
    EXPECT_EQ(after.find("alert DefaultBrowserTitle"), std::string::npos) << after;

    // Opening an https address through GIO starts this program with it (GIO hands
    // its output on to the program it starts). The server's certificate is the
    // test's own, which Orvane does not trust: the page stops there.
    LoopbackServer server;
    server.handle("/from-gio", HttpResponse{200, {}, "<title>From GIO</title>"});
    const std::string address = server.httpsURL("/from-gio");
    OrvaneProcess opened(bus, {"open", address}, home.env(""), false, "gio");
    EXPECT_TRUE(RunLoop::runUntil([&] { return opened.hasLine("url_load 0 " + address); }, 30)) << opened.output();
    EXPECT_TRUE(bus.activate("quit"));
    EXPECT_TRUE(RunLoop::runUntil([&] { return opened.outputEnded(); }, 30)) << opened.output();
    EXPECT_TRUE(opened.hasLine("terminated normally=1")) << opened.output();
}

TEST(OrvaneDefaultBrowser, ADesktopThatCannotTakeTheChoiceIsToldWithItsReasonAndAskedAgain)
{
    ASSERT_TRUE(FileUtil::fileExists(programPath()));
    SessionBus bus;
    ASSERT_FALSE(bus.address.empty());
    CleanHome home;
    // The user's list of default applications cannot be written.
    FileUtil::createDirectories(home.config + "/mimeapps.list");
    auto run = [&](const std::string& answers) {
        OrvaneProcess orvane(bus, {"about:blank"}, home.env(answers));
        EXPECT_TRUE(RunLoop::runUntil([&] { return orvane.hasText("default browser check asked="); }, 30))
            << orvane.output();
        EXPECT_TRUE(bus.activate("quit"));
        EXPECT_EQ(orvane.waitForExit(), 0) << orvane.output();
        return orvane.output();
    };
    run("DefaultBrowserTitle=1000");
    std::string accepted = run("DefaultBrowserTitle=1000,DefaultBrowserFailedTitle=1000");
    EXPECT_NE(accepted.find("alert DefaultBrowserTitle answered 1000"), std::string::npos) << accepted;
    EXPECT_NE(accepted.find("alert DefaultBrowserFailedTitle answered 1000"), std::string::npos) << accepted;
    // The reason is GIO's: the file it could not write.
    const std::string told = "alert DefaultBrowserFailedTitle message: ";
    std::size_t at = accepted.find(told);
    ASSERT_NE(at, std::string::npos) << accepted;
    EXPECT_NE(accepted.find("mimeapps.list", at), std::string::npos) << accepted;
    EXPECT_NE(home.defaultHttpsHandler(), DefaultApplications::kOwnIdentifier);

    std::string again = run("DefaultBrowserTitle=1001");
    EXPECT_NE(again.find("alert DefaultBrowserTitle answered 1001"), std::string::npos) << "asked again\n" << again;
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

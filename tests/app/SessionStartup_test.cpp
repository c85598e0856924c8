/*
 * Checks how a start decides the fate of the saved session, and how the start page and add-on
 * warning appear once per release version. The decision is tested as a pure function over a table,
 * then through whole runs on a session file, preferences and the stored flag for a normal end. The
 * fixture drops the shared managers around each test, and dropping the session manager within a
 * test stands for another start.
 */
#include "app/SessionStartup.h"

#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "profile/ProfilePersistence.h"
#include "app/QuitSequence.h"
#include "app/SessionManager.h"
#include "platform/FileUtil.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace orvane;
using Action = SessionStartupAction;

namespace {

// Each row checks both the action and whether the question was put. A saved session that is not
// restored is cleared, but a recorded error turns the same case into Keep.
TEST(SessionDecision, Table)
{
    struct Case {
        const char* name;
        SessionStartup::Inputs in;
        std::optional<bool> answer; // nothing: the user must not be asked
        Action action;
    };
    //                               saved  normal remember resume error
    const Case cases[] = {
        {"no session", {false, true, true, true, false}, std::nullopt, Action::Clear},
        {"no session after a crash", {false, false, true, true, false}, std::nullopt, Action::Clear},
        {"clean end, remember on", {true, true, true, false, false}, std::nullopt, Action::Restore},
        {"clean end, remember off", {true, true, false, true, false}, std::nullopt, Action::Clear},
        {"crash, resume on, accepted", {true, false, false, true, false}, true, Action::Restore},
        {"crash, resume on, declined", {true, false, true, true, false}, false, Action::Clear},
        {"crash, resume off", {true, false, true, false, false}, std::nullopt, Action::Clear},
        {"crash, resume off, file with an error", {true, false, true, false, true}, std::nullopt, Action::Keep},
        {"clean end, remember off, file with an error", {true, true, false, false, true}, std::nullopt, Action::Keep},
        {"crash, declined, file with an error", {true, false, true, true, true}, false, Action::Keep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int asked = 0;
        Action a = SessionStartup::decide(c.in, [&] {
            ++asked;
            // A row without an answer gets yes here, so a question that should not be put shows up
            // in the count instead of throwing on an empty optional.
            return c.answer.value_or(true);
        });
        EXPECT_EQ(a, c.action);
        EXPECT_EQ(asked, c.answer ? 1 : 0);
    }
}

struct SessionStartupRun : testing::Test {
    void SetUp() override
    {
        ProfilePersistence::resetForTesting();
        SessionManager::resetSharedInstanceForTesting();
        PreferenceManager::resetSharedInstanceForTesting();
        sessionPath = test::profileDir() + "/WindowState.plist";
    }
    void TearDown() override
    {
        SessionManager::resetSharedInstanceForTesting();
        PreferenceManager::resetSharedInstanceForTesting();
        ProfilePersistence::resetForTesting();
        RunLoop::runFor(0.01);
    }
    // Writes one window with one tab, index 0 selected. The assertion ends only this helper, so a
    // failed write is recorded but the calling test goes on.
    void writeSession()
    {
        Dictionary window;
        window["Tabs"] = Value(Array{Value("http://example.org/")});
        window["SelectedTab"] = Value(std::int64_t(0));
        window["Frame"] = Value("{{10, 10}, {800, 600}}");
        Dictionary state;
        state["BrowserWindows"] = Value(Array{Value(window)});
        ASSERT_TRUE(ProfilePersistence::writePropertyList(Value(state), sessionPath, false));
    }
    // The flag as stored on disk, not only in memory.
    std::optional<bool> storedFlag()
    {
        // A file that cannot be parsed or lacks the key gives nothing, which does not compare
        // equal to false. A flag that was never written is thus told apart from a stored NO.
        auto plist = PropertyList::parse(test::readFile(UserDefaults::standard().path()));
        if (!plist || !plist->has(kPreviousSessionTerminatedNormallyKey))
            return std::nullopt;
        return plist->get(kPreviousSessionTerminatedNormallyKey).asBool();
    }
    // Runs one whole start with a scripted answer. The count is added to, not set, so a caller
    // must zero it between runs if the first one asked.
    Action run(std::optional<bool> answer, int* asked)
    {
        SessionStartup::Hooks hooks;
        hooks.askRestoreAfterCrash = [=] {
            ++*asked;
            return answer.value_or(false);
        };
        return SessionStartup::run(hooks);
    }
    std::string sessionPath;
};

// No flag has been stored yet, and that must count as a normal end. With remember off this is the
// table's row "clean end, remember off", so Clear is expected.
TEST_F(SessionStartupRun, FirstRunCountsAsCleanAndLeavesNoUntilAQuitSaysOtherwise)
{
    writeSession();
    PreferenceManager::sharedInstance().setPref(kParunPrefSessionSaveEnabled, false);
    int asked = 0;
    EXPECT_EQ(run(true, &asked), Action::Clear);
    EXPECT_EQ(asked, 0) << "no question after a clean end";
    EXPECT_FALSE(FileUtil::fileExists(sessionPath)) << "remember off: the session is deleted";
    EXPECT_EQ(storedFlag(), false) << "written at once: a crash from here on is seen next time";
}

TEST_F(SessionStartupRun, AfterACrashTheUserIsAskedWhenResumingIsAllowed)
{
    UserDefaults::standard().setBool(kPreviousSessionTerminatedNormallyKey, false);
    writeSession();
    PreferenceManager::sharedInstance().setPref(kParunPrefSessionSaveRestoreAfterCrash, true);
    int asked = 0;
    EXPECT_EQ(run(true, &asked), Action::Restore);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(FileUtil::fileExists(sessionPath));

    // A new session manager stands for the next start; the flag and the preferences stay as the
    // first run left them.
    SessionManager::resetSharedInstanceForTesting();
    asked = 0;
    EXPECT_EQ(run(false, &asked), Action::Clear) << "the flag is still NO: the question comes again";
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(FileUtil::fileExists(sessionPath));
}

TEST_F(SessionStartupRun, AfterACrashWithoutResumingTheFileGoesUnlessItHasARecordedError)
{
    UserDefaults::standard().setBool(kPreviousSessionTerminatedNormallyKey, false);
    writeSession();
    PreferenceManager::sharedInstance().setPref(kParunPrefSessionSaveRestoreAfterCrash, false);
    // The error is recorded against the path while the file itself stays intact, so Keep comes
    // from the record and not from unreadable contents.
    ProfilePersistence::reportError(Error("Test", 1, "write failed"), sessionPath);
    int asked = 0;
    EXPECT_EQ(run(true, &asked), Action::Keep);
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(FileUtil::fileExists(sessionPath)) << "kept for recovery";

    ProfilePersistence::clearErrorAtPath(sessionPath);
    SessionManager::resetSharedInstanceForTesting();
    EXPECT_EQ(run(true, &asked), Action::Clear);
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(FileUtil::fileExists(sessionPath));
}

// The steps build on what earlier ones left in the two version preferences, so their order
// matters. The version goes from 2.0pre1 to 2.0 to 3.0.
TEST_F(SessionStartupRun, NewVersionPageAndAddOnWarningAreOncePerReleaseVersion)
{
    PreferenceManager& prefs = PreferenceManager::sharedInstance();
    prefs.setPref(kParunPrefUserAgentAppVersion, "2.0pre1");
    EXPECT_FALSE(SessionStartup::newVersionStartPage(false));
    EXPECT_EQ(prefs.getStringPref(kParunPrefNewVersionHomepageOverrideVersion), "") << "pre-releases record nothing";

    // The second folder's name holds both expected names in other letter cases and the third holds
    // neither, so one call covers letter case, two names in one folder and no match.
    const std::string panes = test::makeTempDir("panes");
    for (const char* name : {"ZunoTools.prefPane", "zunotools-EXTRAFONTS.prefPane", "Other.prefPane"})
        FileUtil::createDirectories(panes + "/" + name);
    std::vector<std::vector<std::string>> warnings;
    auto warn = [&](const std::vector<std::string>& found, const std::string& version) {
        warnings.push_back(found);
        EXPECT_EQ(version, prefs.getStringPref(kParunPrefUserAgentAppVersion));
        return true;
    };
    SessionStartup::checkForProblemAddOns({panes}, warn);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(prefs.getStringPref(kParunPrefLastAddOnWarningVersion), "");

    prefs.setPref(kParunPrefUserAgentAppVersion, "2.0");
    // A start with an address must leave the version unrecorded, or the page for 2.0 would be lost
    // to the next start without one.
    EXPECT_FALSE(SessionStartup::newVersionStartPage(true)) << "an address from the command line wins";
    EXPECT_EQ(prefs.getStringPref(kParunPrefNewVersionHomepageOverrideVersion), "");
    SessionStartup::newVersionStartPage(false);
    EXPECT_EQ(prefs.getStringPref(kParunPrefNewVersionHomepageOverrideVersion), "2.0");

    SessionStartup::checkForProblemAddOns({panes, panes + "/missing"}, warn);
    // One warning carries three matches: ZunoTools from each of two folders, ExtraFonts from one.
    // The missing directory adds nothing and stops nothing.
    EXPECT_EQ(warnings, (std::vector<std::vector<std::string>>{{"ZunoTools", "ZunoTools", "ExtraFonts"}}));
    EXPECT_EQ(prefs.getStringPref(kParunPrefLastAddOnWarningVersion), "2.0");
    SessionStartup::checkForProblemAddOns({panes}, warn);
    EXPECT_EQ(warnings.size(), 1u) << "once per version";

    // Nothing found: no warning, and the version is recorded all the same.
    prefs.setPref(kParunPrefUserAgentAppVersion, "3.0");
    SessionStartup::checkForProblemAddOns({panes + "/missing"}, warn);
    EXPECT_EQ(warnings.size(), 1u);
    EXPECT_EQ(prefs.getStringPref(kParunPrefLastAddOnWarningVersion), "3.0");
}

// A run that ends while the add-on warning shows warns again at the next start:
// the version is recorded only after the warning was seen through. The run ends
// by a crash (here: the warning never returns, and everything stored so far
// reaches the disk) or by a quit that cut the warning short.
TEST_F(SessionStartupRun, ARunEndedWhileTheAddOnWarningShowsWarnsAgain)
{
    const std::string panes = test::makeTempDir("panes-ended");
    FileUtil::createDirectories(panes + "/ZunoTools.prefPane");
    struct RunEnded {};
    for (bool crash : {true, false}) {
        SCOPED_TRACE(crash ? "crash" : "quit");
        // The passes use different versions because the first ends with 2.0 recorded; with 2.0
        // again, the quit pass would find its version already dealt with.
        PreferenceManager::sharedInstance().setPref(kParunPrefUserAgentAppVersion, crash ? "2.0" : "3.0");
        auto ending = [&](const std::vector<std::string>&, const std::string&) -> bool {
            if (crash)
                throw RunEnded{};
            return false;
        };
        if (crash)
            EXPECT_THROW(SessionStartup::checkForProblemAddOns({panes}, ending), RunEnded);
        else
            SessionStartup::checkForProblemAddOns({panes}, ending);
        // Written out first, then both objects are dropped, so the next start reads what reached
        // the disk and not what was left in memory.
        UserDefaults::standard().synchronize();
        PreferenceManager::resetSharedInstanceForTesting();
        UserDefaults::resetStandard();

        PreferenceManager& prefs = PreferenceManager::sharedInstance();
        std::vector<std::string> shown;
        std::string recordedWhileShown = "not shown";
        SessionStartup::checkForProblemAddOns({panes}, [&](const std::vector<std::string>& found, const std::string&) {
            shown = found;
            recordedWhileShown = prefs.getStringPref(kParunPrefLastAddOnWarningVersion);
            return true;
        });
        EXPECT_EQ(shown, (std::vector<std::string>{"ZunoTools"})) << "the next start warns again";
        // Compared with the current version, not with an empty string, since the quit pass may
        // still find the 2.0 recorded by the pass before.
        EXPECT_NE(recordedWhileShown, prefs.getStringPref(kParunPrefUserAgentAppVersion))
            << "recorded while the warning shows";
        EXPECT_EQ(prefs.getStringPref(kParunPrefLastAddOnWarningVersion), crash ? "2.0" : "3.0")
            << "recorded once it was seen through";
    }
}

} // namespace

/*
 * Drives QuitSequence through its checks with a scripted host, fake browser windows and a fake
 * download service, which write to one shared call log, so a test can compare the order of
 * questions and saves across objects. The later tests look at what a quit relies on: the clean-end
 * flag on disk, the stores behind ProfileSaver and the fate of the session file. Preferences,
 * stores, the session manager and error records are process-wide, so the fixture resets them
 * around the tests.
 */
#include "app/QuitSequence.h"

#include "app/AppServices.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "profile/ProfilePersistence.h"
#include "app/ProfileSaver.h"
#include "app/SessionManager.h"
#include "app/WindowRouter.h"
#include "app/AppTestWindows.h"
#include "platform/FileUtil.h"
#include "platform/Localization.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

using namespace orvane;
using orvane::test::FakeWindow;
using orvane::test::FakeWindowSystem;
using Calls = std::vector<std::string>;

namespace {

class RecordingHost : public QuitHost {
public:
    // Keeps a reference, not a copy, so the log has to outlive the host.
    explicit RecordingHost(Calls& log) : calls(log) {}
    Calls& calls;
    bool removing = false;
    // The first value is the answer, where 1 goes on with the quit and 0 cancels it. The second is
    // the check box that turns the warning off.
    Confirmation confirmation{1, false};
    bool throwInConfirm = false;
    std::deque<bool> saves;       // answers of successive saves (then YES)
    std::deque<int> alertAnswers; // answers of the unsaved-profile alert
    std::string lastTitle, lastText;

    bool isRemovingWebsiteData() override { return removing; }
    void activateApplication() override { calls.push_back("activate"); }
    Confirmation confirmQuit(const std::string& title, const std::string& text) override
    {
        calls.push_back("confirm");
        lastTitle = title;
        lastText = text;
        if (throwInConfirm)
            throw std::runtime_error("panel failed");
        return confirmation;
    }
    // With no scripted answer left this returns the first button, Keep Browsing, so an unexpected
    // alert ends in a cancelled quit and not in an endless retry.
    int runUnsavedProfileAlert() override
    {
        calls.push_back("unsavedAlert");
        int a = alertAnswers.empty() ? kAlertFirstButtonReturn : alertAnswers.front();
        if (!alertAnswers.empty())
            alertAnswers.pop_front();
        return a;
    }
    // An empty queue means success. The flag is part of the log entry, so a test that expects
    // "save" also checks that the save was asked for with forTermination set.
    bool saveProfileDataForTermination(bool forTermination) override
    {
        calls.push_back(forTermination ? "save" : "save running");
        bool ok = saves.empty() || saves.front();
        if (!saves.empty())
            saves.pop_front();
        return ok;
    }
};

class FakeDownloads : public DownloadService {
public:
    explicit FakeDownloads(Calls& log) : calls(log) {}
    Calls& calls;
    // With 1 the quit goes on to the next check; kTerminateLater becomes the answer of the whole
    // quit.
    int reply = 1;
    bool exists() override { return true; }
    int allowTerminate() override
    {
        calls.push_back("downloads");
        return reply;
    }
};

struct QuitSequenceTest : testing::Test {
    void SetUp() override
    {
        ProfilePersistence::resetForTesting();
        PreferenceManager::resetSharedInstanceForTesting();
        // Besides turning the warning on, this creates the shared PreferenceManager. Without an
        // instance the quit returns kTerminateNow before it asks or saves anything.
        PreferenceManager::sharedInstance().setPref(kParunPrefWarnWhenClosingWindows, true);
    }
    void TearDown() override
    {
        // A test's FakeDownloads is a local and already destroyed at this point, so the global
        // pointer to it is dropped. The stores go for a similar reason: their closures refer to
        // locals of the test.
        AppServices::setDownloads(nullptr);
        ProfileSaver::setStores({});
        SessionManager::resetSharedInstanceForTesting();
        PreferenceManager::resetSharedInstanceForTesting();
        ProfilePersistence::resetForTesting();
        // Gives work still queued on the run loop a chance to run here and not in the next test.
        RunLoop::runFor(0.01);
    }
    // The order of these members matters, since they are built from top to bottom: calls and host
    // bind to sys.calls, and quit is given host and router.
    FakeWindowSystem sys;
    WindowRouter router;
    Calls& calls = sys.calls;
    RecordingHost host{sys.calls};
    QuitSequence quit{host, router};
};

TEST_F(QuitSequenceTest, ChecksRunInOrderAndTheFirstRefusalStops)
{
    FakeDownloads downloads(calls);
    AppServices::setDownloads(&downloads);
    sys.add({"http://a/"});
    sys.add({"http://b/"});

    EXPECT_EQ(quit.applicationShouldTerminate(), kTerminateNow);
    // Two open windows are what brings up the warning, hence "activate" and "confirm". The save
    // comes last, after both windows have agreed to close.
    EXPECT_EQ(calls, (Calls{"downloads", "activate", "confirm", "w1 tabsAllowClose", "w2 tabsAllowClose", "save"}));
    EXPECT_TRUE(quit.profileSavedForQuit());

    calls.clear();
    // The second window refuses while the first still agrees, so the log runs up to w2 and has no
    // save after it.
    sys.order[1]->allowClose = false;
    EXPECT_EQ(quit.applicationShouldTerminate(), kTerminateCancel);
    EXPECT_EQ(calls.back(), "w2 tabsAllowClose") << "a tab's refusal stops the quit before any save";

    calls.clear();
    downloads.reply = kTerminateLater;
    EXPECT_EQ(quit.applicationShouldTerminate(), kTerminateLater) << "the download window's reply passes through";
    EXPECT_EQ(calls, (Calls{"downloads"}));

    calls.clear();
    // The download reply is still kTerminateLater here. Getting kTerminateCancel with an empty log
    // shows that the removal of website data is checked before the downloads.
    host.removing = true;
    EXPECT_EQ(quit.applicationShouldTerminate(), kTerminateCancel);
    EXPECT_TRUE(calls.empty()) << "nothing is asked while website data is removed";
}

TEST_F(QuitSequenceTest, WithoutStartUpTheApplicationQuitsWithoutSaving)
{
    // Two tabs would normally bring up the warning, so an empty log shows that the quit returned
    // before that check.
    sys.add({"http://a/", "http://b/"});
    PreferenceManager::resetSharedInstanceForTesting();
    EXPECT_EQ(quit.applicationShouldTerminate(), kTerminateNow);
    EXPECT_TRUE(calls.empty());
    // Looking for the preferences must not create them as a side effect.
    EXPECT_FALSE(PreferenceManager::sharedInstanceDontCreate());
}

TEST_F(QuitSequenceTest, TheWarningDependsOnWindowsAndTabs)
{
    // An empty titleKey means that no warning is expected. In the third case the windows have one
    // and two tabs, so the text must contain 2 for the windows and 3 for the tabs.
    struct Case {
        std::vector<std::vector<std::string>> windows;
        std::string titleKey;
        std::string textKey;
        std::vector<std::string> counts;
    };
    const Case cases[] = {
        {{{"http://a/"}}, "", "", {}},
        {{{"http://a/"}, {"http://b/"}}, "QuitWithMultipleWindowsMsg", "QuitWithMultipleWindowsExpl", {"2"}},
        {{{"http://a/"}, {"http://b/", "http://c/"}},
         "QuitWithMultipleWindowsMsg", "QuitWithMultipleWindowsAndTabsExpl", {"2", "3"}},
        {{{"http://a/", "http://b/"}}, "QuitWithMultipleTabsMsg", "QuitWithMultipleTabsExpl", {"2"}},
    };
    for (const Case& c : cases) {
        FakeWindowSystem local;
        WindowRouter r;
        RecordingHost h(local.calls);
        QuitSequence q(h, r);
        for (const auto& tabs : c.windows)
            local.add(tabs);
        EXPECT_EQ(q.applicationShouldTerminate(), kTerminateNow);
        const bool asked = std::find(local.calls.begin(), local.calls.end(), "confirm") != local.calls.end();
        EXPECT_EQ(asked, !c.titleKey.empty()) << c.titleKey;
        if (!asked)
            continue;
        EXPECT_EQ(h.lastTitle, localizedString(c.titleKey));
        for (const std::string& n : c.counts)
            EXPECT_NE(h.lastText.find(n), std::string::npos) << h.lastText;
        // The bare localized string still has its placeholders, so the text shown has to differ
        // from it.
        EXPECT_NE(h.lastText, localizedString(c.textKey)) << "the counts are filled in";
    }

    // No warning at all when the preference is off.
    calls.clear();
    PreferenceManager::sharedInstance().setPref(kParunPrefWarnWhenClosingWindows, false);
    sys.add({"http://a/"});
    sys.add({"http://b/"});
    EXPECT_EQ(quit.applicationShouldTerminate(), kTerminateNow);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "confirm"), 0);
}

TEST_F(QuitSequenceTest, TheCheckBoxTurnsTheWarningOffWhateverTheAnswer)
{
    sys.add({"http://a/", "http://b/"});
    // The answer is Don't Quit with the box ticked: the quit is cancelled, yet the preference must
    // still be written.
    host.confirmation = {0, true};
    EXPECT_EQ(quit.applicationShouldTerminate(), kTerminateCancel);
    EXPECT_FALSE(PreferenceManager::sharedInstance().getBooleanPref(kParunPrefWarnWhenClosingWindows));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "save"), 0);

    PreferenceManager::sharedInstance().setPref(kParunPrefWarnWhenClosingWindows, true);
    host.confirmation = {1, false};
    // The scripted answer would allow the quit, so the cancel can only come from the exception. No
    // check box state came back either, and the preference has to stay on.
    host.throwInConfirm = true;
    EXPECT_EQ(quit.applicationShouldTerminate(), kTerminateCancel) << "a failing panel counts as Don't Quit";
    EXPECT_TRUE(PreferenceManager::sharedInstance().getBooleanPref(kParunPrefWarnWhenClosingWindows));
}

TEST_F(QuitSequenceTest, SaveLoopRetriesQuitsWithoutSavingOrKeepsBrowsing)
{
    // Two failures, Retry after each, then the save succeeds.
    host.saves = {false, false, true};
    host.alertAnswers = {kAlertThirdButtonReturn, kAlertThirdButtonReturn};
    EXPECT_EQ(quit.applicationShouldTerminate(), kTerminateNow);
    // No window is open and no download service is set, so the log holds nothing but the loop: two
    // failed saves, each followed by the alert, and the third that succeeds.
    EXPECT_EQ(calls, (Calls{"save", "unsavedAlert", "save", "unsavedAlert", "save"}));
    EXPECT_FALSE(quit.exitWithoutSaving());
    EXPECT_FALSE(quit.checkingQuitSaves());

    // Keep Browsing: the application stays and every flag is cleared.
    QuitSequence keep(host, router);
    calls.clear();
    host.saves = {false};
    host.alertAnswers = {kAlertFirstButtonReturn};
    EXPECT_EQ(keep.applicationShouldTerminate(), kTerminateCancel);
    EXPECT_FALSE(keep.checkingQuitSaves());
    EXPECT_FALSE(keep.profileSavedForQuit());
    EXPECT_FALSE(keep.exitWithoutSaving());

    // Quit Without Saving: quits, and the run does not count as a clean end.
    calls.clear();
    host.saves = {false};
    host.alertAnswers = {kAlertSecondButtonReturn};
    EXPECT_EQ(keep.applicationShouldTerminate(), kTerminateNow);
    EXPECT_TRUE(keep.exitWithoutSaving());
    // True although the save failed: it tells that the saving phase is settled, and
    // exitWithoutSaving has to be asked whether the data was left unwritten.
    EXPECT_TRUE(keep.profileSavedForQuit());
    EXPECT_FALSE(keep.terminatedNormally());

    // The next quit starts its saving phase with the flag cleared.
    calls.clear();
    host.saves = {true};
    EXPECT_EQ(keep.applicationShouldTerminate(), kTerminateNow);
    EXPECT_FALSE(keep.exitWithoutSaving());
}

TEST_F(QuitSequenceTest, CleanEndIsRecordedOnDisk)
{
    // Flushes the defaults and parses the file itself, so the answer comes from the disk and not
    // from a value in memory. A file that cannot be parsed counts as false.
    auto stored = [] {
        UserDefaults::standard().synchronize();
        auto plist = PropertyList::parse(test::readFile(UserDefaults::standard().path()));
        return plist && plist->get(kPreviousSessionTerminatedNormallyKey).asBool();
    };
    quit.recordTermination();
    EXPECT_TRUE(stored());
    // One recorded error is enough, and the second call has to replace the true stored by the
    // first.
    ProfilePersistence::reportError(Error("Test", 1, "write failed"), test::profileDir() + "/bookmarks.plist");
    quit.recordTermination();
    EXPECT_FALSE(stored()) << "a profile error leaves the run unclean";
}

TEST_F(QuitSequenceTest, EveryStoreIsAskedEvenAfterAFailure)
{
    Calls order;
    std::vector<bool> termination;
    // The closure runs after this helper has returned, so name and ok are captured by value; only
    // the two logs of the test are taken by reference.
    auto store = [&](const char* name, bool ok) {
        return ProfileSaver::Store{name, [&, name, ok](bool forTermination) {
                                       order.push_back(name);
                                       termination.push_back(forTermination);
                                       return ok;
                                   }};
    };
    ProfileSaver::setStores({store("bookmarks", false), store("history", true), store("search engines", false)});
    // The failing store comes first on purpose: the other two must still be asked, and the
    // combined answer stays NO although "history" succeeded.
    EXPECT_FALSE(ProfileSaver::saveProfileDataForTermination(true));
    EXPECT_EQ(order, (Calls{"bookmarks", "history", "search engines"}));
    EXPECT_EQ(termination, (std::vector<bool>{true, true, true}));

    ProfileSaver::setStores({store("history", true)});
    termination.clear();
    EXPECT_TRUE(ProfileSaver::saveProfileDataForTermination(false));
    EXPECT_EQ(termination, (std::vector<bool>{false}));

    // A file that failed earlier in the run keeps the answer NO.
    ProfilePersistence::reportError(Error("Test", 1, "read failed"), test::profileDir() + "/permissions.plist");
    // The only store left answers YES, so this NO comes from the recorded error alone.
    EXPECT_FALSE(ProfileSaver::saveProfileDataForTermination(true));
}

TEST_F(QuitSequenceTest, SessionIsSavedOrClearedAsThePreferencesSay)
{
    const std::string path = test::profileDir() + "/WindowState.plist";
    PreferenceManager& prefs = PreferenceManager::sharedInstance();
    struct Case {
        bool remember, resume, forTermination, fileAfter;
    };
    // With remember on, the file stays in both situations. With resume alone it stays while the
    // application runs but goes at a normal termination, because it is wanted only after a crash.
    // With neither on, it goes even while running.
    const Case cases[] = {
        {true, false, true, true},   {false, true, true, false}, {false, true, false, true},
        {false, false, false, false}, {true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.remember << c.resume << c.forTermination);
        SessionManager::resetSharedInstanceForTesting();
        // A file is put in place before each case, so that a removal can be told from a file that
        // was not there in the first place.
        FileUtil::writeFileAtomically(path, *PropertyList::toXML(Value(Dictionary{})));
        prefs.setPref(kParunPrefSessionSaveEnabled, c.remember);
        prefs.setPref(kParunPrefSessionSaveRestoreAfterCrash, c.resume);
        EXPECT_TRUE(ProfileSaver::saveSession(c.forTermination));
        EXPECT_EQ(FileUtil::fileExists(path), c.fileAfter);
    }
}

} // namespace

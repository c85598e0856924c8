/*
 * Tests typed preferences, their change notices and the rules built on them for the home page,
 * folders and fonts. The fixture drops the shared manager around each test, and the first pm()
 * makes a new one, so whatever its creation should see must be put into defaults() or the
 * environment before that call. Preferences are kept in the user defaults, which lets tests write
 * raw values underneath the manager. A preference pane reads and writes through the same manager,
 * and font lookups go through a replaceable catalogue.
 */
#include "profile/PreferenceManager.h"

#include "platform/FileUtil.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/Resources.h"
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>

using namespace orvane;

namespace {

class PreferenceManagerTest : public ::testing::Test {
protected:
    void SetUp() override { PreferenceManager::resetSharedInstanceForTesting(); }
    void TearDown() override
    {
        // The catalogue is set on the class and outlives the instance, so it is cleared as well;
        // the font test counts on starting without one.
        PreferenceManager::resetSharedInstanceForTesting();
        PreferenceManager::setFontCatalog(nullptr);
    }
    // Makes the manager on first use, so even a plain read can set off the work done at creation.
    PreferenceManager& pm() { return PreferenceManager::sharedInstance(); }
    UserDefaults& defaults() { return UserDefaults::standard(); }
};

// Collects the change notices sent to one observer identity.
struct Listener {
    // The callback captures this object's address, which is also the observer's identity, so a
    // listener must stay where it was built and not be copied or moved.
    explicit Listener(std::function<void(const Notification&)> extra = {})
    {
        // The manager posts a notice with the registered observer as its object; filtering on this
        // address keeps out notices meant for other listeners.
        observer = NotificationObserver(kPrefChangedNotification, this, [this, extra](const Notification& n) {
            // Recorded before the extra callback runs, so a listener that removes itself there
            // still counts the notice.
            names.push_back(n.userInfo.get(kPrefChangedPrefNameUserInfoKey).asString());
            if (extra)
                extra(n);
        });
    }
    std::vector<std::string> names;
    // Declared after the names and so destroyed before them: no notice can arrive once the list is
    // gone.
    NotificationObserver observer;
};

TEST_F(PreferenceManagerTest, GettersAnswerNeutralValuesAndSuccessByKind)
{
    pm();
    defaults().setObject("t.string", Value("text"));
    defaults().setObject("t.true", Value(true));
    defaults().setObject("t.int", Value(42));
    defaults().setObject("t.real", Value(2.9));
    defaults().setObject("t.emptystring", Value(""));

    // Booleans and numbers read as each other, with 2.9 cut to 2, but neither reads as text nor
    // text as them. A refused read gives the neutral value together with a false flag.
    struct Row {
        const char* key;
        bool boolValue, boolOk;
        int intValue;
        bool intOk;
        const char* stringValue;
        bool stringOk;
    } rows[] = {
        {"t.string", false, false, 0, false, "text", true},
        {"t.true", true, true, 1, true, "", false},
        {"t.int", true, true, 42, true, "", false},
        {"t.real", true, true, 2, true, "", false},
        {"t.missing", false, false, 0, false, "", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.key);
        // Starts as the opposite of what is expected, so a getter that forgets to write the flag
        // fails in either direction.
        bool ok = !r.boolOk;
        EXPECT_EQ(pm().getBooleanPref(r.key, &ok), r.boolValue);
        EXPECT_EQ(ok, r.boolOk);
        ok = !r.intOk;
        EXPECT_EQ(pm().getIntPref(r.key, &ok), r.intValue);
        EXPECT_EQ(ok, r.intOk);
        ok = !r.stringOk;
        EXPECT_EQ(pm().getStringPref(r.key, &ok), r.stringValue);
        EXPECT_EQ(ok, r.stringOk);
        // A null success pointer is allowed everywhere.
        pm().getBooleanPref(r.key, nullptr);
        pm().getColorPref(r.key, nullptr);
        pm().getFilePref(r.key, nullptr);
    }

    bool ok = true;
    EXPECT_FALSE(pm().getFilePref("t.missing", &ok));
    EXPECT_FALSE(ok);
    ok = true;
    EXPECT_FALSE(pm().getFilePref("t.emptystring", &ok)) << "an empty path is no file";
    EXPECT_FALSE(ok);
    ok = true;
    EXPECT_EQ(pm().getColorPref("t.missing", &ok), PrefColor{});
    EXPECT_FALSE(ok);

    pm().setPref("t.file", std::filesystem::path("/tmp/some folder"));
    // The path comes back as it was given, with its space kept.
    EXPECT_EQ(pm().getFilePref("t.file", &ok), std::optional<std::string>("/tmp/some folder"));
    EXPECT_TRUE(ok);
}

TEST_F(PreferenceManagerTest, ColoursReadOnlyFromSevenCharacterHashForms)
{
    // In "#ff8000" the middle pair is hex 80, which is 128, so green is 128/255, about 0.502.
    // Capital digits read the same; a short form, a missing hash or an extra digit is refused.
    struct Row {
        const char* stored;
        bool ok;
        PrefColor color;
    } rows[] = {
        {"#ff8000", true, {1.0, 128 / 255.0, 0.0, 1.0}},
        {"#FF8000", true, {1.0, 128 / 255.0, 0.0, 1.0}},
        {"#fff", false, {}},
        {"ff8000", false, {}},
        {"#ff80001", false, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.stored);
        pm().setPref("t.color", r.stored);
        bool ok = !r.ok;
        PrefColor c = pm().getColorPref("t.color", &ok);
        EXPECT_EQ(ok, r.ok);
        EXPECT_DOUBLE_EQ(c.red, r.color.red);
        EXPECT_DOUBLE_EQ(c.green, r.color.green);
        EXPECT_DOUBLE_EQ(c.blue, r.color.blue);
        // Holds for the refused rows too, because the default colour is opaque.
        EXPECT_DOUBLE_EQ(c.alpha, 1.0);
    }

    PreferencePaneBase pane;
    // 0.999 times 255 is 254.7 and becomes 254, or fe; 0.5 gives 127.5 and becomes 127, or 7f; 1.0
    // gives ff.
    pane.setPref("t.color", PrefColor{0.999, 0.5, 1.0, 1.0});
    EXPECT_EQ(pm().getStringPref("t.color"), "#fe7fff") << "components are truncated, not rounded";
    // Converting NaN to an integer is undefined in C++, so it has to be caught beforehand; it is
    // stored as 0.
    pane.setPref("t.color", PrefColor{std::nan(""), 0, 0, 1});
    EXPECT_EQ(pm().getStringPref("t.color"), "#000000");
}

TEST_F(PreferenceManagerTest, ObserversAreToldOncePerSetOrClear)
{
    Listener a, b;
    pm().addObserver(&a, "t.one");
    pm().addObserver(&a, "t.one"); // twice: still told once
    pm().addObserver(&a, "t.two");
    pm().addObserver(&b, "t.two");

    pm().setPref("t.one", true);
    pm().setPref("t.one", true); // unchanged value still posts
    pm().setPref("t.two", std::int32_t(3));
    pm().setPref("t.three", "nobody listens");
    pm().clearPref("t.one");
    pm().setPref("t.one", static_cast<const char*>(nullptr)); // nil: nothing at all
    // Two sets and one clear of "t.one" and one set of "t.two" make four notices; the double
    // registration adds none.
    EXPECT_EQ(a.names, (std::vector<std::string>{"t.one", "t.one", "t.two", "t.one"}));
    EXPECT_EQ(b.names, (std::vector<std::string>{"t.two"}));

    // Ends one key only: the listener still hears "t.two", its fifth notice, until the call
    // without a key ends the rest.
    pm().removeObserver(&a, "t.one");
    pm().setPref("t.one", false);
    pm().setPref("t.two", false);
    pm().removeObserver(&a);
    pm().removeObserver(&a); // not registered: no change
    pm().setPref("t.two", true);
    EXPECT_EQ(a.names.size(), 5u);
    EXPECT_EQ(a.names.back(), "t.two");
    // The values 3, false and true for "t.two" make three notices, untouched by the other
    // listener's leaving.
    EXPECT_EQ(b.names.size(), 3u);
}

TEST_F(PreferenceManagerTest, ObserverLeavingDuringANoticeDoesNotStopTheOthers)
{
    Listener* self = nullptr;
    // The listener cannot name itself while it is being built, so the callback reads a pointer by
    // reference that is filled in on the next line, before any notice is sent.
    Listener leaving([&](const Notification&) { pm().removeObserver(self); });
    self = &leaving;
    Listener staying;
    pm().addObserver(&leaving, "t.k");
    pm().addObserver(&staying, "t.k");
    pm().setPref("t.k", std::int32_t(1));
    pm().setPref("t.k", std::int32_t(2));
    // Removed in the middle of its first notice and so told once, while the other listener hears
    // both.
    EXPECT_EQ(leaving.names.size(), 1u);
    EXPECT_EQ(staying.names.size(), 2u);
}

TEST_F(PreferenceManagerTest, ClearShowsTheBundledDefaultAgain)
{
    bool ok = false;
    // The starting point has to be right, or the return to it after the clear would prove nothing.
    ASSERT_EQ(pm().getIntPref(kParunPrefDownloadsFolderList, &ok), kDownloadsFolderDownloads);
    ASSERT_TRUE(ok);
    pm().setPref(kParunPrefDownloadsFolderList, kDownloadsFolderCustom);
    EXPECT_EQ(pm().getIntPref(kParunPrefDownloadsFolderList), kDownloadsFolderCustom);
    pm().clearPref(kParunPrefDownloadsFolderList);
    // A bundled default counts as a value, so the flag is true even though the user has set
    // nothing.
    EXPECT_EQ(pm().getIntPref(kParunPrefDownloadsFolderList, &ok), kDownloadsFolderDownloads);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(pm().readingListEnabled());
    EXPECT_TRUE(pm().enhancedModeEnabled());
}

TEST_F(PreferenceManagerTest, BundledDefaultsCoverEveryReadKey)
{
    auto plist = Resources::propertyList("PrefDefaults.plist");
    ASSERT_TRUE(plist && plist->isDictionary());
    // Reads the header's source text at run time, so a key added there is checked without touching
    // this test.
    std::ifstream header(std::string(ORVANE_SOURCE_DIR) + "/src/profile/PreferenceKeys.h");
    std::string text((std::istreambuf_iterator<char>(header)), {});
    // The first group is the constant's name, the second its key. A declaration laid out
    // differently does not match and goes unchecked.
    std::regex keyLine(R"re(inline constexpr const char\* (k(?:Orvane|Parun)Pref\w+) = "([^"]+)";)re");
    int checked = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), keyLine); it != std::sregex_iterator(); ++it) {
        std::string key = (*it)[2];
        // Provider templates are not keys; the home page falls back to the site table.
        if (key.find("%i") != std::string::npos || key == kParunPrefHomepageURL)
            continue;
        // The default-browser question knows a first run by this key having no value at all.
        if (key == kParunPrefCheckDefaultBrowserAtLaunch) {
            EXPECT_FALSE(plist->has(key)) << "a default would hide the first run";
            continue;
        }
        // Inline completion is off while the key has no value: the address typed is the one opened.
        if (key == kParunPrefInlineLocationBarAutocomplete) {
            EXPECT_FALSE(plist->has(key)) << "a new profile completes no address inline";
            continue;
        }
        EXPECT_TRUE(plist->has(key)) << (*it)[1] << " \"" << key << "\" has no default";
        ++checked;
    }
    // A header that cannot be opened, or a pattern that no longer fits, would leave the loop
    // without work and let the test pass; this lower bound prevents that.
    EXPECT_GT(checked, 80);
}

// What a new user of a Linux desktop expects from a fresh profile.
TEST_F(PreferenceManagerTest, FreshProfileDefaultsMatchTheDesktop)
{
    struct Row {
        const char* key;
        std::int32_t value; // booleans as 0 or 1
    };
    const Row rows[] = {
        {kParunPrefSessionSaveEnabled, 1},          // a normal quit keeps the windows and tabs
        {kParunPrefSessionSaveRestoreAfterCrash, 1},
        {kParunPrefOpenTabsInBackground, 1},        // Ctrl+click and middle-click open behind
        {kParunPrefOpenTabsForMiddleClick, 1},
        {kParunPrefBackspaceAction, kBackspaceActionNone},
        {kParunPrefEnableTabJumpback, 1},           // closing a tab goes back to the tab that opened it
        {kParunPrefHistoryLifetimeDays, 90},
        {kParunPrefSingleWindowModeTargetBehavior, kSingleWindowModeUseNewTab},
    };
    for (const Row& r : rows) {
        // Begins as false, so a key without a default fails here even where the expected value is
        // 0.
        bool ok = false;
        EXPECT_EQ(pm().getIntPref(r.key, &ok), r.value) << r.key;
        EXPECT_TRUE(ok) << r.key;
    }
    // Begins as true, so the getter itself has to report the missing value.
    bool ok = true;
    pm().getBooleanPref(kParunPrefCheckDefaultBrowserAtLaunch, &ok);
    EXPECT_FALSE(ok) << "the first run must read as no value";
}

TEST_F(PreferenceManagerTest, HomePageRules)
{
    pm().setPref(kParunPrefHomepageURL, "https://example.org/");
    // The start page choice counts only when the caller asks for it with true; with false the home
    // page is answered whatever is chosen.
    pm().setPref(kParunPrefNewWindowStartPage, kStartPageBlank);
    EXPECT_EQ(pm().homePageUsingStartPage(true), "about:blank");
    EXPECT_EQ(pm().homePageUsingStartPage(false), "https://example.org/");
    pm().setPref(kParunPrefNewWindowStartPage, kStartPageHome);
    EXPECT_EQ(pm().homePageUsingStartPage(true), "https://example.org/");
    pm().setPref(kParunPrefNewWindowStartPage, "not a number");
    EXPECT_EQ(pm().homePageUsingStartPage(true), "https://example.org/") << "unreadable start page: the home page";
    // An empty address is stored as a value of its own, yet it opens the blank page like a missing
    // one.
    pm().setPref(kParunPrefHomepageURL, "");
    EXPECT_EQ(pm().homePageUsingStartPage(false), "about:blank");
    pm().clearPref(kParunPrefHomepageURL);
    EXPECT_EQ(pm().homePageUsingStartPage(false), "about:blank") << "no site default shipped";
}

TEST_F(PreferenceManagerTest, PredecessorStartPageIsReplacedAtCreation)
{
    // Written through the defaults, before the first pm() of this test, because the replacement
    // happens while the manager is made.
    defaults().setObject(kParunPrefHomepageURL, Value(PreferenceManager::kPredecessorStartPage));
    // The address is exchanged for a marker text, and the next line shows that the marker leads to
    // the blank page.
    EXPECT_EQ(pm().getStringPref(kParunPrefHomepageURL), "HomePageDefault");
    EXPECT_EQ(pm().homePageUsingStartPage(false), "about:blank");
}

TEST_F(PreferenceManagerTest, DownloadFolderRules)
{
    const std::string home = test::homeDir();
    // Without a user-dirs file the folders take their English names under the home folder.
    EXPECT_EQ(pm().defaultDownloadDirectory(), home + "/Downloads");
    EXPECT_EQ(pm().desktopDirectory(), home + "/Desktop");
    // The same manager gives the new answers below, so this file is looked at again after the
    // first question. $HOME is expanded, an absolute path is taken as it is, and the comment line
    // is skipped.
    test::writeFile(Paths::join(Paths::userConfigDir(), "user-dirs.dirs"),
                    "# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_DOWNLOAD_DIR=\"/data/dl\"\n");
    EXPECT_EQ(pm().desktopDirectory(), home + "/Schreibtisch");
    EXPECT_EQ(pm().defaultDownloadDirectory(), "/data/dl");

    EXPECT_EQ(pm().downloadDirectoryPath(), "/data/dl");
    pm().setPref(kParunPrefDownloadsFolderList, kDownloadsFolderCustom);
    EXPECT_EQ(pm().downloadDirectoryPath(), "/data/dl") << "custom without a folder: Downloads";
    // Choosing a folder of one's own stores its path and sets the folder kind to custom.
    pm().setDownloadDirectoryPath(home + "/elsewhere");
    EXPECT_EQ(pm().getIntPref(kParunPrefDownloadsFolderList), kDownloadsFolderCustom);
    EXPECT_EQ(pm().downloadDirectoryPath(), home + "/elsewhere");
    // The desktop is recognised by its path: only the kind changes, and the custom folder stored
    // before stays for later.
    pm().setDownloadDirectoryPath(home + "/Schreibtisch");
    EXPECT_EQ(pm().getIntPref(kParunPrefDownloadsFolderList), kDownloadsFolderDesktop);
    EXPECT_EQ(pm().downloadDirectoryPath(), home + "/Schreibtisch");
    EXPECT_EQ(*pm().getFilePref(kParunPrefDownloadsDir), home + "/elsewhere") << "left unchanged";
    pm().setDownloadDirectoryPath("/data/dl");
    EXPECT_EQ(pm().getIntPref(kParunPrefDownloadsFolderList), kDownloadsFolderDownloads);
    pm().setPref(kParunPrefDownloadsFolderList, std::int32_t(7));
    // A kind of 7 leads to Downloads and not to the custom folder, although one is still stored.
    EXPECT_EQ(pm().downloadDirectoryPath(), "/data/dl");
}

TEST_F(PreferenceManagerTest, ProfileFolderPrecedenceAndCaches)
{
    const std::string home = test::homeDir();
    // The environment (set by the test runner) counts when there is no "profile" default.
    EXPECT_EQ(pm().profilePath(), test::profileDir());
    EXPECT_EQ(pm().cacheParentDirPath(), test::profileDir()) << "a custom profile keeps its caches";

    PreferenceManager::resetSharedInstanceForTesting();
    // Wins over the environment. The tilde becomes the home folder and the dot parts are resolved,
    // so "~/a/./b/../chosen" turns into "a/chosen" under home, and the folder is created.
    defaults().setArguments({"-profile", "~/a/./b/../chosen"});
    EXPECT_EQ(pm().profilePath(), home + "/a/chosen");
    EXPECT_TRUE(FileUtil::isDirectory(home + "/a/chosen"));

    PreferenceManager::resetSharedInstanceForTesting();
    // Both the argument and the environment variable have to go, as either would come before the
    // built-in location.
    defaults().setArguments({});
    unsetenv("ORVANE_PROFILE_DIR");
    EXPECT_EQ(pm().profilePath(), home + "/.local/share/Orvane");
    EXPECT_TRUE(FileUtil::isDirectory(pm().profilePath()));
    EXPECT_FALSE(pm().isCustomProfile());
    // The default profile keeps its caches apart from its data, where the custom one above kept
    // them in its own folder.
    EXPECT_EQ(pm().cacheParentDirPath(), home + "/.cache/Orvane");
    EXPECT_TRUE(FileUtil::isDirectory(home + "/.cache/Orvane"));
}

// Knows two families and a single font name, and that one only at 12 points, so a lookup at
// another size would find nothing.
struct FakeCatalog : FontCatalog {
    std::vector<std::string> familyNames() const override { return {"DejaVu Sans", "Liberation Serif"}; }
    std::optional<std::string> familyForFontName(const std::string& name, double points) const override
    {
        if (name == "LiberationSerif-Bold" && points == 12.0)
            return "Liberation Serif";
        return std::nullopt;
    }
};

TEST_F(PreferenceManagerTest, FontNamesMapToInstalledFamilies)
{
    EXPECT_FALSE(pm().fontNameForParunFontName("DejaVu Sans")) << "no font system registered";
    PreferenceManager::setFontCatalog(std::make_shared<FakeCatalog>());
    // Family names match without regard to case, and the answer has the catalogue's spelling and
    // not the one typed.
    EXPECT_EQ(pm().fontNameForParunFontName("dejavu sans"), std::optional<std::string>("DejaVu Sans"));
    // Not a family in the list, so it is found through the second lookup, by font name.
    EXPECT_EQ(pm().fontNameForParunFontName("LiberationSerif-Bold"), std::optional<std::string>("Liberation Serif"));
    EXPECT_FALSE(pm().fontNameForParunFontName("No Such Font"));
    EXPECT_FALSE(pm().fontNameForParunFontName(""));
    PreferencePaneBase pane;
    EXPECT_EQ(pane.fontNameForParunFontName("DEJAVU SANS"), std::optional<std::string>("DejaVu Sans"));
}

TEST_F(PreferenceManagerTest, PaneWithoutStoreAnswersNeutrally)
{
    PreferencePaneBase pane; // makes the store
    // The pane outlives the manager it made. It must not bring a new one to life by itself, or the
    // write below would reach the defaults.
    PreferenceManager::resetSharedInstanceForTesting();
    bool ok = true;
    EXPECT_EQ(pane.getStringPref(kParunPrefHomepageURL, &ok), "");
    EXPECT_FALSE(ok);
    pane.setPref("t.x", true); // nothing happens
    EXPECT_FALSE(defaults().hasKey("t.x"));
    // A text without a translation answers with its own key.
    EXPECT_EQ(pane.localizedStringForKey("NoSuchPaneKey"), "NoSuchPaneKey");
}

} // namespace

#include "profile/ui/PangoFontCatalog.h"

namespace {

TEST_F(PreferenceManagerTest, InstalledFamilyTypedInLowerCaseGivesItsListedName)
{
    PangoFontCatalog::install();
    PangoFontCatalog catalog;
    auto families = catalog.familyNames();
    // The first family is read next, and front() on an empty vector is undefined.
    if (families.empty())
        GTEST_SKIP() << "no fonts installed";
    std::string listed = families.front();
    std::string lower = listed;
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes beyond ASCII have where char is signed.
    for (auto& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // The manager uses the catalogue set by install(); the local one only supplies the spelling to
    // expect.
    EXPECT_EQ(pm().fontNameForParunFontName(lower), std::optional<std::string>(listed));
    EXPECT_FALSE(pm().fontNameForParunFontName("Surely Not An Installed Family 1234"));
}

} // namespace

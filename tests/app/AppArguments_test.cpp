/*
 * Checks how a command line is sorted into a mode, defaults pairs, application options and
 * addresses, and what the pane checks report. The parsing tests hand literal lists to
 * LaunchArguments::parse and compare the resulting fields. The pane tests put a fake catalog or a
 * fake trust check into PaneVerification, gather its output through a line sink, and compare both
 * the lines and the returned 0 or 1. The fakes are registered by pointer, so the fixture takes
 * them out after each test.
 */
#include "app/AppArguments.h"
#include "app/PaneVerification.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <map>

using namespace orvane;

namespace {

using Args = std::vector<std::string>;
using Mode = LaunchArguments::Mode;

// A pane check needs its option in first place and the exact number of arguments: two for the
// external form, one for the bundled form.
TEST(LaunchArguments, ChoosesThePaneChecksOnlyForTheirExactForms)
{
    struct Case {
        Args args;
        Mode mode;
    };
    const Case cases[] = {
        {{"--verify-external-pane", "/tmp/x.prefPane"}, Mode::VerifyExternalPane},
        {{"--verify-bundled-panes"}, Mode::VerifyBundledPanes},
        // Any other count starts the application.
        {{"--verify-external-pane"}, Mode::Run},
        {{"--verify-external-pane", "/a", "/b"}, Mode::Run},
        {{"--verify-bundled-panes", "extra"}, Mode::Run},
        {{"/a", "--verify-external-pane"}, Mode::Run},
        {{}, Mode::Run},
    };
    for (const Case& c : cases) {
        // The cases share one expectation, so the trace tells which argument list failed.
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(LaunchArguments::parse(c.args).mode, c.mode);
    }
    EXPECT_EQ(LaunchArguments::parse({"--verify-external-pane", "/tmp/x.prefPane"}).externalPanePath, "/tmp/x.prefPane");
}

TEST(LaunchArguments, TextThatIsNotUtf8IsNoAddress)
{
    // C3 opens a two-byte sequence, but the "(" (28) after it is no continuation byte; A0 and A1
    // are continuation bytes with nothing to continue.
    const std::string bad = "\xc3\x28\xa0\xa1";
    // The bad text stands in three places: alone, as the value of -url, and after "--". Each gives
    // one refusal, and the -url pair is dropped whole, so no defaults remain.
    auto a = LaunchArguments::parse({bad, "https://b.example/", "-url", bad, "--", "caf\xc3\xa9.html", bad});
    EXPECT_EQ(a.openArguments, (Args{"https://b.example/", "caf\xc3\xa9.html"}));
    EXPECT_TRUE(a.defaultsArguments.empty()) << "the start address is refused too";
    ASSERT_EQ(a.refusals.size(), 3u);
    EXPECT_EQ(a.refusals[0], "Not opened: \"\\xC3(\\xA0\\xA1\" is not an address (its bytes are not UTF-8 text)");

    // A file name is bytes: one that names an existing file is opened as it is.
    const std::string dir = test::makeTempDir("latin1");
    // E9 is é in Latin-1, but in UTF-8 it opens a three-byte sequence, which the "." after it
    // breaks. Only the file's existence lets this name through; the missing one is refused.
    const std::string file = dir + "/caf\xe9.html";
    test::writeFile(file, "<p>café</p>");
    auto b = LaunchArguments::parse({file, dir + "/missing\xe9.html"});
    EXPECT_EQ(b.openArguments, Args{file});
    EXPECT_EQ(b.refusals.size(), 1u);
}

TEST(LaunchArguments, SplitsDefaultsOptionsAndAddresses)
{
    // A single dash takes the next argument as its value, while the double-dash option stands
    // alone. "-dangling" comes last with no value and ends up in none of the three lists.
    auto a = LaunchArguments::parse({"-url", "http://example.org/", "--gapplication-service", "page.html",
                                     "-profile", "/tmp/p", "https://b.example/", "-dangling"});
    EXPECT_EQ(a.mode, Mode::Run);
    EXPECT_EQ(a.defaultsArguments, (Args{"-url", "http://example.org/", "-profile", "/tmp/p"}));
    EXPECT_EQ(a.applicationOptions, (Args{"--gapplication-service"}));
    EXPECT_EQ(a.openArguments, (Args{"page.html", "https://b.example/"}));
    EXPECT_EQ(a.defaultsValue("url"), "http://example.org/");
    EXPECT_EQ(a.defaultsValue("profile"), "/tmp/p");
    EXPECT_EQ(a.defaultsValue("missing"), "");

    // The pane options in another form never reach the application object;
    // after "--" everything is an address or a file, even when it looks like an option.
    auto b = LaunchArguments::parse({"--verify-bundled-panes", "x", "--", "-url", "--weird"});
    EXPECT_TRUE(b.applicationOptions.empty());
    EXPECT_TRUE(b.defaultsArguments.empty());
    EXPECT_EQ(b.openArguments, (Args{"x", "-url", "--weird"}));

    // The last of repeated pairs wins, as in the user defaults.
    EXPECT_EQ(LaunchArguments::parse({"-url", "a", "-url", "b"}).defaultsValue("url"), "b");

    // An empty argument names nothing, before or after "--".
    EXPECT_EQ(LaunchArguments::parse({"", "a.html", "--", "", "b.html"}).openArguments, (Args{"a.html", "b.html"}));
    EXPECT_TRUE(LaunchArguments::parse({""}).openArguments.empty());
}

// Stands for three kinds of pane: absent from the map, present but failing to load, and loading.
// The order of the load attempts is kept in loaded.
class FakeCatalog : public BundledPaneCatalog {
public:
    std::map<std::string, bool> panes; // name -> loads
    std::vector<std::string> loaded;
    bool hasPane(const std::string& name) override { return panes.count(name); }
    bool loadPane(const std::string& name, std::optional<Error>* error) override
    {
        loaded.push_back(name);
        // Indexing would add an unknown name as false, so hasPane has to be asked first; an absent
        // pane would otherwise report this error instead of "(null)".
        if (panes[name])
            return true;
        *error = Error("Test", 4, "no principal class");
        return false;
    }
};

// One flag switches between a refusal with an error and a verified copy with a publisher text of
// two lines.
class FakeTrust : public PreferencePaneTrust {
public:
    bool trusted = false;
    std::optional<std::string> copyVerifiedPaneAtPath(const std::string& path, std::string* publisher,
                                                      Error* error) override
    {
        if (trusted) {
            *publisher = "Example Publisher\nTeam: ABC";
            return "/tmp/copy/" + path;
        }
        *error = Error("OSStatus", -67062, "code object is not signed at all");
        return std::nullopt;
    }
};

struct PaneChecks : testing::Test {
    std::vector<std::string> lines;
    // The sink only appends, so a test clears lines before each further run it wants to compare.
    PaneVerification::LineSink sink = [this](const std::string& l) { lines.push_back(l); };
    void TearDown() override
    {
        // The fakes are locals of the test bodies; a pointer left registered would send the next
        // test into a destroyed object.
        PaneVerification::setBundledPaneCatalog(nullptr);
        PaneVerification::setPreferencePaneTrust(nullptr);
    }
};

TEST_F(PaneChecks, BundledPanesPassOverWhatExistsAndStopAtTheFirstFailure)
{
    // No panes at all: the first name already fails.
    EXPECT_EQ(PaneVerification::verifyBundledPanes(sink), 1);
    EXPECT_EQ(lines, (std::vector<std::string>{"FAIL: bundled pane Appearance: (null)"}));
    lines.clear();

    FakeCatalog catalog;
    catalog.panes = {{"Appearance", true}, {"Downloads", true}, {"General", true}, {"History", true},
                     {"Privacy", false},   {"Security", true},  {"Tabs", true},    {"WebFeatures", true}};
    PaneVerification::setBundledPaneCatalog(&catalog);
    EXPECT_EQ(PaneVerification::verifyBundledPanes(sink), 1);
    EXPECT_EQ(lines, (std::vector<std::string>{"PASS: bundled pane Appearance", "PASS: bundled pane Downloads",
                                                "PASS: bundled pane General", "PASS: bundled pane History",
                                                "FAIL: bundled pane Privacy: no principal class (Test, 4)"}))
        << "a pane after the failing one is neither loaded nor logged";
    // The failing pane was the last one attempted, although Security, Tabs and WebFeatures could
    // have loaded.
    EXPECT_EQ(catalog.loaded.back(), "Privacy");

    lines.clear();
    catalog.panes["Privacy"] = true;
    EXPECT_EQ(PaneVerification::verifyBundledPanes(sink), 0);
    EXPECT_EQ(lines.size(), 8u);

    lines.clear();
    // WebFeatures is the last name checked, so its failure is found in the last line, after the
    // passes of the others.
    catalog.panes.erase("WebFeatures");
    EXPECT_EQ(PaneVerification::verifyBundledPanes(sink), 1) << "a missing pane fails the check";
    EXPECT_EQ(lines.back(), "FAIL: bundled pane WebFeatures: (null)");
}

TEST_F(PaneChecks, OutsidePanesAreRefusedUnlessTheTrustCheckVouchesForThem)
{
    // With no trust check registered, the pane is refused and one line still says so.
    EXPECT_EQ(PaneVerification::verifyExternalPane("/tmp/Evil.prefPane", sink), 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("External pane verification: ", 0), 0u);

    FakeTrust trust;
    PaneVerification::setPreferencePaneTrust(&trust);
    lines.clear();
    EXPECT_EQ(PaneVerification::verifyExternalPane("/tmp/Unsigned.prefPane", sink), 1);
    EXPECT_NE(lines[0].find("not signed"), std::string::npos);

    trust.trusted = true;
    lines.clear();
    EXPECT_EQ(PaneVerification::verifyExternalPane("/tmp/Good.prefPane", sink), 0);
    // The publisher's line feed stays inside one sink call, so a single entry holds both lines.
    EXPECT_EQ(lines[0], "External pane verification: Example Publisher\nTeam: ABC");
}

} // namespace

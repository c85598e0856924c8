// The trust check of outside preference panes: a pane loads only from a
// private copy whose files match a manifest signed with a trusted key.
#include "app/PreferencePaneTrustCheck.h"
#include "PaneSigning.h"
#include "platform/Paths.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

using namespace orvane;
using namespace orvane::test;
namespace fs = std::filesystem;

namespace {

// Gives each test two fresh keys and a temporary directory of its own. Verified copies are made
// below TMPDIR, so pointing it at tmp lets a test count what a check left behind.
struct PaneTrust : testing::Test {
    PaneSigningKey trusted;
    PaneSigningKey stranger;
    std::string tmp;

    void SetUp() override
    {
        tmp = makeTempDir("tmpdir");
        setenv("TMPDIR", tmp.c_str(), 1);
    }
    void TearDown() override { unsetenv("TMPDIR"); }

    std::string makePane(const std::string& name = "Sample.prefPane")
    {
        std::string pane = makeTempDir("panes") + "/" + name;
        writeFile(pane + "/Info.plist", "<plist><dict/></plist>");
        // The literal is split because E is a hex digit and would be read as part of the \x7f
        // escape. The length 17 is that one byte plus the 16 characters after it.
        writeFile(pane + "/SamplePane.so", std::string("\x7f" "ELF module bytes", 17));
        writeFile(pane + "/Resources/icon.png", "png");
        return pane;
    }

    // Takes one base64 key or several separated by commas, and replaces the preference's earlier
    // value.
    void trustKeys(const std::string& keys) { PreferenceManager::sharedInstance().setPref(kOrvanePrefTrustedPaneKeys, keys); }

    std::size_t copiesLeft() const
    {
        std::size_t n = 0;
        // rfind with position 0 matches only at the start of the name, so other entries in tmp are
        // not counted; each match adds 1.
        for (auto& e : fs::directory_iterator(tmp))
            n += e.path().filename().string().rfind("OrvanePreferencePane-", 0) == 0;
        return n;
    }
};

TEST_F(PaneTrust, RefusesEveryPaneUntilAKeyIsTrustedAndLeavesNoCopy)
{
    std::string pane = makePane();
    trusted.signPane(pane, "Example Publisher");
    // Checked before the copy is tried, so the refusal below comes from the empty key list
    // although the signature itself is valid.
    EXPECT_TRUE(QVPreferencePaneTrust::trustedKeysFromPreferences().empty()) << "no key is trusted by default";

    Error error;
    std::string publisher;
    EXPECT_FALSE(QVPreferencePaneTrust::shared().copyVerifiedPaneAtPath(pane, &publisher, &error));
    EXPECT_EQ(error.domain, QVPreferencePaneTrust::kErrorDomain);
    EXPECT_EQ(error.code, QVPreferencePaneTrust::kNotTrustedCode);
    EXPECT_EQ(copiesLeft(), 0u);
}

TEST_F(PaneTrust, ASignedPaneIsCopiedPrivatelyAndNamesItsPublisher)
{
    std::string pane = makePane();
    trusted.signPane(pane, "Example Publisher");
    // The signing key stands second, so the check has to split the list and go on past a key that
    // does not match.
    trustKeys(stranger.publicKey() + ", " + trusted.publicKey());

    Error error;
    std::string publisher;
    auto copy = QVPreferencePaneTrust::shared().copyVerifiedPaneAtPath(pane, &publisher, &error);
    ASSERT_TRUE(copy) << error.description();
    EXPECT_EQ(publisher, "Example Publisher\nKey: " + QVPreferencePaneTrust::keyFingerprint(trusted.publicKey()));
    EXPECT_EQ(QVPreferencePaneTrust::keyFingerprint(trusted.publicKey()).size(), 16u);
    // The returned path has the form tmp/OrvanePreferencePane-<UUID>/Sample.prefPane: the pane
    // keeps its own name inside a folder made for this copy.
    fs::path folder = fs::path(*copy).parent_path();
    EXPECT_EQ(folder.parent_path(), fs::path(tmp));
    EXPECT_EQ(fs::path(*copy).filename(), "Sample.prefPane");
    EXPECT_TRUE(g_regex_match_simple("^OrvanePreferencePane-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$",
                                     folder.filename().c_str(), GRegexCompileFlags(0), GRegexMatchFlags(0)));
    struct stat st{};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    // The mask drops the file type bits; 0700 leaves access to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(readFile(*copy + "/SamplePane.so"), readFile(pane + "/SamplePane.so"));

    // Changing the pane in its folder afterwards leaves the checked copy alone.
    writeFile(pane + "/SamplePane.so", "replaced");
    EXPECT_NE(readFile(*copy + "/SamplePane.so"), "replaced");
}

// Each case damages a correctly signed pane in one way and names the error code expected for it. A
// refusal must also leave the caller's publisher string as it was and no copy in tmp.
TEST_F(PaneTrust, UnsignedAlteredOrStrangelySignedPanesAreRefused)
{
    struct Case {
        const char* what;
        std::function<void(PaneTrust&, const std::string&)> change;
        long code;
    };
    // The codes follow the stage that fails. Without a manifest or signature the pane is unsigned.
    // If no trusted key verifies the manifest it is not trusted, which is why an edited manifest
    // gives that code and not the modified one: the added line breaks the signature. Modified
    // means the manifest verifies but the folder no longer matches it, as with an extra, missing
    // or changed file, or a link.
    const Case cases[] = {
        {"unsigned", [](PaneTrust&, const std::string& p) { fs::remove(p + "/Manifest.sig"); },
         QVPreferencePaneTrust::kUnsignedCode},
        {"no manifest", [](PaneTrust&, const std::string& p) { fs::remove(p + "/Manifest"); },
         QVPreferencePaneTrust::kUnsignedCode},
        {"signed by a key nobody trusts", [](PaneTrust& t, const std::string& p) { t.stranger.signPane(p, "Someone"); },
         QVPreferencePaneTrust::kNotTrustedCode},
        {"module changed after signing", [](PaneTrust&, const std::string& p) { writeFile(p + "/SamplePane.so", "evil"); },
         QVPreferencePaneTrust::kModifiedCode},
        {"file added after signing", [](PaneTrust&, const std::string& p) { writeFile(p + "/Extra.so", "evil"); },
         QVPreferencePaneTrust::kModifiedCode},
        {"file removed after signing", [](PaneTrust&, const std::string& p) { fs::remove(p + "/Resources/icon.png"); },
         QVPreferencePaneTrust::kModifiedCode},
        {"manifest edited after signing",
         [](PaneTrust&, const std::string& p) { writeFile(p + "/Manifest", readFile(p + "/Manifest") + "file 00 x\n"); },
         QVPreferencePaneTrust::kNotTrustedCode},
        {"a link in the pane",
         [](PaneTrust&, const std::string& p) { fs::create_symlink("/etc/passwd", p + "/link"); },
         QVPreferencePaneTrust::kModifiedCode},
    };
    trustKeys(trusted.publicKey());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The pane is built and signed anew for every case, then changed, so the change is the
        // only difference from a pane that would be accepted.
        std::string pane = makePane();
        trusted.signPane(pane, "Example Publisher");
        c.change(*this, pane);
        Error error;
        std::string publisher = "untouched";
        EXPECT_FALSE(QVPreferencePaneTrust::shared().copyVerifiedPaneAtPath(pane, &publisher, &error));
        EXPECT_EQ(error.code, c.code) << error.description();
        EXPECT_EQ(publisher, "untouched");
        EXPECT_EQ(copiesLeft(), 0u) << "no partial copy stays behind";
    }
    Error error;
    // A pane that does not exist is refused as well, here with a null publisher pointer.
    EXPECT_FALSE(QVPreferencePaneTrust::shared().copyVerifiedPaneAtPath(tmp + "/missing.prefPane", nullptr, &error));
    EXPECT_EQ(copiesLeft(), 0u);
}

// Removal at exit can't be seen from inside the exiting process, so a forked child makes the copy
// and sends its path through a pipe. The child inherits the trusted key and TMPDIR set up before
// the fork.
TEST_F(PaneTrust, VerifiedCopiesAreRemovedWhenTheProcessExits)
{
    std::string pane = makePane();
    trusted.signPane(pane, "Example Publisher");
    trustKeys(trusted.publicKey());
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        auto copy = QVPreferencePaneTrust::shared().copyVerifiedPaneAtPath(pane, nullptr, nullptr);
        // A dash stands for a refused copy, which the parent can tell from an empty result, where
        // the child wrote nothing at all.
        std::string line = copy ? *copy : std::string("-");
        if (write(fds[1], line.data(), line.size()) < 0)
            _exit(2);
        close(fds[1]);
        std::exit(0); // runs the exit handlers
    }
    // The parent must close its own write end, or the read loop below would never see the end of
    // the pipe and would hang.
    close(fds[1]);
    std::string path;
    char buffer[512];
    // One read may return only part of the path, so the pieces are joined until read returns 0.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        path.append(buffer, std::size_t(n));
    close(fds[0]);
    int status = 0;
    // The end of the pipe comes before the child's exit handlers run, since the child closes its
    // end first. Only after this wait is the removal finished and the check below meaningful.
    waitpid(child, &status, 0);
    ASSERT_NE(path, "-");
    ASSERT_FALSE(path.empty());
    // The parent path is the private folder around the pane, so the whole copy must be gone, not
    // just the pane inside it.
    EXPECT_FALSE(fs::exists(fs::path(path).parent_path())) << path;
}

} // namespace

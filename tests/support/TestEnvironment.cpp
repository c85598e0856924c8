/*
 * Gives each test a temporary home of its own. installEnvironment registers a listener that builds
 * the folders and points the environment variables at them before a test, then removes the tree
 * afterwards. The path helpers read the same globals, so they are meaningful only while a test
 * runs.
 */
#include "support/TestEnvironment.h"

#include "platform/FileUtil.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"

#include <cstdlib>
#include <glib.h>
#include <gtest/gtest.h>
#include <stdexcept>

namespace orvane::test {

namespace {

std::string g_home;
std::string g_profile;

void setUpFolders()
{
    gchar* dir = g_dir_make_tmp("orvane-test-XXXXXX", nullptr);
    if (!dir)
        throw std::runtime_error("cannot create a temporary folder");
    g_home = dir;
    g_free(dir);
    g_profile = g_home + "/profile";
    for (const char* sub : {"/.local/share", "/.config", "/.cache", "/tmp", "/runtime", "/profile"})
        FileUtil::createDirectories(g_home + sub);
    setenv("HOME", g_home.c_str(), 1);
    setenv("XDG_DATA_HOME", (g_home + "/.local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (g_home + "/.config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (g_home + "/.cache").c_str(), 1);
    setenv("TMPDIR", (g_home + "/tmp").c_str(), 1);
    setenv("ORVANE_PROFILE_DIR", g_profile.c_str(), 1);
    UserDefaults::resetStandard();
}

// The hooks run outside the test's own fixture, so its constructor and SetUp already find the new
// folders. Setting ORVANE_KEEP_TEST_FILES, even to an empty value, leaves them on disk.
class EnvironmentListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { setUpFolders(); }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        UserDefaults::resetStandard();
        if (!std::getenv("ORVANE_KEEP_TEST_FILES"))
            FileUtil::removeTree(g_home);
    }
};

int g_counter = 0;

} // namespace

// Refers to the global that the next test overwrites, so copy it to keep a path.
const std::string& homeDir() { return g_home; }
const std::string& profileDir() { return g_profile; }

std::string makeTempDir(const std::string& prefix)
{
    // One counter serves all prefixes and is not reset between tests: "tmp" then "web" give tmp-1
    // and web-2.
    std::string path = g_home + "/" + prefix + "-" + std::to_string(++g_counter);
    FileUtil::createDirectories(path);
    return path;
}

std::string writeFile(const std::string& path, const std::string& bytes)
{
    FileUtil::createDirectories(FileUtil::dirname(path));
    if (!FileUtil::writeFileAtomically(path, bytes))
        throw std::runtime_error("cannot write " + path);
    return path;
}

std::string readFile(const std::string& path)
{
    std::string out;
    FileUtil::readFile(path, out);
    return out;
}

std::string dataPath(const std::string& relative) { return std::string(ORVANE_TEST_DATA_DIR) + "/" + relative; }

// Call it on the main thread before the tests run. GoogleTest takes ownership of the listener.
void installEnvironment()
{
    RunLoop::setMainThread();
    ::testing::UnitTest::GetInstance()->listeners().Append(new EnvironmentListener);
}

} // namespace orvane::test

// Making Orvane known to the desktop outside the program: a system install by
// CMake puts the program and its desktop file in place, and scripts/run's step
// installs, for the user, a desktop file that starts this build and indexes its
// folder, so that GIO lists Orvane as a browser. GIO's own tool is asked, with
// the test's folders.
#include "browser/apps/DefaultApplications.h"
#include "platform/FileUtil.h"
#include "support/TestEnvironment.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace orvane;
using namespace orvane::test;

namespace {

std::string buildDir()
{
    gchar* self = g_file_read_link("/proc/self/exe", nullptr);
    std::string dir = self ? self : "";
    g_free(self);
    dir = dir.substr(0, dir.rfind('/'));
    return dir.substr(0, dir.rfind('/'));
}

// Runs a command with extra environment; answers its exit status and output.
int run(const std::vector<std::string>& command, const std::vector<std::pair<std::string, std::string>>& env,
        std::string* output)
{
    std::vector<std::string> argv = command;
    std::vector<char*> cargv;
    for (auto& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    gchar** envp = g_get_environ();
    for (const auto& [k, v] : env)
        envp = g_environ_setenv(envp, k.c_str(), v.c_str(), TRUE);
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint status = -1;
    GError* error = nullptr;
    if (!g_spawn_sync(nullptr, cargv.data(), envp, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err, &status, &error)) {
        *output = error ? error->message : "cannot run";
        g_clear_error(&error);
        g_strfreev(envp);
        return -1;
    }
    g_strfreev(envp);
    *output = std::string(out ? out : "") + (err ? err : "");
    g_free(out);
    g_free(err);
    return g_spawn_check_wait_status(status, nullptr) ? 0 : 1;
}

// The program GIO would start for a desktop file: the first word of its Exec line.
std::string programOf(const std::string& desktopFile)
{
    GKeyFile* file = g_key_file_new();
    std::string program;
    if (g_key_file_load_from_file(file, desktopFile.c_str(), G_KEY_FILE_NONE, nullptr)) {
        gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
        gchar** argv = nullptr;
        if (exec && g_shell_parse_argv(exec, nullptr, &argv, nullptr) && argv[0])
            program = argv[0];
        g_strfreev(argv);
        g_free(exec);
    }
    g_key_file_free(file);
    return program;
}

} // namespace

TEST(OrvaneInstall, ASystemInstallPutsTheProgramAndItsDesktopFileInPlace)
{
    std::string cache = readFile(buildDir() + "/CMakeCache.txt");
    const std::string key = "CMAKE_INSTALL_PREFIX:PATH=";
    std::size_t at = cache.find(key);
    ASSERT_NE(at, std::string::npos);
    const std::string prefix = cache.substr(at + key.size(), cache.find('\n', at) - at - key.size());
    const std::string staged = makeTempDir("staged");
    std::string output;
    ASSERT_EQ(run({"cmake", "--install", buildDir()}, {{"DESTDIR", staged}}, &output), 0) << output;

    const std::string program = staged + prefix + "/bin/orvane";
    struct stat st {};
    ASSERT_EQ(stat(program.c_str(), &st), 0) << output;
    EXPECT_TRUE(st.st_mode & S_IXOTH);
    const std::string desktopFile = staged + prefix + "/share/applications/" + DefaultApplications::kOwnIdentifier;
    ASSERT_TRUE(FileUtil::fileExists(desktopFile)) << output;
    EXPECT_EQ(programOf(desktopFile), prefix + "/bin/orvane");
    const std::string entry = readFile(desktopFile);
    EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/http;x-scheme-handler/https;text/html;\n"), std::string::npos)
        << entry;
    EXPECT_NE(entry.find(" %U\n"), std::string::npos) << entry;
}

TEST(OrvaneInstall, TheRunScriptsStepMakesThisBuildTheUsersOrvane)
{
    const std::string data = makeTempDir("data");
    const std::string config = makeTempDir("config");
    const std::string program = writeFile(makeTempDir("build") + "/a build \"here\"/orvane", "#!/bin/sh\n");
    chmod(program.c_str(), 0755);
    const std::vector<std::pair<std::string, std::string>> env = {
        {"XDG_DATA_HOME", data}, {"XDG_CONFIG_HOME", config}, {"XDG_DATA_DIRS", makeTempDir("system")},
        {"LC_ALL", "C.UTF-8"}, {"LANGUAGE", ""}};
    std::string output;
    ASSERT_EQ(run({"bash", "-c", "source \"$0\" && install_desktop_file \"$1\"",
                   std::string(ORVANE_SOURCE_DIR) + "/scripts/lib/common.sh", program},
                  env, &output),
              0)
        << output;
    const std::string desktopFile = data + "/applications/" + DefaultApplications::kOwnIdentifier;
    ASSERT_TRUE(FileUtil::fileExists(desktopFile)) << output;
    EXPECT_EQ(programOf(desktopFile), program);
    // GIO lists it among the handlers of web addresses (its folder is indexed),
    // and so makes it the default where there is no other.
    ASSERT_EQ(run({"gio", "mime", "x-scheme-handler/https"}, env, &output), 0) << output;
    EXPECT_NE(output.find("Registered applications:\n\t" + std::string(DefaultApplications::kOwnIdentifier)),
              std::string::npos)
        << output;
}

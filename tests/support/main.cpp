#include "support/TestEnvironment.h"

#include "platform/FileUtil.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// ui, web and desktop test executables (t_*_uitest, t_*_webtest, t_*_desktoptest)
// start GTK before any test;
// unit and keyring tests run without a display.
bool needsDisplay(const char* argv0)
{
    std::string name = argv0 ? argv0 : "";
    auto endsWith = [&](const char* suffix) {
        std::string s = suffix;
        return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
    };
    return endsWith("_uitest") || endsWith("_webtest") || endsWith("_desktoptest");
}

// GLib remembers the user's folders the first time anything asks for them, before
// the first test gives itself fresh ones. Point them at a folder of this process
// first, so nothing (GTK, WebKit, GIO) ever reaches the real home folders.
std::string makeProcessHome()
{
    gchar* dir = g_dir_make_tmp("orvane-tests-XXXXXX", nullptr);
    if (!dir)
        return {};
    std::string base = dir;
    g_free(dir);
    for (const char* sub : {"/.local/share", "/.config", "/.cache", "/runtime"})
        orvane::FileUtil::createDirectories(base + sub);
    setenv("HOME", base.c_str(), 1);
    setenv("XDG_DATA_HOME", (base + "/.local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (base + "/.config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (base + "/.cache").c_str(), 1);
    if (!std::getenv("XDG_RUNTIME_DIR"))
        setenv("XDG_RUNTIME_DIR", (base + "/runtime").c_str(), 1);
    return base;
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    std::string processHome = makeProcessHome();
    if (argc > 0 && needsDisplay(argv[0]) && !gtk_init_check()) {
        std::fprintf(stderr, "GTK cannot start: no display. Run ui and web tests under xvfb-run (scripts/test does).\n");
        return 1;
    }
    orvane::test::installEnvironment();
    int status = RUN_ALL_TESTS();
    if (!processHome.empty() && !std::getenv("ORVANE_KEEP_TEST_FILES"))
        orvane::FileUtil::removeTree(processHome);
    return status;
}

#pragma once
// Shared by the fuzz programs that read profile files through their stores: a
// folder in memory for the files, and flushing to disk turned off (durability is
// not under test, and a flush per input would leave little time for inputs).

#include "profile/ProfilePersistence.h"
#include "platform/FileUtil.h"

#include <cstdio>
#include <cstdlib>
#include <glib.h>
#include <string>
#include <string_view>

extern "C" int fsync(int) { return 0; }

namespace orvane::fuzz {

// A fresh folder of this process, emptied for each input.
inline const std::string& folder()
{
    static const std::string dir = [] {
        const char* shm = g_file_test("/dev/shm", G_FILE_TEST_IS_DIR) ? "/dev/shm" : g_get_tmp_dir();
        std::string tmpl = std::string(shm) + "/orvane-fuzz-XXXXXX";
        char* made = g_mkdtemp(tmpl.data());
        if (!made)
            std::abort();
        g_setenv("HOME", made, TRUE);
        g_setenv("XDG_CONFIG_HOME", made, TRUE);
        return std::string(made);
    }();
    return dir;
}

// Empties the folder, forgets recorded problems and runs what they queued.
inline void startInput()
{
    FileUtil::removeTree(folder());
    FileUtil::createDirectories(folder());
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    ProfilePersistence::resetForTesting();
}

inline std::string writeInput(const std::string& name, std::string_view bytes)
{
    std::string path = folder() + "/" + name;
    if (!FileUtil::writeFileAtomically(path, std::string(bytes)))
        std::abort();
    return path;
}

inline std::string contents(const std::string& path)
{
    std::string bytes;
    FileUtil::readFile(path, bytes);
    return bytes;
}

// Stops the fuzzer with a crash report, naming the line of the invariant that
// does not hold.
inline void require(bool holds, const char* file = __builtin_FILE(), int line = __builtin_LINE())
{
    if (holds)
        return;
    std::fprintf(stderr, "Invariant does not hold: %s:%d\n", file, line);
    std::abort();
}

} // namespace orvane::fuzz

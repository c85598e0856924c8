// Takes the input as the predecessor's database file and runs the three imports
// that read one ("cookies.sqlite", "permissions.sqlite", "places.sqlite"), then
// checks what they accept: cookies that have not expired with a date a cookie
// store takes, permissions of lower-case UTF-8 hosts, and a history store that
// opens. Run with -max_len of 1 MB or more: the seeds are whole databases.
#include "location/HistoryStore.h"
#include "platform/FileUtil.h"
#include "platform/Paths.h"
#include "platform/Value.h"
#include "web/policy/QVCookieMigration.h"
#include "web/policy/QVPermissionManager.h"

#include <glib.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <string>

using namespace orvane;

namespace {

const std::string& folder()
{
    static const std::string dir = [] {
        gchar* made = g_dir_make_tmp("orvane-fuzz-legacy-XXXXXX", nullptr);
        std::string path = made ? made : "";
        g_free(made);
        if (path.empty())
            __builtin_trap();
        return path;
    }();
    return dir;
}

bool isUTF8(const std::string& s) { return g_utf8_validate(s.data(), gssize(s.size()), nullptr); }

} // namespace

// The databases and the imports' private copies live in memory where the
// machine offers it: every run writes and syncs several files.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (g_file_test("/dev/shm", G_FILE_TEST_IS_DIR))
        g_setenv("TMPDIR", "/dev/shm", TRUE);
    folder();
    std::atexit([] { FileUtil::removeTree(folder()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& dir = folder();
    std::string bytes(reinterpret_cast<const char*>(data), size);
    for (const char* name : {"cookies.sqlite", "permissions.sqlite", "places.sqlite"}) {
        std::ofstream out(Paths::join(dir, name), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out.flush())
            __builtin_trap();
    }
    for (const char* name : {"history.sqlite", "history.sqlite-wal", "history.sqlite-shm", "history.sqlite-journal"})
        FileUtil::removeFile(Paths::join(dir, name));

    double now = Date::now().secondsSince1970;
    if (auto cookies = QVCookieMigration::cookiesFromProfile(dir)) {
        for (const auto& c : *cookies) {
            if (c.name.empty() || c.domain.empty() || c.path.empty() || !isUTF8(c.name) || !isUTF8(c.value) ||
                !isUTF8(c.domain) || !isUTF8(c.path))
                __builtin_trap();
            if (!std::isfinite(c.expires) || c.expires < now - 1 || c.expires > 253402300799.0)
                __builtin_trap();
        }
    }

    if (auto permissions = QVPermissionManager::readParunPermissions(Paths::join(dir, "permissions.sqlite"))) {
        for (const auto& [host, types] : *permissions) {
            if (host.empty() || !isUTF8(host))
                __builtin_trap();
            gchar* lower = g_utf8_strdown(host.c_str(), gssize(host.size()));
            bool lowered = host == lower;
            g_free(lower);
            if (!lowered)
                __builtin_trap();
            for (const auto& [type, permission] : types)
                if (type.empty() || !isUTF8(type) || permission == 0)
                    __builtin_trap();
        }
    }

    HistoryStore history(dir);
    if (history.isDatabaseReady())
        for (const auto& entry : history.allEntries())
            if (!entry.isDictionary())
                __builtin_trap();
    return 0;
}

#include "web/policy/QVLegacyDatabase.h"

#include "platform/FileUtil.h"
#include "platform/GRef.h"
#include "platform/Paths.h"

#include <glib.h>
#include <sqlite3.h>

namespace orvane {

QVLegacyDatabase::QVLegacyDatabase(const std::string& path)
{
    if (!FileUtil::isRegularFile(path))
        return;
    GError* error = nullptr;
    GCharPtr dir(g_dir_make_tmp("orvane-legacy-XXXXXX", &error));
    if (!dir) {
        g_clear_error(&error);
        return;
    }
    mCopyDir = dir.c_str();
    std::string copy = Paths::join(mCopyDir, "copy.sqlite");
    if (!FileUtil::copyFile(path, copy))
        return;
    // Recent changes may still sit in the write-ahead log or a journal: copy them
    // too and bring them into the copy on a connection of our own, since an
    // immutable open reads the main file alone.
    bool pending = false;
    for (const char* suffix : {"-wal", "-journal"}) {
        if (!FileUtil::isRegularFile(path + suffix))
            continue;
        if (!FileUtil::copyFile(path + suffix, copy + suffix))
            return;
        pending = true;
    }
    if (pending) {
        sqlite3* settle = nullptr;
        int rc = sqlite3_open_v2(copy.c_str(), &settle, SQLITE_OPEN_READWRITE, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(settle, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
        sqlite3_close_v2(settle);
        if (rc != SQLITE_OK)
            return;
    }
    GCharPtr escaped(g_uri_escape_string(copy.c_str(), "/", FALSE));
    std::string uri = std::string("file:") + escaped.c_str() + "?immutable=1";
    if (sqlite3_open_v2(uri.c_str(), &mDb, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
        sqlite3_close(mDb);
        mDb = nullptr;
    }
}

QVLegacyDatabase::~QVLegacyDatabase()
{
    if (mDb)
        sqlite3_close(mDb);
    if (!mCopyDir.empty())
        FileUtil::removeTree(mCopyDir);
}

} // namespace orvane

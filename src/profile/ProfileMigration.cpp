// The profile folder: which folder it is, the one-time takeover of a
// predecessor profile, and the one-time import of the predecessor's "prefs.js".

#include "profile/PreferenceManager.h"

#include "platform/FileUtil.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "toolkit/StringExtras.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <glib.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

// Each name is used in both the source and the destination, and its ending picks the treatment in
// preparePellorProfileAtPath: ".sqlite" goes through snapshotDatabase, ".plist" must parse,
// "prefs.js" must be UTF-8, and the style sheet is copied as it is.
constexpr const char* kMigratedFiles[] = {
    "bookmarks.plist", "WebSearchEngines.plist", "KeychainDenyList.plist", "prefs.js",
    "places.sqlite",   "permissions.sqlite",     "cookies.sqlite",         "user_ad_blocking.css",
};
constexpr const char* kSnapshotName = ".database-copy";

bool endsWith(const std::string& s, const char* suffix)
{
    size_t n = std::char_traits<char>::length(suffix);
    // The length test comes first because s.size() - n would wrap around for a shorter string. For
    // "places.sqlite" and ".sqlite" the comparison covers the 7 characters from position 6.
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

Error migrationError(long code, const std::string& message)
{
    return Error(PreferenceManager::kPellorMigrationErrorDomain, code, message,
                 Value::dictionary({{"NSLocalizedDescription", message}}));
}

// Compared before and after a copy. The nanoseconds can reveal a rewrite that keeps the size and
// falls within the same second; a default stamp stands for a file that stat could not examine.
struct FileStamp {
    bool exists = false;
    long long size = 0;
    long long mtimeSec = 0;
    long long mtimeNsec = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stamp(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return FileStamp{true, (long long)st.st_size, (long long)st.st_mtim.tv_sec, (long long)st.st_mtim.tv_nsec};
}

// SQLite creates the database copies itself, without the 0600 that writeFileAtomically is given
// for the other files, so the mode is set afterwards.
void setCopyMode(const std::string& path) { ::chmod(path.c_str(), 0600); }

// Moves the staged folder into place without replacing anything that appeared there.
bool renameNoReplace(const std::string& from, const std::string& to, Error* error)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL and ENOSYS mean that the file system or the kernel lacks the no-replace rename. The
    // existence check stands in for it, since a plain rename would replace an empty folder at the
    // destination.
    if (errno == EINVAL || errno == ENOSYS) {
        if (FileUtil::fileExists(to))
            return fail(error, Error::posix(EEXIST, to));
        if (::rename(from.c_str(), to.c_str()) == 0)
            return true;
    }
    return fail(error, Error::posix(errno, to));
}

// Answers SQLITE_OK when the copy passes; else the SQLite result code.
int quickCheck(sqlite3* db)
{
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return rc;
    }
    bool ok = false;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(stmt, 0);
        // A damaged file can answer "ok" and then fail: the check must also end cleanly.
        ok = text && std::string(reinterpret_cast<const char*>(text)) == "ok" && sqlite3_step(stmt) == SQLITE_DONE;
    }
    sqlite3_finalize(stmt);
    return ok ? SQLITE_OK : SQLITE_CORRUPT;
}

// Copies the database at `source` (with its write-ahead log or journal) into the
// staging folder and turns it into one consistent file at `target`.
bool snapshotDatabase(const std::string& source, const std::string& staging, const std::string& target,
                      const std::string& listName, Error* error)
{
    const char* suffixes[] = {"", "-wal", "-journal"};
    FileStamp before[3];
    for (int i = 0; i < 3; ++i)
        before[i] = stamp(source + suffixes[i]);

    const std::string snapshot = Paths::join(staging, kSnapshotName);
    // All databases share one snapshot name in turn, so a "-wal" left here would be paired with
    // the next database. "-shm" is in the list though it is not copied, because SQLite creates it
    // when it opens a database that has a write-ahead log.
    auto cleanup = [&] {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            FileUtil::removeFile(snapshot + suffix);
    };

    for (int i = 0; i < 3; ++i) {
        if (i > 0 && !before[i].exists)
            continue;
        std::string bytes;
        if (!FileUtil::readFile(source + suffixes[i], bytes, error) ||
            !FileUtil::writeFileAtomically(snapshot + suffixes[i], bytes, error, 0600)) {
            cleanup();
            return false;
        }
    }
    // A log or journal that appeared or vanished counts as a change too, as only one of its two
    // stamps exists. Without this round the copied files could come from different moments and not
    // belong together.
    for (int i = 0; i < 3; ++i) {
        FileStamp now = stamp(source + suffixes[i]);
        if ((before[i].exists || now.exists) && !(before[i] == now)) {
            cleanup();
            return fail(error, migrationError(PreferenceManager::kPellorMigrationErrorChanged,
                                              "Pellor database changed during migration"));
        }
    }

    int rc = SQLITE_OK;
    sqlite3* from = nullptr;
    sqlite3* to = nullptr;
    // The snapshot is opened for writing because SQLite may first have to replay the log or roll
    // back the journal. The backup then writes the result to the target as one database.
    if (sqlite3_open_v2(snapshot.c_str(), &from, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_open_v2(target.c_str(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        rc = SQLITE_ERROR;
    } else if (sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main")) {
        int step = sqlite3_backup_step(backup, -1);
        int finish = sqlite3_backup_finish(backup);
        rc = step;
        // A finished step answers SQLITE_DONE, not SQLITE_OK, so it gives way to the result of
        // finish or, if that went well, of quickCheck. An error from the step itself is kept.
        if (step == SQLITE_DONE && finish != SQLITE_OK)
            rc = finish;
        if (rc == SQLITE_DONE)
            rc = quickCheck(to);
    } else {
        rc = SQLITE_ERROR;
    }
    // Both handles are closed even when opening failed, since SQLite usually hands one out then
    // too, and closing null does nothing. The snapshot's files are removed only after that.
    sqlite3_close_v2(from);
    sqlite3_close_v2(to);
    cleanup();
    if (rc != SQLITE_OK)
        return fail(error, migrationError(rc, "Could not snapshot Pellor database: " + listName));
    return true;
}

std::string standardizedPath(const std::string& path)
{
    std::string p = path;
    if (p == "~")
        p = Paths::homeDir();
    else if (p.rfind("~/", 0) == 0)
        p = Paths::join(Paths::homeDir(), p.substr(2));
    // This makes a relative path absolute against the current folder and drops "." and ".."
    // without resolving symbolic links. Only "~" and a leading "~/" were expanded above, so
    // "~name" stays an ordinary relative name.
    gchar* canonical = g_canonicalize_filename(p.c_str(), nullptr);
    std::string out = canonical;
    g_free(canonical);
    return out;
}

} // namespace

std::string PreferenceManager::defaultProfileParentPath() { return Paths::userDataDir(); }

std::string PreferenceManager::profilePath()
{
    if (m_profilePath)
        return *m_profilePath;

    std::string chosen;
    Value fromDefaults = UserDefaults::standard().objectForKey("profile");
    // A non-empty string in the defaults wins over the environment variable, and an empty value of
    // either counts as unset.
    if (fromDefaults.isString() && !fromDefaults.asString().empty()) {
        chosen = fromDefaults.asString();
    } else if (const char* env = std::getenv("ORVANE_PROFILE_DIR"); env && *env) {
        gchar* utf8 = g_filename_to_utf8(env, -1, nullptr, nullptr, nullptr);
        chosen = utf8 ? utf8 : env;
        g_free(utf8);
    }

    std::string path;
    if (!chosen.empty()) {
        m_isCustomProfile = true;
        path = standardizedPath(chosen);
    } else {
        const std::string parent = defaultProfileParentPath();
        path = Paths::join(parent, "Orvane");
        Error error;
        if (!preparePellorProfileAtPath(Paths::join(parent, "Pellor"), path, &error))
            Log::warning("Could not migrate Pellor profile; starting with defaults: %s", error.description().c_str());
    }
    // The folder is created after the takeover, which does nothing once its destination exists.
    Error error;
    if (!FileUtil::createDirectories(path, &error))
        Log::warning("Couldn't create profile folder %s: %s", path.c_str(), error.description().c_str());
    m_profilePath = path;
    return path;
}

bool PreferenceManager::preparePellorProfileAtPath(const std::string& source, const std::string& destination,
                                                   Error* error)
{
    // An existing destination is left alone, and a source without "prefs.js" does not count as a
    // profile. Both cases answer true, because having nothing to take over is no failure.
    if (FileUtil::fileExists(destination))
        return true;
    if (!FileUtil::isDirectory(source) || !FileUtil::fileExists(Paths::join(source, "prefs.js")))
        return true;

    const std::string parent = FileUtil::dirname(destination);
    if (!FileUtil::createDirectories(parent, error, 0755))
        return false;
    // A takeover that was interrupted earlier left its staging folder behind:
    // it only holds copies, and the takeover starts again from the source.
    for (const auto& name : FileUtil::listDirectory(parent))
        if (name.rfind(".pellor-import-", 0) == 0 && FileUtil::isDirectory(Paths::join(parent, name)))
            FileUtil::removeTree(Paths::join(parent, name));
    // Staging beside the destination lets the final rename bring in the whole profile in one step.
    // The mode 0700 keeps the copies private meanwhile.
    const std::string staging = Paths::join(parent, ".pellor-import-" + StringUtils::stringWithUUID().value_or(""));
    if (::mkdir(staging.c_str(), 0700) != 0)
        return fail(error, Error::posix(errno, staging));

    auto abandon = [&] {
        FileUtil::removeTree(staging);
        return false;
    };

    for (const char* name : kMigratedFiles) {
        const std::string listName = name;
        std::string from = Paths::join(source, listName);
        if (listName == "bookmarks.plist" && !FileUtil::fileExists(from))
            from = Paths::join(source, "Bookmarks.plist");
        if (!FileUtil::fileExists(from))
            continue;
        const std::string to = Paths::join(staging, listName);

        if (endsWith(listName, ".sqlite")) {
            if (!snapshotDatabase(from, staging, to, listName, error))
                return abandon();
        } else {
            std::string bytes;
            if (!FileUtil::readFile(from, bytes, error))
                return abandon();
            // Parsing is only a test here: the original bytes are written, not a list converted
            // back.
            if (endsWith(listName, ".plist") && !PropertyList::parse(bytes, error))
                return abandon();
            if (listName == "prefs.js" && !g_utf8_validate(bytes.data(), gssize(bytes.size()), nullptr)) {
                fail(error, migrationError(kPellorMigrationErrorNotUTF8, "Pellor prefs.js is not UTF-8"));
                return abandon();
            }
            if (!FileUtil::writeFileAtomically(to, bytes, error, 0600))
                return abandon();
        }
        setCopyMode(to);
    }

    // The marker goes in last but before the rename, so the folder that arrives at the destination
    // is already complete and marked. If either step fails, the staging folder is removed; the
    // source was only read.
    if (!FileUtil::writeFileAtomically(Paths::join(staging, kPellorMigratedMarker), "Prepared Pellor profile\n", error,
                                       0600) ||
        !renameNoReplace(staging, destination, error))
        return abandon();
    return true;
}

void PreferenceManager::importParunPrefsIfNeeded()
{
    const std::string profile = profilePath();
    const std::string marker = Paths::join(profile, kPrefsImportedMarker);
    if (FileUtil::fileExists(marker))
        return;
    const std::string prefsPath = Paths::join(profile, "prefs.js");
    std::string text;
    if (!FileUtil::readFile(prefsPath, text) || !g_utf8_validate(text.data(), gssize(text.size()), nullptr))
        return; // tried again at the next start

    UserDefaults& defaults = UserDefaults::standard();
    int count = 0;
    for (auto& [name, value] : PrefsJs::parse(text)) {
        std::string key = name;
        // "pellor.x" becomes "orvane.x": the 7 characters of the old prefix are cut off. Other
        // names are kept as they are.
        if (key.rfind("pellor.", 0) == 0)
            key = "orvane." + key.substr(7);
        if (!defaults.persistentObjectForKey(key).isNull())
            continue; // the user's own value wins
        defaults.setObject(key, std::move(value));
        ++count;
    }
    Log::message("Imported %d preferences from %s", count, prefsPath.c_str());
    // The marker is written only once the values are stored. If storing fails, the next call
    // imports again, and the check above skips the keys that did persist.
    if (defaults.synchronize())
        FileUtil::writeFileAtomically(marker, "Imported prefs.js\n");
}

} // namespace orvane

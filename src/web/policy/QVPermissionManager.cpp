/*
 * Keeps the decisions in a map of host to type to policy, filled from the property list at
 * construction and searched from a host up through its parent domains. A change marks the map as
 * pending and arms one delayed save; savePendingPermissions does the writing and arms a retry when
 * it fails. mDiscardRecoveryFiles travels with the pending state, so that a replaced or removed
 * decision does not survive in a recovery file. The import from the predecessor's database runs
 * inside the constructor and uses the same write path.
 */
#include "web/policy/QVPermissionManager.h"

#include "profile/PreferenceManager.h"
#include "profile/ProfilePersistence.h"
#include "platform/FileUtil.h"
#include "platform/GRef.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "web/policy/QVLegacyDatabase.h"

#include <glib.h>
#include <sqlite3.h>

namespace orvane {

namespace {

// Empty for bytes that are not UTF-8.
std::string lowercase(const std::string& s)
{
    // Given an explicit length, g_utf8_validate also rejects a NUL byte inside the text, so the C
    // string returned below is not cut short.
    if (!g_utf8_validate(s.data(), gssize(s.size()), nullptr))
        return {};
    GCharPtr lower(g_utf8_strdown(s.data(), gssize(s.size())));
    return lower.c_str();
}

} // namespace

QVPermissionManager& QVPermissionManager::permissionManager()
{
    // The instance lives on the heap and is not destroyed at exit, so a pending change is written
    // by the terminate observer and not by the destructor.
    static QVPermissionManager* shared = new QVPermissionManager(storePath());
    return *shared;
}

std::string QVPermissionManager::storePath()
{
    return Paths::join(PreferenceManager::sharedInstance().profilePath(), kFileName);
}

// Checks the shape only: a dictionary of dictionaries of numbers. It guards both reading and
// writing, so a change of the stored format has to be made here as well; the numbers themselves
// are not checked for range.
bool QVPermissionManager::IsValidPermissions(const Value& plist)
{
    if (!plist.isDictionary())
        return false;
    for (const auto& [host, types] : plist.asDictionary()) {
        if (!types.isDictionary())
            return false;
        for (const auto& [type, policy] : types.asDictionary())
            if (!policy.isNumber())
                return false;
    }
    return true;
}

QVPermissionManager::QVPermissionManager(std::string storePath) : mPath(std::move(storePath))
{
    // No result means the file is missing or was not accepted; the existence check further down
    // tells the two apart, and only a missing or readable file leads to an import.
    auto plist = ProfilePersistence::readPropertyListAtPath(mPath, IsValidPermissions);
    if (plist) {
        for (const auto& [host, types] : plist->asDictionary())
            for (const auto& [type, policy] : types.asDictionary())
                mPermissions[host][type] = std::int32_t(policy.asInteger());
    }
    // An unreadable file is kept aside on the next write; nothing is merged into it.
    if (plist || !FileUtil::fileExists(mPath))
        importParunPermissions();
    mTerminateObserver = NotificationObserver("NSApplicationWillTerminateNotification", nullptr,
                                              [this](const Notification&) { applicationWillTerminate(); });
}

QVPermissionManager::~QVPermissionManager()
{
    // The delayed saves hold a bare pointer to this object and must not fire once it is gone. A
    // pending change is not written here, so whoever needs it on disk calls savePendingPermissions
    // first.
    RunLoop::cancelPreviousPerformRequests(this);
}

std::int32_t QVPermissionManager::policyForHost(const std::string& host, const std::string& type) const
{
    std::string name = lowercase(host);
    while (!name.empty()) {
        auto entry = mPermissions.find(name);
        if (entry != mPermissions.end()) {
            auto value = entry->second.find(type);
            if (value != entry->second.end())
                return value->second;
        }
        // Each round drops the leftmost label. The last label has no dot and ends the search; a
        // name with a trailing dot ends it by becoming empty.
        size_t dot = name.find('.');
        if (dot == std::string::npos)
            return QVPermissionUnknown;
        name = name.substr(dot + 1);
    }
    return QVPermissionUnknown;
}

std::string QVPermissionManager::hostOfURI(const std::string& uri)
{
    GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!parsed)
        return {};
    const char* host = g_uri_get_host(parsed);
    // The host string belongs to the parsed URI, so it is copied before the URI is released.
    std::string result = host ? host : "";
    g_uri_unref(parsed);
    // IPv6 literals come without their brackets here, as a URL's host.
    return result;
}

std::int32_t QVPermissionManager::policyForURI(const std::string& uri, const std::string& type) const
{
    std::string host = hostOfURI(uri);
    return host.empty() ? QVPermissionUnknown : policyForHost(host, type);
}

// Storing the unknown policy means having no decision, so it removes the entry and lets a parent
// domain's decision apply again. An empty host or type is ignored.
void QVPermissionManager::setPolicy(std::int32_t policy, const std::string& forHost, const std::string& type)
{
    if (type.empty() || forHost.empty())
        return;
    std::string host = lowercase(forHost);
    if (policy == QVPermissionUnknown) {
        removePermissionForHost(host, type);
        return;
    }
    auto& entry = mPermissions[host];
    // Only a decision that replaces a different one makes the recovery files stale; a new entry
    // contradicts nothing in them. Storing the same value again leaves the flag alone but still
    // notifies and saves.
    auto existing = entry.find(type);
    if (existing != entry.end() && existing->second != policy)
        mDiscardRecoveryFiles = true;
    entry[type] = policy;
    scheduleSave();
}

void QVPermissionManager::setPolicyForURI(std::int32_t policy, const std::string& uri, const std::string& type)
{
    std::string host = hostOfURI(uri);
    if (!host.empty())
        setPolicy(policy, host, type);
}

// The host is looked up exactly as given, with neither lower-casing nor a walk to parent domains,
// so it has to be in the stored lower-case form that setPolicy passes. A pair that is not stored
// causes no notification and no write.
void QVPermissionManager::removePermissionForHost(const std::string& host, const std::string& type)
{
    auto entry = mPermissions.find(host);
    if (entry == mPermissions.end() || !entry->second.count(type))
        return;
    mDiscardRecoveryFiles = true;
    entry->second.erase(type);
    // A host without types is dropped, so no empty dictionary reaches the file.
    if (entry->second.empty())
        mPermissions.erase(entry);
    scheduleSave();
}

void QVPermissionManager::removeAllPermissions()
{
    mPermissions.clear();
    mDiscardRecoveryFiles = true;
    scheduleSave();
}

std::vector<QVPermission> QVPermissionManager::permissionsOfType(const std::optional<std::string>& type) const
{
    // The results are copies, so later changes to the map do not reach them.
    std::vector<QVPermission> result;
    for (const auto& [host, types] : mPermissions)
        for (const auto& [t, policy] : types)
            if (!type || *type == t)
                result.emplace_back(host, t, policy);
    return result;
}

// Observers are told of each change, while writes are bundled: the delay runs from the first
// unsaved change and is not extended. Changes at 0, 0.4 and 0.9 seconds go out in one write at
// about 1 second.
void QVPermissionManager::scheduleSave()
{
    NotificationCenter::defaultCenter().post(QVPermissionsChangedNotification, this);
    // After a failed write the flag stays set with the retry armed, so a further change waits for
    // that retry instead of arming a second save.
    if (mSavePending)
        return;
    mSavePending = true;
    RunLoop::performAfterDelay(this, kSaveDelay, [this] { save(); }, "save");
}

void QVPermissionManager::save()
{
    savePendingPermissions();
}

// Writes the whole map at once and may be called directly, ahead of the timer, as the import does.
// The result tells whether everything succeeded, including the removal of recovery files when that
// is due.
bool QVPermissionManager::savePendingPermissions()
{
    bool ok = true;
    // Stale recovery files go before the write. If they cannot be removed nothing is written, and
    // the whole sequence is repeated at the retry.
    if (mDiscardRecoveryFiles && !ProfilePersistence::removeRecoveryFilesAtPath(mPath))
        ok = false;
    if (ok) {
        Dictionary plist;
        for (const auto& [host, types] : mPermissions) {
            Dictionary inner;
            for (const auto& [type, policy] : types)
                inner[type] = Value(policy);
            plist[host] = Value(std::move(inner));
        }
        ok = ProfilePersistence::writePropertyList(Value(std::move(plist)), mPath, !mDiscardRecoveryFiles,
                                                   IsValidPermissions);
    }
    // A second removal covers recovery files present after the write. The flag is cleared only
    // when this succeeds too, so a failure here makes the retry start again from the first
    // removal.
    if (ok && mDiscardRecoveryFiles) {
        if (ProfilePersistence::removeRecoveryFilesAtPath(mPath))
            mDiscardRecoveryFiles = false;
        else
            ok = false;
    }
    mSavePending = !ok;
    // A direct call can come while a delayed save is still armed. Cancelling first leaves at most
    // one timer: none after success, one retry after failure.
    RunLoop::cancelPreviousPerformRequests(this, "save");
    if (!ok)
        RunLoop::performAfterDelay(this, kRetryDelay, [this] { save(); }, "save");
    return ok;
}

namespace {

// The host of an origin of the predecessor's `moz_perms` ("https://a.example:8443",
// optionally followed by "^" and the origin's attributes), or empty.
std::string hostOfOrigin(const std::string& origin)
{
    std::string uri = origin.substr(0, origin.find('^'));
    GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!parsed)
        return {};
    const char* host = g_uri_get_host(parsed);
    std::string result = host ? host : "";
    g_uri_unref(parsed);
    return result;
}

// The predecessor's expiry kinds: 1 lasts for the session, 2 until expireTime.
constexpr std::int64_t kExpireSession = 1;
// Compared with a time in milliseconds, as the caller passes it.
constexpr std::int64_t kExpireTime = 2;

// Missing is tolerated as long as the other table can be read, while Failed makes the caller give
// up the whole import.
enum class TableRead { Missing, Read, Failed };

// Reads one table of the predecessor's permissions into `into`. `keyColumn` is
// a host ("host" of moz_hosts) or an origin ("origin" of moz_perms).
TableRead readPermissionTable(sqlite3* db, const char* table, const char* keyColumn, double nowMilliseconds,
                              std::map<std::string, std::map<std::string, std::int32_t>>& into)
{
    // The oldest `moz_hosts` has no expiry columns: everything in it lasts.
    std::string columns = std::string(keyColumn) + ", type, permission";
    // SQL cannot bind table or column names as parameters, so they are joined into the text; the
    // callers pass fixed literals.
    std::string withExpiry = "SELECT " + columns + ", expireType, expireTime FROM " + table;
    // The two constant zeros keep the column numbers the same for the loop below, and an expiry
    // kind of 0 matches neither kind that is filtered out.
    std::string withoutExpiry = "SELECT " + columns + ", 0, 0 FROM " + table;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, withExpiry.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        stmt = nullptr;
        if (sqlite3_prepare_v2(db, withoutExpiry.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt);
            // No such table (or not one of ours): nothing read from it.
            return TableRead::Missing;
        }
    }
    // Rows are gathered apart from `into`, so a read that breaks off halfway leaves the caller's
    // map untouched.
    std::map<std::string, std::map<std::string, std::int32_t>> rows;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        auto text = [&](int column) -> std::optional<std::string> {
            const unsigned char* t = sqlite3_column_text(stmt, column);
            if (!t)
                return std::nullopt;
            // The length comes from SQLite and not from the terminator, so a NUL inside the value
            // is kept and then caught by the validation. It is asked for after the text, when it
            // counts the bytes of the UTF-8 form.
            std::string value(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(stmt, column)));
            // Outside bytes: only valid UTF-8 without NUL is lower-cased and stored.
            if (!g_utf8_validate(value.data(), gssize(value.size()), nullptr))
                return std::nullopt;
            return value;
        };
        auto key = text(0), type = text(1);
        if (!key || !type || type->empty())
            continue;
        auto permission = std::int32_t(sqlite3_column_int64(stmt, 2));
        std::int64_t expireType = sqlite3_column_int64(stmt, 3);
        double expireTime = sqlite3_column_double(stmt, 4);
        // A permission of 0 is the unknown policy and carries no decision. A timed row is skipped
        // from its very expiry moment on: expireTime 5000 is out when now is 5000 and kept when
        // now is 4999.
        if (permission == 0 || expireType == kExpireSession || (expireType == kExpireTime && expireTime <= nowMilliseconds))
            continue;
        std::string host = lowercase(std::string(keyColumn) == "origin" ? hostOfOrigin(*key) : *key);
        if (host.empty())
            continue;
        // Origins that differ only in scheme or port fall on the same host, and the row read last
        // wins.
        rows[host][*type] = permission;
    }
    sqlite3_finalize(stmt);
    // The loop also ends on errors such as a busy or damaged database; only SQLITE_DONE shows that
    // all rows were seen.
    if (rc != SQLITE_DONE)
        return TableRead::Failed;
    for (auto& [host, types] : rows)
        for (auto& [type, permission] : types)
            into[host][type] = permission;
    return TableRead::Read;
}

} // namespace

std::optional<std::map<std::string, std::map<std::string, std::int32_t>>>
QVPermissionManager::readParunPermissions(const std::string& legacyPath)
{
    QVLegacyDatabase db(legacyPath);
    if (!db.handle())
        return std::nullopt;
    double now = Date::now().secondsSince1970 * 1000;
    std::map<std::string, std::map<std::string, std::int32_t>> imported;
    // The older host-keyed table first: the newer origin-keyed one wins.
    TableRead hosts = readPermissionTable(db.handle(), "moz_hosts", "host", now, imported);
    TableRead perms = readPermissionTable(db.handle(), "moz_perms", "origin", now, imported);
    // One table is enough, but a table that broke off voids the other as well, since a partial
    // result would be marked as finished and not be tried again.
    if (hosts == TableRead::Failed || perms == TableRead::Failed ||
        (hosts == TableRead::Missing && perms == TableRead::Missing))
        return std::nullopt;
    return imported;
}

void QVPermissionManager::importParunPermissions()
{
    // The database and the marker are looked for beside this store's own file, so a store opened
    // elsewhere imports from its own folder. The import posts no change notification.
    std::string folder = FileUtil::dirname(mPath);
    std::string legacyPath = Paths::join(folder, kLegacyFileName);
    std::string marker = Paths::join(folder, kImportMarkerFileName);
    if (FileUtil::fileExists(marker) || !FileUtil::fileExists(legacyPath))
        return;
    auto imported = readParunPermissions(legacyPath);
    if (!imported) {
        Log::warning("Couldn't read the legacy permissions; will retry next launch");
        return;
    }
    // A decision the user has made here already stays.
    for (auto& [host, types] : *imported)
        for (auto& [type, permission] : types)
            mPermissions[host].emplace(type, permission);
    // Done for good once the permissions are on disk; else tried again next launch.
    if (savePendingPermissions())
        FileUtil::writeFileAtomically(marker, "Imported permissions.sqlite\n");
}

void QVPermissionManager::applicationWillTerminate()
{
    // The delayed save may not get another turn of the run loop, so a pending change is written at
    // once.
    if (mSavePending)
        save();
}

} // namespace orvane

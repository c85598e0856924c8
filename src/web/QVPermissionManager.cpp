/*
 * Keeps a policy number for each host and permission type in memory and mirrors the whole map to a
 * property list. Changes go through scheduleSave, which announces them at once and writes them
 * after a delay; a failed write is tried again later and once more at termination. Lookups start
 * at the full host and climb through its parent domains. Two flags link the steps: mSavePending
 * says a write is still owed, and mDiscardRecoveryFiles says older copies must go with it.
 */
#include "web/QVPermissionManager.h"

#include "profile/PreferenceManager.h"
#include "profile/ProfilePersistence.h"
#include "platform/FileUtil.h"
#include "platform/GRef.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "web/QVLegacyDatabase.h"

#include <glib.h>
#include <sqlite3.h>

namespace orvane {

namespace {

std::string lowercase(const std::string& s)
{
    GCharPtr lower(g_utf8_strdown(s.c_str(), -1));
    return lower.c_str();
}

} // namespace

QVPermissionManager& QVPermissionManager::permissionManager()
{
    // Never deleted, so its destructor does not run at exit; the termination notification is what
    // brings out a pending save.
    static QVPermissionManager* shared = new QVPermissionManager(storePath());
    return *shared;
}

std::string QVPermissionManager::storePath()
{
    return Paths::join(PreferenceManager::sharedInstance().profilePath(), kFileName);
}

// Accepts host, then type, then number, at exactly these levels; an empty dictionary passes. The
// constructor's conversions rely on this check.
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
    auto plist = ProfilePersistence::readPropertyListAtPath(mPath, IsValidPermissions);
    if (plist) {
        // A valid store is loaded. A store that exists but cannot be read starts empty without an
        // import, and only when no file exists are the older permissions brought in. Otherwise an
        // import could bring back entries the user had removed.
        for (const auto& [host, types] : plist->asDictionary())
            for (const auto& [type, policy] : types.asDictionary())
                mPermissions[host][type] = std::int32_t(policy.asInteger());
    } else if (!FileUtil::fileExists(mPath)) {
        importParunPermissions();
    }
    mTerminateObserver = NotificationObserver("NSApplicationWillTerminateNotification", nullptr,
                                              [this](const Notification&) { applicationWillTerminate(); });
}

QVPermissionManager::~QVPermissionManager()
{
    // The delayed save captures this object, so it must not fire afterwards. Nothing is written
    // here.
    RunLoop::cancelPreviousPerformRequests(this);
}

// The most specific entry wins: "a.b.test" is tried first, then "b.test", then "test". A host that
// has entries only for other types does not stop the climb.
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
    // URIs such as "about:blank" have no host and give an empty string, as do those that cannot be
    // parsed. Letter case is left to the callers.
    const char* host = g_uri_get_host(parsed);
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

void QVPermissionManager::setPolicy(std::int32_t policy, const std::string& forHost, const std::string& type)
{
    if (type.empty() || forHost.empty())
        return;
    // Lowercased before either branch, because lookups use lowercase names and the removal below
    // searches for the exact key. An unknown policy is stored as no entry at all.
    std::string host = lowercase(forHost);
    if (policy == QVPermissionUnknown) {
        removePermissionForHost(host, type);
        return;
    }
    auto& entry = mPermissions[host];
    auto existing = entry.find(type);
    // Only replacing a different policy sets the flag: a recovery copy could still hold the old
    // choice, such as an allow that is now a deny. A first entry contradicts nothing older.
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

void QVPermissionManager::removePermissionForHost(const std::string& host, const std::string& type)
{
    auto entry = mPermissions.find(host);
    // Without a matching entry there is no notification and no save.
    if (entry == mPermissions.end() || !entry->second.count(type))
        return;
    mDiscardRecoveryFiles = true;
    entry->second.erase(type);
    // Hosts without any type left are dropped, so the file does not collect empty dictionaries.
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
    std::vector<QVPermission> result;
    for (const auto& [host, types] : mPermissions)
        for (const auto& [t, policy] : types)
            if (!type || *type == t)
                result.emplace_back(host, t, policy);
    return result;
}

void QVPermissionManager::scheduleSave()
{
    // Observers hear of each change, but the timer is set only once: several changes within the
    // delay share one write, and later ones do not push it back.
    NotificationCenter::defaultCenter().post(QVPermissionsChangedNotification, this);
    if (mSavePending)
        return;
    mSavePending = true;
    RunLoop::performAfterDelay(this, kSaveDelay, [this] { save(); }, "save");
}

void QVPermissionManager::save()
{
    savePendingPermissions();
}

bool QVPermissionManager::savePendingPermissions()
{
    bool ok = true;
    // If the old copies cannot be removed, nothing is written and the whole save counts as failed.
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
    // Removes the copies again, as writing may have produced new ones. The flag is cleared only
    // after this succeeds, so a retry repeats every step.
    if (ok && mDiscardRecoveryFiles) {
        if (ProfilePersistence::removeRecoveryFilesAtPath(mPath))
            mDiscardRecoveryFiles = false;
        else
            ok = false;
    }
    // A failure leaves the save owed, which also lets termination try again. Cancelling first
    // means that at most one delayed save is waiting, even after a direct call.
    mSavePending = !ok;
    RunLoop::cancelPreviousPerformRequests(this, "save");
    if (!ok)
        RunLoop::performAfterDelay(this, kRetryDelay, [this] { save(); }, "save");
    return ok;
}

void QVPermissionManager::importParunPermissions()
{
    std::string legacyPath = Paths::join(FileUtil::dirname(mPath), kLegacyFileName);
    if (!FileUtil::fileExists(legacyPath))
        return;
    QVLegacyDatabase db(legacyPath);
    if (!db.handle())
        return;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db.handle(), "SELECT host, type, permission FROM moz_hosts", -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return;
    }
    // Rows are gathered aside, so a read that breaks off halfway leaves the permissions untouched.
    std::map<std::string, std::map<std::string, std::int32_t>> imported;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        auto text = [&](int column) {
            const unsigned char* t = sqlite3_column_text(stmt, column);
            return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
        };
        std::string host = lowercase(text(0));
        std::string type = text(1);
        auto permission = std::int32_t(sqlite3_column_int64(stmt, 2));
        // Null columns arrive as empty text and are skipped here. Hosts that differ only in letter
        // case merge, and the later row wins for the same type.
        if (host.empty() || type.empty() || permission == 0)
            continue;
        imported[host][type] = permission;
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
        return;
    for (auto& [host, types] : imported)
        mPermissions[host] = std::move(types);
    // Saved at once, so that the store exists and the next start does not import again. Going
    // through scheduleSave would also post a notification from inside the constructor.
    save();
}

void QVPermissionManager::applicationWillTerminate()
{
    // The delayed call may not get its turn before the program ends, so an owed save runs now.
    if (mSavePending)
        save();
}

} // namespace orvane

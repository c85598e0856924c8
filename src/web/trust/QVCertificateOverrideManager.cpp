/*
 * Holds the exceptions in a map from host and port to fingerprint, filled from disk at
 * construction and written back whole after each accepted change. Lookups and additions first ask
 * the registered sessions whether their trust can be revoked; removals skip that question and make
 * the sessions forget afterwards. The map in memory is what counts: when a write fails it stays
 * changed, and save() is queued again after kRetryDelay until the disk agrees.
 */
#include "web/trust/QVCertificateOverrideManager.h"

#include "profile/PreferenceManager.h"
#include "profile/ProfilePersistence.h"
#include "platform/GRef.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"

#include <gio/gio.h>

namespace orvane {

QVCertificateOverrideManager& QVCertificateOverrideManager::certificateOverrideManager()
{
    // Built on the first call, which needs the profile path to be known by then. It is never
    // deleted, so its destructor does not run at exit.
    static QVCertificateOverrideManager* shared = new QVCertificateOverrideManager(storePath());
    return *shared;
}

std::string QVCertificateOverrideManager::storePath()
{
    return Paths::join(PreferenceManager::sharedInstance().profilePath(), kFileName);
}

// Used both when reading and when writing. An empty dictionary passes, so the state after
// removeAllOverrides() can be stored; one value that is not a string rejects the whole list.
bool QVCertificateOverrideManager::IsValidCertificateExceptions(const Value& plist)
{
    if (!plist.isDictionary())
        return false;
    for (const auto& [key, value] : plist.asDictionary())
        if (!value.isString())
            return false;
    return true;
}

QVCertificateOverrideManager::QVCertificateOverrideManager(std::string storePath) : mPath(std::move(storePath))
{
    // Without a readable, valid list the map starts empty. Keys are taken as they stand, so they
    // have to be in the form exceptionKey() builds or no lookup will find them.
    if (auto plist = ProfilePersistence::readPropertyListAtPath(mPath, IsValidCertificateExceptions))
        for (const auto& [key, value] : plist->asDictionary())
            mOverrides[key] = value.asString();
}

QVCertificateOverrideManager::~QVCertificateOverrideManager()
{
    // A queued retry holds a bare pointer to this object and must not fire once it is gone.
    RunLoop::cancelPreviousPerformRequests(this);
}

// "Example.COM" with port 8443 gives "example.com:8443". Port 0 stays 0 and is not turned into
// 443, so adding, looking up and removing must pass the same number.
std::string QVCertificateOverrideManager::exceptionKey(const std::string& host, std::int32_t port)
{
    GCharPtr lower(g_utf8_strdown(host.c_str(), -1));
    return std::string(lower.c_str()) + ":" + std::to_string(port);
}

std::optional<std::string> QVCertificateOverrideManager::CertificateFingerprint(GTlsCertificate* trust)
{
    if (!trust)
        return std::nullopt;
    GByteArray* der = nullptr;
    // The getter hands over a reference to the byte array, which is released below once the digest
    // is computed.
    g_object_get(trust, "certificate", &der, nullptr);
    if (!der)
        return std::nullopt;
    GCharPtr digest(g_compute_checksum_for_data(G_CHECKSUM_SHA256, der->data, der->len));
    g_byte_array_unref(der);
    if (!digest)
        return std::nullopt;
    return std::string(digest.c_str());
}

void QVCertificateOverrideManager::registerWebsiteDataStore(const std::shared_ptr<SessionTrust>& store)
{
    if (!store)
        return;
    // Expired entries go first, so the list does not grow with each closed session. A store that
    // is already registered is not added twice.
    std::erase_if(mWebsiteDataStores, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : mWebsiteDataStores)
        if (weak.lock() == store)
            return;
    mWebsiteDataStores.push_back(store);
}

// One live session that cannot discard its trust is enough for false. With no live session the
// answer is true, since no session holds trust that would outlast an exception.
bool QVCertificateOverrideManager::canRevokeSessionTrust() const
{
    for (const auto& weak : mWebsiteDataStores)
        if (auto store = weak.lock(); store && !store->canDiscardSessionTrust())
            return false;
    return true;
}

void QVCertificateOverrideManager::discardSessionTrust()
{
    for (const auto& weak : mWebsiteDataStores)
        if (auto store = weak.lock(); store && store->canDiscardSessionTrust())
            store->discardSessionTrust();
}

bool QVCertificateOverrideManager::hasOverride(const std::string& fingerprint, const std::string& host,
                                               std::int32_t port) const
{
    // While trust cannot be revoked, a stored exception stays in the map but is not honoured; it
    // counts again once the answer changes.
    if (!canRevokeSessionTrust() || fingerprint.empty())
        return false;
    auto it = mOverrides.find(exceptionKey(host, port));
    return it != mOverrides.end() && it->second == fingerprint;
}

bool QVCertificateOverrideManager::hasOverrideForTrust(GTlsCertificate* trust, const std::string& host,
                                                       std::int32_t port) const
{
    auto fingerprint = CertificateFingerprint(trust);
    return fingerprint && hasOverride(*fingerprint, host, port);
}

void QVCertificateOverrideManager::addOverride(const std::string& fingerprint, const std::string& host,
                                               std::int32_t port)
{
    if (!canRevokeSessionTrust() || fingerprint.empty() || host.empty())
        return;
    // There is one fingerprint per host and port: accepting a new certificate replaces the one
    // accepted before.
    mOverrides[exceptionKey(host, port)] = fingerprint;
    save();
}

void QVCertificateOverrideManager::addOverrideForTrust(GTlsCertificate* trust, const std::string& host,
                                                       std::int32_t port)
{
    if (auto fingerprint = CertificateFingerprint(trust))
        addOverride(*fingerprint, host, port);
}

void QVCertificateOverrideManager::removeOverrideForHost(const std::string& host, std::int32_t port)
{
    bool existed = mOverrides.erase(exceptionKey(host, port)) > 0;
    // Recovery files may still hold the removed exception and could bring it back, so they must go
    // too. This is asked for even when the key was not in the map.
    mDiscardRecoveryFiles = true;
    save();
    // Discarding makes the sessions forget all their allowed certificates, not just this one, so
    // it is done only when something was removed. It does not wait for the write to succeed.
    if (existed)
        discardSessionTrust();
}

void QVCertificateOverrideManager::removeAllOverrides()
{
    bool hadAny = !mOverrides.empty();
    mOverrides.clear();
    mDiscardRecoveryFiles = true;
    save();
    if (hadAny)
        discardSessionTrust();
}

std::vector<std::string> QVCertificateOverrideManager::overrideHosts() const
{
    std::vector<std::string> keys;
    for (const auto& [key, value] : mOverrides)
        keys.push_back(key);
    return keys;
}

// Entry point for changes and for the delayed retry. The result can be dropped because
// savePendingOverrides() queues the next attempt itself.
void QVCertificateOverrideManager::save()
{
    savePendingOverrides();
}

bool QVCertificateOverrideManager::retryPending() const
{
    return RunLoop::hasPendingPerform(this, "save");
}

// After a removal three steps must succeed: delete the recovery files, write the list, delete the
// recovery files again. mDiscardRecoveryFiles is cleared only after the last one. If that last
// deletion fails, the flag stays set and the retry 5 seconds later repeats all three.
bool QVCertificateOverrideManager::savePendingOverrides()
{
    bool ok = true;
    if (mDiscardRecoveryFiles && !ProfilePersistence::removeRecoveryFilesAtPath(mPath))
        ok = false;
    if (ok) {
        Dictionary plist;
        for (const auto& [key, fingerprint] : mOverrides)
            plist[key] = Value(fingerprint);
        ok = ProfilePersistence::writePropertyList(Value(std::move(plist)), mPath, !mDiscardRecoveryFiles,
                                                   IsValidCertificateExceptions);
    }
    if (ok && mDiscardRecoveryFiles) {
        if (ProfilePersistence::removeRecoveryFilesAtPath(mPath))
            mDiscardRecoveryFiles = false;
        else
            ok = false;
    }
    // Any earlier retry is dropped first, so at most one is queued, and none is left after a
    // success.
    RunLoop::cancelPreviousPerformRequests(this, "save");
    if (!ok)
        RunLoop::performAfterDelay(this, kRetryDelay, [this] { save(); }, "save");
    return ok;
}

} // namespace orvane

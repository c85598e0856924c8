#pragma once
// Server certificates the user chose to trust although they failed evaluation,
// kept in the profile's "certificateExceptions.plist". An exception binds one
// leaf certificate (by its SHA-256 fingerprint) to one host and port.
//
// WebKit's network process keeps the certificates it was told to allow for as
// long as it runs, so a removed exception stops working only once the network
// sessions' trust is discarded. Every network session registers a
// SessionTrust here; while one is registered that cannot discard its trust,
// exceptions are neither honoured nor added.

#include "platform/Value.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _GTlsCertificate GTlsCertificate;

namespace orvane {

class QVCertificateOverrideManager {
public:
    static constexpr const char* kFileName = "certificateExceptions.plist";
    static constexpr double kRetryDelay = 5.0;

    class SessionTrust {
    public:
        virtual ~SessionTrust() = default;
        virtual bool canDiscardSessionTrust() const = 0;
        // Makes the session forget every certificate it was told to allow.
        virtual void discardSessionTrust() = 0;
    };

    static QVCertificateOverrideManager& certificateOverrideManager();
    explicit QVCertificateOverrideManager(std::string storePath);
    ~QVCertificateOverrideManager();
    QVCertificateOverrideManager(const QVCertificateOverrideManager&) = delete;
    QVCertificateOverrideManager& operator=(const QVCertificateOverrideManager&) = delete;

    static std::string storePath();
    // Held weakly: a session that goes away drops out.
    void registerWebsiteDataStore(const std::shared_ptr<SessionTrust>& store);
    bool canRevokeSessionTrust() const;
    void discardSessionTrust();

    bool hasOverrideForTrust(GTlsCertificate* trust, const std::string& host, std::int32_t port) const;
    void addOverrideForTrust(GTlsCertificate* trust, const std::string& host, std::int32_t port);
    // The same by fingerprint (64 lowercase hexadecimal digits).
    bool hasOverride(const std::string& fingerprint, const std::string& host, std::int32_t port) const;
    void addOverride(const std::string& fingerprint, const std::string& host, std::int32_t port);
    void removeOverrideForHost(const std::string& host, std::int32_t port);
    void removeAllOverrides();
    std::vector<std::string> overrideHosts() const;

    bool savePendingOverrides();
    void save();
    const std::string& path() const { return mPath; }
    bool retryPending() const;

    // "host:port" with the host in lowercase.
    static std::string exceptionKey(const std::string& host, std::int32_t port);
    // SHA-256 of the leaf certificate's DER data as lowercase hexadecimal; nothing without a certificate.
    static std::optional<std::string> CertificateFingerprint(GTlsCertificate* trust);
    static bool IsValidCertificateExceptions(const Value& plist);

private:
    std::string mPath;
    std::map<std::string, std::string> mOverrides;
    bool mDiscardRecoveryFiles = false;
    std::vector<std::weak_ptr<SessionTrust>> mWebsiteDataStores;
};

} // namespace orvane

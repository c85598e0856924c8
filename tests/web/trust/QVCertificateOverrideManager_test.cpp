/*
 * Checks the store of certificate exceptions, which keeps one fingerprint for a lowercase host and
 * port and writes it to a property list in the test profile. The tests add exceptions through a
 * store, then ask it, read its file directly or open another store on the same path. Removal is
 * also watched from the side of a registered session, because trust that a session still remembers
 * would outlive the deleted exception. The last tests feed the store a damaged file and characters
 * that XML cannot hold.
 */
#include "web/trust/QVCertificateOverrideManager.h"

#include "profile/ProfilePersistence.h"
#include "platform/FileUtil.h"
#include "platform/GRef.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "support/TestEnvironment.h"
#include "support/XMLText.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

using namespace orvane;

namespace {

// openssl x509 -fingerprint -sha256 of tests/data/web/exception-leaf.pem
const std::string kLeafFingerprint = "01f72c8de84097f2f1104504c0ec9adeaade47a3130dd7c08ed29c36acc31f00";

// On failure GLib returns null and sets the error, so the test is marked as failed and the caller
// gets an empty reference. On success adoptGRef takes over the reference the constructor returned,
// without adding another.
GRef<GTlsCertificate> leafCertificate()
{
    GError* error = nullptr;
    auto* cert = g_tls_certificate_new_from_file(test::dataPath("web/exception-leaf.pem").c_str(), &error);
    if (error) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
    }
    return adoptGRef(cert);
}

std::string storeFile()
{
    return Paths::join(test::profileDir(), "certificateExceptions.plist");
}

// Counts the requests to forget, so a test can tell a removal that reached the session from one
// that changed nothing. With canDiscard false it plays a session that cannot drop its trust.
struct FakeSession : QVCertificateOverrideManager::SessionTrust {
    bool canDiscard = true;
    int discarded = 0;
    bool canDiscardSessionTrust() const override { return canDiscard; }
    void discardSessionTrust() override { ++discarded; }
};

} // namespace

TEST(QVCertificateOverrideManager, KeysAndFingerprints)
{
    EXPECT_EQ(QVCertificateOverrideManager::exceptionKey("Example.COM", 443), "example.com:443");
    EXPECT_EQ(QVCertificateOverrideManager::exceptionKey("127.0.0.1", 8443), "127.0.0.1:8443");
    auto cert = leafCertificate();
    EXPECT_EQ(QVCertificateOverrideManager::CertificateFingerprint(cert.get()), kLeafFingerprint);
    // A null certificate gives no fingerprint at all, so it cannot match a stored one.
    EXPECT_FALSE(QVCertificateOverrideManager::CertificateFingerprint(nullptr));
}

TEST(QVCertificateOverrideManager, ExceptionsBindOneCertificateToOneHostAndPort)
{
    auto cert = leafCertificate();
    QVCertificateOverrideManager store(storeFile());
    store.addOverrideForTrust(cert.get(), "Exception.Test", 443);
    // The exception was added as "Exception.Test"; both spellings asked here become the key
    // exception.test:443.
    EXPECT_TRUE(store.hasOverrideForTrust(cert.get(), "exception.test", 443));
    EXPECT_TRUE(store.hasOverrideForTrust(cert.get(), "EXCEPTION.test", 443));
    EXPECT_FALSE(store.hasOverrideForTrust(cert.get(), "exception.test", 8443));
    EXPECT_FALSE(store.hasOverrideForTrust(cert.get(), "other.test", 443));
    // Has the 64 hex digits of a SHA-256 fingerprint, so the lookup fails on the value and not on
    // its length.
    EXPECT_FALSE(store.hasOverride(std::string(64, 'a'), "exception.test", 443));
    EXPECT_EQ(store.overrideHosts(), std::vector<std::string>{"exception.test:443"});

    // Written at once, keyed by lowercase host and port.
    auto plist = PropertyList::readFile(storeFile());
    ASSERT_TRUE(plist);
    EXPECT_EQ(*plist, Value::dictionary({{"exception.test:443", kLeafFingerprint}}));

    // Adding for the same key replaces the fingerprint; an empty host adds nothing.
    store.addOverride(std::string(64, 'b'), "exception.test", 443);
    // A key holds one fingerprint, so the certificate accepted before loses its exception when
    // another takes its place.
    EXPECT_FALSE(store.hasOverrideForTrust(cert.get(), "exception.test", 443));
    store.addOverrideForTrust(cert.get(), "", 443);
    EXPECT_EQ(store.overrideHosts().size(), 1u);

    // Opened without a call to savePendingOverrides() on the first store, so addOverride() alone
    // must have made the replacement readable.
    QVCertificateOverrideManager reread(storeFile());
    EXPECT_TRUE(reread.hasOverride(std::string(64, 'b'), "exception.test", 443));
}

TEST(QVCertificateOverrideManager, RemovalDiscardsSessionTrustOnlyWhenSomethingWasStored)
{
    auto cert = leafCertificate();
    QVCertificateOverrideManager store(storeFile());
    auto session = std::make_shared<FakeSession>();
    store.registerWebsiteDataStore(session);
    store.addOverrideForTrust(cert.get(), "a.test", 443);
    store.addOverrideForTrust(cert.get(), "a.test", 444);
    // This save leaves a .bak file beside the store, which the removal below has to delete.
    ASSERT_TRUE(store.savePendingOverrides());
    EXPECT_TRUE(FileUtil::fileExists(storeFile() + ".bak"));
    // A leftover under a longer backup name, to see that removal clears those too and not just the
    // plain .bak.
    test::writeFile(storeFile() + ".bak.corrupt-1", "x");

    // Port 1 was never stored, so the session keeps its trust, yet the backups go. A backup left
    // behind could bring a removed exception back, since a damaged store file is replaced by its
    // backup copy.
    store.removeOverrideForHost("a.test", 1);
    EXPECT_EQ(session->discarded, 0);
    EXPECT_FALSE(FileUtil::fileExists(storeFile() + ".bak")) << "a removal writes without backup";
    EXPECT_FALSE(FileUtil::fileExists(storeFile() + ".bak.corrupt-1"));

    store.removeOverrideForHost("A.TEST", 443);
    EXPECT_EQ(session->discarded, 1);
    EXPECT_FALSE(store.hasOverrideForTrust(cert.get(), "a.test", 443));
    EXPECT_TRUE(store.hasOverrideForTrust(cert.get(), "a.test", 444));

    // The exception for port 444 is still stored, so this call raises the count from 1 to 2. The
    // second call finds an empty store and leaves it at 2.
    store.removeAllOverrides();
    EXPECT_EQ(session->discarded, 2);
    store.removeAllOverrides();
    EXPECT_EQ(session->discarded, 2);
    EXPECT_EQ(*PropertyList::readFile(storeFile()), Value(Dictionary{}));
}

TEST(QVCertificateOverrideManager, ASessionThatCannotForgetDisablesExceptions)
{
    auto cert = leafCertificate();
    QVCertificateOverrideManager store(storeFile());
    EXPECT_TRUE(store.canRevokeSessionTrust()) << "no session registered yet";
    store.addOverrideForTrust(cert.get(), "a.test", 443);

    auto stuck = std::make_shared<FakeSession>();
    stuck->canDiscard = false;
    store.registerWebsiteDataStore(stuck);
    EXPECT_FALSE(store.canRevokeSessionTrust());
    // The exception is still stored but no longer honoured: trust given now could not be taken
    // back from the stuck session.
    EXPECT_FALSE(store.hasOverrideForTrust(cert.get(), "a.test", 443));
    store.addOverrideForTrust(cert.get(), "b.test", 443);
    // The one host is a.test:443; the exception for b.test was refused, not kept for later.
    EXPECT_EQ(store.overrideHosts().size(), 1u);

    // Once that session is gone, exceptions work again.
    stuck.reset();
    // The test held the only strong reference it made. If the store owned its sessions, the stuck
    // one would live on and exceptions would stay disabled.
    EXPECT_TRUE(store.canRevokeSessionTrust());
    EXPECT_TRUE(store.hasOverrideForTrust(cert.get(), "a.test", 443));
}

TEST(QVCertificateOverrideManager, ValidatorAndRecovery)
{
    EXPECT_TRUE(QVCertificateOverrideManager::IsValidCertificateExceptions(Value(Dictionary{})));
    EXPECT_FALSE(QVCertificateOverrideManager::IsValidCertificateExceptions(Value::dictionary({{"a:1", 5}})));
    EXPECT_FALSE(QVCertificateOverrideManager::IsValidCertificateExceptions(Value::array({"a:1"})));

    // A file with a number as a value falls back to its backup copy.
    ASSERT_TRUE(PropertyList::writeFile(Value::dictionary({{"a.test:443", 5}}), storeFile()));
    // The backup names another host than the damaged file, so the result shows which of the two
    // was read.
    ASSERT_TRUE(PropertyList::writeFile(Value::dictionary({{"b.test:443", kLeafFingerprint}}), storeFile() + ".bak"));
    QVCertificateOverrideManager store(storeFile());
    EXPECT_EQ(store.overrideHosts(), std::vector<std::string>{"b.test:443"});
    ProfilePersistence::resetForTesting();
}

TEST(QVCertificateOverrideManager, FingerprintsWithCharactersXMLCannotHoldReadBackAfterARestart)
{
    ProfilePersistence::resetForTesting();
    const auto characters = test::charactersXMLCannotHold();
    {
        QVCertificateOverrideManager store(storeFile());
        // Gives each character a host of its own, h0.test, h1.test and so on, so one entry cannot
        // overwrite another and a failure names its index.
        for (std::size_t i = 0; i < characters.size(); ++i)
            store.addOverride("f" + characters[i] + "f", "h" + std::to_string(i) + ".test", 443);
        ASSERT_TRUE(store.savePendingOverrides());
    }
    QVCertificateOverrideManager reread(storeFile());
    // No recorded error means the file itself could be read. The unwritable characters come back
    // as the replacement character, so that is what the lookups below ask for.
    EXPECT_FALSE(ProfilePersistence::errorAtPath(storeFile()));
    for (std::size_t i = 0; i < characters.size(); ++i)
        EXPECT_TRUE(reread.hasOverride("f" + test::kReplacementCharacter + "f", "h" + std::to_string(i) + ".test", 443))
            << i;
}

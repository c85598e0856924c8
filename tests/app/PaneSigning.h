/*
 * Makes an Ed25519 key pair with GnuTLS that lives only in memory, and uses it to sign pane
 * folders. The constructor derives the public half once and keeps it as base64 text, the form a
 * test can put in the list of trusted keys. Signing a folder takes the manifest text from the
 * program's own code, so a pane's files must be in place before it is signed.
 */
#pragma once
// Signing of outside preference panes in tests: a fresh Ed25519 key, and the
// manifest and detached signature the trust check reads.

#include "app/PreferencePaneTrustCheck.h"
#include "support/TestEnvironment.h"

#include <glib.h>
#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>

#include <stdexcept>
#include <string>

namespace orvane::test {

class PaneSigningKey {
public:
    PaneSigningKey()
    {
        gnutls_privkey_init(&m_key);
        if (gnutls_privkey_generate2(m_key, GNUTLS_PK_EDDSA_ED25519, 256, 0, nullptr, 0) < 0)
            throw std::runtime_error("no Ed25519 key");
        gnutls_pubkey_t pub;
        gnutls_pubkey_init(&pub);
        gnutls_pubkey_import_privkey(pub, m_key, 0, 0);
        gnutls_ecc_curve_t curve;
        gnutls_datum_t x{}, y{};
        // For an Ed25519 key x receives the 32 raw bytes, 44 characters in base64, and y stays
        // empty. GnuTLS allocates the data, so it goes back through gnutls_free, while the GLib
        // string needs g_free.
        gnutls_pubkey_export_ecc_raw2(pub, &curve, &x, &y, 0);
        gchar* b64 = g_base64_encode(x.data, x.size);
        m_public = b64;
        g_free(b64);
        gnutls_free(x.data);
        gnutls_free(y.data);
        gnutls_pubkey_deinit(pub);
    }
    ~PaneSigningKey() { gnutls_privkey_deinit(m_key); }
    // The object owns a raw key handle: a copy would deinitialise it twice.
    PaneSigningKey(const PaneSigningKey&) = delete;
    PaneSigningKey& operator=(const PaneSigningKey&) = delete;

    const std::string& publicKey() const { return m_public; }

    std::string sign(const std::string& bytes) const
    {
        // The datum type has no const form; signing only reads the bytes.
        gnutls_datum_t data{reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())), unsigned(bytes.size())};
        gnutls_datum_t sig{};
        if (gnutls_privkey_sign_data2(m_key, GNUTLS_SIGN_EDDSA_ED25519, 0, &data, &sig) < 0)
            throw std::runtime_error("signing failed");
        gchar* b64 = g_base64_encode(sig.data, sig.size);
        std::string out = b64;
        g_free(b64);
        gnutls_free(sig.data);
        return out;
    }

    // Writes "Manifest" and "Manifest.sig" into a pane folder.
    void signPane(const std::string& folder, const std::string& publisher) const
    {
        // The same string is written and signed, so the signature covers the manifest file byte
        // for byte.
        std::string manifest = QVPreferencePaneTrust::manifestForFolder(folder, publisher);
        writeFile(folder + "/Manifest", manifest);
        writeFile(folder + "/Manifest.sig", sign(manifest));
    }

private:
    gnutls_privkey_t m_key = nullptr;
    std::string m_public;
};

} // namespace orvane::test

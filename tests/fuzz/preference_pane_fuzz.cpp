// Feeds arbitrary bytes to what is read of an outside preference pane. The first
// byte chooses the file: the signed "Manifest" (signed here with a key the check
// trusts, so the manifest's lines are read and matched against the pane's files),
// or the pane's "Info.plist" (read by the pane loader, which then looks for the
// module it names inside the pane folder and nowhere else).
#include "app/PreferencePaneLoader.h"
#include "app/PreferencePaneTrustCheck.h"

#include "FuzzProfile.h"

#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>

#include <cstddef>
#include <cstdint>

using namespace orvane;

namespace {

// An Ed25519 key made once per run: its public half (base64), and signing with it.
struct SigningKey {
    gnutls_privkey_t key = nullptr;
    std::string publicKey;

    SigningKey()
    {
        gnutls_privkey_init(&key);
        fuzz::require(gnutls_privkey_generate2(key, GNUTLS_PK_EDDSA_ED25519, 256, 0, nullptr, 0) >= 0);
        gnutls_pubkey_t pub;
        gnutls_pubkey_init(&pub);
        gnutls_pubkey_import_privkey(pub, key, 0, 0);
        gnutls_ecc_curve_t curve;
        gnutls_datum_t x{}, y{};
        fuzz::require(gnutls_pubkey_export_ecc_raw2(pub, &curve, &x, &y, 0) >= 0);
        gchar* b64 = g_base64_encode(x.data, x.size);
        publicKey = b64;
        g_free(b64);
        gnutls_free(x.data);
        gnutls_free(y.data);
        gnutls_pubkey_deinit(pub);
    }

    std::string sign(const std::string& bytes) const
    {
        gnutls_datum_t data{reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())), unsigned(bytes.size())};
        gnutls_datum_t sig{};
        fuzz::require(gnutls_privkey_sign_data2(key, GNUTLS_SIGN_EDDSA_ED25519, 0, &data, &sig) >= 0);
        gchar* b64 = g_base64_encode(sig.data, sig.size);
        std::string out = b64;
        g_free(b64);
        gnutls_free(sig.data);
        return out;
    }
};

const SigningKey& signingKey()
{
    static const SigningKey key;
    return key;
}

constexpr const char* kInfo = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>org.example.fuzzpane</string>
<key>CFBundleSignature</key><string>QPLN</string>
<key>CFBundleName</key><string>Fuzz</string>
<key>CFBundleExecutable</key><string>FuzzPane.so</string>
</dict></plist>
)";

// A pane folder with a module, a resource in a subfolder and the given Info.plist.
std::string makePane(const std::string& parent, const std::string& info)
{
    const std::string pane = parent + "/Fuzz.prefPane";
    fuzz::require(FileUtil::createDirectories(pane + "/Resources"));
    fuzz::require(FileUtil::writeFileAtomically(pane + "/Info.plist", info));
    fuzz::require(FileUtil::writeFileAtomically(pane + "/FuzzPane.so", "not a module"));
    fuzz::require(FileUtil::writeFileAtomically(pane + "/Resources/icon.png", "\x89PNG"));
    return pane;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    fuzz::startInput();
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);

    if (data[0] & 1) {
        const std::string pane = makePane(fuzz::folder(), kInfo);
        fuzz::require(FileUtil::writeFileAtomically(pane + "/Manifest", rest));
        fuzz::require(FileUtil::writeFileAtomically(pane + "/Manifest.sig", signingKey().sign(rest)));
        std::string publisher;
        Error error;
        const bool trusted = QVPreferencePaneTrust::verifyPaneFolder(pane, {signingKey().publicKey}, &publisher, &error);
        // Trusted means a publisher to show; refused means a reason to show.
        fuzz::require(trusted ? !publisher.empty() : !error.message.empty());
        // Only the signed bytes count: a manifest that is one byte off is refused.
        fuzz::require(FileUtil::writeFileAtomically(pane + "/Manifest", rest + "\n#"));
        fuzz::require(!QVPreferencePaneTrust::verifyPaneFolder(pane, {signingKey().publicKey}, nullptr, nullptr));
        return 0;
    }

    const std::string folder = fuzz::folder() + "/Panes";
    const std::string pane = makePane(folder, rest);
    if (auto bundle = PaneBundle::open(pane)) {
        (void)bundle->name();
        const std::string executable = bundle->executablePath();
        // The module is a file of the pane's own folder, never one elsewhere.
        fuzz::require(executable.empty() ||
                      (executable.rfind(pane + "/", 0) == 0 && executable.find('/', pane.size() + 1) == std::string::npos &&
                       executable != pane + "/.."));
    }
    // As an outside pane (refused without a trust check), then as one of the
    // application's own (whose module is loaded when it is a file of the pane).
    PreferencePaneLoader outside("/nonexistent", nullptr, nullptr);
    outside.loadPreferencePanesAtPath(folder);
    fuzz::require(outside.paneBundles().empty());
    PreferencePaneLoader own(folder, nullptr, nullptr);
    own.loadPreferencePanesAtPath(folder);
    for (const PaneBundle& admitted : own.paneBundles()) {
        (void)own.labelForPane(admitted.identifier);
        (void)own.imageForPane(admitted.identifier);
        (void)own.iconNameForPane(admitted.identifier);
    }
    return 0;
}

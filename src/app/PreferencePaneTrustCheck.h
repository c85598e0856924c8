#pragma once
// The trust check of preference panes that do not come with the application.
// No signing authority exists on the desktop, so a pane is trusted only through
// a detached signature: the pane folder holds "Manifest" (a first line
// "orvane-pane-manifest 1", then "publisher <text>", then one line
// "file <sha256 hex> <path relative to the pane folder>" for every other file)
// and "Manifest.sig" (the Ed25519 signature of the manifest's bytes, base64).
// The signature must verify with one of the public keys listed in the setting
// "orvane.trusted_pane_keys" (base64 Ed25519 keys separated by white space or
// commas; empty by default, so every outside pane is refused until the user
// trusts a key), and the files must match the manifest exactly.
//
// The check runs on a private copy (a new 0700 folder "OrvanePreferencePane-<UUID>"
// in the temporary folder): the caller loads that copy, so the code checked is
// the code that runs. The copies are removed at process exit.

#include "app/PaneVerification.h"

#include <string>
#include <vector>

namespace orvane {

class QVPreferencePaneTrust final : public PreferencePaneTrust {
public:
    static constexpr const char* kErrorDomain = "NSOSStatusErrorDomain";
    static constexpr long kUnsignedCode = -67062;        // no manifest or no signature
    static constexpr long kNotTrustedCode = -67050;      // no trusted key verifies the signature
    static constexpr long kModifiedCode = -67030;        // the files differ from the manifest

    static QVPreferencePaneTrust& shared();
    // The trusted keys of the setting (tests may pass their own).
    static std::vector<std::string> trustedKeysFromPreferences();

    std::optional<std::string> copyVerifiedPaneAtPath(const std::string& path, std::string* publisher,
                                                      Error* error) override;
    // The check on a folder in place (no copy); used on the copy.
    static bool verifyPaneFolder(const std::string& folder, const std::vector<std::string>& trustedKeys,
                                 std::string* publisher, Error* error);

    // The manifest text for a folder (for the tools that sign panes and for tests).
    static std::string manifestForFolder(const std::string& folder, const std::string& publisher);
    // A key's short fingerprint: the first 16 hex digits of the SHA-256 of its raw bytes.
    static std::string keyFingerprint(const std::string& base64Key);
};

} // namespace orvane

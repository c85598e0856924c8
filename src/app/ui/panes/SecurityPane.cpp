// The Security pane: fraud and malware warnings, personal certificates, and
// outside preference panes.
#include "app/ui/panes/PaneKit.h"
#include "profile/PreferenceKeys.h"

// Hands one table of rows to makeTablePane through the module's exported entry point. In the
// certificate choice the first string of each pair is the value for the key and the second is the
// label, so rewording or translating must touch only the second.
ORVANE_TABLE_PANE("SecurityPane", {
    heading("Warnings"),
    check("Warn about suspected fraudulent sites", orvane::kParunPrefSafeBrowsingPhishingCheckingEnabled),
    check("Warn about sites suspected of spreading malware", orvane::kParunPrefSafeBrowsingMalwareCheckingEnabled),
    heading("Certificates"),
    stringChoice("When a site asks for a personal certificate:", orvane::kParunPrefDefaultCertificateBehavior,
                 {{"Ask Every Time", "Ask Every Time"}, {"Select Automatically", "Select Automatically"}}),
    heading("Outside Preference Panes"),
    text("Trusted signing keys:", orvane::kOrvanePrefTrustedPaneKeys),
    note("Outside panes load only when signed with one of these keys (base64 Ed25519 public keys)."),
})

// The Privacy pane: cookies, pop-up windows, what pages may do to windows, and
// saved passwords.
#include "app/ui/panes/PaneKit.h"
#include "profile/PreferenceKeys.h"

// Builds the module's exported orvane_preference_pane_new, which hands these rows to
// makeTablePane; the name has C linkage, so a module can hold only one such table. The three
// checkOff rows are worded as permissions while their keys record prevention, so a ticked box
// stands for a false key, and turning one into check would reverse its meaning. "Until Orvane
// Quits" stands for 2, its option's first string.
ORVANE_TABLE_PANE("PrivacyPane", {
    heading("Cookies"),
    intChoice("Accept cookies:", orvane::kParunPrefCookieDefaultAcceptPolicy,
              {{"0", "Always"}, {"1", "Only From Sites I Visit"}, {"2", "Never"}}),
    intChoice("Keep cookies:", orvane::kParunPrefCookieLifetimePolicy,
              {{"0", "Until They Expire"}, {"2", "Until Orvane Quits"}}),
    check("Remember my answers to cookie questions", orvane::kParunPrefShouldRememberCookieDecision),
    heading("Pages"),
    check("Block pop-up windows", orvane::kParunPrefBlockPopups),
    checkOff("Let pages change the status bar", orvane::kParunPrefPreventDOMStatusChange),
    checkOff("Let pages bring their windows to the front", orvane::kParunPrefPreventDOMWindowFocus),
    checkOff("Let pages move and resize windows", orvane::kParunPrefPreventDOMWindowResize),
    heading("Passwords"),
    check("Store passwords in the keyring", orvane::kParunPrefUseKeychain),
    check("Offer to save passwords also where a page asks not to", orvane::kParunPrefIgnoreAutocompleteOff),
    note("Permissions given to sites are asked for and withdrawn in the page's own questions."),
})

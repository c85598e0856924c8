// The Appearance pane: fonts and colours of pages, links, images and the toolbar.
#include "app/ui/panes/PaneKit.h"
#include "profile/PreferenceKeys.h"

// Rows appear in the order written here. The animation choice stores the first word of a pair and
// shows the second: picking "Once" stores "once". The stored words must therefore stay as they
// are, while the shown texts are looked up through the host's localization and can differ by
// language.
ORVANE_TABLE_PANE("AppearancePane", {
    heading("Pages"),
    check("Let pages use their own fonts", orvane::kParunPrefUsePageFonts),
    check("Allow downloadable fonts", orvane::kParunPrefEnableWebFonts),
    check("Zoom pages as a whole, not only their text", orvane::kParunPrefFullContentZoom),
    text("Text colour:", orvane::kParunPrefPageForegroundColor),
    text("Background colour:", orvane::kParunPrefPageBackgroundColor),
    heading("Links"),
    check("Underline links", orvane::kParunPrefUnderlineLinks),
    text("Link colour:", orvane::kParunPrefLinkColor),
    text("Visited link colour:", orvane::kParunPrefVisitedLinkColor),
    heading("Images"),
    stringChoice("Animate images:", orvane::kParunPrefImageAnimationBehavior,
                 {{"normal", "Always"}, {"once", "Once"}, {"none", "Never"}}),
    heading("Toolbar"),
    check("Compact toolbar", orvane::kOrvanePrefCompactToolbar),
})

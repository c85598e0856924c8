// The advanced pane: scripts and plug-ins, ad blocking, text encoding, languages,
// proxies and keyboard behaviour.
#include "app/ui/panes/PaneKit.h"
#include "profile/PreferenceKeys.h"

// Passes its rows to makeTablePane from the module's exported entry point. The commas inside the
// braces split the table into several macro arguments, which the variadic macro joins again.
// Option numbers need not be consecutive, so a choice must be matched by its value and not by its
// position: "Does Nothing" is the second Backspace option but stands for 2, and the second Tab
// option stands for 7.
ORVANE_TABLE_PANE("WebFeaturesPane", {
    heading("Web Content"),
    check("Enable JavaScript", orvane::kParunPrefEnableJavascript),
    check("Enable plug-ins", orvane::kParunPrefEnablePlugins),
    check("Block ads", orvane::kParunPrefBlockAds),
    check("Show page source in a tab", orvane::kParunPrefViewSourceInTab),
    check("Log page script messages to the console", orvane::kParunPrefLogJSToConsole),
    heading("Languages and Encoding"),
    text("Preferred languages:", orvane::kParunPrefAcceptLanguagesOverride),
    stringChoice("Detect text encoding:", orvane::kParunPrefCharsetDetector,
                 {{"", "Off"}, {"universal_charset_detector", "Automatically"}}),
    heading("Network"),
    check("Use the system's proxy settings", orvane::kParunPrefProxyUsesSystemSettings),
    text("Proxy configuration address:", orvane::kParunPrefProxyAutoconfigURL),
    text("Bypass proxies for:", orvane::kParunPrefProxyBypassList),
    heading("Keyboard"),
    intChoice("Tab moves between:", orvane::kParunPrefTabFocusBehavior,
              {{"1", "Text Fields"}, {"7", "Text Fields, Links and Buttons"}}),
    intChoice("Backspace:", orvane::kParunPrefBackspaceAction, {{"0", "Goes Back"}, {"2", "Does Nothing"}}),
})

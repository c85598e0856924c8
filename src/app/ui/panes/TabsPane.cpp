// The Tabs pane: the tab bar, where new tabs open, and where links that ask for
// a new window go.
#include "app/ui/panes/PaneKit.h"
#include "profile/PreferenceKeys.h"

// Supplies the rows from which makeTablePane builds the pane when the host calls the module's
// entry point. Each pop-up choice carries its own number for the key: "A New Tab" is 3, and under
// "Apply to:" it is 1, not 0, that means "No Links". Reordering the options is harmless as long as
// each number stays with its label; renumbering them would change what existing settings mean.
ORVANE_TABLE_PANE("TabsPane", {
    heading("Tabs"),
    check("Always show the tab bar", orvane::kParunPrefAlwaysShowTabBar),
    check("Open new tabs in the background", orvane::kParunPrefOpenTabsInBackground),
    check("Middle-click opens links in a new tab", orvane::kParunPrefOpenTabsForMiddleClick),
    check("Closing a tab returns to the tab that opened it", orvane::kParunPrefEnableTabJumpback),
    check("Warn when closing a window with several tabs", orvane::kParunPrefWarnWhenClosingWindows),
    heading("Vertical Tabs"),
    check("Show tabs at the side of the window", orvane::kOrvanePrefVerticalTabs),
    check("Expand the collapsed tab list on hover", orvane::kOrvanePrefVerticalTabsHover),
    heading("Links That Open New Windows"),
    intChoice("Open them in:", orvane::kParunPrefSingleWindowModeTargetBehavior,
              {{"0", "As the Page Asks"}, {"1", "The Current Tab"}, {"2", "A New Window"}, {"3", "A New Tab"}}),
    intChoice("Apply to:", orvane::kParunPrefSingleWindowModeRestriction,
              {{"0", "All Links"}, {"1", "No Links"}, {"2", "Links Without Window Features"}}),
    check("Open them in the background", orvane::kParunPrefSingleWindowModeTabsOpenInBackground),
})

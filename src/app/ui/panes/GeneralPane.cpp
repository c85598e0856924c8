// The General pane: home page, new windows and tabs, links from other
// applications, the default browser, the session, search from the address
// field, feeds (the default reader and the warning) and the browsing mode.
#include "app/ui/panes/PaneKit.h"
#include "profile/PreferenceKeys.h"

ORVANE_TABLE_PANE("GeneralPane", {
    heading("Home Page"),
    text("Home page:", orvane::kParunPrefHomepageURL),
    intChoice("New windows open with:", orvane::kParunPrefNewWindowStartPage,
              {{"1", "Home Page"}, {"0", "Empty Page"}}),
    intChoice("New tabs open with:", orvane::kParunPrefNewTabStartPage, {{"1", "Home Page"}, {"0", "Empty Page"}}),
    intChoice("Links from other applications open in:", orvane::kParunPrefExternalLoadBehavior,
              {{"1", "The Current Window"}, {"2", "A New Window"}, {"3", "A New Tab"}}),
    heading("Startup"),
    check("Restore windows and tabs from the last session", orvane::kParunPrefSessionSaveEnabled),
    check("Restore the session after a crash", orvane::kParunPrefSessionSaveRestoreAfterCrash),
    application("Default web browser:", orvane::ApplicationList::Browsers),
    check("Check whether Orvane is the default browser", orvane::kParunPrefCheckDefaultBrowserAtLaunch),
    heading("Search"),
    check("Search for words typed in the address field", orvane::kParunPrefEnableURLFixup),
    check("Suggest addresses while typing", orvane::kParunPrefLocationBarAutocompleteEnabled),
    check("Complete addresses inline", orvane::kParunPrefInlineLocationBarAutocomplete),
    heading("Feeds"),
    application("Default feed reader:", orvane::ApplicationList::FeedReaders),
    check("Ask before opening a feed in another application", orvane::kParunPrefWarnBeforeOpeningFeeds),
    heading("Browsing Mode"),
    check("Enhanced mode", orvane::kOrvanePrefEnhancedMode),
    check("Reading list", orvane::kOrvanePrefReadingListEnabled),
})

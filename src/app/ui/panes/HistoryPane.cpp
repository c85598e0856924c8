// The History pane: how long visited pages are kept and the address field's
// use of them.
#include "app/ui/panes/PaneKit.h"
#include "profile/PreferenceKeys.h"

ORVANE_TABLE_PANE("HistoryPane", {
    heading("History"),
    number("Remove history items after (days):", orvane::kParunPrefHistoryLifetimeDays, 0, 9999),
    check("Show site icons", orvane::kParunPrefEnableFavicons),
})

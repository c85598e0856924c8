// The Downloads pane: where files go and what the download window does.
#include "app/ui/panes/PaneKit.h"
#include "profile/PreferenceKeys.h"

// The number in each pair is what is stored; the order of the pairs is only the order on screen.
// In the folder list "Desktop" stands second, at index 1, but stores 0. A stored number that no
// pair lists, such as 3, leaves the choice with nothing selected.
ORVANE_TABLE_PANE("DownloadsPane", {
    heading("Saving Files"),
    check("Save files without asking", orvane::kParunPrefDownloadToDefaultLocation),
    intChoice("Save files to:", orvane::kParunPrefDownloadsFolderList,
              {{"1", "Downloads"}, {"0", "Desktop"}, {"2", "Other Folder"}}),
    text("Other folder:", orvane::kParunPrefDownloadsDir),
    check("Open safe files after downloading", orvane::kParunPrefAutoOpenDownloads),
    heading("Download Window"),
    check("Open the download window when a download starts", orvane::kParunPrefOpenDownloadManagerOnDownload),
    check("Bring it to the front when a download starts", orvane::kParunPrefFocusDownloadManagerOnDownload),
    check("Close it when all downloads are done", orvane::kParunPrefCloseDownloadManagerWhenDone),
    intChoice("Remove finished downloads from the list:", orvane::kParunPrefDownloadCleanupPolicy,
              {{"0", "Upon Successful Download"}, {"1", "When Orvane Quits"}, {"2", "Manually"}}),
})

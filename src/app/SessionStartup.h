#pragma once
// The decisions at the end of start-up: whether the saved session comes back
// (after a clean end as the preferences say; after a crash only when the user
// agrees), the new-version page and the once-per-version add-on warning.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class AppBrowserWindow;

enum class SessionStartupAction {
    Restore, // the saved session was restored
    Clear,   // the session file was deleted
    Keep,    // no restore, and the file stays for recovery (it has a recorded error)
};

class SessionStartup {
public:
    struct Inputs {
        bool hasSavedState = false;
        bool previousRunNormal = true;
        bool rememberWindowState = false;    // "orvane.remember_window_state"
        bool resumeFromCrash = false;        // "browser.sessionstore.resume_from_crash"
        bool sessionFileHasError = false;    // a recorded read or write error of "WindowState.plist"
    };
    // The decision table. `askRestoreAfterCrash` is called only after a crash
    // with a saved session and resuming allowed; true restores.
    static SessionStartupAction decide(const Inputs& inputs, const std::function<bool()>& askRestoreAfterCrash);

    struct Hooks {
        std::function<bool()> askRestoreAfterCrash;
        // The front browser window before the restore (one an outside request
        // may have opened), brought back to the front afterwards.
        std::function<AppBrowserWindow*()> frontmostBrowserWindow;
    };
    // Reads and resets "PreviousSessionTerminatedNormally" (NO until a clean
    // quit writes YES), decides and acts on the session file.
    static SessionStartupAction run(const Hooks& hooks);

    // The new-version page: the address the first window shows instead of the
    // home page, or nothing. Records the version unless it is a pre-release.
    static std::optional<std::string> newVersionStartPage(bool haveStartURL);

    // The warning about installed add-ons known to cause trouble, once per
    // version: when the check is due, finds them in `paneFolders` (listed in
    // order) and, when there are any, lets `warn` show them with the version;
    // then records the version. A run that ends while the warning shows (a
    // crash, or a quit: `warn` answers false) leaves the check due, so that the
    // next start warns again.
    using AddOnWarning = std::function<bool(const std::vector<std::string>& found, const std::string& version)>;
    static void checkForProblemAddOns(const std::vector<std::string>& paneFolders, const AddOnWarning& warn);
    // The folders searched for outside preference panes.
    static std::vector<std::string> preferencePaneFolders();
};

} // namespace orvane

/*
 * Settles at start-up what becomes of the saved session and handles two notices tied to the
 * program version. run() collects its inputs from the user defaults, the preferences and the
 * session manager, lets decide() pick an action and carries that action out on the session file.
 * The new-version page and the add-on check each compare the running version with one recorded in
 * a preference. Both leave versions containing "pre" alone, neither acting on them nor recording
 * them.
 */
#include "app/SessionStartup.h"

#include "app/AppWindows.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "profile/ProfilePersistence.h"
#include "app/QuitSequence.h"
#include "app/SessionManager.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"

#include <glib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace orvane {

SessionStartupAction SessionStartup::decide(const Inputs& in, const std::function<bool()>& askRestoreAfterCrash)
{
    bool restore = false;
    if (in.hasSavedState) {
        // After a clean end the preference alone decides. After a crash the && chain stops at the
        // first false value, so the user is not asked when resuming is off, and an empty callback
        // counts as a refusal.
        if (in.previousRunNormal)
            restore = in.rememberWindowState;
        else
            restore = in.resumeFromCrash && askRestoreAfterCrash && askRestoreAfterCrash();
    }
    if (restore)
        return SessionStartupAction::Restore;
    // A refused restore normally deletes the file, but a recorded error overrules that. A crash
    // the user declines to resume gives Clear, and the same case with a read error gives Keep.
    return in.sessionFileHasError ? SessionStartupAction::Keep : SessionStartupAction::Clear;
}

SessionStartupAction SessionStartup::run(const Hooks& hooks)
{
    UserDefaults& defaults = UserDefaults::standard();
    Dictionary registration;
    // The registered value answers only while none is stored, so a first run counts as following a
    // clean end and asks no crash question.
    registration[kPreviousSessionTerminatedNormallyKey] = Value(true);
    defaults.registerDefaults(registration);
    // The old flag has to be read before the next line overwrites it, or every start would look
    // like one after a crash.
    const bool previousRunNormal = defaults.boolForKey(kPreviousSessionTerminatedNormallyKey);
    defaults.setBool(kPreviousSessionTerminatedNormallyKey, false);
    // Written out at once, because a run that crashes later gets no other chance to leave the
    // false value behind.
    if (!defaults.synchronize())
        Log::warning("The user defaults could not be written at start-up");

    PreferenceManager& prefs = PreferenceManager::sharedInstance();
    SessionManager& session = SessionManager::sharedInstance();
    Inputs in;
    in.hasSavedState = session.hasSavedState();
    in.previousRunNormal = previousRunNormal;
    in.rememberWindowState = prefs.getBooleanPref(kParunPrefSessionSaveEnabled);
    in.resumeFromCrash = prefs.getBooleanPref(kParunPrefSessionSaveRestoreAfterCrash);
    const std::string sessionPath = Paths::join(prefs.profilePath(), SessionManager::kSessionFileName);
    in.sessionFileHasError = ProfilePersistence::errorAtPath(sessionPath).has_value();

    const SessionStartupAction action = decide(in, hooks.askRestoreAfterCrash);
    switch (action) {
    case SessionStartupAction::Restore: {
        // Taken before the restore, since the restored windows change which window is in front.
        AppBrowserWindow* front = hooks.frontmostBrowserWindow ? hooks.frontmostBrowserWindow() : nullptr;
        session.restoreWindowState();
        if (front)
            front->makeKeyAndOrderFront();
        break;
    }
    case SessionStartupAction::Clear:
        session.clearSavedState();
        break;
    case SessionStartupAction::Keep:
        Log::message("The session file is kept for recovery: it has a recorded error");
        break;
    }
    return action;
}

std::optional<std::string> SessionStartup::newVersionStartPage(bool haveStartURL)
{
    // Returns before the version is recorded, so the page stays due for a later start without an
    // address.
    if (haveStartURL)
        return std::nullopt;
    PreferenceManager& prefs = PreferenceManager::sharedInstance();
    const std::string version = prefs.getStringPref(kParunPrefUserAgentAppVersion);
    if (version.find("pre") != std::string::npos)
        return std::nullopt;
    if (version == prefs.getStringPref(kParunPrefNewVersionHomepageOverrideVersion))
        return std::nullopt;
    std::optional<std::string> page;
    const std::string key = "NewVersionPage";
    const std::string address = localizedString(key, "WebsiteDefaults");
    // A lookup that hands back the key itself is treated like an empty text: there is no page.
    if (!address.empty() && address != key)
        page = address;
    // Recorded even when no page was found, so the lookup is not repeated for this version.
    prefs.setPref(kParunPrefNewVersionHomepageOverrideVersion, version);
    return page;
}

std::vector<std::string> SessionStartup::preferencePaneFolders()
{
    // The desktop has no machine-wide application-support folder: only the
    // profile's pane folder is searched.
    return {Paths::join(PreferenceManager::sharedInstance().profilePath(), "PreferencePanes")};
}

void SessionStartup::checkForProblemAddOns(const std::vector<std::string>& paneFolders, const AddOnWarning& warn)
{
    PreferenceManager& prefs = PreferenceManager::sharedInstance();
    const std::string version = prefs.getStringPref(kParunPrefUserAgentAppVersion);
    if (version.find("pre") != std::string::npos || version == prefs.getStringPref(kParunPrefLastAddOnWarningVersion))
        return;

    // Add-ons that patch the program at run time cannot load into this one:
    // only the pane test applies.
    std::vector<std::string> found;
    auto containsIgnoringCase = [](const std::string& haystack, const char* needle) {
        gchar* h = g_utf8_casefold(haystack.c_str(), -1);
        gchar* n = g_utf8_casefold(needle, -1);
        // The result is worked out before the folded copies are freed, as strstr searches inside
        // them.
        const bool hit = h && n && std::strstr(h, n);
        g_free(h);
        g_free(n);
        return hit;
    };
    for (const std::string& folder : paneFolders) {
        std::error_code ec;
        std::vector<std::string> names;
        // The error_code forms do not throw for a missing or unreadable folder; the loop just ends
        // and the next folder follows.
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            names.push_back(it->path().filename().string());
        // Directory iteration has no fixed order; sorting makes the reported list repeatable.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            // Each match adds an entry, so one file name can report both add-ons and two matching
            // files report the same one twice.
            if (containsIgnoringCase(name, "ZunoTools"))
                found.push_back("ZunoTools");
            if (containsIgnoringCase(name, "ExtraFonts"))
                found.push_back("ExtraFonts");
        }
    }
    // Shown first, recorded after.
    if (!found.empty() && warn && !warn(found, version))
        return;
    // Also reached when nothing was found or no callback was given; only a false answer from the
    // warning skips it.
    prefs.setPref(kParunPrefLastAddOnWarningVersion, version);
}

} // namespace orvane

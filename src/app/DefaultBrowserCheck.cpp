/*
 * Decides from one preference and the registered default browser whether to ask the user, then
 * acts on the answer and stores whether the next start may ask again.
 */
#include "app/DefaultBrowserCheck.h"

#include "browser/apps/DefaultApplications.h"
#include "platform/Error.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"

namespace orvane::DefaultBrowserCheck {

bool checkDefaultBrowser(const Question& ask, const Failure& failed)
{
    auto& prefs = PreferenceManager::sharedInstance();
    bool stored = false;
    bool on = prefs.getBooleanPref(kParunPrefCheckDefaultBrowserAtLaunch, &stored);
    if (!stored) {
        // The first run asks nothing; the next one does.
        prefs.setPref(kParunPrefCheckDefaultBrowserAtLaunch, true);
        return false;
    }
    if (!on || DefaultApplications::defaultBrowserIdentifier() == DefaultApplications::kOwnIdentifier)
        return false;
    bool checked = false;
    int answer = 0;
    try {
        answer = ask(&checked);
    } catch (...) {
        answer = 0;
    }
    Error error;
    // Anything but 1 counts as registered, since nothing had to be done. So a no with the box
    // ticked stores !true || !true = false, while accepting with a failed registration stores
    // true.
    const bool registered = answer != 1 || DefaultApplications::makeOwnApplicationDefaultBrowser(&error);
    // A failed registration is asked about again, whatever the box says.
    prefs.setPref(kParunPrefCheckDefaultBrowserAtLaunch, !checked || !registered);
    if (!registered && failed)
        failed(error.message);
    return true;
}

} // namespace orvane::DefaultBrowserCheck

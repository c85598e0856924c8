#include "app/DefaultBrowserCheck.h"

#include "browser/apps/DefaultApplications.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"

namespace orvane::DefaultBrowserCheck {

bool checkDefaultBrowser(const Question& ask)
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
    if (answer == 1)
        DefaultApplications::setDefaultBrowserWithIdentifier(DefaultApplications::kOwnIdentifier);
    prefs.setPref(kParunPrefCheckDefaultBrowserAtLaunch, !checked);
    return true;
}

} // namespace orvane::DefaultBrowserCheck

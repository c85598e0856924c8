/*
 * Combines the results of saving the profile into one yes or no. The preferences decide whether
 * the session file is written or removed, then the registered callbacks run, and errors recorded
 * in ProfilePersistence can still turn the answer to false.
 */
#include "app/ProfileSaver.h"

#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "profile/ProfilePersistence.h"
#include "app/SessionManager.h"
#include "platform/Log.h"

namespace orvane {
namespace {
std::vector<ProfileSaver::Store>& storeList()
{
    static std::vector<ProfileSaver::Store> stores;
    return stores;
}
} // namespace

void ProfileSaver::setStores(std::vector<Store> stores) { storeList() = std::move(stores); }
const std::vector<ProfileSaver::Store>& ProfileSaver::stores() { return storeList(); }

bool ProfileSaver::saveSession(bool forTermination)
{
    PreferenceManager* prefs = PreferenceManager::sharedInstanceDontCreate();
    if (!prefs)
        return true;
    const bool remember = prefs->getBooleanPref(kParunPrefSessionSaveEnabled);
    const bool resumeAfterCrash = prefs->getBooleanPref(kParunPrefSessionSaveRestoreAfterCrash);
    // At quit only the remember preference counts. With it off and crash recovery on, a retry
    // while running (false) still saves, but a quit (true) clears the file.
    const bool save = forTermination ? remember : (remember || resumeAfterCrash);
    SessionManager& session = SessionManager::sharedInstance();
    return save ? session.saveWindowState() : session.clearSavedState();
}

bool ProfileSaver::saveProfileDataForTermination(bool forTermination)
{
    bool allSaved = saveSession(forTermination);
    if (!allSaved)
        Log::warning("The session could not be saved");
    // A save callback must not call setStores(), since this loop walks the live list.
    for (const Store& store : storeList()) {
        if (!store.save)
            continue;
        if (!store.save(forTermination)) {
            Log::warning("The %s could not be saved", store.name.c_str());
            allSaved = false;
        }
    }
    return allSaved && !ProfilePersistence::hasErrors();
}

} // namespace orvane

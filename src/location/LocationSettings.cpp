/*
 * Thin forwarding layer: preference reads and the profile path go to the shared PreferenceManager,
 * file and error calls to ProfilePersistence. It keeps no state of its own, so what a call returns
 * is decided there.
 */
#include "location/LocationSettings.h"

#include "profile/PreferenceManager.h"
#include "profile/ProfilePersistence.h"

namespace orvane::LocationSettings {

std::string profilePath()
{
    return PreferenceManager::sharedInstance().profilePath();
}

std::optional<int> intPref(const char* key)
{
    bool success = false;
    int v = PreferenceManager::sharedInstance().getIntPref(key, &success);
    // The number counts only when the flag was set, so a stored 0 still reaches the caller as a
    // value and not as nothing.
    if (!success)
        return std::nullopt;
    return v;
}

bool boolPref(const char* key, bool fallback)
{
    bool success = false;
    bool v = PreferenceManager::sharedInstance().getBooleanPref(key, &success);
    return success ? v : fallback;
}

void reportError(const Error& error, const std::string& path)
{
    ProfilePersistence::reportError(error, path);
}

void clearError(const std::string& path)
{
    ProfilePersistence::clearErrorAtPath(path);
}

std::optional<Value> readPropertyList(const std::string& path, const Validator& validator)
{
    return ProfilePersistence::readPropertyListAtPath(path, validator);
}

bool writePropertyList(const Value& plist, const std::string& path, bool backup, const Validator& validator)
{
    return ProfilePersistence::writePropertyList(plist, path, backup, validator);
}

} // namespace orvane::LocationSettings

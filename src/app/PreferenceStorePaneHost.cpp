/*
 * Forwards a pane's reads, writes and observation of preferences to the shared PreferenceManager.
 * Each observing token has one watch, created by observePrefs and dropped by stopObserving or the
 * destructor. The manager is fetched anew on each call and no preference value is cached here.
 */
#include "app/PreferenceStorePaneHost.h"

#include "platform/Localization.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"

namespace orvane {

PreferenceStorePaneHost::~PreferenceStorePaneHost()
{
    // stopObserving erases the entry it is given, so the loop shrinks the map until it is empty.
    while (!m_watches.empty())
        stopObserving(m_watches.begin()->first);
}

std::string PreferenceStorePaneHost::getStringPref(const char* key)
{
    return PreferenceManager::sharedInstance().getStringPref(key);
}

bool PreferenceStorePaneHost::getBooleanPref(const char* key)
{
    return PreferenceManager::sharedInstance().getBooleanPref(key);
}

std::int32_t PreferenceStorePaneHost::getIntPref(const char* key)
{
    return PreferenceManager::sharedInstance().getIntPref(key);
}

void PreferenceStorePaneHost::setStringPref(const char* key, const std::string& value)
{
    PreferenceManager::sharedInstance().setPref(key, value);
}

void PreferenceStorePaneHost::setBooleanPref(const char* key, bool value)
{
    PreferenceManager::sharedInstance().setPref(key, value);
}

void PreferenceStorePaneHost::setIntPref(const char* key, std::int32_t value)
{
    PreferenceManager::sharedInstance().setPref(key, value);
}

void PreferenceStorePaneHost::clearPref(const char* key) { PreferenceManager::sharedInstance().clearPref(key); }

void PreferenceStorePaneHost::observePrefs(const void* token, const std::vector<std::string>& keys,
                                           std::function<void(const std::string&)> changed)
{
    // Observing again with the same token replaces the earlier keys and callback instead of adding
    // to them.
    stopObserving(token);
    auto watch = std::make_unique<Watch>();
    watch->keys = keys;
    auto& prefs = PreferenceManager::sharedInstance();
    for (const std::string& key : watch->keys)
        prefs.addObserver(token, key.c_str());
    // The callback is captured by copy because it is called after this method has returned. It
    // receives the name of the changed preference from the notification.
    watch->observer = NotificationObserver(kPrefChangedNotification, token, [changed](const Notification& n) {
        changed(n.userInfo.get(kPrefChangedPrefNameUserInfoKey).asString());
    });
    m_watches[token] = std::move(watch);
}

void PreferenceStorePaneHost::stopObserving(const void* token)
{
    auto it = m_watches.find(token);
    if (it == m_watches.end())
        return;
    // Uses the accessor that doesn't create the manager, and a null result skips only the removal
    // there; the watch is erased either way.
    if (auto* prefs = PreferenceManager::sharedInstanceDontCreate())
        prefs->removeObserver(token);
    m_watches.erase(it);
}

// The namespace qualifier is needed: unqualified, the name would find this member first and call
// itself without end.
std::string PreferenceStorePaneHost::localizedString(const std::string& key) { return orvane::localizedString(key); }

} // namespace orvane

/*
 * Gives a pane module access to preferences, localized strings, its bundle path and application
 * pop-ups through a single host object. Observations are held by token, and whatever is left is
 * ended when the host is destroyed.
 */
#pragma once
// The preference store as the pane modules see it (PreferencePaneHost), over
// PreferenceManager and its change notifications.

#include "app/PreferencePane.h"
#include "platform/NotificationCenter.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orvane {

class PreferenceStorePaneHost final : public PreferencePaneHost {
public:
    explicit PreferenceStorePaneHost(std::string bundlePath) : m_bundlePath(std::move(bundlePath)) {}
    ~PreferenceStorePaneHost() override;

    std::string getStringPref(const char* key) override;
    bool getBooleanPref(const char* key) override;
    std::int32_t getIntPref(const char* key) override;
    void setStringPref(const char* key, const std::string& value) override;
    void setBooleanPref(const char* key, bool value) override;
    void setIntPref(const char* key, std::int32_t value) override;
    void clearPref(const char* key) override;
    void observePrefs(const void* token, const std::vector<std::string>& keys,
                      std::function<void(const std::string&)> changed) override;
    void stopObserving(const void* token) override;
    std::string localizedString(const std::string& key) override;
    std::string bundlePath() override { return m_bundlePath; }
    // Gives null until the window has set a maker, so a pane must be ready to get no pop-up.
    void* makeApplicationPopUp(ApplicationList list) override { return m_popUpMaker ? m_popUpMaker(list) : nullptr; }
    // The window lends the maker of application pop-ups (a widget of its own).
    void setApplicationPopUpMaker(std::function<void*(ApplicationList)> maker) { m_popUpMaker = std::move(maker); }

private:
    // What one token observes: the keys registered with the manager and the observer that passes
    // changes on to the pane's callback.
    struct Watch {
        std::vector<std::string> keys;
        NotificationObserver observer;
    };
    std::string m_bundlePath;
    std::function<void*(ApplicationList)> m_popUpMaker;
    // Holds at most one watch per token. The token serves only as an address for lookup and is
    // never dereferenced here.
    std::map<const void*, std::unique_ptr<Watch>> m_watches;
};

} // namespace orvane

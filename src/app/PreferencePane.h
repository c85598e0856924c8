#pragma once
// What a preference pane module and the application share. A pane is a folder
// "<Name>.prefPane" holding "Info.plist" (CFBundleIdentifier, CFBundleSignature
// "QPLN" or "VNTL", CFBundleName, CFBundleExecutable naming the shared object,
// optional NSPrefPaneIconFile, and optional PreferencePaneIconName, an icon of
// the desktop's icon theme shown when no icon file is given) and the shared
// object, which exports
// orvane_preference_pane_new (PaneEntryFunction). The module reaches the
// preferences only through PreferencePaneHost, so it carries no copy of the
// application's own stores.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orvane {

// The desktop's applications a pane may offer as the default for a kind of address.
enum class ApplicationList { Browsers = 0, FeedReaders = 1 };

// The preference store as a pane module sees it.
class PreferencePaneHost {
public:
    virtual ~PreferencePaneHost() = default;
    virtual std::string getStringPref(const char* key) = 0;
    virtual bool getBooleanPref(const char* key) = 0;
    virtual std::int32_t getIntPref(const char* key) = 0;
    virtual void setStringPref(const char* key, const std::string& value) = 0;
    virtual void setBooleanPref(const char* key, bool value) = 0;
    virtual void setIntPref(const char* key, std::int32_t value) = 0;
    virtual void clearPref(const char* key) = 0;
    // Calls `changed` with the key after every change of one of `keys` until the
    // pane is gone (the token is the pane itself).
    virtual void observePrefs(const void* token, const std::vector<std::string>& keys,
                              std::function<void(const std::string&)> changed) = 0;
    virtual void stopObserving(const void* token) = 0;
    // The localized text of the application for a key of its string table.
    virtual std::string localizedString(const std::string& key) = 0;
    // The folder of the pane (its resources).
    virtual std::string bundlePath() = 0;
    // A pop-up of the desktop's applications of the list (a floating
    // GtkWidget*): it shows the default and makes the user's choice the
    // default. Null where the host makes none.
    virtual void* makeApplicationPopUp(ApplicationList list) { return nullptr; }
};

// The pane life cycle, driven by the preferences window.
class PreferencePane {
public:
    enum class Unselect { Cancel = 0, Now = 1, Later = 2 };

    virtual ~PreferencePane() = default;
    // Makes the pane's view (a GtkWidget* on the desktop), or null when it cannot.
    virtual void* loadMainView() = 0;
    virtual void* mainView() = 0;
    virtual void willSelect() {}
    virtual void didSelect() {}
    virtual Unselect shouldUnselect() { return Unselect::Now; }
    virtual void willUnselect() {}
    virtual void didUnselect() {}
    virtual void* initialKeyView() { return nullptr; }
    virtual void didActivate() {}
    // A pane that answered Later calls this once it agrees to be unselected.
    void setDoUnselectHandler(std::function<void()> handler) { m_doUnselect = std::move(handler); }
    void replyToShouldUnselect()
    {
        if (m_doUnselect)
            m_doUnselect();
    }

private:
    std::function<void()> m_doUnselect;
};

// A pane whose fields keep an edit until it ends (Return, the focus leaving, the
// pane giving way) offers this widget action on them: the window activates it
// on the focused widget before Escape closes the window, and the field goes
// back to the stored value.
inline constexpr const char* kAbandonEditingAction = "pane.abandon-editing";

// The module's one exported function (C linkage, name kPaneEntryName). The
// version must equal kPaneInterfaceVersion or the application refuses the pane.
inline constexpr const char* kPaneEntryName = "orvane_preference_pane_new";
inline constexpr int kPaneInterfaceVersion = 1;
using PaneEntryFunction = PreferencePane* (*)(int interfaceVersion, PreferencePaneHost* host);

} // namespace orvane

#pragma once
// The one preference store. Settings are read and written by dotted keys
// (PreferenceKeys.h) through typed getters that never fail: a missing key or one
// of another kind answers a neutral value and clears the optional success flag.
// Values live in the standard user-defaults store, with the defaults of the
// resource "PrefDefaults.plist" registered beneath them.
//
// Change protocol: an object calls addObserver(itself, key) for each key it
// follows and registers with the default notification centre for
// kPrefChangedNotification with itself as the object. Every set or clear of one
// of its keys then posts once to it, synchronously, with "pref_name" holding the
// key (also when the value did not change). Before it goes it calls
// removeObserver on sharedInstanceDontCreate() and leaves the centre.
//
// The store also owns the profile folder: profilePath() settles it once
// ("profile" user default, then ORVANE_PROFILE_DIR, then the default folder
// after a one-time takeover of a predecessor profile) and imports the
// predecessor's "prefs.js" once.

#include "profile/PreferenceKeys.h"
#include "platform/Error.h"
#include "platform/Value.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// A colour in RGB with components in 0...1.
struct PrefColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
    bool operator==(const PrefColor&) const = default;
};

// Answers installed font families (the UI layer registers the real one).
class FontCatalog {
public:
    virtual ~FontCatalog() = default;
    // Installed family names in the font system's order.
    virtual std::vector<std::string> familyNames() const = 0;
    // The family of the font the font system picks for a font name, if any.
    virtual std::optional<std::string> familyForFontName(const std::string& name, double points) const = 0;
};

class PreferenceManager {
public:
    // Migration errors.
    static constexpr const char* kPellorMigrationErrorDomain = "OrvanePellorMigration";
    static constexpr long kPellorMigrationErrorNotUTF8 = 1;
    static constexpr long kPellorMigrationErrorChanged = 2;
    // Names in the profile folder.
    static constexpr const char* kPellorMigratedMarker = ".orvane-pellor-migrated";
    static constexpr const char* kPrefsImportedMarker = ".orvane-prefs-imported";

    static PreferenceManager& sharedInstance();
    static PreferenceManager* sharedInstanceDontCreate();

    // Typed getters; `success` (optional) is written YES only when the key holds
    // a value of the kind asked for.
    bool getBooleanPref(const char* key, bool* success = nullptr) const;
    std::int32_t getIntPref(const char* key, bool* success = nullptr) const;
    std::string getStringPref(const char* key, bool* success = nullptr) const; // never "nil": empty instead
    PrefColor getColorPref(const char* key, bool* success = nullptr) const;    // black when unusable
    // The file's path, or nothing.
    std::optional<std::string> getFilePref(const char* key, bool* success = nullptr) const;

    // Setters; each posts the change to the key's observers, also when the value
    // is unchanged. A null string (or an empty file path) changes and posts nothing.
    void setPref(const char* key, bool toBoolean);
    void setPref(const char* key, std::int32_t toInt);
    void setPref(const char* key, const std::string& toString);
    void setPref(const char* key, const char* toString);
    void setPref(const char* key, const std::filesystem::path& toFile);
    // A string view would silently pick the file form: say which one you mean.
    void setPref(const char* key, std::string_view) = delete;
    void clearPref(const char* key);

    bool readingListEnabled() const;
    bool enhancedModeEnabled() const;

    // Observers are identities only and are never dereferenced; a null observer
    // stands for "no object".
    void addObserver(const void* observer, const char* forPref);
    void removeObserver(const void* observer, const char* forPref);
    void removeObserver(const void* observer);
    void postChangeNotificationForPref(const char* key);

    // Derived settings.
    std::string homePageUsingStartPage(bool usingStartPage) const;
    std::string downloadDirectoryPath() const;
    void setDownloadDirectoryPath(const std::string& path);
    std::string defaultDownloadDirectory() const; // the user's Downloads folder
    std::string desktopDirectory() const;         // the user's Desktop folder
    std::string cacheParentDirPath();
    std::optional<std::string> fontNameForParunFontName(const std::string& fontName) const;
    static void setFontCatalog(std::shared_ptr<FontCatalog> catalog);

    void registerDefaults();

    // Profile folder and predecessor takeover.
    std::string profilePath();
    bool isCustomProfile() { profilePath(); return m_isCustomProfile; }
    static std::string defaultProfileParentPath(); // the user's data folder ($XDG_DATA_HOME)
    static bool preparePellorProfileAtPath(const std::string& source, const std::string& destination,
                                           Error* error = nullptr);
    void importParunPrefsIfNeeded();

    // The former start page of the predecessor, replaced by ours at creation.
    static constexpr const char* kPredecessorStartPage = "http://www.pellor.org/start/";

    // Drops the shared store so the next sharedInstance() starts afresh (tests
    // give every case its own folders and user defaults).
    static void resetSharedInstanceForTesting();

    PreferenceManager(const PreferenceManager&) = delete;
    PreferenceManager& operator=(const PreferenceManager&) = delete;
    ~PreferenceManager();

private:
    PreferenceManager();
    void finishCreation();

    // Observer identities per key, in registration order.
    std::unique_ptr<std::map<std::string, std::vector<const void*>>> m_prefChangeObservers;
    std::optional<std::string> m_profilePath;
    bool m_isCustomProfile = false;
};

// Typed access for preference panes: forwards to the shared store when it
// exists (answering NO, 0 or empty otherwise).
class PreferencePaneBase {
public:
    // `stringTable` is the pane's own string table.
    explicit PreferencePaneBase(std::string stringTable = "Localizable");
    virtual ~PreferencePaneBase() = default;

    std::string getStringPref(const char* key, bool* success = nullptr) const;
    PrefColor getColorPref(const char* key, bool* success = nullptr) const;
    bool getBooleanPref(const char* key, bool* success = nullptr) const;
    std::int32_t getIntPref(const char* key, bool* success = nullptr) const;
    void setPref(const char* key, const std::string& toString);
    void setPref(const char* key, const char* toString);
    void setPref(const char* key, bool toBoolean);
    void setPref(const char* key, std::int32_t toInt);
    // Stored as "#rrggbb", each component times 255 truncated toward zero.
    void setPref(const char* key, const PrefColor& toColor);
    void clearPref(const char* key);

    std::string localizedStringForKey(const std::string& key) const;
    std::string getLocalizedString(const std::string& key) const { return localizedStringForKey(key); }
    std::optional<std::string> fontNameForParunFontName(const std::string& fontName) const;

    // The colour text a pane stores for a colour.
    static std::string colorString(const PrefColor& color);

private:
    std::string m_stringTable;
};

// The reader of the predecessor's "prefs.js": a tokenizer, never an evaluator.
namespace PrefsJs {
// Every accepted user_pref("name", value); line, in order. Names are kept as
// written (the "pellor." rename happens on import); values are booleans,
// integers (32-bit) or strings.
std::vector<std::pair<std::string, Value>> parse(std::string_view text);
} // namespace PrefsJs

} // namespace orvane

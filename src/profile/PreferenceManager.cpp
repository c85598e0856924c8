/*
 * Reads and writes typed settings over the process-wide user defaults and tells registered
 * observers of each set or clear. Creating the shared store registers the defaults, runs the
 * import and then replaces the predecessor's start page, in that order. A setter stores first and
 * posts second; setting values are not cached here, so each getter goes back to the user defaults.
 * The home page, download folder and font name are worked out on top of this. Preference panes
 * hold no settings and forward to the shared store.
 */
#include "profile/PreferenceManager.h"

#include "platform/FileUtil.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/Resources.h"
#include "platform/UserDefaults.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <glib.h>
#include <mutex>

namespace orvane {

namespace {

// The shared store lives until the process ends; it is never destroyed at exit.
PreferenceManager*& sharedSlot()
{
    static PreferenceManager* slot = nullptr;
    return slot;
}

// Kept outside the store, so a catalogue set before the store exists, or before a test reset,
// stays in place. Read or replace it only with fontCatalogMutex() held.
std::shared_ptr<FontCatalog>& fontCatalogSlot()
{
    static std::shared_ptr<FontCatalog> slot;
    return slot;
}

std::mutex& fontCatalogMutex()
{
    static std::mutex m;
    return m;
}

// A null key yields an empty Value, so the getters answer as they do for a missing key.
Value storedValue(const char* key)
{
    if (!key)
        return {};
    return UserDefaults::standard().objectForKey(key);
}

void setSuccess(bool* success, bool value)
{
    if (success)
        *success = value;
}

// The user's special folder from $XDG_CONFIG_HOME/user-dirs.dirs, read afresh on
// every call, else the conventional folder beneath HOME.
std::string userSpecialDir(const char* variable, const char* fallbackName)
{
    const std::string home = Paths::homeDir();
    std::string text;
    if (FileUtil::readFile(Paths::join(Paths::userConfigDir(), "user-dirs.dirs"), text)) {
        const std::string prefix = std::string(variable) + "=\"";
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            // A last line without a newline ends at the size of the text; pos then becomes size +
            // 1 and the loop stops.
            if (end == std::string::npos)
                end = text.size();
            std::string line = text.substr(pos, end - pos);
            pos = end + 1;
            // The variable must open the line and a quote must close it. The length test rejects a
            // line that stops at the opening quote, which would otherwise pass as its own closing
            // quote and make the length below wrap around.
            if (line.rfind(prefix, 0) != 0 || line.size() < prefix.size() + 1 || line.back() != '"')
                continue;
            std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
            // With home "/home/u", the line XDG_DOWNLOAD_DIR="$HOME/Files" holds $HOME/Files;
            // dropping the five characters of $HOME leaves /Files, so the result is /home/u/Files.
            if (value.rfind("$HOME", 0) == 0)
                value = home + value.substr(5);
            // Only an absolute path other than the home folder counts: by the user-dirs
            // convention, a variable pointing at $HOME itself switches that folder off. A refused
            // line does not end the search, so a later one can still match.
            if (!value.empty() && value[0] == '/' && value != home && value != home + "/")
                return value;
        }
    }
    return Paths::join(home, fallbackName);
}

} // namespace

// ---- life cycle ----

PreferenceManager::PreferenceManager() = default;
PreferenceManager::~PreferenceManager() = default;

PreferenceManager& PreferenceManager::sharedInstance()
{
    auto& slot = sharedSlot();
    if (!slot) {
        // The slot is filled before finishCreation() runs, so a call to sharedInstance() made
        // during creation gets this object instead of building a second one.
        slot = new PreferenceManager;
        slot->finishCreation();
    }
    return *slot;
}

PreferenceManager* PreferenceManager::sharedInstanceDontCreate() { return sharedSlot(); }

// References and pointers got earlier dangle after this, and observer registrations are gone. The
// user defaults and the font catalogue are left as they are.
void PreferenceManager::resetSharedInstanceForTesting()
{
    delete sharedSlot();
    sharedSlot() = nullptr;
}

void PreferenceManager::finishCreation()
{
    registerDefaults();
    importParunPrefsIfNeeded();
    bool ok = false;
    // Comes after the import so that a predecessor start page it brought in is replaced in the
    // same run. The new store has no observers yet, so this change posts nothing.
    std::string home = getStringPref(kParunPrefHomepageURL, &ok);
    if (ok && home == kPredecessorStartPage)
        setPref(kParunPrefHomepageURL, localizedString("HomePageDefault", "WebsiteDefaults"));
}

// A failure to load is logged and creation goes on; keys without a stored value then read as
// missing.
void PreferenceManager::registerDefaults()
{
    const char* name = "PrefDefaults.plist";
    auto defaults = Resources::propertyList(name);
    if (!defaults || !defaults->isDictionary()) {
        auto path = Resources::resourcePath(name);
        Log::warning("Couldn't load the default preferences from %s", path ? path->c_str() : "(null)");
        return;
    }
    UserDefaults::standard().registerDefaults(defaults->asDictionary());
}

// ---- getters ----

bool PreferenceManager::getBooleanPref(const char* key, bool* success) const
{
    Value v = storedValue(key);
    // Any number is accepted as a boolean, while a string such as "true" answers false with
    // success cleared.
    setSuccess(success, v.isNumber());
    return v.isNumber() && v.asBool();
}

std::int32_t PreferenceManager::getIntPref(const char* key, bool* success) const
{
    Value v = storedValue(key);
    setSuccess(success, v.isNumber());
    if (!v.isNumber())
        return 0;
    if (v.isReal()) {
        double d = v.asReal();
        // Checked before the cast because converting a NaN, infinite or out-of-range double to an
        // integer is undefined. The bounds differ because -2147483648 fits in 32 bits and
        // 2147483648 does not. Within them the fraction is dropped: 2.9 gives 2 and -2.9 gives -2.
        if (!std::isfinite(d) || d >= 2147483648.0 || d < -2147483648.0)
            return 0;
        return std::int32_t(d);
    }
    return static_cast<std::int32_t>(v.asInteger());
}

std::string PreferenceManager::getStringPref(const char* key, bool* success) const
{
    Value v = storedValue(key);
    setSuccess(success, v.isString());
    return v.isString() ? v.asString() : std::string();
}

// Accepts only "#" followed by six characters; the length test also keeps s[i + 1] inside the
// string for the last pair. "#ff8000" gives red 255/255 = 1, green 128/255, about 0.502, and blue
// 0, with alpha fixed at 1.
PrefColor PreferenceManager::getColorPref(const char* key, bool* success) const
{
    bool ok = false;
    std::string s = getStringPref(key, &ok);
    setSuccess(success, ok);
    if (!ok || s.size() != 7 || s[0] != '#') {
        setSuccess(success, false);
        return PrefColor{};
    }
    auto component = [&](size_t i) {
        // g_ascii_xdigit_value answers -1 for anything but a hexadecimal digit, hence the max with
        // 0 below.
        int hi = g_ascii_xdigit_value(s[i]);
        int lo = g_ascii_xdigit_value(s[i + 1]);
        // A non-hexadecimal digit counts as 0.
        return double(std::max(hi, 0) * 16 + std::max(lo, 0)) / 255.0;
    };
    setSuccess(success, true);
    return PrefColor{component(1), component(3), component(5), 1.0};
}

// An empty string counts as no file and clears success. The path is not checked against the disk,
// so it may name something that does not exist.
std::optional<std::string> PreferenceManager::getFilePref(const char* key, bool* success) const
{
    bool ok = false;
    std::string s = getStringPref(key, &ok);
    if (!ok || s.empty()) {
        setSuccess(success, false);
        return std::nullopt;
    }
    setSuccess(success, true);
    return s;
}

bool PreferenceManager::readingListEnabled() const { return getBooleanPref(kOrvanePrefReadingListEnabled); }
bool PreferenceManager::enhancedModeEnabled() const { return getBooleanPref(kOrvanePrefEnhancedMode); }

// ---- setters ----

void PreferenceManager::setPref(const char* key, bool value)
{
    if (!key)
        return;
    // Stored before the post, so that an observer reading the key in its handler gets the new
    // value.
    UserDefaults::standard().setObject(key, Value(value));
    postChangeNotificationForPref(key);
}

void PreferenceManager::setPref(const char* key, std::int32_t value)
{
    if (!key)
        return;
    UserDefaults::standard().setObject(key, Value(value));
    postChangeNotificationForPref(key);
}

void PreferenceManager::setPref(const char* key, const std::string& value)
{
    if (!key)
        return;
    UserDefaults::standard().setObject(key, Value(value));
    postChangeNotificationForPref(key);
}

// Without this overload a string literal would go to the bool form, because pointer to bool is a
// standard conversion and beats the one to std::string. A null key is caught by the string form.
void PreferenceManager::setPref(const char* key, const char* value)
{
    if (!value)
        return; // a nil string changes nothing
    setPref(key, std::string(value));
}

void PreferenceManager::setPref(const char* key, const std::filesystem::path& file)
{
    if (file.empty())
        return; // no file
    setPref(key, file.string());
}

void PreferenceManager::clearPref(const char* key)
{
    if (!key)
        return;
    UserDefaults::standard().removeObject(key);
    postChangeNotificationForPref(key);
}

// ---- observers ----

void PreferenceManager::addObserver(const void* observer, const char* key)
{
    if (!key)
        return;
    if (!m_prefChangeObservers)
        m_prefChangeObservers = std::make_unique<std::map<std::string, std::vector<const void*>>>();
    auto& list = (*m_prefChangeObservers)[key];
    // Registering twice for one key keeps a single entry, so a change still posts once to the
    // observer and one removal is enough.
    if (std::find(list.begin(), list.end(), observer) == list.end())
        list.push_back(observer);
}

void PreferenceManager::removeObserver(const void* observer, const char* key)
{
    if (!key || !m_prefChangeObservers)
        return;
    auto it = m_prefChangeObservers->find(key);
    // An emptied list stays in the map; postChangeNotificationForPref() treats it like a key
    // without observers.
    if (it != m_prefChangeObservers->end())
        std::erase(it->second, observer);
}

void PreferenceManager::removeObserver(const void* observer)
{
    if (!m_prefChangeObservers)
        return;
    for (auto& [key, list] : *m_prefChangeObservers)
        std::erase(list, observer);
}

void PreferenceManager::postChangeNotificationForPref(const char* key)
{
    if (!key || !m_prefChangeObservers)
        return;
    auto it = m_prefChangeObservers->find(key);
    if (it == m_prefChangeObservers->end() || it->second.empty())
        return;
    const std::vector<const void*> observers = it->second; // observers may change the list meanwhile
    const Value userInfo = Value::dictionary({{kPrefChangedPrefNameUserInfoKey, std::string(key)}});
    // The observer's pointer is the object of the post, which is how a handler registered with
    // itself as the object is singled out. Observers added by a handler are not in the copy and
    // hear of later changes only.
    for (const void* observer : observers)
        NotificationCenter::defaultCenter().post(kPrefChangedNotification, observer, userInfo);
}

// ---- derived settings ----

std::string PreferenceManager::homePageUsingStartPage(bool usingStartPage) const
{
    bool ok = false;
    if (usingStartPage) {
        // A missing or non-numeric mode decides nothing: the home page below is used, just as for
        // kStartPageHome.
        std::int32_t mode = getIntPref(kParunPrefNewWindowStartPage, &ok);
        if (ok && mode != kStartPageHome)
            return "about:blank";
    }
    std::string home = getStringPref(kParunPrefHomepageURL, &ok);
    if (!ok)
        home = localizedString("HomePageDefault", "WebsiteDefaults");
    // "HomePageDefault" is the key of the lookup, not an address, so a text equal to it means no
    // home page. A stored empty string also gives the blank page; the localized default is for a
    // missing value.
    if (home.empty() || home == "HomePageDefault")
        return "about:blank";
    return home;
}

std::string PreferenceManager::defaultDownloadDirectory() const
{
    return userSpecialDir("XDG_DOWNLOAD_DIR", "Downloads");
}

std::string PreferenceManager::desktopDirectory() const { return userSpecialDir("XDG_DESKTOP_DIR", "Desktop"); }

// Any other number, a missing setting, or the custom choice without a usable path falls back to
// the Downloads folder.
std::string PreferenceManager::downloadDirectoryPath() const
{
    bool ok = false;
    std::int32_t list = getIntPref(kParunPrefDownloadsFolderList, &ok);
    std::optional<std::string> path;
    if (ok && list == kDownloadsFolderDesktop)
        path = desktopDirectory();
    else if (ok && list == kDownloadsFolderCustom)
        path = getFilePref(kParunPrefDownloadsDir);
    return path ? *path : defaultDownloadDirectory();
}

void PreferenceManager::setDownloadDirectoryPath(const std::string& path)
{
    // Paths are compared as text, so a trailing slash is enough to make a known folder a custom
    // one. The Downloads test comes first and wins if both folders are the same.
    if (path == defaultDownloadDirectory()) {
        setPref(kParunPrefDownloadsFolderList, kDownloadsFolderDownloads);
    } else if (path == desktopDirectory()) {
        setPref(kParunPrefDownloadsFolderList, kDownloadsFolderDesktop);
    } else {
        setPref(kParunPrefDownloadsFolderList, kDownloadsFolderCustom);
        setPref(kParunPrefDownloadsDir, std::filesystem::path(path));
    }
}

std::string PreferenceManager::cacheParentDirPath()
{
    // isCustomProfile() settles the profile path before it answers, so the flag holds even on a
    // first call. A custom profile keeps its caches in its own folder.
    if (isCustomProfile())
        return profilePath();
    std::string path = Paths::appCacheDir();
    FileUtil::createDirectories(path);
    return path;
}

void PreferenceManager::setFontCatalog(std::shared_ptr<FontCatalog> catalog)
{
    std::lock_guard lock(fontCatalogMutex());
    fontCatalogSlot() = std::move(catalog);
}

std::optional<std::string> PreferenceManager::fontNameForParunFontName(const std::string& fontName) const
{
    if (fontName.empty())
        return std::nullopt;
    std::shared_ptr<FontCatalog> catalog;
    {
        // The lock covers only the copy of the pointer. The copy keeps the catalogue alive through
        // the lookups below, even if setFontCatalog() replaces it meanwhile.
        std::lock_guard lock(fontCatalogMutex());
        catalog = fontCatalogSlot();
    }
    if (!catalog)
        return std::nullopt;
    // Both names are case-folded, so "dejavu sans" finds "DejaVu Sans", answered in the
    // catalogue's spelling. Each folded string belongs to the caller and needs its g_free.
    gchar* wanted = g_utf8_casefold(fontName.c_str(), -1);
    std::optional<std::string> found;
    for (const auto& family : catalog->familyNames()) {
        gchar* folded = g_utf8_casefold(family.c_str(), -1);
        bool same = g_strcmp0(folded, wanted) == 0;
        g_free(folded);
        if (same) {
            found = family;
            break;
        }
    }
    g_free(wanted);
    if (found)
        return found;
    // Reached when no family has that name, as with the name of a single font; the catalogue then
    // picks the family.
    return catalog->familyForFontName(fontName, 12.0);
}

// ---- preference panes ----

PreferencePaneBase::PreferencePaneBase(std::string stringTable) : m_stringTable(std::move(stringTable))
{
    // Creates the shared store, since the accessors below only look for an existing one and would
    // otherwise answer neutral values and drop changes.
    PreferenceManager::sharedInstance();
}

std::string PreferencePaneBase::getStringPref(const char* key, bool* success) const
{
    if (auto* pm = PreferenceManager::sharedInstanceDontCreate())
        return pm->getStringPref(key, success);
    setSuccess(success, false);
    return {};
}

PrefColor PreferencePaneBase::getColorPref(const char* key, bool* success) const
{
    if (auto* pm = PreferenceManager::sharedInstanceDontCreate())
        return pm->getColorPref(key, success);
    setSuccess(success, false);
    return {};
}

bool PreferencePaneBase::getBooleanPref(const char* key, bool* success) const
{
    if (auto* pm = PreferenceManager::sharedInstanceDontCreate())
        return pm->getBooleanPref(key, success);
    setSuccess(success, false);
    return false;
}

std::int32_t PreferencePaneBase::getIntPref(const char* key, bool* success) const
{
    if (auto* pm = PreferenceManager::sharedInstanceDontCreate())
        return pm->getIntPref(key, success);
    setSuccess(success, false);
    return 0;
}

void PreferencePaneBase::setPref(const char* key, const std::string& value)
{
    if (auto* pm = PreferenceManager::sharedInstanceDontCreate())
        pm->setPref(key, value);
}

void PreferencePaneBase::setPref(const char* key, const char* value)
{
    if (auto* pm = PreferenceManager::sharedInstanceDontCreate())
        pm->setPref(key, value);
}

void PreferencePaneBase::setPref(const char* key, bool value)
{
    if (auto* pm = PreferenceManager::sharedInstanceDontCreate())
        pm->setPref(key, value);
}

void PreferencePaneBase::setPref(const char* key, std::int32_t value)
{
    if (auto* pm = PreferenceManager::sharedInstanceDontCreate())
        pm->setPref(key, value);
}

void PreferencePaneBase::clearPref(const char* key)
{
    if (auto* pm = PreferenceManager::sharedInstanceDontCreate())
        pm->clearPref(key);
}

std::string PreferencePaneBase::colorString(const PrefColor& color)
{
    const double c[3] = {color.red, color.green, color.blue};
    int v[3];
    for (int i = 0; i < 3; ++i) {
        // std::clamp lets a NaN through, and converting that to int is undefined.
        if (!std::isfinite(c[i]))
            return "#000000"; // not a colour that converts
        v[i] = int(std::clamp(c[i], 0.0, 1.0) * 255.0); // truncation, not rounding
    }
    char buf[8];
    // The clamp keeps each component within 0...255, so two digits each plus "#" and the
    // terminating null fill the eight bytes exactly. A component of 0.5 becomes 127.5, then 127,
    // and is written "7f".
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", v[0], v[1], v[2]);
    return buf;
}

// Alpha is not part of the text, so a colour read back has alpha 1.
void PreferencePaneBase::setPref(const char* key, const PrefColor& color) { setPref(key, colorString(color)); }

std::string PreferencePaneBase::localizedStringForKey(const std::string& key) const
{
    return localizedString(key, m_stringTable);
}

// Unlike the accessors above, this creates the shared store when there is none.
std::optional<std::string> PreferencePaneBase::fontNameForParunFontName(const std::string& fontName) const
{
    return PreferenceManager::sharedInstance().fontNameForParunFontName(fontName);
}

} // namespace orvane

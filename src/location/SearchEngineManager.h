#pragma once
// The installed web search engines, in menu order, and the preferred one, kept
// in the profile file "WebSearchEngines.plist".

#include "platform/Error.h"
#include "platform/Value.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvane {

// Engine record keys.
constexpr const char* kWebSearchEngineNameKey = "SearchEngineName";
constexpr const char* kWebSearchEngineURLKey = "SearchEngineURL";
constexpr const char* kWebSearchEngineWhereFromKey = "PluginURL";
// Detected plug-in record keys (made by the tab).
constexpr const char* kWebSearchPluginNameKey = "SearchPluginName";
constexpr const char* kWebSearchPluginURLKey = "SearchPluginURL";
constexpr const char* kWebSearchPluginMIMETypeKey = "SearchPluginMIMEType";

// Posted after every change, once the file is saved; object the manager.
constexpr const char* kInstalledSearchEnginesDidChangeNotification = "InstalledSearchEnginesChangedNotification";

class SearchEngineManager {
public:
    static constexpr int kBuiltInEngineSetVersion = 2;
    static constexpr double kSaveRetryInterval = 5.0;

    // The application's manager over the profile folder, made and loaded on first use.
    static SearchEngineManager& sharedSearchEngineManager();
    // A manager over the file at `path`, loaded at once.
    explicit SearchEngineManager(std::string path);
    ~SearchEngineManager();
    SearchEngineManager(const SearchEngineManager&) = delete;
    SearchEngineManager& operator=(const SearchEngineManager&) = delete;

    const std::vector<Value>& installedSearchEngines() const { return mInstalledSearchEngines; }
    std::vector<std::string> installedSearchEngineNames() const;
    const std::string& preferredSearchEngine() const { return mPreferredSearchEngine; }
    void setPreferredSearchEngine(const std::string& name) { setPreferredSearchEngine(name, true); }
    void setPreferredSearchEngine(const std::string& name, bool sendingChangeNotification);

    // The search address for `text` with the preferred engine: "%s" becomes the
    // escaped text and "%d" the host of the current page. Nothing without an engine.
    std::optional<std::string> preferredSearchURLForText(const std::string& text, const std::string& currentPageHost = {}) const;
    static std::string searchURLFromTemplate(const std::string& urlTemplate, const std::string& text,
                                             const std::string& currentPageHost);

    void addSearchEngineWithName(const std::string& name, const std::string& searchURL, const std::string& pluginURL = {});
    // Installs a detected plug-in record; a "file:" description is fetched only
    // when `pageURL`, the page that advertised it, is itself a local file.
    bool addSearchEngineFromPlugin(const Value& plugin, Error* error, const std::string& pageURL = {});
    std::optional<Value> searchEngineFromPluginURL(const std::string& pluginURL) const;
    bool hasSearchEngineFromPluginURL(const std::string& pluginURL) const { return searchEngineFromPluginURL(pluginURL).has_value(); }

    void renameSearchEngineAtIndex(std::size_t index, const std::string& to);
    void moveSearchEnginesAtIndexes(const std::set<std::size_t>& indexes, std::size_t toIndex);
    void removeSearchEngineAtIndex(std::size_t index) { removeSearchEnginesAtIndexes({index}); }
    void removeSearchEnginesAtIndexes(const std::set<std::size_t>& indexes);
    void revertToDefaultSearchEngines();

    bool saveSearchEngines();
    std::string uniqueNameForEngine(const std::string& name) const;

    const std::string& path() const { return mPathToSavedSearchEngineInfo; }
    bool isSaveRetryScheduled() const;

    // The file's validator (used for reading and writing).
    static bool isValidSearchEngineFile(const Value& plist);

    // While held, a rewrite that loading asks for (defaults, an old version) waits,
    // so that nothing is written while the program shows its first page; releasing
    // lets every waiting rewrite happen after the usual short delay.
    static void holdLoadRewrites();
    static void releaseLoadRewrites();

private:
    void loadSavedSearchEngineInformation();
    void loadDefaultSearchEngines();
    void upgradeSearchEnginesFromVersion(std::int64_t version);
    void installedSearchEnginesChanged();
    void scheduleLoadRewrite();
    bool hasEngineNamed(const std::string& name) const;

    std::vector<Value> mInstalledSearchEngines;
    std::string mPreferredSearchEngine;
    std::string mPathToSavedSearchEngineInfo;
};

} // namespace orvane

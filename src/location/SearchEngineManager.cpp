/*
 * Keeps the installed search engines and the preferred one, and turns typed text into a search
 * address. Loading reads the profile's property list, drops repeated names, updates old templates
 * or falls back to the bundled defaults; if anything had to be put right, the file is rewritten
 * later. Edits change the list in memory and end in installedSearchEnginesChanged, which saves and
 * then posts the notification. A failed save is tried again through the run loop. The preferred
 * engine is held by name, so edits that rename or remove it must adjust that name too.
 */
#include "location/SearchEngineManager.h"

#include "location/LocationSettings.h"
#include "location/XMLSearchPluginParser.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/Resources.h"
#include "platform/RunLoop.h"

#include <algorithm>
#include <glib.h>
#include <map>

namespace orvane {

namespace {

constexpr const char* kListKey = "SearchEngineList";
constexpr const char* kVersionKey = "BuiltInEngineSetVersion";
constexpr const char* kPreferredKey = "PreferredSearchEngine";
constexpr const char* kSaveRetryKey = "SearchEngineSaveRetry";
// A file rewritten because of what loading found (a fresh profile's defaults, an
// old version, duplicates) is written a little later, never while the first
// window is still being made and painted.
constexpr double kRewriteAfterLoadDelay = 2.0;

constexpr const char* kWebHost = "www.google.com";
constexpr const char* kImageHost = "images.google.com";

// Shared by all managers: while set, rewrites wait in the list below instead of being scheduled.
// The list holds plain pointers, so the destructor has to take its manager out.
bool gLoadRewritesHeld = false;
std::vector<SearchEngineManager*>& managersWaitingToRewrite()
{
    static std::vector<SearchEngineManager*> waiting;
    return waiting;
}

const std::map<std::string, std::string>& upgradedTemplates()
{
    // Keyed by the complete old template, so one that differs in a single character is left alone.
    // The results start with https and the keys with http, so a second pass finds nothing more to
    // change.
    static const std::map<std::string, std::string> table = [] {
        std::string oldWeb = std::string("http://") + kWebHost;
        std::string oldImages = std::string("http://") + kImageHost;
        std::string web = std::string("https://") + kWebHost;
        std::string search = web + "/search?q=%s&ie=utf-8&oe=utf-8";
        std::string images = web + "/search?tbm=isch&ie=UTF-8&oe=UTF-8&q=%s";
        std::string site = web + "/search?ie=UTF-8&oe=UTF-8&q=%s site:%d";
        return std::map<std::string, std::string>{
            {oldWeb + "/search?q=%s&ie=utf-8&oe=utf-8", search},
            {oldWeb + "/search?q=%s&sourceid=mozilla2&ie=utf-8&oe=utf-8", search},
            {oldWeb + "/search?ie=UTF-8&oe=UTF-8&q=%s", search},
            {oldWeb + "/search?q=%s", search},
            {oldImages + "/images?ie=UTF-8&oe=UTF-8&q=%s", images},
            {oldImages + "/images?q=%s", images},
            {oldWeb + "/search?ie=UTF-8&oe=UTF-8&q=%s site:%d", site},
            {oldWeb + "/search?q=%s site:%d", site},
        };
    }();
    return table;
}

const std::string& nameOf(const Value& engine)
{
    return engine.get(kWebSearchEngineNameKey).asString();
}

} // namespace

SearchEngineManager& SearchEngineManager::sharedSearchEngineManager()
{
    static SearchEngineManager* manager =
        new SearchEngineManager(Paths::join(LocationSettings::profilePath(), "WebSearchEngines.plist"));
    return *manager;
}

SearchEngineManager::SearchEngineManager(std::string path)
    : mPathToSavedSearchEngineInfo(std::move(path))
{
    loadSavedSearchEngineInformation();
}

SearchEngineManager::~SearchEngineManager()
{
    auto& waiting = managersWaitingToRewrite();
    // Taken off the list so that releaseLoadRewrites cannot call a destroyed manager. If this save
    // fails it schedules a retry, and the next check turns that into one more attempt.
    if (auto it = std::find(waiting.begin(), waiting.end(), this); it != waiting.end()) {
        waiting.erase(it);
        saveSearchEngines();
    }
    // A rewrite still waiting (or a save to try again) is made now.
    if (RunLoop::hasPendingPerform(this, kSaveRetryKey))
        saveSearchEngines();
    RunLoop::cancelPreviousPerformRequests(this);
}

// Passed along with both reads and writes of the file. The list needs at least one engine, each
// with its name and template as strings. Version and preferred engine may be missing, because
// loading supplies a value for both.
bool SearchEngineManager::isValidSearchEngineFile(const Value& plist)
{
    if (!plist.isDictionary())
        return false;
    const Value& list = plist.get(kListKey);
    if (!list.isArray() || list.size() == 0)
        return false;
    if (plist.has(kVersionKey) && !(plist.get(kVersionKey).isInteger() || plist.get(kVersionKey).isReal()))
        return false;
    if (plist.has(kPreferredKey) && !plist.get(kPreferredKey).isString())
        return false;
    for (const Value& engine : list.asArray()) {
        if (!engine.isDictionary() || !engine.get(kWebSearchEngineNameKey).isString()
            || !engine.get(kWebSearchEngineURLKey).isString())
            return false;
        if (engine.has(kWebSearchEngineWhereFromKey) && !engine.get(kWebSearchEngineWhereFromKey).isString())
            return false;
    }
    return true;
}

void SearchEngineManager::loadDefaultSearchEngines()
{
    auto defaults = Resources::propertyList("location/WebSearchEngines.plist");
    mInstalledSearchEngines = defaults ? defaults->get(kListKey).asArray() : Array{};
    mPreferredSearchEngine = defaults ? defaults->get(kPreferredKey).asString() : std::string();
}

void SearchEngineManager::loadSavedSearchEngineInformation()
{
    auto saved = LocationSettings::readPropertyList(mPathToSavedSearchEngineInfo, isValidSearchEngineFile);
    if (!saved || saved->get(kListKey).size() == 0) {
        loadDefaultSearchEngines();
        scheduleLoadRewrite();
        return;
    }
    bool droppedDuplicate = false;
    mInstalledSearchEngines.clear();
    std::set<std::string> seen;
    for (const Value& engine : saved->get(kListKey).asArray()) {
        // The first engine of a name wins: of A, B, A the third is dropped, and the file is marked
        // for rewriting. Names have to differ because the preferred engine is looked up by name.
        if (!seen.insert(nameOf(engine)).second) {
            droppedDuplicate = true;
            continue;
        }
        mInstalledSearchEngines.push_back(engine);
    }
    std::int64_t version = saved->has(kVersionKey) ? saved->get(kVersionKey).asInteger() : 0;
    if (version <= 1)
        upgradeSearchEnginesFromVersion(version);

    const std::string& stored = saved->get(kPreferredKey).asString();
    bool preferredKept = saved->get(kPreferredKey).isString() && hasEngineNamed(stored);
    // Needs the list already filled: a stored name that matches no engine gives way to the first
    // one's. No notification is sent, since this is still loading and not an edit.
    setPreferredSearchEngine(preferredKept ? stored : nameOf(mInstalledSearchEngines.front()), false);

    if (version <= 1 || droppedDuplicate || !preferredKept)
        scheduleLoadRewrite();
}

void SearchEngineManager::upgradeSearchEnginesFromVersion(std::int64_t)
{
    const auto& table = upgradedTemplates();
    for (Value& engine : mInstalledSearchEngines) {
        auto it = table.find(engine.get(kWebSearchEngineURLKey).asString());
        if (it == table.end())
            continue;
        Value copy = engine;
        copy.set(kWebSearchEngineURLKey, it->second);
        engine = copy;
    }
}

std::vector<std::string> SearchEngineManager::installedSearchEngineNames() const
{
    std::vector<std::string> names;
    for (const Value& e : mInstalledSearchEngines)
        names.push_back(nameOf(e));
    return names;
}

bool SearchEngineManager::hasEngineNamed(const std::string& name) const
{
    for (const Value& e : mInstalledSearchEngines)
        if (nameOf(e) == name)
            return true;
    return false;
}

void SearchEngineManager::setPreferredSearchEngine(const std::string& name, bool sendingChangeNotification)
{
    // Setting the current name again neither saves nor notifies. With false only memory changes,
    // so the caller has to save; the edits below do so through installedSearchEnginesChanged. The
    // name is not checked against the list.
    if (name == mPreferredSearchEngine)
        return;
    mPreferredSearchEngine = name;
    if (sendingChangeNotification)
        installedSearchEnginesChanged();
}

std::string SearchEngineManager::searchURLFromTemplate(const std::string& urlTemplate, const std::string& text,
                                                       const std::string& currentPageHost)
{
    // No reserved characters are spared, so a typed & or + cannot split the query, while valid
    // UTF-8 stays unescaped. For example "a&b c" becomes "a%26b%20c".
    gchar* escaped = g_uri_escape_string(text.c_str(), nullptr, TRUE);
    std::string query = escaped ? escaped : "";
    g_free(escaped);
    gchar* escapedHost = g_uri_escape_string(currentPageHost.c_str(), ":[]", FALSE);
    std::string host = escapedHost ? escapedHost : "";
    g_free(escapedHost);
    // Plain replacement: the template is never used as a format.
    std::string url;
    for (size_t i = 0; i < urlTemplate.size(); ++i) {
        // One pass from left to right, so inserted text is not searched again. With text "a b" and
        // host "h:80", "?q=%s site:%d" becomes "?q=a%20b site:h:80". A percent sign before another
        // character, or at the very end, is copied as it is.
        if (urlTemplate[i] == '%' && i + 1 < urlTemplate.size() && (urlTemplate[i + 1] == 's' || urlTemplate[i + 1] == 'd')) {
            url += urlTemplate[i + 1] == 's' ? query : host;
            ++i;
        } else {
            url += urlTemplate[i];
        }
    }
    return url;
}

std::optional<std::string> SearchEngineManager::preferredSearchURLForText(const std::string& text,
                                                                          const std::string& currentPageHost) const
{
    const Value* engine = nullptr;
    for (const Value& e : mInstalledSearchEngines)
        if (nameOf(e) == mPreferredSearchEngine) {
            engine = &e;
            break;
        }
    // A preferred name that matches nothing falls back to the first engine; only an empty list
    // yields no address.
    if (!engine && !mInstalledSearchEngines.empty())
        engine = &mInstalledSearchEngines.front();
    if (!engine)
        return std::nullopt;
    return searchURLFromTemplate(engine->get(kWebSearchEngineURLKey).asString(), text, currentPageHost);
}

std::string SearchEngineManager::uniqueNameForEngine(const std::string& name) const
{
    if (!hasEngineNamed(name))
        return name;
    // Ends because the list is finite: with "X" and "X (2)" installed, a new "X" becomes "X (3)".
    for (int i = 2;; ++i) {
        std::string candidate = name + " (" + std::to_string(i) + ")";
        if (!hasEngineNamed(candidate))
            return candidate;
    }
}

void SearchEngineManager::addSearchEngineWithName(const std::string& name, const std::string& searchURL,
                                                  const std::string& pluginURL)
{
    Dictionary engine;
    engine[kWebSearchEngineNameKey] = uniqueNameForEngine(name);
    engine[kWebSearchEngineURLKey] = searchURL;
    if (!pluginURL.empty())
        engine[kWebSearchEngineWhereFromKey] = pluginURL;
    mInstalledSearchEngines.push_back(Value(std::move(engine)));
    installedSearchEnginesChanged();
}

bool SearchEngineManager::addSearchEngineFromPlugin(const Value& plugin, Error* error, const std::string& pageURL)
{
    if (error)
        *error = Error();
    auto parser = XMLSearchPluginParser::searchPluginParserWithMIMEType(plugin.get(kWebSearchPluginMIMETypeKey).asString());
    if (!parser)
        return fail(error, XMLSearchPluginParser::parsingErrorWithCode(kXMLSearchPluginParserInvalidPluginFormatError));
    const std::string& url = plugin.get(kWebSearchPluginURLKey).asString();
    bool pageIsLocal = g_ascii_strncasecmp(pageURL.c_str(), "file:", 5) == 0;
    if (!parser->parseSearchPluginAtURL(url, error, pageIsLocal))
        return false;
    // The plugin's address is stored as the engine's origin, which is how
    // searchEngineFromPluginURL finds it again. The name may get a number added if it is taken.
    addSearchEngineWithName(parser->searchEngineName(), parser->searchEngineURL(), url);
    return true;
}

std::optional<Value> SearchEngineManager::searchEngineFromPluginURL(const std::string& pluginURL) const
{
    for (const Value& e : mInstalledSearchEngines)
        if (e.get(kWebSearchEngineWhereFromKey).isString() && e.get(kWebSearchEngineWhereFromKey).asString() == pluginURL)
            return e;
    return std::nullopt;
}

void SearchEngineManager::renameSearchEngineAtIndex(std::size_t index, const std::string& to)
{
    if (to.empty() || index >= mInstalledSearchEngines.size()) {
        Log::warning("Cannot rename search engine at index: %lu (engine doesn't exist)", (unsigned long)index);
        return;
    }
    // Done while the engine still has its old name, since the match is by name. No notification
    // here, as the call at the end sends the one for the whole edit.
    if (nameOf(mInstalledSearchEngines[index]) == mPreferredSearchEngine)
        setPreferredSearchEngine(to, false);
    Value copy = mInstalledSearchEngines[index];
    copy.set(kWebSearchEngineNameKey, to);
    mInstalledSearchEngines[index] = copy;
    installedSearchEnginesChanged();
}

void SearchEngineManager::moveSearchEnginesAtIndexes(const std::set<std::size_t>& indexes, std::size_t toIndex)
{
    if (toIndex > mInstalledSearchEngines.size()) {
        Log::warning("Cannot move the specified search engines to index: %lu (out of bounds)", (unsigned long)toIndex);
        return;
    }
    // toIndex counts positions in the list before the move, and the size itself means the end.
    // Emptied slots keep their place until the insertion, so no index needs correcting: moving 0
    // and 2 of A B C D to 3 gives _ B _ A C D, then B A C D.
    std::vector<std::optional<Value>> slots(mInstalledSearchEngines.begin(), mInstalledSearchEngines.end());
    std::vector<std::optional<Value>> taken;
    for (std::size_t i : indexes) { // ascending
        if (i >= mInstalledSearchEngines.size()) {
            Log::warning("Cannot move search engine at index: %lu (engine doesn't exist)", (unsigned long)i);
            continue;
        }
        taken.push_back(std::move(slots[i]));
        // A moved-from optional still counts as holding a value, so without the reset the last
        // loop would keep a hollow engine here.
        slots[i].reset(); // placeholder
    }
    slots.insert(slots.begin() + std::ptrdiff_t(toIndex), taken.begin(), taken.end());
    mInstalledSearchEngines.clear();
    for (auto& s : slots)
        if (s)
            mInstalledSearchEngines.push_back(std::move(*s));
    installedSearchEnginesChanged();
}

void SearchEngineManager::removeSearchEnginesAtIndexes(const std::set<std::size_t>& indexes)
{
    // At least one engine must remain; with fewer indexes than engines the loop below cannot empty
    // the list.
    if (indexes.size() >= mInstalledSearchEngines.size()) {
        Log::warning("Cannot remove all search engines");
        return;
    }
    // Highest index first, so an erase does not shift those still to come: removing 0 and 2 from A
    // B C D gives A B D, then B D.
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
        if (*it >= mInstalledSearchEngines.size()) {
            Log::warning("Cannot remove search engine at index: %lu (engine doesn't exist)", (unsigned long)*it);
            continue;
        }
        mInstalledSearchEngines.erase(mInstalledSearchEngines.begin() + std::ptrdiff_t(*it));
    }
    if (!hasEngineNamed(mPreferredSearchEngine) && !mInstalledSearchEngines.empty())
        setPreferredSearchEngine(nameOf(mInstalledSearchEngines.front()), false);
    installedSearchEnginesChanged();
}

void SearchEngineManager::revertToDefaultSearchEngines()
{
    loadDefaultSearchEngines();
    installedSearchEnginesChanged();
}

bool SearchEngineManager::saveSearchEngines()
{
    Dictionary file;
    file[kPreferredKey] = mPreferredSearchEngine;
    file[kListKey] = Array(mInstalledSearchEngines.begin(), mInstalledSearchEngines.end());
    file[kVersionKey] = kBuiltInEngineSetVersion;
    bool ok = LocationSettings::writePropertyList(Value(std::move(file)), mPathToSavedSearchEngineInfo, true,
                                                  isValidSearchEngineFile);
    // A pending save is superseded by this one, including the rewrite after loading, which uses
    // the same key. Cancelling must come before the retry is scheduled, or it would remove the new
    // one.
    RunLoop::cancelPreviousPerformRequests(this, kSaveRetryKey);
    if (!ok)
        RunLoop::performAfterDelay(this, kSaveRetryInterval, [this] { saveSearchEngines(); }, kSaveRetryKey);
    return ok;
}

void SearchEngineManager::scheduleLoadRewrite()
{
    if (gLoadRewritesHeld) {
        managersWaitingToRewrite().push_back(this);
        return;
    }
    RunLoop::performAfterDelay(this, kRewriteAfterLoadDelay, [this] { saveSearchEngines(); }, kSaveRetryKey);
}

void SearchEngineManager::holdLoadRewrites()
{
    gLoadRewritesHeld = true;
}

void SearchEngineManager::releaseLoadRewrites()
{
    // Cleared first, otherwise scheduleLoadRewrite would put each manager back on the list. The
    // delay runs from this release, not from the time of loading.
    gLoadRewritesHeld = false;
    auto waiting = std::move(managersWaitingToRewrite());
    managersWaitingToRewrite().clear();
    for (SearchEngineManager* manager : waiting)
        manager->scheduleLoadRewrite();
}

bool SearchEngineManager::isSaveRetryScheduled() const
{
    // Also true for a rewrite after loading, held or scheduled, not only for a retry after a
    // failed save.
    const auto& waiting = managersWaitingToRewrite();
    if (std::find(waiting.begin(), waiting.end(), this) != waiting.end())
        return true;
    return RunLoop::hasPendingPerform(this, kSaveRetryKey);
}

void SearchEngineManager::installedSearchEnginesChanged()
{
    // Saved before posting, so observers run after the write was attempted; the notification goes
    // out even when the write failed.
    saveSearchEngines();
    NotificationCenter::defaultCenter().post(kInstalledSearchEnginesDidChangeNotification, this);
}

} // namespace orvane

/*
 * Looks up settings in three layered dictionaries and saves the middle one, the application
 * domain, to a property list. A change marks the store dirty and starts a timer on the main loop;
 * when it fires, a copy of the domain goes to a writer thread. synchronize() instead writes on the
 * calling thread, after waiting for that writer. m_mutex guards the dictionaries, the dirty flag
 * and the timer id, while m_writerMutex guards the thread handle and is taken before m_mutex where
 * both are held.
 */
#include "platform/UserDefaults.h"

#include "platform/FileUtil.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <glib.h>
#include <memory>

namespace orvane {

static std::unique_ptr<UserDefaults>& standardSlot()
{
    static std::unique_ptr<UserDefaults> slot;
    return slot;
}

static std::string standardPath() { return Paths::join(Paths::appConfigDir(), "org.orvane.Orvane.plist"); }

UserDefaults& UserDefaults::standard()
{
    auto& slot = standardSlot();
    if (!slot)
        slot = std::make_unique<UserDefaults>(standardPath());
    return *slot;
}

// Ends the old store, so references obtained from standard() before this call must not be used
// afterwards. The next standard() call builds a new store from the path valid then.
void UserDefaults::resetStandard()
{
    auto& slot = standardSlot();
    if (slot)
        slot->synchronize();
    slot.reset();
}

UserDefaults::UserDefaults(std::string path) : m_path(std::move(path)) { load(); }

// The timer callback and the writer thread both use a raw pointer to this store, so both have to
// be finished before the members go away.
UserDefaults::~UserDefaults()
{
    synchronize();
    finishBackgroundSave();
}

void UserDefaults::load()
{
    if (!FileUtil::fileExists(m_path))
        return;
    Error error;
    auto v = PropertyList::readFile(m_path, &error);
    if (v && v->isDictionary()) {
        m_application = v->asDictionary();
        return;
    }
    // Keep the unreadable file for recovery instead of overwriting it later.
    gchar* uuid = g_uuid_string_random();
    std::string copy = m_path + ".corrupt-" + uuid;
    g_free(uuid);
    FileUtil::moveFile(m_path, copy);
    Log::warning("User defaults file %s was unreadable (%s); kept as %s", m_path.c_str(), error.message.c_str(), copy.c_str());
}

static Value valueFromArgument(const std::string& s)
{
    if (s == "YES" || s == "true")
        return Value(true);
    if (s == "NO" || s == "false")
        return Value(false);
    if (!s.empty() && (s[0] == '<' || s[0] == '(' || s[0] == '{')) {
        std::string wrapped = s;
        // A bare fragment needs a root element to parse: "<true/>" becomes "<plist
        // version="1.0"><true/></plist>". Text that does not parse falls through and stays a
        // string.
        if (s.rfind("<plist", 0) != 0 && s.rfind("<?xml", 0) != 0)
            wrapped = "<plist version=\"1.0\">" + s + "</plist>";
        if (auto v = PropertyList::parse(wrapped))
            return *v;
    }
    return Value(s);
}

void UserDefaults::setArguments(const std::vector<std::string>& args)
{
    std::lock_guard lock(m_mutex);
    m_arguments.clear();
    // Stops before the last argument, which has no value after it. From "-A YES file -B" this
    // stores A as true, skips "file" and ignores "-B".
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.size() < 2 || a[0] != '-' || a[1] == '-')
            continue;
        m_arguments[a.substr(1)] = valueFromArgument(args[i + 1]);
        // Steps over the value so that it is not taken for a key: in "-offset -5", "-5" is the
        // value of "offset".
        ++i;
    }
}

void UserDefaults::registerDefaults(const Dictionary& defaults)
{
    std::lock_guard lock(m_mutex);
    for (const auto& [k, v] : defaults)
        m_registration[k] = v;
}

Value UserDefaults::objectForKey(const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    // The first domain that has the key wins. A key given on the command line therefore keeps its
    // value here even after setObject, which changes the application domain alone.
    for (const Dictionary* d : {&m_arguments, &m_application, &m_registration}) {
        auto it = d->find(key);
        if (it != d->end())
            return it->second;
    }
    return {};
}

Value UserDefaults::persistentObjectForKey(const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_application.find(key);
    return it == m_application.end() ? Value() : it->second;
}

void UserDefaults::setObject(const std::string& key, Value value)
{
    {
        std::lock_guard lock(m_mutex);
        if (value.isNull())
            m_application.erase(key);
        else
            m_application[key] = std::move(value);
        m_dirty = true;
        scheduleSave();
    }
    // Posted after the lock is released, so observers do not run while other threads wait for the
    // store. It is posted even if the new value equals the old one.
    NotificationCenter::defaultCenter().post(kDidChangeNotification, this);
}

void UserDefaults::removeObject(const std::string& key) { setObject(key, Value()); }

bool UserDefaults::boolForKey(const std::string& key) const
{
    Value v = objectForKey(key);
    if (v.isString()) {
        const auto& s = v.asString();
        // Other spellings, such as "Yes", count as false.
        return s == "YES" || s == "yes" || s == "true" || s == "TRUE" || s == "1";
    }
    return v.asBool(false);
}

std::int64_t UserDefaults::integerForKey(const std::string& key) const
{
    Value v = objectForKey(key);
    if (v.isString())
        return g_ascii_strtoll(v.asString().c_str(), nullptr, 10);
    return v.asInteger(0);
}

double UserDefaults::doubleForKey(const std::string& key) const
{
    Value v = objectForKey(key);
    if (v.isString())
        return g_ascii_strtod(v.asString().c_str(), nullptr);
    return v.asReal(0);
}

std::string UserDefaults::stringForKey(const std::string& key) const
{
    return objectForKey(key).asString();
}

std::optional<std::string> UserDefaults::optionalStringForKey(const std::string& key) const
{
    Value v = objectForKey(key);
    if (!v.isString())
        return std::nullopt;
    return v.asString();
}

Array UserDefaults::arrayForKey(const std::string& key) const { return objectForKey(key).asArray(); }
Dictionary UserDefaults::dictionaryForKey(const std::string& key) const { return objectForKey(key).asDictionary(); }

Dictionary UserDefaults::persistentDomain() const
{
    std::lock_guard lock(m_mutex);
    return m_application;
}

void UserDefaults::scheduleSave()
{
    // A pending timer covers later changes too and is not pushed back: changes at 0, 200 and 400
    // ms share one save at about 500 ms.
    if (m_saveSource)
        return;
    m_saveSource = g_timeout_add_full(G_PRIORITY_LOW, 500, [](gpointer self) -> gboolean {
        auto* d = static_cast<UserDefaults*>(self);
        {
            std::lock_guard lock(d->m_mutex);
            d->m_saveSource = 0;
        }
        d->saveInBackground();
        return G_SOURCE_REMOVE;
    }, this, nullptr);
}

void UserDefaults::finishBackgroundSave()
{
    std::lock_guard writer(m_writerMutex);
    if (m_writer.joinable())
        m_writer.join();
}

void UserDefaults::saveInBackground()
{
    std::lock_guard writer(m_writerMutex);
    // Keeps writes to the file in order, and is required before m_writer is assigned again:
    // assigning to a joinable std::thread ends the program.
    if (m_writer.joinable())
        m_writer.join();
    Dictionary domain;
    {
        std::lock_guard lock(m_mutex);
        if (!m_dirty)
            return;
        domain = m_application;
        // Cleared when the copy is taken, not after the write, so a change made during the write
        // marks the store dirty again and is not lost.
        m_dirty = false;
    }
    m_writer = std::thread([this, domain = std::move(domain)] {
        if (!writeDomain(domain)) {
            // Written again with the next change, or at the latest by the
            // synchronous save at quit.
            std::lock_guard lock(m_mutex);
            m_dirty = true;
        }
        // Whoever waits in the main loop for the file sees it now.
        g_main_context_wakeup(nullptr);
    });
}

// Takes no lock itself: the writer thread passes its own copy, and synchronize() calls it with
// m_mutex held.
bool UserDefaults::writeDomain(const Dictionary& domain)
{
    Error error;
    FileUtil::removeStaleTemporaryFiles(m_path);
    if (!FileUtil::createDirectories(FileUtil::dirname(m_path), &error) ||
        !PropertyList::writeFile(Value(domain), m_path, PropertyList::Format::XML, &error)) {
        Log::warning("Could not save user defaults to %s: %s", m_path.c_str(), error.message.c_str());
        return false;
    }
    return true;
}

bool UserDefaults::synchronize()
{
    // A timed save still writing ends first, so that this write is the last.
    finishBackgroundSave();
    // Locked only after the writer has been joined, because a writer whose save failed needs this
    // mutex to finish; joining it with the mutex held would deadlock.
    std::lock_guard lock(m_mutex);
    if (m_saveSource) {
        g_source_remove(m_saveSource);
        m_saveSource = 0;
    }
    if (!m_dirty)
        return true;
    // On failure the store stays dirty, so a later save tries again.
    if (!writeDomain(m_application))
        return false;
    m_dirty = false;
    return true;
}

} // namespace orvane

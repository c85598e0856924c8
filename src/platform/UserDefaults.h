#pragma once
// The user-defaults store: an argument domain ("-key value" on the command line),
// the application domain (a property list in $XDG_CONFIG_HOME/orvane/) and the
// registration domain, searched in that order.

#include "platform/Value.h"

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvane {

class UserDefaults {
public:
    static constexpr const char* kDidChangeNotification = "NSUserDefaultsDidChangeNotification";

    // The process's store, reading "<config>/orvane/org.orvane.Orvane.plist".
    static UserDefaults& standard();
    // Forgets the standard store's state and rereads it from the current
    // environment (tests give each test its own folders).
    static void resetStandard();

    explicit UserDefaults(std::string path);
    // Saves pending changes and stops the save timer.
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The argument domain from argv: every "-key value" pair. "YES"/"NO"/"true"/"false"
    // become booleans and property-list text ("<true/>", "<array>...") its value; anything
    // else, numbers included, stays a string (the typed getters convert strings).
    void setArguments(const std::vector<std::string>& args);
    void registerDefaults(const Dictionary& defaults);

    Value objectForKey(const std::string& key) const;          // null when missing
    bool hasKey(const std::string& key) const { return !objectForKey(key).isNull(); }
    // The value of the application domain only (not arguments or registered defaults).
    Value persistentObjectForKey(const std::string& key) const;
    void setObject(const std::string& key, Value value);       // a null value removes
    void removeObject(const std::string& key);

    bool boolForKey(const std::string& key) const;              // "YES"/"true"/"1" strings count
    std::int64_t integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    std::string stringForKey(const std::string& key) const;     // numbers are not converted
    std::optional<std::string> optionalStringForKey(const std::string& key) const;
    Array arrayForKey(const std::string& key) const;
    Dictionary dictionaryForKey(const std::string& key) const;

    void setBool(const std::string& key, bool v) { setObject(key, Value(v)); }
    void setInteger(const std::string& key, std::int64_t v) { setObject(key, Value(v)); }
    void setDouble(const std::string& key, double v) { setObject(key, Value(v)); }
    void setString(const std::string& key, const std::string& v) { setObject(key, Value(v)); }

    // Writes pending changes now (after a timed save still writing), on the
    // calling thread; answers false when the file cannot be written.
    bool synchronize();
    const std::string& path() const { return m_path; }
    Dictionary persistentDomain() const;

private:
    void load();
    void scheduleSave();
    // The timed save: a copy of the changes is written on a thread of its own,
    // so that a change never makes the window's thread wait for the disk.
    void saveInBackground();
    void finishBackgroundSave();
    bool writeDomain(const Dictionary& domain);
    mutable std::recursive_mutex m_mutex;
    std::mutex m_writerMutex;
    std::thread m_writer;
    std::string m_path;
    Dictionary m_arguments;
    Dictionary m_application;
    Dictionary m_registration;
    bool m_dirty = false;
    unsigned m_saveSource = 0;
};

} // namespace orvane

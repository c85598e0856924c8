#pragma once
// The one way profile property-list files are read and written, and the
// process-wide record of what went wrong with them.
//
// Reading falls back to the file's ".bak" copy; writing validates, writes XML
// atomically, keeps the previous valid file as ".bak" when asked and never
// overwrites unreadable bytes before they are preserved as a
// "<file>.corrupt-<UUID>" copy. Failures are recorded per path, logged, and
// announced once with ProfilePersistenceProblemNotification.
//
// Every operation may be called from any thread; the registry is guarded by one
// process-wide recursive lock. The file operations run outside the lock, so a
// caller keeps two writers of the same path apart.

#include "platform/Error.h"
#include "platform/Value.h"

#include <functional>
#include <optional>
#include <string>

namespace orvane {

// Posted on the default centre, always on the main thread and after the
// operation that caused it has returned, with no object and the user info
// {"path": P, "error": {"domain", "code", "message"}} for the first failure of P
// while P has no recorded error, or {"path": P, "recovered": true} the first time
// in the process that P was answered from its ".bak". When P (or its ".bak")
// could not be read, the info also holds "read": true, and "damagedCopy": the
// path of the ".corrupt-" copy kept of the damaged bytes, if one was made.
inline constexpr const char* ProfilePersistenceProblemNotification = "ProfilePersistenceProblem";
inline constexpr const char* kProfilePersistencePathKey = "path";
inline constexpr const char* kProfilePersistenceErrorKey = "error";
inline constexpr const char* kProfilePersistenceRecoveredKey = "recovered";
inline constexpr const char* kProfilePersistenceReadKey = "read";
inline constexpr const char* kProfilePersistenceDamagedCopyKey = "damagedCopy";

class ProfilePersistence {
public:
    // Accepts or refuses a parsed property list; an empty validator accepts all.
    using Validator = std::function<bool(const Value&)>;

    // Error codes of this class (domain Error::kCocoaDomain).
    static constexpr long kErrorFileReadCorrupt = 259;   // neither the file nor its ".bak" is valid
    static constexpr long kErrorUnknown = 512;           // a failure reported without an error
    static constexpr long kErrorRemoveIsFolder = 514;    // removal asked for a folder
    static constexpr long kErrorValidationFailed = 3852; // the list to write failed its validator

    // The file's property list, else its ".bak"'s; nothing when neither is valid
    // (a file that never existed is not an error). A damaged file is kept as a
    // ".corrupt-" copy at once, so the problem can say where.
    static std::optional<Value> readPropertyListAtPath(const std::string& path, const Validator& validator = {});
    static bool writePropertyList(const Value& plist, const std::string& toPath, bool backup,
                                  const Validator& validator = {});
    // True when no file is at the path afterwards.
    static bool removeFileAtPath(const std::string& path);
    // Removes "<path>.bak", "<path>.corrupt-*" and "<path>.bak.corrupt-*".
    static bool removeRecoveryFilesAtPath(const std::string& path);
    // True when the bytes at the path are safe in a ".corrupt-" copy (or there is no file).
    static bool preserveFileAtPath(const std::string& path);
    // The ".corrupt-" copy made of the path's bytes in this process, if any.
    static std::optional<std::string> preservedCopyOfPath(const std::string& path);

    // Records and announces that the file at the path (one that is not a property
    // list) could not be read and that its owner kept it as `damagedCopy`.
    static void reportDamagedFile(const std::string& path, const std::string& damagedCopy);

    // Records and announces a failure; a null error counts as kErrorUnknown.
    static void reportError(const Error* error, const std::string& atPath);
    static void reportError(const Error& error, const std::string& atPath) { reportError(&error, atPath); }
    static void clearErrorAtPath(const std::string& path);
    static std::optional<Error> errorAtPath(const std::string& path);
    static bool hasErrors();

    // The user-info form of an error in the notification.
    static Value errorDictionary(const Error& error);

    // Forgets the whole registry (tests start each case from a clean process state).
    static void resetForTesting();

private:
    // Records and announces a failure, with more user info for the notification.
    static void report(const Error& error, const std::string& atPath, const Value& moreInfo);
};

} // namespace orvane

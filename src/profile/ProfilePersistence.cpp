/*
 * Reads, replaces and removes property lists while keeping bytes that may still be needed. A read
 * tries readValid on the file and then on its ".bak"; a write converts the new list first, checks
 * the bytes on disk next and replaces them last. Both hand invalid bytes to preserveFileAtPath and
 * failures to report. The registry links the calls: report announces a failure only if the path
 * has no recorded error, and a successful write or removal clears that record, while a successful
 * read leaves it.
 */
#include "profile/ProfilePersistence.h"

#include "platform/FileUtil.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "toolkit/StringExtras.h"

#include <cerrno>
#include <dirent.h>
#include <glib.h>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>

namespace orvane {

namespace {

// The whole content is kept so that preserveFileAtPath can tell damage it has already saved from
// new damage at the same path.
struct PreservedCopy {
    std::string bytes;
    std::string archive;
};

struct Registry {
    std::recursive_mutex lock;
    // Holds the latest failure of a path. The absence of an entry is what lets report announce the
    // next one.
    std::map<std::string, Error> errors;
    std::map<std::string, PreservedCopy> preserved;
    // Paths already announced as answered from their ".bak". Only resetForTesting takes entries
    // out.
    std::set<std::string> recovered;
};

Registry& registry()
{
    static Registry* r = new Registry; // lives until the process ends
    return *r;
}

// Posts on the main thread once the current operation has returned, whichever
// thread it ran on.
void postLater(Value userInfo)
{
    // The heap copy belongs to the idle source: GLib calls the second function to delete it when
    // the source is removed, whether or not the callback has run.
    auto* info = new Value(std::move(userInfo));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* v = static_cast<Value*>(data);
            NotificationCenter::defaultCenter().post(ProfilePersistenceProblemNotification, nullptr, *v);
            return G_SOURCE_REMOVE;
        },
        info, [](gpointer data) { delete static_cast<Value*>(data); });
}

bool isMissingFile(const Error& e) { return e.domain == Error::kPOSIXDomain && e.code == ENOENT; }

// Reads and parses a file; answers the list when it parses and is accepted.
// readError is set only when the read itself failed.
std::optional<Value> readValid(const std::string& path, const ProfilePersistence::Validator& validator,
                               std::optional<Error>& readError)
{
    std::string bytes;
    Error error;
    if (!FileUtil::readFile(path, bytes, &error)) {
        readError = error;
        return std::nullopt;
    }
    // From here on readError stays unset, so an empty answer tells the callers that the bytes were
    // there but were damaged or refused.
    auto v = PropertyList::parse(bytes);
    if (!v || (validator && !validator(*v)))
        return std::nullopt;
    return v;
}

bool bytesAreValid(const std::string& bytes, const ProfilePersistence::Validator& validator)
{
    auto v = PropertyList::parse(bytes);
    return v && (!validator || validator(*v));
}

} // namespace

Value ProfilePersistence::errorDictionary(const Error& error)
{
    return Value::dictionary({{"domain", error.domain}, {"code", Value(error.code)}, {"message", error.message}});
}

std::optional<Value> ProfilePersistence::readPropertyListAtPath(const std::string& path, const Validator& validator)
{
    std::optional<Error> fileError;
    if (auto v = readValid(path, validator, fileError))
        return v;
    // Bytes that were read but are not a valid list are kept aside before anything
    // else happens to them.
    std::optional<std::string> damagedCopy;
    if (!fileError && preserveFileAtPath(path))
        damagedCopy = preservedCopyOfPath(path);

    const std::string bak = path + ".bak";
    std::optional<Error> bakError;
    if (auto v = readValid(bak, validator, bakError)) {
        bool first = false;
        {
            auto& r = registry();
            std::lock_guard guard(r.lock);
            // The insertion succeeds only for the first thread to add the path, so simultaneous
            // readers announce one recovery between them.
            first = r.recovered.insert(path).second;
        }
        if (first) {
            Value info = Value::dictionary({{kProfilePersistencePathKey, path}, {kProfilePersistenceRecoveredKey, true}});
            // A file that is merely missing gets no "read" flag; a damaged one, or one that failed
            // with another error such as EACCES, does.
            if (!fileError || !isMissingFile(*fileError))
                info.set(kProfilePersistenceReadKey, true);
            if (damagedCopy)
                info.set(kProfilePersistenceDamagedCopyKey, *damagedCopy);
            postLater(std::move(info));
        }
        return v;
    }
    // The copy of the ".bak" is named only if the file itself gave none.
    if (!damagedCopy && !bakError && FileUtil::fileExists(bak) && preserveFileAtPath(bak))
        damagedCopy = preservedCopyOfPath(bak);

    Value readInfo = Value::dictionary({{kProfilePersistenceReadKey, true}});
    if (damagedCopy)
        readInfo.set(kProfilePersistenceDamagedCopyKey, *damagedCopy);
    // Real read errors come first, then the never-written case, and what remains is damage. With a
    // missing file and an unparsable ".bak", fileError is ENOENT and bakError is unset, so the
    // first three tests fail and kErrorFileReadCorrupt is reported.
    if (fileError && !isMissingFile(*fileError))
        report(*fileError, path, readInfo);
    else if (bakError && !isMissingFile(*bakError))
        report(*bakError, path, readInfo);
    else if (fileError && bakError && !FileUtil::fileExists(path) && !FileUtil::fileExists(bak))
        return std::nullopt; // never written
    else
        report(Error(Error::kCocoaDomain, kErrorFileReadCorrupt,
                     "The file " + FileUtil::basename(path) + " could not be read because it is damaged"),
               path, readInfo);
    return std::nullopt;
}

bool ProfilePersistence::writePropertyList(const Value& plist, const std::string& path, bool backup,
                                           const Validator& validator)
{
    // The new list is validated and converted before the disk is touched, so a refused list leaves
    // the file and its ".bak" as they were.
    if (validator && !validator(plist)) {
        reportError(Error(Error::kCocoaDomain, kErrorValidationFailed,
                          "The data for " + FileUtil::basename(path) + " is not valid"),
                    path);
        return false;
    }
    Error error;
    // Bytes that would not read back never replace the file.
    auto xml = PropertyList::toCheckedXML(plist, &error);
    if (!xml) {
        reportError(error, path);
        return false;
    }

    // What earlier interrupted writes of this file left behind goes first.
    FileUtil::removeStaleTemporaryFiles(path);
    if (backup)
        FileUtil::removeStaleTemporaryFiles(path + ".bak");

    if (FileUtil::fileExists(path)) {
        std::string previous;
        // Bytes that cannot be read cannot be preserved or backed up either, so the write stops.
        if (!FileUtil::readFile(path, previous, &error)) {
            reportError(error, path);
            return false;
        }
        // Damaged bytes are set aside and do not become the ".bak", so an older valid backup
        // survives this write.
        if (!bytesAreValid(previous, validator)) {
            if (!preserveFileAtPath(path))
                return false;
        } else if (backup) {
            const std::string bak = path + ".bak";
            if (FileUtil::fileExists(bak)) {
                // The read error can be dropped because preserveFileAtPath reads the ".bak" again
                // and reports a failure itself.
                std::optional<Error> ignored;
                if (!readValid(bak, validator, ignored) && !preserveFileAtPath(bak))
                    return false;
            }
            // The backup is replaced before the file. With A in ".bak", B in the file and C to
            // write, ".bak" becomes B and then the file becomes C, so a stop between the two steps
            // leaves B in both.
            if (!FileUtil::writeFileAtomically(bak, previous, &error)) {
                reportError(error, path);
                return false;
            }
            clearErrorAtPath(bak);
        }
    }

    if (!FileUtil::writeFileAtomically(path, *xml, &error)) {
        reportError(error, path);
        return false;
    }
    clearErrorAtPath(path);
    return true;
}

std::optional<std::string> ProfilePersistence::preservedCopyOfPath(const std::string& path)
{
    auto& r = registry();
    std::lock_guard guard(r.lock);
    auto it = r.preserved.find(path);
    if (it == r.preserved.end())
        return std::nullopt;
    return it->second.archive;
}

bool ProfilePersistence::preserveFileAtPath(const std::string& path)
{
    // Without a file there is nothing to lose, so the caller may go on to write.
    if (!FileUtil::fileExists(path))
        return true;
    std::string bytes;
    Error error;
    if (!FileUtil::readFile(path, bytes, &error)) {
        reportError(error, path);
        return false;
    }
    auto& r = registry();
    {
        std::lock_guard guard(r.lock);
        auto it = r.preserved.find(path);
        // The archive must still exist, as it may have been deleted since it was recorded.
        if (it != r.preserved.end() && it->second.bytes == bytes && FileUtil::fileExists(it->second.archive))
            return true;
    }
    // A copy an earlier run made of the same bytes serves again.
    const std::string folder = FileUtil::dirname(path);
    const std::string prefix = FileUtil::basename(path) + ".corrupt-";
    for (const auto& name : FileUtil::listDirectory(folder)) {
        // 36 is the length of a UUID in text form: for "a.plist" the prefix has 16 characters and
        // a matching name 52.
        if (name.rfind(prefix, 0) != 0 || name.size() != prefix.size() + 36)
            continue;
        const std::string existing = folder + "/" + name;
        struct stat st;
        // lstat keeps symbolic links out, and the size test avoids reading a copy that cannot be
        // equal.
        if (::lstat(existing.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || std::uint64_t(st.st_size) != bytes.size())
            continue;
        std::string existingBytes;
        if (FileUtil::readFile(existing, existingBytes) && existingBytes == bytes) {
            std::lock_guard guard(r.lock);
            r.preserved[path] = PreservedCopy{std::move(bytes), existing};
            return true;
        }
    }
    std::string archive = path + ".corrupt-" + StringUtils::stringWithUUID().value_or("");
    if (!FileUtil::writeFileAtomically(archive, bytes, &error)) {
        reportError(error, path);
        return false;
    }
    std::lock_guard guard(r.lock);
    r.preserved[path] = PreservedCopy{std::move(bytes), std::move(archive)};
    return true;
}

bool ProfilePersistence::removeFileAtPath(const std::string& path)
{
    if (FileUtil::isDirectory(path)) {
        // A folder (also one reached through a symbolic link) is never removed here.
        reportError(Error(Error::kCocoaDomain, kErrorRemoveIsFolder,
                          FileUtil::basename(path) + " is a folder and was not removed"),
                    path);
        return false;
    }
    // A missing file is the wanted result, so it also clears an error left by an earlier attempt.
    if (!FileUtil::fileExists(path)) {
        clearErrorAtPath(path);
        return true;
    }
    Error error;
    if (!FileUtil::removeFile(path, &error)) {
        reportError(error, path);
        return false;
    }
    clearErrorAtPath(path);
    return true;
}

bool ProfilePersistence::removeRecoveryFilesAtPath(const std::string& path)
{
    bool ok = removeFileAtPath(path + ".bak");
    const std::string folder = FileUtil::dirname(path);
    DIR* d = ::opendir(folder.c_str());
    if (!d) {
        reportError(Error::posix(errno, folder), path);
        return false;
    }
    // The names are collected first because deleting entries while readdir is still running may
    // change what it returns.
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d))
        names.emplace_back(e->d_name);
    ::closedir(d);

    const std::string base = FileUtil::basename(path);
    const std::string corrupt = base + ".corrupt-";
    // Copies of a damaged ".bak" need their own prefix, since "a.plist.bak.corrupt-" does not
    // begin with "a.plist.corrupt-".
    const std::string bakCorrupt = base + ".bak.corrupt-";
    for (const auto& name : names) {
        if (name.rfind(corrupt, 0) == 0 || name.rfind(bakCorrupt, 0) == 0) {
            // One failed removal does not stop the rest; removeFileAtPath records it under the
            // copy's own path.
            if (!removeFileAtPath(folder + "/" + name))
                ok = false;
        }
    }
    return ok;
}

void ProfilePersistence::reportDamagedFile(const std::string& path, const std::string& damagedCopy)
{
    report(Error(Error::kCocoaDomain, kErrorFileReadCorrupt,
                 "The file " + FileUtil::basename(path) + " could not be read because it is damaged"),
           path, Value::dictionary({{kProfilePersistenceReadKey, true}, {kProfilePersistenceDamagedCopyKey, damagedCopy}}));
}

void ProfilePersistence::reportError(const Error* error, const std::string& path)
{
    report(error ? *error : Error(Error::kCocoaDomain, kErrorUnknown, "An unknown error occurred"), path, Value());
}

void ProfilePersistence::report(const Error& e, const std::string& path, const Value& moreInfo)
{
    bool hadError = false;
    {
        auto& r = registry();
        std::lock_guard guard(r.lock);
        auto it = r.errors.find(path);
        hadError = it != r.errors.end();
        // The newest error replaces the recorded one even when it is not announced, so errorAtPath
        // can differ from what the notification said.
        r.errors[path] = e;
    }
    Log::warning("Profile persistence failed (%s, domain %s, code %ld)", FileUtil::basename(path).c_str(),
                 e.domain.c_str(), e.code);
    if (!hadError) {
        Value info = moreInfo.isDictionary() ? moreInfo : Value::dictionary({});
        info.set(kProfilePersistencePathKey, path);
        info.set(kProfilePersistenceErrorKey, errorDictionary(e));
        postLater(std::move(info));
    }
}

void ProfilePersistence::clearErrorAtPath(const std::string& path)
{
    auto& r = registry();
    std::lock_guard guard(r.lock);
    // Forgetting the error also re-arms the notification: the next failure at this path is
    // announced again.
    r.errors.erase(path);
}

std::optional<Error> ProfilePersistence::errorAtPath(const std::string& path)
{
    auto& r = registry();
    std::lock_guard guard(r.lock);
    auto it = r.errors.find(path);
    if (it == r.errors.end())
        return std::nullopt;
    return it->second;
}

bool ProfilePersistence::hasErrors()
{
    auto& r = registry();
    std::lock_guard guard(r.lock);
    // Errors recorded under ".bak" or ".corrupt-" paths count too.
    return !r.errors.empty();
}

void ProfilePersistence::resetForTesting()
{
    auto& r = registry();
    std::lock_guard guard(r.lock);
    r.errors.clear();
    r.preserved.clear();
    r.recovered.clear();
}

} // namespace orvane

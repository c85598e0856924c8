/*
 * Keeps one folder per kind of file in the user defaults and fits a chosen file's name to a choice
 * made in the panel. Folders are stored without a look at the disk; the check comes when a panel
 * opens, so one deleted since then falls through to the next candidate. Fitting a name shares no
 * state with either step.
 */
#include "toolkit/FilePanelRules.h"

#include "platform/FileUtil.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"

namespace orvane {

namespace {

// One dictionary in the user defaults: kind of file → the folder last used for it.
constexpr const char* kFoldersKey = "FilePanelLastFolders";

} // namespace

std::string FilePanelRules::startingFolder(UserDefaults& defaults, const std::string& kind)
{
    if (!kind.empty()) {
        Dictionary folders = defaults.dictionaryForKey(kFoldersKey);
        if (auto it = folders.find(kind); it != folders.end() && it->second.isString()) {
            const std::string& last = it->second.asString();
            if (!last.empty() && last[0] == '/' && FileUtil::isDirectory(last))
                return last;
        }
    }
    std::string documents = Paths::documentsDir();
    if (!documents.empty() && FileUtil::isDirectory(documents))
        return documents;
    return Paths::homeDir();
}

void FilePanelRules::rememberChosenFile(UserDefaults& defaults, const std::string& kind, const std::string& path)
{
    if (kind.empty() || path.empty() || path[0] != '/')
        return;
    std::string folder = FileUtil::dirname(path);
    Dictionary folders = defaults.dictionaryForKey(kFoldersKey);
    auto it = folders.find(kind);
    if (it != folders.end() && it->second.isString() && it->second.asString() == folder)
        return;
    // The whole dictionary is written back under one key, so the entry goes into the one just
    // read; starting from an empty one would lose the other kinds.
    folders[kind] = Value(folder);
    defaults.setObject(kFoldersKey, Value(std::move(folders)));
}

std::string FilePanelRules::fittedPath(const std::string& path, std::size_t choice, const NameForChoice& nameForChoice)
{
    if (!nameForChoice)
        return path;
    std::string name = FileUtil::basename(path);
    std::string fitted = nameForChoice(name, choice);
    // An empty answer keeps the chosen name, so the result is not cut down to its folder.
    if (fitted.empty() || fitted == name)
        return path;
    return Paths::join(FileUtil::dirname(path), fitted);
}

} // namespace orvane

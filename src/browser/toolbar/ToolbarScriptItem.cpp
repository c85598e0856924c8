/*
 * Finds executable files under a scripts folder, names them by prefixed path and runs one on
 * request. The walk and runScript share the same two tests, isExecutableFile and liesInside, so a
 * file that changed after it was listed is tested again before it starts. A run ends in one
 * Completion call: at once when the start fails, otherwise from a GLib child watch, which needs a
 * running main loop.
 */
#include "browser/toolbar/ToolbarScriptItem.h"

#include "profile/AppStrings.h"
#include "profile/PreferenceManager.h"
#include "browser/toolbar/BrowserToolbarModel.h"
#include "platform/FileUtil.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <sys/wait.h>

namespace orvane {

namespace {

constexpr const char* kPrefix = ToolbarItemIdentifiers::kScriptItemIdentifierPrefix;

// stat follows links, so a link to a program counts. The regular-file test is needed because
// folders usually carry the execute permission too.
bool isExecutableFile(const std::string& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> realPath(const std::string& path)
{
    char buf[PATH_MAX];
    if (!::realpath(path.c_str(), buf))
        return std::nullopt;
    return std::string(buf);
}

// Whether the file, with links resolved, lies inside the folder.
bool liesInside(const std::string& path, const std::string& folder)
{
    auto p = realPath(path);
    auto f = realPath(folder);
    if (!p || !f)
        return false;
    // The closing slash keeps a sibling such as "/p/Scripts2/a" from matching the folder
    // "/p/Scripts".
    std::string prefix = *f + "/";
    return p->compare(0, prefix.size(), prefix) == 0;
}

void walk(const std::string& folder, const std::string& root, std::vector<std::string>& out, int depth)
{
    // The top folder has depth 0, so folders up to 32 levels below it are listed and deeper ones
    // are left out.
    if (depth > 32)
        return;
    auto names = FileUtil::listDirectory(folder);
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        std::string path = Paths::join(folder, name);
        struct stat lst{};
        // lstat does not follow links, so a linked folder is not entered and cannot lead the walk
        // round in a loop. A linked file is still judged by its target below.
        if (::lstat(path.c_str(), &lst) != 0)
            continue;
        if (S_ISDIR(lst.st_mode)) {
            walk(path, root, out, depth + 1);
            continue;
        }
        if (isExecutableFile(path) && liesInside(path, root))
            out.push_back(kPrefix + path);
    }
}

} // namespace

std::string ToolbarScriptItem::scriptsFolder()
{
    return Paths::join(PreferenceManager::sharedInstance().profilePath(), "Scripts");
}

std::vector<std::string> ToolbarScriptItem::scriptItemIdentifiers() { return scriptItemIdentifiers(scriptsFolder()); }

std::vector<std::string> ToolbarScriptItem::scriptItemIdentifiers(const std::string& folder)
{
    std::vector<std::string> out;
    if (FileUtil::isDirectory(folder))
        walk(folder, folder, out, 0);
    return out;
}

std::optional<ToolbarScriptItem> ToolbarScriptItem::initWithItemIdentifier(const std::string& identifier)
{
    if (identifier.rfind(kPrefix, 0) != 0)
        return std::nullopt;
    return ToolbarScriptItem(identifier);
}

std::string ToolbarScriptItem::scriptPath() const { return m_identifier.substr(std::string(kPrefix).size()); }

std::string ToolbarScriptItem::scriptName() const
{
    return FileUtil::deletingExtension(FileUtil::basename(scriptPath()));
}

std::string ToolbarScriptItem::paletteLabel() const
{
    return AppStrings::formatString("%@: %@", {localizedString("ScriptItem"), scriptName()});
}

std::string ToolbarScriptItem::toolTip() const
{
    return AppStrings::formatString(localizedString("ScriptItemToolTipFormat"), {scriptName()});
}

void ToolbarScriptItem::runScript(Completion completion) const { runScript(scriptsFolder(), std::move(completion)); }

void ToolbarScriptItem::runScript(const std::string& folder, Completion completion) const
{
    const std::string path = scriptPath();
    auto fail = [&](const std::string& message) {
        Log::warning("Error loading script at %s: %s", path.c_str(), message.c_str());
        if (completion)
            completion({Result::Kind::LoadFailed, message});
    };
    // The identifier may come from a saved toolbar, so the path is tested here again and not taken
    // from the last walk.
    if (!isExecutableFile(path) || !liesInside(path, folder)) {
        fail("not an executable file in the scripts folder");
        return;
    }
    // The path is the whole argument list, so spaces or shell characters in it have no special
    // meaning.
    gchar* argv[] = {const_cast<gchar*>(path.c_str()), nullptr};
    GPid pid = 0;
    GError* error = nullptr;
    std::string workingDir = Paths::homeDir();
    // G_SPAWN_DO_NOT_REAP_CHILD is required for the child watch below; without it GLib reaps the
    // child itself and the exit status is lost.
    if (!g_spawn_async(workingDir.c_str(), argv, nullptr,
                       GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDIN_FROM_DEV_NULL), nullptr, nullptr, &pid,
                       &error)) {
        std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        fail(message);
        return;
    }
    // The completion must outlive this call, so it moves to the heap and the watch callback frees
    // it. It moves only after a successful start because fail still uses it before then.
    auto* done = new Completion(std::move(completion));
    g_child_watch_add(pid, [](GPid child, gint status, gpointer data) {
        std::unique_ptr<Completion> done(static_cast<Completion*>(data));
        g_spawn_close_pid(child);
        Result result;
        // The exit code is meaningful only after a normal exit, so signals are looked at first.
        // Another signal, such as SIGKILL, falls through to Failed.
        if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGINT || WTERMSIG(status) == SIGTERM)) {
            result.kind = Result::Kind::Cancelled;
        } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            result.kind = Result::Kind::Failed;
            result.message = localizedString("The script returned an error.");
        }
        if (*done)
            (*done)(result);
    }, done);
}

} // namespace orvane

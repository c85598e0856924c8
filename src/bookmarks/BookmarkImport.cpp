/*
 * Finds bookmark files left by other browsers under a home folder, reads chosen files into
 * detached folder trees, and merges the result into the bookmark tree as one undoable step. An
 * import runs in two halves joined by a BookmarkImportResult: a worker thread reads and trims
 * every file, then the main thread appends the finished folder to mBookmarkRoot. The worker must
 * not touch the live tree, and the merge must run after reading has ended. Export hands the live
 * root to the HTML or Safari converter and returns its result.
 */
#include "bookmarks/BookmarkImport.h"

#include "bookmarks/BookmarkManager.h"
#include "bookmarks/HTMLBookmarkConverter.h"
#include "bookmarks/OperaBookmarkConverter.h"
#include "bookmarks/SafariBookmarkConverter.h"
#include "platform/FileUtil.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "profile/AppStrings.h"
#include "toolkit/FileManagerExtras.h"

#include <glib.h>

namespace orvane {

namespace {

// Yields nothing only when the folder has no profile subdirectory. The returned path is not
// checked for existence, so callers test it themselves.
std::optional<std::string> fileInNewestProfile(const std::string& profilesFolder, const char* name)
{
    auto profile = FileManagerUtils::lastModifiedSubdirectoryAtPath(profilesFolder);
    if (!profile)
        return std::nullopt;
    return Paths::join(*profile, name);
}

bool existsAtStandardizedPath(const std::string& path)
{
    return FileUtil::fileExists(FileManagerUtils::standardizePath(path));
}

// Returns the extension without its dot, so "Old.HTML" gives "html". A name with no dot, or with
// its only dot in front as in ".html", has no extension and gives an empty string.
std::string lowercaseExtension(const std::string& path)
{
    std::string name = FileUtil::basename(path);
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    // The ASCII conversion ignores the locale, so the comparisons with "html" or "adr" behave the
    // same everywhere. GLib allocates the result, hence the copy and g_free.
    char* lower = g_ascii_strdown(name.c_str() + dot + 1, -1);
    std::string out = lower;
    g_free(lower);
    return out;
}

} // namespace

// ---- Known files ----

std::optional<std::string> BookmarkImportSources::saltedBookmarkPathForProfile(const std::string& profilesFolder)
{
    return fileInNewestProfile(profilesFolder, "bookmarks.html");
}

std::optional<std::string> BookmarkImportSources::saltedPlacesPathForProfile(const std::string& profilesFolder)
{
    return fileInNewestProfile(profilesFolder, "places.sqlite");
}

std::vector<BookmarkImportEntry> BookmarkImportSources::availableFiles(const std::string& home)
{
    std::vector<BookmarkImportEntry> list;
    auto add = [&](const std::string& title, const std::optional<std::string>& path) {
        if (!path || !existsAtStandardizedPath(*path))
            return false;
        // Inserting at the front reverses the order of the calls below: a Firefox entry comes
        // first and the Netscape one last.
        list.insert(list.begin(), BookmarkImportEntry{title, {FileManagerUtils::standardizePath(*path)}});
        return true;
    };
    auto at = [&](const char* relative) { return Paths::join(home, relative); };

    add("Netscape/Mozilla/SeaMonkey 1.x", saltedBookmarkPathForProfile(at(".mozilla/default")));
    add("SeaMonkey 2", saltedBookmarkPathForProfile(at(".mozilla/seamonkey")));
    // The older Opera file is offered only when bookmarks.adr does not exist, so there is at most
    // one Opera entry.
    if (!add("Opera", at(".opera/bookmarks.adr")))
        add("Opera", at(".opera/opera6.adr"));

    // Firefox: a profile with places.sqlite keeps its bookmarks where no reader
    // goes, so no entry is offered for an old bookmarks.html beside it.
    auto places = saltedPlacesPathForProfile(at(".mozilla/firefox"));
    if (!places || !existsAtStandardizedPath(*places)) {
        for (const char* folder : {".mozilla/firefox", ".phoenix/default"}) {
            // The first folder with a profile subdirectory ends the search, whether or not add()
            // then finds a bookmarks.html in it.
            if (auto path = saltedBookmarkPathForProfile(at(folder))) {
                add("Mozilla Firefox 2", path);
                break;
            }
        }
    }
    return list;
}

std::string BookmarkImportSources::folderTitleForEntry(const std::string& entryTitle)
{
    if (entryTitle == "Internet Explorer")
        return localizedString("Imported IE Favorites");
    return AppStrings::formatString(localizedString("Imported %@ Bookmarks"), {entryTitle});
}

std::string BookmarkImportSources::chosenFileFolderTitle() { return localizedString("Imported Bookmarks"); }

// Relies on index counting the files read before the failure, which makes it the position of the
// failed file: with three paths and index 2, the third one is named. Empty when the import
// succeeded.
std::string BookmarkImportResult::failedFileName() const
{
    if (flag || index >= paths.size())
        return {};
    return FileUtil::basename(paths[index]);
}

// ---- Reading on the import thread ----

BookmarkFolderPtr BookmarkManager::importPropertyListFile(const std::string& path, BookmarkImportLimits* limits)
{
    auto plist = PropertyList::readFile(path);
    if (!plist || !plist->isDictionary())
        return nullptr;
    // The Safari reader goes first; a list it does not accept is then tried as the native form.
    if (auto folder = SafariBookmarkConverter::safariBookmarkConverter().bookmarksFromPropertyList(*plist, limits))
        return folder;
    // The program's own bookmark list: read into a new untitled folder.
    auto folder = BookmarkFolder::create();
    // A native list is taken whole or not at all: readNativeDictionary() returns false as soon as
    // one entry was kept unread, and the file is then rejected.
    if (!plist->get(kBMChildrenKey).isArray() || !folder->readNativeDictionary(*plist))
        return nullptr;
    folder->setTitle(std::string());
    // The list may carry flags such as root or toolbar, which must not be held by an ordinary
    // imported folder.
    folder->setSpecialFlag(0);
    return folder;
}

// Picks a reader by extension, then falls back to Opera and finally HTML, so a misnamed file can
// still be read. The property list reader is tried only for extensions other than adr, html and
// htm. Null means that no reader accepted the file.
BookmarkFolderPtr BookmarkManager::readImportFile(const std::string& path, BookmarkImportLimits* limits)
{
    enum class Reader { Opera, HTML, PropertyList };
    auto read = [&](Reader reader) -> BookmarkFolderPtr {
        // Each attempt counts into its own limits, added to the caller's only on success, so a
        // failed reader leaves no counts behind.
        BookmarkImportLimits counted;
        BookmarkFolderPtr folder;
        switch (reader) {
        case Reader::Opera:
            folder = OperaBookmarkConverter::operaBookmarkConverter().bookmarksFromFile(path, &counted);
            break;
        case Reader::HTML:
            folder = HTMLBookmarkConverter::htmlBookmarkConverter().bookmarksFromFile(path, &counted);
            break;
        case Reader::PropertyList:
            folder = importPropertyListFile(path, &counted);
            break;
        }
        if (folder && limits)
            *limits += counted;
        return folder;
    };
    std::string extension = lowercaseExtension(path);
    BookmarkFolderPtr folder;
    if (extension == "adr" || extension.empty())
        folder = read(Reader::Opera);
    else if (extension == "html" || extension == "htm")
        folder = read(Reader::HTML);
    else
        folder = read(Reader::PropertyList);
    if (!folder)
        folder = read(Reader::Opera);
    if (!folder)
        folder = read(Reader::HTML);
    return folder;
}

// Reads the files in order and stops at the first failure, keeping what was read before it. If the
// third of three files fails, flag is false, index is 2, and the folder still holds the first two.
BookmarkImportResult BookmarkManager::importBookmarksThreadEntry(const BookmarkImportRequest& request)
{
    // Only this thread's edits are silenced: the detached tree it builds is
    // announced by the merge, and what the user edits meanwhile still is.
    startSuppressingChangeNotificationsOnThisThread();
    BookmarkImportResult result;
    result.paths = request.paths;
    result.flag = true;
    for (std::size_t i = 0; i < request.paths.size(); ++i) {
        BookmarkImportLimits limits;
        auto folder = readImportFile(request.paths[i], &limits);
        if (!folder) {
            result.flag = false;
            break;
        }
        // Whatever a reader built, it is brought within what can be stored
        // before it reaches the tree, so no later save can fail on it.
        limits.enforce(*folder, HTMLBookmarkConverter::kMaxImportNesting, kMaxChildren);
        folder->setTitle(i < request.titles.size() ? request.titles[i] : localizedString("Imported Bookmarks"));
        // The first file's folder becomes the container, and later files become subfolders after
        // its own children. When it is full, a later file's whole folder is left out and counted
        // as one dropped item.
        if (!result.folder)
            result.folder = folder;
        else if (result.folder->count() < kMaxChildren)
            result.folder->appendChild(folder);
        else
            ++limits.droppedItems;
        result.limits += limits;
        ++result.index;
    }
    // Gives callers a non-null folder even when no file was read; index 0 keeps this empty one out
    // of the tree.
    if (!result.folder)
        result.folder = BookmarkFolder::bookmarkFolderWithTitle(localizedString("Imported Bookmarks"));
    stopSuppressingChangeNotificationsOnThisThread();
    return result;
}

void BookmarkManager::importBookmarks(BookmarkImportRequest request, ImportCompletion completion)
{
    std::weak_ptr<bool> alive = mAlive;
    mWorkers.start([this, alive, request = std::move(request), completion = std::move(completion)]() mutable {
        BookmarkImportResult result = importBookmarksThreadEntry(request);
        // The thread hands its tree to the main thread, keeping nothing of it, and
        // ends: the tree is touched only there from now on, and nothing holds the
        // thread back from ending when the program quits before the merge.
        performOnMainThread([this, alive, result = std::move(result), completion = std::move(completion)]() mutable {
            // Checked on the main thread just before the manager is used, because it may have been
            // destroyed while the task was queued. The completion is then not called either.
            if (!alive.lock())
                return;
            importBookmarksThreadReturn(result);
            if (completion)
                completion(result);
        });
    });
}

// Runs on the main thread. A result with flag false is still merged if at least one file was read.
void BookmarkManager::importBookmarksThreadReturn(BookmarkImportResult& result)
{
    // When the first file already failed there is nothing to add.
    if (!mBookmarkRoot || !result.folder || result.index == 0)
        return;
    if (mBookmarkRoot->count() >= kMaxChildren) {
        Log::warning("Bookmark import: the collections are full; nothing was added");
        // The refused tree counts as one dropped item, however many bookmarks it holds, and merged
        // is not set.
        result.limits.droppedItems += 1;
        return;
    }
    UndoManager* um = undoManager();
    if (um)
        um->beginUndoGrouping();
    mBookmarkRoot->appendChild(result.folder);
    if (um) {
        um->endUndoGrouping();
        um->setActionName(localizedString("Import Bookmarks"));
    }
    result.merged = true;
    bookmarkItemsAdded({result.folder});
}

// ---- Export ----

bool BookmarkManager::writeHTMLFile(const std::string& path) const
{
    return HTMLBookmarkConverter::htmlBookmarkConverter().writeBookmarks(mBookmarkRoot, path);
}

bool BookmarkManager::writeSafariFile(const std::string& path) const
{
    return SafariBookmarkConverter::safariBookmarkConverter().writeBookmarks(mBookmarkRoot, path);
}

} // namespace orvane

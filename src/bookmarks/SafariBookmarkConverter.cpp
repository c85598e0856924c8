/*
 * Turns a Safari property list into a bookmark folder tree and a tree back into such a list.
 * Reading goes from file to property list to the recursive readFolder(), which counts what it had
 * to drop or flatten in the limits object shared by the whole run. Writing recurses through
 * safariDictionaryForBookmarkItem(), which picks the dictionary form for the kind of item; a null
 * value from it means that the item has no place in the output.
 */
#include "bookmarks/SafariBookmarkConverter.h"

#include "bookmarks/BookmarkManager.h"
#include "bookmarks/HTMLBookmarkConverter.h"
#include "platform/Log.h"
#include "toolkit/FileManagerExtras.h"

namespace orvane {

BookmarkFolderPtr SafariBookmarkConverter::bookmarksFromFile(const std::string& path, BookmarkImportLimits* limits) const
{
    auto plist = PropertyList::readFile(path);
    if (!plist || !plist->isDictionary()) {
        Log::warning("Unable to read plist file.");
        // Null means failure; a valid list without bookmarks gives an empty folder instead.
        return nullptr;
    }
    return bookmarksFromPropertyList(*plist, limits);
}

BookmarkFolderPtr SafariBookmarkConverter::bookmarksFromPropertyList(const Value& plist, BookmarkImportLimits* limits) const
{
    // Only the presence of the key is tested here, not its value; the types of the children are
    // checked in readFolder().
    if (!plist.has("WebBookmarkType")) {
        Log::warning("Plist file is not in Safari format.");
        return nullptr;
    }
    // Takes the counts when the caller passes no limits, so that readFolder() can count without
    // testing for null.
    BookmarkImportLimits ignored;
    auto folder = BookmarkFolder::create();
    readFolder(plist, *folder, 0, limits ? *limits : ignored);
    return folder;
}

// Fills a folder the caller has made from one list node, then recurses into its child lists. The
// nesting is 0 for the root and grows by one for each stored subfolder. Children of a type other
// than leaf or list are skipped, among them the proxies that safariDictionaryForSmartFolder()
// writes.
void SafariBookmarkConverter::readFolder(const Value& dict, BookmarkFolder& folder, int nesting,
                                         BookmarkImportLimits& limits) const
{
    folder.setTitle(dict.get("Title").asString());
    if (dict.get("WebBookmarkAutoTab").asBool())
        folder.setIsGroup(true);
    for (const Value& child : dict.get("Children").asArray()) {
        if (!child.isDictionary())
            continue;
        // A full folder takes nothing more. A child dropped here counts as one item even if it is
        // a list with many bookmarks inside, because its content is never read.
        if (folder.count() >= BookmarkManager::kMaxChildren) {
            ++limits.droppedItems;
            continue;
        }
        const std::string& type = child.get("WebBookmarkType").asString();
        if (type == "WebBookmarkTypeLeaf") {
            folder.appendChild(Bookmark::bookmarkWithTitle(child.get("URIDictionary").get("title").asString(),
                                                           child.get("URLString").asString()));
        } else if (type == "WebBookmarkTypeList") {
            if (nesting >= HTMLBookmarkConverter::kMaxImportNesting) {
                // Too deep to store: the folder's content goes to its parent.
                ++limits.flattenedFolders;
                auto flattened = BookmarkFolder::create();
                // The nesting is passed on unchanged because no level is added. If the limit were
                // 3, a list found inside a folder at nesting 3 would be emptied into that folder,
                // and lists inside it likewise. The title and tab group flag of the flattened list
                // are lost with the temporary folder.
                readFolder(child, *flattened, nesting, limits);
                // Loops over a copy of the list, so the loop does not depend on what appendChild()
                // does to the item's former parent.
                for (const auto& item : BookmarkItemList(flattened->children())) {
                    if (folder.count() < BookmarkManager::kMaxChildren)
                        folder.appendChild(item);
                    else
                        ++limits.droppedItems;
                }
                continue;
            }
            auto sub = BookmarkFolder::create();
            folder.appendChild(sub);
            readFolder(child, *sub, nesting + 1, limits);
        }
    }
}

Value SafariBookmarkConverter::safariDictionaryForBookmarkItem(const BookmarkItem& item) const
{
    if (item.isFolder()) {
        auto& f = static_cast<const BookmarkFolder&>(item);
        return f.isSmartFolder() ? safariDictionaryForSmartFolder(f) : safariDictionaryForBookmarkFolder(f);
    }
    return safariDictionaryForBookmark(static_cast<const Bookmark&>(item));
}

Value SafariBookmarkConverter::safariDictionaryForBookmark(const Bookmark& b) const
{
    // The null value tells safariDictionaryForBookmarkFolder() to leave the separator out.
    if (b.isSeparator())
        return Value();
    Dictionary uri;
    uri["title"] = Value(b.savedTitle());
    uri[""] = Value(b.savedURL());
    Dictionary d;
    d["URIDictionary"] = Value(std::move(uri));
    d["URLString"] = Value(b.savedURL());
    d["WebBookmarkType"] = Value("WebBookmarkTypeLeaf");
    d["WebBookmarkUUID"] = Value(b.UUID());
    return Value(std::move(d));
}

Value SafariBookmarkConverter::safariDictionaryForBookmarkFolder(const BookmarkFolder& f) const
{
    std::string title = f.title();
    auto* manager = BookmarkManager::sharedBookmarkManagerDontCreate();
    // These two folders are written under fixed names in place of their own titles. The toolbar is
    // known by its identifier, the menu folder by being the manager's very object, so without a
    // manager it keeps its own title.
    if (f.identifier() && *f.identifier() == kBookmarksToolbarFolderIdentifier)
        title = "BookmarksBar";
    else if (manager && manager->bookmarkMenuFolder().get() == &f)
        title = "BookmarksMenu";
    Array children;
    for (const auto& child : f.children()) {
        Value d = safariDictionaryForBookmarkItem(*child);
        if (!d.isNull())
            children.push_back(std::move(d));
    }
    Dictionary d;
    d["Title"] = Value(title);
    d["WebBookmarkType"] = Value("WebBookmarkTypeList");
    d["WebBookmarkUUID"] = Value(f.UUID());
    d["Children"] = Value(std::move(children));
    if (f.isGroup())
        d["WebBookmarkAutoTab"] = Value(true);
    return Value(std::move(d));
}

// Writes a proxy node without children for the three known collections, so their content is not
// exported. Any other smart folder gives null and is left out by its parent.
Value SafariBookmarkConverter::safariDictionaryForSmartFolder(const BookmarkFolder& f) const
{
    const std::string id = f.identifier().value_or("");
    const char* title = nullptr;
    const char* proxy = nullptr;
    if (id == kBookmarksRendezvousFolderIdentifier) {
        title = "Bonjour";
        proxy = "Bonjour Bookmark Proxy Identifier";
    } else if (id == kBookmarksAddressBookFolderIdentifier) {
        title = "Address Book";
        proxy = "Address Book Bookmark Proxy Identifier";
    } else if (id == kBookmarksHistoryFolderIdentifier) {
        title = "History";
        proxy = "History Bookmark Proxy Identifier";
    } else {
        return Value();
    }
    Dictionary d;
    d["Title"] = Value(title);
    d["WebBookmarkIdentifier"] = Value(proxy);
    d["WebBookmarkType"] = Value("WebBookmarkTypeProxy");
    d["WebBookmarkUUID"] = Value(f.UUID());
    return Value(std::move(d));
}

bool SafariBookmarkConverter::writeBookmarks(const BookmarkFolderPtr& root, const std::string& path,
                                             PropertyList::Format format) const
{
    // A missing root fails without a log entry; a failed write is logged below.
    if (!root)
        return false;
    Error error;
    if (!PropertyList::writeFile(safariDictionaryForBookmarkFolder(*root), FileManagerUtils::standardizePath(path),
                                 format, &error)) {
        Log::warning("Failed to write Safari bookmarks to '%s'", path.c_str());
        return false;
    }
    return true;
}

} // namespace orvane

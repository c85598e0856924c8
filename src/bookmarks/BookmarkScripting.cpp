/*
 * Carries out script requests on the bookmark tree, from element lists and edits to index queries
 * and properties. A script's index counts within the list that elements gives for a key, so edits
 * turn it into a position among all children, and the queries turn positions back into such
 * indexes. Both insert and replace end in insertAt, and replace goes through remove first. The
 * collection functions run the same edits on the root, with the index moved past the fixed
 * folders. A refused edit returns false, with the reason in the ScriptError where there is one.
 */
#include "bookmarks/BookmarkScripting.h"

#include "bookmarks/BookmarkManager.h"
#include "platform/Localization.h"
#include "profile/AppStrings.h"

#include <algorithm>

namespace orvane {

namespace {

// Returns false whatever the error, so a check can report and leave in one statement. A caller
// that passes null gets just the result.
bool fail(ScriptError* error, int number, std::string message)
{
    if (error)
        *error = ScriptError{number, std::move(message)};
    return false;
}

BookmarkManager* manager() { return BookmarkManager::sharedBookmarkManagerDontCreate(); }

void announceAdded(const BookmarkItemPtr& item)
{
    // Without a manager the edit still goes ahead, unannounced.
    if (auto* m = manager())
        m->bookmarkItemsAdded({item});
}

void announceRemoved(const BookmarkItemPtr& item)
{
    if (auto* m = manager())
        m->bookmarkItemsWillBeRemoved({item});
}

// Compares by identity, not by title or UUID; -1 means the item is not in the list.
long indexIn(const BookmarkItemList& list, const BookmarkItem* item)
{
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == item)
            return long(i);
    return -1;
}

// Where a typed element goes in the children: before the typed element at the
// index, else after the last typed element, else at the end.
std::size_t typedInsertionIndex(const BookmarkFolder& folder, BookmarkScripting::Key key, std::size_t index)
{
    // With children A (bookmark), F (folder) and B (bookmark), the bookmark key and index 1 give
    // 2, the place of B. Index 2 or more gives 3, just after B. With the folder key, index 1 gives
    // 2, right behind F and not at the end.
    auto typed = BookmarkScripting::elements(folder, key);
    if (index < typed.size())
        return std::size_t(folder.indexOfObject(typed[index].get()));
    if (!typed.empty())
        return std::size_t(folder.indexOfObject(typed.back().get())) + 1;
    return folder.count();
}

bool insertAt(BookmarkFolder& folder, const BookmarkItemPtr& item, std::size_t childIndex, ScriptError* error)
{
    // The root takes folders only. This check is needed besides the one on the key, since the
    // "children" key lets bookmarks through.
    if (folder.isRoot() && !item->isFolder())
        return fail(error, BookmarkScripting::kWrongArgumentType,
                    AppStrings::formatString(localizedString("ScriptWrongTypeFormat"), {"bookmark"}));
    // An item that has a parent is already in a folder, so this path never moves one.
    if (item->parent())
        return fail(error, BookmarkScripting::kReceiversCantHandleCommand, localizedString("ScriptNewItemsOnly"));
    // The position is capped at the count, which makes an index past the end an append. The item
    // is announced once it has its place in the folder; a removal is announced before the item
    // loses it.
    folder.insertChild(item, std::min(childIndex, folder.count()), false);
    announceAdded(item);
    return true;
}

} // namespace

std::optional<BookmarkScripting::Key> BookmarkScripting::keyNamed(const std::string& name)
{
    if (name == "children")
        return Key::Children;
    if (name == "childBookmarks")
        return Key::ChildBookmarks;
    if (name == "childFolders")
        return Key::ChildFolders;
    return std::nullopt;
}

const char* BookmarkScripting::keyName(Key key)
{
    switch (key) {
    case Key::Children:
        return "children";
    case Key::ChildBookmarks:
        return "childBookmarks";
    case Key::ChildFolders:
        return "childFolders";
    }
    return "";
}

bool BookmarkScripting::isOfKey(const BookmarkItem& item, Key key)
{
    // For the two typed keys, both sides say "folder" or both say "not a folder". A folder under
    // ChildBookmarks compares false with true and is left out; a separator is no folder, so it
    // counts there.
    return key == Key::Children || (key == Key::ChildFolders) == item.isFolder();
}

BookmarkItemList BookmarkScripting::elements(const BookmarkFolder& folder, Key key)
{
    BookmarkItemList out;
    for (const auto& child : folder.children())
        if (isOfKey(*child, key))
            out.push_back(child);
    return out;
}

const std::vector<std::string>& BookmarkScripting::collectionPropertyKeys()
{
    // These names also serve as object path nodes in BookmarkScriptingService. A name added here
    // needs its branch in collectionForProperty too, or the lookup answers null for it.
    static const std::vector<std::string> keys = {"bookmarkMenuFolder", "toolbarFolder", "top10Folder",
                                                  "rendezvousFolder", "addressBookFolder"};
    return keys;
}

BookmarkFolderPtr BookmarkScripting::collectionForProperty(const BookmarkManager& m, const std::string& key)
{
    if (key == "bookmarkMenuFolder")
        return m.bookmarkMenuFolder();
    if (key == "toolbarFolder")
        return m.toolbarFolder();
    if (key == "top10Folder")
        return m.top10Folder();
    if (key == "rendezvousFolder")
        return m.rendezvousFolder();
    if (key == "addressBookFolder")
        return m.addressBookFolder();
    return nullptr;
}

std::optional<BookmarkScripting::Specifier> BookmarkScripting::objectSpecifier(const BookmarkItem& item,
                                                                             const BookmarkManager& m)
{
    // An item without a parent, such as the root itself, has nothing to be named under.
    BookmarkFolder* parent = item.parent();
    if (!parent)
        return std::nullopt;
    if (!item.isFolder())
        return Specifier{Specifier::Form::ByName, "childBookmarks", item.title(), parent};
    // A parent that has a parent of its own is not the top of the tree, so this folder lies below
    // a collection. Past this line the item is a folder directly under the top.
    if (parent->parent())
        return Specifier{Specifier::Form::ByName, "childFolders", item.title(), parent};
    // Fixed collections are known by property key, so their specifier does not depend on the
    // title. The user's collections fall through to the end and are named by title, with the
    // application as container.
    for (const auto& key : collectionPropertyKeys())
        if (collectionForProperty(m, key).get() == &item)
            return Specifier{Specifier::Form::Property, key, {}, nullptr};
    // History has no specifier.
    if (auto history = m.historyFolder(); history.get() == &item)
        return std::nullopt;
    return Specifier{Specifier::Form::ByName, "bookmarkCollections", item.title(), nullptr};
}

bool BookmarkScripting::shouldModifyContentsByScripting(const BookmarkFolder& folder, ScriptError* error)
{
    if (folder.isSmartFolder())
        return fail(error, kReceiversCantHandleCommand,
                    AppStrings::formatString(localizedString("Can't modify contents of smart folder '%@'."),
                                             {folder.title()}));
    return true;
}

bool BookmarkScripting::insert(BookmarkFolder& folder, Key key, const BookmarkItemPtr& item,
                               std::optional<std::size_t> index, ScriptError* error)
{
    // A null item is refused without touching the error.
    if (!item || !shouldModifyContentsByScripting(folder, error))
        return false;
    if (!isOfKey(*item, key))
        return fail(error, kWrongArgumentType,
                    AppStrings::formatString(localizedString("ScriptWrongTypeFormat"),
                                             {item->isFolder() ? "folder" : "bookmark"}));
    // With no index the item goes behind all children, whatever the key. With children A
    // (bookmark) and F (folder) and the bookmark key, no index gives 2, while index 9 gives 1,
    // right after A.
    std::size_t at = folder.count();
    if (index)
        at = key == Key::Children ? std::min(*index, folder.count()) : typedInsertionIndex(folder, key, *index);
    return insertAt(folder, item, at, error);
}

bool BookmarkScripting::remove(BookmarkFolder& folder, Key key, std::size_t index, ScriptError* error)
{
    if (!shouldModifyContentsByScripting(folder, error))
        return false;
    auto list = elements(folder, key);
    // The bound is the length of the typed list, not the number of children.
    if (index >= list.size())
        return fail(error, kInvalidIndex, localizedString("ScriptInvalidIndex"));
    BookmarkItemPtr item = list[index];
    // Special folders stay in place under whichever key the script reaches them.
    if (item->isFolder() && static_cast<BookmarkFolder&>(*item).isSpecial())
        return fail(error, kReceiversCantHandleCommand,
                    AppStrings::formatString(localizedString("Can't modify properties of special folder '%@'."),
                                             {item->title()}));
    // Announced while the item is still in its folder, so observers can look at its parent and
    // position.
    announceRemoved(item);
    folder.deleteChild(item);
    return true;
}

bool BookmarkScripting::replace(BookmarkFolder& folder, Key key, std::size_t index, const BookmarkItemPtr& item,
                                ScriptError* error)
{
    if (!item || !shouldModifyContentsByScripting(folder, error))
        return false;
    if (!isOfKey(*item, key))
        return fail(error, kWrongArgumentType,
                    AppStrings::formatString(localizedString("ScriptWrongTypeFormat"),
                                             {item->isFolder() ? "folder" : "bookmark"}));
    // The type and the index are checked ahead of the removal, so neither mistake costs the folder
    // its old element.
    auto list = elements(folder, key);
    if (index >= list.size())
        return fail(error, kInvalidIndex, localizedString("ScriptInvalidIndex"));
    // Taken now, because after the removal the old element has no position to ask for.
    std::size_t childIndex = std::size_t(folder.indexOfObject(list[index].get()));
    if (!remove(folder, key, index, error))
        return false;
    // The "children" key reuses the old position. A typed key is worked out again on the shortened
    // list: with A (bookmark), F (folder) and B (bookmark), replacing bookmark 0 leaves F and B,
    // so the new item goes to position 1, before B, and is bookmark 0 again.
    std::size_t at = key == Key::Children ? childIndex : typedInsertionIndex(folder, key, index);
    return insertAt(folder, item, at, error);
}

std::optional<std::vector<std::size_t>> BookmarkScripting::indicesOfRange(const BookmarkFolder& folder,
                                                                         const std::string& keyName,
                                                                         const std::optional<Evaluated>& start,
                                                                         const std::optional<Evaluated>& end)
{
    auto key = keyNamed(keyName);
    // One end may be missing and then means the edge of the folder, but a range with neither end
    // is not resolved.
    if (!key || (!start && !end))
        return std::nullopt;
    // The key of an end must be a known one, yet it need not match the key asked for: bookmarks
    // between two folders are a valid range.
    if ((start && !keyNamed(start->first)) || (end && !keyNamed(end->first)))
        return std::nullopt;
    const auto& children = folder.children();
    // In an empty folder the answer is an empty list, even if an end named nothing.
    if (children.empty())
        return std::vector<std::size_t>{};
    long from = 0, to = long(children.size()) - 1;
    if (start) {
        if (!start->second)
            return std::nullopt;
        // An end must be a direct child of this folder; anything deeper or elsewhere is not found.
        from = folder.indexOfObject(start->second.get());
        if (from < 0)
            return std::nullopt;
    }
    if (end) {
        if (!end->second)
            return std::nullopt;
        to = folder.indexOfObject(end->second.get());
        if (to < 0)
            return std::nullopt;
    }
    // Ends given in reverse order name the same range.
    if (from > to)
        std::swap(from, to);
    std::vector<std::size_t> out;
    auto typed = elements(folder, *key);
    // The walk is over child positions, the answer in indexes of the asked key. With A (bookmark),
    // F (folder), B (bookmark) and G (folder), the bookmarks from F to G cover positions 1 to 3;
    // only B matches, and the result is 1, its index among the bookmarks.
    for (long i = from; i <= to; ++i) {
        if (*key == Key::Children)
            out.push_back(std::size_t(i));
        else if (long t = indexIn(typed, children[std::size_t(i)].get()); t >= 0)
            out.push_back(std::size_t(t));
    }
    return out;
}

std::optional<std::vector<std::size_t>> BookmarkScripting::indicesOfRelative(const BookmarkFolder& folder,
                                                                            const std::string& keyName,
                                                                            Position position,
                                                                            const std::optional<Evaluated>& base)
{
    auto key = keyNamed(keyName);
    // No value means the specifier could not be resolved; an empty list means it could, but there
    // is no such element.
    if (!key || !base)
        return std::nullopt;
    const auto& children = folder.children();
    if (children.empty())
        return std::vector<std::size_t>{};
    if (!keyNamed(base->first) || !base->second)
        return std::nullopt;
    long at = folder.indexOfObject(base->second.get());
    if (at < 0)
        return std::nullopt;
    long step = position == Position::Before ? -1 : 1;
    long i = at + step;
    // The base is the first or last child, so it has no neighbour on that side.
    if (i < 0 || i >= long(children.size()))
        return std::vector<std::size_t>{};
    if (*key == Key::Children)
        return std::vector<std::size_t>{std::size_t(i)};
    auto typed = elements(folder, *key);
    // Walks away from the base until an element of the asked kind turns up. With A (bookmark), F
    // (folder) and B (bookmark), the bookmark after A skips F at position 1, finds B at 2 and
    // gives 1. Running off the end gives the empty list below.
    for (; i >= 0 && i < long(children.size()); i += step)
        if (long t = indexIn(typed, children[std::size_t(i)].get()); t >= 0)
            return std::vector<std::size_t>{std::size_t(t)};
    return std::vector<std::size_t>{};
}

std::string BookmarkScripting::scriptClassName(const Value& value)
{
    if (value.isBool())
        return "boolean";
    // Tested ahead of the wider number check, so a whole number is named "integer" and not "real".
    if (value.isInteger())
        return "integer";
    if (value.isNumber())
        return "real";
    if (value.isString())
        return "text";
    if (value.isArray())
        return "list";
    if (value.isDictionary())
        return "record";
    if (value.isDate())
        return "date";
    return "data";
}

std::vector<ScriptError> BookmarkScripting::setScriptingProperties(
    BookmarkItem& item, const std::vector<std::pair<std::string, Value>>& properties)
{
    std::vector<ScriptError> errors;
    // Refused as a whole: one error, and no property is looked at.
    if (item.isFolder() && static_cast<BookmarkFolder&>(item).isSmartFolder()) {
        errors.push_back({kReceiversCantHandleCommand,
                          AppStrings::formatString(localizedString("Can't modify properties of special folder '%@'."),
                                                   {item.title()})});
        return errors;
    }
    for (const auto& [key, value] : properties) {
        // A folder has no address, so that key is reported as unknown for one. The "kind" that
        // scriptingProperties gives out is not in this list either, so it can be read but not set.
        bool known = key == "title" || key == "description" || key == "keyword"
            || (key == "address" && !item.isFolder());
        if (!known) {
            errors.push_back({kNoSuchProperty,
                              AppStrings::formatString(localizedString("ScriptNoSuchPropertyFormat"), {key})});
            continue;
        }
        if (!value.isString()) {
            errors.push_back({kWrongArgumentType, AppStrings::formatString(localizedString("ScriptWrongTypeFormat"),
                                                                           {scriptClassName(value)})});
            continue;
        }
        const std::string& s = value.asString();
        if (key == "title")
            item.setTitle(s);
        else if (key == "description")
            item.setItemDescription(s);
        else if (key == "keyword")
            item.setShortcut(s);
        else if (auto* bookmark = dynamic_cast<Bookmark*>(&item))
            bookmark->setUrl(s);
    }
    return errors;
}

Value BookmarkScripting::scriptingProperties(const BookmarkItem& item)
{
    // BookmarkScriptingService reads these values with asString, so a property added here must be
    // a string or be handled there.
    Value out = Value::dictionary({{"title", Value(item.title())},
                                   {"description", Value(item.itemDescription())},
                                   {"keyword", Value(item.shortcut())}});
    if (!item.isFolder()) {
        auto& b = static_cast<const Bookmark&>(item);
        out.set("address", Value(b.url()));
        out.set("kind", Value(b.isSeparator() ? "separator" : "bookmark"));
    } else {
        out.set("kind", Value("folder"));
    }
    return out;
}

BookmarkItemList BookmarkScripting::bookmarkCollections(const BookmarkManager& m)
{
    BookmarkItemList out;
    if (auto root = m.bookmarkRoot())
        for (const auto& child : root->children())
            if (child->isFolder() && !static_cast<BookmarkFolder&>(*child).identifier())
                out.push_back(child);
    return out;
}

namespace {

// The number of fixed collections before the user's in the root's folders.
std::size_t fixedCollectionCount(const BookmarkFolder& root)
{
    std::size_t n = 0;
    for (const auto& child : root.children())
        if (child->isFolder() && static_cast<BookmarkFolder&>(*child).identifier())
            ++n;
    return n;
}

} // namespace

bool BookmarkScripting::insertCollection(BookmarkManager& m, const BookmarkItemPtr& item,
                                         std::optional<std::size_t> index, ScriptError* error)
{
    auto root = m.bookmarkRoot();
    if (!root || !item)
        return false;
    // No index stays no index, so the folder goes to the end; a shift would have nothing to start
    // from.
    if (!index)
        return insert(*root, Key::ChildFolders, item, std::nullopt, error);
    // With five fixed folders, the script's index 2 becomes folder 7 of the root.
    return insert(*root, Key::ChildFolders, item, *index + fixedCollectionCount(*root), error);
}

bool BookmarkScripting::removeCollection(BookmarkManager& m, std::size_t index, ScriptError* error)
{
    auto root = m.bookmarkRoot();
    if (!root)
        return false;
    // Checked against the user's collections, the list the script counted in, before the shift.
    if (index >= bookmarkCollections(m).size())
        return fail(error, kInvalidIndex, localizedString("ScriptInvalidIndex"));
    return remove(*root, Key::ChildFolders, index + fixedCollectionCount(*root), error);
}

bool BookmarkScripting::replaceCollection(BookmarkManager& m, std::size_t index, const BookmarkItemPtr& item,
                                          ScriptError* error)
{
    auto root = m.bookmarkRoot();
    if (!root)
        return false;
    if (index >= bookmarkCollections(m).size())
        return fail(error, kInvalidIndex, localizedString("ScriptInvalidIndex"));
    // The folder key makes replace refuse a bookmark or separator as the new collection.
    return replace(*root, Key::ChildFolders, index + fixedCollectionCount(*root), item, error);
}

} // namespace orvane

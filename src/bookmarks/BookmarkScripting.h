#pragma once
// The scripting side of the bookmark tree: the element lists of a folder, how
// an item names itself, inserting, removing and replacing elements, index
// ranges and relative positions, setting properties, and the edits refused.
// BookmarkScriptingService serves all of this over D-Bus.

#include "bookmarks/BookmarkFolder.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

class BookmarkManager;

// A script error: the script error number and its message.
struct ScriptError {
    int number = 0;
    std::string message;
};

class BookmarkScripting {
public:
    // The receivers cannot handle the command; an argument of the wrong type;
    // an index that names no element.
    static constexpr int kReceiversCantHandleCommand = 4;
    static constexpr int kWrongArgumentType = 6;
    static constexpr int kInvalidIndex = -1719;
    static constexpr int kNoSuchProperty = -10000 - 1; // a key that no script may set

    // Element keys of a folder: "children", "childBookmarks" (separators
    // included) and "childFolders".
    enum class Key { Children, ChildBookmarks, ChildFolders };
    static std::optional<Key> keyNamed(const std::string& name);
    static const char* keyName(Key key);
    static BookmarkItemList elements(const BookmarkFolder& folder, Key key);
    static bool isOfKey(const BookmarkItem& item, Key key);

    // How an item names itself: by name (its title) under a key of its
    // container, or as a property of the application.
    struct Specifier {
        enum class Form { ByName, Property };
        Form form = Form::ByName;
        std::string key;  // element key, or the application's property key
        std::string name; // the title, for ByName
        BookmarkFolder* container = nullptr; // null: the application
    };
    static std::optional<Specifier> objectSpecifier(const BookmarkItem& item, const BookmarkManager& manager);

    static bool shouldModifyContentsByScripting(const BookmarkFolder& folder, ScriptError* error);

    // Element editing; each refuses a smart collection with error 4. An index
    // absent means at the end. New items only; each is announced once.
    static bool insert(BookmarkFolder& folder, Key key, const BookmarkItemPtr& item, std::optional<std::size_t> index,
                       ScriptError* error);
    static bool remove(BookmarkFolder& folder, Key key, std::size_t index, ScriptError* error);
    static bool replace(BookmarkFolder& folder, Key key, std::size_t index, const BookmarkItemPtr& item,
                        ScriptError* error);

    // Index evaluation; nothing when the specifier cannot be resolved. An
    // evaluated specifier is its key and the item it named (null: named nothing).
    using Evaluated = std::pair<std::string, BookmarkItemPtr>;
    static std::optional<std::vector<std::size_t>> indicesOfRange(const BookmarkFolder& folder, const std::string& key,
                                                                  const std::optional<Evaluated>& start,
                                                                  const std::optional<Evaluated>& end);
    enum class Position { Before, After };
    static std::optional<std::vector<std::size_t>> indicesOfRelative(const BookmarkFolder& folder,
                                                                     const std::string& key, Position position,
                                                                     const std::optional<Evaluated>& base);

    // Properties a script may set: "title", "address", "description" and
    // "keyword", and no other. Values must be strings: any other sets error 6
    // and is skipped; the remaining properties are still set. Answers the
    // errors, in order. A smart collection's properties are refused (error 4).
    static std::vector<ScriptError> setScriptingProperties(BookmarkItem& item,
                                                           const std::vector<std::pair<std::string, Value>>& properties);
    static Value scriptingProperties(const BookmarkItem& item);

    // The application's "bookmarkCollections": the root's folders that are
    // not fixed collections; editing them edits the root's folders with the
    // index shifted past the fixed ones.
    static BookmarkItemList bookmarkCollections(const BookmarkManager& manager);
    static bool insertCollection(BookmarkManager& manager, const BookmarkItemPtr& item,
                                 std::optional<std::size_t> index, ScriptError* error);
    static bool removeCollection(BookmarkManager& manager, std::size_t index, ScriptError* error);
    static bool replaceCollection(BookmarkManager& manager, std::size_t index, const BookmarkItemPtr& item,
                                  ScriptError* error);
    // The application's property keys of the fixed collections.
    static const std::vector<std::string>& collectionPropertyKeys();
    static BookmarkFolderPtr collectionForProperty(const BookmarkManager& manager, const std::string& key);

    // The class name a script sees for a value ("integer", "real", …).
    static std::string scriptClassName(const Value& value);
};

} // namespace orvane

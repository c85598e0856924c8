/*
 * Serves the bookmark tree over D-Bus as a subtree of object paths: the base path stands for the
 * collections, a node below it for a fixed collection or for an item by its UUID. A call enters at
 * methodCall, which checks the caller and the state of the bookmarks, finds the item and picks a
 * handler by interface. The handlers unpack the arguments, let BookmarkScripting do the work and
 * send the reply. GDBus asks enumerate, introspect and dispatch what the subtree holds. They all
 * share one Registration, whose base path must be set before paths can be built or read.
 */
#include "bookmarks/BookmarkScriptingService.h"

#include "bookmarks/BookmarkManager.h"
#include "bookmarks/BookmarkScripting.h"
#include "platform/ScriptCallers.h"

#include <map>
#include <set>

namespace orvane {

namespace {

// The three interface names must match the XML below, because introspect looks them up there and
// takes a reference on what it finds.
constexpr const char* kCollectionsInterface = "org.orvane.Orvane.BookmarkCollections";
constexpr const char* kItemInterface = "org.orvane.Orvane.BookmarkItem";
constexpr const char* kFolderInterface = "org.orvane.Orvane.BookmarkFolder";
constexpr const char* kErrorPrefix = "org.orvane.Orvane.Bookmarks.Error.";

// GDBus checks a call against these signatures before it hands it over, so the g_variant_get
// formats in the handlers must spell the same types. The index of Insert is signed to leave room
// for "no index"; the others are unsigned.
const char* const kXML = R"(<node>
  <interface name="org.orvane.Orvane.BookmarkCollections">
    <method name="List"><arg name="collections" type="ao" direction="out"/></method>
    <method name="Collection"><arg name="key" type="s" direction="in"/><arg name="collection" type="o" direction="out"/></method>
    <method name="Insert"><arg name="kind" type="s" direction="in"/><arg name="properties" type="a{sv}" direction="in"/><arg name="index" type="i" direction="in"/><arg name="item" type="o" direction="out"/></method>
    <method name="Remove"><arg name="index" type="u" direction="in"/></method>
    <method name="Replace"><arg name="index" type="u" direction="in"/><arg name="kind" type="s" direction="in"/><arg name="properties" type="a{sv}" direction="in"/><arg name="item" type="o" direction="out"/></method>
  </interface>
  <interface name="org.orvane.Orvane.BookmarkItem">
    <method name="GetProperties"><arg name="properties" type="a{sv}" direction="out"/></method>
    <method name="SetProperties"><arg name="properties" type="a{sv}" direction="in"/></method>
    <method name="Rename"><arg name="title" type="s" direction="in"/></method>
    <method name="Specifier"><arg name="form" type="s" direction="out"/><arg name="key" type="s" direction="out"/><arg name="name" type="s" direction="out"/><arg name="container" type="o" direction="out"/></method>
  </interface>
  <interface name="org.orvane.Orvane.BookmarkFolder">
    <method name="List"><arg name="key" type="s" direction="in"/><arg name="elements" type="ao" direction="out"/></method>
    <method name="Insert"><arg name="key" type="s" direction="in"/><arg name="kind" type="s" direction="in"/><arg name="properties" type="a{sv}" direction="in"/><arg name="index" type="i" direction="in"/><arg name="item" type="o" direction="out"/></method>
    <method name="Remove"><arg name="key" type="s" direction="in"/><arg name="index" type="u" direction="in"/></method>
    <method name="Replace"><arg name="key" type="s" direction="in"/><arg name="index" type="u" direction="in"/><arg name="kind" type="s" direction="in"/><arg name="properties" type="a{sv}" direction="in"/><arg name="item" type="o" direction="out"/></method>
    <method name="Range"><arg name="key" type="s" direction="in"/><arg name="startKey" type="s" direction="in"/><arg name="start" type="o" direction="in"/><arg name="endKey" type="s" direction="in"/><arg name="end" type="o" direction="in"/><arg name="indexes" type="au" direction="out"/></method>
    <method name="Relative"><arg name="key" type="s" direction="in"/><arg name="position" type="s" direction="in"/><arg name="baseKey" type="s" direction="in"/><arg name="base" type="o" direction="in"/><arg name="indexes" type="au" direction="out"/></method>
  </interface>
</node>)";

// The state of the one registration this process holds. The connection is an owned reference, and
// an id of 0 means nothing is registered. The parsed XML stays when the rest is reset, so it can
// serve the next registration.
struct Registration {
    GDBusConnection* connection = nullptr;
    guint id = 0;
    std::string base;
    GDBusNodeInfo* info = nullptr;
    ScriptCallers callers;
};

Registration& registration()
{
    static Registration r;
    return r;
}

// Turns a script error number into the D-Bus error name a client can test for. Numbers without a
// case of their own, 0 among them, become NoSuchObject.
std::string errorName(int number)
{
    switch (number) {
    case BookmarkScripting::kReceiversCantHandleCommand:
        return std::string(kErrorPrefix) + "CantHandleCommand";
    case BookmarkScripting::kWrongArgumentType:
        return std::string(kErrorPrefix) + "WrongType";
    case BookmarkScripting::kInvalidIndex:
        return std::string(kErrorPrefix) + "InvalidIndex";
    case BookmarkScripting::kNoSuchProperty:
        return std::string(kErrorPrefix) + "NoSuchProperty";
    default:
        return std::string(kErrorPrefix) + "NoSuchObject";
    }
}

void returnError(GDBusMethodInvocation* invocation, const ScriptError& error)
{
    g_dbus_method_invocation_return_dbus_error(invocation, errorName(error.number).c_str(), error.message.c_str());
}

void returnNoSuchObject(GDBusMethodInvocation* invocation, const std::string& message)
{
    // The number 0 matches no case in errorName and so picks its default.
    returnError(invocation, ScriptError{0, message});
}

std::string nodeForItem(const BookmarkItem& item, const BookmarkManager& m)
{
    // A fixed collection gets its property key as node, so its path does not depend on a UUID.
    for (const auto& key : BookmarkScripting::collectionPropertyKeys())
        if (BookmarkScripting::collectionForProperty(m, key).get() == &item)
            return key;
    // An object path element may hold only ASCII letters, digits and underscores, so the dashes of
    // the UUID are swapped: "12-ab" would become "i12_ab". The leading "i" tells such a node from
    // the collection keys, none of which begins with it. itemForNode undoes both steps, so the two
    // must change together.
    std::string node = "i" + item.UUID();
    for (char& c : node)
        if (c == '-')
            c = '_';
    return node;
}

std::string pathForItem(const BookmarkItem& item, const BookmarkManager& m)
{
    return registration().base + "/" + nodeForItem(item, m);
}

// The item an object path names below the tree, or null.
BookmarkItemPtr itemForNode(const std::string& node, BookmarkManager& m)
{
    if (node.empty())
        return nullptr;
    // The collection keys are tried first; what is left must be a UUID node.
    if (auto collection = BookmarkScripting::collectionForProperty(m, node))
        return collection;
    if (node[0] != 'i')
        return nullptr;
    std::string uuid = node.substr(1);
    for (char& c : uuid)
        if (c == '_')
            c = '-';
    // A node comes from the caller and can be any text, so its form is checked before the lookup.
    if (!BookmarkItem::isWellFormedUUID(uuid))
        return nullptr;
    return m.itemWithUUID(uuid);
}

BookmarkItemPtr itemForPath(const std::string& path, BookmarkManager& m)
{
    // The slash is part of the prefix, so the base path itself, or a longer name that merely
    // begins like it, does not match.
    const std::string prefix = registration().base + "/";
    if (path.compare(0, prefix.size(), prefix) != 0)
        return nullptr;
    return itemForNode(path.substr(prefix.size()), m);
}

GVariant* pathArray(const BookmarkItemList& items, const BookmarkManager& m)
{
    GVariantBuilder b;
    // The type is given up front, so an empty list is still a valid array of object paths.
    g_variant_builder_init(&b, G_VARIANT_TYPE("ao"));
    for (const auto& item : items)
        g_variant_builder_add(&b, "o", pathForItem(*item, m).c_str());
    return g_variant_builder_end(&b);
}

// D-Bus replies are tuples, even for one value. The tuple takes over the floating reference of the
// value, so callers have nothing to release.
GVariant* tupleOf(GVariant* value) { return g_variant_new_tuple(&value, 1); }

GVariant* indexArray(const std::vector<std::size_t>& indexes)
{
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("au"));
    for (std::size_t i : indexes)
        g_variant_builder_add(&b, "u", guint32(i));
    return g_variant_builder_end(&b);
}

// A script's property values as the model's values: strings stay strings; any
// other type keeps a value of its kind, for the type error.
std::vector<std::pair<std::string, Value>> propertiesFromVariant(GVariant* dict)
{
    std::vector<std::pair<std::string, Value>> out;
    GVariantIter iter;
    g_variant_iter_init(&iter, dict);
    const char* key = nullptr;
    GVariant* value = nullptr;
    // The key is borrowed from the dictionary and copied into the vector; the value is a new
    // reference on each round and is released at the end of the loop.
    while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
        // The content of a value that is not a string does not matter, since
        // setScriptingProperties refuses it and names only its kind. So an integer of any width
        // becomes 0 and is reported as "integer", an array of dictionary entries becomes an empty
        // record, and other arrays and tuples become an empty list.
        Value v;
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
            v = Value(std::string(g_variant_get_string(value, nullptr)));
        else if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
            v = Value(bool(g_variant_get_boolean(value)));
        else if (g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE))
            v = Value(g_variant_get_double(value));
        else if (g_variant_type_is_array(g_variant_get_type(value)))
            v = g_variant_type_is_dict_entry(g_variant_type_element(g_variant_get_type(value))) ? Value(Dictionary{})
                                                                                               : Value(Array{});
        else if (g_variant_type_is_basic(g_variant_get_type(value)))
            v = Value(0);
        else
            v = Value(Array{});
        out.emplace_back(key, std::move(v));
        g_variant_unref(value);
    }
    return out;
}

BookmarkItemPtr newItem(const std::string& kind)
{
    // A new item starts blank; makeItem fills in its properties afterwards.
    if (kind == "bookmark")
        return Bookmark::bookmarkWithTitle(std::string(), std::string());
    if (kind == "separator")
        return Bookmark::separator();
    if (kind == "folder")
        return BookmarkFolder::create();
    return nullptr;
}

// A new item with its properties; the first property error is kept for the reply.
BookmarkItemPtr makeItem(const std::string& kind, GVariant* properties, std::optional<ScriptError>& propertyError,
                         GDBusMethodInvocation* invocation)
{
    auto item = newItem(kind);
    // The error reply is sent here, so a caller that gets null must return without answering
    // again.
    if (!item) {
        returnError(invocation, ScriptError{BookmarkScripting::kWrongArgumentType,
                                            "Unknown kind of bookmark item '" + kind + "'."});
        return nullptr;
    }
    // The properties are set while the item is still outside the tree.
    auto errors = BookmarkScripting::setScriptingProperties(*item, propertiesFromVariant(properties));
    // A bad property does not stop the item from being made. Its error waits until the insertion
    // is done, and any further ones are dropped.
    if (!errors.empty())
        propertyError = errors.front();
    return item;
}

void replyWithItem(GDBusMethodInvocation* invocation, const BookmarkItemPtr& item,
                   const std::optional<ScriptError>& propertyError, const BookmarkManager& m)
{
    // By now the item is in the tree. A property error takes the place of its path in the reply,
    // so a client that gets one has to list the elements to find the new item.
    if (propertyError)
        returnError(invocation, *propertyError);
    else
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", pathForItem(*item, m).c_str()));
}

std::optional<std::size_t> optionalIndex(gint32 index)
{
    // Any negative index means "not given", which puts the item at the end: -1 gives no index, 0
    // the first place.
    return index < 0 ? std::nullopt : std::optional<std::size_t>(std::size_t(index));
}

std::optional<BookmarkScripting::Evaluated> evaluated(const char* key, const char* path, BookmarkManager& m)
{
    // D-Bus has no optional arguments, so an empty key says that this end of the range, or the
    // base, was left out. The path sent with it is then ignored.
    if (!key || !*key)
        return std::nullopt;
    // A path that names nothing gives a null item rather than no value, so that BookmarkScripting
    // can tell a bad reference from one left out.
    return BookmarkScripting::Evaluated{key, itemForPath(path, m)};
}

// Answers calls on the base path. Indexes here count the user's collections only, as List shows
// them; the fixed ones are reached by key through Collection.
void handleCollections(const char* method, GVariant* params, GDBusMethodInvocation* invocation, BookmarkManager& m)
{
    std::string name = method;
    ScriptError error;
    if (name == "List") {
        g_dbus_method_invocation_return_value(invocation,
                                              tupleOf(pathArray(BookmarkScripting::bookmarkCollections(m), m)));
    } else if (name == "Collection") {
        const char* key = nullptr;
        g_variant_get(params, "(&s)", &key);
        auto folder = BookmarkScripting::collectionForProperty(m, key);
        if (!folder)
            return returnNoSuchObject(invocation, std::string("No collection '") + key + "'.");
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", pathForItem(*folder, m).c_str()));
    } else if (name == "Insert") {
        const char* kind = nullptr;
        GVariant* properties = nullptr;
        gint32 index = -1;
        // The strings are borrowed from params, but "@a{sv}" hands over a new reference, which has
        // to be released on every way out.
        g_variant_get(params, "(&s@a{sv}i)", &kind, &properties, &index);
        std::optional<ScriptError> propertyError;
        auto item = makeItem(kind, properties, propertyError, invocation);
        // Released as soon as the values are copied, ahead of the early returns below.
        g_variant_unref(properties);
        if (!item)
            return;
        // A failed insertion outweighs a property error, which is then not reported.
        if (!BookmarkScripting::insertCollection(m, item, optionalIndex(index), &error))
            return returnError(invocation, error);
        replyWithItem(invocation, item, propertyError, m);
    } else if (name == "Remove") {
        guint32 index = 0;
        g_variant_get(params, "(u)", &index);
        if (!BookmarkScripting::removeCollection(m, index, &error))
            return returnError(invocation, error);
        // A null value sends an empty reply, as the method has no results.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (name == "Replace") {
        guint32 index = 0;
        const char* kind = nullptr;
        GVariant* properties = nullptr;
        g_variant_get(params, "(u&s@a{sv})", &index, &kind, &properties);
        std::optional<ScriptError> propertyError;
        auto item = makeItem(kind, properties, propertyError, invocation);
        g_variant_unref(properties);
        if (!item)
            return;
        // The new item is complete before the old collection is touched, so an unknown kind
        // changes nothing.
        if (!BookmarkScripting::replaceCollection(m, index, item, &error))
            return returnError(invocation, error);
        replyWithItem(invocation, item, propertyError, m);
    }
}

// Answers the calls that bookmarks, separators and folders have in common. The item is held by its
// shared pointer while the call runs.
void handleItem(const BookmarkItemPtr& item, const char* method, GVariant* params, GDBusMethodInvocation* invocation,
                BookmarkManager& m)
{
    std::string name = method;
    if (name == "GetProperties") {
        Value props = BookmarkScripting::scriptingProperties(*item);
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
        // Each value is sent as a string, which relies on scriptingProperties giving out nothing
        // else.
        for (const auto& [key, value] : props.asDictionary())
            g_variant_builder_add(&b, "{sv}", key.c_str(), g_variant_new_string(value.asString().c_str()));
        // Passing the builder to g_variant_new also ends it, so it needs no clearing.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(a{sv})", &b));
        return;
    }
    if (name == "SetProperties" || name == "Rename") {
        std::vector<std::pair<std::string, Value>> properties;
        // A rename is a property change with the one key "title", so it meets the same refusals,
        // such as the one for smart folders.
        if (name == "Rename") {
            const char* title = nullptr;
            g_variant_get(params, "(&s)", &title);
            properties.emplace_back("title", Value(std::string(title)));
        } else {
            // This child is a new reference and is released once its values are copied.
            GVariant* dict = g_variant_get_child_value(params, 0);
            properties = propertiesFromVariant(dict);
            g_variant_unref(dict);
        }
        auto errors = BookmarkScripting::setScriptingProperties(*item, properties);
        // Just the first error fits into the reply. Properties that were accepted are set all the
        // same, so an error does not mean that nothing changed.
        if (!errors.empty())
            return returnError(invocation, errors.front());
        g_dbus_method_invocation_return_value(invocation, nullptr);
        return;
    }
    if (name == "Specifier") {
        auto specifier = BookmarkScripting::objectSpecifier(*item, m);
        if (!specifier)
            return returnNoSuchObject(invocation, "The item has no specifier.");
        std::string container = specifier->container ? pathForItem(*specifier->container, m) : registration().base;
        // The base path stands for the root, so a client never sees a node for it; an item
        // directly under the root names the same container as a collection does.
        if (specifier->container && specifier->container->isRoot())
            container = registration().base;
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(ssso)", specifier->form == BookmarkScripting::Specifier::Form::Property ? "property" : "name",
                                      specifier->key.c_str(), specifier->name.c_str(), container.c_str()));
        return;
    }
}

// Answers calls on the elements of one folder. A key is resolved first in the editing branches,
// before an item is made or the folder changed.
void handleFolder(BookmarkFolder& folder, const char* method, GVariant* params, GDBusMethodInvocation* invocation,
                  BookmarkManager& m)
{
    std::string name = method;
    ScriptError error;
    // Sends the error itself when the name is unknown, so a branch that gets no key must return at
    // once: an invocation may be answered only once.
    auto keyOf = [&](const char* key) -> std::optional<BookmarkScripting::Key> {
        auto k = BookmarkScripting::keyNamed(key ? key : "");
        if (!k)
            returnNoSuchObject(invocation, std::string("No elements '") + (key ? key : "") + "'.");
        return k;
    };
    if (name == "List") {
        const char* key = nullptr;
        g_variant_get(params, "(&s)", &key);
        auto k = keyOf(key);
        if (!k)
            return;
        g_dbus_method_invocation_return_value(
            invocation, tupleOf(pathArray(BookmarkScripting::elements(folder, *k), m)));
    } else if (name == "Insert") {
        const char *key = nullptr, *kind = nullptr;
        GVariant* properties = nullptr;
        gint32 index = -1;
        g_variant_get(params, "(&s&s@a{sv}i)", &key, &kind, &properties, &index);
        auto k = keyOf(key);
        // The properties were already taken out of params, so this early way out has to release
        // them too.
        if (!k) {
            g_variant_unref(properties);
            return;
        }
        std::optional<ScriptError> propertyError;
        auto item = makeItem(kind, properties, propertyError, invocation);
        g_variant_unref(properties);
        if (!item)
            return;
        // The item's kind must suit the key: a "folder" under "childBookmarks" is refused here,
        // after it was made, and is dropped with its pointer.
        if (!BookmarkScripting::insert(folder, *k, item, optionalIndex(index), &error))
            return returnError(invocation, error);
        replyWithItem(invocation, item, propertyError, m);
    } else if (name == "Remove") {
        const char* key = nullptr;
        guint32 index = 0;
        g_variant_get(params, "(&su)", &key, &index);
        auto k = keyOf(key);
        if (!k)
            return;
        if (!BookmarkScripting::remove(folder, *k, index, &error))
            return returnError(invocation, error);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (name == "Replace") {
        const char *key = nullptr, *kind = nullptr;
        guint32 index = 0;
        GVariant* properties = nullptr;
        g_variant_get(params, "(&su&s@a{sv})", &key, &index, &kind, &properties);
        auto k = keyOf(key);
        // As in Insert, the reference to the properties is given back before leaving.
        if (!k) {
            g_variant_unref(properties);
            return;
        }
        std::optional<ScriptError> propertyError;
        auto item = makeItem(kind, properties, propertyError, invocation);
        g_variant_unref(properties);
        if (!item)
            return;
        // The index counts among the elements of the given key, both for the old element and for
        // the place of the new one.
        if (!BookmarkScripting::replace(folder, *k, index, item, &error))
            return returnError(invocation, error);
        replyWithItem(invocation, item, propertyError, m);
    } else if (name == "Range" || name == "Relative") {
        std::optional<std::vector<std::size_t>> indexes;
        if (name == "Range") {
            // All five strings are borrowed and stay valid as long as params does, which covers
            // the evaluation below.
            const char *key, *startKey, *start, *endKey, *end;
            g_variant_get(params, "(&s&s&o&s&o)", &key, &startKey, &start, &endKey, &end);
            indexes = BookmarkScripting::indicesOfRange(folder, key, evaluated(startKey, start, m),
                                                        evaluated(endKey, end, m));
        } else {
            const char *key, *position, *baseKey, *base;
            g_variant_get(params, "(&s&s&s&o)", &key, &position, &baseKey, &base);
            // Any other word is refused here, so the choice further down has two cases left to
            // tell apart.
            std::string p = position;
            if (p != "before" && p != "after")
                return returnNoSuchObject(invocation, "A position is \"before\" or \"after\".");
            indexes = BookmarkScripting::indicesOfRelative(
                folder, key, p == "before" ? BookmarkScripting::Position::Before : BookmarkScripting::Position::After,
                evaluated(baseKey, base, m));
        }
        // No value is an error, but an empty list is a proper answer: the range or position was
        // understood and holds no element of this key.
        if (!indexes)
            return returnNoSuchObject(invocation, "The specifier names no elements.");
        g_dbus_method_invocation_return_value(invocation, tupleOf(indexArray(*indexes)));
    }
}

// The entry point for calls on the base path and on all nodes. The checks run from the caller to
// the state of the bookmarks to the path, and each way out must leave the invocation answered
// exactly once, or the client would wait until its call times out.
void methodCall(GDBusConnection* connection, const char* sender, const char* path, const char* interface,
                const char* method, GVariant* params, GDBusMethodInvocation* invocation, gpointer)
{
    // The invocation goes along with the message, so the refusal is answered there and nothing
    // more is sent here.
    if (registration().callers.refuseOtherUser(connection, sender, invocation,
                                               "Bookmarks are served to their own user only."))
        return;
    auto* m = BookmarkManager::sharedBookmarkManagerDontCreate();
    // Before loading is done a lookup could miss items that exist, so calls are refused until
    // then. A call does not create the manager either.
    if (!m || !m->bookmarksLoaded())
        return returnNoSuchObject(invocation, "The bookmarks are not loaded yet.");
    std::string p = path;
    // The base path has no item behind it and is handled before the lookup, which would find none.
    if (p == registration().base) {
        if (std::string(interface) == kCollectionsInterface)
            return handleCollections(method, params, invocation, *m);
        return returnNoSuchObject(invocation, "No such interface.");
    }
    auto item = itemForPath(p, *m);
    if (!item)
        return returnNoSuchObject(invocation, "No bookmark item at " + p + ".");
    if (std::string(interface) == kItemInterface)
        return handleItem(item, method, params, invocation, *m);
    // The folder check makes the cast below valid. A bookmark asked through the folder interface
    // falls through to the error.
    if (std::string(interface) == kFolderInterface && item->isFolder())
        return handleFolder(static_cast<BookmarkFolder&>(*item), method, params, invocation, *m);
    returnNoSuchObject(invocation, "No such interface.");
}

// The property getter and setter are null, since the XML declares no D-Bus properties; item
// properties travel through GetProperties and SetProperties.
const GDBusInterfaceVTable kVTable = {methodCall, nullptr, nullptr, {}};

// Lists the nodes shown to a client that browses the tree: the fixed collections that exist, then
// the user's. Items further down are not listed, although introspect knows them by node; clients
// get their paths from List.
gchar** enumerate(GDBusConnection*, const char*, const char*, gpointer)
{
    GPtrArray* nodes = g_ptr_array_new();
    if (auto* m = BookmarkManager::sharedBookmarkManagerDontCreate(); m && m->bookmarksLoaded()) {
        for (const auto& key : BookmarkScripting::collectionPropertyKeys())
            if (BookmarkScripting::collectionForProperty(*m, key))
                g_ptr_array_add(nodes, g_strdup(key.c_str()));
        for (const auto& c : BookmarkScripting::bookmarkCollections(*m))
            g_ptr_array_add(nodes, g_strdup(nodeForItem(*c, *m).c_str()));
    }
    // The list ends with a null, and freeing with FALSE keeps the string array itself, which GDBus
    // then owns and frees with its strings.
    g_ptr_array_add(nodes, nullptr);
    return reinterpret_cast<gchar**>(g_ptr_array_free(nodes, FALSE));
}

// Tells which interfaces a node has. The base path, where node is null, has the collections; an
// item has the item interface, and a folder the folder interface as well.
GDBusInterfaceInfo** introspect(GDBusConnection*, const char*, const char*, const char* node, gpointer)
{
    GPtrArray* out = g_ptr_array_new();
    GDBusNodeInfo* info = registration().info;
    if (!node) {
        // GDBus releases the entries it gets, so each one carries its own reference and the shared
        // node info stays whole.
        g_ptr_array_add(out, g_dbus_interface_info_ref(g_dbus_node_info_lookup_interface(info, kCollectionsInterface)));
    } else {
        auto* m = BookmarkManager::sharedBookmarkManagerDontCreate();
        // An unknown node, or any node before the bookmarks are loaded, gives an empty list of
        // interfaces.
        auto item = m && m->bookmarksLoaded() ? itemForNode(node, *m) : nullptr;
        if (item) {
            g_ptr_array_add(out, g_dbus_interface_info_ref(g_dbus_node_info_lookup_interface(info, kItemInterface)));
            if (item->isFolder())
                g_ptr_array_add(out, g_dbus_interface_info_ref(g_dbus_node_info_lookup_interface(info, kFolderInterface)));
        }
    }
    g_ptr_array_add(out, nullptr);
    return reinterpret_cast<GDBusInterfaceInfo**>(g_ptr_array_free(out, FALSE));
}

// One table serves every node and interface, because methodCall works out the item and the handler
// from the path and interface name it is given.
const GDBusInterfaceVTable* dispatch(GDBusConnection*, const char*, const char*, const char*, const char*,
                                     gpointer* userData, gpointer)
{
    *userData = nullptr;
    return &kVTable;
}

const GDBusSubtreeVTable kSubtree = {enumerate, introspect, dispatch, {}};

} // namespace

const char* BookmarkScriptingService::introspectionXML() { return kXML; }

// Offers the subtree below the application's path, and answers false if there is no connection or
// the registration fails. Calling it again moves the service to the new connection.
bool BookmarkScriptingService::registerOnConnection(GDBusConnection* connection, const std::string& applicationPath)
{
    // Drops an earlier registration first, since there is one record and its id would be lost when
    // overwritten. This also holds for a null connection, which thus ends the service.
    unregister();
    auto& r = registration();
    if (!connection)
        return false;
    // Parsed once and kept for later registrations.
    if (!r.info)
        r.info = g_dbus_node_info_new_for_xml(kXML, nullptr);
    // Set before registering, because the callbacks build and compare paths with it. An
    // application path of "/a/b" gives "/a/b/Bookmarks".
    r.base = applicationPath + "/Bookmarks";
    r.id = ScriptCallers::registerSubtree(connection, r.base, &kSubtree, "Bookmark scripting could not be offered");
    if (!r.id)
        return false;
    // The reference is taken only after success, so after a failure the connection stays null and
    // unregister has nothing to release.
    r.connection = G_DBUS_CONNECTION(g_object_ref(connection));
    return true;
}

void BookmarkScriptingService::unregister()
{
    auto& r = registration();
    // The subtree goes while the connection is still held; after the release below the pointer
    // might no longer be valid.
    if (r.connection && r.id)
        g_dbus_connection_unregister_subtree(r.connection, r.id);
    if (r.connection)
        g_object_unref(r.connection);
    // Back to the unregistered state, so a second call does nothing to the connection. The base
    // path and the parsed XML stay until the next registration.
    r.connection = nullptr;
    r.id = 0;
    r.callers.clear();
}

} // namespace orvane

#pragma once
// Bookmark scripting over D-Bus: an object tree below the application's object
// path on its bus name. "<app path>/Bookmarks" is the application's side
// (interface org.orvane.Orvane.BookmarkCollections: the user collections and
// the fixed ones by property key); every collection, folder and bookmark is an
// object below it ("<app path>/Bookmarks/toolbarFolder" for a fixed collection,
// "<app path>/Bookmarks/i<UUID with '_' for '-'>" for any other item) with
// org.orvane.Orvane.BookmarkItem, folders also with
// org.orvane.Orvane.BookmarkFolder. Errors are D-Bus errors named after the
// script error ("org.orvane.Orvane.Bookmarks.Error.CantHandleCommand" for 4,
// "….WrongType" for 6, "….InvalidIndex", "….NoSuchProperty", "….NoSuchObject")
// carrying the script error's message.
//
// Only callers running as the same user as the program are served.

#include <gio/gio.h>

#include <string>

namespace orvane {

class BookmarkScriptingService {
public:
    // Registers the tree on the connection; false when it could not.
    static bool registerOnConnection(GDBusConnection* connection, const std::string& applicationPath);
    static void unregister();
    static const char* introspectionXML();
};

} // namespace orvane

/*
 * Compares the user id behind a D-Bus sender with that of this process, turns away callers that
 * differ, and registers object subtrees. refuseOtherUser relies on isSameUser, which asks the bus
 * and remembers the answer for each sender name in mKnown.
 */
#include "platform/ScriptCallers.h"

#include "platform/Log.h"

#include <unistd.h>

namespace orvane {

bool ScriptCallers::isSameUser(GDBusConnection* connection, const char* sender)
{
    if (!sender)
        return true;
    if (auto it = mKnown.find(sender); it != mKnown.end())
        return it->second;
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetConnectionUnixUser",
                                                  g_variant_new("(s)", sender), G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    // Stays false when the query fails or exceeds its 5000 ms limit, so an unidentified sender
    // counts as another user.
    bool same = false;
    if (reply) {
        guint32 uid = 0;
        g_variant_get(reply, "(u)", &uid);
        same = uid == guint32(getuid());
        g_variant_unref(reply);
    }
    // Keeps the cache bounded: at 257 entries it is emptied, and senders are asked about again.
    if (mKnown.size() > 256)
        mKnown.clear();
    mKnown[sender] = same;
    return same;
}

bool ScriptCallers::refuseOtherUser(GDBusConnection* connection, const char* sender, GDBusMethodInvocation* invocation,
                                    const char* message)
{
    if (isSameUser(connection, sender))
        return false;
    // This completes the invocation, so a handler that gets true must return without replying.
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied", message);
    return true;
}

guint ScriptCallers::registerSubtree(GDBusConnection* connection, const std::string& path,
                                     const GDBusSubtreeVTable* vtable, const char* failure)
{
    GError* error = nullptr;
    guint id = g_dbus_connection_register_subtree(connection, path.c_str(), vtable,
                                                  G_DBUS_SUBTREE_FLAGS_DISPATCH_TO_UNENUMERATED_NODES, nullptr, nullptr,
                                                  &error);
    // An id of 0 means failure; it is logged here and still returned to the caller.
    if (!id) {
        Log::warning("%s: %s", failure, error ? error->message : "unknown error");
        g_clear_error(&error);
    }
    return id;
}

} // namespace orvane

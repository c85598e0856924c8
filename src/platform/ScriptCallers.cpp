#include "platform/ScriptCallers.h"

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
    bool same = false;
    if (reply) {
        guint32 uid = 0;
        g_variant_get(reply, "(u)", &uid);
        same = uid == guint32(getuid());
        g_variant_unref(reply);
    }
    if (mKnown.size() > 256)
        mKnown.clear();
    mKnown[sender] = same;
    return same;
}

} // namespace orvane

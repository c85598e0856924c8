#pragma once
// Who may script the program over D-Bus: only callers running as the same user
// as the program. The bus tells each caller's user; the answer is remembered per
// unique bus name (a bus never hands out a unique name twice).

#include <gio/gio.h>

#include <map>
#include <string>

namespace orvane {

class ScriptCallers {
public:
    // Whether the sender of a call on the connection runs as this program's
    // user. A call without a sender comes over a peer-to-peer connection, which
    // is the program's own.
    bool isSameUser(GDBusConnection* connection, const char* sender);
    // Answers the call with AccessDenied and `message` when its sender is another
    // user; whether it did.
    bool refuseOtherUser(GDBusConnection* connection, const char* sender, GDBusMethodInvocation* invocation,
                         const char* message);
    void clear() { mKnown.clear(); }

    // Registers a subtree of scripted objects at `path`, dispatching to nodes it
    // does not list; 0 after a warning that begins with `failure`.
    static guint registerSubtree(GDBusConnection* connection, const std::string& path,
                                 const GDBusSubtreeVTable* vtable, const char* failure);

private:
    std::map<std::string, bool> mKnown; // unique name → same user
};

} // namespace orvane

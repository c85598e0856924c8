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
    void clear() { mKnown.clear(); }

private:
    std::map<std::string, bool> mKnown; // unique name → same user
};

} // namespace orvane

#pragma once
// What a load waits for before it reaches WebKit: the cookie content rules being
// compiled and installed (and the engine's cookie accept policy taken with
// them), and the one-time import of earlier cookies. The web
// configuration registers the program's gate before the first view is made.

#include <functional>
#include <string>

namespace orvane {

class QVLoadGate {
public:
    virtual ~QVLoadGate() = default;

    // True when the cookie rules (and the accept policy) are ready now. Otherwise false, and `completion`
    // runs later on the main thread with whether they became ready (false: they failed).
    virtual bool prepareCookieRules(std::function<void(bool ready)> completion) = 0;
    // True when the cookie import is over. Otherwise false, and `completion` runs
    // later on the main thread once it is.
    virtual bool prepareCookieImport(const std::string& profilePath, std::function<void()> completion) = 0;

    // The registered gate; null before one was registered.
    static QVLoadGate* shared();
    // Registers the program's gate (not owned) and answers the one it replaces.
    static QVLoadGate* setShared(QVLoadGate* gate);
};

} // namespace orvane

#pragma once
// The load road's readiness gate of the program: loads wait for the cookie rule
// list and for the one-time import of the predecessor's cookies into the shared
// network session.

#include "web/core/QVLoadGate.h"

#include <memory>

namespace orvane {

class QVWebKitCookieStore;

class QVWebPolicyGate final : public QVLoadGate {
public:
    // Registers the gate (and the rule compiler) for the process; called once at start-up.
    static void install();
    ~QVWebPolicyGate() override;

    bool prepareCookieRules(std::function<void(bool ready)> completion) override;
    bool prepareCookieImport(const std::string& profilePath, std::function<void()> completion) override;

private:
    std::unique_ptr<QVWebKitCookieStore> mCookieStore;
};

} // namespace orvane

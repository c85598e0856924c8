/*
 * Gives the process one shared load gate: the installed one, or a built-in gate that answers true
 * at once and never calls its callbacks.
 */
#include "web/QVLoadGate.h"

namespace orvane {

namespace {

class AlwaysReadyGate final : public QVLoadGate {
public:
    bool prepareCookieRules(std::function<void(bool)>) override { return true; }
    bool prepareCookieImport(const std::string&, std::function<void()>) override { return true; }
};

AlwaysReadyGate gAlwaysReady;
QVLoadGate* gGate = nullptr;

} // namespace

QVLoadGate& QVLoadGate::shared()
{
    return gGate ? *gGate : gAlwaysReady;
}

// The gate is not owned and must outlive its use; null brings the built-in one back.
void QVLoadGate::setShared(QVLoadGate* gate)
{
    gGate = gate;
}

} // namespace orvane

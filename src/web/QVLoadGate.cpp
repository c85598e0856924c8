#include "web/QVLoadGate.h"
#include "web/QVSchemeHandoff.h"

#include "platform/Log.h"

namespace orvane {

namespace {

class AlwaysReadyGate final : public QVLoadGate {
public:
    bool prepareCookieRules(std::function<void(bool)>) override { return true; }
    bool prepareCookieImport(const std::string&, std::function<void()>) override { return true; }
};

class DroppingHandoff final : public QVSchemeHandoff {
public:
    void openExternalURL(const std::string& url, void*) override
    {
        Log::browser("no application chooser: dropped %s", url.c_str());
    }
};

AlwaysReadyGate gAlwaysReady;
QVLoadGate* gGate = nullptr;
DroppingHandoff gDropping;
QVSchemeHandoff* gHandoff = nullptr;

} // namespace

QVLoadGate& QVLoadGate::shared()
{
    return gGate ? *gGate : gAlwaysReady;
}

void QVLoadGate::setShared(QVLoadGate* gate)
{
    gGate = gate;
}

QVSchemeHandoff& QVSchemeHandoff::shared()
{
    return gHandoff ? *gHandoff : gDropping;
}

void QVSchemeHandoff::setShared(QVSchemeHandoff* handoff)
{
    gHandoff = handoff;
}

} // namespace orvane

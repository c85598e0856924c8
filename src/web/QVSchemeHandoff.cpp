/*
 * Routes outgoing addresses through one process-wide pointer, with a static logging object
 * standing in while that pointer is null.
 */
#include "web/QVSchemeHandoff.h"

#include "platform/Log.h"

namespace orvane {

namespace {

class DroppingHandoff final : public QVSchemeHandoff {
public:
    void openExternalURL(const std::string& url, void*) override
    {
        Log::browser("no application chooser: dropped %s", url.c_str());
    }
};

DroppingHandoff gDropping;
QVSchemeHandoff* gHandoff = nullptr;

} // namespace

QVSchemeHandoff& QVSchemeHandoff::shared()
{
    return gHandoff ? *gHandoff : gDropping;
}

// Stores the bare pointer without owning it; null brings the logging fallback back.
void QVSchemeHandoff::setShared(QVSchemeHandoff* handoff)
{
    gHandoff = handoff;
}

} // namespace orvane

#include "browser/core/PreferencesOpener.h"

namespace orvane::PreferencesOpener {
namespace {

Opener& slot()
{
    static Opener opener;
    return opener;
}

} // namespace

void setOpener(Opener opener) { slot() = std::move(opener); }

bool available() { return static_cast<bool>(slot()); }

bool open(const std::string& paneIdentifier)
{
    if (!slot())
        return false;
    // A copy: the opener may replace itself while it runs.
    Opener opener = slot();
    opener(paneIdentifier);
    return true;
}

} // namespace orvane::PreferencesOpener
